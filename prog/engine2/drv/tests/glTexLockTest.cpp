// Texture locks on the recording fake GL: staging sizes and places, chains
// staged level by level and uploaded at once, automatic mips, the refused
// and repeated locks, and the asynchronous read-back of a render target with
// a fence that signals, one that never does, and one that is polled.
#include "support/pipelineFixture.h"

#include <glRt.h>
#include <glStates.h>
#include <glTex.h>
#include <linux_main.h>
#include <texUtils.h>

#include <3d/baseTexture.h>
#include <3d/drawStat.h>

using namespace fakegl;
using namespace drv3d_gl3;
using V = std::vector<std::string>;

namespace
{
// Runs texture locks against a fake GL that records its calls, so each test checks both the
// staging state kept in the texture and the exact GL traffic. The fixture builds the pixel format
// table and the texture layer on top of the pipeline fixture, then clears the record so that a
// test counts just its own calls. A lock prepares memory or issues a read-back, the matching
// unlock uploads or unmaps, and the tests read lockData, lockFlags and lockLevel in between.
// Copies between textures are covered at the end, where a texture remembers in copyMethod which
// way of copying worked for it.
struct Locks : Pipeline
{
  // Default member initializers run before the constructor body, so these hold the screen size as
  // it was before the body sets 800x600.
  int prevW = scr_wd, prevH = scr_ht;
  Locks()
  {
    EXPECT_TRUE(initPixelFormats(&gl_info));
    gl_info.max_texture_size = 16384;
    drv_desc.capsB = 1;
    scr_wd = 800, scr_ht = 600;
    init_textures();
    g_frameState.init();
    physicalRT = CurrentRT();
    appliedRtState.reset();
    // Requested only after physicalRT and appliedRtState are reset, so the request is made against
    // a blank applied state.
    d3d::set_render_target();
    gl.clearCalls();
  }
  ~Locks()
  {
    close_textures();
    close_info(&gl_info);
    scr_wd = prevW, scr_ht = prevH;
  }
  // Dereferences without a null check: pass only textures whose creation succeeded.
  static BaseTex &bt(BaseTexture *t) { return *get_base_tex(t); }
  static Texture *tex(BaseTexture *t) { return static_cast<Texture *>(t); }
};

TEST_F(Locks, StagingSizesAndPlaces)
{
  // Zero levels asks for the full chain: 256 halves eight times to reach 1, which makes 9 levels.
  BaseTexture *t = d3d::create_tex(nullptr, 256, 256, 0, 0, "t");
  ASSERT_EQ(t->level_count(), 9);
  void *p = nullptr;
  int stride = 0;
  ASSERT_TRUE(tex(t)->lockimg(&p, stride, 1, 0));
  // Level 1 is 128x128 at 4 bytes a texel: 128 * 4 = 512 bytes a row, and 512 * 128 = 65536 in
  // all.
  EXPECT_EQ(stride, 512);
  EXPECT_EQ(bt(t).lockData.size, 65536u);
  EXPECT_EQ(gl.countCalls("glGetTexImage"), 0) << "no storage yet: nothing to read";
  EXPECT_TRUE(tex(t)->unlockimg());

  ASSERT_TRUE(tex(t)->lockimg(&p, stride, 2, LOCK_CHAIN_NO_READ | LOCK_WRITE));
  // With a chain flag the staging spans all nine levels: 4 * (65536 + 16384 + ... + 4 + 1) = 4 *
  // 87381 = 349524 bytes. Level 2 starts after levels 0 and 1, at 4 * (65536 + 16384) = 327680.
  EXPECT_EQ(bt(t).lockData.size, 349524u);
  EXPECT_EQ((uint8_t *)p - (uint8_t *)bt(t).lockData.ptr, 327680);
  gl.clearCalls();
  EXPECT_TRUE(tex(t)->unlockimg());
  EXPECT_EQ(gl.countCalls("glTexSubImage2D"), 0) << "a staged level uploads nothing";
  // The staging has to outlive this unlock, since the remaining levels of the chain are written
  // into the same block.
  EXPECT_NE(bt(t).lockData.ptr, nullptr);

  BaseTexture *dxt = d3d::create_tex(nullptr, 64, 64, TEXFMT_DXT1, 1, "dxt");
  ASSERT_TRUE(tex(dxt)->lockimg(&p, stride, 0, LOCK_WRITE));
  // DXT1 packs 4x4 texels into 8 bytes: 16 blocks a row give a stride of 128, and 16 block rows
  // give 2048 bytes.
  EXPECT_EQ(stride, 128);
  EXPECT_EQ(bt(dxt).lockData.size, 2048u);
  tex(dxt)->unlockimg();

  BaseTexture *four = d3d::create_tex(nullptr, 64, 64, 0, 4, "four");
  ASSERT_TRUE(tex(four)->lockimg(&p, stride, 9, LOCK_WRITE));
  // Level 9 of a four-level texture is not refused but clamped to the last level, 3.
  EXPECT_EQ(bt(four).lockLevel, 3);
  tex(four)->unlockimg();

  BaseTexture *vol = d3d::create_voltex(32, 32, 8, 0, 2, "vol");
  int slice = 0;
  ASSERT_TRUE(static_cast<VolTexture *>(vol)->lockbox(&p, stride, slice, 1, 0));
  // Level 1 of the 32x32x8 volume halves every axis to 16x16x4: a row is 64 bytes, a slice 64 * 16
  // = 1024, four slices 4096.
  EXPECT_EQ((V{std::to_string(stride), std::to_string(slice), std::to_string(bt(vol).lockData.size)}), (V{"64", "1024", "4096"}));
  gl.clearCalls();
  EXPECT_TRUE(static_cast<VolTexture *>(vol)->unlockbox());
  EXPECT_EQ(gl.countCalls("glTexImage3D"), 1);
  for (BaseTexture *x : {t, dxt, four, vol}) x->destroy();
}

TEST_F(Locks, ChainsUploadAtTheLastUnlock)
{
  // Both flags trigger the upload of the staged chain; they differ in whether the staging is kept
  // afterwards.
  for (unsigned last : {LOCK_WHOLE_CHAIN_UPLOAD | LOCK_WRITE, LOCK_KEEP_CHAIN | LOCK_WRITE})
  {
    SCOPED_TRACE(last);
    BaseTexture *t = d3d::create_tex(nullptr, 64, 64, TEXCF_AUTOGENMIPMAP, 0, "chain");
    ASSERT_EQ(t->level_count(), 7);
    void *p;
    int stride;
    gl.clearCalls();
    for (int i = 0; i < 7; i++)
    {
      // Levels 0 to 5 are only staged. Level 6, the last, carries the uploading flag, so it must
      // be locked after the others are filled.
      ASSERT_TRUE(tex(t)->lockimg(&p, stride, i, i < 6 ? LOCK_CHAIN_NO_READ | LOCK_WRITE : last));
      ASSERT_TRUE(tex(t)->unlockimg());
    }
    EXPECT_EQ(gl.countCalls("glTexSubImage2D"), 7) << "every level at the last unlock";
    EXPECT_EQ(gl.countCalls("glTexStorage2D"), 1) << "immutable storage at the first upload";
    // The texture asks for automatic mips, but the chain supplied every level, so generating them
    // would overwrite the staged data.
    EXPECT_EQ(gl.countCalls("glGenerateMipmap"), 0);
    EXPECT_EQ(bt(t).lockData.ptr != nullptr, (last & LOCK_KEEP_CHAIN) != 0);
    t->destroy();
  }

  // Automatic mips after level 0 only.
  BaseTexture *t = d3d::create_tex(nullptr, 64, 64, TEXCF_AUTOGENMIPMAP, 0, "mips");
  void *p;
  int stride;
  // Zeroed so that the count checked below covers just the two locks that follow, one of level 3
  // and one of level 0.
  Stat3D::g_draw_stat = {};
  ASSERT_TRUE(tex(t)->lockimg(&p, stride, 3, 0));
  gl.clearCalls();
  ASSERT_TRUE(tex(t)->unlockimg());
  EXPECT_EQ(gl.countCalls("glGenerateMipmap"), 0);
  ASSERT_TRUE(tex(t)->lockimg(&p, stride, 0, 0));
  gl.clearCalls();
  ASSERT_TRUE(tex(t)->unlockimg());
  EXPECT_EQ(gl.countCalls("glGenerateMipmap"), 1);
  EXPECT_EQ(Stat3D::g_draw_stat.textureLocks, 2);
  // The lock was already closed by the unlock above, so a second one is refused with a driver
  // error.
  EXPECT_FALSE(tex(t)->unlockimg());
  EXPECT_NE(std::string(d3d::get_last_error()).find("image not locked"), std::string::npos);

  // An uploading unlock whose staging does not hold the level (locked without a pointer) uploads nothing.
  testsupport::AssertRecorder rec;
  ASSERT_TRUE(tex(t)->lockimg(nullptr, stride, 0, LOCK_WRITE));
  gl.clearCalls();
  EXPECT_FALSE(tex(t)->unlockimg());
  EXPECT_EQ(gl.countCalls("glTexSubImage2D"), 0);
  EXPECT_EQ(rec.conds(), std::vector<std::string>{"lockData.count()>=lockOfs+surface_size"});
  t->destroy();

  BaseTexture *cube = d3d::create_cubetex(16, TEXCF_RTARGET, 1, "cube");
  EXPECT_FALSE(static_cast<CubeTexture *>(cube)->lockimg(&p, stride, 0, 0, LOCK_WRITE));
  EXPECT_NE(std::string(d3d::get_last_error()).find("cannot lock cube tex image for write - n/a!"), std::string::npos);
  gl.clearCalls();
  ASSERT_TRUE(static_cast<CubeTexture *>(cube)->lockimg(&p, stride, 2, 0, LOCK_READ));
  V reads;
  // Each recorded call is cut at its second comma, which keeps the target and the level and drops
  // the format, type and pointer.
  for (const std::string &c : gl.calls())
    if (c.rfind("glGetTexImage(", 0) == 0) reads.push_back(c.substr(0, c.find(",", c.find(",") + 1)));
  EXPECT_EQ(reads, V{"glGetTexImage(" + std::to_string(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2) + ", 0"}) << "face 2, level 0";
  // A read lock of a cube face leaves lockLevel at -1.
  EXPECT_EQ(bt(cube).lockLevel, -1);
  static_cast<CubeTexture *>(cube)->unlockimg();
  cube->destroy();
}

TEST_F(Locks, AsynchronousReadBack)
{
  withBufferStorage();
  BaseTexture *rt = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "rt");
  // The texture is made the applied colour target first, so the read-back below has a current
  // target request that it must restore.
  d3d::set_render_target(0, tex(rt), 0, true);
  ASSERT_TRUE(draw_validate_rt());
  gl.clearCalls();
  void *p = nullptr;
  int stride = 0;
  // A read lock without a pointer only issues the copy: it creates the buffer, places a fence and
  // returns with the read-back pending.
  ASSERT_TRUE(tex(rt)->lockimg(nullptr, stride, 0, LOCK_READ));
  EXPECT_TRUE(bt(rt).lockFlags & LOCK_READBACK_PENDING);
  EXPECT_EQ(gl.countCalls("glBufferStorage"), 1);
  EXPECT_EQ(gl.countCalls("glFenceSync"), 1);
  Driver3dRenderTarget now;
  d3d::get_render_target(now);
  EXPECT_EQ(now.colorTargets[0].texture, rt) << "the request is put back";
  EXPECT_TRUE(tex(rt)->unlockimg());
  // The same lock with a pointer collects the pending copy; the stride is 64 texels * 4 bytes =
  // 256.
  ASSERT_TRUE(tex(rt)->lockimg(&p, stride, 0, LOCK_READ));
  EXPECT_EQ(p, static_cast<Tex *>(tex(rt))->delayedPBOData);
  EXPECT_EQ(stride, 256);
  EXPECT_TRUE(tex(rt)->unlockimg());
  EXPECT_EQ(gl.countCalls("glUnmapBuffer"), 1);

