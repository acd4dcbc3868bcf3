// One tree of settings-like groups (ints, reals, strings, points, bools;
// names repeating from block to block) is made once and kept as binary BLK,
// BLK text, JSON (our own export, about 20 MB) and MessagePack. Each run loads
// one form from memory into a tree: ours through DataBlock, the peers through
// jsoncpp's reader and msgpack-c's unpacker (a block is a map of its
// parameters and sub-blocks by name, in order, names repeating).
#include <ioSys/dataBlock.h>
#include <ioSys/genIo.h>
#include <ioSys/memIo.h>
#include <osApiWrappers/localConv.h>

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <msgpack.hpp>

#include <memory>
#include <string>

namespace
{
struct Sink : IGenSave
{
  std::string s;
  int pos = 0;
  void write(const void *p, int n) override
  {
    if ((size_t)pos + n > s.size()) s.resize(pos + n);
    memcpy(&s[pos], p, n);
    pos += n;
  }
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seektoend(int o) override { pos = (int)s.size() + o; }
  const char *getTargetName() override { return "bench"; }
  void beginBlock() override {}
  void beginTaggedBlock(int) override {}
  void endBlock() override {}
  int getBlockLevel() override { return 0; }
  void flush() override {}
};

// The tree as MessagePack, from what the typed access reads.
void pack_block(msgpack::packer<msgpack::sbuffer> &pk, const DataBlock &b)
{
  pk.pack_map((uint32_t)(b.paramCount() + b.blockCount()));
  for (int i = 0; i < b.paramCount(); i++)
  {
    pk.pack(std::string(b.getParamName(i)));
    switch (b.getParamType(i))
    {
      case DataBlock::TYPE_INT:
        pk.pack_int(b.getInt(i));
        break;
      case DataBlock::TYPE_REAL:
        pk.pack_float(b.getReal(i));
        break;
      case DataBlock::TYPE_STRING:
        pk.pack(std::string(b.getStr(i)));
        break;
      case DataBlock::TYPE_BOOL:
        b.getBool(i) ? pk.pack_true() : pk.pack_false();
        break;
      case DataBlock::TYPE_POINT3:
      {
        Point3 v = b.getPoint3(i);
        pk.pack_array(3);
        pk.pack_float(v.x), pk.pack_float(v.y), pk.pack_float(v.z);
        break;
      }
      default:
        abort(); // the tree holds no other type
    }
  }
  for (int i = 0; i < b.blockCount(); i++)
  {
    pk.pack(std::string(b.getBlock(i)->getBlockName()));
    pack_block(pk, *b.getBlock(i));
  }
}

struct Forms
{
  std::string binary, text, json, msgpack;
  Forms()
  {
    zd_init_local_conv();
    DataBlock b;
    const char *params[] = {"width", "height", "scale", "title", "enabled", "offset", "speed", "label", "depth", "priority"};
    for (int g = 0; g < 900; g++)
    {
      DataBlock *grp = b.addNewBlock(("group_" + std::to_string(g)).c_str());
      for (int i = 0; i < 100; i++)
      {
        DataBlock *it = grp->addNewBlock("item");
        for (int p = 0; p < 10; p++) switch (p % 5)
          {
            case 0:
              it->addInt(params[p], g * 1000 + i);
              break;
            case 1:
              it->addReal(params[p], 0.25f * i);
              break;
            case 2:
              it->addStr(params[p], ("text value " + std::to_string((g * 7 + i) % 500)).c_str());
              break;
            case 3:
              it->addPoint3(params[p], Point3{1.5f, (float)i, -2.f});
              break;
            default:
              it->addBool(params[p], i & 1);
          }
      }
    }
    Sink bs, ts, js;
    b.saveToStream(bs, true);
    b.saveToTextStream(ts);
    b.exportToJsonTextStream(js, false, 8, 0);
    binary = bs.s, text = ts.s, json = js.s;
    msgpack::sbuffer mb;
    msgpack::packer<msgpack::sbuffer> pk(&mb);
    pack_block(pk, b);
    msgpack.assign(mb.data(), mb.size());
  }
};
const Forms &forms()
{
  static Forms f;
  return f;
}

void json_parse(benchmark::State &st)
{
  const std::string &j = forms().json;
  Json::CharReaderBuilder rb;
  std::unique_ptr<Json::CharReader> rd(rb.newCharReader());
  for (auto _ : st)
  {
    Json::Value v;
    std::string errs;
    if (!rd->parse(j.data(), j.data() + j.size(), &v, &errs)) st.SkipWithError("jsoncpp refused the export");
    benchmark::DoNotOptimize(v);
  }
  st.counters["MB"] = j.size() / 1e6;
}

void BM_BlkBinaryLoad_ours(benchmark::State &st)
{
  const std::string &bin = forms().binary;
  for (auto _ : st)
  {
    DataBlock b;
    InPlaceMemLoadCB in(bin.data(), (int)bin.size());
    if (!b.loadFromStream(in, "bench")) st.SkipWithError("binary load failed");
    benchmark::DoNotOptimize(b);
  }
  st.counters["MB"] = bin.size() / 1e6;
}
void BM_BlkBinaryLoad_peerJson(benchmark::State &st)
{
  json_parse(st);
}
void BM_BlkBinaryLoad_peerMsgpack(benchmark::State &st)
{
  const std::string &m = forms().msgpack;
  for (auto _ : st)
  {
    msgpack::object_handle h = msgpack::unpack(m.data(), m.size());
    benchmark::DoNotOptimize(h.get());
  }
  st.counters["MB"] = m.size() / 1e6;
}

void BM_BlkTextLoad_ours(benchmark::State &st)
{
  const std::string &t = forms().text;
  for (auto _ : st)
  {
    DataBlock b;
    if (!b.loadText(t.data(), (int)t.size(), "bench")) st.SkipWithError("text load failed");
    benchmark::DoNotOptimize(b);
  }
  st.counters["MB"] = t.size() / 1e6;
}
void BM_BlkTextLoad_peer(benchmark::State &st)
{
  json_parse(st);
}
} // namespace

BENCHMARK(BM_BlkBinaryLoad_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlkBinaryLoad_peerJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlkBinaryLoad_peerMsgpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlkTextLoad_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlkTextLoad_peer)->Unit(benchmark::kMillisecond);
