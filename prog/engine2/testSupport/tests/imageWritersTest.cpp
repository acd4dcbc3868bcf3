// The TGA and PSD writers read back through stb_image, the JPEG writer
// through libjpeg's decompressor; the layouts readers of these formats
// depend on (row packets, table entries, markers) checked where stb_image
// does not look.
#include <testSupport/jpegWriter.h>
#include <testSupport/psdWriter.h>
#include <testSupport/tempDir.h>
#include <testSupport/tgaWriter.h>
#include <testSupport/vromfsWriter.h>

#include <ioSys/fileIo.h>
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>
#include <stb/stb_image.h>

using namespace testsupport;

namespace
{
// A picture as stb_image returns it. The pixels have four channels whatever the file held, and
// comp keeps the file's own channel count.
struct Decoded
{
  int w = 0, h = 0, comp = 0;
  std::vector<uint8_t> rgba;
  bool ok = false;
};

// Copies the pixels out of the buffer that stb_image allocated and frees it at once. A refused
// image comes back with ok still false and no pixels.
Decoded stb_decode(const Bytes &b)
{
  Decoded d;
  unsigned char *p = stbi_load_from_memory(b.data(), int(b.size()), &d.w, &d.h, &d.comp, 4);
  if (!p) return d;
  d.rgba.assign(p, p + size_t(d.w) * size_t(d.h) * 4);
  stbi_image_free(p);
  d.ok = true;
  return d;
}

// The first pixel where the decoded image differs from `want`, or "" when none does.
std::string first_difference(const Decoded &d, const Picture &want, int tolerance = 0)
{
  // Returned as text like the other differences, so that comparing the result with an empty string
  // also catches an image that failed to decode.
  if (!d.ok) return "not decoded";
  if (d.w != want.w || d.h != want.h) return "size " + std::to_string(d.w) + "x" + std::to_string(d.h);
  for (int y = 0; y < want.h; y++)
    for (int x = 0; x < want.w; x++)
      for (int c = 0; c < 4; c++)
      {
        int got = d.rgba[(size_t(y) * size_t(want.w) + size_t(x)) * 4 + size_t(c)], exp = want.at(x, y)[c];
        if (abs(got - exp) > tolerance)
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                 std::to_string(got) + " for " + std::to_string(exp);
      }
  return "";
}

// Calls f for the pixels row by row from the top, left to right. The planes helper of the PSD test
// relies on this order when it numbers colours by first appearance.
template<class F> Picture map_pixels(const Picture &p, F f)
{
  Picture q(p.w, p.h);
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++)
    {
      const uint8_t *s = p.at(x, y);
      uint8_t *d = q.at(x, y);
      f(x, y, s, d);
    }
  return q;
}

Picture mirrored(const Picture &p)
{
  // Ignores the source pixel it is handed and takes the one from the other end of the row: with a
  // width of 13, column 0 receives column 12.
  return map_pixels(p, [&](int x, int y, const uint8_t *, uint8_t *d) { memcpy(d, p.at(p.w - 1 - x, y), 4); });
}

uint8_t five_bit(uint8_t v)
{
  // 200 becomes 25 after the shift, then 25 * 255 / 31 = 205. The lost low bits are why the 16-bit
  // cases need an expected picture of their own.
  return uint8_t((v >> 3) * 255 / 31); // how stb_image widens the 16-bit form's channels
}
} // namespace

