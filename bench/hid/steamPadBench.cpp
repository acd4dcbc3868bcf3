// Four Steam controllers read per act: SteamGamepadDevice::updateState of each
// (the read through the Steam layer, the mapping onto the X360 layout, hold
// times, and the mirror for the default pad) against the same four
// GetControllerState calls made bare on the controller interface of the same
// stand-in library. The stand-in brings a new packet at every read, so every
// update takes the full path.
#include "steamDouble.h"

#include <humanInput/steamGamepadDrv.h>
#include <steam/steamapi.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

using namespace HumanInput;

namespace
{
bool start_steam()
{
  static bool ok = []
  {
    void *h = dlopen(STEAM_DOUBLE_FULL_DIR "/libsteam_api.so", RTLD_NOW);
    auto get = h ? (SteamDoubleScript * (*)()) dlsym(h, "steam_double_script") : nullptr;
    if (!get) return false;
    SteamDoubleScript &s = *get();
    s.countPackets = true;
    for (int i = 0; i < 4; i++)
    {
      s.pads[i].connected = true;
      // A held button and a finger on each pad, as during play.
      s.pads[i].state.buttons = (1u << 7) | (1u << 19) | (1u << 20);
      s.pads[i].state.leftPadX = (int16_t)(1000 * i);
      s.pads[i].state.rightPadY = -200;
    }
    steamapi::set_library_folder(STEAM_DOUBLE_FULL_DIR);
    steamapi::init(480);
    return steamapi::is_running();
  }();
  return ok;
}

void BM_steamPad_ours(benchmark::State &state)
{
  if (!start_steam()) return state.SkipWithError("the stand-in library does not start");
  SteamGamepadDevice *pads[4];
  for (int i = 0; i < 4; i++) pads[i] = new SteamGamepadDevice(i, SteamGamepadClassDriver::gamepadName[i], i);
  for (auto _ : state)
    for (int i = 0; i < 4; i++) benchmark::DoNotOptimize(pads[i]->updateState(16, i == 0, true));
  for (SteamGamepadDevice *p : pads) delete p;
}

void BM_steamPad_peer(benchmark::State &state)
{
  if (!start_steam()) return state.SkipWithError("the stand-in library does not start");
  ISteamController *c = steamapi::SteamController();
  SteamControllerState_t st;
  for (auto _ : state)
    for (uint32_t i = 0; i < 4; i++)
    {
      benchmark::DoNotOptimize(c->GetControllerState(i, &st));
      benchmark::DoNotOptimize(st);
    }
}
} // namespace

BENCHMARK(BM_steamPad_ours);
BENCHMARK(BM_steamPad_peer);
