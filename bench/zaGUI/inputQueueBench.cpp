// The scene's input path (entry points writing tagged records, act reading
// them back and handing each to the host's callback) against SDL2's event
// queue, the one a program would pick (SDL_PushEvent of the same records,
// SDL_PeepEvents in the same batches, each event handed to the same
// callback; SDL started with its events subsystem alone), and against a
// boost::lockfree::spsc_queue carrying the same records as structs, a floor
// that coalesces nothing, keeps no click state and never blocks.
#include <zaGUI/zar_guiApi.h>

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <stdint.h>
#include <string.h>

using namespace zagui;

namespace
{
const int kRecords = 1000000, kBatch = 500; // a batch fits the scene's 16 KB ring

struct Sink final : ObjScene::IInputCallback
{
  void onMouseCallback(InputEvent ev, int b, short x, short y, int) override { sum += ev + b + x + y; }
  void onKbdCallback(InputEvent ev, int key, int, wchar_t) override { sum += ev + key; }
  void onJoystickCallback(HumanInput::IGenJoystick *, int, int ev, int b, const HumanInput::ButtonBits &, bool) override
  {
    sum += ev + b;
  }
  int64_t sum = 0;
};

// The i-th record of the mix: a move, a press, a release, a wheel or a key.
void feed(ObjScene *s, int i)
{
  short x = short(i & 1023), y = short((i >> 3) & 511);
  switch (i % 5)
  {
    case 0:
      s->onMouseEvent(INPUT_MOUSE_WHEEL, 120, x, y, 0);
      break;
    case 1:
      s->onMouseEvent(INPUT_MOUSE_PRESS, 1, x, y, 0);
      break;
    case 2:
      s->onMouseEvent(INPUT_MOUSE_RELEASE, 1, x, y, 0);
      break;
    case 3:
      s->onKbdEvent(INPUT_KEY_PRESS, i & 255, 0, 0);
      break;
    default:
      s->onKbdEvent(INPUT_KEY_RELEASE, i & 255, 0, 0);
      break;
  }
}

void BM_SceneInputQueue_ours(benchmark::State &state)
{
  init_prop_names();
  ObjScene *s = new ObjScene(nullptr, 0x10000);
  s->createEmptyScene();
  Sink sink;
  s->setInputCallback(&sink);
  for (auto _ : state)
    for (int i = 0; i < kRecords; i += kBatch)
    {
      for (int j = 0; j < kBatch; j++) feed(s, i + j);
      s->act(0);
    }
  benchmark::DoNotOptimize(sink.sum);
  delete s;
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SceneInputQueue_ours)->Unit(benchmark::kMillisecond);

struct Rec
{
  uint8_t tag, button;
  int16_t x, y, extra;
};

void BM_SceneInputQueue_spsc(benchmark::State &state)
{
  boost::lockfree::spsc_queue<Rec> q(kBatch + 1);
  Sink sink;
  // Each record reaches the host's callback, as the scene's do.
  ObjScene::IInputCallback *cb = &sink;
  benchmark::DoNotOptimize(cb);
  for (auto _ : state)
    for (int i = 0; i < kRecords; i += kBatch)
    {
      for (int j = 0; j < kBatch; j++)
      {
        int k = i + j;
        q.push(Rec{uint8_t(k % 5), 1, int16_t(k & 1023), int16_t((k >> 3) & 511), int16_t(k & 255)});
      }
      q.consume_all(
          [&](const Rec &r)
          {
            if (r.tag < 3)
              cb->onMouseCallback(InputEvent(r.tag), r.button, r.x, r.y, 0);
            else
              cb->onKbdCallback(InputEvent(r.tag), r.extra, 0, 0);
          });
    }
  benchmark::DoNotOptimize(sink.sum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SceneInputQueue_spsc)->Unit(benchmark::kMillisecond);

// The i-th record of the mix as the SDL event a window system would queue.
SDL_Event sdl_event(int i)
{
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  const int x = i & 1023, y = (i >> 3) & 511;
  switch (i % 5)
  {
    case 0:
      e.type = SDL_MOUSEWHEEL;
      e.wheel.y = 1;
      e.wheel.mouseX = x, e.wheel.mouseY = y; // where the pointer is, as ours carries
      break;
    case 1:
    case 2:
      e.type = i % 5 == 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = i % 5 == 1 ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = x, e.button.y = y;
      break;
    case 3:
    case 4:
      e.type = i % 5 == 3 ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.state = i % 5 == 3 ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = SDL_Scancode(i & 255);
      break;
  }
  return e;
}

void BM_SceneInputQueue_sdl(benchmark::State &state)
{
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_EVENTS) != 0) return state.SkipWithError(SDL_GetError());
  Sink sink;
  ObjScene::IInputCallback *cb = &sink;
  benchmark::DoNotOptimize(cb);
  SDL_Event got[kBatch];
  int64_t lost = 0;
  for (auto _ : state)
    for (int i = 0; i < kRecords; i += kBatch)
    {
      for (int j = 0; j < kBatch; j++)
      {
        SDL_Event e = sdl_event(i + j);
        if (SDL_PushEvent(&e) != 1) lost++;
      }
      const int n = SDL_PeepEvents(got, kBatch, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
      for (int k = 0; k < n; k++)
      {
        const SDL_Event &e = got[k];
        switch (e.type)
        {
          case SDL_MOUSEWHEEL:
            cb->onMouseCallback(INPUT_MOUSE_WHEEL, 120 * e.wheel.y, short(e.wheel.mouseX), short(e.wheel.mouseY), 0);
            break;
          case SDL_MOUSEBUTTONDOWN:
          case SDL_MOUSEBUTTONUP:
            cb->onMouseCallback(e.type == SDL_MOUSEBUTTONDOWN ? INPUT_MOUSE_PRESS : INPUT_MOUSE_RELEASE, e.button.button,
                                short(e.button.x), short(e.button.y), 0);
            break;
          case SDL_KEYDOWN:
          case SDL_KEYUP:
            cb->onKbdCallback(e.type == SDL_KEYDOWN ? INPUT_KEY_PRESS : INPUT_KEY_RELEASE, e.key.keysym.scancode, 0, 0);
            break;
          default:
            break;
        }
      }
    }
  benchmark::DoNotOptimize(sink.sum);
  SDL_Quit();
  if (lost) state.SkipWithError("SDL dropped events: its queue was full");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SceneInputQueue_sdl)->Unit(benchmark::kMillisecond);
} // namespace
