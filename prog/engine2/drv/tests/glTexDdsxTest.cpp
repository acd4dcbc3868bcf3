// DDSx textures on the recording fake GL: the header's surface sizes, the
// mapping of a file's levels onto a texture's, the refusals, packed data cut
// short, creation from memory, quality switches through a stub, the
// system-memory copy, and the CPU mip chains (the working block, paired
// differences, the lock that fails half-way).
#include "support/fakeGl.h"

#include <genmip.h>
#include <glTex.h>
#include <texUtils.h>

#include <3d/baseTexture.h>
#include <3d/ddsxTex.h>
#include <3d/drv3d.h>
#include <3d/tql.h>
#include <image/dxtDecompress.h>
#include <image/imageFunctions.h>
#include <image/manualDxt.h>
#include <image/texImage32.h>
#include <ioSys/memIo.h>
#include <startup/globals.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>

#include <gtest/gtest.h>

#include <string.h>

using namespace fakegl;
using namespace drv3d_gl3;
using namespace testsupport;

namespace
{
BaseTex *bt(BaseTexture *t)
{
  return get_base_tex(t);
}

ddsx::Header header_of(const Bytes &f)
{
  ddsx::Header h;
  // The bytes are copied out, so the buffer needs no particular alignment. It must hold at least a
  // whole header.
  memcpy(&h, f.data(), sizeof(h));
  return h;
}

// An uncompressed A8R8G8B8 file whose level l is filled with byte 0x10 + l.
DdsxDesc rgba_desc(int w, int h, int levels, uint32_t flags = 0)
{
  DdsxDesc d;
  // Flag 0x8000 is set on every description made here. The size and level count are stored
  // unchecked, so a test can also ask for impossible ones, such as 40 levels.
  d.format = PIXFMT_A8R8G8B8, d.bitsPerPixel = 32, d.flags = flags | 0x8000;
  d.w = (uint16_t)w, d.h = (uint16_t)h, d.levels = (uint8_t)levels;
  return d;
}

Bytes levels_body(const DdsxDesc &d)
{
  // Surfaces are listed from level 0 down to the smallest, with the faces of one level side by
  // side. A cube of two levels gives 12 surfaces, the first six filled with 0x10 and the rest with
  // 0x11.
  std::vector<Bytes> s;
  const int faces = (d.flags & 0x800) ? 6 : 1;
  for (int l = 0; l < d.levels; l++)
    for (int f = 0; f < faces; f++) s.push_back(Bytes(ddsx_surface_size(d, l), (unsigned char)(0x10 + l)));
  return ddsx_body(d, s);
}

Bytes rgba_file(int w, int h, int levels, uint32_t flags = 0, DdsxPack pack = DdsxPack::none)
{
  DdsxDesc d = rgba_desc(w, h, levels, flags);
  // The packing is set before the body is made, because the body and the file writer are given the
  // same description.
  d.pack = pack;
  return write_ddsx(d, levels_body(d));
}

// Fixture for loading DDSx files with no screen or render targets. It links the fake GL, sets wide
// device limits and records the uploaded bytes by level in gl.uploads.
struct Ddsx : testing::Test
{
  DriverOnThisThread onThisThread;
  FakeGl gl;
  testsupport::AssertRecorder asserts;
  // Copied before the constructor body changes the limits; the destructor writes it back, so a
  // test may lower them freely.
  Driver3dDesc prevDesc = drv_desc;
  testsupport::SettingsBlock settings; // no stub textures: the tests make their own

  Ddsx()
  {
    // Streaming is switched off before init_textures() runs. Tests that need stubs put them in the
    // stub list themselves.
    settings.blk.addNewBlock("texStreaming")->setBool("enableStreaming", false);
    gl.knowRequired();
    link_gl(nullptr);
    EXPECT_TRUE(initPixelFormats(&gl_info));
    gl_info.max_texture_size = 16384;
    drv_desc.maxPixelStages = 16;
    drv_desc.capsB = 1;
    // A minimum of 1 lets the tests create 1x1 textures, which they use as stubs and as the
    // smallest levels.
    drv_desc.minTexWidth = drv_desc.minTexHeight = drv_desc.minCubeSize = drv_desc.minVolSize = 1;
    drv_desc.maxTexWidth = drv_desc.maxTexHeight = drv_desc.maxCubeSize = 16384;
    drv_desc.maxVolSize = 2048;
    init_textures();
    gl.captureUploads = true;
    gl.clearCalls();
  }
  ~Ddsx()
  {
    close_textures();
    close_info(&gl_info);
    drv_desc = prevDesc;
  }