TEST(TgaWriter, EveryTypeDepthAndRowOrderReadsBack)
{
  const Picture colour = made_picture(13, 7, {.seed = 3, .block = 2, .alpha = true});
  const Picture grey = made_picture(13, 7, {.seed = 4, .block = 2, .grey = true});
  // Limited to 9 colours so that they fit into a colour map.
  const Picture mapped = made_picture(13, 7, {.seed = 5, .block = 3, .alpha = true, .colours = 9});
  auto opaque = [](const Picture &p)
  { return map_pixels(p, [](int, int, const uint8_t *s, uint8_t *d) { memcpy(d, s, 3), d[3] = 255; }); };
  auto sixteen = [](const Picture &p)
  {
    return map_pixels(p, [](int, int, const uint8_t *s, uint8_t *d)
                      { d[0] = five_bit(s[0]), d[1] = five_bit(s[1]), d[2] = five_bit(s[2]), d[3] = 255; });
  };
  // The source picture is a reference to one of the locals above, while the expected picture is
  // held by value because it is often a temporary.
  struct Case
  {
    const char *what;
    TgaOptions o;
    const Picture &pic;
    Picture want;
  };
  const Case cases[] = {
      {"type 2, 32 bits, bottom-up", {.type = 2, .bits = 32}, colour, colour},
      {"type 2, 24 bits, top-down", {.type = 2, .bits = 24, .topDown = true}, colour, opaque(colour)},
      {"type 2, 16 bits", {.type = 2, .bits = 16}, colour, sixteen(colour)},
      {"type 10, 32 bits, top-down", {.type = 10, .bits = 32, .topDown = true}, colour, colour},
      {"type 10, 24 bits, with an ID", {.type = 10, .bits = 24, .id = "made by the test kit"}, colour, opaque(colour)},
      {"type 10, 16 bits, top-down", {.type = 10, .bits = 16, .topDown = true}, colour, sixteen(colour)},
      {"type 3", {.type = 3, .bits = 8}, grey, grey},
      {"type 11, top-down", {.type = 11, .bits = 8, .topDown = true}, grey, grey},
      {"type 1, 24-bit map", {.type = 1, .bits = 8, .mapBits = 24}, mapped, opaque(mapped)},
      {"type 1, 32-bit map, top-down", {.type = 1, .bits = 8, .mapBits = 32, .topDown = true}, mapped, mapped},
      {"type 9, 16-bit map", {.type = 9, .bits = 8, .mapBits = 16}, mapped, sixteen(mapped)},
      {"type 9, 32-bit map", {.type = 9, .bits = 8, .mapBits = 32}, mapped, mapped},
      // stb_image ignores descriptor bit 4, so it sees the stored, mirrored rows.
      {"type 2, right to left", {.type = 2, .bits = 32, .rightToLeft = true}, colour, mirrored(colour)},
      {"type 10, right to left, top-down",
       {.type = 10, .bits = 32, .topDown = true, .rightToLeft = true},
       colour,
       mirrored(colour)},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Bytes b;
    std::string err;
    ASSERT_TRUE(tga_bytes(c.pic, c.o, b, &err)) << err;
    EXPECT_EQ(b[2], c.o.type);
    EXPECT_EQ(b[16], c.o.bits);
    // Bit 5 of the descriptor marks rows stored from the top and bit 4 marks pixels stored from
    // the right. They are checked here because a wrong bit 4 would not show in the decoded
    // picture.
    EXPECT_EQ(b[17] & 0x30, (c.o.topDown ? 0x20 : 0) | (c.o.rightToLeft ? 0x10 : 0));
    // Clearing bit 3 folds the run-length types onto the raw ones, so 9 and 1 both count as
    // mapped. For those the alpha bits belong to the map entries, not to the 8-bit indices.
    const int entryBits = (c.o.type & ~8) == 1 ? c.o.mapBits : c.o.bits;
    // The low four bits count the attribute bits per pixel: 8 for 32 bits, 1 for 16 bits, none for
    // 24 or 8.
    EXPECT_EQ(b[17] & 15, entryBits == 32 ? 8 : entryBits == 16 ? 1 : 0);
    EXPECT_EQ(first_difference(stb_decode(b), c.want), "");
  }
}

