// PSD reading: channel planes to B, G, R, A, PackBits rows and their table,
// the result codes of refused and broken documents, widening of 24-bit and
// 8-bit results, and sizes refused before anything is allocated.
#include "imageTestKit.h"

#include <image/psdLoad.h>

#include <testSupport/psdWriter.h>
#include <testSupport/stringStreams.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// High byte first, as PSD stores its numbers; bits above the low 16 are dropped.
void be16(Bytes &b, int v)
{
  b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
}
void be32(Bytes &b, uint32_t v)
{
  be16(b, int(v >> 16)), be16(b, int(v & 0xFFFF));
}

// A hand-made document: header, empty sections, compression, then `data`.
Bytes psd_raw(int channels, uint32_t rows, uint32_t cols, int depth, int mode, int compression, const Bytes &data)
{
  // The header takes 26 bytes, the three zero lengths 12 and the compression 2, so `data` starts
  // at offset 40. Nothing is checked, so tests can write impossible sizes. Rows come before
  // columns, in the arguments as in the header.
  Bytes b = {'8', 'B', 'P', 'S'};
  be16(b, 1);
  b.insert(b.end(), 6, 0);
  be16(b, channels), be32(b, rows), be32(b, cols), be16(b, depth), be16(b, mode);
  be32(b, 0), be32(b, 0), be32(b, 0);
  be16(b, compression);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

BMGError read(const Bytes &b, BMGImageStruct &img, IMemAlloc *mem = nullptr)
{
  BytesLoad in(b);
  // Callers pass an uninitialised struct and look at `bits` even after a failure, so it is set up
  // first. This also drops what an earlier read left there: after BMG_OK, call FreeBMGImage before
  // reusing `img`.
  InitBMGImage(&img);
  return ReadPSD(in, &img, mem);
}

TexImage32 *load(const Bytes &b, CountingMem &mem, bool *alpha = nullptr)
{
  BytesLoad in(b);
  return load_psd32(in, &mem, alpha);
}
} // namespace

TEST(PsdLoad, RawPlanesBecomeBgraPixels)
{
  // Planes R, G, B, A of a 2 x 2 document.
  const Bytes planes = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 40, 41, 42, 43};
  CountingMem mem;
  bool alpha = false;
  TexImage32 *im = load(psd_raw(4, 2, 2, 8, 3, 0, planes), mem, &alpha);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->w, 2);
  EXPECT_EQ(im->h, 2);
  // Byte 0 of the four planes is 10, 20, 30 and 40, stored as B, G, R, A. Pixel (1, 1) is byte 1 *
  // 2 + 1 = 3 of its plane, so its red is 13.
  const uint8_t want[4] = {30, 20, 10, 40};
  EXPECT_EQ(memcmp(px_of(im, 0, 0), want, 4), 0);
  EXPECT_EQ(px_of(im, 1, 1)[2], 13);
  EXPECT_TRUE(alpha);
  mem.free(im);

  // The writer's documents round-trip; extra planes are ignored.
  Picture pic = made_picture(19, 7, {.seed = 3, .alpha = true});
  for (bool rle : {false, true})
    for (int ch : {4, 6})
    {
      Bytes b;
      ASSERT_TRUE(psd_bytes(pic, {.channels = ch, .rle = rle}, b));
      im = load(b, mem, &alpha);
      ASSERT_NE(im, nullptr) << rle << ch;
      int bad = 0;
      for (int y = 0; y < 7; y++)
        for (int x = 0; x < 19; x++)
        {
          const uint8_t *p = px_of(im, x, y), *q = pic.at(x, y);
          // `q` is R, G, B, A and `p` is B, G, R, A, hence the crossed indices 0 and 2.
          bad += p[0] != q[2] || p[1] != q[1] || p[2] != q[0] || p[3] != q[3];
        }
      EXPECT_EQ(bad, 0) << rle << ch;
      mem.free(im);
    }
}

