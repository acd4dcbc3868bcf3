// The drawing half of a GUI object: a reference-counted element holding the
// object's screen box, margins and paddings. This interface is also the
// plainest element ("Transparent"), which draws nothing; element types
// override the slots they need.
#pragma once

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
  // updatePos and updateData, which need the size calculator, join with the layout.
  virtual void applyedCss(Object *obj, bool) { update(obj); }
  virtual void afterCreate(Object *obj) { update(obj); }
  virtual bool specDataIo(int, const void *, void *) { return false; }
  virtual IPoint2 getSize() const;
  virtual IPoint2 getBoxSize() const;
  virtual bool pointInObj(int x, int y) { return x >= pos.x && x < pos.x + size.x && y >= pos.y && y < pos.y + size.y; }
  virtual bool squareCrossObj(int x, int y, int r)
  {
    return x >= pos.x - r && x < pos.x + size.x + r && y >= pos.y - r && y < pos.y + size.y + r;
  }
  virtual void update(Object *obj);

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
} // namespace zagui
