// Buffers and vertex arrays on the fixture's Xvfb with Mesa: frames of
// persistent rings by size, a discard moving to the next frame, frames drawn
// from d3d buffers through the vertex-array cache and read back, and a
// repeated indexed set-up that makes no vertex-array GL call (counted by
// shims over the driver's pointers). ctest runs it again at GL 3.3 without
// GL_ARB_buffer_storage, where every lock maps mutable storage.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <glDrvCmd.h>
#include <glProgram.h>
#include <glVb.h>
#include <linux_main.h>

#include <3d/d3dResource.h>
#include <3d/drawStat.h>
#include <3d/drv3d.h>
#include <testSupport/driverWindow.h>

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

using namespace drv3d_gl3;

namespace
{
bool without_buffer_storage()
{
  const char *e = getenv("MESA_EXTENSION_OVERRIDE");
  return e && strstr(e, "-GL_ARB_buffer_storage");
}

// Counting shims over the vertex-array entry points the cache calls.
int vao_calls = 0;
PFNGLBINDVERTEXARRAYPROC real_bind_vao;
PFNGLENABLEVERTEXATTRIBARRAYPROC real_enable;
PFNGLVERTEXATTRIBPOINTERPROC real_pointer;
PFNGLBINDBUFFERPROC real_bind_buffer;
void APIENTRY count_bind_vao(GLuint a)
{
  vao_calls++;
  real_bind_vao(a);
}
void APIENTRY count_enable(GLuint a)
{
  vao_calls++;
  real_enable(a);
}
void APIENTRY count_pointer(GLuint a, GLint b, GLenum c, GLboolean d, GLsizei e, const void *f)
{
  vao_calls++;
  real_pointer(a, b, c, d, e, f);
}
void APIENTRY count_bind_buffer(GLenum a, GLuint b)
{
  vao_calls++;
  real_bind_buffer(a, b);
}
struct CountVaoCalls
{
  CountVaoCalls()
  {
    real_bind_vao = glBindVertexArray, real_enable = glEnableVertexAttribArray;
    real_pointer = glVertexAttribPointer, real_bind_buffer = glBindBuffer;
    glBindVertexArray = count_bind_vao, glEnableVertexAttribArray = count_enable;
    glVertexAttribPointer = count_pointer, glBindBuffer = count_bind_buffer;
    vao_calls = 0;
  }
  ~CountVaoCalls()
  {
    glBindVertexArray = real_bind_vao, glEnableVertexAttribArray = real_enable;
    glVertexAttribPointer = real_pointer, glBindBuffer = real_bind_buffer;
  }
};

struct Vertex
{
  float x, y, z;
  unsigned color;
};
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A triangle over the whole viewport in one colour.
void fill_triangle(Vertex *v, unsigned color)
{
  const Vertex t[3] = {{-1, -1, 0, color}, {3, -1, 0, color}, {-1, 3, 0, color}};
  memcpy(v, t, sizeof(t));
}

void clear_black()
{
  glViewport(0, 0, 800, 600);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE); // the driver starts with culling on; these draws bypass its states
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void read_centre(unsigned char (&px)[4])
{
  glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
}

struct BufferDraw : testsupport::DriverWindowTest
{
  BufferDraw() : DriverWindowTest("buffer draw test") {}
};
} // namespace

TEST_F(BufferDraw, RingsBySizeAndDiscards)
{
  const bool ring = !without_buffer_storage();
  EXPECT_EQ(glBufferStorage != nullptr, ring);
  MyVbuffer *small = static_cast<MyVbuffer *>(d3d::create_vb(8191, SBCF_DYNAMIC, "small"));
  MyVbuffer *large = static_cast<MyVbuffer *>(d3d::create_vb(8192, SBCF_DYNAMIC, "large"));
  MyVbuffer *fixed = static_cast<MyVbuffer *>(d3d::create_vb(8191, 0, "static"));
  EXPECT_EQ(small->vbo.frameCount, ring ? 2 : 0);
  EXPECT_EQ(large->vbo.frameCount, ring ? 1 : 0);
  EXPECT_EQ(fixed->vbo.frameCount, 0);

  Stat3D::g_draw_stat = {};
  void *p = nullptr;
  for (int frame = 0; frame < 3; frame++)
  {
    ASSERT_TRUE(small->lock(0, 0, &p, VBLOCK_WRITEONLY | VBLOCK_DISCARD));
    memset(p, frame, 8191);
    ASSERT_TRUE(small->unlock());
    if (ring)
    {
      EXPECT_EQ(small->vbo.getPersistentOffset(), (frame + 1) % 2);
    }
    ASSERT_TRUE(small->lock(100, 4, &p, VBLOCK_WRITEONLY | VBLOCK_NOOVERWRITE));
    ASSERT_TRUE(small->unlock());
  }
  EXPECT_EQ(Stat3D::g_draw_stat.bufferLocks, ring ? 0 : 6) << "persistent locks map nothing";
  EXPECT_FALSE(small->lock(8000, 192, &p, VBLOCK_WRITEONLY));
  EXPECT_EQ(p, nullptr);
  small->destroy();
  large->destroy();
  fixed->destroy();
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("rings"));
}

