// Shaders, programs and constants on the fixture's Xvfb with Mesa: the debug
// program links and draws, its matrix reaches the uniform once, a program
// from packed blobs draws through its fragment output, a bad uniform name
// still links and draws, and all of it again after a restart. Frames are read
// back; the geometry is set up with raw GL, as buffers are not the subject.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <glDrvCmd.h>
#include <glProgram.h>
#include <linux_main.h>

#include <3d/drawStat.h>
#include <3d/drv3d.h>
#include <3d/drv3dVdecl.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>
#include <testSupport/shaderBlobs.h>

#include <dlfcn.h>
#include <link.h>
#include <string.h>

using namespace drv3d_gl3;

namespace
{
bool start_video()
{
  void *main_wnd = nullptr;
  bool windowed = true;
  return d3d::init_driver() &&
         d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "shader draw test", nullptr);
}

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One triangle over the whole viewport: position and a BGRA colour per vertex.
struct Triangle
{
  GLuint vao = 0, vbo = 0;
  explicit Triangle(unsigned color)
  {
    struct V
    {
      float x, y, z;
      unsigned c;
    } v[3] = {{-1, -1, 0, color}, {3, -1, 0, color}, {-1, 3, 0, color}};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V), nullptr);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), (void *)12);
  }
  ~Triangle()
  {
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
  }
};

// Clears to black, draws the current program over everything and reads the centre.
void draw_and_read(int vdecl, unsigned char (&px)[4])
{
  glViewport(0, 0, 800, 600);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE); // the driver starts with culling on; these draws bypass its states
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(apply_constants(vdecl)) << d3d::get_last_error();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
}

void expect_rgb(const unsigned char (&px)[4], int r, int g, int b)
{
  EXPECT_EQ(px[0], r);
  EXPECT_EQ(px[1], g);
  EXPECT_EQ(px[2], b);
}

struct ShaderDraw : testing::Test
{
  testsupport::SettingsBlock settings{"video{resolution:t=\"800 x 600\";}"};
  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    ASSERT_TRUE(start_video()) << d3d::get_last_error();
    testsupport::pin_loaded_libraries();
  }
  void TearDown() override
  {
    if (d3d::is_inited()) d3d::release_driver();
  }
};
} // namespace

TEST_F(ShaderDraw, DebugProgramDrawsWithItsMatrixUploadedOnce)
{
  for (int round = 0; round < 2; round++)
  {
    SCOPED_TRACE(round);
    const int dp = d3d::get_debug_program();
    ASSERT_GE(dp, 0) << d3d::get_last_error();
    GLint linked = 0;
    glGetProgramiv(program[dp].glProgram, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    ASSERT_EQ(program[dp].vsUniforms.size(), 1);

    Triangle tri(0xFFFF0000u); // red
    ASSERT_TRUE(d3d::set_vs_const(0, IDENTITY, 4));
    ASSERT_TRUE(d3d::set_program(dp));
    const int vd = d3d::get_program_vdecl(dp);
    Stat3D::g_draw_stat = {};
    unsigned char px[4];
    draw_and_read(vd, px);
    expect_rgb(px, 255, 0, 0);
    EXPECT_EQ(Stat3D::g_draw_stat.vsConstUploads, 1);
    GLfloat m[16] = {};
    auto get_uniformfv = (PFNGLGETUNIFORMFVPROC)gl_lookup("glGetUniformfv"); // not one the driver uses
    ASSERT_TRUE(get_uniformfv);
    get_uniformfv(program[dp].glProgram, program[dp].vsUniforms[0].location, m);
    EXPECT_EQ(memcmp(m, IDENTITY, sizeof(m)), 0);

    draw_and_read(vd, px);
    EXPECT_EQ(Stat3D::g_draw_stat.vsConstUploads, 1) << "nothing changed, nothing sent";

    // A matrix that folds every vertex onto one point: nothing is covered.
    const float point[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    d3d::set_vs_const(0, point, 4);
    draw_and_read(vd, px);
    expect_rgb(px, 0, 0, 0);
    EXPECT_EQ(Stat3D::g_draw_stat.vsConstUploads, 2);
    d3d::set_program(-1);
    if (round == 0)
    {
      d3d::release_driver();
      ASSERT_TRUE(start_video()) << d3d::get_last_error();
    }
  }
}

TEST_F(ShaderDraw, PackedBlobsAndABadUniformName)
{
  testsupport::LogRecorder log;
  const unsigned long decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR), VSD_END};
  const int vd = d3d::create_vdecl(decl);
  testsupport::ShaderBlob vs = testsupport::shader_blob_packed("in vec3 attr_POS;\nuniform float offsetWithoutRegister;\n"
                                                               "void main() { gl_Position = vec4(attr_POS, 1.0) + "
                                                               "vec4(offsetWithoutRegister); }\n");
  testsupport::ShaderBlob ps =
      testsupport::shader_blob_packed("out vec4 xlat_oCol0;\nuniform vec4 tint_PF3;\nvoid main() { xlat_oCol0 = tint_PF3; }\n");
  const int prog = d3d::create_program(vs.data(), ps.data(), vd);
  ASSERT_GE(prog, 0) << d3d::get_last_error();
  EXPECT_EQ(log.withFmt("bad GLSL uniform name: %s (must be in form <name>_{V|P|A}{S|F|I|B}<NUM_IDX> )").size(), 1u);
  ASSERT_EQ(program[prog].psUniforms.size(), 1);

  Triangle tri(0xFFFFFFFFu);
  d3d::set_program(prog);
  d3d::set_ps_const1(3, 0.f, 1.f, 0.f, 1.f);
  unsigned char px[4];
  draw_and_read(vd, px);
  expect_rgb(px, 0, 255, 0);
  d3d::set_program(-1);
  d3d::delete_program(prog);
  d3d::delete_vdecl(vd);
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("shader draw test"));
}
