// A stored material properties record (the 168-byte record, then what its
// offsets name) through ShaderMaterialProperties::patchData against a dump
// holding one class; a record it accepts makes a material, whose text,
// comparison and static variant are then taken.
#include "fuzzTarget.h"

#include <scriptSMat.h>

#include <shaders/shaderBinDump.h>
#include <shaders/shaderDbg.h>

#include <testSupport/shaderDumpSample.h>
#include <util/str.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace
{
// "fz": a real, a colour and a texture filled by the static initialisation;
// two static variants chosen by the real.
const std::vector<uint8_t> &dump_image()
{
  static const std::vector<uint8_t> img = []
  {
    using namespace testsupport::shdump;
    Shape s;
    s.intervals = {{1, "fz_scale", 0, {1.f}}};
    ClassDesc c;
    c.name = "fz";
    c.vars = {{"fz_scale", 1, {0.5f}}, {"fz_color", 2, {1, 2, 3, 4}}, {"fz_tex", 3, {-1}}};
    c.staticInit = {2, 16 | 1 << 8, 1, 58};
    c.st.mapType = 0;
    c.st.pieces = {{2, 1}};
    c.codes.resize(2);
    s.classDescs = {c};
    return build(s);
  }();
  return img;
}
} // namespace

ZARVO_FUZZ_TARGET(matProps)
{
  zfuzz::setup_engine();
  static std::vector<uint8_t> image = dump_image();
  if (!shaderbindump::shBinDump.classes.size() && !shaderbindump::shBinDump.loadData(image.data(), (int)image.size(), true))
    return 0;
  if (size < sizeof(ShaderMaterialProperties)) return 0;
  uint8_t *block = (uint8_t *)malloc(size);
  memcpy(block, data, size);
  const int ids[] = {10, 11, 12, 13};
  ShaderMaterialProperties *p = (ShaderMaterialProperties *)block;
  if (p->patchData(block, GenSlice<const int>(ids, 4), (int64_t)size) && p->sclass)
  {
    ScriptedShaderMaterial *m = ScriptedShaderMaterial::create(*p);
    m->addRef();
    volatile size_t sink = m->getInfo().length() + (m->find_variant() != nullptr) + p->isEqual(m->getProps());
    (void)sink;
    m->delRef();
  }
  free(block);
  return 0;
}
