// The shader dump: checking, relocation and loading of the image, the tables
// derived from it, its lookups, and the choice of the dump file.
//
// loadData walks the whole image once before it changes a byte: every slot,
// slice and pointer must lie inside the image (records that hold slots on
// 8-byte boundaries, no slot reached twice), names must end inside it and
// be sorted, counts and references must match, and every state-code program
// must be well formed. The walk gathers the slots to relocate; only a dump
// that passes is relocated, so a refused image is left as it was.
#include <shaders/shaderBinDump.h>

#include "shMatRegistry.h"
#include "shStcodeCheck.h"

#include <3d/drv3d.h>
#include <ioSys/fileIo.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/files.h>

#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <vector>
#include <zlib.h>

using namespace shaderbindump;

// The main dump and the secondary one; the `secondary` flag of the load and unload functions
// chooses between them.
ScriptedShadersBinDump shaderbindump::shBinDump, shaderbindump::shBinDumpExp;
const ShaderBlock *shaderbindump::nullBlock[3] = {nullptr, nullptr, nullptr};
// The layerValue bits of the null blocks that were found, combined with OR. initAfterLoad()
// rebuilds it together with nullBlock.
unsigned shaderbindump::blockStateWord = 0;
// For each global variable, the index of a type 2 interval that depends on it, or -1. There is one
// such array for both dumps, so it describes the one initialised last.
GenSlice<int16_t> shaderbindump::globVarIntervalIdx;
// Runs parallel to the intervals: the normalised value of each interval tied to a global, and 0
// for the others.
GenSlice<uint8_t> shaderbindump::globIntervalNormValues;

namespace
{
constexpr uint32_t MAGIC_VSPS = 0x53505356, KIND_DUMP = 0x706d7564, KIND_DMPZ = 0x5a706d64, DUMP_VERSION = 0x37000000;
constexpr uint32_t SLOTS_BEGIN = 16, SLOTS_END = 256;
constexpr int MAX_NAMES = 0x2000, MAX_REGS = 4096, MAX_CHANNELS = 64;

// The walk over a raw image: checks, and the slots it will relocate.
class DumpCheck
{
public:
  // One flag for each 8-byte unit of the image, rounded up: 20 bytes need three flags.
  DumpCheck(uint8_t *base, uint32_t size) : base(base), size(size), seen((size + 7) / 8, false) {}

  // Where a slice's elements lie, still as a file offset. The checks work with offsets throughout,
  // as pointers exist only after relocate().
  struct SliceAt
  {
    uint32_t ofs;
    int cnt;
  };

  bool failed() const { return bad != nullptr; }
  const char *table() const { return bad; }

  // Does no range check of its own; the caller must have shown that the bytes lie inside the
  // image.
  uint32_t u32(uint32_t at) const
  {
    uint32_t v;
    memcpy(&v, base + at, 4);
    return v;
  }
  int32_t i32(uint32_t at) const { return (int32_t)u32(at); }
  uint16_t u16(uint32_t at) const
  {
    uint16_t v;
    memcpy(&v, base + at, 2);
    return v;
  }
  const char *text(uint32_t at) const { return (const char *)base + at; }

  // Keeps the first table name reported, so later failures do not hide the cause. It returns false
  // so that callers can fail and return in one statement.
  bool fail(const char *t)
  {
    if (!bad) bad = t;
    return false;
  }

  // A slice slot at `at` of `cnt` elements of `esize` bytes aligned to `align`.
  // `leaf`: plain data, read by the checks and used as read, so no slot
  // (rewritten by the relocation) may lie in it.
  SliceAt slice(uint32_t at, uint32_t esize, uint32_t align, const char *t, bool leaf = false)
  {
    // Claims 16 bytes although the file uses only 8 of them, an offset and a count: relocation
    // widens both to 64 bits in place.
    if (!slot(at, 16, t)) return {0, 0};
    const uint32_t ofs = u32(at);
    const int cnt = i32(at + 4);
    if (cnt < 0) return fail(t), SliceAt{0, 0};
    // The product is taken in 64 bits because it can wrap in 32: 0x40000000 elements of 16 bytes
    // would come out as 0. The offset of an empty slice is not looked at, so callers must not use
    // it when cnt is 0.
    if (cnt && (ofs % align || !inside(ofs, uint64_t(cnt) * esize))) return fail(t), SliceAt{0, 0};
    fix.push_back({at, true});
    if (leaf && cnt) data.push_back({ofs, uint32_t(uint64_t(cnt) * esize), t});
    return {ofs, cnt};
  }

  // A pointer slot at `at` to `need` bytes aligned to `align`; -1 for none.
  int64_t ptr(uint32_t at, uint64_t need, uint32_t align, const char *t, bool leaf = false)
  {
    if (!slot(at, 8, t)) return -1;
    const int32_t ofs = i32(at);
    // Recorded even for a negative offset, since relocation has to turn that slot into a null
    // pointer. Note that -1 is returned both for no pointer and for a failure; failed() tells them
    // apart.
    fix.push_back({at, false});
    if (ofs < 0) return -1;
    if (uint32_t(ofs) % align || !inside(uint32_t(ofs), need)) return fail(t), -1;
    if (leaf && need) data.push_back({uint32_t(ofs), uint32_t(need), t});
    return ofs;
  }

  // A pointer slot at `at` to text ending inside the image; -1 for none.
  int64_t str(uint32_t at, const char *t)
  {
    const int64_t ofs = ptr(at, 1, 1, t);
    if (ofs < 0) return ofs;
    // The search stops at the end of the image, so text without a terminator fails instead of
    // being read past the end.
    const void *end = memchr(base + ofs, 0, size - uint32_t(ofs));
    if (!end) return fail(t), -1;
    data.push_back({uint32_t(ofs), uint32_t((const uint8_t *)end - (base + ofs)) + 1, t});
    return ofs;
  }

