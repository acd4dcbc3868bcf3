// One refresh of an X360 pad (six axes, one hat, 28 buttons: the evdev
// queries, normalising, dead zones, derived buttons, hold times and the
// mirror) against the same EVIOCGABS and EVIOCGKEY calls in a bare loop on
// the same node. Runs under umockdev-run with the joystick tests' recorded
// pad (bench.sh), whose node answers every query through umockdev's replay.
#include "joystickDevice.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/input.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace HumanInput;

namespace
{
const char *const NODE = "/dev/input/event5";

void BM_joyRefresh_ours(benchmark::State &state)
{
  if (!getenv("UMOCKDEV_DIR")) return state.SkipWithError("runs under umockdev-run (bench.sh)");
  UDev::Device desc;
  desc.devnode = NODE;
  desc.name = "X360 Pad";
  desc.kind = UDev::JOYSTICK;
  HidJoystickDevice pad(desc, true);
  if (!pad.isRemappedAsX360()) return state.SkipWithError("the recorded pad is no X360 pad");
  for (auto _ : state) benchmark::DoNotOptimize(pad.updateState(16, true));
}

void BM_joyRefresh_peer(benchmark::State &state)
{
  if (!getenv("UMOCKDEV_DIR")) return state.SkipWithError("runs under umockdev-run (bench.sh)");
  const int fd = open(NODE, O_RDONLY);
  if (fd < 0) return state.SkipWithError("no pad node");
  static const int codes[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY, ABS_Z, ABS_RZ, ABS_HAT0X, ABS_HAT0Y};
  for (auto _ : state)
  {
    input_absinfo ai;
    for (int c : codes)
    {
      ioctl(fd, EVIOCGABS(c), &ai);
      benchmark::DoNotOptimize(ai.value);
    }
    unsigned char keys[96];
    ioctl(fd, EVIOCGKEY(sizeof(keys)), keys);
    benchmark::DoNotOptimize(keys[38]);
  }
  close(fd);
}
} // namespace

BENCHMARK(BM_joyRefresh_ours);
BENCHMARK(BM_joyRefresh_peer);