  // Texture levels given data by sub-image uploads, in order.
  std::vector<int> uploadedLevels(const char *fn = "glTexSubImage2D") const
  {
    std::vector<int> r;
    for (const std::string &c : gl.calls())
      if (c.rfind(std::string(fn) + "(", 0) == 0)
      {
        // The level is the second argument, so the number after the first comma is taken.
        // "glTexSubImage2D(3553, 7, 0" gives 7, as atoi stops at the next comma.
        size_t a = c.find(", ") + 2;
        r.push_back(atoi(c.c_str() + a));
      }
    return r;
  }
  std::vector<std::string> mipRange() const
  {
    std::vector<std::string> r;
    for (const std::string &c : gl.calls())
      if (c.find("(3553, 33084,") != std::string::npos || c.find("(3553, 33085,") != std::string::npos) r.push_back(c);
    return r;
  }
  static Texture *tex2d(BaseTexture *t) { return static_cast<Texture *>(t); }
  static std::string lastError() { return d3d::get_last_error(); }
};

TEST(DdsxHeader, SurfaceSizeTable)
{
  // With shift 0 the size comes from bits per pixel: 64 * 32 * 32 / 8 = 8192. With shift 3 it
  // comes from 4x4 blocks of 1 << 3 bytes: 64x64 is 16 * 16 * 8 = 2048, and a row of blocks is
  // 128. Flag 0x100000 selects the alternate rules.
  struct Row
  {
    int w, h, bpp, shift, flags, level, size, pitch;
  } rows[] = {
      {64, 32, 32, 0, 0, 0, 8192, 256},              // uncompressed
      {64, 32, 32, 0, 0, 6, 4, 4},                   // both sides clamp to 1
      {64, 64, 0, 3, 0, 0, 2048, 128},               // DXT1
      {64, 64, 0, 4, 0, 4, 16, 16},                  // DXT5 at 4x4
      {2, 2, 0, 4, 0, 0, 16, 16},                    // a block at least
      {60, 32, 4, 1, 0x100000, 0, 1024, 128},        // alternate rule, k = 1
      {60, 32, 4, 2, 0x100000, 0, 960, 120},         // k = 0
      {64, 32, 4, 2, 0x100000, 4, 32, 16},           // at least 2 x 2
      {64, 32, 0, 5, 0x100000, 0, 2048, 256},        // 4-pixel blocks
      {64, 32, 0, 6, 0x100000, 0, 512, 128},         // 8-pixel blocks
      {64, 32, 0, 7, 0x100000, 0, 160, 80},          // 12-pixel blocks
      {8, 8, 0, 7, 0x100000, 0, 16, 16},             // one block
      {64, 32, 0, 3, 0x100000, 0, 0, 0},             // no rule
      {65535, 65535, 65535, 0, 0, 0, 2147483647, 0}, // beyond an int
      // Shifts by level go modulo 32, as the processor's shifts do.
      {64, 64, 0, 3, 0, 29, 8, 0},           // 64 >> 31
      {64, 64, 0, 3, 0, 30, 32768, 0},       // 64 >> 0
      {64, 64, 0, 3, 0, 31, 8192, 0},        // 64 >> 1
      {64, 32, 32, 0, 0, 32, 8192, 0},       // level 32 is level 0
      {64, 32, 32, 0, 0, 63, 4, 0},          // and 63 is 31
      {60, 32, 4, 1, 0x100000, 29, 2144, 0}, // (60 + 7) >> 32, (32 + 3) >> 31
      {64, 32, 0, 5, 0x100000, 32, 2048, 0},
  };
  for (const Row &r : rows)
  {
    // The braces zero the header, so fields the row does not set cannot affect the result.
    ddsx::Header h{};
    h.w = (uint16_t)r.w, h.h = (uint16_t)r.h, h.bitsPerPixel = (uint16_t)r.bpp, h.blockShift = r.shift & 15;
    h.flags = (uint32_t)r.flags;
    EXPECT_EQ(h.getSurfaceSz(r.level), r.size) << r.w << "x" << r.h << " shift " << r.shift << " level " << r.level;
    // A zero pitch in the table means that the pitch is not compared for that row.
    if (r.pitch)
    {
      EXPECT_EQ(h.getSurfacePitch(r.level), r.pitch) << r.w << "x" << r.h << " shift " << r.shift;
    }
  }
}

TEST_F(Ddsx, FewerFileLevelsGoToTheSmallestTextureLevelsUnlessItIsAnHqPart)
{
  // T = 10 (512x512) from a 3-level 4x4 file.
  for (bool hq : {false, true})
  {
    BaseTexture *t = d3d::create_tex(nullptr, hq ? 4 : 512, hq ? 4 : 512, TEXFMT_A8R8G8B8, hq ? 3 : 10, "t");
    if (hq)
    {
      // An HQ part: the file's levels start at level 0 of a texture with more levels.
      bt(t)->desc.wd = bt(t)->desc.ht = 4, bt(t)->desc.levels = 10;
    }
    // The files differ in flag 0x80000 alone. Without it three levels go to the end of a ten-level
    // texture, 10 - 3 = 7 onwards; with it they start at level 0.
    const Bytes f = rgba_file(4, 4, 3, hq ? 0x80000 : 0);
    InPlaceMemLoadCB crd(f.data(), (int)f.size());
    gl.clearCalls();
    ASSERT_TRUE(tex2d(t)->loadDdsx(crd, 0, 0)) << lastError();
    if (!hq)
    {
      EXPECT_EQ(uploadedLevels(), (std::vector<int>{7, 8, 9}));
      // Level 7 of 512x512 is 4x4, which is 64 bytes, and 0x10 shows that it came from level 0 of
      // the file.
      EXPECT_EQ(gl.uploads[7], Bytes(64, 0x10));
      // The sampled range is narrowed to the three levels that received data.
      EXPECT_EQ(bt(t)->desc.baseLevel, 7u);
      EXPECT_EQ(bt(t)->desc.maxLevel, 9u);
    }
    else
    {
      EXPECT_EQ(uploadedLevels(), (std::vector<int>{0, 1, 2}));
      EXPECT_EQ(bt(t)->desc.baseLevel, 0u);
      // The range of an HQ part is not cut to the levels in the file: it runs to the last of the
      // ten.
      EXPECT_EQ(bt(t)->desc.maxLevel, 9u);
    }
    t->destroy();
  }
}

TEST_F(Ddsx, AFirstLevelPastTheFileTakesItsLastOrAllOfIt)
{
  const Bytes f = rgba_file(512, 512, 10);
  {
    BaseTexture *one = d3d::create_tex(nullptr, 1, 1, TEXFMT_A8R8G8B8, 1, "one");
    InPlaceMemLoadCB crd(f.data(), (int)f.size());
    gl.clearCalls();
    // Level 12 lies past the ten in the file. The one-level texture gets the last, level 9, whose
    // fill is 0x10 + 9 = 0x19 and whose single pixel takes 4 bytes.
    ASSERT_TRUE(tex2d(one)->loadDdsx(crd, 1, 12)) << lastError();
    EXPECT_EQ(uploadedLevels(), std::vector<int>{0});
    EXPECT_EQ(gl.uploads[0], Bytes(4, 0x19));
    one->destroy();
  }
  BaseTexture *ten = d3d::create_tex(nullptr, 512, 512, TEXFMT_A8R8G8B8, 10, "ten");
  InPlaceMemLoadCB crd(f.data(), (int)f.size());
  gl.clearCalls();
  // The arguments are the same as above, yet all ten levels are loaded here because the texture
  // has room for them.
  ASSERT_TRUE(tex2d(ten)->loadDdsx(crd, 1, 12)) << lastError();
  EXPECT_EQ(uploadedLevels(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ten->destroy();
}

TEST_F(Ddsx, SmallestFirstSkipsTheSmallLevelsAndStopsAfterTheFirstWanted)
{
  // Levels 0..4 stored 4, 3, 2, 1, 0; a 2-level texture at file level 1 wants 1 and 2.
  const Bytes f = rgba_file(16, 16, 5, 0x40000);
  BaseTexture *t = d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 2, "t");
  InPlaceMemLoadCB crd(f.data(), (int)f.size());
  gl.clearCalls();
  ASSERT_TRUE(tex2d(t)->loadDdsx(crd, 2, 1)) << lastError();
  // File levels 4 and 3 are passed over. File level 2 then arrives first and goes to texture level
  // 1, and file level 1 goes to texture level 0, so the uploads run backwards.
  EXPECT_EQ(uploadedLevels(), (std::vector<int>{1, 0}));
  EXPECT_EQ(gl.uploads[0], Bytes(8 * 8 * 4, 0x11));
  EXPECT_EQ(gl.uploads[1], Bytes(4 * 4 * 4, 0x12));
  // Level 0 (16x16, 1024 bytes) was never read.
  EXPECT_EQ(crd.tell(), (int)f.size() - 1024);
  t->destroy();
}

TEST_F(Ddsx, MismatchesAreRefusedBeforeOrWhileReading)
{
  // Each case spoils one property of an otherwise matching 8x8 file, so the error text shows which
  // check stopped the load.
  struct Case
  {
    const char *what;
    Bytes file;
    const char *error;
  } cases[] = {
      {"format",
       []
       {
         DdsxDesc d = rgba_desc(8, 8, 1);
         d.format = PIXFMT_X8R8G8B8;
         return write_ddsx(d, levels_body(d));
       }(),
       "non-matching DDSx format"},
      {"size", rgba_file(16, 8, 1), "non-matching DDSx size, 16x8 != 8x8 start_level=0"},
      {"pitch",
       []
       {
         DdsxDesc d = rgba_desc(8, 8, 1);
         // The format still matches, so the load gets as far as the data. At 24 bits a row is 24
         // bytes, while the texture's row is 32.
         d.bitsPerPixel = 24;
         return write_ddsx(d, levels_body(d));
       }(),
       "can't read texdata <t>"},
      {"truncated",
       []
       {
         Bytes f = rgba_file(8, 8, 1);
         // One byte less is enough: the header is intact and the last surface cannot be read
         // whole.
         f.resize(f.size() - 1);
         return f;
       }(),
       "can't read texdata <t>, comp=00000000"},
  };
  for (const Case &c : cases)
  {
    testsupport::LogRecorder log({LOGLEVEL_ERR});
    BaseTexture *t = d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "t");
    InPlaceMemLoadCB crd(c.file.data(), (int)c.file.size());
    EXPECT_FALSE(tex2d(t)->loadDdsx(crd, 0, 0)) << c.what;
    // The text between angle brackets is the name the texture was created with.
    EXPECT_NE(lastError().find(c.error), std::string::npos) << c.what << ": " << lastError();
    if (!strcmp(c.what, "pitch"))
    {
      bool said = false;
      for (const auto &l : log.lines()) said |= l.text.find("source pitch != dest pitch") != std::string::npos;
      EXPECT_TRUE(said) << "the pitch is named before the load gives up";
    }
    t->destroy();
  }
  // Not DDSx, and not a plain texture.
  Bytes bad = rgba_file(8, 8, 1);
  bad[3] = 'X';
  BaseTexture *t = d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "t");
  InPlaceMemLoadCB c1(bad.data(), (int)bad.size());
  EXPECT_FALSE(tex2d(t)->loadDdsx(c1, 0, 0));
  EXPECT_NE(lastError().find("invalid DDSx format"), std::string::npos);
  // Flag 0x800 makes the file a cube. It is a valid DDSx file, so it is refused for its kind and
  // not for its signature.
  const Bytes cube = rgba_file(8, 8, 1, 0x800);
  InPlaceMemLoadCB c2(cube.data(), (int)cube.size());
  EXPECT_FALSE(tex2d(t)->loadDdsx(c2, 0, 0));
  EXPECT_NE(lastError().find("not DDSx plain tex"), std::string::npos);
  t->destroy();
}

