// Writers of game-resource packs ("GRP2"), texture packs ("DxP2"), their
// header-cache files and the pack list, made in memory so a test, a fuzz seed
// or a benchmark shows exactly what it feeds the pack readers.
//
// A GRP2 pack is the 16-byte header, the descriptor (three 16-byte slices,
// the name offsets, the 12-byte resource records, the 24-byte references and
// their 16-bit items, the name strings), zero bytes up to the next multiple
// of 16, then each resource's data in record order. Every offset in the
// descriptor counts from the start of the file.
//
// A DxP2 pack is the 16-byte header, the table dump (three slices, the 8-byte
// name entries, the 32-byte DDSx headers, the 24-byte texture records, the
// name strings, padded to 8 bytes), then the textures' data, each starting on
// a multiple of 8. Offsets in the dump count from its start; textures are
// written in strcmp order of their stored names, as the readers need.
//
// To make a damaged pack, take the file with its layout and patch words with
// put32.
#pragma once

#include <testSupport/bytes.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
struct GrpPackLayout
{
  uint32_t descSize = 0;
  uint32_t namesOfs = 0, resOfs = 0, refsOfs = 0, itemsOfs = 0; // file offsets of the tables
  std::vector<uint32_t> nameOfs;                                // file offset of each name string
  std::vector<uint32_t> dataOfs;                                // per resource
};

class GrpPackWriter
{
public:
  // A resource with its own name entry; names may repeat.
  GrpPackWriter &add(std::string name, std::string data);
  // A resource without a name (name index -1).
  GrpPackWriter &addUnnamed(std::string data);
  // A reference with two name indices (-1 for none) and its items.
  GrpPackWriter &addRef(int name1, int name2, std::vector<uint16_t> items);

  Bytes file(GrpPackLayout *layout = nullptr) const;
  // The header and the descriptor alone.
  Bytes headerCache() const;

private:
  struct Res
  {
    bool named;
    std::string name, data;
  };
  struct Ref
  {
    int name1, name2;
    std::vector<uint16_t> items;
  };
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

class DxpPackWriter
{
public:
  // `name` may carry texture metadata after '?'.
  DxpPackWriter &add(std::string name, uint32_t format, uint16_t w, uint16_t h, std::string data);

  Bytes file(DxpPackLayout *layout = nullptr) const;
  // The header and the dump alone.
  Bytes headerCache() const;

private:
  struct Tex
  {
    std::string name;
    uint32_t format;
    uint16_t w, h;
    std::string data;
  };
  std::vector<Tex> sorted() const;
  std::vector<Tex> tex;
};

// A pack list in BLK text: a "pack" string per entry in "ddsxTexPacks" and "gameResPacks".
std::string res_pack_list(const std::vector<std::string> &dxps, const std::vector<std::string> &grps);
} // namespace testsupport
