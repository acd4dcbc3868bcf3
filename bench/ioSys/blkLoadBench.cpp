// One tree of settings-like groups (ints, reals, strings, points, bools;
// names repeating from block to block) is made once and kept as binary BLK,
// BLK text, JSON (our own export, about 20 MB), MessagePack and BSON. Each
// run loads one form from memory: ours into a tree through DataBlock, the
// peers through jsoncpp's reader and msgpack-c's unpacker into their trees
// (a block is a map of its parameters and sub-blocks by name, in order,
// names repeating), and libbson, whose format is the tree of named typed
// elements that BLK is, copying the document and reading every element in
// place through its type (it builds no tree: BSON is read where it lies).
#include <ioSys/dataBlock.h>
#include <ioSys/genIo.h>
#include <ioSys/memIo.h>
#include <osApiWrappers/localConv.h>

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <msgpack.hpp>
#include <bson/bson.h>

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

// The tree as BSON, a document of named typed elements: a block a
// sub-document, a real a double (BSON has no 32-bit float), a point an
// array of three doubles; names repeat as in the tree. Counts the elements.
void bson_block(bson_t *d, const DataBlock &b, int &elements)
{
  elements += b.paramCount() + b.blockCount();
  for (int i = 0; i < b.paramCount(); i++)
  {
    const char *name = b.getParamName(i);
    switch (b.getParamType(i))
    {
      case DataBlock::TYPE_INT:
        bson_append_int32(d, name, -1, b.getInt(i));
        break;
      case DataBlock::TYPE_REAL:
        bson_append_double(d, name, -1, b.getReal(i));
        break;
      case DataBlock::TYPE_STRING:
        bson_append_utf8(d, name, -1, b.getStr(i), -1);
        break;
      case DataBlock::TYPE_BOOL:
        bson_append_bool(d, name, -1, b.getBool(i));
        break;
      case DataBlock::TYPE_POINT3:
      {
        Point3 v = b.getPoint3(i);
        bson_t a;
        bson_append_array_begin(d, name, -1, &a);
        bson_append_double(&a, "0", 1, v.x);
        bson_append_double(&a, "1", 1, v.y);
        bson_append_double(&a, "2", 1, v.z);
        bson_append_array_end(d, &a);
        elements += 3;
        break;
      }
      default:
        abort();
    }
  }
  for (int i = 0; i < b.blockCount(); i++)
  {
    bson_t sub;
    bson_append_document_begin(d, b.getBlock(i)->getBlockName(), -1, &sub);
    bson_block(&sub, *b.getBlock(i), elements);
    bson_append_document_end(d, &sub);
  }
}

// Every element of a document read through its type, sub-documents and
// arrays recursed into; false at one of another type. Counts the elements.
bool bson_read(bson_iter_t *it, uint64_t &sum, int &elements)
{
  while (bson_iter_next(it))
  {
    uint32_t n = 0;
    elements++;
    sum += strlen(bson_iter_key(it));
    switch (bson_iter_type(it))
    {
      case BSON_TYPE_INT32:
        sum += (uint32_t)bson_iter_int32(it);
        break;
      case BSON_TYPE_DOUBLE:
        sum += (uint64_t)(int64_t)bson_iter_double(it);
        break;
      case BSON_TYPE_UTF8:
        bson_iter_utf8(it, &n);
        sum += n;
        break;
      case BSON_TYPE_BOOL:
        sum += bson_iter_bool(it);
        break;
      case BSON_TYPE_DOCUMENT:
      case BSON_TYPE_ARRAY:
      {
        bson_iter_t child;
        if (!bson_iter_recurse(it, &child) || !bson_read(&child, sum, elements)) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

struct Forms
{
  std::string binary, text, json, msgpack, bson;
  int bsonElements = 0;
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
    bson_t *d = bson_new();
    bson_block(d, b, bsonElements);
    bson.assign((const char *)bson_get_data(d), d->len);
    bson_destroy(d);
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

void BM_BlkBinaryLoad_peerBson(benchmark::State &st)
{
  const std::string &m = forms().bson;
  uint64_t sum = 0;
  for (auto _ : st)
  {
    // Copied, as a loaded tree owns its bytes, then read whole.
    bson_t *d = bson_new_from_data((const uint8_t *)m.data(), m.size());
    bson_iter_t it;
    int elements = 0;
    if (!d || !bson_iter_init(&it, d) || !bson_read(&it, sum, elements) || elements != forms().bsonElements)
      st.SkipWithError("libbson did not read the whole document");
    bson_destroy(d);
  }
  benchmark::DoNotOptimize(sum);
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
BENCHMARK(BM_BlkBinaryLoad_peerBson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlkTextLoad_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlkTextLoad_peer)->Unit(benchmark::kMillisecond);
