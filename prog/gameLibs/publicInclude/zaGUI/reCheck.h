// The check-box element ("check", "radioButton"): the box picture (the
// background) and the mark (the foreground) drawn at their own size at the
// left edge, vertically centred, and a one-line caption to their right.
// Without a given size the element sizes itself from its pictures and its
// caption.
#pragma once

#include <zaGUI/reBaseFg.h>

namespace zagui
{
class RendElemCheck : public RendElemBaseFg
{
public:
  ~RendElemCheck() override;

  void *getBlendBuffer() override;
  void blendBuffers(Object *obj, void *begin, void *end, float t) override;
  void delBlendBuffer(void *buf) override;
  void renderBg(int alpha) override;
  void renderText(int alpha) override;
  void renderFg(int alpha) override;
  bool updatePos(const IPoint2 &origin, Object *obj, int extra_x, int extra_y) override;
  bool updateData(Object *obj) override;
  void update(Object *obj) override;

  struct BlendState
  {
    E3DCOLOR textColor, shadeColor;
    FontAttr font;
    uint8_t shadeX, shadeY, shadeFactor;
    E3DCOLOR bgColor, fgColor;
  };

  char *text = nullptr;     // the caption, null for none
  IPoint2 textOfs = {0, 0}; // x includes the picture column
  E3DCOLOR textColor = {0xFFFF6400};
  E3DCOLOR shadeColor = {0xFF000000};
  int shadeType = TEXT_SHADE_NONE;
  uint8_t shadeX = 1, shadeY = 1;
  uint8_t kerning = 0;
  uint8_t shadeFactor = 0;
  int font = 0;

protected:
  // The caption is measured and drawn in the font alone.
  FontAttr fontOnly() const
  {
    FontAttr fa;
    fa.font = font;
    fa.kerning = 0;
    return fa;
  }
  int pictureColumn() const { return (int)(bgPic.size.x > fgPic.size.x ? bgPic.size.x : fgPic.size.x); }
};
} // namespace zagui
