// The shader name tables, the instruction fields and lengths, and the
// state-code listing.
#include <shaders/shOpcode.h>
#include <shaders/shUtils.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

using namespace shaderopcode;
using testsupport::AssertRecorder;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
// Gives the bit pattern of a float as an int, so that a real can stand in a list of code words;
// 1.0 becomes 0x3F800000. The bytes are copied because a cast would convert the value to 1
// instead.
int real_word(float f)
{
  int w;
  memcpy(&w, &f, 4);
  return w;
}

// Runs the lister under a debug recorder and returns only the instruction lines. The opening and
// closing lines are checked here and cut off, so an empty program, which still logs those two,
// comes back as an empty list.
Lines listing(std::vector<int> code)
{
  LogRecorder log({LOGLEVEL_DEBUG});
  ShUtils::shcod_dump(make_slice((const int *)code.data(), (int64_t)code.size()));
  Lines l = log.texts(LOGLEVEL_DEBUG);
  // The first line carries the program's address.
  EXPECT_EQ(l.front().rfind("dump shcode (", 0), 0u);
  EXPECT_EQ(l.back(), "dump shcode ok--");
  return Lines(l.begin() + 1, l.end() - 1);
}
} // namespace

// Most tables are probed at the last valid index and one past it, for example 64 and 65 for
// state-code names, so adding or dropping an entry shows up here. Out-of-range lookups give a
// placeholder string that can be printed directly.
TEST(ShUtils, NameTables)
{
  EXPECT_STREQ(ShUtils::shcod_tokname(0), "GET_GVEC");
  EXPECT_STREQ(ShUtils::shcod_tokname(4), "GET_GINT(real)");
  EXPECT_STREQ(ShUtils::shcod_tokname(51), "STENCIL/OFF");
  EXPECT_STREQ(ShUtils::shcod_tokname(64), "TEXTURE_VS");
  EXPECT_STREQ(ShUtils::shcod_tokname(65), "?");
  EXPECT_STREQ(ShUtils::shcod_tokname(-1), "?");
  EXPECT_STREQ(ShUtils::fsh_tokname(0), "NOP");
  EXPECT_STREQ(ShUtils::fsh_tokname(63), "2D");
  EXPECT_STREQ(ShUtils::fsh_tokname(77), "RSQ");
  EXPECT_STREQ(ShUtils::fsh_tokname(78), "?");
  EXPECT_STREQ(ShUtils::vpr_tokname(38), "OTC");
  EXPECT_STREQ(ShUtils::vpr_tokname(39), "?");
  // Channel types are keyed by values whose low 16 bits are zero. 0x80000 has no name although
  // 0x90000 does, 0x110000 lies past the last one, and a plain 1 matches nothing.
  EXPECT_STREQ(ShUtils::channel_type_name(0x80000), "???");
  EXPECT_STREQ(ShUtils::channel_type_name(0x90000), "short2n");
  EXPECT_STREQ(ShUtils::channel_type_name(0x100000), "half4");
  EXPECT_STREQ(ShUtils::channel_type_name(0x110000), "???");
  EXPECT_STREQ(ShUtils::channel_type_name(1), "???");
  EXPECT_STREQ(ShUtils::channel_usage_name(4), "lightmap");
  EXPECT_STREQ(ShUtils::channel_usage_name(6), "???");
  EXPECT_STREQ(ShUtils::shader_var_type_name(3), "texture");
  EXPECT_STREQ(ShUtils::shader_var_type_name(4), "???");
  EXPECT_STREQ(ShUtils::fsh_version(0), "ffp");
  EXPECT_STREQ(ShUtils::fsh_version(9), "4.1");
  // Unlike the other lookups, a level beyond the version table returns null and also fails a
  // check, so a caller has to test the result before using it. The recorder keeps the failed
  // condition's text for comparison.
  AssertRecorder asserts;
  EXPECT_EQ(ShUtils::fsh_version(11), nullptr);
  EXPECT_EQ(asserts.conds(), Lines{"ver"});
}

