// Programs and shader constants against the fake GL: the triple cache with
// its references and free ids, link failures, cascades from shaders and
// declarations, instances per declaration, selection; uniform mapping by
// name suffix, sampler units, and the lazy upload with versions and shadows.
#include "support/pipelineFixture.h"

#include <testSupport/shaderBlobs.h>

#include <algorithm>

using namespace fakegl;
using drv3d_gl3::program;
using testsupport::LogRecorder;

namespace
{
// Supplies one valid vertex shader, pixel shader and declaration, but no program, so each test
// controls the first link and starts counting from it.
struct Programs : Pipeline
{
  int vs = -1, ps = -1, vd = -1;
  Programs()
  {
    vs = drv3d_gl3::create_vertex_shader_glsl("void main() {}");
    ps = drv3d_gl3::create_pixel_shader_glsl("void main() {}");
    vd = posColDecl();
  }
  // A program whose only uniforms are `u`, drawn once.
  int drawn(std::vector<FakeGl::Uniform> u)
  {
    // The uniform list has to be in place before create_program, because the link reads it to
    // build the program's constant tables. Tests then call apply_constants to send the values.
    gl.uniforms = std::move(u);
    int p = d3d::create_program(vs, ps, vd);
    EXPECT_TRUE(d3d::set_program(p));
    return p;
  }
};

std::vector<float> floats(int n, float base)
{
  std::vector<float> v(n);
  for (int i = 0; i < n; i++) v[i] = base + i;
  return v;
}
} // namespace

TEST_F(Programs, OneRecordPerTripleWithReferencesAndFreeIds)
{
  // Compared as a difference, since the counter is a global that earlier tests may have moved.
  int found = drv3d_gl3::programs_found;
  int a = d3d::create_program(vs, ps, vd);
  ASSERT_GE(a, 0);
  // The second request for the same triple returns the same id and adds a reference without
  // linking again.
  EXPECT_EQ(d3d::create_program(vs, ps, vd), a);
  EXPECT_EQ(program[a].refCnt, 2);
  EXPECT_EQ(drv3d_gl3::programs_found, found + 1);
  EXPECT_EQ(gl.countCalls("glLinkProgram"), 1);
  EXPECT_EQ(d3d::get_program_vdecl(a), vd);
  EXPECT_EQ(d3d::get_program_vdecl(99), -1);

  d3d::delete_program(a);
  EXPECT_EQ(program[a].refCnt, 1);
  d3d::delete_program(a);
  EXPECT_EQ(program[a].refCnt, 0);
  d3d::delete_program(a); // one more than taken: reported, not freed twice
  // The free list still holds the id once after the surplus delete. A second entry would hand one
  // id to two programs.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"program[sh].refCnt==0"}));
  EXPECT_EQ(drv3d_gl3::freePrograms.size(), 1);

  // A pixel shader of -1 is shader 0; the released id comes back.
  int b = d3d::create_program(vs, -1, vd);
  EXPECT_EQ(b, a);
  // The triple with -1 was stored as shader 0, so asking for 0 by name is a cache hit.
  EXPECT_EQ(d3d::create_program(vs, 0, vd), b);
  EXPECT_EQ(d3d::create_program(-1, ps, vd), -1);
  EXPECT_EQ(lastError(), "vpr=-1 fsh=0 vdecl=1");
}

TEST_F(Programs, FailedLinkLeavesNoLiveRecord)
{
  LogRecorder log;
  gl.linkSucceeds = false;
  EXPECT_EQ(d3d::create_program(vs, ps, vd), -1);
  EXPECT_EQ(lastError(), "program link error:\nfake link log");
  EXPECT_EQ(log.withFmt("-- VS --\n%s\n").size(), 1u);
  EXPECT_EQ(log.withFmt("-- PS --\n%s\n").size(), 1u);
  EXPECT_EQ(gl.countCalls("glDeleteProgram"), 1);
  // The slot taken for the failed link stays in the table with no references and its id goes to
  // the free list. The next creation takes id 0 from there and empties the list.
  ASSERT_EQ(program.size(), 1);
  EXPECT_EQ(program[0].refCnt, 0);

  gl.linkSucceeds = true;
  EXPECT_EQ(d3d::create_program(vs, ps, vd), 0);
  // The count runs over the whole test: one failed link and one good one. A cache hit on the dead
  // record would have left it at 1.
  EXPECT_EQ(gl.countCalls("glLinkProgram"), 2) << "linked afresh";
  EXPECT_EQ(program[0].refCnt, 1);
  EXPECT_EQ(drv3d_gl3::freePrograms.size(), 0);
}

