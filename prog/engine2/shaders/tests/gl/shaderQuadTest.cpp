// A material's element drawing a textured quad through the real driver on
// the fixture's Xvfb with Mesa: programs made from the dump's GLSL, the
// per-draw code sending the global matrix and a global colour and binding
// the material's texture, the vertex buffer drawn through dynrender::RElem.
// The frame is read back.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it
#include <testSupport/shaderDumpSample.h>

#include <shaders/dynShaderRing.h>
#include <shaders/shOpcode.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texMgr.h>
#include <image/texImage32.h>
#include <memory/memAlloc.h>
#include <testSupport/driverWindow.h>

#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <vector>

using namespace shaderopcode;

namespace
{
// Class "quad": a texture variable filled from texture slot 0; per draw the
// global matrix at vertex constants 0-3, the global "tint" at pixel constant
// 0 and the texture at pixel slot 0; its block turns culling and depth off.
std::vector<uint8_t> quad_dump()
{
  using namespace testsupport::shdump;
  Shape s;
  s.globals = {{"tint", 2, {1, 1, 1, 1}}};
  s.globalIntervals = {};
  s.maxRegSize = 16;
  s.programText = "in vec3 attr_POS;\nin vec2 attr_TC0;\nout vec2 uv;\nuniform mat4 globtm_VF0;\n"
                  "void main() { gl_Position = vec4(attr_POS, 1.0) * globtm_VF0; uv = attr_TC0; }\n";
  s.fragmentText = "in vec2 uv;\nout vec4 xlat_oCol0;\nuniform sampler2D tex_PS0;\nuniform vec4 tint_PF0;\n"
                   "void main() { xlat_oCol0 = texture(tex_PS0, uv) * tint_PF0; }\n";
  s.stcode = {{(int)makeOp1(SHCOD_GLOBTM, 0), (int)makeOp2(SHCOD_GET_TEX, 4, 0), (int)makeOp2(SHCOD_TEXTURE, 0, 4),
               (int)makeOp2(SHCOD_GET_GVEC, 8, 0), (int)makeOp2(SHCOD_FSH_CONST, 0, 8)},
              {(int)makeOp1(SHCOD_CULL, CULL_NONE), (int)makeOp1(SHCOD_ZTEST, 0), (int)makeOp1(SHCOD_ZWRITE_IMM, 0)}};
  ClassDesc c;
  c.name = "quad";
  c.vars = {{"tex", 3, {-1}}};
  c.staticInit = {0, 16};
  CodeDesc code;
  code.stVarMap = {0u << 16 | 0};
  code.channels = {0, 0, 0x20000, 0, 0, 0, 3, 0, 0x10000, 3, 0, 0};
  code.vertexStride = 20;
  code.passes = {{{0, 0, 0, 1}}};
  c.codes = {code};
  s.classDescs = {c};
  return build(s);
}

struct ShaderQuad : testsupport::DriverWindowTest
{
  ShaderQuad() : DriverWindowTest("shader quad test") {}
  void TearDown() override
  {
    shaderbindump::shBinDump.clear();
    DriverWindowTest::TearDown();
  }
};
} // namespace