TEST(ShOpcode, FieldsAndLengths)
{
  // This short form packs everything into one word: opcode in the low byte, register in bits 8 to
  // 15, and the upper half of a float on top. 0x3F80 << 16 is 0x3F800000, which is 1.0. The lower
  // 16 mantissa bits have no room and read back as zero.
  const uint32_t imm = SHCOD_IMM_REAL1 | 1u << 8 | 0x3F80u << 16;
  EXPECT_EQ(getOpReg8(imm), 1);
  EXPECT_EQ(getOpReal16(imm), 1.0f);
  // A call is the one length here that depends on an operand: one word for the instruction plus
  // one for each argument, so 1 + 3 = 4.
  const uint32_t call = makeOp3(SHCOD_CALL_FUNCTION, 4, 12, 3);
  EXPECT_EQ(insnWords(call), 4);
  EXPECT_EQ(insnWords(SHCOD_IMM_VEC), 5);
  EXPECT_EQ(insnWords(SHCOD_MAKE_VEC), 2);
  EXPECT_EQ(insnWords(SHCOD_STENCIL_ON), 2);
  EXPECT_EQ(insnWords(SHCOD_STATIC_BLOCK), 2);
  EXPECT_EQ(insnWords(SHCOD_ZTEST), 1);
  // An opcode without an entry counts as one word, so a walk over the code still moves forward.
  EXPECT_EQ(insnWords(200), 1);
  const uint32_t mv2 = 6u | 7u << 16;
  EXPECT_EQ(getData2p1(mv2), 6);
  EXPECT_EQ(getData2p2(mv2), 7);
  // Both operands need 12 bits, which together with the 8-bit opcode fill the word. The values
  // exceed 255 on purpose: a field cut to 8 bits would turn 0xABC into 0xBC.
  const uint32_t gv = makeOp2(SHCOD_GET_GVEC, 0xABC, 0xDEF);
  EXPECT_EQ(getOp(gv), SHCOD_GET_GVEC);
  EXPECT_EQ(getOp2p1(gv), 0xABC);
  EXPECT_EQ(getOp2p2(gv), 0xDEF);
}

