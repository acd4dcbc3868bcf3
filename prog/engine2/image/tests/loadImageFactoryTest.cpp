// The image types' sizes and the loader registry: extension matching, the
// loader for names without an extension, stream forms and load_image2.
#include "imageTestKit.h"

#include <image/jpegLoad.h>
#include <image/loadImageFactory.h>
#include <image/psdLoad.h>
#include <image/tgaLoad.h>

#include <testSupport/jpegWriter.h>
#include <testSupport/psdWriter.h>
#include <testSupport/stringStreams.h>
#include <testSupport/tempDir.h>
#include <testSupport/tgaWriter.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// The fixture gives a test its own directory and counter, while the registry carries over from
// test to test, so whatever a test adds itself it must also delete.
class LoadImageRegistry : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The registry is process-wide; registering twice leaves one entry.
    for (int i = 0; i < 2; i++)
    {
      register_jpeg_tex_load_factory();
      register_tga_tex_load_factory();
      register_psd_tex_load_factory();
      register_any_tex_load_factory();
    }
  }
  TempDir dir;
  CountingMem mem;
};

// A loader that only counts how often it was asked.
struct CountingLoader final : ILoadImageFactory
{
  int asked = 0;
  // The comma expression counts the call and then declines with null. The path is not looked at,
  // so `asked` shows how often the registry reached this loader.
  TexImage32 *loadImage(const char *, IMemAlloc *, const char *, bool *) override { return asked++, nullptr; }
  bool supportLoadImage2() override { return false; }
  void *loadImage2(const char *, IAllocImg &, const char *) override { return nullptr; }
  using ILoadImageFactory::loadImage;
  using ILoadImageFactory::loadImage2;
};
} // namespace

TEST(TexImage, CreateRefusesSizesItsHeaderOrAnIntCannotHold)
{
  CountingMem mem;
  TexImage32 *im = TexImage32::create(3, 2, &mem);
  ASSERT_NE(im, nullptr);
  // Six pixels of four bytes and a 4-byte header make 28; TexImage8a below takes two bytes a
  // pixel, 6 * 2 + 4 = 16.
  EXPECT_EQ(mem.lastSize, 28u);
  EXPECT_EQ(im->w, 3);
  EXPECT_EQ(im->h, 2);
  memfree_anywhere(im);
  TexImage8a *la = TexImage8a::create(3, 2, &mem);
  EXPECT_EQ(mem.lastSize, 16u);
  memfree_anywhere(la);
  TexImageF *f = TexImageF::create(1, 1, &mem);
  EXPECT_EQ(mem.lastSize, 16u);
  memfree_anywhere(f);

  // CountingMem counts refused requests too, so an unchanged count shows that the allocator was
  // not even asked. 32767 x 32767 passes the limit on sides and fails on bytes: 1073676289 pixels
  // of four bytes exceed an int.
  const int allocs = mem.allocs;
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 4}, {32768, 1}, {1, 32768}, {65500, 65500}, {32767, 32767}})
    EXPECT_EQ(TexImage32::create(w, h, &mem), nullptr) << w << "x" << h;
  EXPECT_EQ(mem.allocs, allocs);
  // 32767 x 16385 x 4 is just above INT32_MAX; one row less fits.
  EXPECT_EQ(tex_image_bytes(32767, 16385, 4), 0);
  // The result is 2147418116, header included, 65531 under INT32_MAX. At one byte a pixel even two
  // full sides fit, as the next line shows.
  EXPECT_EQ(tex_image_bytes(32767, 16384, 4), int64_t(32767) * 16384 * 4 + 4);
  EXPECT_EQ(tex_image_bytes(32767, 32767, 1), int64_t(32767) * 32767 + 4);
}

TEST(TexImage, Alloc32StoresPixelsAndStrideAndFreesTheImage)
{
  CountingMem mem;
  TexImage32Alloc a(&mem);
  TexPixel32 *p = nullptr;
  int stride = 0;
  TexImage32 *im = (TexImage32 *)a.allocImg32(5, 3, &p, &stride);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(p, im->getPixels());
  EXPECT_EQ(stride, 20);
  a.freeImg32(im); // memfree_anywhere: LSan sees a leak
  EXPECT_EQ(a.allocImg32(0, 3, &p, &stride), nullptr);
}

