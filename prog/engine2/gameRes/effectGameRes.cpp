// The effect resource factory.
//
// Records {real id, class factory, blob} are read with their pack and kept
// until the resources made from them are gone; resources {id, record, the
// template object, reference count} are made right after their pack is read.
// A record of an unknown class, or one that cannot be read, stays without
// factory: every resource made from it is a null object.
//
// A pack's blobs share chunks of one arena, and the index of resources by
// pointer is filled when a pointer is first looked up, in one pass: loading a
// pack of thousands of effects then costs a few allocations and no rehashing.
#include "gameResPriv.h"

#include <3d/baseTexture.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <kernel/assertion.h>
#include <ioSys/genIo.h>
#include <ioSys/memIo.h>
#include <memory/memAlloc.h>
#include <shaders/shTexLoadCtx.h>
#include <util/initOnDemand.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

using namespace gameresprivate;

namespace
{
constexpr unsigned EFFECT_CLASS_ID = 0x1867A06Bu; // BaseEffectObject and BaseEffectFactory
constexpr int MAX_DIRECT_BLOB = 1 << 20;

// Positions in a table by a dense id (name or real-resource id), kept beside
// it so that a pack of thousands of effects is not searched once per record.
struct DenseIndex
{
  std::vector<int> at;
  int get(int id) const { return id >= 0 && id < (int)at.size() ? at[id] : -1; }
  void set(int id, int i)
  {
    if (id < 0) return;
    // Ids come in rising: growing by half again keeps the fills rare.
    if (id >= (int)at.size()) at.resize(std::max<size_t>(id + 1, at.size() + at.size() / 2), -1);
    at[id] = i;
  }
  void clear() { std::vector<int>().swap(at); }
  // Room for every id below n: ids are name ids, so the name count bounds them.
  void cover(int n)
  {
    if (n > (int)at.size()) at.resize(n, -1);
  }
};

// The resources' positions by object pointer: open addressing with linear
// probing over {pointer, position} slots, so a release by pointer costs one
// multiply and a probe or two in one cache line.
class PtrIndex
{
public:
  int get(const void *p) const
  {
    if (!used) return -1;
    for (size_t i = slot(p);; i = (i + 1) & mask)
    {
      if (!slots[i].key) return -1;
      if (slots[i].key == p) return slots[i].val;
    }
  }
  // Room for `n` keys in all without growing.
  void reserve(size_t n)
  {
    size_t cap = slots.size() ? slots.size() : 64;
    while (n * 4 > cap * 3) cap *= 2;
    if (cap > slots.size()) rehash(cap);
  }
  void prefetch(const void *p) const
  {
    if (mask) __builtin_prefetch(&slots[slot(p)]);
  }
  void set(const void *p, int v)
  {
    if ((used + 1) * 4 > slots.size() * 3) rehash(slots.size() ? slots.size() * 2 : 64);
    size_t i = slot(p);
    while (slots[i].key && slots[i].key != p) i = (i + 1) & mask;
    if (!slots[i].key) used++;
    slots[i] = Slot{p, v};
  }
  void erase(const void *p)
  {
    if (!used) return;
    size_t i = slot(p);
    while (slots[i].key != p)
    {
      if (!slots[i].key) return;
      i = (i + 1) & mask;
    }
    // Backward shift: later entries of the run move into the hole when their
    // home slot does not lie between the hole and themselves.
    for (size_t j = (i + 1) & mask; slots[j].key; j = (j + 1) & mask)
    {
      const size_t home = slot(slots[j].key);
      if (((j - home) & mask) >= ((j - i) & mask))
      {
        slots[i] = slots[j];
        i = j;
      }
    }
    slots[i].key = nullptr;
    used--;
  }
  size_t size() const { return used; }
  void clear()
  {
    std::vector<Slot>().swap(slots);
    used = 0;
    mask = 0;
  }

private:
  struct Slot
  {
    const void *key;
    int val;
  };
  size_t slot(const void *p) const { return size_t((uint64_t(uintptr_t(p)) * 0x9E3779B97F4A7C15ull) >> 32) & mask; }
  void rehash(size_t cap)
  {
    std::vector<Slot> old(cap, Slot{nullptr, -1});
    old.swap(slots);
    mask = slots.size() - 1;
    // Every key is distinct: each goes to the first free slot of its run.
    for (const Slot &o : old)
      if (o.key)
      {
        size_t i = slot(o.key);
        while (slots[i].key) i = (i + 1) & mask;
        slots[i] = o;
      }
  }