TEST_F(Ddsx, PackedDataCutShortFailsAndReleasesEverything)
{
  for (DdsxPack pack : {DdsxPack::zlib, DdsxPack::lzma})
  {
    Bytes f = rgba_file(64, 64, 7, 0, pack);
    const Bytes whole = f;
    // The 32-byte header is kept and the packed part is halved, so allocation succeeds and the
    // failure comes while unpacking.
    f.resize(32 + (f.size() - 32) / 2);
    ddsx::Header h = header_of(f);
    BaseTexture *t = d3d::alloc_ddsx_tex(h, 0, 0, 0, "packed");
    ASSERT_NE(t, nullptr);
    // The contents loader takes the header separately, so the reader starts behind it.
    InPlaceMemLoadCB crd(f.data() + 32, (int)f.size() - 32);
    // Set after the allocation and just before the load, so that the mark checked below can be
    // told from the one the texture got when it was made.
    zarvo_frame_no = 77;
    EXPECT_FALSE(d3d::load_ddsx_tex_contents(t, h, crd, 0));
    EXPECT_NE(lastError().find("can't read texdata <packed>"), std::string::npos) << lastError();
    EXPECT_EQ(bt(t)->quality.lastFrameUsed, 77u) << "the frame mark is put back";
    // The whole data loads, and the source then stands after the packed bytes.
    InPlaceMemLoadCB ok(whole.data() + 32, (int)whole.size() - 32);
    // The same texture is loaded again after the failure, which shows that the failed attempt left
    // it usable.
    EXPECT_TRUE(d3d::load_ddsx_tex_contents(t, h, ok, 0)) << lastError();
    EXPECT_EQ(ok.tell(), (int)whole.size() - 32);
    // Level 6 of 64x64 is one pixel. Its fill, 0x10 + 6, shows that the stream was unpacked to the
    // end.
    EXPECT_EQ(gl.uploads[6], Bytes(4, 0x16));
    t->destroy();
  }
}

TEST_F(Ddsx, CubeFacesAreCheckedOnWidthHeightAndSize)
{
  DdsxDesc d = rgba_desc(8, 8, 2, 0x800);
  std::vector<Bytes> s;
  for (int l = 0; l < 2; l++)
    for (int f = 0; f < 6; f++) s.push_back(Bytes(ddsx_surface_size(d, l), (unsigned char)(f * 16 + l)));
  const Bytes good = write_ddsx(d, ddsx_body(d, s));
  ddsx::Header h = header_of(good);
  BaseTexture *t = d3d::alloc_ddsx_tex(h, 0, 0, 0, "cube");
  ASSERT_EQ(t->restype(), RES3D_CUBETEX);
  InPlaceMemLoadCB crd(good.data() + 32, (int)good.size() - 32);
  gl.clearCalls();
  ASSERT_TRUE(d3d::load_ddsx_tex_contents(t, h, crd, 0)) << lastError();
  EXPECT_EQ(uploadedLevels().size(), 12u);
  // The recorder keeps one upload for a level, so what is left after six faces is the last one
  // sent: 4 * 4 * 4 = 64 bytes.
  EXPECT_EQ(gl.uploads[1], Bytes(64, 5 * 16 + 1)) << "the last face of level 1 came last";
  t->destroy();

  // A face of another height: the header says 8x4 to a texture of 8x8.
  ddsx::Header tall = h;
  tall.h = 4;
  t = d3d::alloc_ddsx_tex(h, 0, 0, 0, "cube");
  InPlaceMemLoadCB c2(good.data() + 32, (int)good.size() - 32);
  // The 2D loader is called directly, with a header that no longer fits the texture it is given.
  // The data are good, so the height comparison alone causes the refusal.
  EXPECT_FALSE(loadDdsxInternal2D(tall, c2, 1, 0, bt(t), 0));
  EXPECT_NE(lastError().find("non-matching DDSx size, 8x4 != 8x8"), std::string::npos) << lastError();
  t->destroy();
}