TEST_F(Programs, ShadersAndDeclarationsTakeTheirProgramsWithThem)
{
  int p1 = d3d::create_program(vs, ps, vd);
  d3d::create_program(vs, ps, vd); // two references
  int vs2 = drv3d_gl3::create_vertex_shader_glsl("void main() {}");
  int p2 = d3d::create_program(vs2, ps, vd);
  // Deleting a shader ends its programs whatever their reference count: p1 had two references and
  // drops to 0. p2 uses vs2 and is untouched.
  d3d::delete_vertex_shader(vs);
  EXPECT_EQ(program[p1].refCnt, 0);
  EXPECT_EQ(program[p2].refCnt, 1);

  // A program drawn with a compatible declaration serves it too.
  int other = posDecl();
  int p3 = d3d::create_program(vs2, ps, other);
  EXPECT_TRUE(d3d::set_program(p2));
  // Applying p2 with a declaration it was not created for adds that declaration to the list of the
  // instance that serves it. Deleting the declaration therefore ends p2 as well as p3, which was
  // created with it.
  EXPECT_TRUE(drv3d_gl3::apply_constants(other));
  d3d::delete_vdecl(other);
  EXPECT_EQ(program[p2].refCnt, 0) << "other stands in its instance's list";
  EXPECT_EQ(program[p3].refCnt, 0);

  // The blob form owns its shaders.
  testsupport::ShaderBlob vb = testsupport::shader_blob_plain("void main() { }"),
                          pb = testsupport::shader_blob_plain("void main() {}");
  int owned = d3d::create_program(vb.data(), pb.data(), vd);
  ASSERT_GE(owned, 0);
  // Cleared here so that the two shader deletes counted below can only come from delete_program.
  gl.clearCalls();
  d3d::delete_program(owned);
  EXPECT_EQ(gl.countCalls("glDeleteShader"), 2);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(Programs, SelectingAndUnbinding)
{
  int p = d3d::create_program(vs, ps, vd);
  // Deselects the declaration first; otherwise the check after set_program could pass on a
  // leftover value.
  d3d::setvdecl(-1);
  EXPECT_TRUE(d3d::set_program(p));
  EXPECT_EQ(drv3d_gl3::next_state.vdecl, vd) << "a program selects its declaration";
  EXPECT_EQ(drv3d_gl3::current_program, p);
  EXPECT_EQ(drv3d_gl3::get_current_program_vdecl(), vd);
  EXPECT_TRUE(drv3d_gl3::apply_constants(vd));
  EXPECT_EQ(gl.countExact("glUseProgram(" + std::to_string(program[p].glProgram) + ")"), 1);
  EXPECT_TRUE(drv3d_gl3::apply_constants(vd));
  EXPECT_EQ(gl.countCalls("glUseProgram"), 1) << "bound once per context";

  // One id below the table and one just past its end: both mean "no program", and set_program
  // still returns true.
  for (int id : {-1, program.size()})
  {
    gl.clearCalls();
    // Selects and applies a real program again, so that each unbind starts with something bound.
    EXPECT_TRUE(d3d::set_program(p));
    drv3d_gl3::apply_constants(vd);
    EXPECT_TRUE(d3d::set_program(id));
    EXPECT_EQ(gl.countExact("glUseProgram(0)"), 1);
    EXPECT_EQ(drv3d_gl3::current_program, -1);
    EXPECT_EQ(drv3d_gl3::get_current_program_vdecl(), -1);
  }
  EXPECT_FALSE(drv3d_gl3::apply_constants(vd));
  // Unbinding deleted nothing: the table still counts its one program.
  EXPECT_EQ(lastError(), "invalid current prog -1 (1 count)");
}

TEST_F(Programs, InstancesPerDeclaration)
{
  LogRecorder log;
  int p = d3d::create_program(vs, ps, vd);
  d3d::set_program(p);
  // This first use makes the program count as drawn, which is why the relink below is logged as an
  // error.
  ASSERT_TRUE(drv3d_gl3::apply_constants(vd));
  int pos_only = posDecl();
  gl.clearCalls();
  EXPECT_TRUE(drv3d_gl3::apply_constants(pos_only));
  EXPECT_EQ(gl.countCalls("glLinkProgram"), 0) << "compatible: the same instance";
  EXPECT_EQ(log.withFmt("vdecl %d is compatible to vdecl %d ").size(), 1u);

  const unsigned long tc[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END};
  int with_tc = d3d::create_vdecl(tc);
  EXPECT_TRUE(drv3d_gl3::apply_constants(with_tc));
  EXPECT_EQ(gl.countCalls("glLinkProgram"), 1);
  // The new declaration adds an instance beside the first and does not replace it, so going back
  // to vd needs no link.
  EXPECT_EQ(program[p].linkedPrograms.size(), 2);
  auto relink = log.withFmt("program %d (vdecl %d) is being used with another vdecl %d");
  ASSERT_EQ(relink.size(), 1u);
  EXPECT_EQ(relink[0].level, LOGLEVEL_ERR) << "the program had been drawn";

  gl.clearCalls();
  EXPECT_TRUE(drv3d_gl3::apply_constants(vd));
  EXPECT_EQ(gl.countCalls("glLinkProgram"), 0) << "the first instance again";
  // The record's glProgram follows the instance in use, here the one at index 0 again.
  EXPECT_EQ(program[p].glProgram, program[p].linkedPrograms[0].glProgram);
}

TEST_F(Programs, MatrixUploadsOnceThenNothing)
{
  // The fields are name, type, array size and location. The suffix _VF8 maps the matrix to vertex
  // float registers 8 to 11, while GL is addressed by location 4.
  int p = drawn({{"mvp_VF8", GL_FLOAT_MAT4, 1, 4}});
  ASSERT_EQ(program[p].vsUniforms.size(), 1);
  EXPECT_EQ(program[p].vsUniforms[0].reg, 8);
  std::vector<float> m = floats(16, 1.f);
  ASSERT_TRUE(d3d::set_vs_const(8, m.data(), 4));
  gl.clearCalls();
  ASSERT_TRUE(drv3d_gl3::apply_constants(vd));
  EXPECT_EQ(gl.countExact("glUniformMatrix4fv(4, 1, 0)"), 1);
  EXPECT_EQ(gl.uniformData[4], m);
  EXPECT_EQ(Stat3D::g_draw_stat.vsConstUploads, 1);
  gl.clearCalls();
  ASSERT_TRUE(drv3d_gl3::apply_constants(vd));
  // With no register changed, the second apply makes no GL call at all, not even glUseProgram.
  EXPECT_TRUE(gl.calls().empty());

  // Set to another value and back: the versions move, the shadow matches.
  std::vector<float> other = floats(16, 50.f);
  d3d::set_vs_const(8, other.data(), 4);
  d3d::set_vs_const(8, m.data(), 4);
  ASSERT_TRUE(drv3d_gl3::apply_constants(vd));
  EXPECT_EQ(gl.countCalls("glUniformMatrix4fv"), 0);
  EXPECT_EQ(Stat3D::g_draw_stat.vsConstUploads, 1);
}

TEST_F(Programs, ShadowEndsBeforeRegister69AndCoversThePixelBank)
{
  // A register is 16 bytes, so vertex register 68 ends at byte 1104 and 69 at 1120, where the
  // shadow no longer helps. Pixel register 71 ends at 1152 and is still covered.
  int p = drawn({{"a_VF69", GL_FLOAT_VEC4, 1, 1}, {"b_VF68", GL_FLOAT_VEC4, 1, 2}, {"c_PF71", GL_FLOAT_VEC4, 1, 3}});
  ASSERT_EQ(program[p].vsUniforms.size(), 2);
  drv3d_gl3::apply_constants(vd);
  const float x[4] = {1, 2, 3, 4}, zero[4] = {};
  for (int reg : {68, 69}) d3d::set_vs_const(reg, x, 1);
  d3d::set_ps_const(71, x, 1);
  drv3d_gl3::apply_constants(vd);
  gl.clearCalls();
  // Writing zero and then x moves the versions but ends on the value already uploaded. Only a
  // comparison with the shadow can skip that upload, so register 69 alone is sent again.
  for (int reg : {68, 69}) d3d::set_vs_const(reg, zero, 1), d3d::set_vs_const(reg, x, 1);
  d3d::set_ps_const(71, zero, 1), d3d::set_ps_const(71, x, 1);
  drv3d_gl3::apply_constants(vd);
  EXPECT_EQ(gl.calls(), (std::vector<std::string>{"glUniform4fv(1, 1)"})) << "register 69 ends at byte 1120";
}

TEST_F(Programs, SamplersAndBadUniformsStillLink)
{
  LogRecorder log;
  int p = drawn({{"tex_PS0", GL_SAMPLER_2D, 1, 10},
                 {"vt_VS0", GL_SAMPLER_2D, 1, 11},
                 {"vt_VS5", GL_SAMPLER_2D, 1, 12},
                 {"far_VF512", GL_FLOAT_VEC4, 1, 13},
                 {"far_PF72", GL_FLOAT_VEC4, 1, 14},
                 {"past_PF70", GL_FLOAT_MAT4, 1, 15},
                 {"arr_VF0", GL_FLOAT, 2, 16},
                 {"m3_VF10", GL_FLOAT_MAT3, 5, 17},
                 {"m3_VF40", GL_FLOAT_MAT3, 4, 18},
                 {"big_VF100", GL_FLOAT_VEC4, 64, 19},
                 {"noSuffix", GL_FLOAT_VEC4, 1, 20},
                 {"flag_PB3", GL_BOOL, 1, 21}});
  ASSERT_GE(p, 0);
  EXPECT_EQ(gl.uniformInts[10], 0);
  // Pixel samplers use their index as the unit, while these vertex samplers sit at 12 and above:
  // _VS5 gets unit 17 and _VS0 gets unit 15.
  EXPECT_EQ(gl.uniformInts[11], 12 + 3);
  EXPECT_EQ(gl.uniformInts[12], 12 + 5);
  ASSERT_EQ(program[p].vsUniforms.size(), 1);
  EXPECT_EQ(program[p].vsUniforms[0].reg, 40);
  // Counted in whole registers: 4 matrices of 3 registers with 4 floats each make 48, though GL
  // receives only 36.
  EXPECT_EQ(program[p].vsUniforms[0].comps, 48);
  EXPECT_TRUE(program[p].psUniforms.empty());

  auto index = log.withFmt("bad %c-index=%d for GLSL uniform %s, max=%d");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].text, "bad F-index=512 for GLSL uniform far_VF512, max=512");
  EXPECT_EQ(index[1].text, "bad F-index=72 for GLSL uniform far_PF72, max=72");
  EXPECT_EQ(log.withFmt("unsupported type/size %d[%d] of GLSL uniform %s").size(), 4u);
  EXPECT_EQ(log.withFmt("bad GLSL uniform name: %s (must be in form <name>_{V|P|A}{S|F|I|B}<NUM_IDX> )").size(), 1u);
  auto summary = log.withFmt("%d error(s) in shader:\n-- VS --\n%s\n-- PS --\n%s");
  ASSERT_EQ(summary.size(), 1u);
  // Two index errors, four type or size errors and one bad name make the seven. None of them stops
  // the program from linking.
  EXPECT_EQ(summary[0].text.rfind("7 error(s)", 0), 0u);

  // A mat3 array: three rows of each register trio, nine floats a matrix.
  std::vector<float> regs = floats(48, 0.f);
  d3d::set_vs_const(40, regs.data(), 12);
  drv3d_gl3::apply_constants(vd);
  ASSERT_EQ(gl.uniformData[18].size(), 36u);
  // The fourth float of each register is dropped. Registers 40 to 51 hold 0 to 47, so after 0, 1,
  // 2 comes 4 from register 41, and the second matrix starts with 12 from register 43.
  EXPECT_EQ(gl.uniformData[18][3], 4.f);
  EXPECT_EQ(gl.uniformData[18][9], 12.f);
}