  std::vector<Slot> slots;
  size_t used = 0, mask = 0;
};

// The records' blobs: small ones are carved from shared chunks, each chunk
// freed with its last blob; a large one has a block of its own. Blobs keep
// the 16-byte alignment of the heap.
class BlobArena
{
public:
  struct Chunk
  {
    int live, used, cap, unused;
    char *data() { return (char *)(this + 1); }
  };
  static_assert(sizeof(Chunk) == 16);

  // `owner` receives the chunk, or null for a block of its own.
  char *alloc(int len, Chunk *&owner)
  {
    if (len > OWN_BLOCK)
    {
      owner = nullptr;
      return (char *)midmem->alloc(len);
    }
    const int need = (len + 15) & ~15;
    if (!cur || cur->used + need > cur->cap)
    {
      cur = (Chunk *)midmem->alloc(sizeof(Chunk) + CHUNK);
      *cur = Chunk{0, 0, CHUNK, 0};
    }
    char *p = cur->data() + cur->used;
    cur->used += need;
    cur->live++;
    owner = cur;
    return p;
  }
  void free(char *p, Chunk *owner)
  {
    if (!owner)
    {
      midmem->free(p);
      return;
    }
    if (--owner->live > 0) return;
    if (owner == cur) cur = nullptr;
    midmem->free(owner);
  }

private:
  static constexpr int CHUNK = 64 << 10, OWN_BLOCK = 8 << 10;
  Chunk *cur = nullptr; // where the next small blob goes
};

// The effect class found last by its record's spelling of the name.
struct ClassByName
{
  char name[128];
  int len = -1;
  unsigned version = 0;
  ParamScriptFactory *factory = nullptr;