TEST(TgaWriter, RunLengthPacketsStartAfreshInEveryRowUnlessBroken)
{
  // One colour, 200 pixels a row: 128 + 72 in each row, or 4 × 128 + 88 over the whole image.
  Picture flat(200, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 200; x++) flat.set(x, y, 10, 20, 30, 40);
  // The picture is set as R, G, B, A, but the file stores blue first.
  const Bytes px = {30, 20, 10, 40};
  // Collects the header byte of each packet. With a single colour every packet is a run of one
  // header and four pixel bytes, so the walk can go in steps of 5 from the end of the 18-byte
  // header.
  auto packets = [&](const TgaOptions &o)
  {
    Bytes b;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a lambda that returns one.
    EXPECT_TRUE(tga_bytes(flat, o, b));
    std::vector<int> heads;
    for (size_t at = 18; at + 5 <= b.size(); at += 5)
    {
      EXPECT_EQ(Bytes(b.begin() + long(at) + 1, b.begin() + long(at) + 5), px);
      heads.push_back(b[at]);
    }
    EXPECT_EQ((b.size() - 18) % 5, 0u);
    // The decoder accepts runs that cross rows too, so both forms must give the same picture; the
    // difference shows in the headers alone.
    EXPECT_EQ(first_difference(stb_decode(b), flat), "");
    return heads;
  };
  // A run header is 0x80 plus the length less one: 0xFF stands for 128 pixels and 0xC7 for 72,
  // which together fill one row of 200.
  EXPECT_EQ(packets({.type = 10}), std::vector<int>({0xFF, 0xC7, 0xFF, 0xC7, 0xFF, 0xC7}));
  // 600 pixels in one stretch make four runs of 128 and one of 88, whose header is 0x80 + 87 =
  // 0xD7.
  EXPECT_EQ(packets({.type = 10, .broken = TgaBroken::RunAcrossRows}), std::vector<int>({0xFF, 0xFF, 0xFF, 0xFF, 0xD7}));

  // Literal packets: n pixels behind a header of n - 1; a pair of equal pixels already repeats.
  Picture row(5, 1);
  const uint8_t v[5] = {1, 2, 3, 3, 4};
  for (int x = 0; x < 5; x++) row.set(x, 0, v[x], v[x], v[x]);
  Bytes b;
  ASSERT_TRUE(tga_bytes(row, {.type = 11, .bits = 8}, b));
  // Two literals behind 0x01, a run of two behind 0x81, and a lone literal behind 0x00. Type 11
  // holds one byte per pixel, and the equal channels make that byte the value itself.
  EXPECT_EQ(Bytes(b.begin() + 18, b.end()), Bytes({0x01, 1, 2, 0x81, 3, 0x00, 4}));
}

TEST(TgaWriter, RefusesWhatTheFormatCannotHoldAndCutsWhereAsked)
{
  const Picture pic = made_picture(4, 4);
  // Blocks of one pixel give up to 1024 different colours, more than a map indexed by 8 bits can
  // hold.
  const Picture many = made_picture(32, 32, {.block = 1});
  struct Case
  {
    const char *what;
    TgaOptions o;
    const Picture &pic;
  };
  const Case refused[] = {
      {"type 5", {.type = 5}, pic},
      {"greyscale of 16 bits", {.type = 3, .bits = 16}, pic},
      {"true colour of 8 bits", {.type = 2, .bits = 8}, pic},
      {"a map of 8-bit entries", {.type = 1, .bits = 8, .mapBits = 8}, pic},
      {"257 colours and more in a map", {.type = 1, .bits = 8}, many},
      {"an ID of 256 bytes", {.id = std::string(256, 'i')}, pic},
  };
  TempDir dir;
  for (const Case &c : refused)
  {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_FALSE(write_tga(dir.file("x.tga"), c.pic, c.o, &err));
    EXPECT_FALSE(err.empty());
  }
  // A refused picture must leave no file behind, not even an empty one.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));

  Bytes whole, cut;
  ASSERT_TRUE(tga_bytes(pic, {}, whole));
  ASSERT_TRUE(tga_bytes(pic, {.broken = TgaBroken::CutPixels}, cut));
  // The header stays complete and half of the 64 pixel bytes follow, which makes 50 bytes in all.
  EXPECT_EQ(cut.size(), 18 + 4 * 4 * 4 / 2u);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
  // The buffer still holds the previous result, so the size of 10 also shows that tga_bytes
  // replaces the contents instead of appending. Ten bytes end inside the 18-byte header.
  ASSERT_TRUE(tga_bytes(pic, {.broken = TgaBroken::CutHeader}, cut));
  EXPECT_EQ(cut.size(), 10u);
  EXPECT_FALSE(stb_decode(cut).ok);

  ASSERT_TRUE(write_tga(dir.file("ok.tga"), pic));
  // The file must equal the bytes made in memory with default options, so the checks on tga_bytes
  // speak for write_tga as well.
  EXPECT_EQ(bytes_of(read_file(dir.file("ok.tga"))), whole);
}

