// The multi-line edit render element: the text broken into display lines at
// newlines and, by word, at the field's width (an opening bracket goes with
// its word, a word wider than the field stays whole), each line aligned on
// its own, a cursor line placed from the cursor's byte index and scrolled
// into view, and the behaviour's questions answered: the byte at a point
// (15) and one line up (16) or down (17).
#pragma once

#include <zaGUI/reEdit.h>

#include <generic/zar_dynTab.h>

namespace zagui
{
class RendElemMultiEdit : public RendElemEdit
{
public:
  struct Line
  {
    char *text; // strmem, owned; null for an empty line
    int bytes;  // in the full text, its newline included
    int16_t w, h, x;
  };

  ~RendElemMultiEdit() override;

  void *getBlendBuffer() override;
  void renderText(int alpha) override;
  bool updatePos(const IPoint2 &origin, Object *obj, int extra_x, int extra_y) override;
  bool updateData(Object *obj) override;
  bool specDataIo(int cmd, const void *in, void *out) override;

  IPoint2 addFline(int end, int length, TextAlignType align, const IPoint2 &box);
  // The byte at a screen point; false below every line left of x 1.
  bool setCursor(const IPoint2 &pt, int &index) const;

  int16_t cursorH = 0;
  int16_t descent = 0;
  FontAttr layoutFont = {-2};
  int widest = 0, totalH = 0;
  bool scrollReq = false;
  DynTab<Line> lines{uimem};

private:
  void freeLines();
  int walkLine(int li, int start, int rel_x) const;
};
} // namespace zagui