TEST_F(BufferDraw, FramesFromBuffersThroughTheVertexArrayCache)
{
  const int dp = d3d::get_debug_program();
  ASSERT_GE(dp, 0);
  const int vd = d3d::get_program_vdecl(dp);
  Vbuffer *vb = d3d::create_vb(3 * sizeof(Vertex), 0, "triangle");
  Ibuffer *ib = d3d::create_ib(6, 0);
  Vertex v[3];
  fill_triangle(v, 0xFFFF0000u);
  ASSERT_TRUE(vb->updateData(0, sizeof(v), v, 0));
  const uint16_t idx[3] = {0, 1, 2};
  ASSERT_TRUE(ib->updateData(0, sizeof(idx), idx, 0));
  d3d::set_vs_const(0, IDENTITY, 4);
  d3d::set_program(dp);
  d3d::setvsrc_ex(0, vb, 0, sizeof(Vertex));
  d3d::setind(ib);

  unsigned char px[4];
  for (int round = 0; round < 2; round++)
  {
    SCOPED_TRACE(round);
    clear_black();
    ASSERT_TRUE(apply_constants(vd));
    VAOState *vao;
    {
      CountVaoCalls count;
      vao = update_vbuf_vdecl(true);
      ASSERT_EQ(vao, &static_cast<MyIbuffer *>(ib)->vao) << d3d::get_last_error();
      if (round == 1)
      {
        EXPECT_EQ(vao_calls, 0) << "the same indexed set-up again";
      }
    }
    glDrawRangeElements(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, nullptr);
    read_centre(px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
  }

  // A dynamic buffer written by discard locks: with one stream in range the
  // frame being written goes into the base vertex.
  Vbuffer *dyn = d3d::create_vb(256 * sizeof(Vertex), SBCF_DYNAMIC, "ring");
  for (unsigned color : {0xFF00FF00u, 0xFF0000FFu})
  {
    void *p = nullptr;
    ASSERT_TRUE(dyn->lock(0, 0, &p, VBLOCK_WRITEONLY | VBLOCK_DISCARD));
    fill_triangle((Vertex *)p, color);
    ASSERT_TRUE(dyn->unlock());
    d3d::setvsrc_ex(0, dyn, 0, sizeof(Vertex));
    clear_black();
    ASSERT_TRUE(apply_constants(vd));
    ASSERT_NE(update_vbuf_vdecl(true), nullptr) << d3d::get_last_error();
    const GLint base = (GLint)(static_cast<MyVbuffer *>(dyn)->frameOffset() / sizeof(Vertex));
    glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, nullptr, base);
    read_centre(px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], color == 0xFF00FF00u ? 255 : 0);
    EXPECT_EQ(px[2], color == 0xFF0000FFu ? 255 : 0);
  }
  d3d::setvsrc_ex(0, nullptr, 0, 0);
  d3d::setind(nullptr);
  d3d::set_program(-1);
  dyn->destroy();
  vb->destroy();
  ib->destroy();
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("buffer draw test"));
}

TEST_F(BufferDraw, DrawsFromNewBuffersAfterARestart)
{
  for (int round = 0; round < 2; round++)
  {
    SCOPED_TRACE(round);
    if (round)
    {
      testsupport::close_driver_window();
      ASSERT_NO_FATAL_FAILURE(testsupport::open_driver_window("buffer draw test"));
    }
    const int dp = d3d::get_debug_program();
    Vbuffer *vb = d3d::create_vb(3 * sizeof(Vertex), 0, "triangle");
    Ibuffer *ib = d3d::create_ib(6, 0);
    Vertex v[3];
    fill_triangle(v, 0xFFFFFF00u);
    const uint16_t idx[3] = {0, 1, 2};
    ASSERT_TRUE(vb->updateData(0, sizeof(v), v, 0));
    ASSERT_TRUE(ib->updateData(0, sizeof(idx), idx, 0));
    d3d::set_vs_const(0, IDENTITY, 4);
    d3d::set_program(dp);
    d3d::setvsrc_ex(0, vb, 0, sizeof(Vertex));
    d3d::setind(ib);
    clear_black();
    ASSERT_TRUE(apply_constants(d3d::get_program_vdecl(dp)));
    ASSERT_NE(update_vbuf_vdecl(true), nullptr) << d3d::get_last_error();
    glDrawRangeElements(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, nullptr);
    unsigned char px[4];
    read_centre(px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 0);
    // Left for the release to destroy, as a program at exit would.
  }
}
