// KoHttp against the curl command-line program on the same loopback server:
// a 256 MB download, and 200 small form posts. The server closes the
// connection after each small answer, so both sides pay one connection per
// post; curl runs once for all 200 (its start-up is paid once, like ours).
#include "koHttp.h"

#include "support/httpServer.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

// Times two kinds of request twice each, once through KoHttp inside this process and once through
// a spawned curl. Both sides take their URL from server(), which creates the one shared server on
// first use, before the timed loop starts. A failed transfer marks the run as an error.
extern char **environ;

namespace
{
constexpr uint64_t BIG = 256ull << 20;
constexpr int POSTS = 200;

kotest::HttpServer &server()
{
  // Held by pointer and not deleted, so no destructor runs for it at exit.
  static kotest::HttpServer *s = []
  {
    auto *srv = new kotest::HttpServer();
    kotest::HttpReply big;
    big.patternBytes = BIG;
    srv->reply("/big", big);
    kotest::HttpReply small = kotest::HttpReply::text(200, "{\"status\":\"OK\"}");
    small.close = true;
    srv->reply("/small", small);
    return srv;
  }();
  return *s;
}

// True only when curl starts, is waited for and exits normally with status 0. The spawn searches
// PATH.
bool runCurl(const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  // These pointers refer to the strings in args, which must stay alive and unchanged until the
  // spawn returns.
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Download256MB_ours(benchmark::State &state)
{
  const std::string url = server().url("/big");
  for (auto _ : state)
  {
    KoBytes answer;
    // The size check makes a short body a failure; a full one is 256 * 2^20 = 268435456 bytes.
    if (!KoHttp::self().getSync(url, answer) || answer.size() != BIG) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * BIG));
}

void BM_Download256MB_peer(benchmark::State &state)
{
  const std::string url = server().url("/big");
  for (auto _ : state)
    if (!runCurl({"curl", "-s", "-f", "-o", "/dev/null", "-A", "kovala2 lib", url})) state.SkipWithError("curl failed");
  state.SetBytesProcessed(int64_t(state.iterations() * BIG));
}

void BM_SmallPosts200_ours(benchmark::State &state)
{
  const std::string url = server().url("/small");
  // Must carry the same fields as the -d string in the curl variant, or the two sides post
  // different bodies.
  const KoHttp::Params params{{"action", "get_version"}, {"project", "game"}, {"tag", "production"}};
  for (auto _ : state)
    for (int i = 0; i < POSTS; ++i)
    {
      KoBytes answer;
      if (!KoHttp::self().postSync(url, params, answer)) state.SkipWithError("post failed");
    }
  state.SetItemsProcessed(state.iterations() * POSTS);
}

void BM_SmallPosts200_peer(benchmark::State &state)
{
  const std::string url = server().url("/small");
  std::vector<std::string> args{"curl"};
  for (int i = 0; i < POSTS; ++i)
  {
    // curl's --next resets the per-request options, so each post repeats its own. In total 1 + 200
    // * 9 + 199 = 2000 arguments.
    if (i) args.push_back("--next");
    for (const char *a :
         {"-s", "-f", "-o", "/dev/null", "-A", "kovala2 lib", "-d", "action=get_version&project=game&tag=production"})
      args.push_back(a);
    args.push_back(url);
  }
  for (auto _ : state)
    if (!runCurl(args)) state.SkipWithError("curl failed");
  state.SetItemsProcessed(state.iterations() * POSTS);
}
} // namespace

// Real time is needed because curl's work happens in a child process, outside this process's CPU
// time.
BENCHMARK(BM_Download256MB_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Download256MB_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SmallPosts200_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SmallPosts200_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