TEST(PsdLoad, NarrowerResultsAreWidenedToOpaquePixels)
{
  CountingMem mem;
  bool alpha = true;
  const Picture pic = made_picture(5, 3, {.colours = 4});
  Bytes b;
  // Colour modes by number: 3 is RGB, 2 indexed, 1 greyscale.
  ASSERT_TRUE(psd_bytes(pic, {.mode = 3, .channels = 3}, b));
  TexImage32 *im = load(b, mem, &alpha);
  ASSERT_NE(im, nullptr);
  EXPECT_FALSE(alpha);
  EXPECT_EQ(px_of(im, 4, 2)[2], pic.at(4, 2)[0]);
  EXPECT_EQ(px_of(im, 4, 2)[3], 255);
  mem.free(im);
  ASSERT_TRUE(psd_bytes(pic, {.mode = 2}, b));
  im = load(b, mem, &alpha);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(px_of(im, 2, 1)[0], pic.at(2, 1)[2]);
  EXPECT_EQ(px_of(im, 2, 1)[1], pic.at(2, 1)[1]);
  EXPECT_EQ(px_of(im, 2, 1)[2], pic.at(2, 1)[0]);
  mem.free(im);
  for (bool rle : {false, true})
  {
    ASSERT_TRUE(psd_bytes(pic, {.mode = 1, .channels = 2, .rle = rle}, b));
    im = load(b, mem);
    ASSERT_NE(im, nullptr);
    // The grey level is the truncated mean of the three samples: 10, 20 and 31 give 61 / 3 = 20.
    // The document has a second channel, yet alpha must come out as 255.
    const uint8_t g = uint8_t((pic.at(1, 1)[0] + pic.at(1, 1)[1] + pic.at(1, 1)[2]) / 3);
    EXPECT_TRUE(px_of(im, 1, 1)[0] == g && px_of(im, 1, 1)[2] == g && px_of(im, 1, 1)[3] == 255);
    mem.free(im);
  }
}

TEST(PsdLoad, PackBitsRowsAndTheirLengths)
{
  // Three channels of one 2-pixel row: table of three lengths, then rows.
  auto doc = [](const Bytes &row0, int len0)
  {
    Bytes d;
    // `len0` is passed apart from `row0`, so a test can make the table disagree with the row that
    // follows.
    be16(d, len0), be16(d, 2), be16(d, 2);
    d.insert(d.end(), row0.begin(), row0.end());
    // A PackBits count byte n above 0x80 repeats the next byte 257 - n times: FF 07 is two bytes
    // of 07 for green, FF 09 two of 09 for blue.
    d.insert(d.end(), {0xFF, 0x07, 0xFF, 0x09});
    return psd_raw(3, 1, 2, 8, 3, 1, d);
  };
  BMGImageStruct img;
  ASSERT_EQ(read(doc({0xFF, 0x80}, 2), img), BMG_OK);
  EXPECT_EQ(img.bits_per_pixel, 24);
  EXPECT_EQ(img.bits[2], 0x80); // red of the first pixel
  EXPECT_EQ(img.bits[5], 0x80);
  EXPECT_EQ(img.bits[0], 0x09);
  FreeBMGImage(&img);
  FreeBMGImage(&img); // twice is fine
  // A count n below 0x80 is followed by n + 1 literal bytes: 01 copies 33 and 44, so the row takes
  // three bytes in the file.
  EXPECT_EQ(read(doc({0x01, 0x33, 0x44}, 3), img), BMG_OK);
  FreeBMGImage(&img);
  // 0x80 repeats its byte 129 times: too much for a 2-pixel row.
  EXPECT_EQ(read(doc({0x80, 0x55}, 2), img), errCorruptFile);
  EXPECT_EQ(img.bits, nullptr);
  EXPECT_EQ(read(doc({0xFF, 0x80}, 3), img), errCorruptFile);       // fewer bytes than its entry
  EXPECT_EQ(read(doc({0x01, 0x33, 0x44}, 2), img), errCorruptFile); // more
  // The table still promises two bytes for the last row, so the stream ends early: a read error,
  // not a corrupt file.
  Bytes cut = doc({0xFF, 0x80}, 2);
  cut.pop_back();
  EXPECT_EQ(read(cut, img), errFileRead);
}

