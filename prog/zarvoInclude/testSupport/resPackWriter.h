// Writers of game-resource packs ("GRP2"), texture packs ("DxP2"), their
// header-cache files and the pack list, made in memory so a test, a fuzz seed
// or a benchmark shows exactly what it feeds the pack readers.
//
// A GRP2 pack is the 16-byte header (label, the loader's and the scanner's
// descriptor size, both the whole descriptor, and the file size - 16), the
// descriptor (three 16-byte slices, the name offsets, the 12-byte real-resource
// records, the 24-byte game-resource records and their 16-bit reference
// items, the name strings), zero bytes up to the next multiple of 16, then
// each real resource's data in record order. Every offset in the descriptor
// counts from the start of the file.
//
// Resources come in two ways. The typed calls (addRes, addReal, addGame)
// name everything by text: each name stands once in the name table, and a
// reference "" names nothing (0xFFFF). The raw calls (add, addUnnamed, addRef)
// give one name entry per call and take name indices as they stand, with
// the record's index as its class id.
//
// A DxP2 pack is the 16-byte header, the table dump (seven 8-byte slots: three
// {offset, count} pairs each followed by a slot the loader fills, and the
// factory slot at 48; then the 8-byte name entries from offset 56, the 32-byte
// DDSx headers, the 24-byte texture records, the name strings, padded to 8
// bytes), then the textures' data, each starting on a multiple of 8. Offsets
// in the dump count from its start; textures are written in strcmp order of
// their stored names, as the readers need, metadata suffixes after '?' and
// "$hq*" parts included.
//
// A texture comes in as a DDSx file (its 32-byte header, then its data, as
// write_ddsx makes it): the header goes into the header table as it stands
// and the data after it into the pack. write() refuses names that repeat and
// DDSx files whose data do not match their header, unless a broken form is
// asked for; a damaged pack is a named DxpBroken form, or the file with its
// layout patched with put32.
#pragma once

#include <testSupport/bytes.h>
#include <testSupport/vromfsWriter.h>

