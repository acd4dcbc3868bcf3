// A swarm of launchers updating at once, on loopback: 32 and 64 of the
// downloader's own sessions fetch one 60 MiB game from one web seed capped
// at 8 MiB/s for all of them together (a CDN under load), arriving one a
// second from empty folders and seeding once done, each on its own
// 127.0.0.x address and introduced to the others by a tracker. The peer is
// the same swarm with peer-to-peer off: every client on the CDN alone.
// Besides the time, each case reports "cdn_copies" (web-seed bytes over the
// content), "received_over_content" (the worst client's), "done_median_s"
// and "tail_median_s" (from 99 % received to done).
#include "support/swarmKit.h"

#include <benchmark/benchmark.h>
#include <benchTemp.h>

#include <filesystem>
#include <stdio.h>

namespace
{
void run(benchmark::State &state, bool peers)
{
  kotest::SwarmOptions options;
  options.clients = int(state.range(0));
  options.fileSize = int64_t(10) << 20; // six files and a small archive
  options.seedRate = uint64_t(8) << 20;
  options.arrivalMs = 1000;
  options.peers = peers;
  options.port = 46300;
  // The CDN alone needs clients x content / rate, and then some.
  options.timeoutMs = int(60000 + int64_t(options.clients) * 60 * 1000 / 8 * 2);
  double copies = 0, received = 0, done = 0, tail = 0;
  for (auto _ : state)
  {
    const std::string dir = bench::temp_dir("kodswarm");
    const kotest::SwarmResult r = kotest::runSwarm(dir, options);
    std::filesystem::remove_all(dir);
    fprintf(stderr, "%s: %s\n", peers ? "ours" : "peer-to-peer off", r.summary().c_str());
    if (!r.allDone() || !r.allDigestsRight())
    {
      state.SkipWithError("a client did not finish with every digest right");
      break;
    }
    copies += r.cdnCopies();
    received += r.worstReceived();
    done += r.medianDone();
    tail += r.medianTail();
  }
  const double n = double(state.iterations());
  state.counters["cdn_copies"] = copies / n;
  state.counters["received_over_content"] = received / n;
  state.counters["done_median_s"] = done / n;
  state.counters["tail_median_s"] = tail / n;
}

void BM_Swarm32_ours(benchmark::State &state)
{
  run(state, true);
}
void BM_Swarm32_peer(benchmark::State &state)
{
  run(state, false);
}
void BM_Swarm64_ours(benchmark::State &state)
{
  run(state, true);
}
void BM_Swarm64_peer(benchmark::State &state)
{
  run(state, false);
}
} // namespace

BENCHMARK(BM_Swarm32_ours)->Arg(32)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Swarm32_peer)->Arg(32)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Swarm64_ours)->Arg(64)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Swarm64_peer)->Arg(64)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
