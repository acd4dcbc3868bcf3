// JPEG decoding against libjpeg's own output: the pixel order, grey and
// four-component images, broken and cut streams, refused sizes, and the
// IAllocImg form's rows, stride and calls.
#include "imageTestKit.h"

#include <image/jpegLoad.h>

#include <testSupport/jpegWriter.h>
#include <testSupport/stringStreams.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <jpeglib.h>

using namespace testsupport;

namespace
{
// EXPECT_TRUE, since gtest's fatal ASSERT forms do not compile in a function that returns a value.
// A failed write is recorded and the caller goes on with whatever `b` holds.
Bytes jpeg_of(const Picture &pic, JpegOptions o = {})
{
  Bytes b;
  EXPECT_TRUE(jpeg_bytes(pic, o, b));
  return b;
}

// libjpeg's plain decode of the same bytes, its default colour conversion.
std::vector<uint8_t> reference_decode(const Bytes &b, int &comps)
{
  // Hand it whole streams only: jpeg_std_error installs an error_exit that ends the process, so a
  // fatal decode error would take the test run down with it. `err` and `b` have to outlive `ci`,
  // which keeps pointers to both.
  jpeg_decompress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_decompress(&ci);
  jpeg_mem_src(&ci, b.data(), (unsigned long)b.size());
  jpeg_read_header(&ci, TRUE);
  jpeg_start_decompress(&ci);
  comps = ci.output_components;
  // The output size is settled only by jpeg_start_decompress, so the buffer is sized here and not
  // earlier. Rows are packed without padding: a 9 x 5 grey image takes 45 bytes.
  std::vector<uint8_t> out(size_t(ci.output_width) * ci.output_height * comps);
  while (ci.output_scanline < ci.output_height)
  {
    JSAMPROW r = &out[size_t(ci.output_scanline) * ci.output_width * comps];
    jpeg_read_scanlines(&ci, &r, 1);
  }
  jpeg_finish_decompress(&ci);
  jpeg_destroy_decompress(&ci);
  return out;
}

// The offset of the first start-of-frame marker's height field.
size_t sof_size_at(const Bytes &b)
{
  // Starts past the two-byte start-of-image marker. A frame segment is FF C0 or FF C2, two length
  // bytes, one precision byte, then height and width, so a marker at 20 gives 25, with the height
  // at 25 and 26 and the width at 27 and 28. The loop bound keeps those bytes inside `b`. 0 means
  // not found, as a real hit is at least 7.
  for (size_t i = 2; i + 9 < b.size(); i++)
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) return i + 5;
  return 0;
}
} // namespace

TEST(JpegLoad, RgbComesOutBgraAsLibjpegDecodesIt)
{
  TexImage32 *red = nullptr;
  {
    BytesLoad in(jpeg_of(solid(2, 2, 255, 0, 0), {.quality = 100, .fullChroma = true}));
    red = load_jpeg32(in, nullptr);
  }
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->w, 2);
  EXPECT_EQ(red->h, 2);
  // Blue first, red third (the colour transform leaves red at 254 or 255).
  const uint8_t *p = px_of(red, 0, 0);
  EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] >= 254 && p[3] == 0xFF) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
  memfree_anywhere(red);

  const Bytes b = jpeg_of(made_picture(37, 21, {.seed = 5, .block = 3}));
  int comps = 0;
  const std::vector<uint8_t> ref = reference_decode(b, comps);
  ASSERT_EQ(comps, 3);
  BytesLoad in(b);
  TexImage32 *im = load_jpeg32(in, nullptr);
  ASSERT_NE(im, nullptr);
  int bad = 0;
  for (int i = 0; i < 37 * 21; i++)
  {
    const uint8_t *p = (const uint8_t *)&im->getPixels()[i];
    // The reference is R, G, B, so 10, 20, 30 there must be 30, 20, 10, 255 here. Mismatches are
    // summed to report one count instead of up to 777 failures.
    bad += p[0] != ref[i * 3 + 2] || p[1] != ref[i * 3 + 1] || p[2] != ref[i * 3] || p[3] != 255;
  }
  EXPECT_EQ(bad, 0);
  memfree_anywhere(im);
}

