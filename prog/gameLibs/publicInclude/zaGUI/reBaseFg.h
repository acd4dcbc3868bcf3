// The base element with a foreground picture ("fgPict", "sliderButton"):
// a second picture drawn over the content, after the clip rectangle is
// popped, with its own colour, borders and draw mode. The check-box, tabs
// and progress elements build on it; the list element ("select",
// "SlideListBox") is the same element clipping its content from the start.
#pragma once

#include <zaGUI/reBase.h>

namespace zagui
{
class RendElemBaseFg : public RendElemBase
{
public:
  RendElemBaseFg() : fgPic(this) {}
  ~RendElemBaseFg() override;

  void *getBlendBuffer() override;
  void blendBuffers(Object *obj, void *begin, void *end, float t) override;
  void delBlendBuffer(void *buf) override;
  void renderFg(int alpha) override;
  void onTexSizeChange() override;
  bool updateData(Object *obj) override;
  void update(Object *obj) override;

  // Foreground borders, their texture units and the content growth of a
  // no-repeat foreground picture.
  void calcFgTexData(Object *obj);

  int fgDrawMode() const { return (flags >> FG_MODE_SHIFT) & 7; }
  void setFgDrawMode(int m) { flags = (flags & ~(7u << FG_MODE_SHIFT)) | (uint32_t(m & 7) << FG_MODE_SHIFT); }

  struct BlendState
  {
    E3DCOLOR bgColor, fgColor;
  };

  E3DCOLOR fgColor = {0};
  PictureDescLight fgPic;
  Point2 fgTcBorderLt = {0, 0}, fgTcBorderRb = {0, 0};
  Indentions fgBorders;
  bool fgAltBlend = false;

protected:
  // The foreground picture's corners in its texture: the whole texture for a plain one.
  void fgTexCorners(Point2 &lt, Point2 &rb) const;
};

// "select" and "SlideListBox": clips its content until its styles say otherwise.
class RendElemList : public RendElemBaseFg
{
public:
  RendElemList() { flags |= FLAG_OVERFLOW_HIDDEN; }
};
} // namespace zagui