TEST_F(ShaderQuad, TexturedQuadThroughAnElement)
{
  std::vector<uint8_t> image = quad_dump();
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(image.data(), (int)image.size(), true));

  // A 2x2 texture: left column red, right column blue.
  TexImage32 *img = (TexImage32 *)tmpmem->alloc(sizeof(TexImage32) + 2 * 2 * 4);
  img->w = 2, img->h = 2;
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu};
  memcpy(img->getPixels(), texels, sizeof(texels));
  BaseTexture *tex = d3d::create_tex(img, 0, 0, 0, 1, "quad_tex");
  tmpmem->free(img);
  ASSERT_TRUE(tex) << d3d::get_last_error();
  tex->texfilter(TEXFILTER_POINT);
  tex->texaddr(TEXADDR_CLAMP);
  const TEXTUREID tid = register_managed_tex("quad_tex", tex);

  MaterialData d;
  d.className = str_dup("quad", strmem);
  d.textures[0] = tid;
  ShaderMaterial *mat = new_shader_material(d);
  ASSERT_TRUE(mat);
  mat->addRef();
  ShaderElement *elem = mat->make_elem();
  ASSERT_TRUE(elem);
  ASSERT_TRUE(ShaderGlobal::set_color4(VariableMap::getVariableId("tint"), 1, 1, 0.5f, 1));

  // Two triangles over the whole viewport: position and texture coordinate.
  struct V
  {
    float x, y, z, u, v;
  } quad[6] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, -1, 0, 0, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
  Vbuffer *vb = d3d::create_vb(sizeof(quad), 0, "quad");
  ASSERT_TRUE(vb);
  void *p = nullptr;
  ASSERT_TRUE(vb->lock(0, 0, &p, VBLOCK_WRITEONLY) && p);
  memcpy(p, quad, sizeof(quad));
  vb->unlock();

  dynrender::RElem r;
  r.shElem = elem;
  r.vb = vb;
  r.vDecl = elem->getEffectiveVDecl();
  r.stride = elem->getVertexStride();
  r.numPrim = 2;

  ASSERT_TRUE(d3d::begin_scene());
  d3d::setview(0, 0, 800, 600, 0, 1);
  d3d::clearview(CLEAR_TARGET, E3DCOLOR::make(0, 0, 0), 0, 0);
  r.render(false);
  int w = 0, h = 0, stride = 0;
  const unsigned char *frame = d3d::capture_screen(w, h, stride);
  ASSERT_TRUE(frame) << d3d::get_last_error();
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  // BGRA: a red texel on the left, a blue one times the tint (1, 1, 0.5) on the right.
  const unsigned char *left = frame + 300 * stride + 200 * 4, *right = frame + 300 * stride + 600 * 4;
  EXPECT_EQ(left[2], 255);
  EXPECT_EQ(left[1], 0);
  EXPECT_EQ(left[0], 0);
  EXPECT_EQ(right[2], 0);
  EXPECT_NEAR(right[0], 128, 1);
  d3d::release_capture_buffer();
  d3d::end_scene();

  vb->destroy();
  mat->delRef();
  close_vdecl();
  unregister_managed_tex(tid);
  tex->destroy();
}

// The same class drawn through the quad batcher: one quad staged, appended
// to a ring and drawn through the shared quad index buffer.
TEST_F(ShaderQuad, QuadBatcherDrawsThroughTheRing)
{
  std::vector<uint8_t> image = quad_dump();
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(image.data(), (int)image.size(), true));
  TexImage32 *img = (TexImage32 *)tmpmem->alloc(sizeof(TexImage32) + 4);
  img->w = 1, img->h = 1;
  *(uint32_t *)img->getPixels() = 0xFF00FF00u; // green
  BaseTexture *tex = d3d::create_tex(img, 0, 0, 0, 1, "quad_tex");
  tmpmem->free(img);
  ASSERT_TRUE(tex) << d3d::get_last_error();
  const TEXTUREID tid = register_managed_tex("quad_tex", tex);
  MaterialData d;
  d.className = str_dup("quad", strmem);
  d.textures[0] = tid;
  ShaderMaterial *mat = new_shader_material(d);
  ASSERT_TRUE(mat);
  mat->addRef();
  ShaderElement *elem = mat->make_elem();
  ASSERT_TRUE(elem);
  ASSERT_TRUE(ShaderGlobal::set_color4(VariableMap::getVariableId("tint"), 1, 1, 1, 1));

  const CompiledShaderChannelId ch[2] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}, {SCTYPE_FLOAT2, SCUSAGE_TC, 0}};
  RingDynamicVB *ring = RingDynamicVB::create(64, 20, "ring");
  ASSERT_TRUE(ring);
  {
    DynShaderQuadBuf q;
    q.setRingBuf(ring);
    q.init(ShaderChannelSlice(ch, 2), 4);
    q.setCurrentShader(elem);
    // The right half of the viewport, corners in the quad index order.
    const float quad[4][5] = {{0, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
    q.addQuads(quad, 1);

    ASSERT_TRUE(d3d::begin_scene());
    d3d::setview(0, 0, 800, 600, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR::make(0, 0, 0), 0, 0);
    q.flush();
    int w = 0, h = 0, stride = 0;
    const unsigned char *frame = d3d::capture_screen(w, h, stride);
    ASSERT_TRUE(frame) << d3d::get_last_error();
    const unsigned char *left = frame + 300 * stride + 200 * 4, *right = frame + 300 * stride + 600 * 4;
    EXPECT_EQ(left[1], 0) << "outside the quad";
    EXPECT_EQ(right[1], 255);
    EXPECT_EQ(right[2], 0);
    d3d::release_capture_buffer();
    d3d::end_scene();
    q.close();
  }
  ring->delRef();
  mat->delRef();
  close_vdecl();
  unregister_managed_tex(tid);
  tex->destroy();
}
