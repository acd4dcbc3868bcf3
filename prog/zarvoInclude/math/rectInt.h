// RectInt: an integer rectangle, y counted from the top. Right and bottom are
// exclusive, so the width is right - left and the height bottom - top.
#pragma once

struct RectInt
{
  int left, top, right, bottom;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const RectInt &b) const { return left == b.left && top == b.top && right == b.right && bottom == b.bottom; }
  bool operator!=(const RectInt &b) const { return !(*this == b); }
};
