// The texture quality control on the recording fake GL: the size rules of
// both level sets, the "texStreaming" settings (stub textures, gaps, reused
// slots, bad blocks, the quota, bias groups and their patterns), usage
// marking with the end-of-frame hand-over, and the GPU information entries.
#include "support/fakeGl.h"

#include <glTex.h>
#include <texMemMgr.h>
#include <texUtils.h>

#include <3d/baseTexture.h>
#include <3d/ddsxTex.h>
#include <3d/drv3d.h>
#include <3d/tql.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>
#include <util/delayedActions.h>
#include <util/str.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>

#include <gtest/gtest.h>

#include <string.h>

using namespace fakegl;
using namespace drv3d_gl3;

namespace
{
// The volume limit stays at 256 whatever max_tex is, so a volume can be too large for a device
// that still takes a 2D texture of the same width.
Driver3dDesc device(int max_tex = 2048)
{
  Driver3dDesc d{};
  d.minTexWidth = d.minTexHeight = d.minCubeSize = d.minVolSize = 1;
  d.maxTexWidth = d.maxTexHeight = d.maxCubeSize = max_tex;
  d.maxVolSize = 256;
  return d;
}

// A block_shift of 0 makes an uncompressed header of 32 bits a pixel, so 64x64 takes 16384 bytes.
// Any other value makes a block-compressed one, where the size follows from blockShift and
// bitsPerPixel stays 0.
ddsx::Header header(int w, int h, int levels, int block_shift, uint32_t flags = 0, int depth = 0)
{
  ddsx::Header hdr{};
  hdr.label = ddsx::Header::LABEL;
  hdr.d3dFormat = block_shift ? 0x35545844 : 21;
  hdr.w = (uint16_t)w, hdr.h = (uint16_t)h, hdr.levels = (uint8_t)levels, hdr.flags = flags, hdr.depth = (uint16_t)depth;
  hdr.blockShift = block_shift & 15;
  hdr.bitsPerPixel = block_shift ? 0 : 32;
  return hdr;
}

// The first row is the full level set as setupSizes returns it, the second the reduced set and
// both data sizes as the control stores them. sizes() fills this by position, so the field order
// must match its return statement.
struct Sets
{
  int first, levels, w, h, d;
  int lqFirst, lqLevels, lqKB, fullKB;
};

Sets sizes(const ddsx::Header &hdr, int quality, const Driver3dDesc &desc = device())
{
  // A fresh control for each call keeps one case from leaking into the next. levels starts at -7,
  // a count no case expects, so a call that left it unset would show up in the checks.
  TexQualityAndUsageControl q;
  q.init(0);
  int w, h, d, levels = -7, first;
  q.setupSizes(hdr, quality, desc, w, h, d, levels, first);
  EXPECT_EQ(w, q.fullWidth);
  return {first, levels, w, h, d, q.lqFirstLevel, q.lqLevels, q.dataSizeKB[0], q.dataSizeKB[1]};
}

// Puts the quality globals back after each test.
struct QualityGlobals : testing::Test
{
  // These initialisers run when the fixture is built, before the test body can change the globals.
  // A derived fixture's destructor runs before this one, so its textures are closed while the
  // test's values still hold.
  int maxSize = tql::lq_tex_max_size;
  bool split = tql::lq_not_more_than_split_bq;
  ~QualityGlobals()
  {
    tql::lq_tex_max_size = maxSize, tql::lq_not_more_than_split_bq = split;
    // The bias table is emptied, not restored: a test that needs rows must add them itself.
    tql::mip_bias_gr.clear();
  }
};
using SetupSizes = QualityGlobals;
} // namespace

TEST_F(SetupSizes, TheLargeDxt5ExampleAtHighAndLow)
{
  const ddsx::Header hdr = header(2048, 2048, 12, 4);
  const Sets high = sizes(hdr, 0);
  EXPECT_EQ(high.first, 0);
  EXPECT_EQ(high.levels, 12);
  EXPECT_EQ(high.w, 2048);
  EXPECT_EQ(high.lqFirst, 0);
  // The 12 levels hold 5592432 bytes, about 5461.4 KB, and the expected figure is that rounded up
  // to a multiple of 4 KB. From level 2 on, 349552 bytes or about 341.4 KB become 344 in the same
  // way.
  EXPECT_EQ(high.lqKB, 5464);
  EXPECT_EQ(high.fullKB, 5464);
  const Sets low = sizes(hdr, 2);
  EXPECT_EQ(low.first, 0);
  EXPECT_EQ(low.fullKB, 5464);
  // Only the reduced set moves: the full set still starts at level 0 with its size unchanged.
  // Level 2 is 512x512 and leaves 12 - 2 = 10 levels.
  EXPECT_EQ(low.lqFirst, 2);
  EXPECT_EQ(low.lqLevels, 10);
  EXPECT_EQ(low.lqKB, 344);
}

