// DataBlock: the configuration and data tree of the whole system. A block has
// a name, an ordered list of typed, named parameters and an ordered list of
// named sub-blocks. All blocks of a tree, and the copies made from it with the
// copy constructor, share one reference-counted name map and string pool
// (DataBlockNM), so name ids are only meaningful within that map; copies
// between trees always go through the name strings.
//
// Not synchronised: one thread at a time per tree (and per set of trees that
// share a map). Only the map's reference count is atomic.
//
// Contents
//   1. types and records        3. structure editing
//   2. construction, lifetime   4. typed reading / writing (one set per stem)
#pragma once

#include <util/aux_/blkTab.h>
#include <math/mathTypes.h>
#include <stdint.h>

class DataBlockNM;
class String;
class IGenSave;
class IGenLoad;
class NameMap;
class HashNameMapBucketsConv;
struct RoDataBlock;

class DataBlock
{
public:
  // --- 1. types and records -------------------------------------------------
  enum ParamType
  {
    TYPE_NONE,
    TYPE_STRING,
    TYPE_INT,
    TYPE_REAL,
    TYPE_POINT2,
    TYPE_POINT3,
    TYPE_POINT4,
    TYPE_IPOINT2,
    TYPE_IPOINT3,
    TYPE_BOOL,
    TYPE_E3DCOLOR,
    TYPE_MATRIX,
    TYPE_INT64,
    TYPE_COUNT
  };

  // Bits 0-3 the type, bits 4-31 the signed name id; the value word holds an
  // inline value, a pool reference or a word offset into complexParams.
  struct Param
  {
    uint32_t nameIdAndType;
    union
    {
      int i;
      float r;
      uint32_t u;
    } value;

    int getNameId() const { return (int32_t)nameIdAndType >> 4; }
    int getType() const { return nameIdAndType & 0xF; }
    void set(int name_id, int type) { nameIdAndType = ((uint32_t)name_id << 4) | (uint32_t)(type & 0xF); }
  };

  // Parameter records; allocations go through the name map's base allocator.
  struct ParamsTab
  {
    Param *data = nullptr;
    DataBlockNM *nm = nullptr;
    int cnt = 0;
    int cap = 0;

    int count() const { return cnt; }
    Param &operator[](int i) { return data[i]; }
    const Param &operator[](int i) const { return data[i]; }
    int appendOne(int step);
    int insertOneAt(int at, int step);
    void removeAt(int at);
    void clear();
    void reserve(int n);
    void shrink();
  };

  // Process-wide switches.
  static unsigned defaultHashBucketSizeExp;
  static bool fatalOnMissingVar, fatalOnBadVarType, fatalOnLoadFailed, fatalOnMissingFile;
  static bool logMissingParameters, strongTypeChecking, allowVarTypeChange, singleBlockChecking;
  static bool parseCommentsAsParams, parseIncludesAsParams, allowMultiLineStr, allowSimpleString;

  // Stands for a missing block; never written.
  static DataBlock emptyBlock;

  // Hooks of the BLK text parser, one process-wide pointer each, owned by
  // nobody. The resolver may rewrite an include name (true: final name);
  // the notifier hears of every file a load or an include reads.
  struct IIncludeFileResolver
  {
    virtual bool resolveIncludeFile(String &name) = 0;
  };
  struct IFileNotify
  {
    virtual void onFileLoaded(const char *name) = 0;
  };
  static void setIncludeResolver(IIncludeFileResolver *r);
  // Includes beginning with "#" then name files under `root` (null or "" is ".").
  static void setRootIncludeResolver(const char *root);
  static void setFileNotify(IFileNotify *n);

  // Name word flag bits.
  enum : uint32_t
  {
    NAME_ID_MASK = 0x00FFFFFFu,
    FLG_VALID = 1u << 24,
    FLG_ROOT = 1u << 25,
    FLG_CHILD_MADE = 1u << 26,
    FLG_SILENT = 1u << 29,
    FLG_COPIED = 0x7F000000u, // bits 24-30
  };

  // --- 2. construction and lifetime ---------------------------------------
  // A root; a null allocator means inimem and no pool page (only the empty
  // block is made that way).
  DataBlock(IMemAlloc *allocator, unsigned hash_bucket_size_exp);
  DataBlock() : DataBlock(inimem, defaultHashBucketSizeExp) {}
  explicit DataBlock(IMemAlloc *allocator) : DataBlock(allocator, defaultHashBucketSizeExp) {}
  // A child sharing the parent's map and allocator; used by the operations
  // that add sub-blocks.
  explicit DataBlock(const DataBlock *parent);
  // Deep copy that shares the source's name map.
  DataBlock(const DataBlock &src);
  DataBlock &operator=(const DataBlock &) = delete;
  ~DataBlock();