  // A pointer slot at `at` to a u16 list ending with 0xFFFF; -1 for none.
  int64_t wordList(uint32_t at, const char *t)
  {
    const int64_t ofs = ptr(at, 2, 2, t);
    if (ofs < 0) return ofs;
    for (uint32_t p = uint32_t(ofs); p + 2 <= size; p += 2)
      if (u16(p) == 0xFFFF)
      {
        // The recorded range includes the 0xFFFF terminator, so a slot lying over it is caught
        // too.
        data.push_back({uint32_t(ofs), p + 2 - uint32_t(ofs), t});
        return ofs;
      }
    return fail(t), -1;
  }

  // The plain fields of a record (beside its slots).
  void field(uint32_t ofs, uint32_t len, const char *t) { data.push_back({ofs, len, t}); }

  // No slot lies in data the checks read: the relocation would change it afterwards.
  bool dataClearOfSlots()
  {
    // Slots never overlap one another: sorted by start, their ends are sorted too.
    std::vector<std::pair<uint32_t, uint32_t>> slots; // start, end
    slots.reserve(fix.size());
    for (const Fix &f : fix) slots.push_back({f.at, f.at + (f.slice ? 16u : 8u)});
    std::sort(slots.begin(), slots.end());
    for (const Data &d : data)
    {
      // The first slot that ends past the data's start.
      auto it = std::upper_bound(slots.begin(), slots.end(), d.ofs,
                                 [](uint32_t o, const std::pair<uint32_t, uint32_t> &sl) { return o < sl.second; });
      // With a slot at 16..32, data at 24 of length 4 overlaps: 32 is past 24, and 16 is below 28.
      // Data starting at 32 skips that slot, since its end is not past the start.
      if (it != slots.end() && it->first < d.ofs + d.len) return fail(d.table);
    }
    return true;
  }

  // Names of a sorted table, one pointer slot each.
  void sortedNames(SliceAt s, const char *t)
  {
    // Names must rise strictly, which also refuses duplicates. The binary search in bfindStrId()
    // depends on this order and on no name being null.
    const char *prev = nullptr;
    for (int i = 0; i < s.cnt && !failed(); i++)
    {
      const int64_t o = str(s.ofs + 8u * i, t);
      if (o < 0) return (void)fail(t);
      if (prev && strcmp(prev, text(uint32_t(o))) >= 0) return (void)fail(t);
      prev = text(uint32_t(o));
    }
  }

  // Applies the relocation of every slot gathered.
  void relocate()
  {
    // May run only once, after the checks have passed: it overwrites the offsets it reads, so a
    // second pass would take pointers for offsets.
    for (const Fix &f : fix)
      if (f.slice)
      {
        // Both values are read before either is written, because the 8-byte pointer covers the
        // count stored at +4.
        const uint32_t ofs = u32(f.at);
        const int64_t cnt = i32(f.at + 4);
        void *p = cnt ? base + ofs : nullptr;
        memcpy(base + f.at, &p, 8);
        memcpy(base + f.at + 8, &cnt, 8);
      }
      else
      {
        const int32_t ofs = i32(f.at);
        void *p = ofs < 0 ? nullptr : base + ofs;
        memcpy(base + f.at, &p, 8);
      }
  }

  uint8_t *base;
  uint32_t size;

private:
  struct Fix
  {
    uint32_t at;
    bool slice;
  };
  struct Data
  {
    uint32_t ofs, len;
    const char *table;
  };
  std::vector<Data> data;
  // The second test subtracts rather than adding ofs and n, so a huge n cannot wrap around. With
  // size 256 and ofs 250, n = 10 is compared with the 6 bytes left and refused.
  bool inside(uint64_t ofs, uint64_t n) const { return ofs <= size && n <= size - ofs; }
  // Claims the slot's 8-byte units. A unit claimed twice is an error, since relocating it a second
  // time would destroy the first result.
  bool slot(uint32_t at, uint32_t n, const char *t)
  {
    if (at % 8 || !inside(at, n)) return fail(t);
    for (uint32_t k = at / 8; k < (at + n) / 8; k++)
    {
      if (seen[k]) return fail(t); // two tables share this slot
      seen[k] = true;
    }
    return true;
  }

