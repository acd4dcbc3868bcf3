// Texture atlas descriptions in BLK text, and the packed atlas file
// (".ta.bin": the bytes 00 'T' 'A' '.', the description's length, the
// description, then the atlas texture as a DDSx file).
//
// Every "tex" block gets "name", "wd" and "ht", then its "pic" and "stripe"
// blocks in the order given (readers number sub-blocks by position). A text
// field left empty is left out of the block, which is how a test writes a
// picture without a name or a stripe without a prefix.
#pragma once

#include <testSupport/bytes.h>

#include <string>
#include <vector>

namespace testsupport
{
struct AtlasEntry
{
  std::string name; // a picture's name, or a stripe's prefix
  float left = 0, top = 0, wd = 0, ht = 0;
  int transf = 0;      // 0 as is, 1 mirrored left-right, 2 top-bottom, 3 both
  bool stripe = false; // a row of `count` frames numbered from `base`
  int count = 0, base = 0;
};

struct AtlasTex
{
  std::string name; // the texture's file name
  float wd = 0, ht = 0;
  std::vector<AtlasEntry> entries;
};

std::string atlas_blk(const std::vector<AtlasTex> &tex);

enum class TaBinBroken
{
  None,
  WrongMagic,  // 00 'T' 'A' ','
  DescPastEnd, // the description's length reaches past the file's end
  CutTexture,  // the file ends halfway through the texture
};

Bytes ta_bin_bytes(const std::string &desc, const Bytes &ddsx, TaBinBroken broken = TaBinBroken::None);
// The packed atlas file; nothing is left at the path when writing fails.
bool write_ta_bin(const std::string &path, const std::string &desc, const Bytes &ddsx, TaBinBroken broken = TaBinBroken::None,
                  std::string *err = nullptr);
} // namespace testsupport