TEST_F(Ddsx, ArraySlicesUploadEachLevelOnceAllHaveArrived)
{
  DdsxDesc d = rgba_desc(4, 4, 2, 0x200000);
  d.depth = 3;
  // A header with no body is enough for allocation; the slices bring their data one by one below.
  const ddsx::Header h = header_of(ddsx_header(d, 0, 0));
  BaseTexture *t = d3d::alloc_ddsx_tex(h, 0, 0, 0, "arr");
  ASSERT_EQ(t->restype(), RES3D_ARRTEX);
  ArrayTexture *a = static_cast<ArrayTexture *>(t);
  gl.clearCalls();
  for (int slice = 0; slice < 3; slice++)
  {
    // A slice carries the data of a plain two-level 4x4 texture: 64 bytes for level 0 and 16 for
    // level 1, with no header of its own.
    DdsxDesc sd = rgba_desc(4, 4, 2);
    std::vector<Bytes> s = {Bytes(64, (unsigned char)slice), Bytes(16, (unsigned char)(0x40 + slice))};
    const Bytes body = ddsx_body(sd, s);
    InPlaceMemLoadCB crd(body.data(), (int)body.size());
    ASSERT_TRUE(a->loadDDSxToSlice(slice, h, crd, 0)) << lastError();
    // The log is not cleared inside the loop, so this is a running total: nothing for the first
    // two slices, then one upload for each of the two levels.
    EXPECT_EQ(gl.countCalls("glTexImage3D"), slice == 2 ? 2 : 0);
  }
  // Once the slices are complete the smaller level goes up first.
  EXPECT_EQ(uploadedLevels("glTexImage3D"), (std::vector<int>{1, 0}));
  Bytes level1;
  // The slices lie one behind another in the upload, in order of index: 3 * 16 = 48 bytes.
  for (int slice = 0; slice < 3; slice++) level1.insert(level1.end(), 16, (unsigned char)(0x40 + slice));
  EXPECT_EQ(gl.uploads[1], level1);

  // Out of range, and a slice sent twice while its level waits for the others.
  const Bytes body(80, 1);
  InPlaceMemLoadCB c1(body.data(), (int)body.size());
  // Index 3 is one past the last of the three slices.
  EXPECT_FALSE(a->loadDDSxToSlice(3, h, c1, 0));
  InPlaceMemLoadCB c2(body.data(), (int)body.size());
  // The earlier round was complete and uploaded, so slice 0 is accepted again and starts a new
  // round. The next call repeats it while slices 1 and 2 are outstanding, and that is refused.
  ASSERT_TRUE(a->loadDDSxToSlice(0, h, c2, 0));
  InPlaceMemLoadCB c3(body.data(), (int)body.size());
  gl.clearCalls();
  EXPECT_FALSE(a->loadDDSxToSlice(0, h, c3, 0));
  EXPECT_NE(lastError().find("slice 0 of <arr> already loaded"), std::string::npos) << lastError();
  EXPECT_EQ(gl.countCalls("glTexImage3D"), 0);
  t->destroy();
}

TEST_F(Ddsx, HeadersBeyondTheDeviceOrTheirOwnSizeMakeNoTexture)
{
  // Lowered after the fixture set them high, so that ordinary sizes go beyond the device.
  drv_desc.maxTexWidth = drv_desc.maxTexHeight = drv_desc.maxCubeSize = 2048;
  drv_desc.maxVolSize = 64;
  struct Case
  {
    const char *what;
    DdsxDesc d;
  } cases[] = {
      {"no levels", rgba_desc(16, 16, 0)},
      {"more levels than 16x16 has", rgba_desc(16, 16, 40)},
      {"wider than the device, one level", rgba_desc(4096, 16, 1)},
      {"a volume deeper than the device",
       []
       {
         DdsxDesc d = rgba_desc(16, 16, 1, 0x1000);
         d.depth = 128;
         return d;
       }()},
  };
  for (const Case &c : cases)
  {
    // The limits are checked on the header alone, so no body is written.
    const ddsx::Header h = header_of(ddsx_header(c.d, 0, 0));
    EXPECT_EQ(d3d::alloc_ddsx_tex(h, 0, 0, 0, "big"), nullptr) << c.what;
    EXPECT_NE(lastError().find("is out of range"), std::string::npos) << c.what << ": " << lastError();
  }
  // Walks the list of live textures to see that a refused header left no entry behind.
  for (BaseTex *p = tex_list; p; p = p->next) EXPECT_STRNE(p->statName, "big");
  // 13 levels of 4096 on the same device: the full set starts where it fits.
  BaseTexture *t = d3d::alloc_ddsx_tex(header_of(ddsx_header(rgba_desc(4096, 4096, 13), 0, 0)), 0, 0, 0, "fits");
  ASSERT_NE(t, nullptr) << lastError();
  // Dropping the top level halves 4096 to the allowed 2048 and leaves 13 - 1 = 12 levels. The
  // one-level 4096 file above had no smaller level to start from.
  EXPECT_EQ(bt(t)->desc.wd, 2048);
  EXPECT_EQ(t->level_count(), 12);
  t->destroy();
}

TEST_F(Ddsx, CreationFromMemoryAndItsRefusals)
{
  testsupport::LogRecorder log;
  const Bytes f = rgba_file(4, 4, 3);
  BaseTexture *t = d3d::create_dds_tex(f.data(), (int)f.size(), 0, 0, 0, "mem");
  ASSERT_NE(t, nullptr) << lastError();
  EXPECT_EQ(t->level_count(), 3);
  EXPECT_FALSE(bt(t)->desc.cflg & TEXCF_SRGB_SAMPLED) << "flag 0x8000: linear data";
  t->destroy();

  EXPECT_EQ(d3d::create_dds_tex(f.data(), 4, 0, 0, 0, "four"), nullptr);
  // One byte short of a header, the nearest size that must be refused.
  EXPECT_EQ(d3d::create_dds_tex(f.data(), 31, 0, 0, 0, "short"), nullptr);
  const char dds[] = "DDS \x7c\0\0\0";
  // Four bytes are passed, so the signature by itself is enough to name the kind of file.
  EXPECT_EQ(d3d::create_dds_tex(dds, 4, 0, 0, 0, "dds"), nullptr);
  EXPECT_NE(lastError().find("DDS textures unsupported"), std::string::npos);
  Bytes other = f;
  other[0] = 'X';
  InPlaceMemLoadCB crd(other.data(), (int)other.size());
  EXPECT_EQ(d3d::create_ddsx_tex(crd, 0, 0, 0, "x"), nullptr);
  EXPECT_EQ(crd.tell(), 32) << "only the header was read";
  EXPECT_TRUE(log.hasText("expected ddsx format"));
  // A failed load destroys the new texture.
  Bytes cut = f;
  // Header plus 8 bytes. Level 0 needs 64, so the texture is created first and the load then
  // fails.
  cut.resize(40);
  InPlaceMemLoadCB c2(cut.data(), (int)cut.size());
  EXPECT_EQ(d3d::create_ddsx_tex(c2, 0, 0, 0, "cut"), nullptr);
  for (BaseTex *p = tex_list; p; p = p->next) EXPECT_STRNE(p->statName, "cut");
  // A negative quality reads nothing.
  ddsx::Header h = header_of(f);
  t = d3d::alloc_ddsx_tex(h, 0, 0, 0, "neg");
  InPlaceMemLoadCB c3(f.data() + 32, (int)f.size() - 32);
  // The call succeeds without touching the reader, so a caller cannot take true to mean that data
  // were loaded.
  EXPECT_TRUE(d3d::load_ddsx_tex_contents(t, h, c3, -1));
  EXPECT_EQ(c3.tell(), 0);
  t->destroy();
}

