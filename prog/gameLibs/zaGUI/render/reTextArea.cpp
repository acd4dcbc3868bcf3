// The text-area render element: the lines of runs that the behaviour hands
// over, their alignment in the scroll area, and their drawing with a "..."
// cut at the bottom edge when "pare-text" asks for it.
#include <zaGUI/reTextArea.h>
#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gui/stdGuiRender.h>
#include <memory/memAlloc.h>

#include <new>
#include <string.h>
#include <utility>

#include "layoutValues.h"

namespace zagui
{
namespace
{
// A value in stProps wins over the one in finalProps; with neither set, the shade lies one pixel
// off.
int shade_offset(Object *o, int id)
{
  int v;
  if (o->stProps.getPropEx(id, v)) return v;
  return o->finalProps.getPropInt(id, 1);
}

// Both strings belong to the run and go back to strmem. The run was built by placement new in
// new_run, so its destructor is called by hand before the block is released.
void free_run(RendElemTextArea::Run *r)
{
  if (r->text) strmem->free(r->text);
  if (r->text2) strmem->free(r->text2);
  r->~Run();
  memfree_anywhere(r);
}

// For "ab  " n is 4 and k stops at 2, so the two spaces from offset 2 are measured. Text made only
// of spaces is measured whole.
int trailing_space_width(const RendElemTextArea::Run &r)
{
  if (!r.text) return 0;
  size_t n = strlen(r.text), k = n;
  while (k > 0 && r.text[k - 1] == ' ') k--;
  return k == n ? 0 : get_text_size(r.text + k, r.font, false).x;
}
} // namespace

RendElemTextArea::Run *RendElemTextArea::new_run()
{
  return new (uimem->alloc(sizeof(Run))) Run;
}

RendElemTextArea::TextLines *RendElemTextArea::new_line()
{
  return new (uimem->alloc(sizeof(TextLines))) TextLines;
}

// Takes null lines and null run entries; the runs must go before the Tab that lists them is
// destroyed.
void RendElemTextArea::free_line(TextLines *l)
{
  if (!l) return;
  for (Run *r : l->runs)
    if (r) free_run(r);
  l->~TextLines();
  memfree_anywhere(l);
}

RendElemTextArea::~RendElemTextArea()
{
  freeLines();
}

void RendElemTextArea::freeLines()
{
  for (TextLines *l : lines) free_line(l);
  lines.reset();
}

void RendElemTextArea::update(Object *o)
{
  RendElemBase::update(o);
  const ObjDynProps &f = o->finalProps;
  int factor;
  shadeType = resolveFontFx(f.getProp(PROPID_TEXT_SHADE), factor);
  shadeFactor = (uint8_t)factor;
  shadeX = (uint8_t)shade_offset(o, PROPID_TEXT_SHADE_X);
  shadeY = (uint8_t)shade_offset(o, PROPID_TEXT_SHADE_Y);
  shadeColor = read_prop_color(o, PROPID_TEXT_SHADE_COLOR, E3DCOLOR{0xFF000000}, colorFactor);
  textColor = read_prop_color(o, PROPID_COLOR, E3DCOLOR{0xFF000000}, colorFactor);
  if (f.cmpProp(PROPID_STR_PARE, BSID_yes))
    flags |= FLAG_PARE_TEXT;
  else
    flags &= ~FLAG_PARE_TEXT;
}

bool RendElemTextArea::updatePos(const IPoint2 &origin, Object *o, int extra_x, int extra_y)
{
  bool res = RendElemBase::updatePos(origin, o, extra_x, extra_y);
  // Runs whatever the base call returned, since the offsets depend on the current size.
  reformatText(o);
  return res;
}

void RendElemTextArea::reformatText(Object *o)
{
  int align = resolveTextAlign(o->finalProps.getProp(PROPID_TEXT_ALIGN));
  // align_text centres whatever is neither left nor right, so a missing or unknown word has to
  // become left here.
  if (align == TEXT_ALIGN_NONE) align = TEXT_ALIGN_LEFT;
  IPoint2 box = {get_scroll_area_x(o) + getSize().x, 0};
  for (TextLines *l : lines)
  {
    int w = 0;
    for (const Run *r : l->runs) w += r->width;
    // Trailing spaces would push the visible text off centre or away from the right edge. With
    // left padding 4, a box of 200 and a line of 100 ending in 10 of spaces, centring gives 4 +
    // (200 - 90) / 2 = 59.
    if (align != TEXT_ALIGN_LEFT && l->runs.size()) w -= trailing_space_width(*l->runs.back());
    l->x = align_text((TextAlignType)align, Point2{(float)w, 0.f}, box, this, 0).x;
  }
}

// The roles of in and out change with the command: some write their result back through in. False
// means an unknown command or a required pointer that is null.
bool RendElemTextArea::specDataIo(int cmd, const void *in, void *out)
{
  switch (cmd)
  {
    case RE_OP_TA_SET_LINES:
    case RE_OP_TA_ADD_LINES:
    {
      if (!in) return false;
      Tab<TextLines *> &given = *(Tab<TextLines *> *)const_cast<void *>(in);
      if (cmd == RE_OP_TA_SET_LINES)
      {
        // The Tab holds raw pointers, so destroying it alone would leak the old lines.
        freeLines();
        // Storage, allocator and capacity pass over as they are.
        lines.~Tab();
        new (&lines) Tab<TextLines *>(std::move(given));
      }
      else
      {
        lines.append(given.size(), given.data(), 8);
        // The element now owns these lines; emptying the caller's Tab leaves each pointer with one
        // owner.
        given.reset();
      }
      // Here out is an input, the Object to align for; when null, offsets wait for the next
      // updatePos.
      if (out) reformatText((Object *)out);
      return true;
    }
    case RE_OP_TA_SET_VALUE:
      if (!in) return false;
      bhvValue = (uint8_t) * (const int32_t *)in;
      return true;
    case RE_OP_TA_GET_VALUE:
      if (!in) return false;
      *(int32_t *)const_cast<void *>(in) = bhvValue;
      return true;
    case RE_OP_TA_GET_LINES:
      if (!out) return false;
      *(Tab<TextLines *> **)out = &lines;
      return true;
    case RE_OP_TA_KEEP_LINES:
    {
      if (!in || !out) return false;
      int32_t &keep_height = *(int32_t *)const_cast<void *>(in);
      int32_t &removed_len = *(int32_t *)out;
      int keep = keep_height;
      // Lines are dropped from the front: 10 lines with keep 3 lose the first 7. A negative keep
      // counts as 0.
      int n = lines.size() - (keep < 0 ? 0 : keep);
      int h = 0, len = 0;
      if (n > 0)
      {
        for (int i = 0; i < n; i++)
        {
          // The 2 matches the two single pixels renderText adds per line, so the sum is the
          // distance the remaining text moves up.
          h += lines[i]->height + 2;
          len += lines[i]->srcLen;
          free_line(lines[i]);
        }
        lines.erase(0, n);
      }
      keep_height = h;
      removed_len = len;
      return true;
    }
    default:
      return false;
  }
}

void RendElemTextArea::drawRun(const Run &r, E3DCOLOR shade, int alpha, const char *text)
{
  // The element's colour already carries the colour factor.
  E3DCOLOR c = r.useElemColor ? textColor : (colorFactor == 255 ? r.color : scale_color(r.color, colorFactor, 255));
  if (alpha != 100 && c.u) c = scale_color(c, alpha, 100);
  draw_text(Point2{(float)penX, (float)penY}, c, r.font, (TextShadeType)shadeType, shadeX, shadeY, shade, shadeFactor, text);
}

void RendElemTextArea::renderText(int alpha)
{
  if (!lines.size()) return;
  StdGuiRender::set_alpha_blend(1);
  E3DCOLOR shade = alpha != 100 ? scale_color(shadeColor, alpha, 100) : shadeColor;
  const bool limited = (flags & FLAG_PARE_TEXT) && !(flags & FLAG_OVERFLOW_Y);
  // Summed in 64 bits so that a position and size near the end of int cannot wrap.
  const int64_t limit = (int64_t)pos.y + size.y - padding.bottom - 2;
  penY = layout_add(pos.y, padding.top);
  for (int li = 0; li < lines.size(); li++)
  {
    const TextLines &l = *lines[li];
    penX = layout_add(pos.x, l.x);
    // The pen moves from the line's top to its baseline: top 100, height 20 and descent 4 give
    // 117, and the step after the runs gives 122.
    penY = layout_add(penY, l.height - l.descent + 1);
    for (int ri = 0; ri < l.runs.size(); ri++)
    {
      const Run &r = *l.runs[ri];
      if (r.font.font == -1) continue;
      const bool last = ri == l.runs.size() - 1;
      // This line becomes the last one drawn if the next would reach the limit: with limit 98 and
      // a next height of 20, baseline 80 cuts and 70 does not.
      if (limited && last && li + 1 < lines.size() && (int64_t)penY + lines[li + 1]->height >= limit)
      {
        const size_t n = r.text ? strlen(r.text) : 0;
        if (n >= 3 && !strcmp(r.text + n - 3, "..."))
          drawRun(r, shade, alpha, r.text);
        else
        {
          // At most n bytes are kept, plus three dots and the terminator.
          const int buf_size = (int)n + 8;
          char *buf = (char *)strmem->alloc(buf_size);
          if (n)
            pareText(r.text, (int)n, r.width, layout_clamp((int64_t)pos.x + size.x - padding.right - penX - dots_width(r.font)),
                     r.font, buf, buf_size);
          else
            memcpy(buf, "...", 4);
          drawRun(r, shade, alpha, buf);
          strmem->free(buf);
        }
        return;
      }
      drawRun(r, shade, alpha, r.text ? r.text : "");
      penX = layout_add(penX, r.width);
    }
    penY = layout_add(penY, l.descent + 1);
  }
}
} // namespace zagui
