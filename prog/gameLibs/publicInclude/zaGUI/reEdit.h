// The edit-field render element: the text element's line scrolled so that
// the cursor stays visible, a cursor line while the edit behaviour shows it
// (state bit 0x800000), and one mask byte per character for passwords. The
// behaviour owns the text and the cursor; the element answers its
// commands: 14 takes the cursor's byte index, 15 hit-tests a screen x.
#pragma once

#include <zaGUI/reText.h>

namespace zagui
{
enum
{
  RE_OP_EDIT_SET_CURSOR = 14,
  RE_OP_EDIT_HIT_TEST = 15,
  RE_OP_EDIT_LINE_UP = 16,
  RE_OP_EDIT_LINE_DOWN = 17,
};

// The state bit of a cursor shown by a blinking edit.
const uint32_t OBJ_BIT_CURSOR_SHOWN = 0x800000u;

class RendElemEdit : public RendElemText
{
public:
  RendElemEdit() { flags = 0x433; }

  void renderText(int alpha) override;
  bool updatePos(const IPoint2 &origin, Object *obj, int extra_x, int extra_y) override;
  bool updateData(Object *obj) override;
  bool specDataIo(int cmd, const void *in, void *out) override;

  void calcViewPort(int cursor_index);

  E3DCOLOR cursorColor = {0};
  IPoint2 cursorPt = {0, 0};
  bool cursorVisible = false;
  bool viewValid = false;
  int scrollStart = 0;
  int cursorIdx = 0;

protected:
  int heldLength() const;
  // The text colour faded to alpha percent (blend mode 1 set then).
  E3DCOLOR fadedTextColor(int alpha) const;
  // Step 2 of the scroll computation: the walk from the text's start.
  void scrollWalk(int cursor_index);
};
} // namespace zagui
