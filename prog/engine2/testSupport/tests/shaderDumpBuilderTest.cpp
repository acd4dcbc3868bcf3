// The shader-dump builder, its assembler and the material properties
// writer: the layout read back from the format's offsets, a round trip
// through the landed dump loader (plain, packed, from an image), each broken
// form as the loader sees it, the refusals with their lines, the command
// line, and every GLSL program of the kit through glslangValidator.
#include <testSupport/fatalRecorder.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/logRecorder.h>
#include <testSupport/materialProps.h>
#include <testSupport/shaderBlobs.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/stcodeAssembler.h>
#include <testSupport/tempDir.h>

#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>
#include <shaders/shUtils.h>
#include <shaders/shaderBinDump.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <regex>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

using namespace testsupport;
using Words = std::vector<int32_t>;

namespace
{
// Joins two bytes, low byte first: 0x10 followed by 0x00 gives 16. Together with get32, f32 and
// text_at it lets the layout tests read an image by offset without going through the loader. The
// index is not checked, so both bytes must lie inside the image.
uint16_t u16(const Bytes &b, size_t at)
{
  return uint16_t(b[at] | b[at + 1] << 8);
}
// The copy reads the four bytes as they stand, with no demand on the alignment of the offset and
// without reading a byte array through a float pointer.
float f32(const Bytes &b, size_t at)
{
  float f;
  memcpy(&f, &b[at], 4);
  return f;
}
// Reads up to the first zero byte, so the offset must lead to text that is terminated inside the
// image.
std::string text_at(const Bytes &b, size_t at)
{
  return std::string((const char *)&b[at]);
}
// Gives the float's bit pattern, not its rounded value: bits(1) is 0x3F800000. The expected
// program words use it for immediates that take a whole word.
int32_t bits(float f)
{
  int32_t i;
  memcpy(&i, &f, 4);
  return i;
}

// A refused description fails the test with the builder's error but does not stop it, and the
// bytes come back empty. A caller that goes on to read offsets therefore needs its own size check
// first.
Bytes build_ok(const std::string &desc, ShaderDumpOptions o = {})
{
  ShaderDumpBuilder b(std::move(o));
  Bytes out;
  EXPECT_TRUE(b.build(desc, out)) << b.error();
  return out;
}

// A small dump: two classes (the second with two codes), so that every
// record shows its size as the distance to the next.
const char *const MINIMAL = R"(maxRegSize:i=16
global { name:t="tint"; type:t="color4"; value:p4=1,2,3,4; }
interval { type:t="global"; var:t="tint"; threshold:r=0.5; }
stcode { name:t="s"; op:t="GET_GVEC 0 tint"; op:t="FSH_CONST 2 0"; }
vprog { name:t="v"; file:t="solid.vert"; }
fshader { name:t="f"; file:t="solid.frag"; }
class {
  name:t="a"; arrayStartIndex:i=7
  var { name:t="k"; type:t="real"; value:r=0.25; }
  shref { name:t="main"; vprog:t="v"; fshader:t="f"; stcode:t="s"; }
  init { var:t="k"; op:t="AMBIENT"; }
  code { varSize:i=16; pass { rpass:t="main"; dvc:i=5; } channel { usage:t="pos"; type:t="float3"; } }
}
class {
  name:t="b"
  shref { name:t="main"; vprog:t="v"; fshader:t="f"; }
  stVariants { mapType:t="QDIRECT"; key:i=0; code:i=1; key:i=3; code:i=0; }
  code { pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float3"; } channel { usage:t="vcol"; type:t="e3dcolor"; } }
  code { pass { rpass:t=""; rpass:t="main"; } }
}
block { name:t="!frame"; layerMask:i=3; layerValue:i=1; }
block { name:t="!obj"; layerMask:i=12; layerValue:i=4; }
)";

// Every kind of table: the four variable types, the three interval types,
// the four map types, block support, static and initialisation code, a
// block program with a static part, and programs in all three blob forms.
const char *const FULL = R"(kind:t="dump"
maxRegSize:i=32
global { name:t="viewportRect"; type:t="color4"; value:p4=0.5,0.25,-1,1; }
global { name:t="level"; type:t="real"; value:r=0.7; }
global { name:t="mode"; type:t="int"; value:i=3; }
global { name:t="fontTex"; type:t="texture"; }
interval { type:t="global"; var:t="level"; threshold:r=0.5; threshold:r=1.5; }
interval { type:t="mode"; mode:i=1; }
interval { type:t="material"; var:t="scale"; threshold:r=1; }
stcode { name:t="gui"; op:t="GET_GVEC 0 viewportRect"; op:t="VPR_CONST 0 0"; op:t="GET_GTEX 4 fontTex"; op:t="TEXTURE 0 4"; }
stcode {
  name:t="frame"
  op:t="BLK_ICODE_LEN 4"
  op:t="STATIC_BLOCK 0 1 0 0 8 0"
  op:t="IMM_SVEC1 0 1.0"
  op:t="VPR_CONST 8 0"
  op:t="CALL_FUNCTION time_phase 4 5 6"
  op:t="SET_GREAL 4 level"
}
stcode { name:t="solid"; op:t="GLOBTM 0"; op:t="IMM_VEC 4 1 1 1 1"; op:t="FSH_CONST 2 4"; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
vprog { name:t="solid"; file:t="solid.vert"; form:t="plain"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; }
fshader { name:t="font"; file:t="font.frag"; form:t="headed"; }
fshader { name:t="solid"; file:t="solid.frag"; }
class {
  name:t="font"
  shref { name:t="main"; vprog:t="gui"; fshader:t="font"; stcode:t="gui"; }
  code {
    pass { rpass:t="main"; }
    channel { usage:t="pos"; type:t="float2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; type:t="float2"; }
  }
}
class {
  name:t="gui_default"
  var { name:t="scale"; type:t="real"; value:r=2; }
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui"; }
  init { var:t="tex"; op:t="TEXTURE 0"; }
  stVariants { mapType:t="LOOKUP"; piece { interval:i=2; mul:i=1; } code:i=0; code:i=1; }
  code {
    varSize:i=32
    dynVariants { mapType:t="LOOKUP"; piece { interval:i=0; mul:i=1; } code:i=0; code:i=0; code:i=-2; }
    pass { rpass:t="main"; support:i=1; support:i=2; }
    stVar { var:t="tex"; ofs:i=0; }
    init { ofs:i=16; op:t="DIFFUSE"; }
    channel { usage:t="pos"; type:t="float2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; type:t="float2"; }
  }
  code {
    dynVariants { mapType:t="QLOOKUP"; piece { interval:i=0; mul:i=1; } key:i=0; code:i=0; key:i=2; code:i=0; }
    pass { rpass:t="main"; }
    channel { usage:t="pos"; type:t="float2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; type:t="float2"; }
  }
}
class {
  name:t="solid"
  shref { name:t="main"; vprog:t="solid"; fshader:t="solid"; stcode:t="solid"; }
  code {
    pass { rpass:t="main"; dvc:i=7; gvm { var:t="level"; ofs:i=4; } }
    channel { usage:t="pos"; type:t="float3"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
  }
}
block { name:t="!frame"; layerMask:i=3; layerValue:i=0; }
block { name:t="!obj"; layerMask:i=0x30; layerValue:i=0; }
block { name:t="!scene"; layerMask:i=0xC; layerValue:i=0; }
block { name:t="global_frame"; layerMask:i=3; layerValue:i=1; stcode:t="frame"; support:i=0; }
)";

std::string read_glsl(const char *name)
{
  return read_file(ShaderDumpBuilder::glsl_dir() + "/" + name);
}

// An image in its own block, as the loader keeps it.
struct Held
{
  // Takes the bytes by value, so a caller that passes a named image keeps its own copy. The loader
  // is handed a writable pointer, and the tests still need the built image for comparison and for
  // further loads. A dump loaded over this block must be cleared while the block is alive.
  explicit Held(Bytes b) : bytes(std::move(b)) {}
  void *data() { return bytes.data(); }
  int size() const { return (int)bytes.size(); }
  Bytes bytes;
};
} // namespace

TEST(ShaderDumpBuilder, LaysOutTheMinimalDumpFromTheTables)
{
  // The description is built once and then followed by offset: header, slots, name tables, and
  // from there to the class, code, pass and block records. An offset read from one record is the
  // address used for the next, so a changed record size shows up in the checks that step to the
  // neighbouring record.
  const Bytes f = build_ok(MINIMAL);
  // The slots end at byte 255. Stopping here on a shorter image keeps the reads below inside the
  // buffer.
  ASSERT_GE(f.size(), 256u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "VSPSdump");
  EXPECT_EQ(get32(f, 8), 0x37000000u);
  // The size word counts what follows the 16 header bytes, not the whole file.
  EXPECT_EQ(get32(f, 12), f.size() - 16);
  EXPECT_EQ(f.size() % 16, 0u);
  // Slots at 16-255: offset and count.
  auto ofs = [&](size_t slot) { return get32(f, slot); };
  // A slot holds its offset in the first word and its count in the second, so cnt(16) reads the
  // word at byte 20.
  auto cnt = [&](size_t slot) { return get32(f, slot + 4); };
  EXPECT_EQ(cnt(16), 1u);  // stcode
  EXPECT_EQ(cnt(32), 1u);  // vprogs
  EXPECT_EQ(cnt(48), 1u);  // fshaders
  EXPECT_EQ(cnt(64), 1u);  // vprId
  EXPECT_EQ(cnt(80), 1u);  // fshId
  EXPECT_EQ(cnt(96), 1u);  // intervals
  EXPECT_EQ(cnt(112), 2u); // varMap: k, tint
  EXPECT_EQ(cnt(128), 1u); // globVars
  EXPECT_EQ(cnt(144), 0u); // unused
  EXPECT_EQ(cnt(160), 1u); // gvMap
  // This word is the description's maxRegSize, not an offset or a count. It stands between gvMap
  // and classNames, so the slots are not evenly spaced: gvMap is at 160 and classNames at 184.
  EXPECT_EQ(get32(f, 180), 16u);
  EXPECT_EQ(cnt(184), 2u); // classNames
  EXPECT_EQ(cnt(200), 2u); // classes
  EXPECT_EQ(cnt(216), 2u); // blockNames
  EXPECT_EQ(cnt(240), 0u); // relocLists
  EXPECT_EQ(get32(f, ofs(64)), 0xFFFFFFFFu);

  // Names: varMap entries are 8-byte pointers to text.
  EXPECT_EQ(text_at(f, get32(f, ofs(112))), "k");
  // The names are sorted, so the class's variable "k" comes before the global "tint". That is why
  // "tint" has name id 1 in the records below although it is the first global.
  EXPECT_EQ(text_at(f, get32(f, ofs(112) + 8)), "tint");
  // A global variable record (16): value pointer, name id 1, type color4.
  const uint32_t gv = ofs(128);
  EXPECT_EQ(u16(f, gv + 8), 1);
  EXPECT_EQ(f[gv + 10], 2);
  // The value pointer leads to four floats, so 12 bytes on is the last component of 1, 2, 3, 4.
  EXPECT_EQ(f32(f, get32(f, gv) + 12), 4.f);
  EXPECT_EQ(get32(f, ofs(160)), 1u | 0u << 16); // gvMap: name id 1, global 0
  // An interval record (16): thresholds, name id, type 2, one value.
  const uint32_t iv = ofs(96);
  EXPECT_EQ(f32(f, get32(f, iv)), 0.5f);
  EXPECT_EQ(u16(f, iv + 8), 1);
  EXPECT_EQ(f[iv + 10], 2);
  EXPECT_EQ(f[iv + 11], 1);
  // The state code: a slice of word slices.
  const uint32_t prog = get32(f, ofs(16));
  // The two-word slice gives the program's offset and its length. The length is asserted before
  // the two instruction words are read.
  ASSERT_EQ(get32(f, ofs(16) + 4), 2u);
  EXPECT_EQ(get32(f, prog), 0u | 0 << 8 | 0 << 20);      // GET_GVEC 0 tint
  // The opcode sits in the low byte, the first operand from bit 8 and the second from bit 20.
  // Opcode 15 with operands 2 and 0 is therefore 15 + 512 = 527.
  EXPECT_EQ(get32(f, prog + 4), 15u | 2 << 8 | 0 << 20); // FSH_CONST 2 0

  // Class records of 136 bytes.
  const uint32_t ca = ofs(200), cb = ca + 136;
  EXPECT_EQ(text_at(f, get32(f, ofs(184))), "a");
  EXPECT_EQ(text_at(f, get32(f, ofs(184) + 8)), "b");
  EXPECT_EQ(get32(f, ca + 96), 0u);
  EXPECT_EQ(get32(f, cb + 96), 1u);
  EXPECT_EQ(get32(f, ca + 100), 7u);
  EXPECT_EQ(get32(f, ca + 4), 1u);  // one code
  EXPECT_EQ(get32(f, cb + 4), 2u);  // two codes
  EXPECT_EQ(get32(f, ca + 60), 1u); // localVars
  // Three steps lead to the value: the class record gives the variable table, the first record
  // there gives the value's offset, and the float is read at that offset.
  EXPECT_EQ(f32(f, get32(f, get32(f, ca + 56))), 0.25f);
  EXPECT_EQ(get32(f, ca + 76), 1u);  // shRefs
  EXPECT_EQ(get32(f, ca + 108), 1u); // passRecords
  // The class holds the pass records of all its codes together. Class "b" has two codes with one
  // pass each, which makes 2.
  EXPECT_EQ(get32(f, cb + 108), 2u);
  // The count is in words, not pairs: one initialisation is a variable index followed by an
  // instruction, here variable 0 and opcode 61.
  EXPECT_EQ(get32(f, ca + 124), 2u); // staticInit: one pair
  EXPECT_EQ(get32(f, get32(f, ca + 120)), 0u);
  EXPECT_EQ(get32(f, get32(f, ca + 120) + 4), 61u); // AMBIENT
  // The static variant table (40 bytes at 16): QDIRECT, keys then codes.
  EXPECT_EQ(get32(f, cb + 48), 2u);
  const uint32_t map = get32(f, cb + 16);
  // The description alternates keys and codes, but the table stores the keys first and the codes
  // after them. The pairs 0 to 1 and 3 to 0 become the four 16-bit words 0, 3, 1, 0.
  ASSERT_EQ(get32(f, cb + 20), 4u);
  EXPECT_EQ(u16(f, map), 0);
  EXPECT_EQ(u16(f, map + 2), 3);
  EXPECT_EQ(u16(f, map + 4), 1);
  EXPECT_EQ(u16(f, map + 6), 0);
  // A ShRef (8): vprog, fshader, stcode, stblkcode.
  const uint32_t ref_a = get32(f, ca + 72), ref_b = get32(f, cb + 72);
  // Class "a" names program "s", which has index 0. An absent program is 0xFFFF, so index 0 cannot
  // be mistaken for none; class "b" names no program and shows that value.
  EXPECT_EQ(u16(f, ref_a + 4), 0);
  EXPECT_EQ(u16(f, ref_a + 6), 0xFFFF);
  EXPECT_EQ(u16(f, ref_b + 4), 0xFFFF);

  // Code records of 120 bytes: the second code of "b" follows its first.
  const uint32_t code_b0 = get32(f, cb), code_b1 = code_b0 + 120;
  EXPECT_EQ(get32(f, code_b0 + 76), 2u); // channels
  EXPECT_EQ(get32(f, code_b1 + 76), 0u);
  // Three floats take 12 bytes and the packed colour 4, which gives the stride of 16.
  EXPECT_EQ(u16(f, code_b0 + 110), 16); // vertexStride: float3 + e3dcolor
  EXPECT_EQ(int16_t(u16(f, code_b0 + 106)), -1);
  EXPECT_EQ(get32(f, code_b0 + 112), 0xFFFFFFFFu); // no block support
  EXPECT_EQ(u16(f, get32(f, ca) + 104), 16);       // varSize
  // Channel records of 24 bytes: usage, usage index, type code, vb usage, vb index, aux.
  const uint32_t ch = get32(f, code_b0 + 72);
  // The first channel is the position with the type code of float3. The second starts 24 bytes on
  // and carries the colour's type code and usage 2.
  EXPECT_EQ(get32(f, ch + 8), 0x20000u);
  EXPECT_EQ(get32(f, ch + 24), 2u);
  EXPECT_EQ(get32(f, ch + 24 + 8), 0x40000u);
  EXPECT_EQ(get32(f, ch + 24 + 12), 2u);
  // Pass records of 64 bytes: the codes' passes are the class's pass records.
  const uint32_t pb = get32(f, cb + 104);
  // A code does not store passes of its own: its offset leads into the class's array. The second
  // code's pass is thus the class's second record, 64 bytes after the first.
  EXPECT_EQ(get32(f, code_b0 + 40), pb);
  EXPECT_EQ(get32(f, code_b1 + 40), pb + 64);
  EXPECT_EQ(get32(f, pb), ref_b);
  // An empty rpass name stores an all-ones reference instead of an offset. References are 8 bytes
  // apart, so the next one, which names "main", is found at 8.
  EXPECT_EQ(get32(f, pb + 64), 0xFFFFFFFFu); // "": none
  EXPECT_EQ(get32(f, pb + 64 + 8), ref_b);
  const uint32_t pa = get32(f, ca + 104);
  EXPECT_EQ(get32(f, pa + 36), 1u); // dvc
  EXPECT_EQ(get32(f, get32(f, pa + 32)), 5u);

  // Block records of 24 bytes.
  const uint32_t blk = get32(f, 232);
  EXPECT_EQ(text_at(f, get32(f, ofs(216) + 8)), "!obj");
  EXPECT_EQ(u16(f, blk), 3);
  EXPECT_EQ(u16(f, blk + 2), 1);
  EXPECT_EQ(u16(f, blk + 24), 12);
  EXPECT_EQ(u16(f, blk + 24 + 2), 4);
  EXPECT_EQ(int16_t(u16(f, blk + 24 + 8)), -1); // no code
  EXPECT_EQ(u16(f, blk + 24 + 10), 1);          // name id
  // A support list ends with 0xFFFF. This block supports nothing, so the terminator is already the
  // first word.
  EXPECT_EQ(u16(f, get32(f, blk + 24 + 16)), 0xFFFF);
}

TEST(ShaderDumpBuilder, RoundTripsThroughTheLoader)
{
  // The plain image is the reference. The same description is packed and also put into an image,
  // and each route through the loader must satisfy the one check below.
  const Bytes plain = build_ok(FULL);
  // The replacement overwrites the first characters of the text, so the kind line has to stay at
  // the very start of FULL.
  const std::string packed_desc = std::string(FULL).replace(0, strlen("kind:t=\"dump\""), "kind:t=\"dmpZ\"");
  const Bytes packed = build_ok(packed_desc);
  EXPECT_EQ(get32(packed, 4), 0x5a706d64u);
  // The packed header stores the size of the whole plain file, its 16 header bytes included,
  // whereas the plain header leaves those out.
  EXPECT_EQ(get32(packed, 12), plain.size());

  // The ASSERT lines return from this lambda only, not from the test, so a caller goes on to clear
  // the dump after a failure here.
  auto check = [&](const ScriptedShadersBinDump &d)
  {
    using namespace shaderbindump;
    ASSERT_EQ(d.classes.size(), 3);
    // The map holds the names of the globals and of the class variables: fontTex, level, mode,
    // scale, tex and viewportRect, in sorted order.
    ASSERT_EQ(d.varMap.size(), 6);
    EXPECT_STREQ(d.varMap[0].p, "fontTex");
    EXPECT_STREQ(d.varMap[5].p, "viewportRect");
    ASSERT_EQ(d.globVars.v.size(), 4);
    EXPECT_EQ(d.globVars.v[1].r(), 0.7f);
    EXPECT_EQ(d.globVars.v[2].i(), 3);
    EXPECT_EQ(((const int *)d.globVars.v[3].value.p)[0], -1); // no texture
    EXPECT_EQ(((const float *)d.globVars.v[0].value.p)[1], 0.25f);
    EXPECT_EQ(globIntervalNormValues[0], 1); // 0.7 between 0.5 and 1.5
    EXPECT_EQ(d.intervals[1].type, 0);
    // A mode interval has no variable. Its name id field carries the mode number from the
    // description, here 1, and must not be looked up in varMap.
    EXPECT_EQ(d.intervals[1].nameId, 1);
    EXPECT_EQ(d.maxRegSize, 32);

    const ShaderClass *gui = d.findShaderClass("gui_default");
    ASSERT_NE(gui, nullptr);
    EXPECT_STREQ(gui->name.p, "gui_default");
    ASSERT_EQ(gui->code.size(), 2);
    // The static table uses interval 2 with multiplier 1, so the key is simply that interval's
    // index, and key 1 picks the second code.
    EXPECT_EQ(gui->stVariants.findVariant(1), 1u);
    // The description's -2 is stored in 16 bits and comes back as 0xFFFE, which differs from the
    // 0xFFFF returned when no entry matches.
    EXPECT_EQ(gui->code[0].dynVariants.findVariant(2), 0xFFFEu);
    // The keys of this table are 0 and 2. Key 1 is not listed but falls into the range that starts
    // at 0, so it finds variant 0; key 3 lies beyond the last key and finds nothing.
    EXPECT_EQ(gui->code[1].dynVariants.findVariant(1), 0u);
    EXPECT_EQ(gui->code[1].dynVariants.findVariant(2), 0u); // the last range takes the last key
    EXPECT_EQ(gui->code[1].dynVariants.findVariant(3), 0xFFFFu);
    EXPECT_EQ(gui->localVars.v[0].r(), 2.f);
    EXPECT_EQ(gui->staticInit.size(), 2);
    // The pair's first word is the index among the class's own variables: "scale" is 0 and "tex"
    // is 1. The second word is opcode 16, whose operand 0 adds no bits.
    EXPECT_EQ(gui->staticInit[0], 1);
    EXPECT_EQ(gui->staticInit[1], 16); // TEXTURE 0
    EXPECT_EQ(gui->code[0].stVarMap[0], 1u);
    ASSERT_EQ(gui->code[0].initCode.size(), 2);
    // In a code's initialisation the first word of the pair belongs to the offset and the second
    // to the instruction, here 58 for DIFFUSE.
    EXPECT_EQ(gui->code[0].initCode[1], 58);
    EXPECT_EQ(gui->code[0].varSize, 32);
    EXPECT_EQ(gui->code[0].vertexStride, 8 + 4 + 8);
    ASSERT_NE(gui->code[0].blockSupport.p, nullptr);
    const uint16_t *words = gui->code[0].blockSupport.p[0].p;
    // Pass "main" of the first code lists blocks 1 and 2, and 0xFFFF ends the list. A reader has
    // to stop at that word, as no length is stored beside it here.
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 2);
    EXPECT_EQ(words[2], 0xFFFF);
    // After loading, the references are real pointers into the dump's own arrays. Comparing
    // addresses, not contents, proves that the pass and the class share one record.
    EXPECT_EQ(gui->code[1].passes[0].rpass[0].p, &gui->shRefs[0]);
    EXPECT_EQ(gui->code[0].passes.data, &gui->passRecords[0]);
    EXPECT_EQ(gui->code[1].passes.data, &gui->passRecords[1]);

    const ShaderClass *solid = d.findShaderClass("solid");
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->code[0].passes[0].gvm.size(), 1);
    // The low half holds 1 for "level" and the high half its offset 4. The operands are widened
    // before the shift because moving a 32-bit value by 32 is undefined.
    EXPECT_EQ(solid->code[0].passes[0].gvm[0], int64_t(1) | int64_t(4) << 32);
    EXPECT_EQ(solid->code[0].passes[0].dvc[0], 7);
    EXPECT_EQ(solid->code[0].channel[1].t, 0x40000);

    // Programs are the blob writer's forms of the repository's files.
    ASSERT_EQ(d.vprogs.size(), 2);
    ASSERT_EQ(d.fshaders.size(), 3);
    // Each expected blob is made from the source file in the form its description entry uses:
    // "solid" asks for plain, "font" for headed, and an entry without a form is packed. Changing a
    // form in FULL means changing the matching writer here.
    const ShaderBlob gui_vs = shader_blob_packed(read_glsl("guiDefault.vert")),
                     solid_vs = shader_blob_plain(read_glsl("solid.vert")), font_ps = shader_blob_headed(read_glsl("font.frag"));
    EXPECT_TRUE(std::equal(gui_vs.begin(), gui_vs.end(), d.vprogs[0].begin(), d.vprogs[0].end()));
    EXPECT_TRUE(std::equal(solid_vs.begin(), solid_vs.end(), d.vprogs[1].begin(), d.vprogs[1].end()));
    EXPECT_TRUE(std::equal(font_ps.begin(), font_ps.end(), d.fshaders[1].begin(), d.fshaders[1].end()));
    EXPECT_EQ(d.vprId[1], -1);

    // Blocks: the three null blocks and one with a program.
    ASSERT_NE(nullBlock[0], nullptr);
    ASSERT_NE(nullBlock[2], nullptr);
    // "!obj" stands second in the description but is found at index 2, so the null blocks are not
    // kept in the order they are described.
    EXPECT_EQ(nullBlock[2]->layerMask, 0x30);
    EXPECT_EQ(blockStateWord, 0u);
    EXPECT_EQ(d.blocks.p[3].stcodeId, 1);
    // The instructions take 1, 2, 1, 1, 3 and 1 words, which makes 9. STATIC_BLOCK needs a second
    // word, and the function call one more for each of its two arguments.
    ASSERT_EQ(d.stcode[1].size(), 9);
    // The length 4 stored with opcode 57 covers the words that follow it: two for STATIC_BLOCK,
    // one for IMM_SVEC1 and one for VPR_CONST. Adding an instruction to that part of the program
    // changes this number too.
    EXPECT_EQ(d.stcode[1][0], 57 | 4 << 16);
  };

  {
    // The image is declared before the dump, so it outlives it, and the dump is cleared before
    // either goes out of scope.
    Held img(plain);
    ScriptedShadersBinDump d;
    ASSERT_TRUE(d.loadData(img.data(), img.size(), true));
    check(d);
    d.clear();
  }
  {
    // The packed route reads through a stream from bytes that stay unchanged, so it needs no
    // writable copy.
    InPlaceMemLoadCB crd(packed.data(), (int)packed.size());
    ScriptedShadersBinDump d;
    ASSERT_TRUE(d.load(crd, (int)packed.size()));
    check(d);
    d.clear();
  }
  {
    // From an image, by base name and level.
    zd_init_local_conv();
    Bytes vimg;
    ShaderDumpBuilder b;
    ASSERT_TRUE(b.buildImage(packed_desc, "dorovi/game", "ps41", vimg)) << b.error();
    VirtualRomFsData *fs =
        load_vromfs_dump_from_mem(GenSlice<const char>((const char *)vimg.data(), (int64_t)vimg.size()), tmpmem);
    ASSERT_NE(fs, nullptr);
    add_vromfs(fs);
    ScriptedShadersBinDump d;
    // The loader gets the same base name as buildImage and has to find the entry itself. The image
    // must therefore be registered before this call.
    EXPECT_TRUE(load_shaders_bindump("dorovi/game", 9, d));
    check(d);
    d.clear();
    // The order matters: the dump is cleared first, then the image is taken out of the registered
    // ones, and only then is its memory given back to the allocator it was loaded with.
    remove_vromfs(fs);
    tmpmem->free(fs);
  }
  {
    // Values left out: an int 0, a real 0, a texture with no id.
    Held img(build_ok("global { name:t=\"i\"; type:t=\"int\"; }\nglobal { name:t=\"r\"; type:t=\"real\"; }\n"
                      "global { name:t=\"t\"; type:t=\"texture\"; }\n"));
    ScriptedShadersBinDump d;
    ASSERT_TRUE(d.loadData(img.data(), img.size(), true));
    EXPECT_EQ(d.globVars.v[0].i(), 0);
    EXPECT_EQ(d.globVars.v[1].r(), 0.f);
    EXPECT_EQ(d.globVars.v[2].i(), -1);
    // A texture value holds its id in the first 8 bytes and a pointer in the second 8. Without a
    // value the id is -1 and the pointer null.
    EXPECT_EQ(((void *const *)d.globVars.v[2].value.p)[1], nullptr);
    d.clear();
  }
}

// The kit's GUI dump picks its "gui_default" program as the shader system
// does, from the sum of each material interval's index times its multiplier:
// plain-colour draws (hasTexture 0) get the fragment program without the
// texture block, every textured kind the full one, and "transparent" alone
// picks the blend state in both.
TEST(ShaderDumpBuilder, GuiDumpGivesPlainColourDrawsTheUntexturedProgram)
{
  using namespace shaderbindump;
  Bytes dump;
  std::string err;
  ASSERT_TRUE(build_gui_shader_dump(dump, &err)) << err;
  Held img(dump);
  ScriptedShadersBinDump d;
  ASSERT_TRUE(d.loadData(img.data(), img.size(), true));
  const ShaderClass *gui = d.findShaderClass("gui_default");
  ASSERT_NE(gui, nullptr);
  ASSERT_EQ(gui->code.size(), 1);
  const ShaderCode &code = gui->code[0];
  // One piece belongs to each of the two variables the loop below knows. A third would change the
  // keys, so the count is fixed here.
  ASSERT_EQ(code.dynVariants.codePieces.size(), 2);

  const ShaderBlob flat = shader_blob_packed(read_glsl("stdGuiFlat.frag")), full = shader_blob_packed(read_glsl("stdGui.frag"));
  auto fsh_is = [&](int id, const ShaderBlob &b)
  {
    // The range test comes first because an id can also mean "none". The comparison takes both
    // ends of both ranges, so a blob that is only the beginning of the other does not count as
    // equal.
    return id >= 0 && id < (int)d.fshaders.size() && std::equal(b.begin(), b.end(), d.fshaders[id].begin(), d.fshaders[id].end());
  };
  // The state block: blending off, or the premultiplied blend.
  auto block_is = [&](int id, const char *blend)
  {
    Words want;
    std::string why;
    StcodeEnv env;
    env.maxRegSize = 32;
    const std::string text = std::string("STATIC_BLOCK 0 0 0 0 0 0\n") + blend + "\nZTEST 0\nZWRITE_IMM 0\nCULL 1\n";
    // The expected block is assembled from text and compared word by word, so the depth and cull
    // settings are checked along with the blend. If the text itself fails to assemble, the result
    // is false and the test fails.
    return assemble_stcode(stcode_lines(text), env, want, why) && id >= 0 && id < (int)d.stcode.size() &&
           Words(d.stcode[id].begin(), d.stcode[id].end()) == want;
  };
  for (int has_texture : {0, 1, 2, 3})
    for (int transparent : {0, 1, 2})
    {
      SCOPED_TRACE("hasTexture " + std::to_string(has_texture) + ", transparent " + std::to_string(transparent));
      // The key is built anew for every combination. Each piece adds its interval index times its
      // multiplier, and the order of the pieces does not affect the sum.
      unsigned key = 0;
      for (const VariantTable::IntervalBind &b : code.dynVariants.codePieces)
      {
        const Interval &iv = d.intervals[b.intervalId];
        const char *var = d.varMap[iv.nameId].p;
        ASSERT_EQ(iv.type, 1) << var; // a material variable
        const bool tex = strcmp(var, "hasTexture") == 0;
        // An unknown variable stops the test, since the next line would otherwise treat it as
        // "transparent".
        ASSERT_TRUE(tex || strcmp(var, "transparent") == 0) << var;
        key += unsigned(iv.getNormalizedValue(float(tex ? has_texture : transparent))) * b.totalMul;
      }
      const unsigned v = code.dynVariants.findVariant(key);
      // This also catches a key without a variant: 0xFFFF and 0xFFFE are far above the number of
      // passes and would index outside the array.
      ASSERT_LT(v, code.passes.size());
      const ShaderCode::ShRef *r = code.passes[v].rpass[0].p;
      ASSERT_NE(r, nullptr);
      EXPECT_TRUE(fsh_is(r->fshId, has_texture ? full : flat));
      EXPECT_TRUE(block_is(r->stblkcodeId, transparent ? "BLEND 2 6" : "NOBLEND"));
    }
  d.clear();

  // The untextured program is the full one without its texture block, so both
  // give the same pixels where hasTexture is 0: the bodies of their main()
  // agree once that block is cut out of the full one.
  auto body = [](const std::string &text)
  {
    const size_t at = text.find("void main()");
    return at == std::string::npos ? std::string() : text.substr(at);
  };
  std::string cut = body(read_glsl("stdGui.frag"));
  // The text is matched exactly, indentation included, so reformatting this block in stdGui.frag
  // breaks the search. The closing brace is looked for at two spaces, which passes over the braces
  // of blocks nested more deeply.
  const std::string head = "  if (params_PF0.x > 0.5)\n  {";
  const size_t from = cut.find(head), to = cut.find("\n  }\n", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The closing text "\n  }\n" has 5 characters. Adding them removes the brace's line completely,
  // so no empty line is left to spoil the comparison.
  cut.erase(from, to + 5 - from);
  EXPECT_EQ(body(read_glsl("stdGuiFlat.frag")), cut);
}

TEST(ShaderDumpBuilder, EachBrokenFormReachesTheLoaderAsOneFault)
{
  struct Case
  {
    DumpBreak brk;
    const char *table; // the loader's line; "" refused without one; null accepted
  };
  // Each entry pairs a broken form with what the loader must make of it. The first kind names the
  // table that is logged, the second is refused without a line, and the last is accepted.
  const Case cases[] = {
      {DumpBreak::UnsortedNames, "varMap"},
      {DumpBreak::RegisterPastFile, "stcode"},
      {DumpBreak::OffsetPastEnd, "stcode"},
      {DumpBreak::NameWithoutNul, "classNames"},
      {DumpBreak::CutFile, ""},
      {DumpBreak::SizeWord, ""},
      {DumpBreak::WrongMagic, ""},
      {DumpBreak::MisalignedPairs, "classes.passRecords"},
      {DumpBreak::ClassWithoutCodes, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(dump_break_name(c.brk));
    DumpBreak back = DumpBreak::None;
    // The name has to lead back to the same value, because the command line picks a broken form by
    // this name.
    EXPECT_TRUE(dump_break_by_name(dump_break_name(c.brk), back));
    EXPECT_EQ(back, c.brk);
    Held img(build_ok(FULL, {c.brk, {}}));
    // A copy taken before the load shows that a refused image has been left byte for byte as it
    // was.
    const Bytes before = img.bytes;
    LogRecorder log({LOGLEVEL_ERR});
    ScriptedShadersBinDump d;
    const bool ok = d.loadData(img.data(), img.size(), true);
    if (!c.table)
    {
      ASSERT_TRUE(ok);
      // The first class, "font", has lost its code, while "gui_default" after it still has both.
      // The break touches one class and does not shift the records of the next.
      EXPECT_EQ(d.classes[0].code.size(), 0);
      EXPECT_EQ(d.classes[1].code.size(), 2);
      d.clear();
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(img.bytes == before);
    if (*c.table)
      EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{std::string("[SH] invalid shader dump: ") + c.table});
    else
      EXPECT_TRUE(log.empty());
  }

  // The header forms through a stream: a wrong magic is fatal, a packed size word off by one refused.
  {
    const Bytes f = build_ok(FULL, {DumpBreak::WrongMagic, {}});
    // The recorder must be in place before the load: it takes the fatal report, and the load can
    // then return false to the test.
    FatalRecorder fatals;
    InPlaceMemLoadCB crd(f.data(), (int)f.size());
    ScriptedShadersBinDump d;
    EXPECT_FALSE(d.load(crd, (int)f.size()));
    // The numbers are the first two header words in decimal. The second, 1886221668, is
    // 0x706D7564, the bytes of "dump", so only the first half of the magic has been changed.
    EXPECT_EQ(fatals.messages(), std::vector<std::string>{"can't load shaders, header 1481659222 1886221668"});
  }
  // Skips the first line of FULL by its length and puts the packed kind in its place, so that line
  // must remain exactly as written here.
  const std::string packed_desc = std::string("kind:t=\"dmpZ\"\n") + (FULL + strlen("kind:t=\"dump\"\n"));
  const Bytes f = build_ok(packed_desc, {DumpBreak::SizeWord, {}});
  InPlaceMemLoadCB crd(f.data(), (int)f.size());
  ScriptedShadersBinDump d;
  EXPECT_FALSE(d.load(crd, (int)f.size()));
}

TEST(ShaderDumpBuilder, RefusesAnUnsoundDescriptionNamingItsLineAndField)
{
  // Lines: 1 vprog, 2 fshader, 3 global, 4 stcode, 5 class, 6 its name, 7 shref, 8 code, 9 end.
  const std::string base = R"(vprog { name:t="v"; file:t="solid.vert"; }
fshader { name:t="f"; file:t="solid.frag"; }
global { name:t="g"; type:t="color4"; }
stcode { name:t="s"; op:t="GET_GVEC 0 g"; }
class {
  name:t="b"
  shref { name:t="main"; vprog:t="v"; fshader:t="f"; stcode:t="s"; }
  code { pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float3"; } }
}
)";
  // Replaces the first occurrence only. Text that is not found fails the test, since the unchanged
  // base would otherwise be built and the case would test nothing.
  auto with = [&](const std::string &from, const std::string &to)
  {
    std::string s = base;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  const std::string second_class = "class { name:t=\"a\"; code { pass { } } }\n";
  struct Case
  {
    std::string desc, err;
  };
  const Case cases[] = {
      {base + second_class, "line 10: class.name: 'a' after 'b': names must be sorted"},
      {with("  code { pass { rpass:t=\"main\"; } channel { usage:t=\"pos\"; type:t=\"float3\"; } }\n", ""),
       "line 5: class.code: class 'b' has no code"},
      {"maxRegSize:i=8\n" + with("GET_GVEC 0 g", "GET_GVEC 6 g"),
       "line 5: stcode.op: GET_GVEC: register 6 (4 cells) past the register file of 8"},
      {"maxRegSize:i=5000\n" + base, "line 1: maxRegSize: 5000 is not 0 to 4096"},
      {"varMap { name:t=\"g\"; name:t=\"a\"; }\n" + base, "line 1: varMap.name: 'a' after 'g': names must be sorted"},
      {with("rpass:t=\"main\"", "rpass:t=\"mian\""), "line 8: class.code.pass.rpass: no shref 'mian' in class 'b'"},
      {with("stcode:t=\"s\"", "stcode:t=\"t\""), "line 7: class.shref.stcode: no stcode 't'"},
      {with("GET_GVEC 0 g", "GET_GVEC 0 h"), "line 4: stcode.op: GET_GVEC: no global variable 'h'"},
      {with("fshader {", "vprog { name:t=\"v\"; file:t=\"guiDefault.vert\"; }\nfshader {"),
       "line 2: vprog.name: vprog 'v' twice"},
      {with("name:t=\"g\"", "nmae:t=\"g\""), "line 3: global.nmae: unknown field"},
      {with("file:t=\"solid.vert\"", "file:t=\"../solid.vert\""),
       "line 1: vprog.file: '../solid.vert' is not a file of the GLSL folder"},
      {with("file:t=\"solid.frag\"", "file:t=\"solid.vert\""), "line 2: fshader.file: 'solid.vert' does not end in .frag"},
      {with("type:t=\"float3\"", "type:t=\"float5\""), "line 8: class.code.channel.type: unknown channel type 'float5'"},
      {base + "block { name:t=\"!frame\"; layerMask:i=3; layerValue:i=4; }\n",
       "line 10: block.layerValue: 0x4 has bits outside the mask 0x3"},
      {with("  code {", "  stVariants { mapType:t=\"LOOKUP\"; piece { interval:i=0; } code:i=0; }\n  code {"),
       "line 8: class.stVariants.piece.interval: 0 is not 0 to -1"},
      {with("global { name:t=\"g\"; type:t=\"color4\"; }", "global { name:t=\"g\"; type:t=\"color4\"; value:r=1; }"),
       "line 3: global.value: expected a value of type :p4"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.err);
    ShaderDumpBuilder b;
    // The output starts with known bytes, so a builder that writes or clears it before refusing is
    // noticed.
    Bytes out = {1, 2, 3};
    EXPECT_FALSE(b.build(c.desc, out));
    EXPECT_EQ(b.error(), c.err);
    EXPECT_EQ(out, (Bytes{1, 2, 3})) << "the output is left as it was";
  }
  // Text that is no BLK names the parser's line.
  ShaderDumpBuilder b;
  Bytes out;
  EXPECT_FALSE(b.build(with("global { name:t=\"g\";", "global { name:i=zz;"), out));
  // Only the beginning is compared, as the rest of the message is the parser's own wording.
  EXPECT_EQ(b.error().rfind("line 3: description: ", 0), 0u) << b.error();
  // The broken forms lift their refusals.
  EXPECT_TRUE(ShaderDumpBuilder({DumpBreak::UnsortedNames, {}}).build(base + second_class, out));
  EXPECT_TRUE(
      ShaderDumpBuilder({DumpBreak::RegisterPastFile, {}}).build("maxRegSize:i=8\n" + with("GET_GVEC 0 g", "GET_GVEC 6 g"), out));
}

TEST(ShaderDumpBuilder, RefusesGlslThatBreaksTheDriversNaming)
{
  TempDir dir;
  const std::string head = "#version 150\n";
  dir.put("ok.frag", head + "out vec4 xlat_oCol0;\nvoid main() { xlat_oCol0 = vec4(1.0); }\n");
  struct Case
  {
    std::string file, text, err;
  };
  // The numbered cases sit one past the limit: attribute 16 after 15, vertex register 512 after
  // 511, pixel register 72 after 71. A bound that is off by one would let them through.
  const Case cases[] = {
      {"noVersion.vert", "in vec4 attr_POS;\nvoid main() {}\n", "GLSL line 1: the text must begin with \"#version 150\""},
      {"attr.vert", head + "in vec4 position;\nvoid main() {}\n",
       "GLSL line 2: attribute 'position' is not attr_<register> or attr_A<0-15>"},
      {"attrA.vert", head + "in vec4 attr_A16;\nvoid main() {}\n",
       "GLSL line 2: attribute 'attr_A16' is not attr_<register> or attr_A<0-15>"},
      {"uniform.vert", head + "in vec4 attr_POS;\nuniform vec4 offset;\nvoid main() {}\n",
       "GLSL line 3: uniform 'offset' is not <name>_{V|P|A}{S|F|I|B}<n>"},
      {"register.vert", head + "uniform vec4 far_VF512;\nvoid main() {}\n", "GLSL line 2: vertex register 512 past 511"},
      {"pixelReg.frag", head + "uniform vec4 c_PF72;\nout vec4 xlat_oCol0;\nvoid main() {}\n",
       "GLSL line 2: pixel register 72 past 71"},
      {"out.frag", head + "out vec4 color;\nvoid main() {}\n", "GLSL line 2: output 'color' is not xlat_oCol<0-7>"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.file);
    dir.put(c.file, c.text);
    const bool vs = c.file.find(".vert") != std::string::npos;
    const std::string desc = std::string(vs ? "vprog" : "fshader") + " { name:t=\"p\"; file:t=\"" + c.file + "\"; }\n";
    // The second option is the folder the GLSL files are read from, which lets the builder use the
    // files written here.
    ShaderDumpBuilder b({DumpBreak::None, dir.path});
    Bytes out;
    EXPECT_FALSE(b.build(desc, out));
    EXPECT_EQ(b.error(), std::string("line 1: ") + (vs ? "vprog" : "fshader") + ".file: " + c.file + ": " + c.err);
  }
  ShaderDumpBuilder b({DumpBreak::None, dir.path});
  Bytes out;
  EXPECT_TRUE(b.build("fshader { name:t=\"p\"; file:t=\"ok.frag\"; }\n", out)) << b.error();
  // The same builder has just succeeded, so the error read next must come from this build alone.
  EXPECT_FALSE(b.build("fshader { name:t=\"p\"; file:t=\"missing.frag\"; }\n", out));
  EXPECT_EQ(b.error(), "line 1: fshader.file: cannot read '" + dir.path + "/missing.frag'");
}

TEST(ShaderDumpBuilder, CommandLineWritesOnlyAWholeFile)
{
  TempDir dir;
  // The bad file repeats the good one and adds a class "0", which sorts before "b" and has no
  // code.
  const std::string good = dir.put("good.blk", std::string(MINIMAL)),
                    bad = dir.put("bad.blk", std::string(MINIMAL) + "class { name:t=\"0\"; }\n");
  const std::string out = dir.file("out.bin");
  auto run = [](std::vector<std::string> args)
  {
    args.insert(args.begin(), "shdump");
    // The pointers are taken after the program name has been inserted, because inserting can move
    // the strings. They stay valid during the call, as the arguments are the lambda's own copy.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    return shdump_main((int)argv.size(), argv.data());
  };
  // The exit codes tell the outcomes apart: 0 for a written file, 1 for a refused description, 2
  // for wrong arguments such as an unknown broken form or no output name.
  ASSERT_EQ(run({good, out}), 0);
  EXPECT_EQ(read_file(out), string_of(build_ok(MINIMAL)));
  ASSERT_EQ(run({"--broken=cutFile", good, out}), 0);
  // The cut form ends 8 bytes early, yet the command still succeeds: a broken form that was asked
  // for is not an error.
  EXPECT_EQ(read_file(out).size(), build_ok(MINIMAL).size() - 8);

  // A bad description: exit code 1, the earlier output untouched, nothing beside it.
  write_file(out, "earlier");
  EXPECT_EQ(run({bad, out}), 1);
  EXPECT_EQ(read_file(out), "earlier");
  struct stat st;
  // A non-zero result means there is no such file, so the failed run has not left a temporary file
  // next to the output.
  EXPECT_NE(stat((out + ".tmp").c_str(), &st), 0);
  EXPECT_EQ(run({"--broken=nothing", good, out}), 2);
  EXPECT_EQ(run({good}), 2);

  // An image by base name and level.
  ASSERT_EQ(run({"--image=dorovi/game,ps41", good, out}), 0);
  EXPECT_NE(read_file(out).find("dorovi/gamegl.ps41.shdump.bin"), std::string::npos);
}

TEST(StcodeAssembler, AssemblesOneRowPerOpcodeFamily)
{
  StcodeEnv env;
  env.globalCount = 2;
  // A name that is not known must give -1; "tint" gives 1, which is valid only because globalCount
  // is 2.
  env.globalIndex = [](const std::string &s) { return s == "tint" ? 1 : -1; };
  env.maxRegSize = 32;
  struct Row
  {
    const char *text;
    Words words;
  };
  // Two operands usually sit at bits 8 and 20, three at 8, 16 and 24: ADD_REAL 1 2 3 is 21 + 256 +
  // 131072 + 50331648 = 50462997. A short immediate shares its word with the opcode, as in
  // 0x3F800105 for IMM_REAL1 1 1.0, where the low half of the float is zero and leaves the room.
  // Function arguments follow in words of their own after the destination.
  const Row rows[] = {
      {"GET_GVEC 4 tint", {0 | 4 << 8 | 1 << 20}},
      {"GET_GINT(real) 1 0", {4 | 1 << 8}},
      {"SET_GREAL 3 tint", {34 | 3 << 8 | 1 << 20}},
      {"IMM_REAL1 1 1.0", {5 | 1 << 8 | 0x3F800000}},
      {"IMM_SVEC1 4 -2", {6 | 4 << 8 | int32_t(0xC0000000u)}},
      {"IMM_REAL 3 0.1", {7 | 3 << 16, bits(0.1f)}},
      {"IMM_VEC 4 1 2 3 0.5", {8 | 4 << 16, bits(1), bits(2), bits(3), bits(0.5f)}},
      {"GET_TEX 6 16", {11 | 6 << 8 | 16 << 20}},
      {"VPR_CONST 10 4", {14 | 10 << 8 | 4 << 20}},
      {"TEXTURE_VS 1 6", {64 | 1 << 8 | 6 << 20}},
      {"GLOBTM 12", {17 | 12 << 16}},
      {"VPR_ARRAY 20 0", {18 | 20 << 8}},
      {"ADD_REAL 1 2 3", {21 | 1 << 8 | 2 << 16 | 3 << 24}},
      {"MUL_VEC 0 4 8", {25 | 0 << 8 | 4 << 16 | 8 << 24}},
      {"GET_CHANNEL 1 4 2", {23 | 1 << 8 | 4 << 16 | 2 << 24}},
      {"COPY_VEC 8 4", {30 | 8 << 8 | 4 << 20}},
      {"MAKE_VEC 8 1 2 6 7", {29 | 8 << 8 | 1 << 16 | 2 << 24, 6 | 7 << 16}},
      {"WTM 4 3", {32 | 4 << 8 | 3 << 20}},
      {"INVERSE 4 4", {53 | 4 << 8 | 4 << 20}},
      {"CALL_FUNCTION fsel 1 2 3 4", {36 | 4 << 8 | 1 << 16 | 3 << 24, 2, 3, 4}},
      {"CALL_FUNCTION vecpow 8 4 1", {36 | 11 << 8 | 8 << 16 | 2 << 24, 4, 1}},
      {"CULL 2", {37 | 2 << 16}},
      {"ATESTFUNC 0xffff", {49 | int32_t(0xFFFF0000u)}},
      {"ZBIAS 3", {39 | 3 << 16}},
      {"BLEND 4 5", {45 | 4 << 8 | 5 << 20}},
      {"NOBLEND", {44}},
      {"STENCIL/ON 3 1 0 0 2", {52 | 3 << 8 | 1 << 16, 0 | 2 << 16}},
      {"HALF_INV_SIZE 8 4", {54 | 8 << 8 | 4 << 20}},
      {"SAMPLE_CONSTS 0 16", {55 | 16 << 20}},
      {"STATIC_BLOCK 1 2 3 4 5 6", {56 | 1 << 8 | 2 << 16 | 3 << 24, 6 | 5 << 8 | 4 << 16}},
      {"BLK_ICODE_LEN 0", {57}},
      {"DIFFUSE", {58}},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.text);
    Words out;
    std::string err;
    EXPECT_TRUE(assemble_stcode(stcode_lines(r.text), env, out, err)) << err;
    EXPECT_EQ(out, r.words);
    // The low byte of the first word is the opcode, and its name must be the row's first word
    // again. A row without operands has no space, so the whole text is compared.
    EXPECT_STREQ(stcode_opname(uint32_t(r.words[0]) & 0xFF),
                 std::string(r.text).substr(0, std::string(r.text).find(' ')).c_str());
  }
  // The highest opcode used above is 64, so 65 checks how a number without a name is shown.
  EXPECT_STREQ(stcode_opname(65), "?");
  EXPECT_EQ(stcode_opcode("TEXTURE_VS"), 64);
}

TEST(StcodeAssembler, TakesOperandsInTheOrderTheListingPrintsThem)
{
  // Numeric rows of every operand shape: the landed listing must print the same numbers in the same order.
  const char *const rows[] = {
      "GET_GINT(real) 1 0", "GET_VEC 8 16",
      "VPR_CONST 10 4",     "GLOBTM 12",
      "VPR_ARRAY 20 7",     "SUB_VEC 0 4 8",
      "GET_CHANNEL 1 4 2",  "COPY_REAL 3 9",
      "MAKE_VEC 8 1 2 6 7", "LVIEW 4 2",
      "INVERSE 4 4",        "COLORWRITE 15",
      "ATESTFUNC 3",        "ZWRITE 5",
      "ABLEND 4 5",         "STENCIL/ON 3 1 0 0 2",
      "SAMPLE_CONSTS 0 16", "STATIC_BLOCK 1 2 3 4 5 6",
      "RWTEX 2 6",          "TEXTURE 1 2",
  };
  StcodeEnv env;
  env.globalCount = 1;
  env.maxRegSize = 32;
  std::vector<StcodeLine> lines;
  // Each row gets line number 1, which serves only for error messages; the position in the vector
  // decides the order of the words.
  for (const char *r : rows) lines.push_back({r, 1});
  Words prog;
  std::string err;
  ASSERT_TRUE(assemble_stcode(lines, env, prog, err)) << err;
  LogRecorder log({LOGLEVEL_DEBUG});
  ShUtils::shcod_dump(GenSlice<const int>(prog.data(), (int64_t)prog.size()));
  std::vector<std::string> listed = log.texts(LOGLEVEL_DEBUG);
  // Row i is found at index i + 1 of the listing, because the first line is the opening one. The
  // exact count makes sure that no instruction was printed on two lines.
  ASSERT_EQ(listed.size(), std::size(rows) + 2); // the opening and closing lines
  const std::regex number("-?[0-9]+");
  auto numbers = [&](const std::string &s)
  {
    std::vector<std::string> n;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), number); it != std::sregex_iterator(); ++it) n.push_back(it->str());
    return n;
  };
  for (size_t i = 0; i < std::size(rows); i++)
  {
    SCOPED_TRACE(rows[i]);
    const std::string row = rows[i], line = listed[i + 1];
    const std::string name = row.substr(0, row.find(' '));
    // The operands are read after the name only, so numbers printed before it are not taken for
    // operands. The 4 added below covers the colon and space on either side of the name.
    const size_t at = line.find(": " + name + ": ");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(numbers(line.substr(at + name.size() + 4)), numbers(row.substr(name.size()))) << line;
  }
}

TEST(StcodeAssembler, RefusesABadLineNamingIt)
{
  StcodeEnv env;
  env.globalCount = 1;
  env.globalIndex = [](const std::string &s) { return s == "g" ? 0 : -1; };
  env.maxRegSize = 32;
  struct Row
  {
    const char *bad, *err;
  };
  // The register cases count the cells an instruction touches: 29 + 4 is 33, 20 + 16 is 36 and 30
  // + 4 is 34, each past the 32 available. BLK_ICODE_LEN 3 is the last instruction, so none of the
  // words it announces exist.
  const Row rows[] = {
      {"FOO 1", "unknown opcode 'FOO'"},
      {"get_gvec 0 g", "unknown opcode 'get_gvec'"},
      {"GET_GVEC 4", "GET_GVEC: missing operand variable"},
      {"ADD_REAL 1 2", "ADD_REAL: missing operand right"},
      {"MAKE_VEC 8 1 2 6", "MAKE_VEC: missing operand r3"},
      {"CALL_FUNCTION fsel 1 2 3", "CALL_FUNCTION: missing operand argument"},
      {"CALL_FUNCTION nofunc 1", "CALL_FUNCTION: unknown function 'nofunc'"},
      {"NOBLEND 1", "NOBLEND: operand '1' too many"},
      {"GET_GVEC 0 1", "GET_GVEC: global 1 past the 1 globals"},
      {"GET_GVEC 29 g", "GET_GVEC: register 29 (4 cells) past the register file of 32"},
      {"SAMPLE_CONSTS 20 0", "SAMPLE_CONSTS: register 20 (16 cells) past the register file of 32"},
      {"CALL_FUNCTION sRGBread 0 30", "CALL_FUNCTION: register 30 (4 cells) past the register file of 32"},
      {"VPR_CONST 1 2", "VPR_CONST: vector register 2 not on a 4-cell boundary"},
      {"IMM_REAL1 1 0.1", "IMM_REAL1: 0.1 is no short real (its low half is not zero)"},
      {"CULL 70000", "CULL: operand value 70000 does not fit 16 bits"},
      {"ADD_REAL x 1 2", "ADD_REAL: operand dest 'x' is no number"},
      {"LVIEW 0 4", "LVIEW: row 4 is not 0 to 3"},
      {"INVERSE 0 2", "INVERSE: count 2 is neither 1 nor 4"},
      {"BLK_ICODE_LEN 3", "BLK_ICODE_LEN runs 3 words past the program's end"},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.bad);
    // Two good lines, a comment and a blank line before the bad one: line 5.
    const std::string text = std::string("IMM_REAL1 0 1.0\nNOBLEND\n// a comment\n\n") + r.bad + "\n";
    // The two good lines are assembled before the bad one is met. The preset word shows that none
    // of their words reach the output when the program is refused.
    Words out = {9};
    std::string err;
    EXPECT_FALSE(assemble_stcode(stcode_lines(text), env, out, err));
    EXPECT_EQ(err, std::string("line 5: op: ") + r.err);
    EXPECT_EQ(out, Words{9});
  }
}

