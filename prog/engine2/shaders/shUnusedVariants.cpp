// The unused-variant report: class by class, the static and dynamic variants
// and the programs the run never used, with their sizes, in the debug log.
//
// A program counts as created once it has a driver id (a missing program
// always does); a pass reference is complete when both its programs are.
// The report reads the run's marks and ids and changes nothing.
#include <shaders/shaderDbg.h>

#include <generic/zar_tab.h>
#include <kernel/log.h>

using namespace shaderbindump;

namespace
{
// Logs which shader variants and programs have no driver id. The entry point goes through the
// classes; a class wholly in use prints nothing, one with nothing in use gets a single line, and
// any other has its static variant table walked. The walk decodes the table and calls back per
// entry, and a partly used static variant starts a nested walk over its dynamic table. Program ids
// are gathered into sets first, so that the sizes count a shared program once.
constexpr uint16_t NO_PROG = 0xFFFF;

// A sorted set of program ids.
struct ProgSet
{
  Tab<int> ids{tmpmem};
  void add(int id)
  {
    int lo = 0, hi = ids.size();
    // Lower bound: lo ends at the first id not less than the new one. With {2, 5, 9}, adding 5
    // ends at 1 and is dropped as a duplicate; adding 6 ends at 2 and goes in before 9.
    while (lo < hi)
    {
      const int mid = (lo + hi) / 2;
      if (ids[mid] < id)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < ids.size() && ids[lo] == id) return;
    ids.insertOne(lo, id);
  }
  int kb(const PatchableSlice<PatchableSlice<uint32_t>> &blobs) const
  {
    int64_t bytes = 0;
    // num counts 32-bit words. Rounding down happens once, on the sum: two programs of 384 words
    // give 3072 bytes, 3K, where rounding each would give 2K.
    for (int id : ids) bytes += id < blobs.size() ? blobs[id].num * 4 : 0;
    return int(bytes / 1024);
  }
};

struct Sets
{
  // notV and notF are the subsets of allV and allF without a driver id; an id past the end of the
  // driver table counts as one of them.
  ProgSet allV, allF, notV, notF;
  void add(const ShaderCode::ShRef &r)
  {
    if (r.vprId != NO_PROG)
    {
      allV.add(r.vprId);
      if (r.vprId >= shBinDump.vprId.size() || shBinDump.vprId[r.vprId] < 0) notV.add(r.vprId);
    }
    if (r.fshId != NO_PROG)
    {
      allF.add(r.fshId);
      if (r.fshId >= shBinDump.fshId.size() || shBinDump.fshId[r.fshId] < 0) notF.add(r.fshId);
    }
  }
  void addPass(const ShaderCode::Pass &p)
  {
    // The references end at the first null, or after four.
    for (int i = 0; i < 4 && p.rpass[i].p; i++) add(*p.rpass[i].p);
  }
  void addCode(const ShaderCode &c)
  {
    for (const ShaderCode::Pass &p : c.passes) addPass(p);
  }
  // "%dK/%dK in %d/%d VS, %dK/%dK in %d/%d PS"
  void writeBoth() const
  {
    debug_("%dK/%dK in %d/%d VS, %dK/%dK in %d/%d PS", notV.kb(shBinDump.vprogs), allV.kb(shBinDump.vprogs), notV.ids.size(),
           allV.ids.size(), notF.kb(shBinDump.fshaders), allF.kb(shBinDump.fshaders), notF.ids.size(), allF.ids.size());
  }
};

bool created(int id, const PatchableSlice<int> &ids)
{
  return id == NO_PROG || (id < ids.size() && ids[id] >= 0);
}
bool complete(const ShaderCode::ShRef &r)
{
  return created(r.vprId, shBinDump.vprId) && created(r.fshId, shBinDump.fshId);
}
bool pass_has_complete(const ShaderCode::Pass &p)
{
  for (int i = 0; i < 4 && p.rpass[i].p; i++)
    if (complete(*p.rpass[i].p)) return true;
  return false;
}
// Needs every reference complete, so a pass without references counts as in use here, while
// pass_has_complete returns false for it.
bool dyn_in_use(const ShaderCode::Pass &p)
{
  for (int i = 0; i < 4 && p.rpass[i].p; i++)
    if (!complete(*p.rpass[i].p)) return false;
  return true;
}
bool selected(const ShaderCode &c)
{
  return (c.codeFlags & 0x8000) != 0;
}
bool any_pass_complete(const ShaderCode &c)
{
  for (const ShaderCode::Pass &p : c.passes)
    if (pass_has_complete(p)) return true;
  return false;
}
// One complete reference per pass is enough here, unlike in dyn_in_use. Selected code without
// passes also returns true.
bool st_in_use(const ShaderCode &c)
{
  if (!selected(c)) return false;
  for (const ShaderCode::Pass &p : c.passes)
    if (!pass_has_complete(p)) return false;
  return true;
}

// A key is a mixed-radix number and this takes out one digit. With value counts 3 and 4 and
// multipliers 1 and 3, key 7 gives 7 % 3 = 1 and (7 / 3) % 4 = 2. The zero test guards the
// division.
int piece_value(const VariantTable::IntervalBind &b, unsigned key)
{
  if (!b.totalMul || b.intervalId >= shBinDump.intervals.size()) return 0;
  return int((key / b.totalMul) % unsigned(shBinDump.intervals[b.intervalId].getValCount()));
}

void key_line(const VariantTable &t, unsigned key)
{
  for (const VariantTable::IntervalBind &b : t.codePieces)
  {
    if (b.intervalId >= shBinDump.intervals.size()) continue;
    const Interval &iv = shBinDump.intervals[b.intervalId];
    const int v = piece_value(b, key);
    if (iv.type == 1 || iv.type == 2)
      debug_("%s:%c=%d ", iv.nameId < shBinDump.varMap.size() ? shBinDump.varMap[iv.nameId].p : "", iv.type == 1 ? 'L' : 'G', v);
    else if (iv.type == 0 && iv.nameId == 0)
      debug_("2SIDED=%d ", v);
    else if (iv.type == 0 && iv.nameId == 1)
      debug_("REAL2SIDED=%d ", v);
    else if (iv.type == 0 && iv.nameId == 2)
      debug_("LIGHTING=%d ", v);
  }
  debug_("\n");
}

// The walk asks shown() first and calls dump() only when it returns true, so dump() is where an
// index gets marked as reported.
class ILocalDumpVariantData2
{
public:
  // Whether the entry of this variant is printed: unused, or reported already.
  virtual bool shown(int index) const = 0;
  virtual void dump(int index, const VariantTable &t, unsigned key) = 0;

protected:
  // Protected and not virtual: an object cannot be deleted through this interface.
  ~ILocalDumpVariantData2() = default;