TEST_F(Ddsx, AStubbedTextureSwitchesToAFreshGlObjectAndAFailedSwitchRollsBack)
{
  // A 2D stub in slot 0, as the quality control's start makes it.
  const Bytes stub_file = rgba_file(1, 1, 1);
  BaseTexture *stub = d3d::create_dds_tex(stub_file.data(), (int)stub_file.size(), 0, 1, 0, "texStub:tex");
  ASSERT_NE(stub, nullptr);
  // The list holds plain pointers. The test has to empty it again before the stub is destroyed.
  TexQualityAndUsageControl::texStub.push_back(stub);
  const GLuint stub_name = bt(stub)->desc.glTex;

  // 64x64, 7 levels; its low-quality skip 2 makes the reduced set start at level 2 when split.
  DdsxDesc d = rgba_desc(64, 64, 7);
  d.lowQualitySkip = 2;
  const Bytes f = write_ddsx(d, levels_body(d));
  const ddsx::Header h = header_of(f);
  BaseTexture *t = d3d::alloc_ddsx_tex(h, 0, 0, 0, "streamed", nullptr, 0);
  BaseTex *b = bt(t);
  // The last argument of the allocation picked stub 0. Until data arrive the texture shares the
  // stub's GL object and reports quality -1.
  EXPECT_EQ(b->quality.stubIdx, 0);
  EXPECT_EQ(b->desc.glTex, stub_name);
  EXPECT_EQ(t->getCurQualityLevel(), -1);

  int released = 0;
  static int *released_count;
  // The handler below captures nothing, so it cannot reach the local counter itself and goes
  // through this static pointer.
  released_count = &released;
  tql::on_tex_released = [](BaseTexture *) { ++*released_count; };
  for (int level : {0, 1})
  {
    // The level is requested before the load: 0 for the reduced set and 1 for the full one. The
    // same file data serve both.
    t->setReqQualityLevel(level);
    InPlaceMemLoadCB crd(f.data() + 32, (int)f.size() - 32);
    gl.clearCalls();
    ASSERT_TRUE(d3d::load_ddsx_tex_contents(t, h, crd, 0)) << lastError();
    EXPECT_EQ(t->getCurQualityLevel(), level);
    EXPECT_NE(b->desc.glTex, stub_name);
    // The reduced set skips two levels, so its top is 64 >> 2 = 16.
    EXPECT_EQ(b->desc.wd, level ? 64 : 16);
    EXPECT_EQ(uploadedLevels().front(), 0);
    // The fill tells which file level became level 0: 0x12 is file level 2 for the reduced set,
    // 0x10 is file level 0 for the full one.
    EXPECT_EQ(gl.uploads[0], Bytes((size_t)b->desc.wd * b->desc.wd * 4, (unsigned char)(level ? 0x10 : 0x12)));
    // For -2 the answer is the size recorded for the level that was just loaded.
    EXPECT_EQ(t->getQualityLevelDataSzKB(-2), b->quality.dataSizeKB[level]);
  }
  EXPECT_EQ(released, 1) << "the reduced set's GL texture, not the stub";

  // A switch that fails keeps the full set's GL object, level and sizes.
  const GLuint full_name = b->desc.glTex;
  t->setReqQualityLevel(0);
  // Eight bytes taken from behind the header: far too few for the first surface of the reduced
  // set.
  Bytes cut(f.begin() + 32, f.begin() + 40);
  InPlaceMemLoadCB crd(cut.data(), (int)cut.size());
  EXPECT_FALSE(d3d::load_ddsx_tex_contents(t, h, crd, 0));
  // The GL object, quality and size must all still be those of the full set; a mixture would
  // describe a texture that does not exist.
  EXPECT_EQ(b->desc.glTex, full_name);
  EXPECT_EQ(t->getCurQualityLevel(), 1);
  EXPECT_EQ(b->desc.wd, 64);
  EXPECT_EQ(b->desc.levels, 7);
  t->destroy();
  // The counter is a local, so the handler is replaced by an empty one before the test returns.
  tql::on_tex_released = [](BaseTexture *) {};
  // Emptied before the stub is destroyed, so the list is not left with a dangling pointer.
  TexQualityAndUsageControl::texStub.clear();
  stub->destroy();
}

TEST_F(Ddsx, StubChoiceByIndexAndKind)
{
  const Bytes f2 = rgba_file(1, 1, 1), fc = rgba_file(1, 1, 1, 0x800);
  BaseTexture *s2d = d3d::create_dds_tex(f2.data(), (int)f2.size(), 0, 1, 0, "s2d");
  BaseTexture *scube = d3d::create_dds_tex(fc.data(), (int)fc.size(), 0, 1, 0, "scube");
  Tab<BaseTexture *> &stubs = TexQualityAndUsageControl::texStub;
  // For index 0 the first four slots are chosen by kind: 2D in slot 0, cube in slot 1. Slots 2 and
  // 3 are filled so that the stubs for higher indices start at slot 4.
  stubs.push_back(s2d), stubs.push_back(scube), stubs.push_back(s2d), stubs.push_back(s2d);
  stubs.push_back(s2d); // slot 4: idx 1
  stubs.push_back(s2d); // slot 5: idx 2, a 2D stub
  const ddsx::Header h2 = header_of(rgba_file(8, 8, 1)), hc = header_of(rgba_file(8, 8, 1, 0x800));
  struct Case
  {
    const ddsx::Header *h;
    int idx, slot;
  } cases[] = {{&h2, 2, 5}, {&hc, 2, 1}, {&h2, 7, -1}, {&hc, 0, 1}, {&h2, -1, -1}};
  // Index 2 means slot 3 + 2 = 5. That stub is 2D, so a cube falls back to slot 1. Index 7 points
  // past the end and gives no stub, as does -1.
  for (const Case &c : cases)
  {
    BaseTexture *t = d3d::alloc_ddsx_tex(*c.h, 0, 0, 0, "t", nullptr, c.idx);
    EXPECT_EQ(bt(t)->quality.stubIdx, c.slot) << c.idx;
    // A texture with a stub starts at -1, having no data of its own; one without a stub is at 1
    // from the start.
    EXPECT_EQ(t->getCurQualityLevel(), c.slot >= 0 ? -1 : 1) << c.idx;
    t->destroy();
  }
  // The list goes first. It holds s2d five times, but the texture is destroyed once.
  stubs.clear();
  s2d->destroy(), scube->destroy();
}