TEST(ShaderDumpBuilder, EveryGlslProgramCompilesAsVersion150)
{
  const std::string dir = ShaderDumpBuilder::glsl_dir();
  DIR *d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr) << dir;
  int n = 0;
  for (dirent *e; (e = readdir(d));)
  {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    SCOPED_TRACE(name);
    // Counted so that the check after the loop can tell a folder full of good programs from an
    // empty one, for which the loop would pass without testing anything.
    n++;
    EXPECT_TRUE(name.size() > 5 && (name.substr(name.size() - 5) == ".vert" || name.substr(name.size() - 5) == ".frag"));
    EXPECT_EQ(read_file(dir + "/" + name).rfind("#version 150\n", 0), 0u);
    // The path is quoted for the shell, and the output is discarded since only the exit code is
    // used. The command is shown on failure so that it can be run by hand.
    const std::string cmd = std::string(ZARVO_GLSLANG_VALIDATOR) + " '" + dir + "/" + name + "' > /dev/null 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  }
  closedir(d);
  EXPECT_GE(n, 5);
  // The checker itself refuses a broken program.
  TempDir tmp;
  const std::string cmd = std::string(ZARVO_GLSLANG_VALIDATOR) + " '" +
                          tmp.put("bad.frag", "#version 150\nvoid main() { x = 1; }\n") + "' > /dev/null 2>&1";
  // The loop needs exit code 0 and this needs another, so a validator that gives the same answer
  // for every file cannot pass the test.
  EXPECT_NE(system(cmd.c_str()), 0);
}