TEST(PsdLoad, ResultCodesOfRefusedDocuments)
{
  const Picture pic = made_picture(6, 5);
  struct Case
  {
    const char *what;
    PsdOptions o;
    BMGError code;
  } cases[] = {
      {"signature", {.broken = PsdBroken::WrongSignature}, errCorruptFile},
      {"version 2", {.broken = PsdBroken::WrongVersion}, errCorruptFile},
      {"row length off", {.rle = true, .broken = PsdBroken::RowLengthOff}, errCorruptFile},
      {"run past row", {.rle = true, .broken = PsdBroken::RunPastRow}, errCorruptFile},
      {"cut raw", {.broken = PsdBroken::CutImageData}, errFileRead},
      {"cut rle", {.rle = true, .broken = PsdBroken::CutImageData}, errFileRead},
      {"bitmap", {.mode = 0}, errUnsupportedFileFormat},
      {"cmyk", {.mode = 4, .channels = 4}, errUnsupportedFileFormat},
      {"multichannel", {.mode = 7}, errUnsupportedFileFormat},
      {"lab", {.mode = 9, .channels = 3}, errUnsupportedFileFormat},
      {"depth 16", {.depth = 16}, errUnsupportedFileFormat},
      {"rgb of two channels", {.channels = 2}, errUnsupportedFileFormat},
      {"rgb of two channels, rle", {.channels = 2, .rle = true}, errUnsupportedFileFormat},
      {"colour data in rgb", {.modeData = {1, 2, 3}}, errUnsupportedFileFormat},
      {"colour data in grey", {.mode = 1, .modeData = {1, 2, 3}}, errUnsupportedFileFormat},
  };
  for (const Case &c : cases)
  {
    Bytes b;
    ASSERT_TRUE(psd_bytes(pic, c.o, b)) << c.what;
    BMGImageStruct img;
    // Both entry points get the same bytes: ReadPSD says why it refused, load_psd32 only returns
    // null.
    EXPECT_EQ(read(b, img), c.code) << c.what;
    EXPECT_EQ(img.bits, nullptr) << c.what;
    CountingMem mem;
    EXPECT_EQ(load(b, mem), nullptr) << c.what; // and nothing leaks
  }
  BMGImageStruct img;
  // The signature matches, then the data ends within the two-byte version: errFileRead, where a
  // wrong version gives errCorruptFile.
  EXPECT_EQ(read(Bytes{'8', 'B', 'P', 'S', 0}, img), errFileRead);
  // Sections and resources are skipped whatever they hold.
  Bytes b;
  ASSERT_TRUE(psd_bytes(pic, {.resources = Bytes(300, 7), .layers = Bytes(5000, 9)}, b));
  ASSERT_EQ(read(b, img), BMG_OK);
  FreeBMGImage(&img);
}

TEST(PsdLoad, LongColourDataNeverOverrunsThePalette)
{
  // An indexed document whose colour data is longer than 768 bytes.
  Bytes d = {'8', 'B', 'P', 'S'};
  be16(d, 1);
  d.insert(d.end(), 6, 0);
  be16(d, 1), be32(d, 1), be32(d, 2), be16(d, 8), be16(d, 2);
  // The palette is three planes of 256 bytes: red, green, blue. The reader must still pass over
  // the 1232 bytes after the first 768, or it would take the next section lengths from colour
  // data.
  be32(d, 2000);
  for (int i = 0; i < 2000; i++) d.push_back(uint8_t(i));
  be32(d, 0), be32(d, 0), be16(d, 0);
  d.insert(d.end(), {1, 2});
  CountingMem mem;
  TexImage32 *im = load(d, mem);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(px_of(im, 1, 0)[2], 2);            // red: palette byte 2
  EXPECT_EQ(px_of(im, 1, 0)[1], uint8_t(258)); // green: byte 256 + 2
  mem.free(im);
}

TEST(PsdLoad, SizesAreRefusedBeforeAnyAllocation)
{
  // 0xFFFFFFFF would read as -1 in a signed int, and so pass a test of the upper limit alone.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 1}, {1, 0}, {0xFFFFFFFF, 1}, {32768, 1}, {1, 32768}, {65500, 65500}})
  {
    CountingMem mem;
    BMGImageStruct img;
    EXPECT_EQ(read(psd_raw(4, h, w, 8, 3, 0, Bytes(64, 0)), img, &mem), errInvalidSize) << w << "x" << h;
    EXPECT_EQ(mem.allocs, 0);
  }
  // An allocator that fails: code 3, nothing kept.
  CountingMem mem;
  // A 4 x 4 image at four bytes a pixel needs 64 bytes, so the request is refused although the
  // document itself is valid.
  mem.limit = 8;
  BMGImageStruct img;
  EXPECT_EQ(read(psd_raw(4, 4, 4, 8, 3, 0, Bytes(64, 0)), img, &mem), errMemoryAllocation);
  EXPECT_EQ(img.bits, nullptr);
}

TEST(PsdLoad, FileFormReadsTheNamedFile)
{
  TempDir dir;
  ASSERT_TRUE(write_psd(dir.file("p.psd"), made_picture(4, 4), {.channels = 4}));
  CountingMem mem;
  TexImage32 *im = load_psd32(dir.file("p.psd").c_str(), &mem);
  ASSERT_NE(im, nullptr);
  mem.free(im);
  EXPECT_EQ(load_psd32("/nonexistent/p.psd", &mem), nullptr);
}