TEST_F(SetupSizes, SkipsBiasesAndDeviceLimits)
{
  struct Case
  {
    const char *what;
    ddsx::Header hdr;
    int quality;
    int first, levels, w, lqFirst;
  };
  // The levels are 64, 32, 16 and 8 wide, so a skip of 15 stops at the last one, level 3, and
  // leaves a single 8x8 level.
  ddsx::Header skip15 = header(64, 64, 4, 0);
  skip15.lowQualitySkip = 15;
  // A skip of 5 would give 64 >> 5 = 2 pixels. The start moves back to level 4, which is 4x4, and
  // 7 - 4 = 3 levels remain.
  ddsx::Header skip5 = header(64, 64, 7, 0);
  skip5.lowQualitySkip = 5;
  // Used at quality 0, where the low skip leaves the full set alone and moves only the start of
  // the reduced set. The same header is measured again at the end with the split rule off.
  ddsx::Header split = header(256, 256, 9, 0);
  split.lowQualitySkip = 3;
  ddsx::Header biased = header(256, 256, 9, 0);
  biased.ultralowQualitySkip = 2; // mip-bias group 2: row 1
  ddsx::Header past = header(16, 16, 5, 0);
  past.mediumQualitySkip = 2;
  past.lowQualitySkip = 9; // the split rule would start the reduced set past the last level
  const Case cases[] = {
      {"skip 15 on 4 levels", skip15, 2, 3, 1, 8, 3},
      {"64x64 with skip 5 starts at 4x4", skip5, 2, 4, 3, 4, 4},
      {"split: the reduced set starts at the low skip", split, 0, 0, 9, 256, 3},
      {"bias group 2 at medium", biased, 1, 0, 9, 256, 2},
      // The low skip 9 on 5 levels: the smallest level of at least 4x4.
      {"never past the last level", past, 1, 2, 3, 4, 2},
      {"too large for the device", header(4096, 4096, 13, 0), 0, 1, 12, 2048, 2},
  };
  // The table is flat, three values a group in the order high, medium, low, and groups count from
  // 1. Group 2 is therefore the row 1, 2, 3, and at quality 1 it gives the bias 2 that the
  // "biased" case expects.
  tql::mip_bias_gr.clear();
  for (int v : {0, 0, 0, 1, 2, 3}) tql::mip_bias_gr.push_back(v);
  for (const Case &c : cases)
  {
    const Sets s = sizes(c.hdr, c.quality);
    EXPECT_EQ(s.first, c.first) << c.what;
    EXPECT_EQ(s.levels, c.levels) << c.what;
    EXPECT_EQ(s.w, c.w) << c.what;
    EXPECT_EQ(s.lqFirst, c.lqFirst) << c.what;
  }
  // Without the split rule the low skip does not move the reduced set.
  tql::lq_not_more_than_split_bq = false;
  EXPECT_EQ(sizes(split, 0).lqFirst, 0);
}

TEST_F(SetupSizes, CubeAndVolumeSizes)
{
  // Cube: six faces of 64x64 RGBA (4 levels: 16384 + 4096 + 1024 + 256 bytes each).
  const Sets cube = sizes(header(64, 64, 4, 0, 0x800), 0);
  // The expected bytes go through sizeKB as well, so this checks the sum over faces and levels and
  // not the rounding.
  EXPECT_EQ(cube.fullKB, TexQualityAndUsageControl::sizeKB(6 * (16384 + 4096 + 1024 + 256)));
  EXPECT_EQ(cube.h, 64);
  EXPECT_EQ(cube.d, 1);
  // Volume 32x32x8: each level weighted by its depth (4096 x 8 + 1024 x 4 + 256 x 2 + 64).
  const Sets vol = sizes(header(32, 32, 4, 0, 0x1000, 8), 0);
  EXPECT_EQ(vol.fullKB, TexQualityAndUsageControl::sizeKB(4096 * 8 + 1024 * 4 + 256 * 2 + 64));
  EXPECT_EQ(vol.d, 8);
  // A volume larger than the device's limit shrinks until its largest side fits.
  const Sets big = sizes(header(512, 512, 6, 0, 0x1000, 16), 0);
  // 512 exceeds the volume limit of 256, so one level is dropped. All three sides halve together,
  // which takes the depth from 16 to 8.
  EXPECT_EQ(big.first, 1);
  EXPECT_EQ(big.w, 256);
  EXPECT_EQ(big.d, 8);
  // An array keeps its slice count.
  EXPECT_EQ(sizes(header(16, 16, 2, 0, 0x200000, 5), 0).d, 5);
}