  // Two read-backs in a row make two buffers; a fence that never signals fails the mapping lock.
  gl.clearCalls();
  tex(rt)->lockimg(nullptr, stride, 0, LOCK_READ);
  tex(rt)->unlockimg();
  tex(rt)->lockimg(nullptr, stride, 0, LOCK_READ);
  tex(rt)->unlockimg();
  EXPECT_EQ(gl.countCalls("glGenBuffers"), 2);
  // One scripted result covers one wait; once it is used up, the fake reports the fence as
  // signalled again, which the retries in the loop below rely on.
  gl.waitResults = {GL_TIMEOUT_EXPIRED};
  EXPECT_FALSE(tex(rt)->lockimg(&p, stride, 0, LOCK_READ));
  // The wait is the last call recorded, so nothing is mapped after the timeout.
  EXPECT_EQ(gl.calls().back().rfind("glClientWaitSync(", 0), 0u);
  EXPECT_NE(gl.calls().back().find(", 1000000000)"), std::string::npos) << "one second at most";
  tex(rt)->unlockimg();
  gl.clearCalls();
  // A blocking wait that times out gives the read-back up, unlike the polled case below, so this
  // lock falls back to glGetTexImage.
  ASSERT_TRUE(tex(rt)->lockimg(&p, stride, 0, LOCK_READ)) << "the next lock reads synchronously";
  EXPECT_EQ(gl.countCalls("glGetTexImage"), 1);
  tex(rt)->unlockimg();