TEST_F(Programs, RegisterSetters)
{
  const float v[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_FALSE(d3d::set_ps_const(70, v, 3));
  // 70 + 3 passes the pixel bank's 72 registers, so the whole write is refused and no version
  // moves.
  EXPECT_EQ(drv3d_gl3::pcState.bankVersion, 0u);
  EXPECT_TRUE(d3d::set_vs_const(510, v, 2));
  EXPECT_FALSE(d3d::set_vs_const(511, v, 2));
  // 510 + 2 just fits in 512 and 511 + 2 does not. Only the vertex setter asserts; the pixel
  // refusal above left no entry.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"reg_base + reg_cnt <= vcState.XSF_NUM"}));

  uint32_t bank = drv3d_gl3::vcState.bankVersion, reg = drv3d_gl3::vcState.regVersion[510];
  EXPECT_TRUE(d3d::set_vs_const(510, v, 2));
  EXPECT_EQ(drv3d_gl3::vcState.bankVersion, bank) << "the same data changes nothing";
  EXPECT_EQ(drv3d_gl3::vcState.regVersion[510], reg);

  // Both counters are at their maximum, so the next change wraps. They must land on 1 and skip 0.
  drv3d_gl3::vcState.bankVersion = 0xFFFFFFFFu;
  drv3d_gl3::vcState.regVersion[3] = 0xFFFFFFFFu;
  EXPECT_TRUE(d3d::set_vs_const1(3, 1, 2, 3, 4));
  EXPECT_EQ(drv3d_gl3::vcState.bankVersion, 1u);
  EXPECT_EQ(drv3d_gl3::vcState.regVersion[3], 1u);

  EXPECT_EQ(d3d::set_vs_constbuffer_size(200), 200);
  // Requests above the 512 registers are clamped. A request of 0 returns 0 but puts the size back
  // to 142.
  EXPECT_EQ(d3d::set_vs_constbuffer_size(4000), 512);
  EXPECT_EQ(d3d::set_vs_constbuffer_size(0), 0);
  EXPECT_EQ(drv3d_gl3::vs_constbuffer_size, 142);
  EXPECT_FALSE(d3d::set_vs_consti(0, nullptr, 1));
}
