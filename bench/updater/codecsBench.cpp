// The updater's bencode and JSON readers and writers against libtorrent's
// bdecode/bencode and jsoncpp, on the same bytes in the same run.
//   BencodeDecode: an ~8 MB kop manifest of 100,000 files into a tree, against
//                  libtorrent's bdecode plus its own tree (entry): bdecode
//                  alone only indexes the bytes, a different job;
//   BencodeEncode: that tree back into bytes;
//   JsonDecode:    a ~2 MB web-service reply into a tree.
#include "koBencode.h"
#include "koJson.h"

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace
{
// A manifest as the manifest service sends it: the torrent's info dictionary
// and the updater's per-file records.
std::string makeManifest(int fileCount)
{
  // A fixed seed gives the same manifest in each run, so results can be compared between runs.
  std::mt19937 rng(11);
  const long long pieceLength = 1 << 20;
  lt::entry m(lt::entry::dictionary_t);
  lt::entry::list_type files, records;
  long long total = 0;
  for (int k = 0; k < fileCount; k++)
  {
    // Sizes run from 0 to 19,999 bytes; 100,000 files come to about 1 GB in total. Only the sizes
    // are made up here, no file contents exist.
    long long size = rng() % 20000;
    lt::entry f(lt::entry::dictionary_t);
    f["length"] = lt::entry::integer_type(size);
    // The path is a list of its parts: k = 123 gives "p23" and "f123.bin".
    f["path"] =
        lt::entry::list_type{lt::entry(std::string("p") + std::to_string(k % 50)), lt::entry("f" + std::to_string(k) + ".bin")};
    files.push_back(std::move(f));
    lt::entry r(lt::entry::dictionary_t);
    std::string hash(20, '\0');
    // Random bytes, zeros included. Bencode strings carry their length in front, so a decoder must
    // not stop at a zero byte.
    for (char &c : hash) c = char(rng());
    r["hash"] = hash;
    r["time"] = lt::entry::integer_type(1700000000 + k);
    // Records are added in step with the files, so entry k of both lists describes the same file.
    records.push_back(std::move(r));
    total += size;
  }
  // Indexing an entry with a missing key adds it, and the new entry turns into a dictionary at its
  // first own key.
  lt::entry &info = m["info"];
  info["files"] = std::move(files);
  info["name"] = std::string("game");
  info["piece length"] = lt::entry::integer_type(pieceLength);
  // Rounds up to whole pieces, with 20 bytes for each: a total of 2,500,000 bytes needs 3 pieces
  // of 1,048,576, so 60 bytes.
  std::string pieces(size_t((total + pieceLength - 1) / pieceLength) * 20, '\0');
  for (char &c : pieces) c = char(rng());
  info["pieces"] = pieces;
  m["kop"]["files"] = std::move(records);
  m["kop"]["version"] = std::string("1.0.42");
  std::string out;
  lt::bencode(std::back_inserter(out), m);
  return out;
}

// A reply of the item service: objects of ids, names, prices, flags and tags.
std::string makeJsonReply(size_t minBytes)
{
  std::mt19937 rng(5);
  std::string out = "{\"status\":\"OK\",\"items\":[";
  char buf[512];
  // The length is tested before each item, so the reply ends up to one item beyond minBytes.
  for (int k = 0; out.size() < minBytes; k++)
  {
    snprintf(buf, sizeof(buf),
             "%s{\"id\":%d,\"name\":\"Item \\u00e9 number %d\",\"price\":%u.%02u,\"count\":%u,\"active\":%s,"
             "\"desc\":\"Line one\\nline \\\"two\\\" with a slash \\/ here\",\"tags\":[\"base\",\"tag%u\"],"
             "\"meta\":{\"owner\":null,\"level\":%d}}",
             k ? "," : "", 100000 + k, k, unsigned(rng() % 100), unsigned(rng() % 100), unsigned(rng() % 1000),
             rng() % 2 ? "true" : "false", unsigned(rng() % 20), -int(rng() % 50));
    out += buf;
  }
  return out + "]}";
}

const std::string &manifest()
{
  // Built at the first call, which each benchmark makes before its timed loop, and then shared by
  // both sides.
  static const std::string m = makeManifest(100000);
  return m;
}

const std::string &jsonReply()
{
  static const std::string j = makeJsonReply(2 << 20);
  return j;
}

void BM_BencodeDecode_ours(benchmark::State &state)
{
  const std::string &m = manifest();
  for (auto _ : state)
  {
    // Declared inside the loop, so building and freeing the tree are both timed, as they are for
    // the peer.
    KoBencode b;
    if (!b.decode(m)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b.root);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}

void BM_BencodeDecode_peer(benchmark::State &state)
{
  const std::string &m = manifest();
  for (auto _ : state)
  {
    lt::error_code ec;
    // The last two arguments limit nesting depth and token count. A file takes about 15 tokens
    // over its two lists, so the manifest needs roughly 1.5 million, well under the limit.
    lt::bdecode_node n = lt::bdecode(m, ec, nullptr, 1000, 10000000);
    if (ec) state.SkipWithError("bdecode failed");
    // The node only refers to the bytes of m, while the entry owns copies of its strings.
    lt::entry e(n);
    benchmark::DoNotOptimize(e);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}

void BM_BencodeEncode_ours(benchmark::State &state)
{
  KoBencoder w;
  {
    // The decoder lives only in this block, so its destruction falls outside the timing; w.root
    // carries the tree on.
    KoBencode b;
    b.decode(manifest());
    w.root = b.root;
  }
  for (auto _ : state)
  {
    std::string out;
    // Bencode has a single form for a given tree, with sorted keys and plain integers, so a full
    // round trip must give the same length. Comparing lengths costs next to nothing inside the
    // timed loop; the bytes themselves are not compared.
    if (!w.save(out) || out.size() != manifest().size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(manifest().size()));
}

void BM_BencodeEncode_peer(benchmark::State &state)
{
  lt::error_code ec;
  lt::bdecode_node n = lt::bdecode(manifest(), ec, nullptr, 1000, 10000000);
  lt::entry e(n);
  for (auto _ : state)
  {
    // A new string each time, so its growth is part of the measured work on both sides.
    std::string out;
    lt::bencode(std::back_inserter(out), e);
    if (out.size() != manifest().size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(manifest().size()));
}

void BM_JsonDecode_ours(benchmark::State &state)
{
  const std::string &j = jsonReply();
  for (auto _ : state)
  {
    KoJson json;
    if (!json.decode(j) || !json.root.isDict()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(json.root);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.size()));
}

void BM_JsonDecode_peer(benchmark::State &state)
{
  const std::string &j = jsonReply();
  Json::CharReaderBuilder builder;
  // newCharReader hands over ownership, hence the unique_ptr. The reader is made once and reused,
  // so only parsing and the result tree are timed.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state)
  {
    Json::Value root;
    std::string errors;
    if (!reader->parse(j.data(), j.data() + j.size(), &root, &errors)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.size()));
}
} // namespace

BENCHMARK(BM_BencodeDecode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BencodeDecode_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BencodeEncode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BencodeEncode_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDecode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDecode_peer)->Unit(benchmark::kMillisecond);