#include <stdint.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace testsupport
{
struct GrpPackLayout
{
  uint32_t descSize = 0;
  uint32_t namesOfs = 0, resOfs = 0, refsOfs = 0, itemsOfs = 0; // file offsets of the tables
  std::vector<uint32_t> nameOfs;                                // file offset of each name string
  std::vector<uint32_t> dataOfs;                                // per real resource (0: no data)
  std::vector<uint32_t> itemOfs;                                // per game resource: its first reference item
};

class GrpPackWriter
{
public:
  // A real resource with its data record and a game resource of the same
  // name over it, referring to `refs` by name.
  GrpPackWriter &addRes(const std::string &name, uint32_t class_id, std::string data, const std::vector<std::string> &refs = {});
  // A real resource alone.
  GrpPackWriter &addReal(const std::string &name, uint32_t class_id, std::string data);
  // A real-resource record whose data are not in this pack (data offset 0).
  GrpPackWriter &addRealNoData(const std::string &name, uint32_t class_id);
  // A game resource over the real resource `real_name` ("" for none), which
  // may lie in another pack.
  GrpPackWriter &addGame(const std::string &name, const std::string &real_name, uint32_t class_id,
                         const std::vector<std::string> &refs = {});
  // The name-table index of a name, added when new; -1 for "".
  int nameIndex(const std::string &name);

  // A resource with its own name entry; names may repeat.
  GrpPackWriter &add(std::string name, std::string data);
  // A resource without a name (name index -1).
  GrpPackWriter &addUnnamed(std::string data);
  // A reference with two name indices (-1 for none) and its items.
  GrpPackWriter &addRef(int name1, int name2, std::vector<uint16_t> items);

  Bytes file(GrpPackLayout *layout = nullptr) const;
  // The header and the descriptor alone.
  Bytes headerCache() const;
  bool write(const std::string &path, std::string *err = nullptr) const;
  // Puts the header cache into an image under the pack's path + "cache.bin".
  VromfsWriter &addHeaderCache(VromfsWriter &image, const std::string &pack_path) const;

private:
  struct Res
  {
    uint32_t classId;
    int name; // name-table index, -1 for none
    bool hasData;
    std::string data;
  };
  struct Ref
  {
    uint32_t classId;
    int name1, name2;
    std::vector<uint16_t> items;
  };
  std::vector<std::string> names;
  std::unordered_map<std::string, int> interned; // names of the typed calls
  std::vector<Res> res;
  std::vector<Ref> refs;
};

struct DxpPackLayout
{
  uint32_t dumpSize = 0;
  uint32_t namesOfs = 0, hdrsOfs = 0, recsOfs = 0; // offsets from the dump start
  std::vector<uint32_t> nameOfs;                   // dump offset of each name, in sorted order
  std::vector<uint32_t> dataOfs;                   // file offset of each texture, in sorted order
};

enum class DxpBroken
{
  None,
  UnsortedNames, // the first two names (with their headers and records) change places
  WrongLabel,    // "DxP1"
  WrongVersion,  // 3
  NamesPastDump, // the name table's offset is the dump's size
  DataPastEnd,   // the last record's data offset is the file's size
  CutFile,       // the file ends halfway through the last texture's data (inside the dump without textures)
};

class DxpPackWriter
{
public:
  // A texture with a made header: label, format, size and the data's length
  // in packedSz, nothing else. `name` may carry texture metadata after '?'.
  DxpPackWriter &add(std::string name, uint32_t format, uint16_t w, uint16_t h, std::string data);
  // A texture from its DDSx file bytes.
  DxpPackWriter &addDdsx(std::string name, Bytes ddsx);
  // The high-quality part of the texture `base` ("tex*" gives "tex$hq*").
  DxpPackWriter &addHqPart(const std::string &base, Bytes ddsx) { return addDdsx(hq_part_name(base), std::move(ddsx)); }
  static std::string hq_part_name(const std::string &base);

  // False (err naming the texture) when names repeat or a DDSx file is cut,
  // mislabelled or holds other than the bytes its header declares.
  bool check(std::string *err = nullptr) const;
  Bytes file(DxpPackLayout *layout = nullptr, DxpBroken broken = DxpBroken::None) const;
  // The header and the dump alone.
  Bytes headerCache() const;
  // Checks (unless a broken form is asked for) and writes the pack; nothing is
  // left at the path when that fails.
  bool write(const std::string &path, DxpBroken broken = DxpBroken::None, std::string *err = nullptr) const;
  // Puts the header cache into an image under the pack's path + "cache.bin".
  VromfsWriter &addHeaderCache(VromfsWriter &image, const std::string &pack_path) const;

private:
  struct Tex
  {
    std::string name;
    Bytes hdr; // 32 bytes
    std::string data;
    bool fromDdsx;
  };
  std::vector<Tex> sorted() const;
  std::vector<Tex> tex;
};

// Splits a DDSx file into its base (the levels below the top hq_levels, with
// hqPartLevels = hq_levels) and its high-quality part (the top hq_levels at
// full size, flagged FLG_HQ_PART), the pair a base pack and a "$hq*" pack
// hold. Only plain (unpacked) 2D data in standard level order is split, of
// formats without blocks or of 4×4 blocks; false (err says why) otherwise.
bool split_ddsx_hq(const Bytes &ddsx, int hq_levels, Bytes &base, Bytes &hq, std::string *err = nullptr);

// A pack list in BLK text: a "pack" string per entry in "ddsxTexPacks" and "gameResPacks".
std::string res_pack_list(const std::vector<std::string> &dxps, const std::vector<std::string> &grps);
// The MD5 of `data` in lower-case hex digits.
std::string md5_hex(const Bytes &data);
// A patch list: a pack list whose "base_grpHdr_md5" is the MD5 of the base
// image it patches.
std::string res_patch_list(const Bytes &base_image, const std::vector<std::string> &dxps, const std::vector<std::string> &grps);
} // namespace testsupport