// --- settings and stubs ---------------------------------------------------------------

namespace
{
// Members are built in order, so the thread and the fake GL are in place before the constructor
// body links the entry points, and prevDesc holds the description from before the body changes it.
struct Streaming : QualityGlobals
{
  DriverOnThisThread onThisThread;
  FakeGl gl;
  testsupport::AssertRecorder asserts;
  testsupport::SettingsBlock settings;
  Driver3dDesc prevDesc = drv_desc;

  Streaming()
  {
    // The names must be known before link_gl looks them up.
    gl.knowRequired();
    link_gl(nullptr);
    EXPECT_TRUE(initPixelFormats(&gl_info));
    gl_info.max_texture_size = 4096;
    drv_desc = device(4096);
    drv_desc.maxPixelStages = 16;
    drv_desc.capsB = 1;
  }
  ~Streaming()
  {
    // The destructor body runs before the members are destroyed, so the textures go while the fake
    // GL still answers. Once gl is gone, the entry-point pointers are null.
    close_textures();
    close_info(&gl_info);
    drv_desc = prevDesc;
    tql::mem_quota_kb = 0;
  }
  // The text must be loaded before init_textures, which acts on it. A failed ASSERT_TRUE leaves
  // only this helper, not the calling test, and init_textures is then not run.
  void start(const char *text)
  {
    ASSERT_TRUE(settings.blk.loadText(text, (int)strlen(text)));
    init_textures();
  }
  static Tab<BaseTexture *> &stubs() { return TexQualityAndUsageControl::texStub; }
  static std::string name(int slot) { return get_base_tex(stubs()[slot])->statName; }
};
} // namespace

TEST_F(Streaming, BuiltInStubsOfEachKindFromTheSmallImage)
{
  start("");
  ASSERT_EQ(stubs().size(), 4);
  const int kinds[4] = {RES3D_TEX, RES3D_CUBETEX, RES3D_VOLTEX, RES3D_ARRTEX};
  const char *names[4] = {"texStub:tex", "texStub:cube", "texStub:vol", "texStub:arr"};
  for (int i = 0; i < 4; i++)
  {
    ASSERT_NE(stubs()[i], nullptr) << i;
    EXPECT_EQ(stubs()[i]->restype(), kinds[i]);
    EXPECT_EQ(name(i), names[i]);
    EXPECT_TRUE(get_base_tex(stubs()[i])->desc.hasData) << names[i];
    EXPECT_TRUE(get_base_tex(stubs()[i])->desc.cflg & TEXCF_SRGB_SAMPLED);
  }
  EXPECT_EQ(tql::mem_quota_kb, 0) << "no GPU memory size is known";
  // With no biasGroup blocks, the table holds just the default row of three values, and a pack
  // name falls into group 1.
  EXPECT_EQ(tql::get_mip_bias_group_for_pack("anything"), 1);
  EXPECT_EQ(tql::mip_bias_gr.size(), 3);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(Streaming, StubBlocksWithGapsReusedSlotsAndAliases)
{
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  start("texStreaming{\n"
        "  stubTex{ idx:i=1; color:c=255,0,0,255; }\n"
        "  stubTex{ idx:i=3; type:t=\"cube\"; gamma1:b=yes; }\n"
        "  stubTex{ idx:i=1; tag:t=\"again\"; }\n"
        "  stubTex{ idx:i=3; alias:b=yes; }\n"
        "}\n");
  // The four built-in stubs take slots 0 to 3 and a block with idx n takes slot n + 3. The highest
  // idx here is 3, which makes 7 slots, and the unused idx 2 leaves slot 5 to be filled with the
  // stub of slot 0.
  ASSERT_EQ(stubs().size(), 7);
  EXPECT_EQ(name(4), "texStub2:tex");
  EXPECT_EQ(stubs()[5], stubs()[0]) << "idx 2 was never defined";
  EXPECT_EQ(name(6), "texStub4:cube");
  EXPECT_FALSE(get_base_tex(stubs()[6])->desc.cflg & TEXCF_SRGB_SAMPLED) << "gamma1: linear";
  // Two blocks repeat an idx, but only the one without alias:b=yes is reported. The gap is
  // reported last, after the blocks have been read.
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (std::vector<std::string>{"stubTex tag=again tries to use already used idx=2, skipped",
                                                               "texStub 1 is not defined, inited with default"}));
  // Closing destroys each stub once, however many slots share it.
  close_textures();
  EXPECT_EQ(stubs().size(), 0);
  EXPECT_EQ(tex_list, nullptr);
  // Starts the textures again so that the close_textures in the fixture's destructor has a
  // matching init.
  init_textures();
}

