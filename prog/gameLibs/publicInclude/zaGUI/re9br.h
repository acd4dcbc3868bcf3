// The nine-block element ("9rect", "slider"): a text element with a
// foreground picture stretched over the whole box as a nine-part
// rectangle. The combo element ("dropdown-select") is the same with a
// second foreground that it keeps but does not draw.
#pragma once

#include <zaGUI/reBaseFg.h>
#include <zaGUI/reText.h>

namespace zagui
{
class RendElem9BlockRect : public RendElemText
{
public:
  RendElem9BlockRect() : fgPic(this) {}
  ~RendElem9BlockRect() override;

  void *getBlendBuffer() override;
  void blendBuffers(Object *obj, void *begin, void *end, float t) override;
  void renderFg(int alpha) override;
  void onTexSizeChange() override;
  bool updateData(Object *obj) override;
  void update(Object *obj) override;

  // The foreground borders and their texture units.
  void calcBgTexData(Object *obj);

  int fgDrawMode() const { return (flags >> FG_MODE_SHIFT) & 7; }
  void setFgDrawMode(int m) { flags = (flags & ~(7u << FG_MODE_SHIFT)) | (uint32_t(m & 7) << FG_MODE_SHIFT); }

  struct BlendState
  {
    RendElemText::BlendState text;
    E3DCOLOR fgColor;
  };

  E3DCOLOR fgColor = {0};
  PictureDescLight fgPic;
  Point2 fgTcBorderLt = {0, 0}, fgTcBorderRb = {0, 0};
  Indentions fgBorders;
  uint8_t fgAltBlend = 0;
};

class RendElemCombo : public RendElem9BlockRect
{
public:
  RendElemCombo() : fgPic2(this) { flags |= FLAG_OVERFLOW_HIDDEN; }
  ~RendElemCombo() override;

  bool updateData(Object *obj) override;

  E3DCOLOR fgColor2 = {0};
  PictureDescLight fgPic2;
};
} // namespace zagui
