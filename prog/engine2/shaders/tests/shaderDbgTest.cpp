// Dump diagnostics: invalid-variant marks, the class description and the
// variable annotation of program listings.
#include "shMatTestDump.h"

#include <shaders/shUtils.h>
#include <shaders/shaderDbg.h>

#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaderbindump;
using namespace shtest;
using testsupport::LogRecorder;

namespace
{
// Joins the debug records in the order they were logged, so the expectations compare the text as a
// whole and do not depend on how the dump splits it over log calls.
std::string joined(const LogRecorder &log)
{
  std::string s;
  for (const std::string &t : log.texts(LOGLEVEL_DEBUG)) s += t;
  return s;
}
} // namespace

TEST(ShaderDbg, InvalidVariantMarks)
{
  // The marks are global and outlive a test, so they are cleared first here and again at the end;
  // marks left by another test would turn the first expectations around.
  resetInvalidVariantMarks();
  EXPECT_FALSE(hasShaderInvalidVariants(5));
  // True means the combination was not marked before. The same three numbers again give false,
  // while a different last number (1 instead of 0xFFFF) is a new mark of the same class.
  EXPECT_TRUE(markInvalidVariant(5, 3, 0xFFFF));
  EXPECT_FALSE(markInvalidVariant(5, 3, 0xFFFF));
  EXPECT_TRUE(markInvalidVariant(5, 3, 1));
  EXPECT_TRUE(hasShaderInvalidVariants(5));
  EXPECT_FALSE(hasShaderInvalidVariants(4));
  EXPECT_FALSE(hasShaderInvalidVariants(60));
  resetInvalidVariantMarks();
  EXPECT_FALSE(hasShaderInvalidVariants(5));
  // After the reset the very first combination counts as new again.
  EXPECT_TRUE(markInvalidVariant(5, 3, 0xFFFF));
  resetInvalidVariantMarks();
}

TEST(ShaderDbg, ClassDescription)
{
  LoadedDump dump(material_shape());
  LogRecorder log({LOGLEVEL_DEBUG});
  dumpShaderInfo(*shBinDump.findShaderClass("golden"));
  // The whole text is compared, so any change of wording or order shows up here. The bounds 0.5
  // and 1.5 cut "level" into the values 0..2, hence three keys in the dynamic table: key 0 leads
  // to code 0, key 1 to 65534, printed as NULL, and key 2 to 65535, printed as not found.
  EXPECT_EQ(joined(log), "--- shader[0] golden dump:\n"
                         " local vars(2):  0: scale[9]= real(1.500)\n"
                         "  1: diffuse_tex[3]= tex(-1)\n"
                         "\n static init(2):\n"
                         "  diffuse_tex <- texture[0]\n"
                         "  unsupported opcode=0000003a, var=scale\n"
                         "\n static variant table[EQUAL, 1->1]:\n"
                         "\n  Table:\n"
                         "       0 ->     0:   \n"
                         "  code[0]: passes=1 initCode=0, channels=2, varSize=32, lmOfs=-1, codeFlags=0x00000000 vertexStride=0\n"
                         "   stvarmap(1):\n"
                         "    [0] scale  -> 16\n"
                         "\n  vertex channels(2):\n"
                         "   0: float3: pos0 [0] 0/0\n"
                         "   1: float2: tc1 [0] 3/1\n"
                         "\n   dynamic variant table[LOOKUP, 3->1]:\n"
                         "    cp[0]: MUL=1  level[5] global, 0..2\n"
                         "      intervals: [0] < 0.500, [1] < 1.500, [2]other\n"
                         "\n    Table:\n"
                         "         0 ->     0:   0 dvc=0 gvm=0  shref[0]=(v0,p1,s0,s65535)\n"
                         "         1 -> 65534:   1 NULL\n"
                         "         2 -> 65535:   2 not found\n"
                         "--- end of dump ---\n");
}

TEST(ShaderDbg, NullFirstPassPrintsMinusOne)
{
  Shape s = material_shape();
  // Entry 2 is the class looked up as "golden" below. The shape has to be changed before
  // LoadedDump is constructed from it.
  s.classDescs[2].codes[0].passes = {{}};
  LoadedDump dump(s);
  LogRecorder log({LOGLEVEL_DEBUG});
  dumpShaderInfo(*shBinDump.findShaderClass("golden"));
  // All four numbers print as -1 here, while the full description above shows s65535 for a pass
  // that exists, so the listing keeps the two cases apart.
  EXPECT_NE(joined(log).find("0 dvc=0 gvm=0  shref[0]=(v-1,p-1,s-1,s-1)\n"), std::string::npos) << joined(log);
}

TEST(ShaderDbg, ListingShowsTheVariablesRead)
{
  LoadedDump dump(material_shape());
  const ShaderClass &g = *shBinDump.findShaderClass("golden");
  // The second operand means different things: GET_GREAL names a global by index (1 is "level"),
  // GET_REAL gives an offset that the static variable map turns into a local variable. The map
  // holds scale at 16, so offset 20 matches nothing.
  const std::vector<int> code = {(int)op2(1 /* GET_GREAL */, 0, 1), (int)op2(10 /* GET_REAL */, 4, 16),
                                 (int)op2(10 /* GET_REAL */, 5, 20)};
  LogRecorder log({LOGLEVEL_DEBUG});
  ShUtils::shcod_dump(GenSlice<const int>(code.data(), (int64_t)code.size()), &shBinDump.globVars, &g.localVars,
                      GenSlice<const uint32_t>(g.code[0].stVarMap.data, g.code[0].stVarMap.num));
  const std::string all = joined(log);
  EXPECT_NE(all.find("   0: GET_GREAL: reg=0 var_ofs=1  |  0: level[5]= real(0.700)\n"), std::string::npos) << all;
  EXPECT_NE(all.find("   1: GET_REAL: reg=4 var_ofs=16  |  0: scale[9]= real(1.500)\n"), std::string::npos) << all;
  EXPECT_NE(all.find("   2: GET_REAL: reg=5 var_ofs=20"), std::string::npos) << all; // no variable there
}

TEST(ShaderDbg, PieceWithoutMultiplierDividesByNothing)
{
  Shape s = material_shape();
  // With multiplier 0 the piece adds nothing to the key, and its value cannot be got back by
  // dividing the key.
  s.classDescs[2].codes[0].dyn.pieces = {{IV_LEVEL, 0}};
  s.classDescs[2].codes[0].dyn.mapType = 2; // direct: one key, 0
  s.classDescs[2].codes[0].dyn.mapData = {0, 0};
  LoadedDump dump(s);
  LogRecorder log({LOGLEVEL_DEBUG});
  dumpShaderInfo(*shBinDump.findShaderClass("golden"));
  EXPECT_NE(joined(log).find("[QDIRECT, 0->2->1]:\n    cp[0]: MUL=0  level[5] global, 0..2\n"), std::string::npos) << joined(log);
  // Key 7 would mean an integer division by zero here; the value reported for such a piece is 0.
  EXPECT_STREQ(decodeVariantStr(GenSlice<const VariantTable::IntervalBind>(
                                    shBinDump.findShaderClass("golden")->code[0].dynVariants.codePieces.data, 1),
                                7),
               "level=0 ");
}
