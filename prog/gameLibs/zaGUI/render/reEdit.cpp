// The edit-field render element: password masking of the held text, the
// cursor's place and colour, the horizontal scroll that keeps the cursor in
// view, the hit test of a screen x, and drawing from the first shown byte.
#include <zaGUI/reEdit.h>
#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gui/stdGuiRender.h>
#include <memory/memAlloc.h>

#include <string.h>
#include <strings.h>

namespace zagui
{
// Counts bytes, not characters, as do cursorIdx and scrollStart, which are compared with it.
int RendElemEdit::heldLength() const
{
  return text ? (int)strlen(text) : 0;
}

bool RendElemEdit::updateData(Object *o)
{
  const char *type = o->finalProps.getProp(PROPID_TYPE);
  const bool password = type && !strcasecmp(type, "password");
  // The masked text replaces the plain one that the text element holds
  // again on every pass: only a different mask counts as a change.
  char *before = password && text ? str_dup(text, strmem) : nullptr;
  bool res = RendElemText::updateData(o);
  int n = heldLength();
  if (password && n > 0)
  {
    const char *smb = o->finalProps.getProp(PROPID_PASS_SMB);
    // Only the first byte of the style's symbol is used, so the mask is a single byte; a missing
    // or empty symbol gives an asterisk.
    const char mask = smb && *smb ? smb[0] : '*';
    char *m = (char *)strmem->alloc(n + 1);
    for (int i = 0; i < n;)
    {
      // Each character keeps its byte count: a three-byte one becomes two tabs and the mask. Byte
      // offsets such as cursorIdx thus mean the same place in the masked text. k is held to at
      // least 1 so the loop moves on, and a character cut off at the end is kept within n.
      int k = getNextCharOfs(text + i);
      if (k < 1) k = 1;
      if (i + k > n) k = n - i;
      memset(m + i, '\t', k - 1);
      m[i + k - 1] = mask;
      i += k;
    }
    m[n] = 0;
    res = !before || strcmp(before, m) != 0;
    setText(m);
    strmem->free(m);
  }
  if (before) strmem->free(before);

  cursorVisible = (o->stProps.bits & OBJ_BIT_CURSOR_SHOWN) != 0;
  // The index may have been set out of range by specDataIo, so it is brought into 0 to n before
  // use. The view is worked out again only if nothing has done so since it was marked invalid.
  if (cursorIdx > n)
  {
    cursorIdx = n;
    if (!viewValid) calcViewPort(n);
  }
  else if (cursorIdx < 0)
  {
    cursorIdx = 0;
    if (!viewValid) calcViewPort(0);
  }
  else if (!viewValid)
    calcViewPort(cursorIdx);

  E3DCOLOR c;
  int v;
  // A colour in stProps wins and is taken unscaled. Next come a zero colour factor, which hides
  // the cursor colour, then a style colour starting with a hash sign, and last the text colour.
  if (o->stProps.getPropEx(PROPID_CURSOR_COLOR, v))
    c = E3DCOLOR{(uint32_t)v};
  else if (colorFactor == 0)
    c = E3DCOLOR{0};
  else if (const char *t = o->finalProps.getProp(PROPID_CURSOR_COLOR); t && t[0] == '#')
    c = colorFactor == 255 ? E3DCOLOR{string_to_color(t + 1)} : scale_color(E3DCOLOR{string_to_color(t + 1)}, colorFactor, 255);
  else
    c = textColor; // already scaled by the colour factor
  if (c.u != cursorColor.u)
  {
    cursorColor = c;
    res = true;
  }
  return res;
}

bool RendElemEdit::updatePos(const IPoint2 &origin, Object *o, int extra_x, int extra_y)
{
  bool res = RendElemText::updatePos(origin, o, extra_x, extra_y);
  // cursorPt is rebuilt from the unscrolled text offset every time, because scrollWalk subtracts
  // the scrolled-off width from it.
  cursorPt = textOfs;
  viewValid = false;
  cursorPt.x += cursorIdx <= 0 ? 1 : get_text_width(cursorIdx, text, fontAttr);
  scrollWalk(cursorIdx);
  return res;
}

void RendElemEdit::calcViewPort(int cursor_index)
{
  if (cursorPt.x < getSize().x || textOfs.x > padding.left)
  {
    scrollStart = 0;
    return;
  }
  scrollWalk(cursor_index);
}

// Drops characters from the left until the cursor fits in the width. With the cursor at 130, a
// width of 100 and characters 10 wide, sum must pass 31: it stops at 40, so scrollStart is 4 and
// the cursor moves to 90. If the walk reaches the cursor or the text's end first, scrollStart
// stays as it was.
void RendElemEdit::scrollWalk(int cursor_index)
{
  viewValid = true;
  if (!text) return;
  int sum = 0, ofs = 0;
  const int n = heldLength();
  while (true)
  {
    if ((int64_t)cursorPt.x - size.x + 1 < sum)
    {
      cursorPt.x -= sum;
      scrollStart = ofs;
      return;
    }
    if (ofs >= cursor_index || ofs >= n) return;
    int used = 0;
    sum += get_text_width_utf8(1, text + ofs, fontAttr, used);
    ofs += used > 0 ? used : 1;
  }
}

bool RendElemEdit::specDataIo(int cmd, const void *in, void *out)
{
  if (cmd == RE_OP_EDIT_SET_CURSOR)
  {
    if (!in) return false;
    cursorIdx = *(const int32_t *)in;
    return true;
  }
  if (cmd != RE_OP_EDIT_HIT_TEST || !out) return false;
  // out carries both ways: a screen x comes in and a byte index goes back.
  int32_t &x = *(int32_t *)out;
  const int64_t rel = x - ((int64_t)pos.x + textOfs.x);
  const int n = heldLength();
  int width = 0, index = scrollStart < n ? scrollStart : n;
  while (index < n)
  {
    int used = 0;
    width += get_text_width_utf8(1, text + index, fontAttr, used);
    if (used < 1) used = 1;
    if (index + used > n) used = n - index;
    // An x exactly on a character's right edge falls after it, any x short of that edge falls
    // before it. With characters 10 wide and no scroll, 10 and 14 give index 1, and 20 gives 2.
    if (rel == width)
    {
      x = index + used;
      return true;
    }
    if (rel < width)
    {
      x = index;
      return true;
    }
    index += used;
  }
  // Reached only when no character is shown and x is not right of the text's start; x is then left
  // unchanged.
  if (rel <= width) return false;
  x = n;
  return true;
}

E3DCOLOR RendElemEdit::fadedTextColor(int alpha) const
{
  if (alpha == 100) return textColor;
  StdGuiRender::set_alpha_blend(1);
  return textColor.u ? scale_color(textColor, alpha, 100) : textColor;
}

void RendElemEdit::renderText(int alpha)
{
  // Called even without text, since for a faded element it also sets the blend mode that the
  // cursor line is drawn with.
  const E3DCOLOR c = fadedTextColor(alpha);
  if (c.u && text && scrollStart < heldLength())
    draw_text(Point2{(float)((int64_t)pos.x + textOfs.x), (float)((int64_t)pos.y + textOfs.y)}, c, fontAttr,
              (TextShadeType)shadeType, shadeX, shadeY, shadeColor, shadeFactor, text + scrollStart);
  if (cursorVisible)
  {
    E3DCOLOR cc = alpha != 100 ? scale_color(cursorColor, alpha, 100) : cursorColor;
    StdGuiRender::set_color(cc);
    // cursorPt.x already has the scrolled-off width taken out, so it matches the text drawn from
    // scrollStart.
    const float cx = (float)((int64_t)pos.x + cursorPt.x);
    StdGuiRender::draw_line(cx, (float)((int64_t)pos.y + 2), cx, (float)((int64_t)pos.y + size.y - 2), 1);
  }
}
} // namespace zagui
