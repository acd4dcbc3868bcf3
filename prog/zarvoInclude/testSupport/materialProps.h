// The stored material properties record as a data block holds it: the
// 168-byte record with its pointers replaced by offsets from the block's
// start, then the 16-byte variable records, then the class name.
//
//   offset  size  field
//   0       64    diffuse, ambient, specular, emissive (4 x 4 reals)
//   64      4     power
//   68      4     offset of the class name
//   72      8     class slot (zero: filled when patched)
//   80      64    16 texture indices into the reader's texture id table
//   144     4     offset of the variable records
//   148     4     number of variable records
//   152     8     variable count slot (zero)
//   160     1     lightmapId; 161 lmcu; 162 lmcui; 163 lighting
//   164     2     flags; 166 matPassNum
#pragma once

#include <testSupport/bytes.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
// One variable record: an int or a texture id in the first 4 bytes, a real
// there, or a whole colour; the rest zero.
struct MaterialVarValue
{
  int type; // 0 int, 1 real, 2 color4, 3 texture
  float v[4];
  int32_t i;
};

struct MaterialPropsDesc
{
  float diffuse[4] = {}, ambient[4] = {}, specular[4] = {}, emissive[4] = {};
  float power = 0;
  std::string className;
  int32_t textures[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<MaterialVarValue> vars;
  int8_t lightmapId = -1;
  uint8_t lmcu = 3, lmcui = 0, lighting = 0;
  int16_t flags = 0, matPassNum = 0;

  // Broken forms: a count word other than the records written; offsets past the block's end.
  int varCountDelta = 0;
  bool classNamePastEnd = false, varsPastEnd = false;
};

// The block: the record at offset 0, the variable records at 176, the name after them.
Bytes write_material_props(const MaterialPropsDesc &d);
} // namespace testsupport