  // Removes parameters, complex values and sub-blocks; keeps name and map; sets `valid`.
  void clearData();
  // Root only: clearData, unnamed, and an emptied (or, when shared, fresh) name map.
  void reset();
  // Shrinks every table of the subtree; a root also trims its name map and pool.
  void compact();

  bool isValid() const { return nameIdAndFlags & FLG_VALID; }
  void setValid(bool v) { v ? (nameIdAndFlags |= FLG_VALID) : (nameIdAndFlags &= ~FLG_VALID); }
  bool isRoot() const { return nameIdAndFlags & FLG_ROOT; }
  bool isChildMade() const { return nameIdAndFlags & FLG_CHILD_MADE; }
  bool isSilent() const { return nameIdAndFlags & FLG_SILENT; }
  void setSilent(bool v) { v ? (nameIdAndFlags |= FLG_SILENT) : (nameIdAndFlags &= ~FLG_SILENT); }
  int getHashBucketSizeExp() const { return growStepAndExp >> 5; }
  IMemAlloc *getAllocator() const { return blocks.allocator(); }
  DataBlockNM *getNameMap() const { return nameMap; }

  // The tree's file name for messages: srcFilename, else "unknown" when the
  // map holds names, else "empty".
  const char *resolveFilename() const;
  static const char *typeName(int type);

  // --- 3. structure editing -----------------------------------------------
  int getNameId(const char *name) const;
  const char *getName(int name_id) const;
  int getBlockNameId() const { return (int32_t)(nameIdAndFlags << 8) >> 8; }
  const char *getBlockName() const { return getName(getBlockNameId()); }
  void setBlockName(const char *name);
  void changeBlockName(const char *name);
  void changeParamName(int param_idx, const char *name);

  int blockCount() const { return blocks.size(); }
  int paramCount() const { return params.count(); }
  DataBlock *getBlock(int i) { return (unsigned)i < (unsigned)blocks.size() ? blocks[i] : nullptr; }
  const DataBlock *getBlock(int i) const { return (unsigned)i < (unsigned)blocks.size() ? blocks[i] : nullptr; }
  int getParamType(int i) const { return (unsigned)i < (unsigned)params.count() ? params[i].getType() : TYPE_NONE; }
  int getParamNameId(int i) const { return (unsigned)i < (unsigned)params.count() ? params[i].getNameId() : -1; }
  const char *getParamName(int i) const { return getName(getParamNameId(i)); }

  int findParam(int name_id, int start_after = -1) const;
  int findParam(const char *name, int start_after = -1) const { return findParam(getNameId(name), start_after); }
  int findBlock(int name_id, int start_after = -1) const;
  int findBlock(const char *name, int start_after = -1) const { return findBlock(getNameId(name), start_after); }
  DataBlock *getBlockByName(int name_id, int start_after = -1, bool check_dup = false);
  const DataBlock *getBlockByName(int name_id, int start_after = -1, bool check_dup = false) const;
  DataBlock *getBlockByName(const char *name, int start_after = -1, bool check_dup = false)
  {
    return getBlockByName(getNameId(name), start_after, check_dup);
  }
  const DataBlock *getBlockByName(const char *name, int start_after = -1, bool check_dup = false) const
  {
    return getBlockByName(getNameId(name), start_after, check_dup);
  }

  int addBlock(DataBlock *blk);
  DataBlock *addNewBlock(const char *name);
  DataBlock *addBlock(const char *name);
  DataBlock *addNewBlock(const DataBlock *src, const char *name = nullptr);
  bool removeBlock(int i);
  bool removeBlock(const char *name);

  bool removeParam(int i);
  bool removeParam(const char *name);
  void appendParamsFrom(const DataBlock *src);
  void setParamsFrom(const DataBlock *src);
  void setFrom(const DataBlock *src);
  void setParamsFrom(const RoDataBlock &ro);
  void setFrom(const RoDataBlock &ro);

  bool operator==(const DataBlock &b) const;
  bool operator!=(const DataBlock &b) const { return !(*this == b); }

  // A parameter of `type` from its BLK value text; its index, or -1 when the
  // name already holds another type or the text is not a valid value.
  int addParam(const char *name, int type, const char *value_text, int line, const char *file_name);

  // --- 4. typed reading and writing -----------------------------------------
  // Per stem: get by index, by name id with default, by name with default,
  // by name (required); set by index, by name id, by name; add by name; add
  // by name id without checks.
#define ZAR_BLK_DECLARE_STEM(RetT, ArgT, Stem)                                                                                   \
  RetT get##Stem(int param_idx) const;                                                                                           \
  RetT get##Stem##ByNameId(int name_id, ArgT def) const;                                                                         \
  RetT get##Stem(const char *name, ArgT def) const;                                                                              \
  RetT get##Stem(const char *name) const;                                                                                        \
  bool set##Stem(int param_idx, ArgT v);                                                                                         \
  int set##Stem##ByNameId(int name_id, ArgT v);                                                                                  \
  int set##Stem(const char *name, ArgT v);                                                                                       \
  int add##Stem(const char *name, ArgT v);                                                                                       \
  int addNew##Stem##ByNameId(int name_id, ArgT v);