TEST(JpegLoad, GreyIn32And8And8a)
{
  const Bytes b = jpeg_of(made_picture(9, 5, {.grey = true}), {.kind = JpegKind::Grey});
  int comps = 0;
  const std::vector<uint8_t> ref = reference_decode(b, comps);
  ASSERT_EQ(comps, 1);
  CountingMem mem;
  BytesLoad in32(b), in8(b), in8a(b);
  TexImage32 *im = load_jpeg32(in32, &mem);
  TexImage8 *l = load_jpeg8(in8, &mem);
  TexImage8a *la = load_jpeg8a(in8a, &mem);
  ASSERT_TRUE(im && l && la);
  EXPECT_EQ(l->w, 9);
  EXPECT_EQ(la->h, 5);
  for (int i = 0; i < 45; i++)
  {
    const TexPixel32 p = im->getPixels()[i];
    EXPECT_TRUE(p.b == ref[i] && p.g == ref[i] && p.r == ref[i] && p.a == 255) << i;
    EXPECT_EQ(l->getPixels()[i], ref[i]);
    EXPECT_EQ(la->getPixels()[i].l, ref[i]);
    EXPECT_EQ(la->getPixels()[i].a, 255);
  }
  // Freed through `mem`, not memfree_anywhere, so that `frees` rises and isEmpty can compare it
  // with `allocs`.
  mem.free(im), mem.free(l), mem.free(la);
  EXPECT_TRUE(mem.isEmpty());
}

TEST(JpegLoad, FourComponentsGiveAlphaUnlessAdobeCmyk)
{
  Picture pic = solid(8, 8, 200, 100, 50, 128);
  // Without the Adobe marker the fourth sample is alpha.
  BytesLoad plain(jpeg_of(pic, {.kind = JpegKind::CmykNoAdobe, .quality = 100}));
  TexImage32 *im = load_jpeg32(plain, nullptr);
  ASSERT_NE(im, nullptr);
  EXPECT_NEAR(px_of(im, 3, 3)[2], 200, 2);
  EXPECT_NEAR(px_of(im, 3, 3)[3], 128, 2);
  memfree_anywhere(im);
  // Adobe CMYK (inverted inks) becomes colour: r = c * k / 255, opaque.
  BytesLoad adobe(jpeg_of(pic, {.kind = JpegKind::Cmyk, .quality = 100}));
  im = load_jpeg32(adobe, nullptr);
  ASSERT_NE(im, nullptr);
  // 25600 / 255 gives 100 for red; green comes to 50 and blue to 25. The margin of 2 allows for
  // JPEG loss.
  EXPECT_NEAR(px_of(im, 3, 3)[2], 200 * 128 / 255, 2);
  EXPECT_NEAR(px_of(im, 3, 3)[1], 100 * 128 / 255, 2);
  EXPECT_NEAR(px_of(im, 3, 3)[0], 50 * 128 / 255, 2);
  EXPECT_EQ(px_of(im, 3, 3)[3], 255);
  memfree_anywhere(im);
}

TEST(JpegLoad, BrokenStreamsGiveNullAndReleaseTheImage)
{
  const Picture pic = made_picture(16, 16);
  struct Case
  {
    const char *what;
    JpegOptions o;
  } cases[] = {
      {"empty", {.broken = JpegBroken::Empty}},
      {"wrong magic", {.broken = JpegBroken::WrongMagic}},
      {"two components", {.kind = JpegKind::TwoComponents}},
  };
  for (const Case &c : cases)
  {
    BytesLoad in(jpeg_of(pic, c.o));
    StrideAlloc a(0);
    EXPECT_EQ(load_jpeg32(in, a), nullptr) << c.what;
    EXPECT_EQ(a.allocs, a.freed) << c.what;
    EXPECT_EQ(a.finished, 0) << c.what;
  }
  // A second frame header after the scan fails in jpeg_finish_decompress,
  // after every row was written: the image is released, never finished.
  Bytes b = jpeg_of(pic);
  const size_t sof = sof_size_at(b) - 5;
  // The big-endian length counts its own two bytes but not the marker: three components give 8 + 3
  // * 3 = 17, a segment of 19 bytes with the marker.
  const size_t len = size_t(b[sof + 2]) << 8 | b[sof + 3];
  b.insert(b.end() - 2, b.begin() + sof, b.begin() + sof + 2 + len);
  BytesLoad in(b);
  StrideAlloc a(0);
  EXPECT_EQ(load_jpeg32(in, a), nullptr);
  EXPECT_EQ(a.allocs, 1);
  EXPECT_EQ(a.freed, 1);
  EXPECT_EQ(a.finished, 0);
  EXPECT_EQ(load_jpeg32("/nonexistent/x.jpg"), nullptr);
}

