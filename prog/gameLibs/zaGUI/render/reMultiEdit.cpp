// The multi-line edit render element: line layout with word wrap, the
// cursor's line and place, hit tests of points and of the lines above and
// below the cursor, and drawing line by line.
#include <zaGUI/reMultiEdit.h>
#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gui/stdGuiRender.h>
#include <memory/memAlloc.h>

#include <stdio.h>
#include <string.h>

#include "layoutValues.h"

namespace zagui
{
namespace
{
// UTF-8 continuation bytes run from 0x80 to 0xBF. Plain char may be signed, where 0x80 would be
// negative, so the byte is cast before it is compared.
bool is_cont(char c)
{
  return (unsigned char)c >= 0x80 && (unsigned char)c <= 0xBF;
}
} // namespace

RendElemMultiEdit::~RendElemMultiEdit()
{
  freeLines();
}

// Shared by the destructor and each new layout. A line of length zero holds a null text, so only
// lines with a copy are given back to strmem.
void RendElemMultiEdit::freeLines()
{
  for (Line &l : lines)
    if (l.text) strmem->free(l.text);
  lines.clear();
}

// The base allocates and fills the buffer; its font entry is then replaced by font 0, and of the
// element's own font only the kerning is kept.
void *RendElemMultiEdit::getBlendBuffer()
{
  BlendState *s = (BlendState *)RendElemText::getBlendBuffer();
  s->font = FontAttr{0, fontAttr.kerning, 1.f, 0.f};
  return s;
}

// Takes the line that ends just before byte end and is length bytes long, newline included. The
// stored byte count keeps the newline, so summing the counts gives each line's start in the whole
// text. For "ab\ncd" with end 3 and length 3 the copy is "ab" and the count is 3.
IPoint2 RendElemMultiEdit::addFline(int end, int length, TextAlignType align, const IPoint2 &box)
{
  if (lines.size() == lines.capacity()) lines.reserve(lines.size() + 8);
  Line l = {nullptr, length, 0, 0, 0};
  if (length > 0)
  {
    // The copy leaves out the line's own newline.
    int n = length - (text[end - 1] == '\n' ? 1 : 0);
    l.text = (char *)strmem->alloc(n + 1);
    snprintf(l.text, n + 1, "%.*s", n, text + end - length);
  }
  // An empty line is measured as "A", which gives it a height for the layout and for the cursor.
  IPoint2 sz = get_text_size(l.text && *l.text ? l.text : "A", fontAttr, false);
  l.w = (int16_t)sz.x, l.h = (int16_t)sz.y;
  l.x = (int16_t)align_text(align, Point2{(float)sz.x, (float)sz.y}, box, this, 0).x;
  lines.push_back(l, 8);
  return sz;
}

bool RendElemMultiEdit::updateData(Object *o)
{
  bool res = RendElemEdit::updateData(o);
  // Lines are rebuilt only when the base reports a change or the font or kerning differs from the
  // last layout.
  if (res || fontAttr.font != layoutFont.font || fontAttr.kerning != layoutFont.kerning)
  {
    widest = totalH = 0;
    descent =
        (int16_t)(fontAttr.font >= 0 && StdGuiRender::get_font(fontAttr.font) ? StdGuiRender::get_font_descent(fontAttr.font)
                                                                              : 0);
    freeLines();

    int align = resolveTextAlign(o->finalProps.getProp(PROPID_TEXT_ALIGN));
    if (align == TEXT_ALIGN_NONE) align = TEXT_ALIGN_LEFT;
    const IPoint2 box = {getSize().x, 0};
    // With a box of 200, paddings of 10 and 10 and a scroll bar of 16, lines wrap at 164. A
    // negative result turns wrapping off, while zero still wraps.
    int wrap_w = box.x - padding.left - padding.right;
    if (flags & FLAG_OVERFLOW_Y) wrap_w -= get_vertical_scroll_size(o, false);
    const bool wrap = wrap_w >= 0;
    auto add = [&](int end, int len, bool terminated)
    {
      IPoint2 sz = addFline(end, len, (TextAlignType)align, box);
      totalH += sz.y + (terminated ? 2 : 0);
      if (sz.x > widest) widest = sz.x;
    };

    const int n = heldLength();
    // start is the first byte of the open line and brk its latest break point. While brk equals
    // start there is nowhere to break, so a word wider than the box stays whole.
    int start = 0, brk = 0;
    PrefixWidth width(text, fontAttr);
    for (int i = 0; i < n; i++)
    {
      // The newline is noticed one byte later, so that it counts as part of the line it ends.
      if (i > start && text[i - 1] == '\n')
      {
        add(i, i - start, true);
        start = brk = i;
        width.reset(text + start);
      }
      if (!wrap || i <= start || is_cont(text[i - 1])) continue;
      // In "hello world" the space sets brk to 6. Once a longer prefix is too wide, "hello "
      // becomes a line, start moves to 6, and i is set to 5 so that the loop's increment resumes
      // at 6.
      if (brk > start && width.width(i - start) > wrap_w)
      {
        add(brk, brk - start, true);
        start = brk;
        width.reset(text + start);
        i = brk - 1; // the walk resumes at the break point
        continue;
      }
      // Spaces and closing marks stay on the line they end, so the break comes after them; an
      // opening bracket moves down with what follows, so the break comes before it.
      if (strchr(" ,.!;?)]}", text[i - 1]))
        brk = i;
      else if (strchr("([{", text[i - 1]))
        brk = i - 1;
    }
    // The loop stops before index n, so the tail and a newline in the last byte are handled here.
    // "a\n" gives the line "a" with 2 bytes and an empty line with 0.
    if (n > start)
    {
      const bool nl = text[n - 1] == '\n';
      add(n, n - start, nl);
      // After a final newline the cursor has an empty line to stand on.
      if (nl) add(n, 0, false);
    }
    layoutFont = fontAttr;
  }
  o->stProps.setProp(PROPID_TEXT_SIZE_X, widest + padding.left + padding.right);
  o->stProps.setProp(PROPID_TEXT_SIZE_Y, totalH < 1 ? 0 : totalH + descent + 2);
  return res;
}

bool RendElemMultiEdit::updatePos(const IPoint2 &origin, Object *o, int extra_x, int extra_y)
{
  bool res = RendElemText::updatePos(origin, o, extra_x, extra_y);
  cursorPt = IPoint2{textOfs.x, 2};
  if (cursorIdx < 1)
  {
    cursorPt.x += 1;
    if (lines.size()) cursorH = lines[0].h;
  }
  else
  {
    int start = 0;
    for (int li = 0; li < lines.size(); li++)
    {
      const Line &l = lines[li];
      cursorPt.x = l.x + 1;
      const int copy_len = l.text ? (int)strlen(l.text) : 0;
      // The last line takes any index not matched earlier, so a cursor at the end of the text
      // still gets a place and a height.
      if ((cursorIdx >= start && cursorIdx < start + copy_len) || li == lines.size() - 1)
      {
        const int w = cursorIdx > start && l.text ? get_text_width(cursorIdx - start, l.text, fontAttr) : 0;
        if (w > 0) cursorPt.x = l.x + w;
        cursorH = l.h;
        break;
      }
      cursorPt.y += l.h + 2;
      start += l.bytes;
    }
  }
  // A scroll request waits until here because it needs the cursor place just worked out from the
  // new layout. It is cleared after one use.
  if (scrollReq)
  {
    ScrollToViewData d;
    // The sums are made in 64 bits and then clamped, since extreme positions could overflow int.
    d.pos = IPoint2{layout_clamp((int64_t)pos.x + padding.left + cursorPt.x),
                    layout_clamp((int64_t)pos.y + padding.top + cursorPt.y + (cursorIdx < 1 ? 2 : descent))};
    d.size = IPoint2{2, cursorH};
    d.horz = false, d.vert = true;
    scroll_to_view_coord(o, d);
    scrollReq = false;
  }
  return res;
}

// Adds up character widths from the line's left edge and returns a byte index into the whole text.
// With two characters 10 wide and l.x of 0, rel_x 15 gives the index before the second one, and
// rel_x 20, exactly on its right edge, the index after it.
int RendElemMultiEdit::walkLine(int li, int start, int rel_x) const
{
  const Line &l = lines[li];
  if (!l.text) return start;
  int right = l.x;
  for (int ofs = 0; l.text[ofs];)
  {
    int used = 0;
    right += get_text_width_utf8(1, l.text + ofs, fontAttr, used);
    // At least one byte is consumed per step, or the loop would not end.
    if (used < 1) used = 1;
    if (right == rel_x) return start + ofs + used;
    if (right > rel_x) return start + ofs;
    ofs += used;
  }
  return start + l.bytes;
}

bool RendElemMultiEdit::setCursor(const IPoint2 &pt, int &index) const
{
  if (!lines.size())
  {
    index = 0;
    return true;
  }
  const int rel_x = pt.x - padding.left - pos.x, rel_y = pt.y - padding.top - pos.y;
  int bottom = 0, start = 0;
  for (int li = 0; li < lines.size(); li++)
  {
    bottom += lines[li].h + 2;
    // Each line owns a band of its height plus 2. A point above the text also passes this test at
    // once and lands in the first line.
    if (bottom >= rel_y)
    {
      index = walkLine(li, start, rel_x);
      return true;
    }
    start += lines[li].bytes;
  }
  // Below the last line a point counts only from rel_x 1 on. By then start lies past the last
  // line, so that line's bytes are taken off again.
  if (rel_x < 1) return false;
  index = walkLine(lines.size() - 1, start - lines.back().bytes, rel_x);
  return true;
}

bool RendElemMultiEdit::specDataIo(int cmd, const void *in, void *out)
{
  switch (cmd)
  {
    case RE_OP_EDIT_SET_CURSOR:
      if (!in) return false;
      cursorIdx = *(const int32_t *)in;
      scrollReq = true;
      return true;
    case RE_OP_EDIT_HIT_TEST:
    {
      if (!out) return false;
      // out carries the point in and the index back in its x; it is left as it was when the test
      // fails.
      IPoint2 &p = *(IPoint2 *)out;
      int index;
      if (!setCursor(p, index)) return false;
      p.x = index;
      return true;
    }
    case RE_OP_EDIT_LINE_UP:
    case RE_OP_EDIT_LINE_DOWN:
    {
      if (!out || !lines.size()) return false;
      int bottom = 0, h = -1;
      // Finds the height of the cursor's own line, which sets how far the probe point must move.
      for (const Line &l : lines)
      {
        bottom += l.h + 2;
        if (bottom >= cursorPt.y)
        {
          h = l.h;
          break;
        }
      }
      if (h < 0) return false;
      const int64_t y0 = (int64_t)pos.y + padding.top + cursorPt.y;
      IPoint2 pt = {layout_clamp((int64_t)pos.x + padding.left + cursorPt.x),
                    layout_clamp(cmd == RE_OP_EDIT_LINE_UP ? y0 - h + 1 : y0 + h + 3)};
      int index;
      if (!setCursor(pt, index)) return false;
      ((IPoint2 *)out)->x = index;
      return true;
    }
    default:
      return false;
  }
}

void RendElemMultiEdit::renderText(int alpha)
{
  const E3DCOLOR c = fadedTextColor(alpha);
  // A zero colour skips only the text; the cursor is still drawn below.
  if (c.u)
  {
    int64_t y = (int64_t)pos.y + padding.top;
    for (const Line &l : lines)
    {
      // y moves before the draw, so a text is placed at the lower end of its line's band, and
      // empty lines take their space too.
      y += l.h + 2;
      if (l.text)
        draw_text(Point2{(float)((int64_t)pos.x + padding.left + l.x), (float)y}, c, fontAttr, (TextShadeType)shadeType, shadeX,
                  shadeY, shadeColor, shadeFactor, l.text);
    }
  }
  if (cursorVisible)
  {
    StdGuiRender::set_color(alpha != 100 ? scale_color(cursorColor, alpha, 100) : cursorColor);
    const float x = (float)((int64_t)pos.x + padding.left + cursorPt.x), y = (float)((int64_t)pos.y + padding.top + cursorPt.y);
    StdGuiRender::draw_line(x, y, x, y + cursorH, 1);
  }
}
} // namespace zagui
