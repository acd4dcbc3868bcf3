// The base render element: plain boxes ("root", "tabStrip") and the base of
// every drawing element. It draws the background colour and picture with
// its draw mode and borders, the border and focus frames, clips its content
// when asked or inside a scroll zone, records the viewport it was drawn in
// for hit tests, and blends its background colour in transitions.
#pragma once

#include <zaGUI/rendElemUtils.h>

namespace zagui
{
// A colour property: a numeric value as it is; else, with factor 0, none;
// else a "#" text (def without one) scaled by factor / 255 per channel.
E3DCOLOR read_prop_color(Object *obj, int prop_id, E3DCOLOR def, int factor);
// Every channel, alpha included, times num / den (truncated).
E3DCOLOR scale_color(E3DCOLOR c, int num, int den);
// Each channel a + trunc((b - a) * t).
E3DCOLOR blend_color(E3DCOLOR a, E3DCOLOR b, float t);
inline uint8_t blend_byte(uint8_t a, uint8_t b, float t)
{
  return (uint8_t)(a + (int)((b - a) * t));
}
// An owned copy of src in strmem (null for null or empty) in place of held;
// whether the text changed.
bool hold_text(char *&held, const char *src);
// The width of "..." in a font.
int dots_width(const FontAttr &fa);
// "pare-text" "yes" sets FLAG_PARE_TEXT; clearing it drops the shortened text
// and the width of "..." kept for it. font_changed: the font's "..." width is
// published again.
void update_pare_mode(Object *obj, uint32_t &flags, const FontAttr &fa, bool font_changed);

// The versions of an object's property sets (and the state bits asked for)
// that a memoized reading was made from: while they hold, the reading stands.
struct PropsMemo
{
  uint64_t finalStamp = 0, stStamp = 0, propsStamp = 0;
  uint32_t bits = 0;
  bool colorFormat = false;
  bool valid = false;

  bool same(const Object *obj, uint32_t bits_mask) const;
  // The same without the colour format, for a reading that parses no colour.
  bool sameSets(const Object *obj, uint32_t bits_mask) const;
  void take(const Object *obj, uint32_t bits_mask);
};

class RendElemBase : public IRenderElem
{
public:
  enum
  {
    FLAG_BORDER = 0x40,
    FLAG_NO_BG = 0x100,
    FLAG_PARE_TEXT = 0x200,
    FLAG_FROZEN = 0x800,
    FLAG_FOCUS_FRAME = 0x1000,
    BG_MODE_SHIFT = 26,
    FG_MODE_SHIFT = 29,
  };

  RendElemBase() : bgPic(this) {}
  ~RendElemBase() override;

  bool testViewPort(int x0, int y0, int x1, int y1) override;
  bool testViewPort() override;
  void *getBlendBuffer() override;
  void blendBuffers(Object *obj, void *begin, void *end, float t) override;
  void delBlendBuffer(void *buf) override;
  void renderBg(int alpha) override;
  void onTexSizeChange() override;
  void setViewPort() override;
  void restoreViewPort() override;
  IPoint2 getViewPortLt() override { return IPoint2{vpLeft, vpTop}; }
  IPoint2 getViewPortRb() override { return IPoint2{vpRight, vpBottom}; }
  bool updatePos(const IPoint2 &origin, Object *obj, int extra_x, int extra_y) override;
  bool updateData(Object *obj) override;
  void afterCreate(Object *obj) override;
  bool pointInObj(int x, int y) override;
  bool squareCrossObj(int x, int y, int r) override;
  void update(Object *obj) override;

  // Background borders, their texture units and the content growth of a
  // no-repeat picture; again after a derived element changes the picture.
  void calcBgTexData(Object *obj);
  static void calcMarginTex(const Point2 &ts, const Indentions &b, Point2 &lt, Point2 &rb)
  {
    if (ts.x != 0 && ts.y != 0)
    {
      lt = Point2{b.left / ts.x, b.top / ts.y};
      rb = Point2{b.right / ts.x, b.bottom / ts.y};
    }
    else
      lt = rb = Point2{0, 0};
  }
  // The draw mode of a repeat keyword (a predefined string id, -1 absent).
  static int getDrawTypeByPropRepeat(int bsid);
  // The draw mode of a repeat property of the final properties, as of its BSID.
  static int getDrawTypeByPropRepeat(const ObjDynProps &f, int prop_id);