TEST(JpegLoad, CutStreamStillGivesTheFullImage)
{
  BytesLoad in(jpeg_of(made_picture(64, 48), {.broken = JpegBroken::CutData}));
  TexImage32 *im = load_jpeg32(in, nullptr);
  ASSERT_NE(im, nullptr);
  // Only the size is checked, which the frame header gives; what fills the rows after the cut is
  // left open.
  EXPECT_EQ(im->w, 64);
  EXPECT_EQ(im->h, 48);
  memfree_anywhere(im);
}

TEST(JpegLoad, SizesTooLargeAreRefusedBeforeAnyAllocation)
{
  const Bytes good = jpeg_of(made_picture(8, 8));
  const size_t at = sof_size_at(good);
  ASSERT_GT(at, 0u);
  // 32768 is one past the largest accepted side. 65500 is libjpeg's own maximum, so there the
  // refusal has to come from the loader, not the library.
  for (auto [w, h] : {std::pair{32768, 8}, {8, 32768}, {65500, 65500}})
  {
    Bytes b = good;
    // Height comes before width, high byte first: 32768 is written as 80 00. Only the header
    // changes; the scan remains that of an 8 x 8 picture.
    b[at] = uint8_t(h >> 8), b[at + 1] = uint8_t(h), b[at + 2] = uint8_t(w >> 8), b[at + 3] = uint8_t(w);
    BytesLoad in(b), in8(b);
    StrideAlloc a(0);
    CountingMem mem;
    EXPECT_EQ(load_jpeg32(in, a), nullptr) << w << "x" << h;
    EXPECT_EQ(load_jpeg8(in8, &mem), nullptr);
    EXPECT_EQ(a.allocs, 0);
    EXPECT_EQ(mem.allocs, 0);
  }
}

TEST(JpegLoad, WideStrideKeepsTheGapsAndFinishesOnce)
{
  const Bytes b = jpeg_of(made_picture(5, 3));
  BytesLoad in(b), ref_in(b);
  StrideAlloc a(12);
  // StrideAlloc hands itself out as the handle, so success returns &a. Five pixels take 20 bytes
  // and the pad makes the stride 32.
  ASSERT_EQ(load_jpeg32(in, a), &a);
  EXPECT_EQ(a.finished, 1);
  EXPECT_TRUE(a.finishedOk);
  EXPECT_EQ(a.freed, 0);
  TexImage32 *ref = load_jpeg32(ref_in, nullptr);
  ASSERT_NE(ref, nullptr);
  for (int y = 0; y < 3; y++)
  {
    EXPECT_EQ(memcmp(a.px(0, y), px_of(ref, 0, y), 20), 0) << y;
    for (int k = 0; k < 12; k++) EXPECT_EQ(a.px(0, y)[20 + k], 0xEE) << y;
  }
  memfree_anywhere(ref);
}

TEST(JpegLoad, FileFormsReadTheNamedFile)
{
  TempDir dir;
  ASSERT_TRUE(write_jpeg(dir.file("p.jpg"), made_picture(6, 4, {.grey = true}), {.kind = JpegKind::Grey}));
  CountingMem mem;
  TexImage32 *im = load_jpeg32(dir.file("p.jpg").c_str(), &mem);
  TexImage8 *l = load_jpeg8(dir.file("p.jpg").c_str(), &mem);
  TexImage8a *la = load_jpeg8a(dir.file("p.jpg").c_str(), &mem);
  ASSERT_TRUE(im && l && la);
  // Index 7 in a picture 6 wide is pixel (1, 1); grey gives equal channels, so green stands for
  // the level.
  EXPECT_EQ(l->getPixels()[7], im->getPixels()[7].g);
  EXPECT_EQ(la->getPixels()[7].l, im->getPixels()[7].g);
  mem.free(im), mem.free(l), mem.free(la);
  EXPECT_EQ(load_jpeg8("/nonexistent/x.jpg", &mem), nullptr);
}