  // LOCK_NO_WAIT, on the issue or on the mapping, polls: while the copy runs the lock fails and the
  // read-back stays pending for the next try, which maps it once the fence has signalled.
  for (bool onIssue : {true, false})
  {
    SCOPED_TRACE(onIssue ? "on the issue" : "on the mapping");
    const unsigned noWait = LOCK_NO_WAIT;
    ASSERT_TRUE(tex(rt)->lockimg(nullptr, stride, 0, LOCK_READ | (onIssue ? noWait : 0)));
    tex(rt)->unlockimg();
    gl.clearCalls();
    gl.waitResults = {GL_TIMEOUT_EXPIRED};
    // The no-wait flag is given on one side only, which shows that either the issuing lock or the
    // mapping lock is enough to turn the wait into a poll.
    EXPECT_FALSE(tex(rt)->lockimg(&p, stride, 0, LOCK_READ | (onIssue ? 0 : noWait)));
    ASSERT_EQ(gl.countCalls("glClientWaitSync"), 1);
    EXPECT_NE(gl.calls().back().find(", 1, 0)"), std::string::npos) << "flushed, not waited for: " << gl.calls().back();
    EXPECT_TRUE(bt(rt).lockFlags & LOCK_READBACK_PENDING);
    // Retried without an unlock in between and without a new issue: the pending copy is the one
    // that gets mapped.
    ASSERT_TRUE(tex(rt)->lockimg(&p, stride, 0, LOCK_READ | (onIssue ? 0 : noWait)));
    EXPECT_EQ(p, static_cast<Tex *>(tex(rt))->delayedPBOData);
    EXPECT_EQ(gl.countCalls("glClientWaitSync"), 2);
    EXPECT_NE(gl.calls().back().find(", 1, 0)"), std::string::npos) << gl.calls().back();
    EXPECT_TRUE(tex(rt)->unlockimg());
  }
  // The target is unbound before the texture it refers to is destroyed.
  d3d::set_render_target();
  rt->destroy();
}
} // namespace

