// Transforms and the render-state cache on the fake GL: lazy products and
// their flags, the perspective in both directions, and the GL calls that
// sequences of setters make at the next application, per context.
#include "support/fakeGl.h"

#include <glRt.h>
#include <glStates.h>

#include <3d/drv3d.h>
#include <math/mat44f.h>
#include <math/matrix.h>
#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>

#include <math.h>

using namespace fakegl;
using drv3d_gl3::g_frameState;
using FS = drv3d_gl3::FrameStateTM;

namespace
{
struct Transforms : testing::Test
{
  DriverOnThisThread onThisThread;
  Transforms() { g_frameState.init(); }
};

TMatrix4 affine(float a, float b, float c, float tx, float ty, float tz)
{
  // A rotation about z by a, a scale by b, a shear by c and a translation.
  TMatrix4 m = TMatrix4::IDENT;
  m.m[0][0] = cosf(a) * b, m.m[0][1] = sinf(a) * b;
  m.m[1][0] = -sinf(a) * b + c, m.m[1][1] = cosf(a) * b;
  m.m[2][2] = b * 0.5f;
  m.m[3][0] = tx, m.m[3][1] = ty, m.m[3][2] = tz;
  return m;
}

TEST_F(Transforms, IdentityWorldTwiceKeepsTheProducts)
{
  TMatrix4 g;
  float abs[4] = {9, 9, 9, 9};
  d3d::getglobtm(g, abs);
  EXPECT_EQ(g, TMatrix4::IDENT);
  EXPECT_EQ(abs[0], 1);
  EXPECT_EQ(abs[3], 0); // the initial (1, 1, 1, 1) is never seen
  EXPECT_TRUE(g_frameState.tmFlags & FS::TMF_PRODUCTS);

  EXPECT_TRUE(d3d::settm(TM_WORLD, &TMatrix4::IDENT));
  EXPECT_TRUE(g_frameState.tmFlags & FS::TMF_PRODUCTS) << "the identity constant again changes nothing";

  TMatrix4 same = TMatrix4::IDENT; // equal, but not the constant
  d3d::settm(TM_WORLD, &same);
  EXPECT_FALSE(g_frameState.tmFlags & FS::TMF_PRODUCTS);
  EXPECT_FALSE(g_frameState.tmFlags & FS::TMF_WORLD_IDENT);
}

TEST_F(Transforms, ProductsAreLazyAndTheInverseMatchesADoubleReference)
{
  TMatrix4 w = affine(0.3f, 1.5f, 0.2f, 1, 2, 3), v = affine(-1.1f, 0.7f, 0, -4, 5, 0.5f);
  d3d::settm(TM_WORLD, &w);
  d3d::settm(TM_VIEW, &v);
  TMatrix4 inv;
  d3d::gettm(TM_VIEW2LOCAL, &inv);
  EXPECT_TRUE(g_frameState.tmFlags & FS::TMF_VIEW2LOCAL);

  // (w x v) x inv must be the identity, computed in double.
  TMatrix4 wv = w * v;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
    {
      double s = 0;
      for (int k = 0; k < 4; k++) s += (double)wv.m[i][k] * inv.m[k][j];
      EXPECT_NEAR(s, i == j ? 1 : 0, 1e-4) << i << "," << j;
    }

  // Changing only the projection keeps view-to-local, not the products.
  TMatrix4 p = TMatrix4::IDENT;
  p.m[0][0] = 2;
  d3d::settm(TM_PROJ, &p);
  EXPECT_TRUE(g_frameState.tmFlags & FS::TMF_VIEW2LOCAL);
  EXPECT_FALSE(g_frameState.tmFlags & FS::TMF_PRODUCTS);

  TMatrix4 l2v, g;
  d3d::gettm(TM_LOCAL2VIEW, &l2v);
  d3d::getglobtm(g);
  TMatrix l2v43;
  d3d::getm2vtm(l2v43);
  TMatrix4 expect = wv * p;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
    {
      EXPECT_NEAR(l2v.m[i][j], wv.m[i][j], 1e-5);
      EXPECT_NEAR(g.m[i][j], expect.m[i][j], 1e-5);
      if (j < 3)
      {
        EXPECT_EQ(l2v43.m[i][j], l2v.m[i][j]);
      }
    }
}

TEST_F(Transforms, PerspectiveBothWays)
{
  Driver3dPerspective p = {1.5f, 2.f, 1.f, 101.f, 0, 0};
  d3d::setpersp(p);
  TMatrix4 proj;
  d3d::gettm(TM_PROJ, &proj);
  EXPECT_FLOAT_EQ(proj.m[2][2], -0.01f);
  EXPECT_FLOAT_EQ(proj.m[3][2], 1.01f);
  EXPECT_EQ(proj.m[2][3], 1);

  // Set as a matrix, the same projection is derived again.
  d3d::settm(TM_PROJ, &proj);
  EXPECT_FALSE(g_frameState.tmFlags & FS::TMF_PERSP);
  Driver3dPerspective back = {};
  ASSERT_TRUE(d3d::getpersp(back));
  EXPECT_FLOAT_EQ(back.xScale, 1.5f);
  EXPECT_FLOAT_EQ(back.yScale, 2.f);
  EXPECT_NEAR(back.zNear, 1.f, 1e-5);
  EXPECT_NEAR(back.zFar, 101.f, 1e-2);

  // With offsets the matrix is no plain perspective.
  Driver3dPerspective off = {1, 1, 1, 101, 0.25f, 0};
  d3d::setpersp(off);
  d3d::gettm(TM_PROJ, &proj);
  d3d::settm(TM_PROJ, &proj);
  Driver3dPerspective untouched = {7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(d3d::getpersp(untouched));
  EXPECT_EQ(untouched.xScale, 7);

  // setglobtm leaves the projection and forgets the stored perspective.
  d3d::setpersp(p);
  TMatrix4 g = affine(0.5f, 1, 0, 0, 0, 0);
  d3d::setglobtm(g);
  TMatrix4 still;
  d3d::gettm(TM_PROJ, &still);
  EXPECT_FLOAT_EQ(still.m[3][2], 1.01f);
  EXPECT_FALSE(g_frameState.tmFlags & FS::TMF_PERSP);
  EXPECT_TRUE(d3d::getpersp(back));
}

TEST_F(Transforms, OnlyTheThreeInputsCanBeSetAndKindsAreChecked)
{
  testsupport::AssertRecorder asserts;
  TMatrix4 m = affine(1, 1, 0, 1, 1, 1);
  EXPECT_TRUE(d3d::settm(TM_LOCAL2VIEW, &m));
  d3d::gettm(TM__NUM, &m);
  ASSERT_EQ(asserts.reports().size(), 2u);
  EXPECT_EQ(asserts.reports()[0], "0 | settm(3) is not allowed");
  EXPECT_EQ(asserts.reports()[1], "(uint32_t)which < TM__NUM | gettm(6)");
}

// --- the render-state cache ---

struct States : testing::Test
{
  DriverOnThisThread onThisThread;
  FakeGl gl;
  int prevContexts = drv3d_gl3::max_contexts;

  States()
  {
    gl.knowRequired();
    drv3d_gl3::link_gl(nullptr);
    drv3d_gl3::max_contexts = 2;
    g_frameState.init();
    drv3d_gl3::nextRtState.reset();
    drv3d_gl3::nextRtState.usedMask = Driver3dRenderTarget::DEPTH | 1;
    drv3d_gl3::gl_requires_y_mirror_for_rt = false;
    apply(); // bring context 0 to the defaults
  }
  ~States()
  {
    drv3d_gl3::max_contexts = prevContexts;
    drv3d_gl3::nextRtState.reset();
  }
  std::vector<std::string> apply()
  {
    gl.clearCalls();
    g_frameState.applyStates();
    return gl.calls();
  }
};

using V = std::vector<std::string>;

TEST_F(States, SameBlendFactorsTwiceSendOneBlendFunc)
{
  d3d::setablend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
  EXPECT_EQ(apply(), (V{call("glEnable", GL_BLEND), call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)}));
  d3d::setablend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
  EXPECT_EQ(apply(), V{});
  g_frameState.markDirty(drv3d_gl3::RenderStateBlock::DIRTY_BLEND); // checked again, still nothing differs
  EXPECT_EQ(apply(), V{});

  // Separate alpha factors need glBlendFuncSeparate; the alpha table maps 13 to the constant alpha.
  d3d::setsepablend(true);
  d3d::setsepablend(BLEND_BLENDFACTOR, BLEND_ONE);
  EXPECT_EQ(apply(), (V{call("glBlendFuncSeparate", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_ALPHA, GL_ONE)}));
  d3d::setablend(BLEND_BLENDFACTOR, BLEND_ZERO);
  EXPECT_EQ(g_frameState.requested.blendSrc, GL_CONSTANT_COLOR);

  // Blending off also turns separate alpha off.
  d3d::setablend(false);
  EXPECT_FALSE(g_frameState.requested.stateFlags & drv3d_gl3::RenderStateBlock::SF_SEPARATE_ALPHA);
  EXPECT_EQ(apply(), V{call("glDisable", GL_BLEND)});

  d3d::setablend(BLEND_ONE, BLEND_ONE);
  d3d::set_blend_op(BLENDOP_MAX);
  EXPECT_EQ(apply(), (V{call("glEnable", GL_BLEND), call("glBlendFunc", GL_ONE, GL_ONE), call("glBlendEquation", GL_MAX)}));
}

TEST_F(States, StencilOffAndOnSendsOnlyTheSwitch)
{
  d3d::setstencil(CMPF_EQUAL, 3, 0x0F);
  d3d::setstoper(STNCLOP_KEEP, STNCLOP_KEEP, STNCLOP_REPLACE);
  EXPECT_EQ(apply(), (V{call("glEnable", GL_STENCIL_TEST), call("glStencilFunc", GL_EQUAL, 3, 0x0F), call("glStencilMask", 0x0F),
                        call("glStencilOp", GL_KEEP, GL_KEEP, GL_REPLACE)}));
  d3d::setstencil(false);
  EXPECT_EQ(apply(), V{call("glDisable", GL_STENCIL_TEST)});
  d3d::setstencil(true);
  EXPECT_EQ(apply(), V{call("glEnable", GL_STENCIL_TEST)});

  d3d::setstwrmask(0xF0); // only adds bits
  EXPECT_EQ(g_frameState.requested.stencilMask, 0xFFu);
}

TEST_F(States, CullFlipsAndBiasesGoOffAtZero)
{
  d3d::flipcull(); // code 3 flipped: the front face turns counter-clockwise
  EXPECT_EQ(apply(), V{call("glFrontFace", GL_CCW)});
  drv3d_gl3::gl_requires_y_mirror_for_rt = true; // rendering into a texture flips it back
  EXPECT_EQ(apply(), V{call("glFrontFace", GL_CW)});
  drv3d_gl3::gl_requires_y_mirror_for_rt = false;
  d3d::flipcull();
  EXPECT_EQ(apply(), V{});
  d3d::setcull(CULL_NONE);
  EXPECT_EQ(apply(), (V{call("glFrontFace", GL_CW), call("glDisable", GL_CULL_FACE)}));
  d3d::setcull(CULL_CW);
  EXPECT_EQ(apply(), (V{call("glEnable", GL_CULL_FACE), call("glFrontFace", GL_CCW)}));

  d3d::setdepthbias(5e-6f);
  d3d::setslopedepthbias(2.f);
  EXPECT_EQ(apply(), (V{call("glEnable", GL_POLYGON_OFFSET_FILL), call("glPolygonOffset", 2.f, 5e-6f / 5e-8f)}));
  EXPECT_EQ(d3d::setdepthbias(0), 5e-6f);
  d3d::setslopedepthbias(0);
  EXPECT_EQ(apply(), V{call("glDisable", GL_POLYGON_OFFSET_FILL)});
}

TEST_F(States, DepthFollowsTheTargetAndEveryContextGetsTheChange)
{
  drv3d_gl3::nextRtState.usedMask = 1; // colour only
  EXPECT_EQ(apply(), (V{call("glDepthMask", GL_FALSE), call("glDisable", GL_DEPTH_TEST)}));
  drv3d_gl3::nextRtState.usedMask = Driver3dRenderTarget::DEPTH; // depth only: colour writes off
  EXPECT_EQ(apply(), (V{call("glDepthMask", GL_TRUE), call("glEnable", GL_DEPTH_TEST), call("glColorMask", 0, 0, 0, 0)}));

  // A change on the main thread reaches context 1 at its own next application.
  d3d::setzfunc(CMPF_GREATEREQUAL);
  EXPECT_TRUE(g_frameState.applied[1].dirty & drv3d_gl3::RenderStateBlock::DIRTY_ZFUNC);
  EXPECT_EQ(apply(), V{call("glDepthFunc", GL_GEQUAL)});
  EXPECT_TRUE(g_frameState.applied[1].dirty & drv3d_gl3::RenderStateBlock::DIRTY_ZFUNC);
}

TEST_F(States, ClipPlanesAndSwitchesWithoutEffect)
{
  const float p[4] = {1, 2, 3, 4};
  d3d::setclipplane(9, p);
  EXPECT_EQ(g_frameState.clipPlanes[5][3], 4.0);
  d3d::enableclipplanes(0xFF);
  EXPECT_EQ(g_frameState.clipPlaneMask, 0x3F);
  EXPECT_TRUE(d3d::setwire(false));
  EXPECT_FALSE(d3d::setwire(true));
  EXPECT_FALSE(d3d::set_alpha_to_coverage(true));
  EXPECT_TRUE(d3d::setantialias(0));
  EXPECT_FALSE(d3d::setantialias(2));
  EXPECT_EQ(apply(), V{});
}

TEST_F(States, CodesOutsideTheirTablesAreRefused)
{
  testsupport::AssertRecorder asserts;
  EXPECT_FALSE(d3d::setablend(16, 1));
  EXPECT_FALSE(d3d::setsepablend(1, -1));
  EXPECT_FALSE(d3d::setzfunc(9));
  EXPECT_FALSE(d3d::setstencil(12, 0, 0xFF));
  EXPECT_FALSE(d3d::setstoper(1, 9, 1));
  EXPECT_FALSE(d3d::setcull(4));
  EXPECT_FALSE(d3d::set_blend_op(8));
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"blendop >= 1 && blendop < BLENDOP_COUNT"});
  EXPECT_EQ(apply(), V{});
}

TEST_F(States, ContextResetDescribesTheGlState)
{
  gl.clearCalls();
  drv3d_gl3::init_states();
  V c = gl.calls();
  EXPECT_NE(std::find(c.begin(), c.end(), call("glEnable", GL_DEPTH_CLAMP)), c.end());
  EXPECT_EQ(c.front(), call("glDepthFunc", GL_LEQUAL));
  // Nothing of the defaults differs from the reset GL state, but the dirty groups are checked once.
  EXPECT_EQ(apply(), V{});
}
} // namespace
