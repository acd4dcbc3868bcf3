// A frame read back from the driver (d3d::capture_screen): BGRA bytes, rows
// from the top, `stride` bytes apart. Display tests probe it pixel by pixel.
#pragma once

namespace testsupport
{
struct ScreenPixels
{
  int w = 0, h = 0, stride = 0;
  const unsigned char *p = nullptr;
  // 0xRRGGBB at (x, y) from the top left.
  unsigned at(int x, int y) const
  {
    const unsigned char *q = p + y * stride + x * 4;
    return (unsigned)q[2] << 16 | (unsigned)q[1] << 8 | q[0];
  }
};
} // namespace testsupport
