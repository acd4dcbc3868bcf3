// KoHttp against libcurl's easy interface writing into memory, on the same
// loopback server: a 256 MB download, and 200 small form posts. The server
// closes the connection after each small answer, so both sides pay one
// connection per post; the peer, like ours, takes a new easy handle per
// request.
#include "koHttp.h"

#include "support/httpServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

namespace
{
constexpr uint64_t BIG = 256ull << 20;
constexpr int POSTS = 200;

kotest::HttpServer &server()
{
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

size_t collect(char *data, size_t size, size_t count, void *out)
{
  auto &v = *static_cast<std::vector<char> *>(out);
  v.insert(v.end(), data, data + size * count);
  return size * count;
}

// One request as a program on libcurl would make it: the answer into memory,
// a POST when `post` is given.
bool curlFetch(const std::string &url, const char *post, std::vector<char> &answer)
{
  CURL *c = curl_easy_init();
  if (!c) return false;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "kovala2 lib");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  if (post) curl_easy_setopt(c, CURLOPT_POSTFIELDS, post);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  return rc == CURLE_OK;
}

void BM_Download256MB_ours(benchmark::State &state)
{
  const std::string url = server().url("/big");
  for (auto _ : state)
  {
    KoBytes answer;
    if (!KoHttp::self().getSync(url, answer) || answer.size() != BIG) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * BIG));
}

void BM_Download256MB_peer(benchmark::State &state)
{
  const std::string url = server().url("/big");
  for (auto _ : state)
  {
    std::vector<char> answer;
    if (!curlFetch(url, nullptr, answer) || answer.size() != BIG) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * BIG));
}

void BM_SmallPosts200_ours(benchmark::State &state)
{
  const std::string url = server().url("/small");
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
  for (auto _ : state)
    for (int i = 0; i < POSTS; ++i)
    {
      std::vector<char> answer;
      if (!curlFetch(url, "action=get_version&project=game&tag=production", answer)) state.SkipWithError("post failed");
    }
  state.SetItemsProcessed(state.iterations() * POSTS);
}
} // namespace

BENCHMARK(BM_Download256MB_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Download256MB_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SmallPosts200_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SmallPosts200_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