TEST_F(Streaming, BadStubBlocksAreFatalAndTheRestIsRead)
{
  // Records the fatal errors so that the test can go on and check what is read after them.
  testsupport::FatalRecorder fatals;
  start("texStreaming{\n"
        "  stubTex{ idx:i=0; }\n"
        "  stubTex{ idx:i=2; type:t=\"sphere\"; }\n"
        "  stubTex{ idx:i=1; type:t=\"vol\"; }\n"
        "  lqTexMaxSizeKB:i=256\n"
        "}\n");
  EXPECT_EQ(fatals.messages(), (std::vector<std::string>{"bad idx:i=0 in block #0 of texStreaming",
                                                         "bad type:i=sphere in block #1 of texStreaming"}));
  // The rejected block with idx 2 reserves no slot, so only idx 1 adds to the four built-in stubs.
  // The messages count blocks from 0 in file order, whatever their idx.
  ASSERT_EQ(stubs().size(), 5);
  EXPECT_EQ(stubs()[4]->restype(), RES3D_VOLTEX);
  EXPECT_EQ(tql::lq_tex_max_size, 256 * 1024);
}

TEST_F(Streaming, QuotaAndBiasGroups)
{
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  start("texStreaming{\n"
        "  forceGpuMemMB:i=2048; memReservePromille:i=100\n"
        "  lqMipBiasHQ:i=1; lqMipBiasLQ:i=3\n"
        "  biasGroup{ pack_re:t=\"^ui_\"; lqMipBiasMQ:i=2; }\n"
        "  biasGroup{ pack_re:t=\"(\"; }\n"
        "  biasGroup{ lqMipBiasHQ:i=5; }\n"
        "}\n");
  // 2 GB: the reserve is max(209715, 65536) KB.
  EXPECT_EQ(tql::mem_quota_kb, 2097152 - 209715);
  EXPECT_EQ(tql::mip_bias_gr.size(), 12);
  // The first row is the default one, and each biasGroup copies it and replaces only the values it
  // sets: the first block turns 1, 0, 3 into 1, 2, 3.
  const int rows[12] = {1, 0, 3, 1, 2, 3, 1, 0, 3, 5, 0, 3};
  for (int i = 0; i < 12; i++) EXPECT_EQ(tql::mip_bias_gr[i], rows[i]) << i;
  // Patterns exist only for the biasGroup blocks, so pattern i belongs to row i + 1 and to group i
  // + 2.
  ASSERT_EQ(tql::mip_bias_gr_re.size(), 3);
  EXPECT_EQ(tql::mip_bias_gr_re[1], nullptr) << "the row stays, the pattern does not";
  bool said = false;
  for (const std::string &t : log.texts(LOGLEVEL_ERR)) said |= t == "invalid regexp ( in biasGroup[2]";
  EXPECT_TRUE(said);
  // The pattern is "^ui_", so this also checks that matching ignores case.
  EXPECT_EQ(tql::get_mip_bias_group_for_pack("UI_common"), 2);
  EXPECT_EQ(tql::get_mip_bias_group_for_pack("tanks"), 4) << "the empty pattern takes every other pack";

  // Forced quota, and bounds.
  close_textures();
  // Drops the previous settings, so that the quota comes from the next text alone.
  settings.blk.clearData();
  start("texStreaming{ forceGpuMemMB:i=64; maxMemQuotaKB:i=1000; minMemQuotaKB:i=500; }");
  EXPECT_EQ(tql::mem_quota_kb, 500) << "64 MB less a 64 MB reserve is 0, raised to the minimum";
  close_textures();
  settings.blk.clearData();
  start("texStreaming{ forceMemQuotaKB:i=12345; }");
  EXPECT_EQ(tql::mem_quota_kb, 12345);
}

TEST_F(Streaming, StreamingOffMakesNoStubs)
{
  start("texStreaming{ enableStreaming:b=no; lqTexMaxSizeKB:i=1; }");
  EXPECT_EQ(stubs().size(), 0);
  // The 1 KB limit in the same block is not applied either: the size stays at 1 MB.
  EXPECT_EQ(tql::lq_tex_max_size, 1 << 20);
}

// --- usage and the end of a frame ---------------------------------------------------------

namespace
{
// The hooks set in the test capture nothing and report through these two variables. They outlive a
// test, so the test resets them before counting.
std::vector<std::vector<int>> hook_calls;
int frames_finished = 0;
} // namespace

