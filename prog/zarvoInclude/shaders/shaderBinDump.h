// The compiled shader dump: a relocatable image whose 240-byte slot table
// leads to every global variable, name, interval, shader class, state-code
// program, program blob and block. Loading checks the whole image, turns its
// offsets into pointers in place and uses it as the shader database.
#pragma once

#include <generic/zar_genSlice.h>

#include <stdint.h>
#include <string.h>

class IGenLoad;

namespace shaderbindump
{
// An offset and a count in the file; a pointer and a 64-bit count once loaded.
template<typename T> struct PatchableSlice
{
  T *data;
  int64_t num;

  int size() const { return (int)num; }
  T &operator[](int i) const { return data[i]; }
  T *begin() const { return data; }
  T *end() const { return data + num; }
  GenSlice<T> slice() const { return GenSlice<T>(data, num); }
};
// An offset in the file (negative: none); a pointer once loaded.
template<typename T> struct PatchablePtr
{
  T *p;
  T *get() const { return p; }
};
static_assert(sizeof(PatchableSlice<int>) == 16 && sizeof(PatchablePtr<int>) == 8);

enum
{
  SHVT_INT,
  SHVT_REAL,
  SHVT_COLOR4,
  SHVT_TEXTURE,
};

struct Interval
{
  PatchablePtr<const float> thresholds;
  uint16_t nameId; // type 0: the mode
  uint8_t type;    // 0 material mode, 1 material variable, 2 global variable
  uint8_t valueCount;
  uint32_t _resv;

  int getValCount() const { return valueCount + 1; }
  // The smallest j with x < thresholds[j], or valueCount.
  int getNormalizedValue(float x) const
  {
    for (int j = 0; j < valueCount; j++)
      if (x < thresholds.p[j]) return j;
    return valueCount;
  }
};

struct Var
{
  PatchablePtr<void> value;
  uint16_t nameId;
  uint8_t type;
  uint8_t isPublic;
  uint32_t _resv;

  int &i() const { return *(int *)value.p; }
  float &r() const { return *(float *)value.p; }
};

struct VarList
{
  PatchableSlice<Var> v;
  // The first variable with that name id, or -1.
  int findVar(int name_id) const
  {
    for (int i = 0; i < v.size(); i++)
      if (v[i].nameId == name_id) return i;
    return -1;
  }
};

struct VariantTable
{
  enum
  {
    MAPTYPE_EQUAL,
    MAPTYPE_LOOKUP,
    MAPTYPE_QDIRECT,
    MAPTYPE_QLOOKUP,
  };
  struct IntervalBind
  {
    uint16_t intervalId, totalMul;
  };
  PatchableSlice<uint16_t> mapData;
  PatchableSlice<IntervalBind> codePieces;
  uint32_t mapType;
  uint32_t _resv;

  // The code of a key; 0xFFFF for none.
  unsigned qfindDirectVariant(unsigned key) const;
  unsigned qfindIntervalVariant(unsigned key) const;
  unsigned findVariant(unsigned key) const;
};

struct ShaderChannelId
{
  int32_t u, ui, t, vbu, vbui, aux;
};

struct ShaderCode
{
  static constexpr uint16_t INVALID_FSH_VPR_ID = 0xFFFF;
  struct ShRef
  {
    uint16_t vprId, fshId, stcodeId, stblkcodeId;
  };
  struct Pass
  {
    PatchablePtr<ShRef> rpass[4];
    PatchableSlice<int> dvc;
    PatchableSlice<int64_t> gvm;
  };

