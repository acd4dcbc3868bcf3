// Vertex declarations: decoding VSD opcodes, sharing by content, versions of
// reused slots, the fixed-function layouts, compatibility and the attribute
// names bound before a link.
#include "support/pipelineFixture.h"

#include <algorithm>

using namespace fakegl;
using drv3d_gl3::VDecl;
using testsupport::LogRecorder;

namespace
{
using Vdecls = Pipeline;

// Decodes a list of opcodes straight into a local declaration, adding the end mark itself. The
// table is not involved, so the result has no id and is shared with nothing.
VDecl decl_of(std::initializer_list<unsigned long> ops)
{
  std::vector<unsigned long> v(ops);
  v.push_back(VSD_END);
  VDecl d;
  drv3d_gl3::make_vdecl(v.data(), d);
  return d;
}

// The expected format of one attribute. `loc` is the location the register declares, which can
// differ from the one it is bound to.
struct Attr
{
  unsigned loc, stream, comps, ofs, glType;
  bool norm;
};
void expect_attr(const VDecl &d, const Attr &a)
{
  SCOPED_TRACE(a.loc);
  const VDecl::Channel &c = d.attr[a.loc];
  // attr is indexed by declared location, but the mask holds bound ones, so the bit goes through
  // attrLoc. A register declared at 8 and moved to 0 sets bit 0.
  EXPECT_TRUE(d.usedMask & (1u << d.attrLoc[a.loc]));
  EXPECT_EQ(c.stream(), a.stream);
  EXPECT_EQ(c.components(), a.comps);
  EXPECT_EQ(c.offset(), a.ofs);
  EXPECT_EQ(c.glType(), a.glType);
  EXPECT_EQ(c.normalised(), a.norm);
}
} // namespace

TEST_F(Vdecls, OpcodesGiveLocationsOffsetsAndFormats)
{
  // Raw numbers instead of the macros, so that a change to the opcode encoding is noticed. They
  // put three floats at location 0 and a four-byte colour at location 3, after 12 bytes; the mask
  // is 1 + 8 = 9.
  VDecl d = decl_of({0x20000000, 0x40020000, 0x40040005});
  EXPECT_EQ(d.numStreams, 1);
  EXPECT_EQ(d.numAttrs, 2);
  EXPECT_EQ(d.usedMask, 0x9u);
  expect_attr(d, {0, 0, 3, 0, GL_FLOAT, false});
  expect_attr(d, {3, 0, 4, 12, GL_UNSIGNED_BYTE, true});
  // The size handed to GL is GL_BGRA in place of 4, while components() still says 4.
  EXPECT_EQ(d.attr[3].glSize(), GL_BGRA);

  // A skip of two words moves the next register by 8 bytes; streams restart at 0.
  VDecl s = decl_of({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT2), VSD_SKIP(2), VSD_REG(VSDR_TEXC0, VSDT_SHORT2N), VSD_STREAM(1),
                     VSD_REG(VSDR_NORM, VSDT_HALF4)});
  expect_attr(s, {0, 0, 2, 0, GL_FLOAT, false});
  expect_attr(s, {8, 0, 2, 16, GL_SHORT, true});
  expect_attr(s, {2, 1, 4, 0, GL_HALF_FLOAT, false});
  EXPECT_EQ(s.numStreams, 2);
  EXPECT_EQ(s.stream_attr[1].mask, 0x4u);
}