TEST(PsdWriter, EveryModeChannelCountAndCompressionReadsBack)
{
  const Picture pic = made_picture(9, 6, {.seed = 8, .block = 2, .alpha = true});
  // Five colours, since an indexed document can name at most 256.
  const Picture few = made_picture(9, 6, {.seed = 9, .block = 3, .alpha = true, .colours = 5});
  // stb_image reads RGB documents only: grey and indexed planes are read
  // through a copy whose colour-mode word says RGB, so that plane 0 lands in
  // R, plane 1 in G, and so on (B = 0 and A = 255 where no plane is stored).
  auto planes = [](const Picture &p, int mode, int channels)
  {
    // Colours in the order they first appear, which is the numbering expected of the writer's
    // palette. It starts empty with each call, so one picture's numbering does not leak into the
    // next.
    std::vector<uint32_t> order;
    return map_pixels(p,
                      [&](int x, int y, const uint8_t *s, uint8_t *d)
                      {
                        // The values for planes that are not stored: a 3-channel RGB document
                        // keeps 255 as its alpha.
                        uint8_t v[4] = {0, 0, 0, 255};
                        for (int c = 0; c < channels && c < 4; c++)
                        {
                          if (mode == 3 && c < 4)
                            v[c] = s[c];
                          else if (c == 1)
                            v[c] = s[3];
                          else if (c == 0 && mode == 1)
                            v[c] = uint8_t((s[0] + s[1] + s[2]) / 3);
                          else if (c == 0)
                          {
                            uint32_t rgb = s[0] | s[1] << 8 | s[2] << 16;
                            auto it = std::find(order.begin(), order.end(), rgb);
                            // The distance is taken before the push: for a new colour the iterator
                            // is at the end, so the distance equals the index the colour is about
                            // to receive. Afterwards the push may have invalidated the iterator.
                            v[c] = uint8_t(it - order.begin());
                            if (it == order.end()) order.push_back(rgb);
                          }
                          else
                            v[c] = uint8_t(x + y + 37 * (c - 2));
                        }
                        memcpy(d, v, 4);
                      });
  };
  struct Case
  {
    const char *what;
    PsdOptions o;
    const Picture &pic;
  };
  const Case cases[] = {
      {"RGB, 3 channels, raw", {.mode = 3}, pic},
      {"RGB, 3 channels, run-length", {.mode = 3, .rle = true}, pic},
      {"RGB, 4 channels, raw, sections filled",
       {.mode = 3, .channels = 4, .resources = Bytes(10, 7), .layers = Bytes(6, 9)},
       pic},
      {"RGB, 4 channels, run-length", {.mode = 3, .channels = 4, .rle = true}, pic},
      {"RGB, 6 channels, run-length", {.mode = 3, .channels = 6, .rle = true}, pic},
      {"RGB, 16 bits, raw", {.mode = 3, .channels = 4, .depth = 16}, pic},
      {"grey, 1 channel, raw", {.mode = 1}, pic},
      {"grey, 2 channels, run-length", {.mode = 1, .channels = 2, .rle = true}, pic},
      {"indexed, run-length", {.mode = 2, .rle = true}, few},
      {"indexed with alpha, raw", {.mode = 2, .channels = 2}, few},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Bytes b;
    std::string err;
    ASSERT_TRUE(psd_bytes(c.pic, c.o, b, &err)) << err;
    // Zero channels in the options stands for the mode's usual number, 3 for RGB and 1 otherwise.
    const int channels = c.o.channels ? c.o.channels : (c.o.mode == 3 ? 3 : 1);
    // The fixed 26 bytes: signature, version 1, six zero bytes, channel count, height 6, width 9,
    // depth and mode. Numbers are big-endian, and the height comes before the width.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 26), Bytes({'8', 'B',
                                                       'P', 'S',
                                                       0,   1,
                                                       0,   0,
                                                       0,   0,
                                                       0,   0,
                                                       0,   uint8_t(channels),
                                                       0,   0,
                                                       0,   6,
                                                       0,   0,
                                                       0,   9,
                                                       0,   uint8_t(c.o.depth),
                                                       0,   uint8_t(c.o.mode)}));
    if (c.o.mode == 2)
    {
      // The colour table: 256 reds, 256 greens, 256 blues.
      ASSERT_EQ(get32(b, 26), 0x00030000u); // 768, big-endian
      // The first channel of this picture is the palette index of each pixel.
      const Picture idx = planes(c.pic, 2, 1);
      for (int y = 0; y < c.pic.h; y++)
        for (int x = 0; x < c.pic.w; x++)
          for (int k = 0; k < 3; k++) EXPECT_EQ(b[30 + 256 * size_t(k) + idx.at(x, y)[0]], c.pic.at(x, y)[k]);
    }
    Bytes asRgb = b;
    // Byte 25 is the low byte of the mode word; 3 makes the decoder accept the document without
    // touching its planes.
    asRgb[25] = 3;
    EXPECT_EQ(first_difference(stb_decode(asRgb), c.o.mode == 3 ? planes(c.pic, 3, channels) : planes(c.pic, c.o.mode, channels)),
              "");
  }
}