  // The variant indices reported already. A table holds up to 65534
  // variants, each looked up once per entry: a bit per index, not a list
  // searched each time.
  struct Reported
  {
    // Grows on demand, 64 indices to a word: index 130 is bit 2 of word 2.
    Tab<uint64_t> bits{tmpmem};
    bool has(int v) const { return v >= 0 && (v >> 6) < bits.size() && (bits[v >> 6] >> (v & 63) & 1); }
    void add(int v)
    {
      if (v < 0) return;
      while (bits.size() <= (v >> 6)) bits.push_back(0);
      bits[v >> 6] |= uint64_t(1) << (v & 63);
    }
  };
};

void walk(const VariantTable &t, ILocalDumpVariantData2 &d);

class DumpDynVar final : public ILocalDumpVariantData2
{
public:
  explicit DumpDynVar(const ShaderCode &c) : code(c) {}
  bool shown(int index) const override
  {
    // The reported test comes first, so that a repeated index still gets its line, which dump()
    // fills with a dash.
    return reported.has(index) || index >= code.passes.size() || !dyn_in_use(code.passes[index]);
  }
  void dump(int index, const VariantTable &t, unsigned key) override
  {
    if (reported.has(index)) return debug_("-\n");
    reported.add(index);
    debug_("unused dynvariant: ");
    key_line(t, key);
  }

private:
  const ShaderCode &code;
  Reported reported;
};

class DumpStVar final : public ILocalDumpVariantData2
{
public:
  explicit DumpStVar(const ShaderClass &c) : cls(c) {}
  bool shown(int index) const override { return reported.has(index) || index >= cls.code.size() || !st_in_use(cls.code[index]); }
  void dump(int index, const VariantTable &t, unsigned key) override
  {
    if (reported.has(index)) return debug_("-\n");
    reported.add(index);
    if (index >= cls.code.size()) return key_line(t, key);
    const ShaderCode &c = cls.code[index];
    Sets s;
    s.addCode(c);
    // Nothing of this variant was used, so its dynamic variants are not listed one by one.
    const bool unused = !selected(c) || !any_pass_complete(c);
    debug_(unused ? "unused statvariant (" : "(unused ");
    s.writeBoth();
    debug_(") ");
    key_line(t, key);
    if (unused) return;
    // A fresh object per static variant, because dynamic indices count within that variant's own
    // passes.
    DumpDynVar dyn(c);
    walk(c.dynVariants, dyn);
  }

private:
  const ShaderClass &cls;
  Reported reported;
};

void walk(const VariantTable &t, ILocalDumpVariantData2 &d)
{
  const int pieces = t.codePieces.size();
  int total = 1;
  if (pieces)
  {
    const VariantTable::IntervalBind &b = t.codePieces[pieces - 1];
    // Number of possible keys, which relies on the last piece having the largest multiplier: count
    // 4 with multiplier 3 gives keys 0..11. Without pieces there is just key 0.
    total = (b.intervalId < shBinDump.intervals.size() ? shBinDump.intervals[b.intervalId].getValCount() : 1) * b.totalMul;
  }
  // The two Q layouts keep n keys in the first half of mapData and their n variant indices in the
  // second.
  const int n = t.mapData.size() / 2;
  bool skipped = false;
  auto entry = [&](int key, int last, unsigned index, bool range)
  {
    // The two top values are markers, not variant indices. A run of hidden entries becomes one
    // dotted line, printed only once a shown entry follows.
    if (index == 0xFFFE || index == 0xFFFF || !d.shown(int(index)))
    {
      skipped = true;
      return;
    }
    if (skipped) debug_("%*s    ....\n", 0, "");
    skipped = false;
    if (range)
      debug_("%*s%4d..%-4d -> %5d:   ", 0, "", key, last, int(index));
    else
      debug_("%*s%4d -> %5d:   ", 0, "", key, int(index));
    for (const VariantTable::IntervalBind &b : t.codePieces) debug_("%d ", piece_value(b, unsigned(key)));
    d.dump(int(index), t, unsigned(key));
  };
  switch (t.mapType)
  {
    case VariantTable::MAPTYPE_EQUAL:
      // Here the key is the index itself, so the loop stops short of the two marker values.
      for (int k = 0; k < total && k <= 0xFFFD; k++) entry(k, k, unsigned(k), false);
      break;
    case VariantTable::MAPTYPE_LOOKUP:
      for (int k = 0; k < total && k < t.mapData.size(); k++) entry(k, k, t.mapData[k], false);
      break;
    case VariantTable::MAPTYPE_QDIRECT:
      for (int i = 0; i < n; i++) entry(t.mapData[i], t.mapData[i], t.mapData[n + i], false);
      break;
    case VariantTable::MAPTYPE_QLOOKUP:
      // An entry covers the keys up to the next entry's start: starts 0 and 4 make the first range
      // 0..3. The digits printed are those of its first key.
      for (int i = 0; i < n; i++) entry(t.mapData[i], i + 1 < n ? t.mapData[i + 1] - 1 : t.mapData[i], t.mapData[n + i], true);
      break;
    default:
      break;
  }
}
} // namespace