TEST(MaterialProps, LaysTheStoredRecordOutAt168BytesWithItsVariables)
{
  MaterialPropsDesc d;
  d.diffuse[0] = 1, d.ambient[1] = 2, d.specular[2] = 3, d.emissive[3] = 4, d.power = 8;
  d.className = "gui_default";
  // Only the first and last of the texture slots are set. The slot after the first then shows the
  // value for none, and the last proves the array's length: 80 + 15 * 4 = 140.
  d.textures[0] = 5, d.textures[15] = 9;
  d.vars = {{0, {}, 42}, {1, {0.5f}, 0}, {2, {1, 2, 3, 4}, 0}, {3, {}, 7}};
  d.lightmapId = 2, d.lmcu = 4, d.lmcui = 1, d.lighting = 2, d.flags = 0x0C, d.matPassNum = 3;
  const Bytes b = write_material_props(d);
  // The variables start at 176, which is 168 rounded up to a multiple of 16. Four of them take 64
  // bytes, and the name of 11 characters needs 12 with its terminator, 252 in all.
  ASSERT_EQ(b.size(), 176u + 4 * 16 + d.className.size() + 1);
  EXPECT_EQ(f32(b, 0), 1.f);
  EXPECT_EQ(f32(b, 16 + 4), 2.f);
  EXPECT_EQ(f32(b, 32 + 8), 3.f);
  EXPECT_EQ(f32(b, 48 + 12), 4.f);
  EXPECT_EQ(f32(b, 64), 8.f);
  EXPECT_EQ(text_at(b, get32(b, 68)), "gui_default");
  // Joining both halves with "or" gives zero only if each is zero, so one check covers the 8-byte
  // slot.
  EXPECT_EQ(get32(b, 72) | get32(b, 76), 0u); // class slot: filled when patched
  EXPECT_EQ(get32(b, 80), 5u);
  EXPECT_EQ(get32(b, 84), 0xFFFFFFFFu);
  EXPECT_EQ(get32(b, 80 + 60), 9u);
  EXPECT_EQ(get32(b, 144), 176u);
  EXPECT_EQ(get32(b, 148), 4u);
  EXPECT_EQ(get32(b, 152) | get32(b, 156), 0u);
  EXPECT_EQ(b[160], 2);
  EXPECT_EQ(b[161], 4);
  EXPECT_EQ(b[162], 1);
  EXPECT_EQ(b[163], 2);
  EXPECT_EQ(u16(b, 164), 0x0C);
  EXPECT_EQ(u16(b, 166), 3);
  EXPECT_EQ(get32(b, 176), 42u);
  EXPECT_EQ(get32(b, 180), 0u);
  EXPECT_EQ(f32(b, 192), 0.5f);
  // A colour fills all 16 bytes of its place. The third variable therefore runs from 208 to 223
  // and the fourth begins at 224.
  EXPECT_EQ(f32(b, 208 + 12), 4.f);
  EXPECT_EQ(get32(b, 224), 7u);

  // Broken forms: a count that is not the records', offsets past the end.
  d.varCountDelta = -1;
  d.classNamePastEnd = d.varsPastEnd = true;
  const Bytes c = write_material_props(d);
  EXPECT_EQ(get32(c, 148), 3u);
  // An offset equal to the size is the first byte outside the record, the smallest value that is
  // past the end.
  EXPECT_EQ(get32(c, 68), c.size());
  EXPECT_EQ(get32(c, 144), c.size());
}
