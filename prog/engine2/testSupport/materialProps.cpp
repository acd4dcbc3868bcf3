// The stored material properties writer.
#include <testSupport/materialProps.h>

#include <string.h>

namespace testsupport
{
namespace
{
// Copies without a bounds check: at + n must not exceed b.size().
void put(Bytes &b, size_t at, const void *v, size_t n)
{
  memcpy(&b[at], v, n);
}
} // namespace

Bytes write_material_props(const MaterialPropsDesc &d)
{
  constexpr uint32_t RECORD = 168, VARS = 176; // the records 16-aligned after the fixed part
  // The name follows the variable records. Two variables put it at 176 + 32 = 208, and the name
  // "abc" then makes a blob of 212 bytes.
  const uint32_t name_at = VARS + 16 * uint32_t(d.vars.size());
  // The zero fill supplies the gaps between fields and the name's closing zero.
  Bytes b(name_at + d.className.size() + 1, 0);
  put(b, 0, d.diffuse, 16);
  put(b, 16, d.ambient, 16);
  put(b, 32, d.specular, 16);
  put(b, 48, d.emissive, 16);
  put(b, 64, &d.power, 4);
  // The past-the-end variant stores the blob's own size, the first offset outside it.
  put32(b, 68, d.classNamePastEnd ? uint32_t(b.size()) : name_at);
  put(b, 80, d.textures, 64);
  put32(b, 144, d.varsPastEnd ? uint32_t(b.size()) : VARS);
  // The delta alters only the stored count, not the records written: 2 variables with a delta of 1
  // store 3.
  put32(b, 148, uint32_t(int32_t(d.vars.size()) + d.varCountDelta));
  b[160] = uint8_t(d.lightmapId);
  b[161] = d.lmcu;
  b[162] = d.lmcui;
  b[163] = d.lighting;
  put(b, 164, &d.flags, 2);
  put(b, 166, &d.matPassNum, 2);
  static_assert(RECORD <= VARS);
  for (size_t i = 0; i < d.vars.size(); i++)
  {
    const MaterialVarValue &v = d.vars[i];
    const size_t at = VARS + 16 * i;
    // Type 2 fills its whole 16-byte record; the other types write 4 bytes and leave 12 zero.
    if (v.type == 0 || v.type == 3)
      put(b, at, &v.i, 4);
    else
      put(b, at, v.v, v.type == 2 ? 16 : 4);
  }
  memcpy(&b[name_at], d.className.data(), d.className.size());
  return b;
}
} // namespace testsupport
