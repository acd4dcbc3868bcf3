// print_fmt against glibc snprintf on the same formats and arguments.
#include <util/zarvoSafeArg.h>

#include <benchmark/benchmark.h>
#include <stdio.h>

namespace
{
// Case 0: integers; 1: a typical log line; 2: texts; 3: reals.
const char *const FORMATS[] = {"%d %d %d %u", "id=%d name=%s size=%5d flag=%x", "%s: %s (%s)", "x=%.3f y=%g"};
} // namespace

static void BM_Format_ours(benchmark::State &state)
{
  char buf[256];
  // The benchmark argument picks the case and matches the index in FORMATS, so both sides format
  // the same text for the same number.
  const int c = (int)state.range(0);
  for (auto _ : state)
  {
    int n;
    switch (c)
    {
      case 0:
      {
        // The argument array is built inside the timed loop, so wrapping the values counts towards
        // the cost, as passing varargs does for the peer.
        const ZarvoSafeArg a[] = {12345, -678, 9, 4000000000u};
        // The last argument is the number of elements in `a` and has to follow the array when it
        // changes: 4, 4, 3 and 2 in the four cases.
        n = ZarvoSafeArg::print_fmt(buf, sizeof(buf), FORMATS[0], a, 4);
        break;
      }
      case 1:
      {
        const ZarvoSafeArg a[] = {42, "texture_pack", 1024, 255};
        n = ZarvoSafeArg::print_fmt(buf, sizeof(buf), FORMATS[1], a, 4);
        break;
      }
      case 2:
      {
        const ZarvoSafeArg a[] = {"downloader", "update finished", "ok"};
        n = ZarvoSafeArg::print_fmt(buf, sizeof(buf), FORMATS[2], a, 3);
        break;
      }
      default:
      {
        const ZarvoSafeArg a[] = {3.14159, 0.000125};
        n = ZarvoSafeArg::print_fmt(buf, sizeof(buf), FORMATS[3], a, 2);
        break;
      }
    }
    // Marking both the result and the buffer as used keeps the compiler from dropping the
    // formatting as dead work.
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
}

static void BM_Format_peer(benchmark::State &state)
{
  char buf[256];
  const int c = (int)state.range(0);
  // The format goes through a volatile pointer so the compiler cannot fold it.
  const char *volatile fmt = FORMATS[c];
  for (auto _ : state)
  {
    int n;
    switch (c)
    {
      case 0:
        // 4000000000 does not fit a signed 32-bit int, hence the `u` suffix and the %u at the end
        // of the format.
        n = snprintf(buf, sizeof(buf), fmt, 12345, -678, 9, 4000000000u);
        break;
      case 1:
        // Gives "id=42 name=texture_pack size= 1024 flag=ff": %5d pads 1024 with one space and %x
        // prints 255 in hex.
        n = snprintf(buf, sizeof(buf), fmt, 42, "texture_pack", 1024, 255);
        break;
      case 2:
        n = snprintf(buf, sizeof(buf), fmt, "downloader", "update finished", "ok");
        break;
      default:
        n = snprintf(buf, sizeof(buf), fmt, 3.14159, 0.000125);
        break;
    }
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
}

// DenseRange includes both ends, so cases 0, 1, 2 and 3 each get a run. A new format needs a case
// in both functions and a wider range here.
BENCHMARK(BM_Format_ours)->DenseRange(0, 3);
BENCHMARK(BM_Format_peer)->DenseRange(0, 3);
