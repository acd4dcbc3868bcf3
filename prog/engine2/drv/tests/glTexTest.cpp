// Texture objects, creation and stage binding on the recording fake GL: the
// sampler groups and their order, the creation table of sizes and levels,
// binding per context with its dirty masks, and the texture report.
#include "support/fakeGl.h"

#include <glRt.h>
#include <glStates.h>
#include <glTex.h>
#include <texUtils.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/tql.h>
#include <image/texImage32.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string.h>

using namespace fakegl;
using namespace drv3d_gl3;
using testsupport::LogRecorder;
using V = std::vector<std::string>;

namespace
{
// Checks texture objects from creation to destruction by comparing recorded GL calls and driver
// state with expected values. Sampler setters store into the descriptor and reach GL only when the
// texture has storage, while stage setters fill stageTex and mark dirty bits that texvalid later
// turns into binds for the current context. The fixture starts the texture layer with two contexts
// and fixed capabilities, and it puts the changed driver globals back at the end. A driver assert
// raised during a test body fails that test in TearDown. Later tests cover the usage marks, the
// texture report and the release of a streamed texture to its stub.
struct Textures : testing::Test
{
  DriverOnThisThread onThisThread;
  FakeGl gl;
  testsupport::AssertRecorder asserts;
  // This copy and prevDesc are taken by member initializers, before the constructor body
  // overwrites the globals.
  int prevContexts = max_contexts;
  Driver3dDesc prevDesc = drv_desc;
  testsupport::SettingsBlock settings; // no stub textures: the tests make their own

  Textures()
  {
    settings.blk.addNewBlock("texStreaming")->setBool("enableStreaming", false);
    // The required entry points must be known to the fake before link_gl looks them up.
    gl.knowRequired();
    link_gl(nullptr);
    EXPECT_TRUE(initPixelFormats(&gl_info));
    gl_info.max_texture_size = 16384;
    gl_info.max_anisotropy = 16;
    // Deliberately above the layer's limit; the first test checks that init_textures lowered it to
    // 32.
    drv_desc.maxPixelStages = 40; // limited to 32 by the layer's start
    drv_desc.maxVertexStages = 16;
    drv_desc.capsA = 0;
    drv_desc.capsB = 1; // non-power-of-two sizes
    start_vs_samplers = 12;
    // Capabilities, the vertex sampler start and the context count are set before init_textures,
    // which reads the limits. Two contexts let the binding test see changes marked in both.
    max_contexts = 2;
    init_textures();
    g_frameState.init();
    gl.clearCalls();
  }
  ~Textures()
  {
    // The layer is closed while the test's limits and context count are still in force; the saved
    // values come back only afterwards.
    close_textures();
    close_info(&gl_info);
    max_contexts = prevContexts;
    drv_desc = prevDesc;
  }
  // gtest runs this before the destructor, so asserts raised while closing the layer are not
  // looked at here. The message is evaluated only on failure, when at least one report exists to
  // index.
  void TearDown() override { EXPECT_TRUE(asserts.empty()) << asserts.reports()[0]; }