void shaderbindump::dumpUnusedVariants(const ShaderClass &cls)
{
  Sets s;
  for (const ShaderCode &c : cls.code) s.addCode(c);
  bool any = false, all = true;
  for (const ShaderCode &c : cls.code)
  {
    any |= selected(c) && any_pass_complete(c);
    all &= st_in_use(c);
  }
  // A class without any code also ends up here, since any stays false.
  if (!any)
  {
    debug_("--- unused shader[%d] %s (%dK in %d VS, %dK in %d PS)\n", cls.nameId, cls.name.p, s.notV.kb(shBinDump.vprogs),
           s.notV.ids.size(), s.notF.kb(shBinDump.fshaders), s.notF.ids.size());
    return;
  }
  if (all) return;
  debug_("--- shader[%d] %s (", cls.nameId, cls.name.p);
  s.writeBoth();
  debug_(")\n");
  DumpStVar st(cls);
  walk(cls.stVariants, st);
}

void dump_unused_shader_variants()
{
  debug_("dumping unused shader variants");
  debug_("\n");
  // One set across the classes, so a program shared by several counts once and the total can be
  // less than the sum of the class figures.
  Sets total;
  for (const ShaderClass &cls : shBinDump.classes)
  {
    for (const ShaderCode &c : cls.code) total.addCode(c);
    dumpUnusedVariants(cls);
  }
  debug_("total unused ");
  total.writeBoth();
}
