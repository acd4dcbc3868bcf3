// The scene's input path (entry points writing tagged records, act reading
// them back and handing each to the host's callback) against a
// boost::lockfree::spsc_queue carrying the same records as structs, pushed
// and popped in the same batches on one thread, each handed to the same callback.
#include <zaGUI/zar_guiApi.h>

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <stdint.h>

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

void BM_SceneInputQueue_peer(benchmark::State &state)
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
BENCHMARK(BM_SceneInputQueue_peer)->Unit(benchmark::kMillisecond);
} // namespace