  ParamScriptFactory *find(const char *n, int l, unsigned v) const
  {
    if (!factory || l != len || v != version) return nullptr;
    return same(n, name, l) ? factory : nullptr;
  }
  // Class names are a few bytes: overlapping word loads (never past either
  // end) beat a byte loop and a call.
  static bool same(const char *a, const char *b, int l)
  {
    if (l >= 8)
    {
      for (int i = 0; i + 8 < l; i += 8)
        if (load<uint64_t>(a + i) != load<uint64_t>(b + i)) return false;
      return load<uint64_t>(a + l - 8) == load<uint64_t>(b + l - 8);
    }
    if (l >= 4) return load<uint32_t>(a) == load<uint32_t>(b) && load<uint32_t>(a + l - 4) == load<uint32_t>(b + l - 4);
    for (int i = 0; i < l; i++)
      if (a[i] != b[i]) return false;
    return true;
  }
  template<typename T> static T load(const char *p)
  {
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
  }
  void keep(const char *n, int l, unsigned v, ParamScriptFactory *f)
  {
    if (l >= (int)sizeof(name)) return;
    memcpy(name, n, l);
    len = l, version = v, factory = f;
  }
};

// The blob stream as createRealGameResource reads it: bytes in memory, or
// any stream. `take` gives n bytes in place where it can, else in `buf`.
struct BytesIn
{
  const char *start; // the stream's position 0
  const char *p, *end;
  int left() const { return int(end - p); }
  const char *take(int n, char *)
  {
    if (n > left()) throw IGenLoad::LoadException("read error", tell() + left());
    const char *at = p;
    p += n;
    return at;
  }
  template<typename T> T get()
  {
    T v;
    memcpy(&v, take(sizeof(T), nullptr), sizeof(T));
    return v;
  }
  int tell() const { return int(p - start); }
  char *blob(int len, BlobArena &arena, BlobArena::Chunk *&owner)
  {
    if (len > left()) throw IGenLoad::LoadException("effect blob cut short", tell() + left());
    char *data = arena.alloc(len, owner);
    memcpy(data, take(len, nullptr), len);
    return data;
  }
};
struct StreamIn
{
  IGenLoad &crd;
  const char *take(int n, char *buf)
  {
    crd.read(buf, n);
    return buf;
  }
  template<typename T> T get()
  {
    T v;
    crd.read(&v, sizeof(T));
    return v;
  }
  int tell() { return crd.tell(); }
  char *blob(int len, BlobArena &arena, BlobArena::Chunk *&owner)
  {
    if (len > MAX_DIRECT_BLOB)
    {
      // A length this large is taken on trust only as far as the pack backs it.
      Tab<char> blob(tmpmem);
      read_record_bytes(crd, len, blob, "effect blob cut short");
      char *data = arena.alloc(len, owner);
      memcpy(data, blob.data(), len);
      return data;
    }
    // Within this size the blob is read straight into its own storage.
    char *data = arena.alloc(len, owner);
    for (int got = 0; got < len;)
    {
      const int r = crd.tryRead(data + got, len - got);
      if (r <= 0)
      {
        arena.free(data, owner);
        throw IGenLoad::LoadException("effect blob cut short", crd.tell());
      }
      got += r;
    }
    return data;
  }
};

String res_name(int id)
{
  String s;
  get_game_resource_name(id, s);
  return s;
}

class EffectGameResFactory final : public GameResourceFactory
{
public:
  struct RealResData
  {
    int realResId;
    ParamScriptFactory *factory;
    char *data;
    int64_t dataSize;
    BlobArena::Chunk *chunk; // holding data, or null for a block of its own
  };
  struct ResData
  {
    int resId;
    int realResId;
    BaseParamScript *resource;
    int refCount;
  };

  // The blob's references, resolved as the class's loader asks for them.
  struct LoadCB final : BaseParamScriptLoadCB
  {
    const int *refIds;
    int refCount;
    LoadCB(const int *ids, int n) : refIds(ids), refCount(n) {}
    void *getReference(int index) override;
  };

  ~EffectGameResFactory() override
  {
    freeRecords();
    for (ResData &r : res) delete r.resource;
    clearRes();
  }

  unsigned getResClassId() override { return EFFECT_GAMERES_CLASSID; }
  const char *getResClassName() override { return "Effect"; }
  bool isResLoaded(int res_id) override { return findRes(res_id) >= 0; }
  bool checkResPtr(GameResource *p) override { return findPtr(p) >= 0; }
  GameResource *getGameResource(int res_id) override
  {
    int i = findRes(res_id);
    if (i < 0)
    {
      load_game_resource_pack(res_id);
      i = findRes(res_id);
    }
    // A null resource takes no reference: its caller has nothing to release,
    // and a count left behind would keep the entry for good.
    if (i < 0 || !res[i].resource) return nullptr;
    res[i].refCount++;
    return (GameResource *)res[i].resource;
  }
  bool addRefGameResource(GameResource *p) override
  {
    const int i = findPtr(p);
    if (i < 0) return false;
    res[i].refCount++;
    return true;
  }
  void releaseGameResource(int res_id) override
  {
    const int i = findRes(res_id);
    if (i >= 0) release(res[i]);
  }
  bool releaseGameResource(GameResource *p) override
  {
    const int i = findPtr(p);
    if (i < 0) return false;
    release(res[i]);
    return true;
  }
  bool freeUnusedResources(bool forced, bool once) override;
  void createRealGameResource(int real_res_id, IGenLoad &crd) override;
  // Reads the record into recs.back(): its class, then its blob.
  template<typename In> void readRecord(In &in);
  void createGameResource(int res_id, int real_res_id, const int *ref_ids, int num_refs) override;
  void reset() override;

