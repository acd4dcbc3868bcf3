// The base element with a foreground picture ("fgPict", "sliderButton"):
// a second picture drawn over the content, after the clip rectangle is
// popped, with its own colour, borders and draw mode. The check-box, tabs
// and progress elements build on it; the list element ("select",
// "SlideListBox") is the same element clipping its content from the start.
#pragma once

#include <zaGUI/reBase.h>

namespace zagui
{
// What the foreground elements share. The borders from the foreground
// position properties and their texture units (plain texture: its size;
// picture: its texture's); false when a picture cannot be sized, which
// leaves the texture units. tex_size gets the picture's texture size.
bool calc_fg_borders(Object *obj, const PictureDescLight &pic, IRenderElem::Indentions &borders, Point2 &tc_lt, Point2 &tc_rb,
                     Point2 *tex_size, Point2 *uv_size);
// The corners of a picture in its texture: the whole texture for a plain one.
void picture_corners(const PictureDescLight &pic, Point2 &lt, Point2 &rb);
// A foreground over the element's whole box in its colour scaled by alpha
// (nothing for a zero result), blend mode 2 for alt_blend, then mode 1.
void draw_fg_box(const IRenderElem &re, E3DCOLOR color, int alpha, const PictureDescLight &pic, int mode,
                 const IRenderElem::Indentions &borders, const Point2 &tc_lt, const Point2 &tc_rb, bool alt_blend);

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
  void fgTexCorners(Point2 &lt, Point2 &rb) const { picture_corners(fgPic, lt, rb); }
};

// "select" and "SlideListBox": clips its content until its styles say otherwise.
class RendElemList : public RendElemBaseFg
{
public:
  RendElemList() { flags |= FLAG_OVERFLOW_HIDDEN; }
};
} // namespace zagui