TEST_F(Ddsx, PairedBaseStatesAndTheSmallestFirstMemoryCopy)
{
  const Bytes f = rgba_file(8, 8, 4, 0x40000 | 0x10000 | 0x2000);
  const ddsx::Header h = header_of(f);
  BaseTexture *base = d3d::alloc_ddsx_tex(h, 0, 0, 0, "base");
  BaseTexture *plain = d3d::alloc_ddsx_tex(h, 0, 0, 0, "plain");
  BaseTexture *paired = d3d::alloc_ddsx_tex(h, 0, 0, 0, "paired", base);
  EXPECT_EQ(d3d::get_paired_basetex(paired), base);
  d3d::update_paired_basetex(paired, nullptr);
  // A pairing whose base is gone is not reported as null: a marker comes back, and callers have to
  // test it with is_paired_basetex_ref_invalid(). Null means that the texture has no pairing.
  BaseTexture *missing = d3d::get_paired_basetex(paired);
  EXPECT_TRUE(missing && d3d::is_paired_basetex_ref_invalid(missing));
  d3d::update_paired_basetex(plain, base);
  EXPECT_EQ(d3d::get_paired_basetex(plain), nullptr) << "a texture without a pairing keeps none";
  EXPECT_EQ(d3d::get_paired_basetex(nullptr), nullptr);

  // Smallest first with generated levels and a memory copy: the copy is a
  // one-level DDSx of level 0 whose flags no longer say smallest first.
  d3d_genmip_reserve(64);
  DdsxDesc d = rgba_desc(8, 8, 4, 0x40000 | 0x10000 | 0x2000);
  // With generated levels the file stores level 0 alone, 8 * 8 * 4 = 256 bytes, followed by the
  // filter parameters.
  Bytes body(8 * 8 * 4, 0x33);
  const Bytes p = ddsx_genmip_params();
  body.insert(body.end(), p.begin(), p.end());
  const Bytes g = write_ddsx(d, body);
  InPlaceMemLoadCB crd(g.data() + 32, (int)g.size() - 32);
  // RGBA chains keep no copy; DXT ones do (the mip tests check that path).
  ASSERT_TRUE(d3d::load_ddsx_tex_contents(base, h, crd, 0)) << lastError();
  EXPECT_EQ(d3d::get_tex_sysmem_copy_data(base).data, nullptr);
  // Stored by a direct call, because the load above took the RGBA path and left no copy.
  bt(base)->storeTexSysmemCopy(h, body.data());
  const d3d::SysmemCopy c = d3d::get_tex_sysmem_copy_data(base);
  // The 32-byte header followed by the 256 bytes of level 0.
  ASSERT_EQ(c.size, 32 + 256);
  const ddsx::Header *ch = (const ddsx::Header *)c.data;
  EXPECT_EQ(ch->levels, 1);
  // A single level has no order to speak of, so that flag is dropped, while the memory-copy flag
  // stays.
  EXPECT_EQ(ch->flags & 0x40000u, 0u);
  EXPECT_EQ(ch->flags & 0x10000u, 0x10000u);
  EXPECT_EQ(((const unsigned char *)c.data)[32], 0x33);
  base->destroy(), plain->destroy(), paired->destroy();
}

// --- generated levels ---------------------------------------------------------------------

// A Texture that stages its locked levels in memory and can refuse a lock.
class StagedTex final : public Texture
{
public:
  // Locks are counted from 0 and a refused one counts too. failLockAt = 1 refuses the second lock;
  // -1 matches none.
  int w, h, levels, failLockAt = -1, locks = 0;
  uint32_t fmt;
  // Staged levels are those locked so far; uploaded stays empty until an unlock that ends the
  // chain copies them over.
  std::map<int, Bytes> staged, uploaded;
  std::vector<unsigned> flags;
  int lockedLevel = -1;

  StagedTex(int w, int h, int levels, uint32_t fmt) : w(w), h(h), levels(levels), fmt(fmt) {}
  int restype() const override { return 7; } // not a driver texture
  int ressize() const override { return 0; }
  void destroy() override {}
  bool lockimg(void **data, int &stride, int level, unsigned f) override
  {
    if (locks++ == failLockAt) return false;
    const bool dxt = fmt != PIXFMT_A8R8G8B8;
    const int lw = std::max(1, w >> level), lh = std::max(1, h >> level);
    // Sides are rounded up to whole blocks, so a 2x2 or 1x1 level still takes one block of 8 or 16
    // bytes.
    const int bw = (lw + 3) / 4, bh = (lh + 3) / 4, bsz = fmt == PIXFMT_DXT1 ? 8 : 16;
    // The memory is cleared on each lock. A map does not move its elements, so a pointer to one
    // level stays good while others are locked.
    staged[level].assign(dxt ? (size_t)bw * bh * bsz : (size_t)lw * lh * 4, 0);
    stride = dxt ? bw * bsz : lw * 4;
    *data = staged[level].data();
    flags.push_back(f);
    lockedLevel = level;
    return true;
  }
  // Reads the flags of the latest successful lock, so at least one lock must have succeeded before
  // it is called.
  bool unlockimg() override
  {
    // Like the driver: staged levels reach the texture at the last level's unlock.
    if (flags.back() & (LOCK_WHOLE_CHAIN_UPLOAD | LOCK_KEEP_CHAIN)) uploaded = staged;
    return true;
  }
  bool load_dds_img(void *, int, int, int) override { return false; }
  bool loadDdsx(IGenLoad &, int, int) override { return false; }
  bool addDirtyRect(const RectInt &) override { return true; }
  bool getinfo(TextureInfo &, int) override { return true; }
  bool preload() override { return true; }
  bool generateMips() override { return false; }
  bool update(BaseTexture *) override { return false; }
  bool updateSubRegion(BaseTexture *, int, int, int, int, int, int, int, int, int, int, int) override { return false; }
  int level_count() override { return levels; }
  bool texaddr(int) override { return true; }
  bool texaddru(int) override { return true; }
  bool texaddrv(int) override { return true; }
  bool texbordercolor(E3DCOLOR) override { return true; }
  bool texfilter(int) override { return true; }
  bool texmipmap(int) override { return true; }
  bool texlod(float) override { return true; }
  bool texmiplevel(int, int) override { return true; }
  bool setAnisotropy(int) override { return true; }
  void setTexId(int) override {}
  int getTexId() override { return -1; }
};

// DXT blocks with distinct colours: block i has endpoints i*37 and ~i.
Bytes dxt_blocks(int blocks, bool dxt5)
{
  Bytes b;
  for (int i = 0; i < blocks; i++)
  {
    if (dxt5)
    {
      // The first alpha end is 200 + i, which wraps to 0 at block 56. The remaining alpha bytes
      // are the same in all blocks.
      const unsigned char a[8] = {(unsigned char)(200 + i), 10, 0x24, 0x92, 0x49, 0x24, 0x92, 0x49};
      b.insert(b.end(), a, a + 8);
    }
    // The top bit of c0 is set and c1 stays far below it for the block counts used here. So c0 >
    // c1 holds, which is what selects the four-colour mode of DXT1.
    const uint16_t c0 = (uint16_t)(0x8000 | i * 37), c1 = (uint16_t)(i * 5);
    const unsigned char c[8] = {
        (unsigned char)c0, (unsigned char)(c0 >> 8), (unsigned char)c1, (unsigned char)(c1 >> 8), 0x1B, 0x1B, 0xE4, 0xE4};
    b.insert(b.end(), c, c + 8);
  }
  return b;
}