  // Only the calls of one family, in order.
  V callsOf(const std::string &prefix) const
  {
    // Matching is by prefix, so "glTexParameter" collects both the integer and the float vector
    // variants.
    V r;
    for (const std::string &c : gl.calls())
      if (c.rfind(prefix, 0) == 0) r.push_back(c);
    return r;
  }
  static BaseTex *bt(BaseTexture *t) { return get_base_tex(t); }
};

TEST_F(Textures, SamplerStateWaitsForStorageThenGoesOutInOrder)
{
  EXPECT_EQ(drv_desc.maxPixelStages, 32);
  // Created without TEXCF_RTARGET or an image, the volume has no storage yet, which is the state
  // the setters below need.
  BaseTexture *t = d3d::create_voltex(16, 16, 4, 0, 1, "vol");
  ASSERT_TRUE(t);
  gl.clearCalls();
  t->texaddr(TEXADDR_CLAMP);
  t->texbordercolor(E3DCOLOR::make(255, 0, 0, 255));
  t->setAnisotropy(8);
  EXPECT_EQ(callsOf("glTexParameter"), V{}) << "nothing before storage";

  // Marking the descriptor as having data sends all the sampler state held back so far, in the
  // fixed group order listed here. The filter is plain GL_LINEAR because the texture has a single
  // level.
  setHasData(bt(t)->desc);
  GLenum T = GL_TEXTURE_3D;
  EXPECT_EQ(callsOf("glTexParameter"),
            (V{call("glTexParameteri", T, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
               call("glTexParameteri", T, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
               call("glTexParameteri", T, GL_TEXTURE_MIN_FILTER, GL_LINEAR),
               call("glTexParameteri", T, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
               call("glTexParameteri", T, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE),
               call("glTexParameterfv", T, GL_TEXTURE_BORDER_COLOR, 1.f, 0.f, 0.f, 1.f),
               call("glTexParameteri", T, GL_TEXTURE_MAX_LEVEL, 0), call("glTexParameteri", T, GL_TEXTURE_BASE_LEVEL, 0)}))
      << "no anisotropy without the capability";
  EXPECT_EQ(callsOf("glBindTexture").size(), 1u) << "one bind for the whole pass";

  gl.clearCalls();
  t->texaddr(TEXADDR_CLAMP);
  EXPECT_EQ(callsOf("glTexParameter"), V{}) << "the same mode twice sends nothing";
  t->destroy();
}

TEST_F(Textures, AddressFilterMipAndLevelSetters)
{
  // Render targets get their storage at creation, so each setter below reaches GL at once instead
  // of being held back.
  BaseTexture *t = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 5, "rt");
  BaseTexture *d = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET | TEXFMT_DEPTH16_CMP, 5, "shadow");
  BaseTexture *one = d3d::create_tex(nullptr, 16, 16, TEXCF_RTARGET, 1, "one");
  BaseTexture *arr = d3d::create_array_tex(16, 16, 4, TEXCF_RTARGET, 1, "arr");
  ASSERT_TRUE(t && d && one && arr);
  const GLenum T = GL_TEXTURE_2D;
  // Rows run in order on shared textures, so some depend on earlier ones: "the same again" sends
  // nothing only because the row before it already set that range. An empty list means the setter
  // must succeed without sending anything.
  struct Case
  {
    const char *what;
    std::function<bool()> op;
    V sent;
  } cases[] = {
      {"mirror once is mirrored repeat",
       [&] { return t->texaddr(TEXADDR_MIRRORONCE); },
       {call("glTexParameteri", T, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT),
        call("glTexParameteri", T, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT)}},
      {"point on a comparison format switches comparison off",
       [&] { return d->texfilter(TEXFILTER_POINT); },
       {call("glTexParameteri", T, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR),
        call("glTexParameteri", T, GL_TEXTURE_MAG_FILTER, GL_NEAREST),
        call("glTexParameteri", T, GL_TEXTURE_COMPARE_MODE, GL_NONE),
        call("glTexParameteri", T, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL)}},
      {"linear again compares",
       [&] { return d->texfilter(TEXFILTER_LINEAR); },
       {call("glTexParameteri", T, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
        call("glTexParameteri", T, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
        call("glTexParameteri", T, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE),
        call("glTexParameteri", T, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL)}},
      {"nearest level",
       [&] { return t->texmipmap(TEXMIPMAP_POINT); },
       {call("glTexParameteri", T, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST)}},
      {"one level keeps linear", [&] { return one->texmipmap(TEXMIPMAP_POINT); }, {}},
      {"filter 3 leaves the filters", [&] { return t->texfilter(TEXFILTER_NONE); }, {}},
      {"whole range", [&] { return t->texmiplevel(-1, -1); }, {}},
      {"base 2, max cut to 4", [&] { return t->texmiplevel(2, 10); }, {call("glTexParameteri", T, GL_TEXTURE_BASE_LEVEL, 2)}},
      {"the same again", [&] { return t->texmiplevel(2, 10); }, {}},
      {"anisotropy 64 is cut to the device's 16", [&] { return t->setAnisotropy(64) && bt(t)->desc.anisotropy == 16; }, {}},
      {"array w mode", [&] { return static_cast<ArrayTexture *>(arr)->texaddrw(TEXADDR_MIRROR); }, {}},
  };
  for (Case &c : cases)
  {
    gl.clearCalls();
    EXPECT_TRUE(c.op()) << c.what;
    EXPECT_EQ(callsOf("glTexParameter"), c.sent) << c.what;
  }
  // The five-level texture ends at index 4, so the 10 asked for is cut to 4. That already was the
  // maximum, which is why the row above expects only the base level call.
  EXPECT_EQ(bt(t)->desc.baseLevel, 2u);
  EXPECT_EQ(bt(t)->desc.maxLevel, 4u);

  // With the anisotropy capability the value goes out; 1 afterwards stores and sends nothing.
  drv_desc.capsA = 8;
  // The table left 16 stored, which is what 64 is cut to; zeroing it makes the next call a real
  // change.
  bt(t)->desc.anisotropy = 0;
  gl.clearCalls();
  t->setAnisotropy(64);
  EXPECT_EQ(callsOf("glTexParameter"), V{call("glTexParameteri", T, 0x84FE, 16)});
  gl.clearCalls();
  t->setAnisotropy(1);
  EXPECT_EQ(callsOf("glTexParameter"), V{});

  // Codes outside their tables: false, a driver error, nothing stored.
  EXPECT_FALSE(t->texaddr(6));
  EXPECT_FALSE(t->texfilter(4));
  EXPECT_FALSE(t->texmipmap(-1));
  // The filter is still the one stored by the "filter 3" row, so the refused code 4 did not touch
  // it.
  EXPECT_EQ(bt(t)->desc.filter, (unsigned)TEXFILTER_NONE);
  for (BaseTexture *x : {t, d, one, arr}) x->destroy();
}

TEST_F(Textures, StatisticsNamesAndSizes)
{
  BaseTexture *t = d3d::create_tex(nullptr, 256, 256, TEXFMT_DXT1, 9, nullptr);
  ASSERT_TRUE(t);
  // The distinct last character shows which end is kept: a star followed by the last 126
  // characters, so the first 74 of the 200 are dropped.
  std::string longName(200, 'a');
  longName[199] = 'z';
  bt(t)->setStatName(longName.c_str());
  EXPECT_EQ(strlen(bt(t)->statName), 127u);
  EXPECT_EQ(bt(t)->statName[0], '*');
  EXPECT_EQ(std::string(bt(t)->statName + 1), longName.substr(74));
  // One character over the limit gives 127 characters and no star.
  bt(t)->setStatName(std::string(128, 'b').c_str());
  EXPECT_EQ(std::string(bt(t)->statName), std::string(127, 'b'));
  bt(t)->setStatName(nullptr);
  EXPECT_EQ(bt(t)->statName[0], 0);

  // DXT1 stops at 4x4 (7 of the 9 asked); the 2x2 and 1x1 block rows still cost a block each.
  EXPECT_EQ(t->level_count(), 7);
  // The seven levels from 256 down to 4 hold 64 * 64 down to 1 blocks, 5461 in all; at 8 bytes
  // each that is 43688 bytes.
  EXPECT_EQ(t->ressize(), 8 * (64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1));
  // The size is rounded up to whole 4 KB pages: 43688 bytes need 11 pages, which gives 44.
  EXPECT_EQ(t->getQualityLevelDataSzKB(5), (t->ressize() + 4095) / 4096 * 4);

  BaseTexture *v = d3d::create_voltex(64, 64, 16, 0, 3, "v");
  BaseTexture *a = d3d::create_array_tex(64, 64, 8, 0, 3, "a");
  VolTextureInfo vi, ai;
  static_cast<VolTexture *>(v)->getinfo(vi, 2);
  static_cast<ArrayTexture *>(a)->getinfo(ai, 2);
  // At level 2 a volume shrinks on all three axes, 64x64x16 to 16x16x4, whereas an array keeps its
  // 8 slices.
  EXPECT_EQ((V{std::to_string(vi.w), std::to_string(vi.h), std::to_string(vi.d)}), (V{"16", "16", "4"}));
  EXPECT_EQ(ai.d, 8);
  TextureInfo ti;
  BaseTexture *tiny = d3d::create_tex(nullptr, 1, 1, 0, 1, "tiny");
  static_cast<Texture *>(tiny)->getinfo(ti, 3);
  // Sizes never drop below 1, even for a level far past the end of a 1x1 texture.
  EXPECT_EQ(ti.w, 1);
  for (BaseTexture *x : {t, v, a, tiny}) x->destroy();
}

// --- creation -----------------------------------------------------------------------

TEST_F(Textures, CreationTable)
{
  // Zero levels asks for a chain that ends when the shorter side does: 480 halves to 1 in 9
  // levels, and 16 in 5. DXT1 stops once a side is 4, so 64x16, 32x8 and 16x4 make 3 levels even
  // if 10 are asked for, while the plain format keeps the 10.
  struct Case
  {
    const char *what;
    int w, h, flags, levels;
    int wantLevels, wantW;
  } cases[] = {
      {"640x480 target: the height reaches 1 first", 640, 480, TEXCF_RTARGET, 0, 9, 640},
      {"DXT1 64x16 stops at 4x4 blocks", 64, 16, (int)TEXFMT_DXT1, 0, 3, 64},
      {"DXT1 asked for 10", 64, 16, (int)TEXFMT_DXT1, 10, 3, 64},
      {"plain 64x16", 64, 16, 0, 0, 5, 64},
      {"plain keeps the 10 asked", 64, 16, 0, 10, 10, 64},
      {"20000 wide is cut to the device", 20000, 100, 0, 1, 1, 16384},
  };
  for (const Case &c : cases)
  {
    // One recorder per row, so a size message logged by one case cannot satisfy the check of
    // another.
    LogRecorder log;
    BaseTexture *t = d3d::create_tex(nullptr, c.w, c.h, c.flags, c.levels, c.what);
    ASSERT_TRUE(t) << c.what << ": " << d3d::get_last_error();
    EXPECT_EQ(t->level_count(), c.wantLevels) << c.what;
    EXPECT_EQ(bt(t)->desc.wd, c.wantW) << c.what;
    // Compares both ways: the message must appear for the 20000 wide row and must be absent for
    // the others.
    EXPECT_EQ(log.hasText("texture size changed, as it was bigger, than maximum tex size"), c.w > 16384) << c.what;
    t->destroy();
  }
}

TEST_F(Textures, ImagesUploadLevelZeroAndGenerateTheRest)
{
  // One block holds the header and 256x128 pixels of 4 bytes. Just the size is filled in, as the
  // test looks at calls and not at pixel values.
  TexImage32 *img = (TexImage32 *)tmpmem->alloc(sizeof(TexImage32) + 256 * 128 * 4);
  img->w = 256, img->h = 128;
  // Width and height of 0 are taken from the image. The shorter side, 128, reaches 1 in 8 levels.
  BaseTexture *t = d3d::create_tex(img, 0, 0, 0, 0, "img");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->level_count(), 8);
  const FormatDescEntry *e = getFormatDescEntry(PIXFMT_A8R8G8B8, &gl_info);
  V c = gl.calls();
  auto at = [&](const std::string &s) { return std::find(c.begin(), c.end(), s) - c.begin(); };
  long up = at(call("glTexImage2D", GL_TEXTURE_2D, 0, e->glInternalFormat, 256, 128, 0, e->glFormat, e->glType, 1));
  // The search yields the size of the list when the call is absent, so this check has to stop the
  // test before the neighbours are indexed.
  ASSERT_LT(up, (long)c.size());
  EXPECT_EQ(c[up - 1], call("glPixelStorei", GL_UNPACK_ROW_LENGTH, 256));
  // The row length is unpack state shared by later uploads, so it must return to 0 right after
  // this one.
  EXPECT_EQ(c[up + 1], call("glPixelStorei", GL_UNPACK_ROW_LENGTH, 0));
  EXPECT_EQ(c[up + 2], call("glGenerateMipmap", GL_TEXTURE_2D));
  EXPECT_TRUE(bt(t)->desc.hasData);
  t->destroy();

  // A size that differs from the image's: logged, the image dropped, no storage.
  img->w = 64, img->h = 64;
  LogRecorder log;
  gl.clearCalls();
  t = d3d::create_tex(img, 128, 128, 0, 3, "mismatch");
  ASSERT_TRUE(t);
  EXPECT_TRUE(log.hasText("create_tex: image size differs from texture size (64x64 != 128x128)"));
  EXPECT_EQ(gl.countCalls("glTexImage2D"), 0);
  EXPECT_FALSE(bt(t)->desc.hasData);
  t->destroy();
  // The image was used for two creations and is freed here: create_tex leaves ownership with the
  // caller.
  tmpmem->free(img);
}

TEST_F(Textures, TargetsOfEveryKindGetStorageInOrder)
{
  BaseTexture *cube = d3d::create_cubetex(256, TEXCF_RTARGET, 1, "cube");
  ASSERT_TRUE(cube);
  V faces;
  // "glTexImage2D(" is 13 characters long, so the next five are the decimal face target.
  for (const std::string &c : callsOf("glTexImage2D")) faces.push_back(c.substr(13, 5));
  EXPECT_EQ(faces, (V{"34069", "34070", "34071", "34072", "34073", "34074"})) << "+X, -X, +Y, -Y, +Z, -Z";

  gl.clearCalls();
  BaseTexture *vol = d3d::create_voltex(32, 32, 8, TEXCF_RTARGET, 0, "vol");
  ASSERT_TRUE(vol);
  V depths;
  for (const std::string &c : callsOf("glTexImage3D"))
  {
    size_t p = 0;
    // Skips five separators to reach the sixth argument of glTexImage3D, the depth.
    for (int i = 0; i < 5; i++) p = c.find(", ", p) + 2;
    depths.push_back(c.substr(p, c.find(",", p) - p));
  }
  // The chain runs until 32 reaches 1, six levels, and depth does not end it early: 8 gets down to
  // 1 at level 3 and stays there.
  EXPECT_EQ(depths, (V{"8", "4", "2", "1", "1", "1"}));

  BaseTexture *ds = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET | TEXFMT_DEPTH24, 1, "ds");
  ASSERT_TRUE(ds);
  EXPECT_TRUE(bt(ds)->desc.isDepth);
  EXPECT_TRUE(bt(ds)->desc.hasStencil);
  for (BaseTexture *x : {cube, vol, ds}) x->destroy();
}

TEST_F(Textures, RefusedCreations)
{
  LogRecorder log;
  // Each row must return null and leave its text in the last driver error. The match is on a part
  // of that error, so wording around it may change.
  struct Case
  {
    const char *what;
    std::function<BaseTexture *()> make;
    const char *error;
  } cases[] = {
      {"unsupported format code", [] { return d3d::create_tex(nullptr, 16, 16, 0x0E000000, 1, "x"); }, "unknown format"},
      {"zero width", [] { return d3d::create_tex(nullptr, 0, 16, 0, 1, "x"); }, "create_tex: bad size 0x16x1"},
      {"negative depth", [] { return d3d::create_voltex(8, 8, -2, 0, 1, "x"); }, "create_voltex: bad size 8x8x-2"},
      {"300 slices", [] { return d3d::create_array_tex(8, 8, 300, 0, 1, "x"); }, "create_array_tex: depth 300 above 255"},
      {"300 levels", [] { return d3d::create_cubetex(8, 0, 300, "x"); }, "create_cubetex: bad level count 300"},
  };
  for (const Case &c : cases)
  {
    EXPECT_FALSE(c.make()) << c.what;
    EXPECT_NE(std::string(d3d::get_last_error()).find(c.error), std::string::npos) << c.what << ": " << d3d::get_last_error();
  }
  EXPECT_TRUE(log.hasText("tex format 0e000000 unsupported"));
  // The fixture creates no textures of its own, so the global list must be empty after the
  // refusals.
  EXPECT_FALSE(tex_list) << "a refused texture leaves nothing behind";

  // Needs no reset here, because the fixture restores the whole of drv_desc.
  drv_desc.capsB = 0;
  EXPECT_FALSE(d3d::create_tex(nullptr, 100, 64, 0, 1, "npot"));
  EXPECT_NE(std::string(d3d::get_last_error()).find("non power of two unsupported"), std::string::npos);
}

TEST_F(Textures, FormatChecks)
{
  LogRecorder log;
  EXPECT_FALSE(d3d::check_texformat(0x0E000000));
  EXPECT_TRUE(log.hasText("tex format 0e000000 unsupported"));
  // The two codes differ and still count as the same format.
  EXPECT_TRUE(d3d::issame_texformat(0x22000000, 0x25000000));
  EXPECT_FALSE(d3d::check_voltexformat(TEXFMT_DXT1));
  EXPECT_FALSE(d3d::check_voltexformat(TEXFMT_ATI1N));
  // This extension lets DXT1 into volumes but not ATI1N, which stays refused either way.
  gl_info.ext[GL_EXT_IDX_NV_TEXTURE_COMPRESSION_VTC] = true;
  EXPECT_TRUE(d3d::check_voltexformat(TEXFMT_DXT1));
  EXPECT_FALSE(d3d::check_voltexformat(TEXFMT_ATI1N));
  // gl_info is global and the fixture keeps no copy of it, so the flag is taken back by hand.
  gl_info.ext[GL_EXT_IDX_NV_TEXTURE_COMPRESSION_VTC] = false;
  EXPECT_EQ(d3d::get_texformat_usage(0x0E000000), 0u);
  // Requires every bit of the mask to be set and lets further bits pass.
  EXPECT_EQ(d3d::get_texformat_usage(0) & 0x4D, 0x4Du);
}

// --- binding ---------------------------------------------------------------------------

TEST_F(Textures, StagesBindPerContextOnlyWhatChanged)
{
  BaseTexture *a = d3d::create_tex(nullptr, 8, 8, TEXCF_RTARGET, 1, "a");
  BaseTexture *cube = d3d::create_cubetex(8, TEXCF_RTARGET, 1, "c");
  GLuint an = bt(a)->desc.glTex, cn = bt(cube)->desc.glTex;
  // Both contexts start from blank units, so the masks and calls below come from this test alone.
  texUnits[0].reset(), texUnits[1].reset();
  gl.clearCalls();

  EXPECT_TRUE(d3d::settex(2, a));
  // Stage 2 is bit 1 << 2 = 4, and it is marked in every context because each one keeps its own GL
  // bindings.
  EXPECT_EQ(texUnits[0].dirtyMask, 4u);
  EXPECT_EQ(texUnits[1].dirtyMask, 4u);
  // Cleared by hand to show that setting the same texture again marks nothing; the bit is then set
  // again below so that texvalid has work to do.
  texUnits[0].dirtyMask = 0;
  EXPECT_TRUE(d3d::settex(2, a)) << "the same texture again";
  EXPECT_EQ(texUnits[0].dirtyMask, 0u);
  texUnits[0].dirtyMask = 4;
  EXPECT_TRUE(texvalid());
  EXPECT_EQ(gl.calls(), (V{call("glActiveTexture", GL_TEXTURE2), call("glBindTexture", GL_TEXTURE_2D, an)}));
  gl.clearCalls();
  EXPECT_TRUE(texvalid());
  EXPECT_EQ(gl.calls(), V{}) << "nothing dirty: no GL call";

  d3d::settex(2, cube);
  texvalid();
  // A unit can hold one texture per target, so a change of kind must unbind the old 2D target
  // before binding the cube. Unit 2 is still active, hence no glActiveTexture.
  EXPECT_EQ(gl.calls(), (V{call("glBindTexture", GL_TEXTURE_2D, 0), call("glBindTexture", GL_TEXTURE_CUBE_MAP, cn)}));
  gl.clearCalls();
  d3d::settex(2, nullptr);
  texvalid();
  EXPECT_EQ(gl.calls(), V{call("glBindTexture", GL_TEXTURE_CUBE_MAP, 0)});
  gl.clearCalls();
  d3d::settex(3, a);
  d3d::settex(3, nullptr);
  texvalid();
  // The stage changed twice before the flush and ended as it began, so not even the active unit is
  // switched.
  EXPECT_EQ(gl.calls(), V{}) << "a unit that holds nothing needs no unbind";

  // Vertex stages: start unit 12 reverses the first four, start 16 does too.
  d3d::settex_vs(0, a);
  d3d::settex_vs(3, cube);
  // With start 12, vertex stages 0 to 3 map to units 15 down to 12: stage 0 lands on 15 and stage
  // 3 on 12.
  EXPECT_EQ(stageTex[15], a);
  EXPECT_EQ(stageTex[12], cube);
  start_vs_samplers = 16;
  drv_desc.maxVertexStages = 16;
  d3d::settex_vs(5, a);
  // Stage 5 lies beyond the reversed four and maps straight through: 16 + 5 = 21.
  EXPECT_EQ(stageTex[21], a);

  // Context 1 still has every change pending; destroying a texture clears its units in both.
  EXPECT_NE(texUnits[1].dirtyMask, 0u);
  d3d::settex(4, a);
  texvalid();
  // Written by hand as if context 1 had bound the texture too. Both masks are then cleared, so the
  // bit 0x10 of stage 4 can come only from the destruction.
  texUnits[1].name[4] = an;
  texUnits[0].dirtyMask = texUnits[1].dirtyMask = 0;
  a->destroy();
  EXPECT_EQ(texUnits[0].name[4], 0u);
  EXPECT_EQ(texUnits[1].name[4], 0u);
  EXPECT_TRUE(texUnits[0].dirtyMask & texUnits[1].dirtyMask & 0x10);
  EXPECT_EQ(stageTex[4], nullptr);
  // Unit 15 was filled through a vertex stage, so destruction has to clear those stages as well as
  // the pixel ones.
  EXPECT_EQ(stageTex[15], nullptr);
  cube->destroy();
}

TEST_F(Textures, BadStagesAndKinds)
{
  LogRecorder log;
  BaseTexture *a = d3d::create_tex(nullptr, 8, 8, 0, 1, "a");
  // Clearing a negative pixel stage is accepted and logs no error, while a real texture there is
  // refused. Vertex stages refuse the negative number even for null.
  EXPECT_TRUE(d3d::settex(-1, nullptr));
  EXPECT_TRUE(log.texts(LOGLEVEL_ERR).empty());
  EXPECT_FALSE(d3d::settex(-1, a));
  EXPECT_NE(std::string(d3d::get_last_error()).find("invalid stage number -1"), std::string::npos);
  EXPECT_FALSE(d3d::settex_vs(-1, nullptr));
  EXPECT_NE(std::string(d3d::get_last_error()).find("invalid VS stage number"), std::string::npos);
  // The first argument picks the kind of stage; 0 and 3 are refused, and STAGE_PS goes to the same
  // stageTex slot that settex uses.
  EXPECT_FALSE(d3d::set_tex(0, 1, a));
  EXPECT_FALSE(d3d::set_tex(3, 1, a));
  EXPECT_TRUE(d3d::set_tex(STAGE_PS, 1, a));
  EXPECT_EQ(stageTex[1], a);
  a->destroy();
}

TEST_F(Textures, BindingForDriverWorkMarksTheUnit)
{
  BaseTexture *a = d3d::create_tex(nullptr, 8, 8, 0, 1, "a");
  d3d::settex(0, a);
  texvalid();
  EXPECT_EQ(texUnits[0].dirtyMask, 0u);
  bind_and_markla(GL_TEXTURE_2D, bt(a)->desc.glTex);
  EXPECT_EQ(texUnits[0].dirtyMask, 0u) << "the unit already holds it";
  // Binding another name behind the stage's back must mark unit 0, or texvalid would see nothing
  // to do and leave that name bound.
  bind_and_markla(GL_TEXTURE_2D, 999);
  EXPECT_EQ(texUnits[0].dirtyMask, 1u);
  gl.clearCalls();
  texvalid();
  EXPECT_EQ(gl.calls(), V{call("glBindTexture", GL_TEXTURE_2D, bt(a)->desc.glTex)}) << "the stage's texture comes back";

  gl.clearCalls();
  // Describing a texture means binding it for the query, so the unit's former binding has to be
  // restored, which the last recorded call shows.
  String s = get_attachment_desc(GL_TEXTURE, 77);
  EXPECT_STREQ(s.str(), "GL_TEXTURE 64x32, 0x8058");
  EXPECT_EQ(gl.calls().back(), call("glBindTexture", GL_TEXTURE_2D, bt(a)->desc.glTex)) << "the unit's binding is put back";
  // An attachment type the function does not know gives a question mark and zero sizes.
  EXPECT_STREQ(get_attachment_desc(0x1234, 1).str(), "? 0x0, 0x0000");
  a->destroy();
}

TEST_F(Textures, UsageMarksAndABrokenId)
{
  BaseTexture *a = d3d::create_tex(nullptr, 8, 8, 0, 1, "a");
  unsigned prevFrame = zarvo_frame_no;
  zarvo_frame_no = 40;
  // Binding already stamps the texture with the current frame; texstate_markLastFrameUsed renews
  // the stamp for textures that stay bound.
  d3d::settex(0, a);
  EXPECT_EQ(a->getLFU(), 40);
  zarvo_frame_no = 41;
  texstate_markLastFrameUsed();
  EXPECT_EQ(a->getLFU(), 41);

  a->setTexId(-1);
  zarvo_frame_no = 42;
  texstate_markLastFrameUsed(); // no managed id passes
  EXPECT_EQ(a->getLFU(), 42);
  {
    testsupport::FatalRecorder fatals;
    // An id of -2 is reported as fatal, in contrast to -1. The recorder lives only in this block,
    // and the id is set back to -1 before the texture is destroyed.
    a->setTexId(-2);
    zarvo_frame_no = 43;
    texstate_markLastFrameUsed();
    EXPECT_EQ(fatals.messages(), V{"Broken texture (tid=-2)"});
  }
  a->setTexId(-1);
  zarvo_frame_no = prevFrame;
  a->destroy();
}

TEST_F(Textures, ReportListsBiggestFirstAndCollapsesRuns)
{
  std::vector<BaseTexture *> made;
  for (int i = 0; i < 3; i++) made.push_back(d3d::create_tex(nullptr, 64, 64, 0, 1, "same"));
  made.push_back(d3d::create_tex(nullptr, 256, 256, 0, 1, "big"));
  made.push_back(d3d::create_cubetex(64, 0, 1, "cube"));
  unsigned n = 0, total = 0;
  std::string r = d3d::get_texture_statistics(&n, &total);
  EXPECT_EQ(n, 5u);
  // At 4 bytes a texel, the big texture is 256 KB, each small one 16 KB and the cube 6 * 16 = 96
  // KB: 400 KB, or 409600 bytes. That is less than a megabyte, hence the 0M figures.
  EXPECT_EQ(total, (256u + 3 * 16 + 96) * 1024);
  EXPECT_EQ(r.rfind("TOTAL: 0M\n5 textures: 0M (409600), 2d: 0M (311296), cube: 0M (98304), vol: 0M (0), arr 0M (0)\n", 0), 0u)
      << r;
  size_t big = r.find("'big'"), cube = r.find("'cube'"), same = r.find("3x   16K q1  2d ");
  EXPECT_LT(big, cube);
  EXPECT_LT(cube, same);
  // A missing entry is npos, the largest value, and would pass the comparison above, so its
  // presence is checked separately.
  EXPECT_NE(same, std::string::npos) << r;
  EXPECT_NE(r.find("  256K q1  2d   256x256 x  1,  1, PIXFMT_A8R8G8B8 - 'big' LFU="), std::string::npos) << r;
  for (BaseTexture *t : made) t->destroy();

  // A report longer than the buffer ends after 131071 characters.
  made.clear();
  for (int i = 0; i < 2000; i++)
  {
    // Every name is different, so the entries do not collapse into one counted line and the report
    // outgrows its buffer.
    char name[32];
    snprintf(name, sizeof(name), "t%04d", i);
    made.push_back(d3d::create_tex(nullptr, 4, 4, 0, 1, name));
  }
  r = d3d::get_texture_statistics(nullptr, nullptr);
  EXPECT_EQ(r.size(), 131071u);
  for (BaseTexture *t : made) t->destroy();
}
} // namespace

namespace
{
// Kept at namespace scope because the release hook is a plain function pointer and cannot carry
// state. The test zeroes it before use.
int released = 0;
void count_release(BaseTexture *)
{
  released++;
}

TEST_F(Textures, ReleasingToTheStubBorrowsItsName)
{
  BaseTexture *stub = d3d::create_tex(nullptr, 4, 4, TEXCF_RTARGET, 1, "stub");
  BaseTexture *t = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "streamed");
  TexQualityAndUsageControl::texStub.push_back(stub);
  BaseTex &b = *get_base_tex(t);
  // Index 0 refers to the stub just pushed; releasing the texture looks up its replacement name
  // through this index.
  b.quality.stubIdx = 0;
  b.quality.dataSizeKB[2] = 16;
  EXPECT_EQ(t->getQualityLevelDataSzKB(-2), 16);
  EXPECT_EQ(t->getQualityLevelDataSzKB(-1), 0);
  auto prevHook = tql::on_tex_released;
  tql::on_tex_released = &count_release;
  released = 0;
  // Read before the release, which overwrites the texture's own name with the stub's.
  const GLuint own = b.desc.glTex, stubName = get_base_tex(stub)->desc.glTex;
  gl.clearCalls();
  // Requesting level -1 releases the texture: its own GL name is deleted, the hook runs once, the
  // stored size in slot 2 drops to 0 and the stub's name takes over.
  t->setReqQualityLevel(-1);
  EXPECT_EQ(gl.calls(), V{call("glDeleteTextures", 1, own)});
  EXPECT_EQ(released, 1);
  EXPECT_EQ((std::vector<int>{t->getReqQualityLevel(), t->getCurQualityLevel(), b.quality.dataSizeKB[2]}),
            (std::vector<int>{-1, -1, 0}));
  EXPECT_EQ(b.desc.glTex, stubName) << "it samples as its stub";
  gl.clearCalls();
  t->setReqQualityLevel(-1);
  // Once the name is borrowed, neither a repeated release nor destruction may delete it, because
  // the stub and other textures sharing it would lose their image.
  EXPECT_EQ(gl.countCalls("glDeleteTextures"), 0) << "the name is the stub's";
  t->destroy();
  EXPECT_EQ(gl.countCalls("glDeleteTextures"), 0) << "the stub's texture stays";
  EXPECT_EQ(released, 1);
  tql::on_tex_released = prevHook;
  // The list is emptied before the stub is destroyed, so it never holds a pointer to a dead
  // texture.
  TexQualityAndUsageControl::texStub.clear();
  stub->destroy();
}
} // namespace