  const char *bad = nullptr;
  std::vector<bool> seen;
  std::vector<Fix> fix;
};

// Offsets of the slots in the file.
enum : uint32_t
{
  // Most of these are 16-byte slices. S_MAXREG is a plain integer and not relocated, and S_BLOCKS
  // is a single 8-byte pointer.
  S_STCODE = 16,
  S_VPROGS = 32,
  S_FSHADERS = 48,
  S_VPRID = 64,
  S_FSHID = 80,
  S_INTERVALS = 96,
  S_VARMAP = 112,
  S_GLOBVARS = 128,
  S_UNUSED = 144,
  S_GVMAP = 160,
  S_MAXREG = 180,
  S_CLASSNAMES = 184,
  S_CLASSES = 200,
  S_BLOCKNAMES = 216,
  S_BLOCKS = 232,
  S_RELOC = 240,
};

// Integers and reals take one word; colours and textures take 16 bytes.
int value_size(int type)
{
  return type == SHVT_INT || type == SHVT_REAL ? 4 : 16;
}

// Filled by check_dump() as it goes. The later checks compare indices against these counts, so a
// table has to be counted before anything that refers to it is checked.
struct Counts
{
  int stcode, vprogs, fshaders, intervals, varMap, globVars, classNames;
  DumpCheck::SliceAt gvMap, intervalsAt;
  std::vector<std::pair<uint32_t, int>> relocArrays; // offset and count of each relocation list's array
};

// A variable record is 16 bytes: the value pointer at 0, the name id at 8 and the type byte at 10.
// A variable without a value is refused, since code after loading reads the value without a test.
void check_vars(DumpCheck &c, DumpCheck::SliceAt s, const Counts &n, const char *t)
{
  for (int i = 0; i < s.cnt && !c.failed(); i++)
  {
    const uint32_t r = s.ofs + 16u * i;
    c.field(r + 8, 8, t);
    const int type = c.base[r + 10];
    if (type > SHVT_TEXTURE || c.u16(r + 8) >= n.varMap) return (void)c.fail(t);
    // Texture values need 8-byte alignment because their bytes are later used to hold a texture
    // pointer.
    if (c.ptr(r, value_size(type), type == SHVT_TEXTURE ? 8 : 4, t, true) < 0) return (void)c.fail(t);
  }
}

// A gvMap entry has the name id in its low half and the index of the global in its high half.
bool gv_known(const Counts &n, const DumpCheck &c, int name_id)
{
  for (int i = 0; i < n.gvMap.cnt; i++)
    if (int(c.u32(n.gvMap.ofs + 4u * i) & 0xFFFF) == name_id) return true;
  return false;
}

// A variant table at `at` whose codes index `targets` entries.
void check_variants(DumpCheck &c, uint32_t at, const Counts &n, int targets, const char *t)
{
  // The first slice is the map itself. The second lists pairs of 16-bit numbers, an interval index
  // and the multiplier its value has in the key.
  const DumpCheck::SliceAt map = c.slice(at, 2, 2, t, true), pieces = c.slice(at + 16, 4, 2, t, true);
  if (c.failed()) return;
  c.field(at + 32, 8, t);
  const uint32_t type = c.u32(at + 32);
  if (type > VariantTable::MAPTYPE_QLOOKUP) return (void)c.fail(t);
  uint64_t keys = 1;
  for (int i = 0; i < pieces.cnt; i++)
  {
    const uint16_t iv = c.u16(pieces.ofs + 4u * i), mul = c.u16(pieces.ofs + 4u * i + 2);
    if (iv >= n.intervals) return (void)c.fail(t);
    // The last piece bounds the key range: an interval with 3 thresholds has 4 values, so with
    // multiplier 6 a lookup map needs at least 24 entries. Without pieces the only key is 0, hence
    // the initial 1.
    if (i == pieces.cnt - 1) keys = uint64_t(n.intervalsAt.cnt ? c.base[n.intervalsAt.ofs + 16u * iv + 11] + 1 : 1) * mul;
  }
  // 0xFFFE and 0xFFFF are accepted as codes that refer to no entry; 0xFFFF is also what the
  // lookups return when nothing is found.
  auto code_ok = [&](uint16_t code) { return code >= 0xFFFE || code < targets; };
  if (type == VariantTable::MAPTYPE_LOOKUP)
  {
    if (uint64_t(map.cnt) < keys) return (void)c.fail(t);
    for (int i = 0; i < map.cnt; i++)
      if (!code_ok(c.u16(map.ofs + 2u * i))) return (void)c.fail(t);
  }
  else if (type != VariantTable::MAPTYPE_EQUAL)
  {
    // Both searched map types store their keys in the first half and the matching codes in the
    // second, so an odd count cannot be right.
    if (map.cnt % 2) return (void)c.fail(t);
    const int half = map.cnt / 2;
    for (int i = 0; i < half; i++)
    {
      // The keys must rise strictly, as both binary searches in VariantTable rely on it.
      if (i && c.u16(map.ofs + 2u * i) <= c.u16(map.ofs + 2u * (i - 1))) return (void)c.fail(t);
      if (!code_ok(c.u16(map.ofs + 2u * (half + i)))) return (void)c.fail(t);
    }
  }
}

// A reference is four 16-bit indices: a vertex program, a pixel shader and two state-code
// programs. Any of them may be the invalid id instead.
void check_shref(DumpCheck &c, uint32_t r, const Counts &n, const char *t)
{
  auto ok = [](uint16_t v, int count) { return v == ShaderCode::INVALID_FSH_VPR_ID || v < count; };
  if (!ok(c.u16(r), n.vprogs) || !ok(c.u16(r + 2), n.fshaders) || !ok(c.u16(r + 4), n.stcode) || !ok(c.u16(r + 6), n.stcode))
    c.fail(t);
}

void check_class(DumpCheck &c, int idx, uint32_t r, const Counts &n, int class_names_ofs)
{
  const char *t = "classes";
  const DumpCheck::SliceAt code = c.slice(r, 120, 8, t);
  if (c.failed()) return;
  check_variants(c, r + 16, n, code.cnt, "classes.stVariants");
  const DumpCheck::SliceAt locals = c.slice(r + 56, 16, 8, "classes.localVars");
  check_vars(c, locals, n, "classes.localVars");
  const DumpCheck::SliceAt refs = c.slice(r + 72, 8, 2, "classes.shRefs", true);
  for (int i = 0; i < refs.cnt && !c.failed(); i++) check_shref(c, refs.ofs + 8u * i, n, "classes.shRefs");
  // The name pointer is set from classNames, not read: it is not relocated.
  c.field(r + 88, 16, t); // the name pointer, written at load, and the ids
  // The stored id has to equal the record's position, so that a class and its name share one
  // index.
  if (c.i32(r + 96) != idx) return (void)c.fail(t);
  (void)class_names_ofs;
  const DumpCheck::SliceAt passes = c.slice(r + 104, 64, 8, "classes.passRecords");
  for (int i = 0; i < passes.cnt && !c.failed(); i++)
  {
    const uint32_t p = passes.ofs + 64u * i;
    for (int k = 0; k < 4; k++)
    {
      // Each pass has up to four pointers into the class's own shRefs. One that is present must
      // hit the start of an 8-byte element there, not merely land inside the image.
      const int64_t o = c.ptr(p + 8u * k, 8, 2, "classes.passRecords");
      if (o >= 0 && (uint32_t(o) < refs.ofs || uint32_t(o) >= refs.ofs + 8u * refs.cnt || (uint32_t(o) - refs.ofs) % 8))
        return (void)c.fail("classes.passRecords");
    }
    c.slice(p + 32, 4, 4, "classes.passRecords", true);
    // The pairs are read as 64-bit words: 8-byte aligned.
    const DumpCheck::SliceAt gvm = c.slice(p + 48, 8, 8, "classes.passRecords", true);
    // The first integer of each pair is an index into the global variables.
    for (int g = 0; g < gvm.cnt && !c.failed(); g++)
      if (c.i32(gvm.ofs + 8u * g) < 0 || c.i32(gvm.ofs + 8u * g) >= n.globVars) return (void)c.fail("classes.passRecords");
  }
  const DumpCheck::SliceAt init = c.slice(r + 120, 4, 4, "classes.staticInit", true);
  // A flat list of pairs that start with a local variable's index, hence the even count and the
  // step of 2 below.
  if (init.cnt % 2) return (void)c.fail("classes.staticInit");
  for (int i = 0; i < init.cnt && !c.failed(); i += 2)
    if (c.i32(init.ofs + 4u * i) < 0 || c.i32(init.ofs + 4u * i) >= locals.cnt) return (void)c.fail("classes.staticInit");

  for (int k = 0; k < code.cnt && !c.failed(); k++)
  {
    const uint32_t cr = code.ofs + 120u * k;
    c.field(cr + 104, 8, "classes.code");
    const DumpCheck::SliceAt cp = c.slice(cr + 40, 64, 8, "classes.code.passes");
    if (c.failed()) return;
    check_variants(c, cr, n, cp.cnt, "classes.code.dynVariants");
    // A code's passes are a part of its class's pass records.
    if (cp.cnt && (cp.ofs < passes.ofs || cp.ofs + 64u * cp.cnt > passes.ofs + 64u * passes.cnt || (cp.ofs - passes.ofs) % 64))
      return (void)c.fail("classes.code.passes");
    const DumpCheck::SliceAt vm = c.slice(cr + 56, 4, 4, "classes.code.stVarMap", true);
    // The low half of an entry is the index of a local variable and must lie inside this class's
    // list.
    for (int i = 0; i < vm.cnt && !c.failed(); i++)
      if (int(c.u32(vm.ofs + 4u * i) & 0xFFFF) >= locals.cnt) return (void)c.fail("classes.code.stVarMap");
    const DumpCheck::SliceAt ch = c.slice(cr + 72, 24, 4, "classes.code.channel", true);
    if (ch.cnt >= MAX_CHANNELS) return (void)c.fail("classes.code.channel");
    const DumpCheck::SliceAt ic = c.slice(cr + 88, 4, 4, "classes.code.initCode", true);
    if (ic.cnt % 2) return (void)c.fail("classes.code.initCode");
    const int64_t bs = c.ptr(cr + 112, 8u * uint64_t(cp.cnt), 8, "classes.code.blockSupport");
    if (bs >= 0)
    {
      // Its array is relocated by a relocation list, and must hold a pointer per pass.
      bool listed = false;
      // The pointer must equal the start of a whole relocation array, not just point into one, and
      // that array must have at least as many entries as the code has passes.
      for (auto &a : n.relocArrays) listed |= a.first == uint32_t(bs) && a.second >= cp.cnt;
      if (!listed) return (void)c.fail("classes.code.blockSupport");
    }
  }
}

// The order of the steps matters: counts come first, the relocation lists before the classes that
// look them up, and the state code after the rest has passed. Between stages a failure returns
// early, so that empty results are not taken for real tables.
bool check_dump(DumpCheck &c)
{
  Counts n{};
  const DumpCheck::SliceAt st = c.slice(S_STCODE, 16, 8, "stcode");
  const DumpCheck::SliceAt vp = c.slice(S_VPROGS, 16, 8, "vprogs");
  const DumpCheck::SliceAt fs = c.slice(S_FSHADERS, 16, 8, "fshaders");
  for (int i = 0; i < st.cnt && !c.failed(); i++) c.slice(st.ofs + 16u * i, 4, 4, "stcode", true);
  for (int i = 0; i < vp.cnt && !c.failed(); i++) c.slice(vp.ofs + 16u * i, 4, 4, "vprogs", true);
  for (int i = 0; i < fs.cnt && !c.failed(); i++) c.slice(fs.ofs + 16u * i, 4, 4, "fshaders", true);
  const DumpCheck::SliceAt vid = c.slice(S_VPRID, 4, 4, "vprId", true), fid = c.slice(S_FSHID, 4, 4, "fshId", true);
  if (c.failed()) return false;
  if (vid.cnt != vp.cnt) return c.fail("vprId");
  if (fid.cnt != fs.cnt) return c.fail("fshId");
  n.stcode = st.cnt, n.vprogs = vp.cnt, n.fshaders = fs.cnt;

  n.intervalsAt = c.slice(S_INTERVALS, 16, 8, "intervals");
  const DumpCheck::SliceAt vm = c.slice(S_VARMAP, 8, 8, "varMap");
  const DumpCheck::SliceAt gv = c.slice(S_GLOBVARS, 16, 8, "globVars");
  // Claimed like the others, so it is relocated too and no other table may share its bytes.
  c.slice(S_UNUSED, 1, 1, "unused slot");
  n.gvMap = c.slice(S_GVMAP, 4, 4, "gvMap", true);
  if (c.failed()) return false;
  if (vm.cnt >= MAX_NAMES) return c.fail("varMap");
  if (gv.cnt >= MAX_NAMES) return c.fail("globVars");
  n.intervals = n.intervalsAt.cnt, n.varMap = vm.cnt, n.globVars = gv.cnt;
  c.sortedNames(vm, "varMap");
  if (n.gvMap.cnt != gv.cnt) return c.fail("gvMap");
  for (int i = 0; i < n.gvMap.cnt; i++)
  {
    const uint32_t e = c.u32(n.gvMap.ofs + 4u * i);
    if (int(e & 0xFFFF) >= n.varMap || int(e >> 16) >= n.globVars) return c.fail("gvMap");
    // Name ids must rise strictly for the binary search in bfindPacked2uint16Id().
    if (i && (e & 0xFFFF) <= (c.u32(n.gvMap.ofs + 4u * (i - 1)) & 0xFFFF)) return c.fail("gvMap");
  }
  check_vars(c, gv, n, "globVars");
  for (int i = 0; i < n.intervals && !c.failed(); i++)
  {
    const uint32_t r = n.intervalsAt.ofs + 16u * i;
    c.field(r + 8, 8, "intervals");
    const int type = c.base[r + 10], cnt = c.base[r + 11], name = c.u16(r + 8);
    const int64_t th = c.ptr(r, 4u * cnt, 4, "intervals", true);
    // Thresholds must exist when their count is not zero. Types 1 and 2 need a valid name, and
    // type 2 also needs a global variable of that name.
    if (type > 2 || (cnt && th < 0) || (type && name >= n.varMap) || (type == 2 && !gv_known(n, c, name)))
      return c.fail("intervals");
    for (int k = 1; k < cnt && th >= 0; k++)
    {
      float a, b;
      memcpy(&a, c.base + th + 4 * (k - 1), 4);
      memcpy(&b, c.base + th + 4 * k, 4);
      // Written as a negated "less than" so that a NaN threshold is refused along with equal and
      // falling ones.
      if (!(a < b)) return c.fail("intervals");
    }
  }
  const int max_reg = c.i32(S_MAXREG);
  if (max_reg < 0 || max_reg > MAX_REGS) return c.fail("maxRegSize");

  const DumpCheck::SliceAt reloc = c.slice(S_RELOC, 16, 8, "relocLists");
  for (int i = 0; i < reloc.cnt && !c.failed(); i++)
  {
    const DumpCheck::SliceAt arr = c.slice(reloc.ofs + 16u * i, 8, 8, "relocLists");
    // Kept for check_class(), which matches the blockSupport pointers against these arrays.
    n.relocArrays.push_back({arr.ofs, arr.cnt});
    for (int k = 0; k < arr.cnt && !c.failed(); k++) c.wordList(arr.ofs + 8u * k, "relocLists");
  }

  const DumpCheck::SliceAt cn = c.slice(S_CLASSNAMES, 8, 8, "classNames");
  const DumpCheck::SliceAt cl = c.slice(S_CLASSES, 136, 8, "classes");
  if (c.failed()) return false;
  c.sortedNames(cn, "classNames");
  if (cl.cnt != cn.cnt) return c.fail("classes");
  n.classNames = cn.cnt;
  for (int i = 0; i < cl.cnt && !c.failed(); i++) check_class(c, i, cl.ofs + 136u * i, n, cn.ofs);

  const DumpCheck::SliceAt bn = c.slice(S_BLOCKNAMES, 8, 8, "blockNames");
  c.sortedNames(bn, "blockNames");
  if (c.failed()) return false;
  // Two zero words mean that there is no block table, not one at offset 0. The slot is then left
  // out of relocation, and its zero bytes already read as a null pointer.
  if (c.u32(S_BLOCKS) || c.u32(S_BLOCKS + 4))
  {
    const int64_t b = c.ptr(S_BLOCKS, 24u * bn.cnt, 8, "blocks");
    for (int i = 0; i < bn.cnt && b >= 0 && !c.failed(); i++)
    {
      const uint32_t r = uint32_t(b) + 24u * i;
      c.field(r, 16, "blocks");
      const int16_t sc = (int16_t)c.u16(r + 8);
      // The state-code index of a block, where -1 stands for none.
      if (sc < -1 || sc >= n.stcode) return c.fail("blocks");
      c.wordList(r + 16, "blocks");
    }
    if (b < 0 && bn.cnt) return c.fail("blocks");
  }
  else if (bn.cnt)
    return c.fail("blocks");
  if (c.failed()) return false;

  // Must precede the state-code check and relocation: data that has been validated would otherwise
  // change when a slot lying in it is rewritten.
  if (!c.dataClearOfSlots()) return false;
  // The programs last: their words are known to lie inside the image now.
  std::vector<uint8_t> glob_types(size_t(n.globVars) + 1);
  // The type byte of each global, copied into a compact array that check_stcode() can index by
  // variable.
  for (int i = 0; i < n.globVars; i++) glob_types[size_t(i)] = c.base[gv.ofs + 16u * i + 10];
  for (int i = 0; i < st.cnt; i++)
  {
    const uint32_t s = st.ofs + 16u * i;
    const int cnt = c.i32(s + 4);
    // An empty program's offset was never checked, so the image start is passed in its place.
    if (!shaders_internal::check_stcode((const int *)(c.base + (cnt ? c.u32(s) : 0)), cnt, max_reg, n.globVars,
                                        glob_types.data()))
      return c.fail("stcode");
  }
  return !c.failed();
}

const char *const level_names[] = {"ps11", "ps11", "ps13", "ps14", "ps20", "ps2b", "ps2a", "ps30", "ps40", "ps41", "ps50"};
} // namespace