struct Genmip : Ddsx
{
  // The base fixture is set up before this runs and torn down after the working block is released.
  Genmip() { d3d_genmip_reserve(64); }
  ~Genmip() { d3d_genmip_reserve(0); }

  // Level 0 of a DXT chain as it reaches the texture.
  Bytes chainLevel0(uint32_t fmt, uint32_t base_fmt, const Bytes &base, const Bytes &data_after_header, int w, int h,
                    bool box = true)
  {
    DdsxDesc d;
    // A shift of 3 or 4 gives 8 or 16 bytes for a block, to match the format.
    d.format = fmt, d.w = (uint16_t)w, d.h = (uint16_t)h, d.levels = 1, d.blockShift = fmt == PIXFMT_DXT1 ? 3 : 4;
    d.flags = 0x20000 | (box ? 0x2000 : 0x4000);
    const ddsx::Header hdr = header_of(ddsx_header(d, 0, 0));
    StagedTex t(w, h, 1, fmt);
    InPlaceMemLoadCB crd(data_after_header.data(), (int)data_after_header.size());
    BoxFilter f;
    // One level is asked for, so nothing is filtered and the result is level 0 as rebuilt from the
    // base and the record of differences.
    EXPECT_TRUE(create_dxt_mip_chain(&t, base.data(), (uint32_t)base.size(), base_fmt, hdr, crd, fmt, 0, 0, 1, 4, f, false));
    // If nothing was uploaded this yields an empty buffer, and the comparison in the caller fails.
    return t.uploaded[0];
  }
};

TEST(GenmipReserve, MapsTheWorkingBlockAndReleasesIt)
{
  d3d_genmip_reserve(1024);
  EXPECT_NE(genmip_commit_phys_mem(), nullptr);
  // 25165824 is 1024 * 1024 * 24, so a side of 1024 gets 24 bytes per pixel.
  EXPECT_EQ(genmip_mem_size(), 25165824u);
  EXPECT_TRUE(genmip_lock());
  genmip_unlock();
  d3d_genmip_reserve(0);
  EXPECT_EQ(genmip_mem_size(), 0u);
  // Made just before the lock that is expected to assert, so that the failed condition is recorded
  // and can be compared.
  testsupport::AssertRecorder asserts;
  EXPECT_FALSE(genmip_lock());
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"genmip_mem"});
}

TEST_F(Genmip, PairedDifferencesRebuildLevel0)
{
  // 16x8 pixels are 4 by 2 blocks of 16 bytes. In a block the alpha takes bytes 0 to 7, the two
  // colours bytes 8 to 11 and the indices bytes 12 to 15.
  const int w = 16, h = 8, blocks = 8;
  const Bytes base5 = dxt_blocks(blocks, true);
  Bytes want5 = base5;
  // Block 3 differs in alpha and colour, with a blue field that wraps (31 + 1).
  want5[3 * 16 + 0] = 7;
  // Blue is the low five bits of the first colour. It is cleared here and set to 31 in base_wrap,
  // so the stored difference must carry it from 31 round to 0.
  want5[3 * 16 + 8] = (unsigned char)((want5[3 * 16 + 8] & ~0x1F) | 0x00);
  Bytes base_wrap = base5;
  base_wrap[3 * 16 + 8] = (unsigned char)(base_wrap[3 * 16 + 8] | 0x1F);
  want5[3 * 16 + 13] ^= 0xFF;
  struct Case
  {
    const char *what;
    Bytes base, want;
  } cases[] = {
      {"none changed", base5, base5}, {"all changed", base5, dxt_blocks(blocks, true)}, {"one changed", base_wrap, want5}};
  cases[1].want[0] ^= 1;
  // Byte 9 is the high half of the first colour. Until this loop the wanted blocks equal the base.
  for (int i = 0; i < blocks; i++) cases[1].want[i * 16 + 9] ^= 0x40; // every block's colour differs
  for (Case &c : cases)
  {
    const Bytes rec = ddsx_paired_diff(PIXFMT_DXT5, PIXFMT_DXT5, w, h, c.base, c.want);
    // A round trip: the test support makes the record from both images, and the chain code has to
    // get the wanted one back from the base and the record.
    EXPECT_EQ(chainLevel0(PIXFMT_DXT5, PIXFMT_DXT5, c.base, rec, w, h), c.want) << c.what;
  }
  // The wrap by hand: blue 31 plus a delta of 1 is 0, green untouched.
  Bytes rec = ddsx_paired_diff(PIXFMT_DXT5, PIXFMT_DXT5, w, h, base_wrap, want5);
  const uint16_t base_c0 = (uint16_t)(base_wrap[3 * 16 + 8] | base_wrap[3 * 16 + 9] << 8);
  const uint16_t got_c0 = (uint16_t)(want5[3 * 16 + 8] | want5[3 * 16 + 9] << 8);
  EXPECT_EQ(base_c0 & 0x1F, 31);
  EXPECT_EQ(got_c0 & 0x1F, 0);
  // The carry must stay inside the blue field. Adding 1 to the whole 16-bit value 0x807F would
  // give 0x8080 and change green; the expected result is 0x8060.
  EXPECT_EQ(got_c0 >> 5, base_c0 >> 5);
  EXPECT_EQ(rec[12], 7u) << "seven blocks unchanged";
}

TEST_F(Genmip, ADxt1BaseUnderADxt5TextureIsOpaqueWhereNoAlphaFollows)
{
  const int w = 8, h = 8;
  const Bytes base1 = dxt_blocks(4, false);
  // The 8-byte base blocks become 16-byte ones, so offsets from here on count in 16s.
  Bytes want = ddsx_convert_base(PIXFMT_DXT5, PIXFMT_DXT1, base1);
  want[2 * 16 + 10] ^= 0x3; // block 2's colour changes, alpha stays as converted
  const Bytes rec = ddsx_paired_diff(PIXFMT_DXT5, PIXFMT_DXT1, w, h, base1, want);
  const Bytes got = chainLevel0(PIXFMT_DXT5, PIXFMT_DXT1, base1, rec, w, h);
  ASSERT_EQ(got, want);
  // Ends 255 and 255 with all indices 0 make every pixel of the block opaque, in the changed block
  // as well as in the others.
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(Bytes(got.begin() + i * 16, got.begin() + i * 16 + 8), (Bytes{255, 255, 0, 0, 0, 0, 0, 0}));
  // A DXT5 base under a DXT1 texture gives its colour halves.
  const Bytes base5 = dxt_blocks(4, true);
  // The wanted image is the converted base itself, so the record holds no differences and the
  // conversion alone is tested.
  const Bytes none = ddsx_paired_diff(PIXFMT_DXT1, PIXFMT_DXT5, w, h, base5, ddsx_convert_base(PIXFMT_DXT1, PIXFMT_DXT5, base5));
  EXPECT_EQ(chainLevel0(PIXFMT_DXT1, PIXFMT_DXT5, base5, none, w, h), dxt_blocks(4, false));
}

