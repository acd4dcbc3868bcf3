// The windowed road's screenshots: an RGB picture of the launcher's window,
// written as PNG, and the probes that check it without a stored reference:
// colours at fixed places that the demo markup lays out.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

struct Shot
{
  int width = 0, height = 0;
  std::vector<uint8_t> rgb; // rows top to bottom, 3 bytes a pixel

  // 0xRRGGBB at (x, y); the caller keeps inside the picture.
  uint32_t at(int x, int y) const;
};

// A rectangle of the window, in pixels from its top left corner.
struct ShotBox
{
  int x = 0, y = 0, w = 0, h = 0;
};

// Each channel within tolerance of the colour's.
bool shot_near(uint32_t pixel, uint32_t colour, int tolerance);

// What fails, or "" when the probe passes. The four corner pixels show the colour.
std::string probe_corners(const Shot &shot, uint32_t colour, int tolerance);
// Every column of the box shows the colour on its middle row: the fill spans
// the whole width.
std::string probe_fill(const Shot &shot, const ShotBox &box, uint32_t colour, int tolerance);
// The box holds at least min_pixels of the text's colour.
std::string probe_text(const Shot &shot, const ShotBox &box, uint32_t colour, int tolerance, int min_pixels);
// The box's pixels differ between the two pictures.
std::string probe_changed(const Shot &before, const Shot &after, const ShotBox &box);

// Writes the picture as PNG; false when it cannot.
bool shot_write_png(const std::string &path, const Shot &shot);