TEST_F(Vdecls, EqualDeclarationsShareAnIdAndReusedSlotsGetANewVersion)
{
  int a = posColDecl();
  EXPECT_EQ(a, 1) << "slot 0 is the fixed-function one";
  EXPECT_EQ(posColDecl(), a);
  EXPECT_EQ(drv3d_gl3::vdecl[a].refCount, 2);

  const unsigned long other[] = {VSD_STREAM(0), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_END};
  int ids[5];
  // Fills slots 2 to 5 with positions of one to four floats; the loop relies on the float types
  // having consecutive values.
  for (int i = 0; i < 4; i++)
  {
    unsigned long d[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT1 + i), VSD_END};
    ids[i] = d3d::create_vdecl(d);
  }
  ids[4] = d3d::create_vdecl(other);
  EXPECT_EQ(ids[1], 3);
  EXPECT_EQ(ids[3], 5);
  int v3 = drv3d_gl3::vdecl[3].version;
  d3d::delete_vdecl(3);
  // The free slot is taken even though an equal declaration lies at 5.
  unsigned long same_as_5[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT4), VSD_END};
  // Equal declarations can thus have different ids, here 3 and 5, so different ids do not prove
  // different content.
  EXPECT_EQ(d3d::create_vdecl(same_as_5), 3);
  // The version must grow, because a cached vertex-array record for id 3 would otherwise still
  // match the new declaration.
  EXPECT_GT(drv3d_gl3::vdecl[3].version, v3);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(Vdecls, DeclarationWithoutLocationZeroMovesItsFirst)
{
  LogRecorder log;
  VDecl d = decl_of({VSD_STREAM(0), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2)});
  // Attribute 0 has to be in use, so the first register is bound there. Both masks follow the
  // bound location.
  EXPECT_EQ(d.attrLoc[8], 0);
  EXPECT_EQ(d.usedMask, 1u);
  EXPECT_EQ(d.stream_attr[0].mask, 1u);
  EXPECT_EQ(d.attr[8].components(), 2u) << "the format stays under the declared location";
  EXPECT_EQ(log.withFmt("vdecl has NO 0 attribute!!").size(), 1u);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(Vdecls, ClashesAndBadEntriesAreReportedAndSkipped)
{
  LogRecorder log;
  // BLENDW and BLENDIND both go to location 1, so the second is dropped. The normal then starts at
  // 12 + 16 = 28, without the 4 bytes of the dropped one.
  VDecl d = decl_of({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_BLENDW, VSDT_FLOAT4),
                     VSD_REG(VSDR_BLENDIND, VSDT_UBYTE4), VSD_REG(VSDR_NORM, VSDT_FLOAT3)});
  auto clash = log.withFmt("src chan %u mapped to already mapped attribute %d (VDecl::max_attribs=%d)");
  ASSERT_EQ(clash.size(), 1u);
  EXPECT_EQ(clash[0].text, "src chan 2 mapped to already mapped attribute 1 (VDecl::max_attribs=16)");
  EXPECT_EQ(d.attr[2].offset(), 28u) << "the skipped register takes no room";

  // A stream past the four records, an unknown type and an unknown opcode.
  VDecl bad = decl_of({VSD_STREAM(5), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_STREAM(0), VSD_REG(VSDR_NORM, 8), 0x12345678,
                       VSD_REG(VSDR_POS, VSDT_FLOAT1)});
  EXPECT_EQ(bad.numStreams, 1);
  EXPECT_EQ(bad.usedMask, 1u);
  // Decoding goes on after each bad entry, and neither the unknown type nor the unknown opcode
  // moves the offset.
  EXPECT_EQ(bad.attr[0].offset(), 0u);
  EXPECT_EQ(asserts.reports(), (std::vector<std::string>{"stream < MAX_STREAM_STRIDES", "0 | Invalid vsd data type 8",
                                                         "0 | Invalid vsd opcode 0x12345678"}));

  // The limit is static and applies to every declaration decoded from here on. With 8, the valid
  // locations are 0 to 7, so the texture coordinate at 8 is left out.
  VDecl::max_attribs = 8;
  VDecl few = decl_of({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2)});
  EXPECT_EQ(few.usedMask, 1u);
  EXPECT_EQ(log.withFmt("src chan %u can't be remapped to %d (VDecl::max_attribs=%d)").size(), 1u);
}