  ZAR_BLK_DECLARE_STEM(const char *, const char *, Str)
  ZAR_BLK_DECLARE_STEM(int, int, Int)
  ZAR_BLK_DECLARE_STEM(bool, bool, Bool)
  ZAR_BLK_DECLARE_STEM(float, float, Real)
  ZAR_BLK_DECLARE_STEM(Point2, const Point2 &, Point2)
  ZAR_BLK_DECLARE_STEM(Point3, const Point3 &, Point3)
  ZAR_BLK_DECLARE_STEM(Point4, const Point4 &, Point4)
  ZAR_BLK_DECLARE_STEM(IPoint2, const IPoint2 &, IPoint2)
  ZAR_BLK_DECLARE_STEM(IPoint3, const IPoint3 &, IPoint3)
  ZAR_BLK_DECLARE_STEM(E3DCOLOR, E3DCOLOR, E3dcolor)
  ZAR_BLK_DECLARE_STEM(TMatrix, const TMatrix &, Tm)
  ZAR_BLK_DECLARE_STEM(int64_t, int64_t, Int64)
#undef ZAR_BLK_DECLARE_STEM

  // --- 5. loading and saving ------------------------------------------------
  // Loads a file by name (also with ".blk", ".bin", ".blk.bin"), text or
  // binary by signature, then applies its ".patch" from the mounted images.
  bool load(const char *fname);
  bool loadFromStream(IGenLoad &stream, const char *fname = nullptr);
  // `fname` ".patch" applies the text over the current content.
  bool loadText(Tab<char> &text, const char *fname);
  bool loadText(const char *text, int len, const char *fname = nullptr);

  // BLK text: CR LF line ends, two spaces per level.
  void saveText(IGenSave &cb, int level) const;
  bool saveToTextStream(IGenSave &cb) const;
  bool saveToTextFile(const char *fname) const;

  // Binary BLK (version 3), little-endian when `native_byte_order`.
  void saveToStream(IGenSave &cb, bool native_byte_order = true) const;
  bool saveToBinaryFile(const char *fname, bool native_byte_order = true) const;
  bool doLoadFromStream(IGenLoad &stream, bool native_byte_order, int version);

  // The working string table of the binary form.
  struct StringValMap
  {
    Tab<const char *> strings{tmpmem};
    Tab<char> bytes{midmem};
    int total = 0;
  };
  void fillNameMap(StringValMap &m) const;
  void save(IGenSave &cb, const StringValMap &m, bool native_byte_order) const;
  bool load(IGenLoad &stream, GenSlice<char *> strings, NameMap *names, bool native_byte_order, HashNameMapBucketsConv &conv,
            int version, int depth = 0);

  // Hook that unpacks packed binary bodies; never installed here.
  struct UnpackBuffer
  {
    void *data;
    int size;
  };
  static void (*unpackHandler)(UnpackBuffer &dest, IGenLoad &src, int packed_size);

  // JSON export.
  struct JsonCtx
  {
    int indent;
    int maxParamsInLine;
    int maxBlocksInLine;
    bool allowUnquotedKeys;
    bool oneLine;
  };
  bool exportToJsonTextStream(IGenSave &cb, bool allow_unquoted_keys = false, int max_params_in_line = 0,
                              int max_blocks_in_line = 0) const;
  void exportJsonText(IGenSave &cb, JsonCtx &ctx) const;

  // The word table of the wide values (read-only view, for tests and writers).
  const BlkTab<int> &getComplexParams() const
  {
    return complexParams;
  }
  const Param &getParam(int i) const
  {
    return params[i];
  }

private:
  friend struct BlkImpl;

  DataBlockNM *nameMap = nullptr;
  BlkTab<DataBlock *> blocks;
  ParamsTab params;
  BlkTab<int> complexParams;
  uint32_t nameIdAndFlags = 0;
  uint8_t growStepAndExp = 0; // bits 0-4 growStep, bits 5-7 hashBucketSizeExp

  int growStep() const
  {
    return growStepAndExp & 0x1F;
  }
  void setNameId(int id)
  {
    nameIdAndFlags = (nameIdAndFlags & ~NAME_ID_MASK) | ((uint32_t)id & NAME_ID_MASK);
  }
  void destroyBlock(DataBlock *b);
};