  int findRes(int res_id) const
  {
    if (res_id >= 0) return resIdx.get(res_id);
    for (int i = 0; i < res.size(); i++)
      if (res[i].resId == res_id) return i;
    return -1;
  }
  int findPtr(GameResource *p)
  {
    if (!p) return -1;
    if (ptrIndexed < res.size()) indexPending();
    return ptrIdx.get(p);
  }
  // Enters the resources made since the last lookup by pointer, asking for
  // each one's slot some resources ahead so that the reads overlap. Out of
  // line: a release by pointer stays a probe and a decrement.
  [[gnu::noinline]] void indexPending()
  {
    ptrIdx.reserve(ptrIdx.size() + size_t(res.size() - ptrIndexed));
    constexpr int AHEAD = 8;
    for (int i = ptrIndexed; i < res.size(); i++)
    {
      if (i + AHEAD < res.size() && res[i + AHEAD].resource) ptrIdx.prefetch(res[i + AHEAD].resource);
      if (res[i].resource) ptrIdx.set(res[i].resource, i);
    }
    ptrIndexed = res.size();
  }
  int findReal(int real_res_id) const
  {
    if (real_res_id >= 0) return recIdx.get(real_res_id);
    for (int i = 0; i < recs.size(); i++)
      if (recs[i].realResId == real_res_id) return i;
    return -1;
  }
  // Room for what the loader says is still coming, so that a pack of
  // thousands of effects grows each table once.
  template<typename T> static void make_room(Tab<T> &t, DenseIndex &idx)
  {
    const int n = pack_items_coming;
    if (n <= 1 || t.size() + n <= t.capacity()) return;
    t.reserve(t.size() + n);
    idx.cover(resNameMap.nameCount());
  }
  void addRes(const ResData &r)
  {
    resIdx.set(r.resId, res.size());
    res.push_back(r, res.size() < 32 ? 32 : res.size()); // doubling: packs hold thousands
  }
  void setResObject(int i, BaseParamScript *obj)
  {
    res[i].resource = obj;
    if (obj && i < ptrIndexed) ptrIdx.set(obj, i);
  }
  void eraseRes(int i)
  {
    resIdx.set(res[i].resId, -1);
    const bool indexed = i < ptrIndexed;
    if (indexed && res[i].resource) ptrIdx.erase(res[i].resource);
    res.erase(i);
    if (indexed) ptrIndexed--;
    for (int j = i; j < res.size(); j++)
    {
      resIdx.set(res[j].resId, j);
      if (j < ptrIndexed && res[j].resource) ptrIdx.set(res[j].resource, j);
    }
  }
  void clearRes()
  {
    res.reset();
    resIdx.clear();
    ptrIdx.clear();
    ptrIndexed = 0;
  }
  void addRecord(const RealResData &r)
  {
    recIdx.set(r.realResId, recs.size());
    recs.push_back(r, recs.size() < 32 ? 32 : recs.size());
  }
  void release(ResData &r)
  {
    if (r.refCount > 0) [[likely]]
    {
      r.refCount--;
      return;
    }
    releaseBelowZero(r);
  }
  [[gnu::noinline, gnu::cold]] static void releaseBelowZero(const ResData &r)
  {
    ZAR_ASSERTF(r.refCount > 0, "Attempt to release %s resource '%s' with 0 refcount", "Effect", res_name(r.resId).str());
  }
  void freeRecord(int i)
  {
    if (recs[i].data) blobs.free(recs[i].data, recs[i].chunk);
    recIdx.set(recs[i].realResId, -1);
    recs.erase(i);
    for (int j = i; j < recs.size(); j++) recIdx.set(recs[j].realResId, j);
  }
  void freeRecords()
  {
    for (RealResData &r : recs)
      if (r.data) blobs.free(r.data, r.chunk);
    recs.reset();
    recIdx.clear();
  }

