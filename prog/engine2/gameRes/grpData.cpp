// Checking and reading a GRP2 descriptor (see grpData.h).
#include "grpData.h"

#include <string.h>

namespace gamerespackbin
{
namespace
{
// Reads byte by byte, so alignment and the machine's byte order do not matter; the bytes 0x80 0x01
// give 0x0180.
uint16_t rd16(const char *p)
{
  const unsigned char *b = (const unsigned char *)p;
  return uint16_t(b[0] | b[1] << 8);
}

// A table of `count` elements of `elem` bytes at `ofs`: after the slices and
// inside the descriptor. A table of no elements has no place to check.
bool table_inside(uint32_t ofs, uint32_t count, uint32_t elem, int64_t desc_end)
{
  if (!count) return true;
  // The sum is done in 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and
  // pass.
  return ofs >= HDR_SIZE + SLICES_SIZE && int64_t(ofs) + int64_t(count) * elem <= desc_end;
}

// ok is only ever cleared, so a caller can convert several indices and test once. An index out of
// range is still returned and must not be used before that test.
int name_index(uint16_t v, uint32_t names, bool &ok)
{
  if (v == NO_INDEX) return -1;
  if (v >= names) ok = false;
  return v;
}
} // namespace

// After an error, out may be filled in part and must be discarded; it is emptied at the start, so
// it can be used again.
const char *parse_grp_desc(const char *block, uint32_t desc_size, int64_t file_size, bool with_refs, GrpDesc &out,
                           bool names_checked)
{
  out.names.clear();
  out.realRes.clear();
  out.gameRes.clear();
  out.refsTotal = 0;
  if (desc_size < SLICES_SIZE) return "descriptor shorter than its slices";
  const int64_t descEnd = int64_t(HDR_SIZE) + desc_size;
  if (descEnd > file_size) return "descriptor past the file's end";
  const char *s = block + HDR_SIZE;
  const uint32_t namesOfs = grp_rd32(s), namesCnt = grp_rd32(s + 4);
  const uint32_t realOfs = grp_rd32(s + 16), realCnt = grp_rd32(s + 20);
  const uint32_t gameOfs = grp_rd32(s + 32), gameCnt = grp_rd32(s + 36);
  // The tables are checked before the arrays are sized, so the descriptor's length bounds each
  // count.
  if (!table_inside(namesOfs, namesCnt, 4, descEnd)) return "name table out of range";
  if (!table_inside(realOfs, realCnt, REAL_REC_SIZE, descEnd)) return "real-resource table out of range";
  if (!table_inside(gameOfs, gameCnt, GAME_REC_SIZE, descEnd)) return "game-resource table out of range";

  if (!names_checked) out.names.append((int)namesCnt); // every entry is set below
  for (uint32_t i = 0; i < namesCnt && !names_checked; i++)
  {
    const int32_t ofs = (int32_t)grp_rd32(block + namesOfs + 4 * i);
    if (ofs == -1)
    {
      out.names[i] = nullptr;
      continue;
    }
    // Read as signed, an offset of 0x80000000 or more is negative and fails the lower bound.
    if (ofs < int32_t(HDR_SIZE + SLICES_SIZE) || ofs >= descEnd) return "name out of range";
    // Names are short: a byte loop beats a call per name.
    const char *p = block + ofs, *end = block + descEnd;
    while (p < end && *p) p++;
    if (p == end) return "name not terminated";
    out.names[i] = block[ofs] ? block + ofs : nullptr;
  }

  bool ok = true;
  out.realRes.append((int)realCnt);
  for (uint32_t j = 0; j < realCnt; j++)
  {
    const char *r = block + realOfs + REAL_REC_SIZE * j;
    RealResRec &rec = out.realRes[j];
    rec.classId = grp_rd32(r);
    rec.dataOfs = grp_rd32(r + 4);
    rec.nameIdx = name_index(rd16(r + 8), namesCnt, ok);
    if (!ok) return "real-resource name index out of range";
    // An offset equal to the file size is allowed and gives an empty record.
    if (rec.dataOfs && (int64_t(rec.dataOfs) < descEnd || int64_t(rec.dataOfs) > file_size)) return "data offset out of range";
  }
  // Each record ends where the next larger non-zero offset starts; non-zero
  // offsets never go down.
  uint32_t prev = 0;
  for (uint32_t j = 0; j < realCnt; j++)
    if (const uint32_t o = out.realRes[j].dataOfs)
    {
      if (o < prev) return "data offsets out of order";
      prev = o;
    }
  // Walks backwards, with curOfs the smallest offset met so far and curEnd the end of the records
  // there. Offsets 100, 100, 0, 250 in a 400-byte file give the ends 250, 250, 0, 400: records
  // that share an offset share their end.
  uint32_t curOfs = uint32_t(file_size), curEnd = uint32_t(file_size);
  for (uint32_t j = realCnt; j-- > 0;)
  {
    RealResRec &rec = out.realRes[j];
    if (!rec.dataOfs)
    {
      rec.dataEnd = 0;
      continue;
    }
    if (rec.dataOfs < curOfs) curEnd = curOfs, curOfs = rec.dataOfs;
    rec.dataEnd = curEnd;
  }

  out.gameRes.append((int)gameCnt);
  for (uint32_t k = 0; k < gameCnt; k++)
  {
    const char *r = block + gameOfs + GAME_REC_SIZE * k;
    GameResRec &rec = out.gameRes[k];
    rec.classId = grp_rd32(r);
    rec.resNameIdx = name_index(rd16(r + 4), namesCnt, ok);
    rec.realResNameIdx = name_index(rd16(r + 6), namesCnt, ok);
    if (!ok) return "game-resource name index out of range";
    rec.refsOfs = grp_rd32(r + 8);
    rec.refsCount = grp_rd32(r + 12);
    if (!with_refs)
    {
      // Unchecked references are zeroed, so no later reader can follow them into the block.
      rec.refsOfs = rec.refsCount = 0;
      continue;
    }
    if (rec.refsCount > 0xFFFF) return "too many references";
    // Must pass before grp_ref_item reads the items, as that function checks nothing itself.
    if (!table_inside(rec.refsOfs, rec.refsCount, 2, descEnd)) return "reference array out of range";
    for (uint32_t i = 0; i < rec.refsCount; i++)
    {
      const uint16_t v = grp_ref_item(block, rec, i);
      if (v != NO_INDEX && v >= namesCnt) return "reference out of range";
    }
    out.refsTotal += rec.refsCount;
  }
  return nullptr;
}
} // namespace gamerespackbin
