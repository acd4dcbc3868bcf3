/*
 * Checks a captured window picture for expected colours and changes, and writes it as PNG. The
 * probe functions share one convention: an empty string means the check passed, any other string
 * says what failed and where. Those that take a box first run it through outside(), because
 * Shot::at() indexes the pixel bytes without a range check. Colours are 0xRRGGBB, and shot_near()
 * decides when two of them match.
 */
#include "shotProbes.h"

#include <stb/stb_image_write.h>

#include <stdio.h>
#include <stdlib.h>

namespace
{
std::string hex(uint32_t c)
{
  char text[16];
  snprintf(text, sizeof(text), "0x%06X", unsigned(c & 0xFFFFFF));
  return text;
}

std::string where(const ShotBox &b)
{
  return std::to_string(b.w) + "x" + std::to_string(b.h) + " at " + std::to_string(b.x) + "," + std::to_string(b.y);
}

// The box inside the picture, or a reason it is not.
std::string outside(const Shot &shot, const ShotBox &b)
{
  if (b.w <= 0 || b.h <= 0 || b.x < 0 || b.y < 0 || b.x + b.w > shot.width || b.y + b.h > shot.height)
    return "the box " + where(b) + " is not inside the " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
           " window";
  return "";
}
} // namespace

uint32_t Shot::at(int x, int y) const
{
  // Rows are packed without padding, three bytes a pixel in the order red, green, blue.
  const uint8_t *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool shot_near(uint32_t pixel, uint32_t colour, int tolerance)
{
  // Each channel is compared on its own and a difference equal to the tolerance still passes: at
  // 8, blue 0xC8 matches 0xD0 but not 0xD1.
  for (int shift : {16, 8, 0})
    if (abs(int((pixel >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

std::string probe_corners(const Shot &shot, uint32_t colour, int tolerance)
{
  if (shot.width < 1 || shot.height < 1) return "the window is empty";
  const int xs[] = {0, shot.width - 1}, ys[] = {0, shot.height - 1};
  for (int y : ys)
    for (int x : xs)
      if (!shot_near(shot.at(x, y), colour, tolerance))
        return "the corner " + std::to_string(x) + "," + std::to_string(y) + " shows " + hex(shot.at(x, y)) + ", not " +
               hex(colour);
  return "";
}

std::string probe_fill(const Shot &shot, const ShotBox &box, uint32_t colour, int tolerance)
{
  if (std::string why = outside(shot, box); !why.empty()) return why;
  // Only the middle row is read, so a box at y 20 of height 8 is judged by row 24 alone.
  const int y = box.y + box.h / 2;
  for (int x = box.x; x < box.x + box.w; x++)
    if (!shot_near(shot.at(x, y), colour, tolerance))
      return "the fill of " + where(box) + " stops at x " + std::to_string(x) + " (" + hex(shot.at(x, y)) + ", not " +
             hex(colour) + ")";
  return "";
}

std::string probe_text(const Shot &shot, const ShotBox &box, uint32_t colour, int tolerance, int min_pixels)
{
  if (std::string why = outside(shot, box); !why.empty()) return why;
  int found = 0;
  for (int y = box.y; y < box.y + box.h; y++)
    for (int x = box.x; x < box.x + box.w; x++) found += shot_near(shot.at(x, y), colour, tolerance);
  if (found >= min_pixels) return "";
  return "the box " + where(box) + " has " + std::to_string(found) + " pixels of the text's colour " + hex(colour) +
         ", fewer than " + std::to_string(min_pixels);
}

std::string probe_changed(const Shot &before, const Shot &after, const ShotBox &box)
{
  if (std::string why = outside(before, box); !why.empty()) return why;
  if (std::string why = outside(after, box); !why.empty()) return why;
  // Pixels are compared exactly, without a tolerance, and one differing pixel is enough.
  for (int y = box.y; y < box.y + box.h; y++)
    for (int x = box.x; x < box.x + box.w; x++)
      if (before.at(x, y) != after.at(x, y)) return "";
  return "the box " + where(box) + " is the same in both pictures";
}

bool shot_write_png(const std::string &path, const Shot &shot)
{
  // The byte count must match the size, or the PNG writer would read past the end of rgb.
  if (shot.width < 1 || shot.height < 1 || shot.rgb.size() != size_t(shot.width) * size_t(shot.height) * 3) return false;
  return stbi_write_png(path.c_str(), shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3) != 0;
}
