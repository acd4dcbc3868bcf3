// The drawing half of a GUI object: a reference-counted element holding the
// object's screen box, margins and paddings. This interface is also the
// plainest element ("Transparent"), which draws nothing; element types
// override the slots they need.
#pragma once

#include <generic/zar_tab.h>
#include <math/point2.h>
#include <util/zObject.h>

#include <stdint.h>

namespace zagui
{
class Object;

class IRenderElem : public ZObject
{
public:
  struct Indentions
  {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
  };

  // Layout flags (the top six bits hold the element type's draw modes).
  enum
  {
    FLAG_HEIGHT_GIVEN = 0x4,
    FLAG_WIDTH_GIVEN = 0x8,
    FLAG_HEIGHT_AUTO = 0x10,
    FLAG_WIDTH_AUTO = 0x20,
    FLAG_OVERFLOW_HIDDEN = 0x400,
    FLAG_OVERFLOW_X = 0x2000,
    FLAG_OVERFLOW_Y = 0x4000,
    FLAGS_INITIAL = 0x33,
  };

  virtual bool testViewPort(int, int, int, int) { return true; }
  virtual bool testViewPort() { return true; }
  virtual void *getBlendBuffer() { return nullptr; }
  virtual void blendBuffers(Object *, void *, void *, float) {}
  virtual void delBlendBuffer(void *) {}
  virtual void renderBg(int) {}
  virtual void renderText(int) {}
  virtual void renderFg(int) {}
  virtual void onTexSizeChange() {}
  virtual void setViewPort() {}
  virtual void restoreViewPort() {}
  virtual IPoint2 getViewPortLt() { return IPoint2{0, 0}; }
  virtual IPoint2 getViewPortRb() { return IPoint2{9999, 9999}; }
  // Places the element at origin plus the object's position offset plus the
  // left and top margins (-1) or the given extra (negative: 0); whether it moved.
  virtual bool updatePos(const IPoint2 &origin, Object *obj, int extra_x, int extra_y);
  // The box model: margins, paddings and the size from the object's final
  // `size`, `height` and `width`, its insets, numeric sizes and limits.
  virtual bool updateData(Object *obj);
  virtual void applyedCss(Object *obj, bool) { update(obj); }
  virtual void afterCreate(Object *obj) { update(obj); }
  virtual bool specDataIo(int, const void *, void *) { return false; }
  virtual IPoint2 getSize() const;
  virtual IPoint2 getBoxSize() const;
  // Wide sums: a box may reach the end of int.
  virtual bool pointInObj(int x, int y)
  {
    return x >= pos.x && x < (int64_t)pos.x + size.x && y >= pos.y && y < (int64_t)pos.y + size.y;
  }
  virtual bool squareCrossObj(int x, int y, int r)
  {
    return x >= (int64_t)pos.x - r && x < (int64_t)pos.x + size.x + r && y >= (int64_t)pos.y - r &&
           y < (int64_t)pos.y + size.y + r;
  }
  virtual void update(Object *obj);

  // A size-like property: its final text's first value rounded (0 when it
  // does not compile), else the positive numeric property, else -1.
  int readMultiVal(Object *obj, int prop_id) const;

  void render(int alpha)
  {
    renderBg(alpha);
    setViewPort();
    renderText(alpha);
    restoreViewPort();
    renderFg(alpha);
  }

  IPoint2 pos = IPoint2{-777, -777};
  IPoint2 size = IPoint2{0, 0};
  int type = -1;
  uint32_t flags = FLAGS_INITIAL;
  Indentions margin, padding;
};
// Four side offsets from a shorthand (one to four values), the axis
// properties x and y (left and right, top and bottom) and the four side
// properties; whether any output changed.
bool read_offsets_ext(Object *obj, int all, int left, int top, int right, int bottom, int x, int y, int16_t &l, int16_t &t,
                      int16_t &r, int16_t &b);
} // namespace zagui
