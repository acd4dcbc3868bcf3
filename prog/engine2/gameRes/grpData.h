// The GRP2 pack format and its one checker.
//
// A pack is a 16-byte header {"GRP2", loader's descriptor size, scanner's
// descriptor size, file size - 16}, the descriptor, then the data records.
// The descriptor opens with three slices {u32 offset, u32 count, 8 reserved
// bytes}: the name table (int32 file offsets of NUL-terminated names, -1 for
// none), the real-resource records (12 bytes: class id, data offset, u16 name
// index, u16 unused) and the game-resource records (24 bytes: class id, u16
// name index, u16 name index of its real resource, u32 offset and u32 count
// of its u16 reference array, 8 reserved bytes). Offsets count from the
// file's first byte; a name index or reference item of 0xFFFF names nothing.
//
// The bytes are outside input. parse_grp_desc checks every slice, name,
// index, reference array and data offset against the descriptor and the file
// before anything is taken from them, and gives the tables as plain records;
// the raw bytes are never relocated or written, so no table can alias another.
#pragma once

#include <generic/zar_tab.h>

#include <stdint.h>

namespace gamerespackbin
{
enum : uint32_t
{
  GRP2_LABEL = 0x32505247u,
  HDR_SIZE = 16,
  SLICES_SIZE = 48,
  REAL_REC_SIZE = 12,
  GAME_REC_SIZE = 24,
  NO_INDEX = 0xFFFF,
};

struct RealResRec
{
  unsigned classId;
  int nameIdx;      // -1: no name
  uint32_t dataOfs; // 0: no data in this pack
  uint32_t dataEnd; // the next larger non-zero offset, or the file's end
};

struct GameResRec
{
  unsigned classId;
  int resNameIdx;     // -1: no name
  int realResNameIdx; // -1: no name
  uint32_t refsOfs, refsCount;
};

// A checked descriptor. `names` points into the bytes it was parsed from
// (null for none, and for an empty name); the caller turns them into ids.
struct GrpDesc
{
  // `tables`: the allocator of the two record tables, so that a keeper of
  // the same allocator can take them.
  explicit GrpDesc(IMemAlloc *tables = tmpmem) : realRes(tables), gameRes(tables) {}
  Tab<const char *> names{tmpmem};
  Tab<RealResRec> realRes;
  Tab<GameResRec> gameRes;
  uint64_t refsTotal = 0; // reference items of all game-resource records
};

// `block` holds the header and desc_size descriptor bytes (block[16] is the
// descriptor's first byte); data records must lie in [16 + desc_size,
// file_size]. With `with_refs` the reference arrays are checked (and must lie
// inside the descriptor) too. With `names_checked` (grp_names_match said yes)
// the names are neither checked again nor given: out.names stays empty. Null
// when all is well, else what is wrong.
const char *parse_grp_desc(const char *block, uint32_t desc_size, int64_t file_size, bool with_refs, GrpDesc &out,
                           bool names_checked = false);

// The reference items of a game-resource record of a checked descriptor.
inline uint16_t grp_ref_item(const char *block, const GameResRec &r, uint32_t k)
{
  const unsigned char *p = (const unsigned char *)block + r.refsOfs + 2 * k;
  return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t grp_rd32(const void *p)
{
  const unsigned char *b = (const unsigned char *)p;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Whether the descriptor's name table holds n entries that pass
// parse_grp_desc's checks and are, entry by entry, the names of ids[0..n)
// spelled byte for byte as name_of(id) gives them (null for an unknown id);
// an entry of -1 or an empty name goes with id -1. False means only that the
// slow way (parse_grp_desc, then the ids looked up or compared) must decide.
//
// One walk over each name replaces the terminator search and the compare
// with the name table, when a pack is loaded by the names its scan met.
template<typename NameOf>
bool grp_names_match(const char *block, uint32_t desc_size, int64_t file_size, const int *ids, uint32_t n, NameOf name_of)
{
  if (desc_size < SLICES_SIZE) return false;
  const int64_t descEnd = int64_t(HDR_SIZE) + desc_size;
  if (descEnd > file_size) return false;
  const uint32_t namesOfs = grp_rd32(block + HDR_SIZE), namesCnt = grp_rd32(block + HDR_SIZE + 4);
  if (namesCnt != n) return false;
  if (n && (namesOfs < HDR_SIZE + SLICES_SIZE || int64_t(namesOfs) + int64_t(n) * 4 > descEnd)) return false;

  const char *end = block + descEnd;
  for (uint32_t i = 0; i < n; i++)
  {
    const int32_t ofs = (int32_t)grp_rd32(block + namesOfs + 4 * i);
    if (ofs != -1 && (ofs < int32_t(HDR_SIZE + SLICES_SIZE) || ofs >= descEnd)) return false;
    if (ofs == -1 || !block[ofs])
    {
      if (ids[i] != -1) return false;
      continue;
    }
    const char *w = name_of(ids[i]);
    if (!w) return false;
    // Equal bytes up to w's terminator, all inside the descriptor.
    for (const char *p = block + ofs;; p++, w++)
    {
      if (p == end || *p != *w) return false;
      if (!*w) break;
    }
  }
  return true;
}

// Why a header cache (the pack's header and descriptor bytes) does not count,
// or null: it must be labelled and hold the descriptor that its size word
// (1: the loader's, 2: the scanner's) names.
inline const char *grp_bad_cache(const char *data, int size, int size_word)
{
  if (!data || size < (int)HDR_SIZE || grp_rd32(data) != GRP2_LABEL) return "no GRP2 label";
  if (int64_t(size) < int64_t(HDR_SIZE) + grp_rd32(data + 4 * size_word)) return "short";
  return nullptr;
}

// The descriptor as the loader keeps it: the name table turned into
// resource ids and the two record tables.
struct GrpData
{
  Tab<int> nameIds{midmem};
  Tab<RealResRec> realRes{midmem};
  Tab<GameResRec> gameRes{midmem};

  int nameId(int idx) const { return idx >= 0 && idx < (int)nameIds.size() ? nameIds[idx] : -1; }
};
} // namespace gamerespackbin