// Drops the current dump first, even if the new one is then refused. Ownership of `data` passes
// here only on success; after a false return the caller still has to free it.
bool ScriptedShadersBinDump::loadData(void *data, int size, bool not_owned)
{
  clear();
  if (!data || size < (int)SLOTS_END) return false;
  uint8_t *base = (uint8_t *)data;
  uint32_t hdr[4];
  memcpy(hdr, base, 16);
  // The stored length leaves out the 16-byte header: an image of 1000 bytes must say 984. The sum
  // is done in 64 bits so that a huge length cannot wrap into a match.
  if (hdr[0] != MAGIC_VSPS || hdr[1] != KIND_DUMP || hdr[2] != DUMP_VERSION || uint64_t(hdr[3]) + 16 != uint64_t(size))
    return false;
  // Offsets are checked for alignment relative to the image start, which means something for the
  // final addresses only if that start is aligned too.
  if (uintptr_t(base) % 8)
  {
    logerr("[SH] invalid shader dump: %s", "image alignment");
    return false;
  }
  DumpCheck c(base, (uint32_t)size);
  if (!check_dump(c))
  {
    logerr("[SH] invalid shader dump: %s", c.table());
    return false;
  }
  c.relocate();
  // Copies the root tables after relocation, so the members hold real pointers. 16 + 224 = 240
  // ends just before the relocation lists, which only the checks use. The object's leading members
  // must therefore keep the file's layout.
  memcpy((void *)this, base + SLOTS_BEGIN, 224);
  // Each class's name comes from classNames.
  for (shaderbindump::ShaderClass &cls : classes) cls.name.p = classNames[cls.nameId].p;
  // A file holds no texture reference: a texture global starts with none
  // (its bytes would otherwise be taken for a texture pointer).
  for (shaderbindump::Var &v : globVars.v)
    if (v.type == SHVT_TEXTURE)
    {
      const int32_t none[4] = {-1, 0, 0, 0};
      memcpy(v.value.p, none, sizeof(none));
    }
  // Set only after the checks, so a refused image is never freed by clear().
  dumpData = data;
  notOwned = not_owned;
  initAfterLoad();
  return true;
}