TEST(PsdWriter, RowTableAndPackBitsAsReadersCountThem)
{
  // Two flat rows of 8: each row is one repeat packet (1 - 8 = -7), its table entry 2.
  Picture flat(8, 2);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 8; x++) flat.set(x, y, 50, 60, 70);
  // Checks that the compression word is 1, run-length, and returns what follows it: the row table
  // and then the packed rows.
  auto image = [&](PsdBroken broken)
  {
    Bytes b;
    EXPECT_TRUE(psd_bytes(flat, {.mode = 1, .rle = true, .broken = broken}, b));
    const size_t at = 26 + 4 + 4 + 4; // header, three empty sections
    EXPECT_EQ(b[at] << 8 | b[at + 1], 1);
    return Bytes(b.begin() + long(at) + 2, b.end());
  };
  // Two table entries of 2 bytes, then the packets. 0xF9 is -7 as a signed byte and repeats the
  // next byte 8 times; 60 is the mean of 50, 60 and 70.
  EXPECT_EQ(image(PsdBroken::None), Bytes({0, 2, 0, 2, 0xF9, 60, 0xF9, 60}));
  // Just the first table entry is wrong, 3 for a row of 2 bytes; the packed data is untouched.
  EXPECT_EQ(image(PsdBroken::RowLengthOff), Bytes({0, 3, 0, 2, 0xF9, 60, 0xF9, 60}));
  // 0xF8 is -8 and repeats 9 times, one pixel more than the row holds, while the table stays
  // correct.
  EXPECT_EQ(image(PsdBroken::RunPastRow), Bytes({0, 2, 0, 2, 0xF8, 60, 0xF9, 60}));

  // Runs of 128 at most, never the 0x80 header; literals of at most 128.
  Picture wide(300, 1);
  // A run of 200 equal pixels, then 100 values that each differ from their neighbour; the wrap
  // from 255 to 0 at column 256 makes no equal pair either.
  for (int x = 0; x < 300; x++) wide.set(x, 0, x < 200 ? 9 : uint8_t(x), x < 200 ? 9 : uint8_t(x), x < 200 ? 9 : uint8_t(x));
  Bytes b;
  ASSERT_TRUE(psd_bytes(wide, {.mode = 1, .rle = true}, b));
  // 26 bytes of header, 12 of empty sections, 2 of compression and 2 for the single row's table
  // entry make 42.
  const Bytes rows(b.begin() + 42, b.end()); // after the compression word and the one-entry table
  EXPECT_EQ(b[40] << 8 | b[41], int(rows.size()));
  // 0x81 is -127 and repeats 128 times; 0xB9 is -71 and repeats 72 times.
  EXPECT_EQ(Bytes(rows.begin(), rows.begin() + 4), Bytes({0x81, 9, 0xB9, 9})); // 128 + 72
  // A literal header is the count less one, as in TGA, so 99 announces 100 bytes.
  EXPECT_EQ(rows[4], 99);                                                      // 100 literals
  EXPECT_EQ(rows.size(), 4 + 1 + 100u);
  Bytes asRgb = b;
  asRgb[25] = 3;
  const Decoded d = stb_decode(asRgb);
  ASSERT_TRUE(d.ok);
  for (int x = 0; x < 300; x++) EXPECT_EQ(d.rgba[size_t(x) * 4], x < 200 ? 9 : uint8_t(x));
}