  VariantTable dynVariants;
  PatchableSlice<Pass> passes;
  PatchableSlice<uint32_t> stVarMap;
  PatchableSlice<ShaderChannelId> channel;
  PatchableSlice<int> initCode;
  int16_t varSize, lmOfs;
  uint16_t codeFlags;
  int16_t vertexStride;
  PatchablePtr<PatchablePtr<uint16_t>> blockSupport;
};

struct ShaderClass
{
  PatchableSlice<ShaderCode> code;
  VariantTable stVariants;
  VarList localVars;
  PatchableSlice<ShaderCode::ShRef> shRefs;
  PatchablePtr<const char> name;
  int32_t nameId;
  int32_t arrayStartIndex;
  PatchableSlice<ShaderCode::Pass> passRecords;
  PatchableSlice<int> staticInit;
};

struct ShaderBlock
{
  uint16_t layerMask, layerValue, requiredMask, _resv0;
  int16_t stcodeId, nameId;
  uint32_t _resv1;
  PatchablePtr<uint16_t> supportedWords;
};

static_assert(sizeof(Interval) == 16 && sizeof(Var) == 16 && sizeof(VariantTable) == 40 && sizeof(ShaderChannelId) == 24);
static_assert(sizeof(ShaderCode) == 120 && sizeof(ShaderCode::Pass) == 64 && sizeof(ShaderClass) == 136 &&
              sizeof(ShaderBlock) == 24);
} // namespace shaderbindump

// The loaded dump: the slot table of the image, relocated in place.
struct ScriptedShadersBinDump
{
  template<typename T> using Slice = shaderbindump::PatchableSlice<T>;
  template<typename T> using Ptr = shaderbindump::PatchablePtr<T>;

  Slice<Slice<int>> stcode;
  Slice<Slice<uint32_t>> vprogs;
  Slice<Slice<uint32_t>> fshaders;
  Slice<int> vprId;
  Slice<int> fshId;
  Slice<shaderbindump::Interval> intervals;
  Slice<Ptr<const char>> varMap;
  shaderbindump::VarList globVars;
  Slice<uint8_t> unused144;
  Slice<uint32_t> gvMap;
  uint32_t reserved176;
  int32_t maxRegSize;
  Slice<Ptr<const char>> classNames;
  Slice<shaderbindump::ShaderClass> classes;
  Slice<Ptr<const char>> blockNames;
  Ptr<shaderbindump::ShaderBlock> blocks;
  // In place of the file's relocation lists: the image and whether it is someone else's.
  void *dumpData;
  int64_t notOwned;

  // An empty dump: every table null. The destructor releases nothing (clear does).
  ScriptedShadersBinDump() { memset((void *)this, 0, sizeof(*this)); }

  // Reads a plain or "dmpZ" dump of `size` bytes (the file length). False
  // when it is short or refused; a header that is no dump's is fatal.
  bool load(IGenLoad &crd, int size);
  // Checks, relocates and takes a plain dump image lying in writable
  // memory. On refusal: false, one log line naming the table, and the
  // image untouched; the object is then empty.
  bool loadData(void *data, int size, bool not_owned);
  // The run-time tables derived from a loaded dump (null blocks, block
  // state word, interval bookkeeping of the globals).
  void initAfterLoad();
  void cloneFrom(const ScriptedShadersBinDump &other);
  void clear();
  const shaderbindump::ShaderClass *findShaderClass(const char *name) const;

  // Bumped by every clear (so by every load): what was derived from the
  // words of one dump is known stale once it differs.
  static inline uint32_t generation = 0;
};
static_assert(sizeof(ScriptedShadersBinDump) == 240);

namespace shaderbindump
{
extern ScriptedShadersBinDump shBinDump, shBinDumpExp;
// The "!frame", "!scene" and "!obj" blocks, or null.
extern const ShaderBlock *nullBlock[3];
extern unsigned blockStateWord;
// Per global variable the interval that names it (-1 none); per interval
// its current normalised value (globals only).
extern GenSlice<int16_t> globVarIntervalIdx;
extern GenSlice<uint8_t> globIntervalNormValues;
} // namespace shaderbindump

namespace mapbinarysearch
{
int bfindStrId(GenSlice<const shaderbindump::PatchablePtr<const char>> names, const char *name);
// In u32 entries sorted by their low 16 bits: the high 16 bits of the entry for `key`, or -1.
int bfindPacked2uint16Id(GenSlice<const uint32_t> map, int key);
} // namespace mapbinarysearch

// "%sGL.%s.shdump.bin" (by the driver) from the base name and level, from the
// mounted images (copied, never written there) or the file system.
bool load_shaders_bindump(const char *src_filename, int level, ScriptedShadersBinDump &dump);
bool load_shaders_bindump(const char *src_filename, int level, bool secondary = false);
void unload_shaders_bindump(bool secondary = false);