TEST(ShUtils, ListingOfEachOpcodeFamily)
{
  // Word positions matter here, since data words follow their instruction. IMM_REAL takes one and
  // IMM_VEC four; CALL_FUNCTION's last operand, 3, announces the three argument words after it.
  // The second STENCIL_ON word holds zfail in its low half and pass in its high half; the second
  // STATIC_BLOCK word holds psBase, vsBase and texBase from the low bits up.
  const std::vector<int> code = {
      (int)makeOp2(SHCOD_GET_GVEC, 4, 17),
      (int)makeOp2(SHCOD_GET_TEX, 8, 32),
      (int)(SHCOD_IMM_REAL1 | 1u << 8 | 0x3F80u << 16),
      (int)(SHCOD_IMM_SVEC1 | 4u << 8 | 0xBF00u << 16),
      (int)makeOp1(SHCOD_IMM_REAL, 2),
      real_word(2.5f),
      (int)makeOp1(SHCOD_IMM_VEC, 12),
      real_word(1),
      real_word(2),
      real_word(3),
      real_word(4),
      (int)makeOp2(SHCOD_VPR_CONST, 10, 4),
      (int)makeOp2(SHCOD_TEXTURE_VS, 1, 8),
      (int)makeOp1(SHCOD_GLOBTM, 0),
      (int)makeOp2(SHCOD_VPR_ARRAY, 20, 8),
      (int)makeOp3(SHCOD_MUL_VEC, 16, 4, 12),
      (int)makeOp3(SHCOD_GET_CHANNEL, 3, 12, 2),
      (int)makeOp2(SHCOD_COPY_REAL, 5, 1),
      (int)makeOp3(SHCOD_MAKE_VEC, 20, 1, 2),
      (int)(6u | 7u << 16),
      (int)makeOp2(SHCOD_WTM, 24, 3),
      (int)makeOp3(SHCOD_CALL_FUNCTION, 4, 28, 3),
      1,
      2,
      3,
      (int)makeOp1(SHCOD_CULL, 2),
      (int)makeOp1(SHCOD_ATESTFUNC, 0xFFFF),
      (int)makeOp1(SHCOD_ZBIAS, 5),
      (int)makeOp2(SHCOD_BLEND, 5, 6),
      SHCOD_NOBLEND,
      (int)makeOp3(SHCOD_STENCIL_ON, 3, 1, 2),
      (int)(1u | 3u << 16),
      (int)makeOp3(SHCOD_STATIC_BLOCK, 2, 3, 1),
      (int)(4u | 2u << 8 | 1u << 16),
      (int)makeOp1(SHCOD_BLK_ICODE_LEN, 2),
      SHCOD_ZTEST | 1 << 16,
      SHCOD_NOABLEND,
      SHCOD_STENCIL_OFF,
      (int)(SHCOD_DIFFUSE | 0x1200u),
      0x55,
  };
  // The number on the left is the word index, so it jumps over data: IMM_VEC at 6 is followed by
  // 11. BLK_ICODE_LEN announces two opcodes, and the "---" line closes that stretch after ZTEST
  // and NOABLEND. The last two lines show the fallback, a name or "?" and then the raw word in
  // hex.
  EXPECT_EQ(listing(code), (Lines{
                               "   0: GET_GVEC: reg=4 var_ofs=17",
                               "   1: GET_TEX: reg=8 var_ofs=32",
                               "   2: IMM_REAL1: reg=1 val=1.0000",
                               "   3: IMM_SVEC1: reg=4 val=-0.5000 -0.5000 -0.5000 -0.5000",
                               "   4: IMM_REAL: reg=2 val=2.5000",
                               "   6: IMM_VEC: reg=12 val=1.0000 2.0000 3.0000 4.0000",
                               "  11: VPR_CONST: ind=10 ofs=4",
                               "  12: TEXTURE_VS: ind=1 ofs=8",
                               "  13: GLOBTM: dest vpr_const[0]",
                               "  14: VPR_ARRAY: reg=20 count=8",
                               "  15: MUL_VEC: dest=16 left=4 right=12",
                               "  16: GET_CHANNEL: dest=3 src=12 cc=2",
                               "  17: COPY_REAL: dest=5 src=1",
                               "  18: MAKE_VEC: out=20 r=1 2 6 7",
                               "  20: WTM: reg=24  c=3",
                               "  21: CALL_FUNCTION: func=4 out=28 in=1 in=2 in=3",
                               "  25: CULL: val=2",
                               "  26: ATESTFUNC: val=65535",
                               "  27: ZBIAS: reg=5",
                               "  28: BLEND: s=5 d=6",
                               "  29: NOBLEND: ",
                               "  30: STENCIL/ON: func=3 ref=1 fail=2 zfail=1 pass=3",
                               "  32: STATIC_BLOCK: texCnt=2 vsCnt=3 psCnt=1 texBase=1 vsBase=2 psBase=4",
                               "  34: BLK_ICODE_LEN:  2 opcodes",
                               "  35: ZTEST: val=1",
                               "  36: NOABLEND: ",
                               "   ---",
                               "  37: STENCIL/OFF: ",
                               "  38: DIFFUSE:  opcode=0000123A",
                               "  39: ?:  opcode=00000055",
                           }));
}

TEST(ShUtils, ListingOfEmptyAndCutPrograms)
{
  // With no words at all the lister still logs its first and last line, which the helper strips.
  EXPECT_TRUE(listing({}).empty());
  // A multi-word instruction cut by the end lists as its word and reads nothing past it.
  EXPECT_EQ(listing({(int)makeOp1(SHCOD_IMM_VEC, 4), 0}),
            (Lines{"   0: IMM_VEC:  opcode=00040008", "   1: GET_GVEC: reg=0 var_ofs=0"}));
}
