// The text render element: one line of text over the picture background of
// the base element, sized to its content when the object asks, shortened
// with a trailing "..." when it does not fit and "pare-text" is "yes", and
// drawn at an aligned offset inside the padding box.
#pragma once

#include <zaGUI/reBase.h>

namespace zagui
{
class RendElemText : public RendElemBase
{
public:
  RendElemText() { fontAttr.font = 0; }
  ~RendElemText() override;

  void *getBlendBuffer() override;
  void blendBuffers(Object *obj, void *begin, void *end, float t) override;
  void delBlendBuffer(void *buf) override;
  void renderText(int alpha) override;
  bool updatePos(const IPoint2 &origin, Object *obj, int extra_x, int extra_y) override;
  bool updateData(Object *obj) override;
  void update(Object *obj) override;

  // The blendable state.
  struct BlendState
  {
    E3DCOLOR textColor, shadeColor;
    FontAttr font;
    uint8_t shadeX, shadeY, shadeFactor;
    E3DCOLOR bgColor;
  };

  char *text = nullptr; // never empty: no text is null
  IPoint2 textOfs = {0, 0};
  E3DCOLOR textColor = {0xFFFF6400};
  E3DCOLOR shadeColor = {0xFF000000};
  uint8_t shadeType = TEXT_SHADE_NONE;
  uint8_t shadeX = 1, shadeY = 1;
  uint8_t shadeFactor = 0;
  FontAttr fontAttr;
  TEXTUREID fontTex = BAD_TEXTUREID;
  int fontTexSu = 0, fontTexSv = 0, fontTexOv = 0;

protected:
  // Holds a copy of src (null for null or empty); whether the text changed.
  bool setText(const char *src);
  // The held text's size, measured again only after the text or the font changed.
  IPoint2 heldTextSize();

  IPoint2 measured = {0, 0};
  bool measuredValid = false;
  // The pooled text that the held copy was last taken from, and the stamps
  // of the sets it came from then; null once the copy came from elsewhere.
  // While those stamps stand the pooled text is the same, so a comparison
  // of pointers proves the copy equal to it.
  const char *heldFrom = nullptr;
  // What the last updateData wrote into the numeric properties, with their
  // stamp right after: while it stands, the set still holds those values.
  struct Written
  {
    uint64_t stStamp;
    int sizeX, sizeY, align;
    bool hasSize, valid;
  };
  Written written = {};
  bool writtenStands(const Object *obj) const;
  uint64_t heldFinalStamp = 0, heldPropsStamp = 0;
  bool heldIs(const Object *obj, const char *src) const;
  // With the held copy's source: whether the shortening mode was on when
  // it was chosen, and the alignment the same sets gave.
  bool heldPare = false;
  int heldAlign = 0;

  // What update reads of the property sets alone (the font's scale and
  // angle only when no expression gives them), as RendElemBase::look.
  struct TextLook
  {
    float scale, angle;
    int texSu, texSv, texOv;
    E3DCOLOR color, shadeColor;
    int kerning;
    uint8_t shadeType, shadeX, shadeY, shadeFactor; // in the order of the members they go to
  };
  TextLook textLook = {};
  PropsMemo textLookMemo;
  // Reads textLook of the sets, and keeps it in the memo when memo_ok.
  void readTextLook(Object *obj, int font, bool memo_ok);

  // The inputs of the last aligned offset and the offset they gave: a
  // placement that changes none of them gives the same offset.
  struct Aligned
  {
    IPoint2 ts, box, ofs;
    int descent, align;
    int16_t padLeft, padTop;
    bool valid;
  };
  Aligned aligned = {};
};
} // namespace zagui