  int bgDrawMode() const { return (flags >> BG_MODE_SHIFT) & 7; }
  void setBgDrawMode(int m) { flags = (flags & ~(7u << BG_MODE_SHIFT)) | (uint32_t(m & 7) << BG_MODE_SHIFT); }

  E3DCOLOR bgColor = {0};
  E3DCOLOR borderColor = {0xFF000000};
  E3DCOLOR focusColor = {0x64FF0000};
  PictureDescLight bgPic;
  Indentions bgBorders;
  Point2 tcBorderLt = {0, 0}, tcBorderRb = {0, 0};
  IPoint2 vzLt = {0, 0}, vzSize = {-1, -1};
  int16_t vpLeft = 0, vpTop = 0, vpRight = 9999, vpBottom = 9999;
  uint8_t focusPadding = 1;
  uint8_t colorFactor = 255;
  bool altBlend = false;

protected:
  // The border and focus-frame bits, the background, focus and border
  // colours at the stored colour factor, and the background draw mode.
  void readFramesAndColors(Object *obj);
  void recordViewPort();
  // Raises dim to min_id and lowers it to a positive, smaller max_id.
  int clampTo(Object *obj, int dim, int min_id, int max_id) const;
  // Takes the picture's drawn size from its texture size and units; an
  // element of automatic width or height whose picture does not repeat
  // (repeat_id) grows by it and stops being automatic.
  // The element's box in lt, rb, with its border and focus frames drawn
  // around it; false for an empty element or one without background.
  bool beginBgBox(Point2 &lt, Point2 &rb);
  // Sets the renderer up for a fill of the background colour, faded to
  // alpha percent, and picture; false when no colour is left to draw.
  bool beginBgFill(int alpha);
  void takePictureSize(Object *obj, PictureDescLight &pic, const Point2 &ts, const Point2 &uv, int repeat_id);

  // update and updateData as inline bodies (render/reBaseInline.h), which
  // the elements extending them run in place, and what they read when their
  // memos do not hold: readLook is false for a frozen element, which keeps
  // its look.
  void updateInline(Object *obj);
  bool updateDataInline(Object *obj);
  bool readLook(Object *obj);
  bool readBox(Object *obj, uint32_t calc_generation);

  // What update reads of the property sets alone, kept with the sets'
  // versions: an unchanged object gives its flags and colours again without
  // the look-ups and the colour parsing.
  static constexpr uint32_t LOOK_FLAGS =
      FLAG_OVERFLOW_HIDDEN | FLAG_OVERFLOW_X | FLAG_OVERFLOW_Y | FLAG_BORDER | FLAG_FOCUS_FRAME | (7u << BG_MODE_SHIFT);
  struct Look
  {
    uint32_t flags;
    E3DCOLOR bg, focus, border;
    uint8_t colorFactor;
  };
  Look look = {};
  PropsMemo lookMemo;

  // What updateData reads of the sets when no value it reads is an
  // expression with variable terms, no offset is given and nothing sizes the
  // object from its parent: the box then follows from the sets alone.
  static constexpr uint32_t BOX_FLAGS = FLAG_WIDTH_GIVEN | FLAG_HEIGHT_GIVEN | FLAG_WIDTH_AUTO | FLAG_HEIGHT_AUTO;
  struct Box
  {
    IPoint2 size, vzLt, vzSize;
    Indentions margin, padding;
    uint32_t flags;
    uint32_t calcGeneration;
    // readMultiVal of the four limits (numeric ones only, there being no texts).
    int minW, maxW, minH, maxH;
    uint8_t focusPadding;
  };
  Box box = {};
  PropsMemo boxMemo;
  // Whether the last updateData found the box in (or put it into) the memo:
  // until the sets change again, box holds what it read.
  bool boxFromSets = false;
};
} // namespace zagui
