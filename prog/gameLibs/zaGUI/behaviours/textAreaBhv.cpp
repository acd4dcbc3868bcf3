// The "textarea" behaviour's singleton, its registration and its text
// formatting: greedy word wrap at spaces (a word wider than the line stays
// whole), one run per display line.
#include "textAreaBhv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reTextArea.h>
#include <zaGUI/stdBehaviours.h>

#include <gui/stdGuiRender.h>
#include <memory/memAlloc.h>

#include <string.h>

namespace zagui
{
// Text reaches the element through setText, called by onCmd for set and add commands and by
// afterRecalc for text that has no lines yet. setText picks the wrap width, has format cut the
// text into lines, passes them to the element, then measures all the lines the element now holds
// to fill in a width or height that was not given. Both callers rely on the text property in
// finalProps, which a set command updates before formatting.
constinit TextAreaBhv textAreaBhv_obj;

void register_std_behaviour_text_area()
{
  register_gui_behaviour(&textAreaBhv_obj);
}

namespace
{
using Lines = Tab<RendElemTextArea::TextLines *>;

RendElemTextArea *area_of(Object *o)
{
  return o->re ? dynamic_cast<RendElemTextArea *>(o->re) : nullptr;
}

// A missing font name and a name with no id (negative) both fall back to font 0.
FontAttr font_of(Object *o)
{
  FontAttr fa;
  const char *name = o->finalProps.getProp(PROPID_FONT);
  fa.font = name ? StdGuiRender::get_font_id(name) : 0;
  if (fa.font < 0) fa.font = 0;
  fa.kerning = getFontKerning(o);
  return fa;
}

void add_line(Lines &out, const char *text, int bytes, int src_len, const FontAttr &fa)
{
  RendElemTextArea::TextLines *l = RendElemTextArea::new_line();
  RendElemTextArea::Run *r = RendElemTextArea::new_run();
  if (bytes > 0)
  {
    r->text = (char *)strmem->alloc(bytes + 1);
    memcpy(r->text, text, bytes);
    r->text[bytes] = 0;
  }
  r->font = fa;
  r->useElemColor = true;
  int descent;
  // An empty line is measured as "A", so it keeps a normal height and descent while its width is
  // 0.
  IPoint2 sz = get_text_size_ex(r->text ? r->text : "A", fa, descent);
  r->width = (int16_t)(r->text ? sz.x : 0);
  l->height = (int16_t)sz.y;
  l->descent = (int16_t)descent;
  l->srcLen = src_len;
  l->runs.push_back(r, 4);
  out.push_back(l, 8);
}

// Lines of text wrapped at wrap_w (none when below 1).
void format(Lines &out, const char *text, const FontAttr &fa, int wrap_w)
{
  const char *p = text;
  while (*p)
  {
    const char *nl = strchr(p, '\n');
    const char *end = nl ? nl : p + strlen(p);
    const char *start = p;
    while (true)
    {
      const char *cut = end;
      if (wrap_w > 0 && get_text_width((int)(end - start), start, fa) > wrap_w)
      {
        // The last space after which the line still fits; else the first
        // space at all, so that a long word stays whole.
        const char *brk = nullptr;
        // Each candidate includes its space, so the space stays at the end of the line and counts
        // in its width. If "aa bb " fits but "aa bb cc" does not, the lines are "aa bb " and "cc".
        // The cut is at least one byte past start, so the loop advances.
        for (const char *q = start; q < end; q++)
          if (*q == ' ')
          {
            if (brk && get_text_width((int)(q + 1 - start), start, fa) > wrap_w) break;
            brk = q + 1;
          }
        if (brk && brk < end) cut = brk;
      }
      const bool last = cut == end;
      // The newline is counted on the last line of its paragraph, so the source lengths add up to
      // the whole text: "aa bb\ncc" broken after "aa " gives 3 + 3 + 2 = 8.
      add_line(out, start, (int)(cut - start), (int)(cut - start) + (last && nl ? 1 : 0), fa);
      if (last) break;
      start = cut;
    }
    p = nl ? nl + 1 : end;
  }
}
} // namespace

bool TextAreaBhv::setText(Object *o, const char *text, bool append)
{
  RendElemTextArea *re = area_of(o);
  if (!re) return false;
  const bool width_given = re->flags & IRenderElem::FLAG_WIDTH_GIVEN;
  int wrap_w = width_given ? re->size.x : re->readMultiVal(o, PROPID_MAX_WIDTH);
  // Padding is taken off here and added back to the measured size below: a maximum of 200 with 10
  // on each side wraps at 180.
  if (wrap_w > 0) wrap_w -= re->padding.left + re->padding.right;
  const FontAttr fa = font_of(o);
  Lines lines(uimem);
  if (text) format(lines, text, fa, wrap_w > 0 ? wrap_w : 0);
  re->specDataIo(append ? RE_OP_TA_ADD_LINES : RE_OP_TA_SET_LINES, &lines, o);

  // An element without a given size takes the size of all its lines.
  int w = 0, h = 0;
  for (const RendElemTextArea::TextLines *l : re->lines)
  {
    int lw = 0;
    for (const RendElemTextArea::Run *r : l->runs) lw += r->width;
    if (lw > w) w = lw;
    h += l->height + 2;
  }
  if (!width_given)
  {
    int v = w + re->padding.left + re->padding.right;
    int mx = re->readMultiVal(o, PROPID_MAX_WIDTH);
    // A long word left whole can exceed the maximum width, so the element's width is capped here.
    if (mx > 0 && v > mx) v = mx;
    re->size.x = v;
    o->stProps.setProp(PROPID_WIDTH, v);
  }
  if (!(re->flags & IRenderElem::FLAG_HEIGHT_GIVEN))
  {
    int v = h + re->padding.top + re->padding.bottom;
    re->size.y = v;
    o->stProps.setProp(PROPID_HEIGHT, v);
  }
  re->reformatText(o);
  return true;
}

// The object's size is not measured again here.
int TextAreaBhv::trimLines(Object *o, int max_lines)
{
  RendElemTextArea *re = area_of(o);
  if (!re) return 0;
  int32_t keep = max_lines, removed = 0;
  re->specDataIo(RE_OP_TA_KEEP_LINES, &keep, &removed);
  return removed;
}

void TextAreaBhv::afterRecalc(Object *o, int reason)
{
  if (!(reason & BHV_EV_BEFORE_POS)) return;
  RendElemTextArea *re = area_of(o);
  const char *text = o->finalProps.getProp(PROPID_TEXT);
  // Existing lines end the work here, which stops the pass requested below from formatting again.
  // Empty text is excluded because it yields no lines and would request a new pass each time.
  if (!re || re->lines.size() || !text || !*text) return;
  setText(o, text, false);
  // The size found here is laid out in the next pass.
  o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  o->scene->markChanged();
}

bool TextAreaBhv::onCmd(Object *o, int cmd, int type, void *data)
{
  if ((cmd == BHVCMD_SET_VALUE || cmd == BHVCMD_SET_VALUE_NOSCROLL || cmd == BHVCMD_ADD_VALUE) && type == CMDTYPE_STR)
  {
    const char *text = (const char *)data;
    // An add leaves the text property as it is and extends only the element's lines.
    if (cmd != BHVCMD_ADD_VALUE)
    {
      o->props.setProp(PROPID_TEXT, text);
      o->finalProps.setProp(PROPID_TEXT, text);
    }
    setText(o, text, cmd == BHVCMD_ADD_VALUE);
    return true;
  }
  if (cmd == BHVCMD_GET_VALUE && type == CMDTYPE_STR && data)
  {
    *(const char **)data = o->finalProps.getProp(PROPID_TEXT);
    return true;
  }
  return false;
}
} // namespace zagui
