// The screenshot probes on made pictures: each passes on the picture it
// describes and names the place that breaks it; the PNG reads back as written.
#include "shotProbes.h"

#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <filesystem>
#include <unistd.h>

namespace
{
const uint32_t HOST = 0xD4D0C8, FILL = 0x3A7BD5, TEXT = 0x202020;

Shot picture(int w, int h, uint32_t colour)
{
  Shot s;
  s.width = w;
  s.height = h;
  // Appends red, green, blue for each pixel, giving the w * h * 3 bytes that shot_write_png()
  // insists on.
  for (int i = 0; i < w * h; i++)
    for (int shift : {16, 8, 0}) s.rgb.push_back(uint8_t(colour >> shift));
  return s;
}

// Does not clip: the box must lie inside the picture.
void paint(Shot &s, const ShotBox &b, uint32_t colour)
{
  for (int y = b.y; y < b.y + b.h; y++)
    for (int x = b.x; x < b.x + b.w; x++)
      for (int c = 0; c < 3; c++) s.rgb[(size_t(y) * s.width + x) * 3 + c] = uint8_t(colour >> (16 - 8 * c));
}

TEST(ShotProbes, CornersWithinTolerance)
{
  // Every channel is 8 above HOST, with no carry between channels, so the corners sit exactly on
  // the tolerance.
  Shot s = picture(40, 30, HOST + 0x080808);
  EXPECT_EQ(probe_corners(s, HOST, 8), "");
  // Blue is now 9 off in the last corner read, so the other three must have passed first.
  paint(s, {39, 29, 1, 1}, HOST + 0x000009);
  EXPECT_EQ(probe_corners(s, HOST, 8), "the corner 39,29 shows 0xD4D0D1, not 0xD4D0C8");
  EXPECT_EQ(probe_corners(Shot{}, HOST, 8), "the window is empty");
}

TEST(ShotProbes, FillTextAndChange)
{
  Shot s = picture(100, 50, HOST);
  const ShotBox bar{10, 20, 60, 8}, status{10, 5, 50, 10};
  paint(s, bar, FILL);
  EXPECT_EQ(probe_fill(s, bar, FILL, 8), "");
  // A bar filled short of its width.
  paint(s, {60, 20, 10, 8}, HOST);
  // The bar covers x 10 to 69 and its last ten columns were painted over, so 60 is the first wrong
  // one.
  EXPECT_EQ(probe_fill(s, bar, FILL, 8), "the fill of 60x8 at 10,20 stops at x 60 (0xD4D0C8, not 0x3A7BD5)");
  EXPECT_EQ(probe_fill(s, {50, 20, 60, 8}, FILL, 8), "the box 60x8 at 50,20 is not inside the 100x50 window");

  EXPECT_NE(probe_text(s, status, TEXT, 40, 5), "");
  // Two by three pixels: a minimum of 6 is met exactly, 7 is not.
  paint(s, {12, 7, 2, 3}, TEXT);
  EXPECT_EQ(probe_text(s, status, TEXT, 40, 6), "");
  EXPECT_EQ(probe_text(s, status, TEXT, 40, 7), "the box 50x10 at 10,5 has 6 pixels of the text's colour 0x202020, fewer than 7");

  Shot after = s;
  EXPECT_EQ(probe_changed(s, after, status), "the box 50x10 at 10,5 is the same in both pictures");
  // The last pixel inside the box, which covers x 10 to 59 and y 5 to 14; x 60 below is the first
  // one outside.
  paint(after, {59, 14, 1, 1}, TEXT);
  EXPECT_EQ(probe_changed(s, after, status), "");
  // A change outside the box is none of its business.
  paint(after, {59, 14, 1, 1}, HOST);
  paint(after, {60, 14, 1, 1}, TEXT);
  EXPECT_NE(probe_changed(s, after, status), "");
}

TEST(ShotProbes, PngReadsBack)
{
  Shot s = picture(7, 5, HOST);
  paint(s, {3, 2, 1, 1}, FILL);
  const std::string path = (std::filesystem::temp_directory_path() / ("shotProbes" + std::to_string(getpid()) + ".png")).string();
  ASSERT_TRUE(shot_write_png(path, s));
  int w = 0, h = 0, n = 0;
  unsigned char *back = stbi_load(path.c_str(), &w, &h, &n, 3);
  // Removed before the assertions, so a failed one leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 7 * 5 * 3), s.rgb);
  stbi_image_free(back);
  EXPECT_FALSE(shot_write_png(path, Shot{}));
}
} // namespace