namespace
{
TEST_F(Locks, CopiesFindTheirMethodOnce)
{
  gl.know({"glCopyImageSubData"});
  // The entry point is set before init_textures runs again, so the texture layer starts with the
  // image copy present.
  glCopyImageSubData = (PFNGLCOPYIMAGESUBDATAPROC)gl.lookup("glCopyImageSubData");
  init_textures();
  BaseTexture *src = d3d::create_tex(nullptr, 16, 16, TEXCF_RTARGET, 1, "src");
  BaseTexture *a = d3d::create_tex(nullptr, 16, 16, 0, 1, "a"), *b = d3d::create_tex(nullptr, 16, 16, 0, 1, "b");
  // Two hex digits hold the verdicts. In the cases below the low one is 2 when the image copy
  // works and 3 when it fails or is absent; the high one is 2 once the blit is kept and 1 while it
  // is undecided.
  auto method = [](BaseTexture *t) { return static_cast<Tex *>(t)->copyMethod; };

  ASSERT_TRUE(a->update(src));
  EXPECT_EQ(method(a) & 0xF, 2u) << "the image copy works";
  EXPECT_TRUE(bt(a).desc.hasData) << "mutable storage first";

  // The image copy fails for b: the blit is tried and kept.
  testsupport::LogRecorder log;
  gl.copyImageFails = true;
  gl.clearCalls();
  ASSERT_TRUE(b->update(src));
  gl.copyImageFails = false;
  EXPECT_EQ(method(b), 0x23u);
  EXPECT_TRUE(log.hasText("glCopyImageSubData is not working correctly for 0x15 pixfmt"));
  EXPECT_EQ(gl.countCalls("glGenFramebuffers"), 1);
  gl.clearCalls();
  ASSERT_TRUE(b->update(src));
  // The framebuffer from the first blit is reused, so the repeated update generates none.
  EXPECT_EQ(gl.countCalls("glGenFramebuffers"), 0);
  // Cleared before the next init_textures, which must start without the image copy; the pointer is
  // global and would otherwise also reach later tests.
  glCopyImageSubData = nullptr;

  // Without the image copy, compressed formats go straight to the pixel buffer: a 16x16 G32R32F
  // source carries one DXT1 block per texel, a 64x64 region of 2048 bytes.
  init_textures();
  BaseTexture *f = d3d::create_tex(nullptr, 16, 16, TEXFMT_G32R32F, 1, "g32r32f");
  BaseTexture *dxt = d3d::create_tex(nullptr, 64, 64, TEXFMT_DXT1, 1, "dxt1");
  gl.clearCalls();
  // The region is given in source texels: 16 of them stand for 16 blocks, so the upload is 16 * 4
  // = 64 pixels wide and high.
  ASSERT_TRUE(static_cast<Texture *>(dxt)->updateSubRegion(f, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0, 0));
  EXPECT_EQ(method(dxt), 0x13u) << "the blit stays undecided for compressed formats";
  V up;
  for (const std::string &c : gl.calls())
    if (c.rfind("glCompressedTexSubImage2D(", 0) == 0) up.push_back(c);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_NE(up[0].find(", 0, 0, 0, 64, 64, "), std::string::npos) << up[0];
  EXPECT_EQ(up[0].substr(up[0].rfind(", ") + 2), "2048)");

  // A source attached as colour target 2 is read from that attachment.
  BaseTexture *c = d3d::create_tex(nullptr, 16, 16, 0, 1, "c");
  // Presetting both digits to 3 rules out the image copy and the blit, which forces the path that
  // reads from the source's attachment.
  static_cast<Tex *>(c)->copyMethod = 0x33;
  d3d::set_render_target(0, tex(src), 0, true);
  BaseTexture *other = d3d::create_tex(nullptr, 16, 16, TEXCF_RTARGET, 1, "o");
  // Another texture takes over target 0, leaving the source on target 2 alone; reading the default
  // attachment would fetch the wrong image.
  d3d::set_render_target(0, tex(other), 0, true);
  d3d::set_render_target(2, tex(src), 0);
  ASSERT_TRUE(draw_validate_rt());
  gl.clearCalls();
  ASSERT_TRUE(c->update(src));
  EXPECT_EQ(gl.countExact(call("glReadBuffer", GL_COLOR_ATTACHMENT2)), 1);
  d3d::set_render_target();
  for (BaseTexture *t : {src, a, b, f, dxt, c, other}) t->destroy();
}
} // namespace