// Accepts a plain image or a packed one, whose body is a zlib stream. Both end up as one block
// from inimem, the allocator clear() frees to.
bool ScriptedShadersBinDump::load(IGenLoad &crd, int size)
{
  clear();
  uint32_t hdr[4];
  if (crd.tryRead(hdr, 16) != 16) return false;
  if (hdr[0] != MAGIC_VSPS || (hdr[1] != KIND_DUMP && hdr[1] != KIND_DMPZ))
  {
    ZAR_FATAL("can't load shaders, header %d %d", (int)hdr[0], (int)hdr[1]);
    return false;
  }
  const bool packed = hdr[1] == KIND_DMPZ;
  // For a packed file the header gives the length after inflating; a plain file is as long as
  // `size` says.
  const uint32_t len = packed ? hdr[3] : uint32_t(size);
  if (len < 16 || (!packed && size < 16)) return false;
  uint8_t *block = (uint8_t *)inimem->alloc(len); // malloc alignment: 16 bytes
  if (!packed)
  {
    // The header has already been consumed from the stream, so it is put back at the front;
    // loadData() expects the image whole.
    memcpy(block, hdr, 16);
    if (crd.tryRead(block + 16, int(len - 16)) != int(len - 16))
    {
      inimem->free(block);
      return false;
    }
  }
  else
  {
    // The packed rest is read whole and inflated in one call: the dump is
    // the largest file the launcher reads at start-up.
    const int packed_len = size - 16;
    uint8_t *packed_data = packed_len > 0 ? (uint8_t *)tmpmem->alloc(size_t(packed_len)) : nullptr;
    // Goes in as the room available and comes out as the bytes written. A stream that inflates to
    // fewer bytes than announced is refused.
    uLongf out_len = len;
    const bool ok = packed_data && crd.tryRead(packed_data, packed_len) == packed_len &&
                    uncompress(block, &out_len, packed_data, uLong(packed_len)) == Z_OK && out_len == len;
    tmpmem->free(packed_data);
    if (!ok)
    {
      inimem->free(block);
      return false;
    }
  }
  if (!loadData(block, int(len), false))
  {
    // loadData() takes no ownership when it refuses, so the block is released here.
    inimem->free(block);
    return false;
  }
  return true;
}

