// The dump the material, element and interpreter tests load: the sample
// writer's globals with three described classes.
//
//  "mat_vars": variables of every type (one public), a texture and a colour
//    filled by its static initialisation, and 36 codes without passes, one
//    per static key: scale (thresholds 1, 2.5) x1, lighting mode x3,
//    two-sided mode x9, colour mean (threshold 0.5) x18. Key 35 has no code,
//    key 34 is deliberately empty.
//  "tex_quad": one code whose dynamic variant follows the global "level"
//    (thresholds 0.5, 1.5): key 0 one pass, key 1 two passes (the second
//    without a vertex program), key 2 empty. It holds two texture slots, a
//    real and a colour; programs 0 (per draw) and 1 (block) are the test's.
//  "golden": a small class for the description text.
#pragma once

#include <shaders/shaderBinDump.h>
#include <shaders/shaderDbg.h>

#include <testSupport/shaderDumpSample.h>

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace shtest
{
using namespace testsupport::shdump;

enum
{
  IV_LEVEL = 0, // the sample's global intervals: level, tint
  IV_TINT = 1,
  IV_SCALE = 2,
  IV_LIGHTING = 3,
  IV_2SIDED = 4,
  IV_COLOR = 5,
  IV_REAL2SIDED = 6,
};

inline uint32_t op2(int op, int p1, int p2)
{
  return uint32_t(op) | (uint32_t(p1) & 0xFFF) << 8 | uint32_t(p2) << 20;
}
inline uint32_t op1(int op, int p1)
{
  return uint32_t(op) | uint32_t(p1) << 16;
}
inline uint32_t op3(int op, int a, int b, int c)
{
  return uint32_t(op) | uint32_t(a & 0xFF) << 8 | uint32_t(b & 0xFF) << 16 | uint32_t(c) << 24;
}
inline int fword(float f)
{
  int w;
  memcpy(&w, &f, 4);
  return w;
}

// Offsets in the element's variable data of "tex_quad".
enum
{
  OFS_DIFFUSE = 0,
  OFS_SECOND = 16,
  OFS_SCALE = 32,
  OFS_TINT = 48,
};

inline Shape material_shape()
{
  Shape s;
  s.programs = 2;
  s.maxRegSize = 64;
  s.intervals = {
      {1, "scale", 0, {1.f, 2.5f}}, {0, "", 2, {0.5f, 1.5f}}, {0, "", 0, {0.5f}}, {1, "color", 0, {0.5f}}, {0, "", 1, {0.5f}},
  };

  ClassDesc mv;
  mv.name = "mat_vars";
  mv.vars = {
      {"scale", 1, {2.5f}},  {"count", 0, {7}},       {"color", 2, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"pub", 1, {9}, true}, {"diffuse_tex", 3, {3}}, {"diffuse_col", 2, {0}},
      {"other_tex", 3, {4}},
  };
  mv.staticInit = {4, 16 | 2 << 8, 5, 58};
  mv.st.mapType = 1;
  mv.st.pieces = {{IV_SCALE, 1}, {IV_LIGHTING, 3}, {IV_2SIDED, 9}, {IV_COLOR, 18}};
  for (int k = 0; k < 36; k++) mv.st.mapData.push_back(uint16_t(k));
  mv.st.mapData[34] = 0xFFFE;
  mv.st.mapData[35] = 0xFFFF;
  mv.codes.resize(36);
  for (int k = 0; k < 36; k++) mv.codes[k].channels = {0, 0, 0x20000, 0, 0, 0};
  mv.codes[1].channels = {0, 0, 0x20000, 0, 0, 0, 4, 1, 0x10000, 3, 1, 7};
  mv.codes[1].codeFlags = 0x3;

  ClassDesc tq;
  tq.name = "tex_quad";
  tq.vars = {
      {"diffuse_tex", 3, {-1}}, {"scale", 1, {2}}, {"tint_m", 2, {1, 1, 1, 1}}, {"pub", 1, {9}, true}, {"second_tex", 3, {-1}},
  };
  tq.staticInit = {0, 16 | 0 << 8, 4, 16 | 1 << 8};
  CodeDesc c;
  c.varSize = 64;
  c.vertexStride = 20;
  c.stVarMap = {OFS_DIFFUSE << 16 | 0, OFS_SECOND << 16 | 4, OFS_SCALE << 16 | 1, OFS_TINT << 16 | 2};
  c.channels = {0, 0, 0x20000, 0, 0, 0, 3, 0, 0x10000, 3, 0, 0};
  c.dyn.mapType = 1;
  c.dyn.mapData = {0, 1, 0xFFFE};
  c.dyn.pieces = {{IV_LEVEL, 1}};
  c.passes = {{{0, 0, 0, 1}}, {{0, 0, 0, 1}, {0xFFFF, 1, 0, 1}}};
  tq.codes = {c};
  tq.arrayStartIndex = 10;

  ClassDesc g;
  g.name = "golden";
  g.vars = {{"scale", 1, {1.5f}}, {"diffuse_tex", 3, {-1}}};
  g.staticInit = {1, 16, 0, 58};
  CodeDesc gc;
  gc.varSize = 32;
  gc.stVarMap = {16 << 16 | 0};
  gc.channels = {0, 0, 0x20000, 0, 0, 0, 3, 1, 0x10000, 3, 1, 0};
  gc.dyn.mapType = 1;
  gc.dyn.mapData = {0, 0xFFFE, 0xFFFF};
  gc.dyn.pieces = {{IV_LEVEL, 1}};
  gc.passes = {{{0, 1, 0, 0xFFFF}}};
  g.codes = {gc};

  s.classDescs = {mv, tq, g};
  // Program 0 per draw, program 1 the block: both empty unless a test sets them.
  s.stcode = {{}, {}};
  return s;
}

// Loads a shape into the main dump for one test, and unloads it after.
class LoadedDump
{
public:
  explicit LoadedDump(const Shape &s) : image(build(s))
  {
    ok = shaderbindump::shBinDump.loadData(image.data(), (int)image.size(), true);
    EXPECT_TRUE(ok);
  }
  ~LoadedDump()
  {
    shaderbindump::shBinDump.clear();
    shaderbindump::resetInvalidVariantMarks();
  }
  LoadedDump(const LoadedDump &) = delete;
  LoadedDump &operator=(const LoadedDump &) = delete;

  bool ok = false;

private:
  std::vector<uint8_t> image;
};
} // namespace shtest
