// The shader system started by the restart procedures on the real driver
// under the fixture's Xvfb: the dump for the driver's level (ps41) found in
// a folder, a GUI material drawn for one frame through a recorded state
// block, and everything released by the shutdown.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>
#include <shaders/shadersRestart.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texMgr.h>
#include <image/texImage32.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>
#include <util/restartProc.h>

#include <testSupport/fixtureDisplay.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/settingsBlock.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/tempDir.h>

#include <dlfcn.h>
#include <fstream>
#include <link.h>
#include <string.h>
#include <sys/stat.h>

// Order matters throughout: the driver comes up first because its level selects the dump, the
// shader system starts before a material is made, and everything made on the driver is released
// before the driver itself.
TEST(ShaderStartup, RestartProceduresLoadTheDumpAndOneFrameDraws)
{
  // The capture offsets and the quad below count on this 800 x 600 size.
  testsupport::SettingsBlock settings{"video{resolution:t=\"800 x 600\";}"};
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  zd_init_local_conv();
  void *main_wnd = nullptr;
  bool windowed = true;
  ASSERT_TRUE(d3d::init_driver() &&
              d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "shader startup test", nullptr))
      << d3d::get_last_error();
  testsupport::pin_loaded_libraries();

  testsupport::TempDir dir;
  ::mkdir(dir.file("dorovi").c_str(), 0755);
  {
    testsupport::Bytes file;
    testsupport::ShaderDumpBuilder b;
    ASSERT_TRUE(b.build(testsupport::textured_quad_dump_description(), file)) << b.error();
    // The stream closes at the end of this block, so the dump is completely on disk before the
    // startup looks for it.
    std::ofstream f(dir.file("dorovi/gameGL.ps41.shdump.bin"), std::ios::binary);
    f.write((const char *)file.data(), (std::streamsize)file.size());
  }
  // Takes the path without "GL.ps41.shdump.bin"; the loader completes the name from the driver's
  // level. The 255 passed here still ends as level 9 below.
  startup_shaders(dir.file("dorovi/game").c_str(), 255);
  startup_game(0x21);
  ASSERT_EQ(getMaxFSHVersion(), 9);
  ASSERT_NE(shaderbindump::shBinDump.findShaderClass("gui_default"), nullptr);

  // One header followed by a single 4-byte texel. The image is only needed until create_tex
  // returns.
  TexImage32 *img = (TexImage32 *)tmpmem->alloc(sizeof(TexImage32) + 4);
  img->w = 1, img->h = 1;
  const uint32_t red = 0xFFFF0000u;
  memcpy(img->getPixels(), &red, 4);
  BaseTexture *tex = d3d::create_tex(img, 0, 0, 0, 1, "red");
  tmpmem->free(img);
  ASSERT_TRUE(tex) << d3d::get_last_error();
  const TEXTUREID tid = register_managed_tex("red", tex);
  MaterialData d;
  d.className = str_dup("gui_default", strmem);
  d.textures[0] = tid;
  ShaderMaterial *mat = new_shader_material(d);
  ASSERT_TRUE(mat);
  mat->addRef();
  ShaderElement *elem = mat->make_elem();
  ASSERT_TRUE(elem);

  // A quad over the left half, white vertices: the texture's red shows.
  struct V
  {
    // Positions are in pixels, x from 0 to 400 of 800. The layout takes 8 + 4 + 8 = 20 bytes and
    // must agree with the stride the element reports.
    float x, y;
    uint32_t c;
    float u, v;
  } quad[4] = {
      {0, 0, 0xFFFFFFFFu, 0, 0}, {400, 0, 0xFFFFFFFFu, 1, 0}, {400, 600, 0xFFFFFFFFu, 1, 1}, {0, 600, 0xFFFFFFFFu, 0, 1}};
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  Vbuffer *vb = d3d::create_vb(sizeof(quad), 0, "quad");
  Ibuffer *ib = d3d::create_ib(sizeof(idx), 0);
  ASSERT_TRUE(vb && ib);
  void *p = nullptr;
  ASSERT_TRUE(vb->lock(0, 0, &p, VBLOCK_WRITEONLY) && p);
  memcpy(p, quad, sizeof(quad));
  vb->unlock();
  ASSERT_TRUE(ib->lock(0, 0, &p, VBLOCK_WRITEONLY) && p);
  memcpy(p, idx, sizeof(idx));
  ib->unlock();

  ASSERT_TRUE(d3d::begin_scene());
  d3d::setview(0, 0, 800, 600, 0, 1);
  d3d::clearview(CLEAR_TARGET, E3DCOLOR::make(0, 0, 0), 0, 0);
  // The element's render binds neither geometry nor declaration here, so the declaration, vertex
  // source and indices are set first.
  ASSERT_TRUE(d3d::setvdecl(elem->getEffectiveVDecl()));
  ASSERT_TRUE(d3d::setvsrc_ex(0, vb, 0, elem->getVertexStride()));
  ASSERT_TRUE(d3d::setind(ib));
  elem->render(0, 4, 0, 2);
  int w = 0, h = 0, stride = 0;
  const unsigned char *frame = d3d::capture_screen(w, h, stride);
  ASSERT_TRUE(frame) << d3d::get_last_error();
  // Both samples are on row 300, at x = 200 inside the quad and x = 600 outside it, where the
  // black clear colour must remain. Bytes are in BGRA order, so index 2 is red.
  const unsigned char *left = frame + 300 * stride + 200 * 4, *right = frame + 300 * stride + 600 * 4;
  EXPECT_EQ(left[2], 255);
  EXPECT_EQ(left[1], 0);
  EXPECT_EQ(right[2], 0);
  // The frame pointer refers to the capture buffer, so this waits until the pixels are compared.
  d3d::release_capture_buffer();
  d3d::end_scene();

  vb->destroy();
  ib->destroy();
  mat->delRef();
  unregister_managed_tex(tid);
  tex->destroy();
  // Uses the same value as startup_game, and the empty class list shows that the dump was
  // unloaded.
  shutdown_game(0x21);
  EXPECT_EQ(shaderbindump::shBinDump.classes.size(), 0);
  d3d::release_driver();
}