// Rebuilds the file-level tables that depend on the dump in force. It has to run again whenever an
// earlier dump is put back, since a replacement may have overwritten them.
void ScriptedShadersBinDump::initAfterLoad()
{
  blockStateWord = 0;
  static const char *const null_names[3] = {"!frame", "!scene", "!obj"};
  for (int l = 0; l < 3; l++)
  {
    const int i = mapbinarysearch::bfindStrId(GenSlice<const Ptr<const char>>(blockNames.data, blockNames.num), null_names[l]);
    // A missing name or block table leaves the entry null, and the block then adds nothing to
    // blockStateWord.
    nullBlock[l] = i >= 0 && blocks.p ? blocks.p + i : nullptr;
    if (nullBlock[l]) blockStateWord |= nullBlock[l]->layerValue;
  }
  if (globVars.v.size() > 0x1FFF) ZAR_ASSERT_FAIL("globVars.v.count() < 0x2000");
  if (varMap.size() > 0x1FFF) ZAR_ASSERT_FAIL("varMap.count() < 0x2000");

  // The array is reallocated only when the count changes; otherwise the old memory is reused,
  // which is why the loops below reset its contents.
  if (globVarIntervalIdx.size() != globVars.v.size())
  {
    midmem->free(globVarIntervalIdx.data());
    globVarIntervalIdx = GenSlice<int16_t>(
        globVars.v.size() ? (int16_t *)midmem->alloc(sizeof(int16_t) * size_t(globVars.v.size())) : nullptr, globVars.v.size());
  }
  if (globIntervalNormValues.size() != intervals.size())
  {
    midmem->free(globIntervalNormValues.data());
    globIntervalNormValues =
        GenSlice<uint8_t>(intervals.size() ? (uint8_t *)midmem->alloc(size_t(intervals.size())) : nullptr, intervals.size());
  }
  for (int16_t &v : globVarIntervalIdx) v = -1;
  for (uint8_t &v : globIntervalNormValues) v = 0;
  for (int i = 0; i < intervals.size(); i++)
  {
    const shaderbindump::Interval &iv = intervals[i];
    // Only type 2 intervals depend on a global variable; the others keep the value 0.
    if (iv.type != 2) continue;
    const int g = mapbinarysearch::bfindPacked2uint16Id(GenSlice<const uint32_t>(gvMap.data, gvMap.num), iv.nameId);
    if (g < 0) continue;
    const shaderbindump::Var &v = globVars.v[g];
    float x;
    if (v.type == SHVT_INT)
      x = float(v.i());
    else if (v.type == SHVT_REAL)
      x = v.r();
    else if (v.type == SHVT_TEXTURE)
      x = 0;
    else
      continue;
    // If several intervals depend on the same global, the last one stays recorded here, while each
    // still gets its own normalised value.
    globVarIntervalIdx[g] = (int16_t)i;
    globIntervalNormValues[i] = (uint8_t)iv.getNormalizedValue(x);
  }
}