TEST_F(Vdecls, FixedFunctionLayoutGoesToSlotZero)
{
  // The code yields position, colour and one texture coordinate, packed at 0, 12 and 16. The call
  // also makes slot 0 the pending declaration.
  EXPECT_TRUE(d3d::set_fvf_vdecl(0x142));
  EXPECT_EQ(drv3d_gl3::next_state.vdecl, 0);
  const VDecl &d = drv3d_gl3::vdecl[0];
  expect_attr(d, {0, 0, 3, 0, GL_FLOAT, false});
  expect_attr(d, {3, 0, 4, 12, GL_UNSIGNED_BYTE, true});
  expect_attr(d, {8, 0, 2, 16, GL_FLOAT, false});
  EXPECT_EQ(d.numAttrs, 3);

  // Another layout in slot 0 is another version of it.
  int v = d.version;
  // Setting the same layout again keeps the version, so cached set-ups stay valid.
  d3d::set_fvf_vdecl(0x142);
  EXPECT_EQ(drv3d_gl3::vdecl[0].version, v);
  d3d::set_fvf_vdecl(FVF_XYZ | FVF_NORMAL | FVF_PSIZE);
  EXPECT_NE(drv3d_gl3::vdecl[0].version, v);
  // The point size follows position and normal, at 12 + 12 = 24.
  expect_attr(drv3d_gl3::vdecl[0], {5, 0, 1, 24, GL_FLOAT, false});
}

TEST_F(Vdecls, CompatibilityIsContainment)
{
  int pos = posDecl(), pos_col = posColDecl();
  const unsigned long pos2[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT2), VSD_END};
  int half = d3d::create_vdecl(pos2);
  // The order of arguments matters: everything the first declaration has must be in the second
  // with the same format. An id without a declaration, such as 99, gives false.
  EXPECT_TRUE(drv3d_gl3::vdecl_is_compatible_to(pos, pos_col));
  EXPECT_FALSE(drv3d_gl3::vdecl_is_compatible_to(pos_col, pos));
  EXPECT_FALSE(drv3d_gl3::vdecl_is_compatible_to(half, pos_col)) << "another format at location 0";
  EXPECT_FALSE(drv3d_gl3::vdecl_is_compatible_to(pos, 99));
}

TEST_F(Vdecls, AttributeNamesBoundBeforeLinking)
{
  // With -1 there is no declaration to go by, so every known name is bound: 25 named attributes
  // and the 16 generic ones.
  drv3d_gl3::map_program_attr(7, -1);
  std::vector<std::string> calls = gl.calls();
  auto bound = [&](const std::string &name, int loc)
  { return std::count(calls.begin(), calls.end(), "glBindAttribLocation(7, " + std::to_string(loc) + ", " + name + ")"); };
  EXPECT_EQ(bound("attr_POS", 0), 1);
  EXPECT_EQ(bound("attr_NORM", 2), 1);
  EXPECT_EQ(bound("attr_COL0", 3), 1);
  EXPECT_EQ(bound("attr_TC0", 8), 1);
  EXPECT_EQ(bound("attr_BW", 1), 1);
  // Shares location 1 with attr_BW, matching the clash of the two registers in a declaration.
  EXPECT_EQ(bound("attr_BI", 1), 1);
  for (int n = 0; n < 16; n++) EXPECT_EQ(bound("attr_A" + std::to_string(n), n), 1);
  EXPECT_EQ(calls.size(), 25u + 16u);

  // For a declaration: only its locations, where it put them.
  const unsigned long tc_only[] = {VSD_STREAM(0), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END};
  int vd = d3d::create_vdecl(tc_only);
  gl.clearCalls();
  drv3d_gl3::map_program_attr(8, vd);
  // The generic name keeps the declared number 8, while both names are bound to location 0, where
  // the declaration moved its first register.
  EXPECT_EQ(gl.calls(),
            (std::vector<std::string>{"glBindAttribLocation(8, 0, attr_TC0)", "glBindAttribLocation(8, 0, attr_A8)"}));
}