TEST_F(LoadImageRegistry, ExtensionsMatchWithoutCaseAndUnknownOnesDecline)
{
  const Picture pic = made_picture(8, 4);
  for (const char *name : {"a.jpg", "b.JPG", "c.Jpeg"}) ASSERT_TRUE(write_jpeg(dir.file(name), pic));
  ASSERT_TRUE(write_jpeg(dir.file("d.jpe"), pic));
  ASSERT_TRUE(write_jpeg(dir.file("e.png"), pic));
  for (const char *name : {"a.jpg", "b.JPG", "c.Jpeg"})
  {
    // Preset to true, so the check below fails if the loader leaves it unset.
    bool alpha = true;
    TexImage32 *im = load_image(dir.file(name).c_str(), &mem, &alpha);
    ASSERT_NE(im, nullptr) << name;
    EXPECT_EQ(im->w, 8);
    EXPECT_FALSE(alpha);
    mem.free(im);
  }
  // Both files hold valid JPEG data: the null comes from the name, not from the content.
  for (const char *name : {"d.jpe", "e.png"}) EXPECT_EQ(load_image(dir.file(name).c_str(), &mem), nullptr) << name;
  // An extension given by the caller wins over the name's.
  TexImage32 *im = load_image(dir.file("e.png").c_str(), &mem, nullptr, ".jpg");
  EXPECT_NE(im, nullptr);
  mem.free(im);
  EXPECT_TRUE(mem.isEmpty());
}

TEST_F(LoadImageRegistry, NameWithoutExtensionTriesJpgThenTgaNeverPsd)
{
  const Picture red = solid(2, 2, 255, 0, 0), blue = solid(2, 2, 0, 0, 255);
  ASSERT_TRUE(write_jpeg(dir.file("both.jpg"), red, {.fullChroma = true}));
  ASSERT_TRUE(write_tga(dir.file("both.tga"), blue));
  ASSERT_TRUE(write_tga(dir.file("tgaonly.tga"), blue));
  ASSERT_TRUE(write_psd(dir.file("psdonly.psd"), blue));

  TexImage32 *im = load_image(dir.file("both").c_str(), &mem);
  ASSERT_NE(im, nullptr);
  // A threshold here because JPEG is lossy; the TGA's blue below is compared exactly.
  EXPECT_GT(px_of(im, 0, 0)[2], 200); // red: the JPEG
  mem.free(im);
  im = load_image(dir.file("tgaonly").c_str(), &mem);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(px_of(im, 0, 0)[0], 255); // blue: the TGA
  mem.free(im);
  EXPECT_EQ(load_image(dir.file("psdonly").c_str(), &mem), nullptr);
  im = load_image(dir.file("psdonly.psd").c_str(), &mem);
  EXPECT_NE(im, nullptr);
  mem.free(im);

  // Through IAllocImg only the JPEG decodes; TGA and PSD names give null there.
  StrideAlloc a(0);
  EXPECT_EQ(load_image2(dir.file("both").c_str(), a), &a);
  EXPECT_EQ(load_image2(dir.file("tgaonly").c_str(), a), nullptr);
  EXPECT_EQ(load_image2(dir.file("tgaonly.tga").c_str(), a), nullptr);
  EXPECT_EQ(load_image2(dir.file("psdonly.psd").c_str(), a), nullptr);
  // `a` is shared by the four calls, so a count of 1 shows that the three refusals asked for no
  // image.
  EXPECT_EQ(a.allocs, 1);
}

TEST_F(LoadImageRegistry, StreamFormsNeedAnExtension)
{
  Bytes tga;
  ASSERT_TRUE(tga_bytes(made_picture(4, 4), {}, tga));
  BytesLoad in(tga);
  EXPECT_EQ(load_image(in, nullptr, &mem), nullptr);
  EXPECT_EQ(in.pos, 0); // no loader touched the stream
  // The same stream is used again, which works only because the refused call left it at 0.
  TexImage32 *im = load_image(in, ".TGA", &mem);
  ASSERT_NE(im, nullptr);
  mem.free(im);

  Bytes jpg;
  ASSERT_TRUE(jpeg_bytes(made_picture(4, 4), {}, jpg));
  BytesLoad jin(jpg);
  StrideAlloc a(8);
  EXPECT_EQ(load_image2(jin, ".tga", a), nullptr);
  EXPECT_EQ(load_image2(jin, ".jpeg", a), &a);
  EXPECT_EQ(a.finished, 1);
}

TEST_F(LoadImageRegistry, AddAndDeleteKeepOneEntryInOrder)
{
  CountingLoader extra;
  add_load_image_factory(&extra);
  add_load_image_factory(&extra);
  load_image(dir.file("nothing.xyz").c_str(), &mem);
  // Added twice, `extra` is asked once for this name, so the second add left no second entry.
  EXPECT_EQ(extra.asked, 1);
  // The registry outlives this test and `extra` is on the stack, so it must be taken out before
  // the test returns. The check above is an EXPECT, not an ASSERT, so a failure there still gets
  // here. The second delete finds nothing and must change nothing.
  del_load_image_factory(&extra);
  del_load_image_factory(&extra);
  load_image(dir.file("nothing.xyz").c_str(), &mem);
  EXPECT_EQ(extra.asked, 1);
}