// A shallow copy: both objects point into the same image. Marking it not owned prevents a double
// free, but the clone is valid only while the original keeps its image.
void ScriptedShadersBinDump::cloneFrom(const ScriptedShadersBinDump &other)
{
  clear();
  memcpy((void *)this, &other, sizeof(*this));
  notOwned = 1;
}

void ScriptedShadersBinDump::clear()
{
  if (dumpData && !notOwned) inimem->free(dumpData);
  memset((void *)this, 0, sizeof(*this));
  generation++;
}

const ShaderClass *ScriptedShadersBinDump::findShaderClass(const char *name) const
{
  // The position in classNames is also the position in classes, which the check guarantees through
  // equal counts and matching ids.
  const int i = mapbinarysearch::bfindStrId(GenSlice<const Ptr<const char>>(classNames.data, classNames.num), name);
  return i < 0 ? nullptr : &classes[i];
}

unsigned VariantTable::qfindDirectVariant(unsigned key) const
{
  const int n = mapData.size() / 2;
  int lo = 0, hi = n - 1;
  while (lo <= hi)
  {
    const int mid = (lo + hi) / 2;
    // The code lies n places behind its key. With keys 2, 5, 9 and codes 7, 8, 9 in one array, key
    // 5 is found at 1 and the answer is element 4, which is 8.
    if (mapData[mid] == key) return mapData[n + mid];
    if (mapData[mid] < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return 0xFFFF;
}

unsigned VariantTable::qfindIntervalVariant(unsigned key) const
{
  const int n = mapData.size() / 2;
  // The keys are interval borders, so at least two are needed. The last key is an inclusive upper
  // limit and starts no interval of its own: with 0, 4, 8, key 3 takes code 0, and keys 4 to 8
  // take code 1.
  if (n < 2 || key < mapData[0] || key > mapData[n - 1]) return 0xFFFF;
  // The largest j < n - 1 with K[j] <= key.
  int lo = 0, hi = n - 2;
  while (lo < hi)
  {
    // Rounds up because lo = mid keeps mid in the range; rounding down would loop forever once hi
    // is lo + 1.
    const int mid = (lo + hi + 1) / 2;
    if (mapData[mid] <= key)
      lo = mid;
    else
      hi = mid - 1;
  }
  return mapData[n + lo];
}

unsigned VariantTable::findVariant(unsigned key) const
{
  switch (mapType)
  {
    case MAPTYPE_EQUAL:
      // The key is itself the code, and no map is consulted.
      return key;
    case MAPTYPE_LOOKUP:
      return key < (unsigned)mapData.size() ? mapData[key] : 0xFFFF;
    case MAPTYPE_QDIRECT:
      return qfindDirectVariant(key);
    case MAPTYPE_QLOOKUP:
      return qfindIntervalVariant(key);
    default:
      return 0xFFFF;
  }
}

int mapbinarysearch::bfindStrId(GenSlice<const PatchablePtr<const char>> names, const char *name)
{
  const int n = names.size();
  // An empty table or a null name counts as not found. Otherwise the result is the index in a
  // table that must be sorted by strcmp.
  if (!n || !name) return -1;
  if (strcmp(name, names[0].p) == 0) return 0;
  if (n > 1 && strcmp(name, names[n - 1].p) == 0) return n - 1;
  int lo = 0, hi = n - 1;
  while (lo <= hi)
  {
    const int mid = (lo + hi) / 2;
    const int r = strcmp(name, names[mid].p);
    if (!r) return mid;
    if (r < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

// Compares the low half of each entry and returns the high half: entry 0x00070003 answers key 3
// with 7. Entries must be sorted by their low half.
int mapbinarysearch::bfindPacked2uint16Id(GenSlice<const uint32_t> map, int key)
{
  const int n = map.size();
  if (!n) return -1;
  if (int(map[0] & 0xFFFF) == key) return int(map[0] >> 16);
  if (int(map[n - 1] & 0xFFFF) == key) return int(map[n - 1] >> 16);
  int lo = 0, hi = n - 1;
  while (lo <= hi)
  {
    const int mid = (lo + hi) / 2;
    const int k = int(map[mid] & 0xFFFF);
    if (k == key) return int(map[mid] >> 16);
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Tries an image in the VROMFS first and then a file on disk. The dump in force is set aside
// meanwhile and put back if the new one, or the move of live materials onto it, fails.
bool load_shaders_bindump(const char *src_filename, int level, ScriptedShadersBinDump &dump)
{
  if (level < 0 || level > 10)
  {
    ZAR_ASSERT_FAIL("verStr");
    return false;
  }
  shaders_internal::init_stateblocks();
  const int code = d3d::get_driver_code();
  // The driver code selects a prefix in the file name. For source "a" at level 8, a driver not
  // listed here gives "a.ps40.shdump.bin".
  const char *fmt = (code == 0x33334C47 || code == 0x33454C47) ? "%sGL.%s.shdump.bin"
                    : code == 0x4B4C5556                       ? "%sSpirV.%s.shdump.bin"
                    : code == 0x34535000                       ? "%sPS4.%s.shdump.bin"
                    : code == 0x4c544d00                       ? "%sMTL.%s.shdump.bin"
                                                               : "%s.%s.shdump.bin";
  char name[516];
  snprintf(name, sizeof(name), fmt, src_filename, level_names[level]);
  // Taken before the dump is emptied; it later decides between going back to the old dump and a
  // fatal error.
  const bool had_classes = dump.classes.size() > 0;

  GenSlice<const char> img = vromfs_get_file_data(name);
  if (img.data())
  {
    debug("[SH] Loading precompiled shaders from VROMFS::'%s'...[%p]", name, (const void *)img.data());
    if (img.size() >= 16)
    {
      // The images hand out read-only data: the dump is relocated in a
      // copy. A replacement moves live materials onto it, like a file.
      ScriptedShadersBinDump prev;
      memcpy((void *)&prev, &dump, sizeof(prev));
      // Emptied by raw bytes, not with clear(): the image now belongs to prev, and loadData()
      // begins with a clear() that would free it.
      memset((void *)&dump, 0, sizeof(dump));
      void *copy = inimem->alloc(size_t(img.size()));
      memcpy(copy, img.data(), size_t(img.size()));
      if (dump.loadData(copy, img.size(), false))
      {
        if (shaders_internal::reload_shaders_materials(prev))
        {
          // The old image may go only after the materials have moved, as they refer to it until
          // then.
          prev.clear();
          return true;
        }
        // Refused: the previous dump stays in force.
        dump.clear();
        memcpy((void *)&dump, &prev, sizeof(dump));
        // The derived tables were built for the refused dump and must be made anew for the
        // restored one.
        dump.initAfterLoad();
        return false;
      }
      // A refused image does not end the attempt: the copy is released, the old dump restored, and
      // control falls through to the file on disk.
      inimem->free(copy);
      memcpy((void *)&dump, &prev, sizeof(dump));
      if (had_classes) dump.initAfterLoad();
    }
  }

  // Applies to the disk file only: a valid VROMFS image has already returned by now. A first load
  // is allowed, since there are no classes to replace.
  if (!shaders_internal::shader_reload_allowed && had_classes)
  {
    ZAR_FATAL("shader reload is disabled by project");
    return false;
  }
  FullFileLoadCB crd(nullptr);
  if (!crd.open(name, ZF_READ | ZF_IGNORE_MISSING))
  {
    debug("[SH] Precompiled shader file '%s' not found", name);
    return false;
  }
  ScriptedShadersBinDump prev;
  memcpy((void *)&prev, &dump, sizeof(prev));
  memset((void *)&dump, 0, sizeof(dump));
  debug("[SH] Loading precompiled shaders from '%s'...", name);
  bool ok = false;
  try
  {
    ok = dump.load(crd, zf_length(crd.fileHandle));
  }
  catch (const IGenLoad::LoadException &)
  {
    // A read error is handled like an invalid dump, so the previous one is restored below.
    debug("[SH] exception while loading %s!", name);
    ok = false;
  }
  if (ok)
  {
    debug("[SH] Precompiled shaders from '%s' loaded OK", name);
    if (shaders_internal::reload_shaders_materials(prev))
    {
      prev.clear();
      return true;
    }
  }
  // Releases the new image, if one was loaded, before the old members are copied back over the
  // object; the other order would free the old image instead.
  dump.clear();
  memcpy((void *)&dump, &prev, sizeof(dump));
  // With an earlier dump the program carries on and only reports failure. Without one there are no
  // shaders to run with, so the error is fatal.
  if (had_classes)
  {
    dump.initAfterLoad();
    return false;
  }
  debug("[SH] Invalid '%s' version", name);
  ZAR_FATAL("Invalid '%s' version - recompile shaders!", name);
  return false;
}

bool load_shaders_bindump(const char *src_filename, int level, bool secondary)
{
  if (secondary) ZAR_ASSERT_FAIL("!sec_dump_for_exp");
  return load_shaders_bindump(src_filename, level, secondary ? shBinDumpExp : shBinDump);
}

void unload_shaders_bindump(bool secondary)
{
  if (secondary) ZAR_ASSERT_FAIL("!sec_dump_for_exp");
  (secondary ? shBinDumpExp : shBinDump).clear();
}
