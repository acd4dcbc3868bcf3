// The rotated elements: "rotation", a text element whose background and
// text turn about the element's centre (and whose hit test follows the
// turned box), and "rotationFg", which adds a nine-block foreground picture
// with an angle of its own. Angles from style texts are degrees, the same
// properties held as numbers radians.
#pragma once

#include <zaGUI/reText.h>

namespace zagui
{
// An angle property in radians: a number other than -1 as it is; else the
// final text as degrees (taken modulo 360); 0 without either.
float read_angle_prop(Object *obj, int prop_id);

class RendElemRotation : public RendElemText
{
public:
  void *getBlendBuffer() override;
  void blendBuffers(Object *obj, void *begin, void *end, float t) override;
  void delBlendBuffer(void *buf) override;
  void renderBg(int alpha) override;
  void renderText(int alpha) override;
  bool pointInObj(int x, int y) override;
  void update(Object *obj) override;

  struct BlendState
  {
    RendElemText::BlendState text;
    float bgAngle;
  };

  float bgAngle = 0.f;

protected:
  // Sets the renderer's view transform turned by angle about the centre; the old one in saved.
  void beginRotation(float angle, float saved[2][3]) const;
  static void endRotation(const float saved[2][3]);
};

class RendElemRotationFg : public RendElemRotation
{
public:
  RendElemRotationFg() : fgPic(this) {}
  ~RendElemRotationFg() override;

  void *getBlendBuffer() override;
  void blendBuffers(Object *obj, void *begin, void *end, float t) override;
  void delBlendBuffer(void *buf) override;
  void renderFg(int alpha) override;
  void onTexSizeChange() override;
  bool updateData(Object *obj) override;
  void update(Object *obj) override;

  void calcFgTexData(Object *obj);
  int fgDrawMode() const { return (flags >> FG_MODE_SHIFT) & 7; }
  void setFgDrawMode(int m) { flags = (flags & ~(7u << FG_MODE_SHIFT)) | (uint32_t(m & 7) << FG_MODE_SHIFT); }

  struct BlendState
  {
    RendElemRotation::BlendState rot;
    float fgAngle;
  };

  float fgAngle = 0.f;
  E3DCOLOR fgColor = {0};
  PictureDescLight fgPic;
  Point2 fgTcBorderLt = {0, 0}, fgTcBorderRb = {0, 0};
  Indentions fgBorders;
  bool fgAltBlend = false;
};
} // namespace zagui