TEST_F(Genmip, ChainsHalveToOnePixelAndUploadAtTheLastUnlock)
{
  // A 2x1 RGBA chain: level 1 is 1x1, the pair averaged.
  DdsxDesc d = rgba_desc(2, 1, 1, 0x2000);
  const ddsx::Header hdr = header_of(ddsx_header(d, 0, 0));
  Bytes data = {10, 20, 30, 40, 30, 40, 50, 61};
  const Bytes p = ddsx_genmip_params();
  // The parameters follow level 0 directly, where the chain code reads them after the pixels.
  data.insert(data.end(), p.begin(), p.end());
  {
    StagedTex t(2, 1, 2, PIXFMT_A8R8G8B8);
    InPlaceMemLoadCB crd(data.data(), (int)data.size());
    BoxFilter f;
    ASSERT_TRUE(create_rgba8_mip_chain(&t, hdr, crd, 0, 0, 2, f, false));
    // The channels average to 20, 30, 40 and (40 + 61) / 2 = 50.5, which is cut to 50.
    EXPECT_EQ(t.uploaded[1], (Bytes{20, 30, 40, 50}));
    // The two locks carry different flags: 0x82 while another level follows and 0x42 for the last,
    // whose unlock delivers the chain.
    EXPECT_EQ(t.flags, (std::vector<unsigned>{0x82, 0x42}));
  }
  // The last level keeps its staging up to 1024 on the larger side.
  d3d_genmip_reserve(2048);
  for (int w : {1024, 2048})
  {
    const ddsx::Header big = header_of(ddsx_header(rgba_desc(w, 1024, 1, 0x2000), 0, 0));
    Bytes level0((size_t)w * 1024 * 4, 7);
    level0.insert(level0.end(), p.begin(), p.end());
    StagedTex t(w, 1024, 1, PIXFMT_A8R8G8B8);
    InPlaceMemLoadCB crd(level0.data(), (int)level0.size());
    BoxFilter f;
    ASSERT_TRUE(create_rgba8_mip_chain(&t, big, crd, 0, 0, 1, f, false));
    // The limit is inclusive: 1024 still gets 0x42, and 2048 gets 0x12.
    EXPECT_EQ(t.flags, std::vector<unsigned>{w > 1024 ? 0x12u : 0x42u}) << w;
  }
  d3d_genmip_reserve(64);

  // A DXT1 chain of 16x16 whose second lock fails: false, nothing uploaded.
  DdsxDesc dd;
  dd.format = PIXFMT_DXT1, dd.w = dd.h = 16, dd.blockShift = 3, dd.flags = 0x2000;
  const ddsx::Header dh = header_of(ddsx_header(dd, 0, 0));
  Bytes blocks = dxt_blocks(16, false);
  blocks.insert(blocks.end(), p.begin(), p.end());
  StagedTex t(16, 16, 5, PIXFMT_DXT1);
  // Level 0 is locked and filled before the refusal, so the failure comes half-way through the
  // chain.
  t.failLockAt = 1;
  InPlaceMemLoadCB crd(blocks.data(), (int)blocks.size());
  KaiserFilter kf;
  EXPECT_FALSE(create_dxt_mip_chain(&t, nullptr, 0, 0, dh, crd, PIXFMT_DXT1, 0, 0, 5, 4, kf, false));
  // Nothing reaches the texture before the last unlock, so a chain that breaks off leaves no
  // partial upload.
  EXPECT_TRUE(t.uploaded.empty());
  EXPECT_EQ(t.staged.size(), 1u) << "level 0 was staged only";

  // The whole chain: 5 levels, each decodes close to the halved level 0.
  StagedTex all(16, 16, 5, PIXFMT_DXT1);
  // The failed run has consumed its reader, so the same data get a new one.
  InPlaceMemLoadCB c2(blocks.data(), (int)blocks.size());
  ASSERT_TRUE(create_dxt_mip_chain(&all, nullptr, 0, 0, dh, c2, PIXFMT_DXT1, 0, 0, 5, 4, kf, false));
  // Sides of 16, 8, 4, 2 and 1 make five levels.
  EXPECT_EQ(all.uploaded.size(), 5u);
  EXPECT_EQ(all.flags.back(), 0x42u);
  // Level 0 is passed on byte for byte, 16 blocks of 8 bytes; it is not decoded and encoded again.
  EXPECT_EQ(all.uploaded[0], Bytes(blocks.begin(), blocks.begin() + 128));
}

TEST_F(Genmip, ALevelTooLargeForTheBlockIsDecodedAtHalfSize)
{
  // 256 x 128 needs more than 64's working block whole: it is decoded
  // halved, and level 1 is the encoded half image.
  const int w = 256, h = 128;
  DdsxDesc dd;
  dd.format = PIXFMT_DXT5, dd.w = w, dd.h = h, dd.blockShift = 4, dd.flags = 0x2000;
  const ddsx::Header dh = header_of(ddsx_header(dd, 0, 0));
  // 64 by 32 blocks, 2048 in all.
  Bytes blocks = dxt_blocks(w / 4 * h / 4, true);
  const Bytes p = ddsx_genmip_params();
  Bytes data = blocks;
  data.insert(data.end(), p.begin(), p.end());
  StagedTex t(w, h, 2, PIXFMT_DXT5);
  InPlaceMemLoadCB crd(data.data(), (int)data.size());
  BoxFilter f;
  ASSERT_TRUE(create_dxt_mip_chain(&t, nullptr, 0, 0, dh, crd, PIXFMT_DXT5, 0, 0, 2, 0, f, false));
  // The half image is 128x64 at 4 bytes per pixel, which equals w * h bytes. Encoded, it is 32 by
  // 16 blocks of 16 bytes, 8192 in all.
  Bytes full((size_t)w * h * 4), half((size_t)w * h), want((size_t)w / 4 * h / 4 * 4);
  // The expected level is made the long way: decode at full size, halve, then encode. The chain
  // must match it to the byte, although it decodes straight to half size.
  decompress_dxt5(blocks.data(), w, h, w * 4, full.data());
  imagefunctions::downsample4x_simda(half.data(), full.data(), w / 2, h / 2);
  // The row stride is that of the half image: 256 / 8 = 32 blocks of 16 bytes.
  ManualDXT(MODE_DXT5, (TexPixel32 *)half.data(), w / 2, h / 2, w / 8 * 16, (char *)want.data(), 0);
  ASSERT_EQ(t.uploaded.size(), 2u);
  EXPECT_EQ(t.uploaded[1], want);
}
} // namespace
