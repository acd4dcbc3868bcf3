// Parsing about 5 MB of settings-like text: BLK text into a DataBlock against
// the equivalent JSON into a jsoncpp object tree. Both sides build a full
// tree from a fresh copy of the text in every iteration.
#include <datablk/blkParser.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/localConv.h>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <memory>
#include <string>

namespace
{
constexpr size_t TARGET_BYTES = 5u << 20;

// Items of named, typed values with one nested block each; names repeat
// from item to item as in real settings, values vary.
struct Texts
{
  std::string blk, json;
  Texts()
  {
    json = "{\"item\":[";
    for (int i = 0; blk.size() < TARGET_BYTES; i++)
    {
      std::string n = std::to_string(i), r = std::to_string(i % 1000) + ".25";
      blk += "item{\n  name:t=\"item number " + n + "\"\n  id:i=" + n + "\n  weight:r=" + r + "\n  pos:p3=1," + n +
             ",3.5\n  enabled:b=" + (i % 2 ? "yes" : "no") + "\n  // a comment line\n  tags{\n    kind:t=\"k" +
             std::to_string(i % 17) + "\"\n    level:i=" + std::to_string(i % 9) + "\n  }\n}\n";
      if (i) json += ",";
      json += "{\n  \"name\":\"item number " + n + "\",\n  \"id\":" + n + ",\n  \"weight\":" + r + ",\n  \"pos\":[1," + n +
              ",3.5],\n  \"enabled\":" + (i % 2 ? "true" : "false") + ",\n  \"tags\":{\n    \"kind\":\"k" +
              std::to_string(i % 17) + "\",\n    \"level\":" + std::to_string(i % 9) + "\n  }\n}\n";
    }
    json += "]}";
  }
};
const Texts &texts()
{
  static Texts t;
  return t;
}

void BM_parse5mb_ours(benchmark::State &st)
{
  zd_init_local_conv();
  const std::string &src = texts().blk;
  for (auto _ : st)
  {
    // What the loader hands the parser: the text, LF and two NULs.
    Tab<char> text(tmpmem);
    text.reserve((int)src.size() + 3);
    text.append((int)src.size(), src.data());
    text.append(3, "\n\0");
    DataBlock blk;
    DataBlockParser p(text, "bench.blk", false);
    if (!p.parse(blk, true)) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(blk.blockCount());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(src.size()));
}

void BM_parse5mb_peer(benchmark::State &st)
{
  const std::string &src = texts().json;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  for (auto _ : st)
  {
    std::string text = src; // the same fresh copy of the input as ours
    Json::Value root;
    std::string err;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &err)) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root.size());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(texts().blk.size()));
}
} // namespace

BENCHMARK(BM_parse5mb_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse5mb_peer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