TEST_F(Streaming, StubbedTexturesBoundInAFrameAreRequestedInOneCall)
{
  start("");
  const ddsx::Header hdr = header(8, 8, 1, 0);
  // a and b pass a last argument of 0 that plain leaves at its default, and only these two are
  // expected in the hook's lists.
  BaseTexture *a = d3d::alloc_ddsx_tex(hdr, 0, 0, 0, "a", nullptr, 0);
  BaseTexture *b = d3d::alloc_ddsx_tex(hdr, 0, 0, 0, "b", nullptr, 0);
  BaseTexture *plain = d3d::alloc_ddsx_tex(hdr, 0, 0, 0, "plain");
  a->setTexId(11), b->setTexId(12), plain->setTexId(13);
  hook_calls.clear();
  frames_finished = 0;
  tql::load_tex_on_usage = [](const int *ids, int n) { hook_calls.emplace_back(ids, ids + n); };
  tql::on_frame_finished = [] { frames_finished++; };
  // Runs whatever was queued earlier, so that the counts below come from the loop alone.
  perform_delayed_actions();

  for (unsigned frame : {100u, 101u})
  {
    // a and b are marked twice in a frame, yet each id must reach the hook once, in order of first
    // use.
    for (BaseTexture *t : {a, b, a, plain, b}) get_base_tex(t)->quality.updateFrameUsed(frame);
    EXPECT_EQ(get_base_tex(a)->quality.lastFrameUsed, frame);
    TexQualityAndUsageControl::onFrameFinished();
    // At frame 100 no call has been made and at 101 only that of the frame before, so
    // onFrameFinished merely queues the hand-over.
    EXPECT_TRUE(hook_calls.size() == frame - 100) << "nothing runs before the delayed actions";
    perform_delayed_actions();
  }
  EXPECT_EQ(hook_calls, (std::vector<std::vector<int>>{{11, 12}, {11, 12}}));
  EXPECT_EQ(frames_finished, 2);
  // A frozen texture (its data loading) is not marked.
  get_base_tex(a)->quality.lastFrameUsed = TexQualityAndUsageControl::FRAME_FROZEN;
  get_base_tex(a)->quality.updateFrameUsed(102);
  EXPECT_EQ(get_base_tex(a)->quality.lastFrameUsed, (uint32_t)TexQualityAndUsageControl::FRAME_FROZEN);
  TexQualityAndUsageControl::onFrameFinished();
  perform_delayed_actions();
  // With the frozen texture as the only one touched, the frame has nothing to request and the hook
  // is not called a third time.
  EXPECT_EQ(hook_calls.size(), 2u);

  // The hooks are global, so they are cleared before later tests can reach them.
  tql::load_tex_on_usage = nullptr;
  tql::on_frame_finished = nullptr;
  a->destroy(), b->destroy(), plain->destroy();
}

TEST(GpuInfo, ThisPlatformKnowsNothing)
{
  String desc, text, vendor;
  // The outputs start with non-empty values, so the empty strings and zeros checked below must
  // have been written by the call.
  desc = String("x"), text = String("y"), vendor = String("kept");
  uint32_t version[4] = {1, 2, 3, 4};
  ZarvoDateTime date;
  memset(&date, 0x5A, sizeof(date));
  EXPECT_EQ(d3d::guess_gpu_vendor(&desc, version, &date, &text), D3D_VENDOR_NONE);
  EXPECT_EQ(desc.length(), 0);
  EXPECT_EQ(text.length(), 0);
  EXPECT_EQ(version[0] | version[1] | version[2] | version[3], 0u);
  EXPECT_EQ(date.year, 0);
  EXPECT_EQ(date.microsecond, 0u);
  // Every output is optional.
  EXPECT_EQ(d3d::guess_gpu_vendor(), D3D_VENDOR_NONE);
  // With 0 reported here, the quota stays 0 unless the settings force a memory size or a quota.
  EXPECT_EQ(d3d::get_dedicated_gpu_memory_size_kb(), 0);
  EXPECT_EQ(d3d::get_free_dedicated_gpu_memory_size_kb(), 0);
  d3d::get_video_vendor_str(vendor);
  // Unlike guess_gpu_vendor, this call leaves its string as it was.
  EXPECT_STREQ(vendor.str(), "kept");
  EXPECT_FALSE(d3d::get_gpu_freq(vendor));
  EXPECT_EQ(d3d::get_gpu_temperature(), 0);
  EXPECT_EQ(d3d::get_display_scale(), 1.0f);
}