TEST(PsdWriter, BrokenFormsAndRefusals)
{
  const Picture pic = made_picture(4, 4, {.alpha = true});
  Bytes b;
  ASSERT_TRUE(psd_bytes(pic, {.broken = PsdBroken::WrongSignature}, b));
  EXPECT_EQ(string_of(Bytes(b.begin(), b.begin() + 4)), "8BPX");
  EXPECT_FALSE(stb_decode(b).ok);
  ASSERT_TRUE(psd_bytes(pic, {.broken = PsdBroken::WrongVersion}, b));
  EXPECT_EQ(b[4] << 8 | b[5], 2);
  EXPECT_FALSE(stb_decode(b).ok);
  Bytes whole, cut;
  ASSERT_TRUE(psd_bytes(pic, {.channels = 4}, whole));
  ASSERT_TRUE(psd_bytes(pic, {.channels = 4, .broken = PsdBroken::CutImageData}, cut));
  // 40 bytes come before the samples, then half of the four 16-byte planes: 72 bytes instead of
  // 104.
  EXPECT_EQ(cut.size(), 40 + 4 * 16 / 2u);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
  // Modes a reader refuses are still written as asked, with the data given.
  ASSERT_TRUE(psd_bytes(pic, {.mode = 4, .channels = 4, .modeData = Bytes(3, 1)}, b));
  EXPECT_EQ(b[25], 4);
  // The section length 3 is stored big-endian, so its bytes 0, 0, 0, 3 read as 0x03000000 in
  // little-endian order.
  EXPECT_EQ(get32(b, 26), 0x03000000u);

  TempDir dir;
  std::string err;
  // The three refusals are a depth of 12, an indexed document of 16 bits, and an indexed document
  // with too many colours. None may leave a file.
  EXPECT_FALSE(write_psd(dir.file("x.psd"), pic, {.depth = 12}, &err));
  EXPECT_FALSE(write_psd(dir.file("x.psd"), pic, {.mode = 2, .depth = 16}, &err));
  EXPECT_FALSE(write_psd(dir.file("x.psd"), made_picture(32, 32, {.block = 1}), {.mode = 2}, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

namespace
{
// What one decoding by libjpeg gave. After a failure the fields hold whatever was filled in before
// it, and ok is still false.
struct JpegRead
{
  bool ok = false;
  std::string error;
  int warnings = 0, w = 0, h = 0, comps = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  bool adobe = false;
  std::vector<uint8_t> samples; // as stored, no colour conversion except YCbCr to RGB
};

// The manager must stay the first member: libjpeg hands back a pointer to it, and the callbacks
// cast that pointer to the whole struct.
struct JpegErr
{
  jpeg_error_mgr mgr;
  jmp_buf back;
  JpegRead *r;
};

// libjpeg requires that error_exit does not return, and its default ends the process. This one
// saves the message and jumps back into jpeg_read.
void jpeg_fail(j_common_ptr c)
{
  JpegErr *e = reinterpret_cast<JpegErr *>(c->err);
  char text[JMSG_LENGTH_MAX];
  (*c->err->format_message)(c, text);
  e->r->error = text;
  longjmp(e->back, 1);
}

void jpeg_note(j_common_ptr c, int level)
{
  // Negative levels are warnings about damaged data; the others are trace messages and do not
  // count.
  if (level < 0) reinterpret_cast<JpegErr *>(c->err)->r->warnings++;
}

// Decodes the whole image into r, which the caller owns, so the message survives the jump out of a
// failing call.
void jpeg_read(const Bytes &b, JpegRead &r)
{
  jpeg_decompress_struct c;
  JpegErr e;
  e.r = &r;
  // The error handlers have to be in place before the decompressor is created, because creation
  // can already report an error.
  c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = jpeg_fail;
  e.mgr.emit_message = jpeg_note;
  // Returns 0 on the first pass and 1 after jpeg_fail; the second return must still release what
  // the decompressor holds.
  if (setjmp(e.back))
  {
    jpeg_destroy_decompress(&c);
    return;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, b.data(), (unsigned long)b.size());
  jpeg_read_header(&c, TRUE);
  r.space = c.jpeg_color_space;
  r.adobe = c.saw_Adobe_marker;
  // Other colour spaces are asked for as stored, so that CMYK and two-component samples can be
  // compared without any conversion in between.
  if (c.jpeg_color_space == JCS_YCbCr)
    c.out_color_space = JCS_RGB;
  else
    c.out_color_space = c.jpeg_color_space;
  jpeg_start_decompress(&c);
  // The output size is set by jpeg_start_decompress, so the buffer cannot be sized earlier.
  r.w = int(c.output_width), r.h = int(c.output_height), r.comps = c.output_components;
  r.samples.resize(size_t(r.w) * size_t(r.h) * size_t(r.comps));
  while (c.output_scanline < c.output_height)
  {
    // libjpeg advances output_scanline itself; the row pointer is worked out anew for each line
    // from that counter.
    JSAMPROW row = &r.samples[size_t(c.output_scanline) * size_t(r.w) * size_t(r.comps)];
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  r.ok = true;
}
} // namespace

TEST(JpegWriter, EveryKindDecodesThroughLibjpeg)
{
  // Squares of 8 at full quality: each block is flat, so the loss stays a step or two.
  const Picture pic = made_picture(32, 16, {.seed = 11, .block = 8, .alpha = true});
  // What the decoder should report for each kind: components, the colour space it takes the file
  // to have, and whether it met an Adobe marker.
  struct Case
  {
    JpegKind kind;
    int comps;
    J_COLOR_SPACE space;
    bool adobe;
  };
  const Case cases[] = {
      {JpegKind::Rgb, 3, JCS_YCbCr, false},
      {JpegKind::Grey, 1, JCS_GRAYSCALE, false},
      {JpegKind::TwoComponents, 2, JCS_UNKNOWN, false},
      {JpegKind::Cmyk, 4, JCS_CMYK, true},
      {JpegKind::CmykNoAdobe, 4, JCS_CMYK, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(int(c.kind));
    Bytes b;
    std::string err;
    // Full chroma keeps a colour sample for each pixel, so that subsampling adds no loss to the
    // comparison.
    ASSERT_TRUE(jpeg_bytes(pic, {.kind = c.kind, .quality = 100, .fullChroma = true}, b, &err)) << err;
    JpegRead r;
    jpeg_read(b, r);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.warnings, 0);
    EXPECT_EQ(r.w, 32);
    EXPECT_EQ(r.h, 16);
    EXPECT_EQ(r.comps, c.comps);
    EXPECT_EQ(r.space, c.space);
    EXPECT_EQ(r.adobe, c.adobe);
    int worst = 0;
    for (int i = 0; i < 32 * 16; i++)
    {
      const uint8_t *p = &pic.rgba[size_t(i) * 4];
      const uint8_t grey = uint8_t((p[0] + p[1] + p[2]) / 3);
      for (int k = 0; k < c.comps; k++)
      {
        // One component holds grey, two hold grey and alpha, and three or four hold the picture's
        // channels in order; for the CMYK kinds the four inks are the bytes of R, G, B and A.
        const int want = c.comps == 1 ? grey : c.comps == 2 ? (k == 0 ? grey : p[3]) : p[k];
        worst = std::max(worst, abs(int(r.samples[size_t(i) * size_t(c.comps) + size_t(k)]) - want));
      }
    }
    EXPECT_LE(worst, 3);
  }

  // Subsampled chroma, the default, still gives back the picture's size and flat colours.
  Bytes b;
  ASSERT_TRUE(jpeg_bytes(made_picture(40, 24, {.block = 16}), {}, b));
  JpegRead r;
  jpeg_read(b, r);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.w, 40);
  EXPECT_EQ(r.h, 24);
}

TEST(JpegWriter, BrokenFormsAsAReaderMeetsThem)
{
  const Picture pic = made_picture(64, 64, {.block = 8});
  Bytes b;
  // The broken form counts as a success of the writer, which returns true with no bytes.
  ASSERT_TRUE(jpeg_bytes(pic, {.broken = JpegBroken::Empty}, b));
  EXPECT_TRUE(b.empty());

  ASSERT_TRUE(jpeg_bytes(pic, {.broken = JpegBroken::WrongMagic}, b));
  JpegRead r;
  jpeg_read(b, r);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Not a JPEG file"), std::string::npos) << r.error;

  // Cut in the entropy-coded data: libjpeg warns and still gives the whole image.
  Bytes whole;
  ASSERT_TRUE(jpeg_bytes(pic, {}, whole));
  ASSERT_TRUE(jpeg_bytes(pic, {.broken = JpegBroken::CutData}, b));
  EXPECT_LT(b.size(), whole.size());
  // The cut form is a true prefix of the whole file, so nothing but its missing end can cause the
  // warnings.
  EXPECT_TRUE(std::equal(b.begin(), b.end(), whole.begin()));
  JpegRead cut;
  jpeg_read(b, cut);
  ASSERT_TRUE(cut.ok) << cut.error;
  EXPECT_GT(cut.warnings, 0);
  EXPECT_EQ(cut.w, 64);
  EXPECT_EQ(cut.h, 64);

  TempDir dir;
  ASSERT_TRUE(write_jpeg(dir.file("a.jpg"), pic));
  EXPECT_EQ(bytes_of(read_file(dir.file("a.jpg"))), whole);
  std::string err;
  // A default-made picture is refused, and the next check sees that no file was created for it.
  EXPECT_FALSE(write_jpeg(dir.file("b.jpg"), Picture(), {}, &err));
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.jpg")));
}

TEST(ImageWriters, PicturesReadBackFromAMountedImageThroughFileStreams)
{
  // How the engine's loaders meet them: by name, through the mount table and a file stream.
  zd_init_local_conv();
  const Picture pic = made_picture(12, 10, {.seed = 21, .block = 2, .alpha = true});
  Bytes tga, psd, jpg;
  ASSERT_TRUE(tga_bytes(pic, {.type = 10, .topDown = true}, tga));
  ASSERT_TRUE(psd_bytes(pic, {.channels = 4, .rle = true}, psd));
  ASSERT_TRUE(jpeg_bytes(pic, {.kind = JpegKind::Cmyk}, jpg));
  const Bytes img =
      VromfsWriter().add("ui/a.tga", string_of(tga)).add("ui/b.psd", string_of(psd)).add("ui/c.jpg", string_of(jpg)).image();
  // The image is allocated from tmpmem, and the same allocator has to free it at the end of the
  // test.
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), int64_t(img.size())), tmpmem);
  ASSERT_TRUE(fs);
  add_vromfs(fs);
  // Reads a mounted file in pieces of 256 bytes until tryRead gives nothing more. A name that does
  // not open yields no bytes, which the decoders then report as a failure.
  auto read_all = [](const char *name)
  {
    FullFileLoadCB cb(name);
    Bytes b;
    if (!cb.fileHandle) return b;
    unsigned char buf[256];
    for (int n; (n = cb.tryRead(buf, sizeof(buf))) > 0;) b.insert(b.end(), buf, buf + n);
    return b;
  };
  EXPECT_EQ(first_difference(stb_decode(read_all("ui/a.tga")), pic), "");
  EXPECT_EQ(first_difference(stb_decode(read_all("ui/b.psd")), pic), "");
  JpegRead r;
  jpeg_read(read_all("ui/c.jpg"), r);
  // Four components and the Adobe marker show that the CMYK file came through; the message tells
  // why if the decoding failed.
  EXPECT_TRUE(r.ok && r.w == 12 && r.h == 10 && r.comps == 4 && r.adobe) << r.error;
  // The image leaves the mount table before its memory is freed, so that no lookup by name can
  // reach freed data.
  remove_vromfs(fs);
  tmpmem->free(fs);
}