  Tab<RealResData> recs{midmem};
  Tab<ResData> res{midmem};
  DenseIndex recIdx, resIdx;
  PtrIndex ptrIdx;
  int ptrIndexed = 0; // res[0, ptrIndexed) are in ptrIdx
  BlobArena blobs;
  ParamScriptsPool pool{inimem};
  ClassByName lastClass;
};

InitOnDemand<EffectGameResFactory, true> fx_factory;
String shared_ref_name; // getReference runs under gameResCritSec

void *EffectGameResFactory::LoadCB::getReference(int index)
{
  if (index < 0 || index >= refCount) return nullptr;
  const int id = refIds[index];
  if (id < 0) return nullptr;
  if (get_gameres_sys_ver() != 2)
  {
    GameResource *r = get_game_resource(id);
    if (get_game_res_class_id(id) == TEXTURE_GAMERES_CLASSID)
    {
      const TEXTUREID tid = (TEXTUREID)(intptr_t)r;
      if (BaseTexture *t = acquire_managed_tex(tid)) t->setAnisotropy(1);
      release_managed_tex(tid);
    }
    return r;
  }

  get_game_resource_name(id, shared_ref_name);
  shared_ref_name += "*";
  if (get_managed_texture_id(shared_ref_name.str()) != BAD_TEXTUREID)
  {
    zarvo_set_sm_tex_load_ctx_type(EFFECT_GAMERES_CLASSID);
    zarvo_set_sm_tex_load_ctx_name(nullptr);
    String storage;
    const char *name = IShaderMatVdataTexLoadCtrl::preprocess_tex_name(shared_ref_name.str(), storage);
    const TEXTUREID tid = name ? get_managed_texture_id(name) : BAD_TEXTUREID;
    zarvo_reset_sm_tex_load_ctx();
    // This reference stays with the effect, which gives it back through
    // release_gameres_or_texres.
    if (BaseTexture *t = acquire_managed_tex(tid)) t->setAnisotropy(1);
    return (void *)(intptr_t)tid;
  }
  const unsigned cls = get_game_res_class_id(id);
  if (cls == 0 || cls == EFFECT_GAMERES_CLASSID) return get_game_resource(id);
  logerr("bad FX ref[%d]: id=%d name=%s cls=%08X", index, id, res_name(id).str(), cls);
  return nullptr;
}

template<typename In> void EffectGameResFactory::readRecord(In &in)
{
  const uint16_t n = in.template get<uint16_t>();
  // Class names are short: the stack takes them, a longer one the heap.
  char shortName[128];
  std::vector<char> longName;
  char *buf = shortName;
  if (n >= sizeof(shortName))
  {
    longName.resize(n + 1);
    buf = longName.data();
  }
  // A pack's records mostly share a few classes: the last class found is
  // taken again for the same spelling while the pool is unchanged, compared
  // where the name lies.
  const char *name = in.take(n, buf);
  ParamScriptFactory *f = lastClass.find(name, n, pool.version());
  if (!f)
  {
    if (name != buf) memcpy(buf, name, n);
    buf[n] = 0;
    f = pool.getFactoryByName(buf);
    if (!f || !f->isSubOf(EFFECT_CLASS_ID))
    {
      logerr("no factory for fx class '%s'", buf);
      return;
    }
    lastClass.keep(buf, n, pool.version(), f);
  }

  // The blob is a block (its length, then its bytes), read whole here, so
  // the reader ends where the block does without a block stack.
  const int len = in.template get<int>();
  if (len < 0) throw IGenLoad::LoadException("bad block header", in.tell());
  BlobArena::Chunk *chunk = nullptr;
  char *data = len > 0 ? in.blob(len, blobs, chunk) : nullptr;
  RealResData &rec = recs.back();
  rec.data = data;
  rec.dataSize = len;
  rec.chunk = chunk;
  rec.factory = f;
}

void EffectGameResFactory::createRealGameResource(int real_res_id, IGenLoad &crd)
{
  if (findReal(real_res_id) >= 0) return;
  make_room(recs, recIdx);
  addRecord(RealResData{real_res_id, nullptr, nullptr, 0, nullptr});
  try
  {
    // The loader's record lies whole in memory: read in place.
    if (&crd == record_in_memory)
    {
      MemGeneralLoadCB &m = static_cast<MemGeneralLoadCB &>(crd);
      const char *data = (const char *)m.data();
      BytesIn in{data, data + m.tell(), data + m.size()};
      readRecord(in);
      m.seekto(in.tell());
    }
    else
    {
      StreamIn in{crd};
      readRecord(in);
    }
  }
  catch (const IGenLoad::LoadException &)
  {
    String name;
    get_real_game_res_name(real_res_id, name);
    logerr("Effect record %s is cut short", name.str());
  }
}

void EffectGameResFactory::createGameResource(int res_id, int real_res_id, const int *ref_ids, int num_refs)
{
  if (findRes(res_id) >= 0) return;
  const int ri = findReal(real_res_id);
  if (ri < 0)
  {
    String name;
    get_real_game_res_name(real_res_id, name);
    logerr("BUG: no Effect resource %s", name.str());
    return;
  }
  make_room(res, resIdx);
  addRes(ResData{res_id, real_res_id, nullptr, 0});
  ParamScriptFactory *f = recs[ri].factory;
  if (!f) return;
  BaseParamScript *obj = f->createObject();
  if (!obj) return;
  setResObject(res.size() - 1, obj);
  obj->resId = real_res_id;
  // Loading may fetch referenced effects, which may grow the tables.
  const char *data = recs[ri].data;
  const int size = (int)recs[ri].dataSize;
  LoadCB cb(ref_ids, num_refs);
  obj->loadParamsData(data, size, &cb);
}

bool EffectGameResFactory::freeUnusedResources(bool forced, bool once)
{
  bool removed = false;
  for (int i = res.size() - 1; i >= 0; i--)
  {
    ResData &r = res[i];
    if (get_refcount_game_resource_pack_by_resid(r.resId) > 0) continue;
    if (r.refCount != 0)
    {
      if (!forced) continue;
      ZAR_FATAL("unloading res <%s> which is in use: %d", res_name(r.realResId).str(), r.refCount);
    }
    BaseParamScript *obj = r.resource;
    eraseRes(i);
    delete obj; // may release referenced effects, which leaves `res` valid for i-1
    removed = true;
    if (once) break;
  }
  if (!res.size()) clearRes();

  // A record is needed until its resources are made; one whose resources are
  // all gone and whose pack is unreferenced goes, so that reading the pack
  // again rebuilds it.
  std::vector<int> usedReal;
  for (const ResData &r : res) usedReal.push_back(r.realResId);
  std::sort(usedReal.begin(), usedReal.end());
  for (int i = recs.size() - 1; i >= 0; i--)
  {
    const bool used = std::binary_search(usedReal.begin(), usedReal.end(), recs[i].realResId);
    if (!used && get_refcount_game_resource_pack_by_real_resid(recs[i].realResId) <= 0) freeRecord(i);
  }
  if (!recs.size()) recs.reset();
  return removed;
}

void EffectGameResFactory::reset()
{
  if (res.size()) logerr("%d leaked effects", res.size());
  freeRecords();
  for (ResData &r : res) delete r.resource;
  clearRes();
  pool.unloadAll();
}
} // namespace

void gameresprivate::read_record_bytes(IGenLoad &crd, int len, Tab<char> &out, const char *what)
{
  for (int got = 0; got < len;)
  {
    const int want = len - got < (1 << 20) ? len - got : (1 << 20);
    out.resize(got + want);
    const int r = crd.tryRead(out.data() + got, want);
    if (r <= 0) throw IGenLoad::LoadException(what, crd.tell());
    got += r;
  }
}

void register_effect_gameres_factory()
{
  add_factory(fx_factory.demandInit());
}

bool register_effect_factory(ParamScriptFactory *f)
{
  return fx_factory.demandInit()->pool.registerFactory(f);
}

ParamScriptsPool *get_effect_scripts_pool()
{
  return fx_factory.get() ? &fx_factory.get()->pool : nullptr;
}
