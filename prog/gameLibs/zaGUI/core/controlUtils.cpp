// The control utility functions: behaviour commands with their property
// fallbacks, tables, text objects, state, colour texts and UTF-8 stepping.
//
// Dispatch forms: a broadcast asks every behaviour that takes commands (from
// the last attached to the first); a first-answer request stops at the first
// true; a guarded one returns its empty result at once when the object's
// common mask lacks the command bit.
#include <zaGUI/controlUtils.h>

#include <gui/guiFonts.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>

#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <stdio.h>
#include <string.h>

namespace zagui
{
static bool takes_cmds(const Object *o)
{
  return o->bhvCommonMask & BHV_EV_CMD;
}

// Every behaviour with the command bit; the OR of the answers (last: the last answer).
static bool broadcast(Object *o, int cmd, int type, void *data, bool *last = nullptr)
{
  bool any = false;
  for (int i = o->bhv.size() - 1; i >= 0; i--)
  {
    IBehaviour *b = o->bhv[i];
    if (!(b->events & BHV_EV_CMD)) continue;
    bool r = b->onCmd(o, cmd, type, data);
    any |= r;
    if (last) *last = r;
  }
  return any;
}

// A behaviour that answers false may already have written to `data`, so callers use the value only
// on true.
static bool first_answer(Object *o, int cmd, int type, void *data)
{
  if (!takes_cmds(o)) return false;
  for (int i = o->bhv.size() - 1; i >= 0; i--)
  {
    IBehaviour *b = o->bhv[i];
    if ((b->events & BHV_EV_CMD) && b->onCmd(o, cmd, type, data)) return true;
  }
  return false;
}

static void mark_changed(Object *o)
{
  o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  o->scene->markChanged();
}

// --- values -------------------------------------------------------------------------

static bool set_both(Object *o, int id, const char *text)
{
  // Both writes run before the OR; a short-circuit would leave finalProps stale whenever props
  // changed.
  bool a = o->props.setProp(id, text);
  bool b = o->finalProps.setProp(id, text);
  return a || b;
}

// The property fallback runs only if no behaviour accepted the value. If it changes neither set,
// the object is not marked.
void set_value_int(Object *o, int value)
{
  if (!broadcast(o, BHVCMD_SET_VALUE, CMDTYPE_INT, &value))
  {
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", value);
    if (!set_both(o, PROPID_VALUE, buf)) return;
  }
  mark_changed(o);
}

void set_value_bool(Object *o, bool value)
{
  if (!broadcast(o, BHVCMD_SET_VALUE, CMDTYPE_BOOL, &value))
  {
    const char *text = o->props.getBuiltinStr(value ? BSID_yes : BSID_no);
    if (!set_both(o, PROPID_VALUE, text)) return;
  }
  mark_changed(o);
}

// Unlike the int and bool setters, the fallback stores the text under two ids, PROPID_TEXT and
// PROPID_VALUE, and goes on if either changed. A null text erases both entries.
static void set_str_value(Object *o, int cmd, const char *text)
{
  if (!broadcast(o, cmd, CMDTYPE_STR, (void *)text))
  {
    bool t = set_both(o, PROPID_TEXT, text);
    bool v = set_both(o, PROPID_VALUE, text);
    if (!t && !v) return;
    // What is stored under this id goes with the old text, so it is erased once the text has
    // changed.
    o->props.setProp(PROPID_PARED_TEXT, (const char *)nullptr);
    o->sendNotify((BhvNotifys)0, INITIALIZER_INTERNAL_EVENT);
  }
  mark_changed(o);
}

void set_value_str(Object *o, const char *text)
{
  set_str_value(o, BHVCMD_SET_VALUE, text);
}
void set_value_str_noscroll(Object *o, const char *text)
{
  set_str_value(o, BHVCMD_SET_VALUE_NOSCROLL, text);
}

// Appends on a new line: "ab" plus "cd" becomes "ab\ncd". The old text is read from finalProps and
// the result goes to both sets, so a differing text in props is replaced. If one side is null the
// other is stored alone; if both are, nothing is marked.
void add_value_str(Object *o, const char *text)
{
  if (!broadcast(o, BHVCMD_ADD_VALUE, CMDTYPE_STR, (void *)text))
  {
    const char *old = o->finalProps.getProp(PROPID_TEXT);
    if (old && text)
    {
      size_t a = strlen(old), b = strlen(text);
      char *joined = (char *)uimem->alloc(a + b + 2);
      memcpy(joined, old, a);
      joined[a] = '\n';
      // b + 1 bytes take the terminator along; with the newline that fills the a + b + 2 bytes
      // allocated.
      memcpy(joined + a + 1, text, b + 1);
      o->props.setProp(PROPID_TEXT, joined);
      o->finalProps.setProp(PROPID_TEXT, joined);
      // setProp interns the text, so the entries point into the string table and not at this
      // buffer.
      uimem->free(joined);
    }
    else if (old || text)
    {
      const char *v = old ? old : text;
      o->props.setProp(PROPID_TEXT, v);
      o->finalProps.setProp(PROPID_TEXT, v);
    }
    else
      return;
  }
  mark_changed(o);
}

// Has no property fallback and does not mark the object. The result is the answer of the last
// behaviour asked, so a true from one asked earlier can be lost.
bool set_value_raw(Object *o, int type, void *data)
{
  if (!takes_cmds(o)) return false;
  bool last = false;
  broadcast(o, BHVCMD_SET_VALUE, type, data, &last);
  return last;
}

// The getters ask behaviours only: a value that a setter's fallback put in the properties is not
// found here, and the result is false.
bool get_value_int(Object *o, int &out)
{
  return first_answer(o, BHVCMD_GET_VALUE, CMDTYPE_INT, &out);
}
bool get_value_bool(Object *o, bool &out)
{
  return first_answer(o, BHVCMD_GET_VALUE, CMDTYPE_BOOL, &out);
}
bool get_value_str(Object *o, const char *&out)
{
  return first_answer(o, BHVCMD_GET_VALUE, CMDTYPE_STR, &out);
}
bool get_value_raw(Object *o, int type, void *out)
{
  return first_answer(o, BHVCMD_GET_VALUE, type, out);
}

// --- scrolling ------------------------------------------------------------------------

bool set_scroll_pos_x(Object *o, int pos)
{
  return broadcast(o, BHVCMD_SET_SCROLL_POS_X, CMDTYPE_INT, &pos);
}
bool set_scroll_pos_y(Object *o, int pos)
{
  return broadcast(o, BHVCMD_SET_SCROLL_POS_Y, CMDTYPE_INT, &pos);
}

void reset_scroll_view(Object *o)
{
  if (!takes_cmds(o)) return;
  for (int i = o->bhv.size() - 1; i >= 0; i--)
  {
    IBehaviour *b = o->bhv[i];
    if (!(b->events & BHV_EV_CMD)) continue;
    int zero = 0;
    b->onCmd(o, BHVCMD_SET_SCROLL_POS_X, CMDTYPE_INT, &zero);
    // Behaviours get a writable pointer, so the zero is set again in case the first command
    // changed it.
    zero = 0;
    b->onCmd(o, BHVCMD_SET_SCROLL_POS_Y, CMDTYPE_INT, &zero);
  }
}

// `start` is passed in through the same int that receives the answer. When nobody answers the
// result is 0, not `start`.
static int query(Object *o, int cmd, int start = 0)
{
  int v = start;
  return first_answer(o, cmd, CMDTYPE_INT, &v) ? v : 0;
}

int get_scroll_pos_x(Object *o)
{
  return query(o, BHVCMD_GET_SCROLL_POS_X);
}
int get_scroll_pos_y(Object *o)
{
  return query(o, BHVCMD_GET_SCROLL_POS_Y);
}
int get_scroll_area_x(Object *o)
{
  return query(o, BHVCMD_GET_SCROLL_AREA_X);
}
int get_scroll_area_y(Object *o)
{
  return query(o, BHVCMD_GET_SCROLL_AREA_Y);
}
int get_vertical_scroll_size(Object *o, bool flag)
{
  return query(o, BHVCMD_GET_VERT_SCROLL_SIZE, flag ? 1 : 0);
}

// Falls back to the render element's size on that axis, or 0 for an object without one.
static int scroll_box(Object *o, int cmd, bool x)
{
  int v = 0;
  if (first_answer(o, cmd, CMDTYPE_INT, &v)) return v;
  return o->re ? (x ? o->re->size.x : o->re->size.y) : 0;
}

int get_scroll_box_x(Object *o)
{
  return scroll_box(o, BHVCMD_GET_SCROLL_BOX_X, true);
}
int get_scroll_box_y(Object *o)
{
  return scroll_box(o, BHVCMD_GET_SCROLL_BOX_Y, false);
}

int get_scroll_cont_area_offset(Object *o)
{
  // An element with neither overflow flag has no offset, so nobody is asked; an object without an
  // element still goes to its behaviours.
  if (o->re && !(o->re->flags & (IRenderElem::FLAG_OVERFLOW_X | IRenderElem::FLAG_OVERFLOW_Y))) return 0;
  return query(o, BHVCMD_GET_SCROLL_CONT_OFFSET);
}

// Climbs from the parent, so `o` itself is never asked to scroll. Without `up_the_tree` only the
// nearest ancestor with a positive scroll area on some axis gets the command.
void scroll_to_view(Object *o, bool flag, bool up_the_tree)
{
  for (Object *a = o->parent; a; a = a->parent)
  {
    if (!takes_cmds(a)) continue;
    if (query(a, BHVCMD_GET_SCROLL_AREA_X) <= 0 && query(a, BHVCMD_GET_SCROLL_AREA_Y) <= 0) continue;
    // Each ancestor is given `o` itself, not its own child on the way down to `o`.
    broadcast(a, flag ? BHVCMD_SCROLL_TO_VIEW : BHVCMD_SCROLL_TO_VIEW_SOFT, CMDTYPE_INT, o);
    if (!up_the_tree) return;
  }
}

bool scroll_to_view(Object *container, Object *child, bool flag)
{
  if (!takes_cmds(container)) return false;
  bool last = false;
  broadcast(container, flag ? BHVCMD_SCROLL_TO_VIEW : BHVCMD_SCROLL_TO_VIEW_SOFT, CMDTYPE_INT, child, &last);
  return last;
}

bool scroll_to_view_coord(Object *container, ScrollToViewData &data)
{
  if (!takes_cmds(container)) return false;
  bool last = false;
  broadcast(container, BHVCMD_SCROLL_TO_COORD, CMDTYPE_INT, &data, &last);
  return last;
}

// --- tables ---------------------------------------------------------------------------

namespace table
{
static bool is_table(const Object *t)
{
  return t && t->stProps.testBits(ObjStProps::BIT_TABLE);
}

// The tag is written to both sets, so finalProps has it without waiting for a merge from props.
static Object *add_tagged(Object *parent, int bsid)
{
  ObjScene *s = parent->scene;
  Object *o = s->createObject(parent, -1, -1);
  s->addObject(parent, o, -1);
  o->props.setProp(PROPID_TAG, bsid);
  o->finalProps.setProp(PROPID_TAG, bsid);
  return o;
}

// New rows have no cells until column_supplement or add_columns fills them. The result is the
// total number of rows, not the number added.
int add_lines(Object *t, int n)
{
  if (!is_table(t)) return -1;
  for (int i = 0; i < n; i++) add_tagged(t, BSID_tr);
  return t->childrenCount();
}

int calc_line_count(Object *t)
{
  return is_table(t) ? t->childrenCount() : -1;
}

// The widest row decides: rows of 2, 5 and 3 cells give 5. A table without rows gives 0, which
// keeps -1 for objects that are not tables.
int calc_column_count(Object *t)
{
  if (!is_table(t)) return -1;
  int n = 0;
  for (Object *r : t->child)
    if (r->childrenCount() > n) n = r->childrenCount();
  return n;
}

// Only appends, so rows that already have `cells` or more are left alone.
static void fill_rows(Object *t, int cells)
{
  for (Object *r : t->child)
    while (r->childrenCount() < cells) add_tagged(r, BSID_td);
}

int column_supplement(Object *t)
{
  int n = calc_column_count(t);
  if (n < 0) return -1;
  fill_rows(t, n);
  return n;
}

// Short rows are evened out as well: with rows of 2 and 4 cells, adding 1 column gives both 5.
int add_columns(Object *t, int n)
{
  int cols = calc_column_count(t);
  if (cols < 0) return -1;
  fill_rows(t, cols + n);
  return cols + n;
}

// Indices start at 0. Rows may differ in length, so a column that exists in one row can give null
// in another.
Object *get_cell(Object *t, int row, int col)
{
  if (!is_table(t) || row < 0 || row >= t->childrenCount()) return nullptr;
  Object *r = t->child[row];
  return col >= 0 && col < r->childrenCount() ? r->child[col] : nullptr;
}

// Deletes what is inside the cells but keeps rows and cells, so the table's dimensions stay as
// they were.
int clear(Object *t)
{
  if (!is_table(t)) return -1;
  for (Object *r : t->child)
    for (Object *c : r->child) t->scene->delObjectChilds(c);
  return t->childrenCount();
}
} // namespace table

// --- text and state -------------------------------------------------------------------

static bool has_text(const Object *o)
{
  return o->finalProps.getProp(PROPID_TEXT) != nullptr;
}

// The object itself wins, then its first direct child with a text; deeper descendants are not
// searched. An empty text counts, as only the pointer is tested.
Object *get_text_object(Object *o)
{
  if (has_text(o)) return o;
  for (Object *c : o->child)
    if (has_text(c)) return c;
  return nullptr;
}

const char *get_text(Object *o)
{
  Object *t = get_text_object(o);
  if (!t) return nullptr;
  // This read has a side effect: a changed object passes its mark on to the child that holds the
  // text.
  if (t != o && o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED)) mark_changed(t);
  return t->finalProps.getProp(PROPID_TEXT);
}

// Writes the properties directly without asking behaviours, and marks the object even if the text
// is the same. A search that finds no text falls back to `o`.
bool set_text(Object *o, const char *text, bool search_child)
{
  Object *t = o;
  if (search_child)
    if (Object *found = get_text_object(o)) t = found;
  t->props.setProp(PROPID_TEXT, text);
  t->finalProps.setProp(PROPID_TEXT, text);
  t->props.setProp(PROPID_PARED_TEXT, (const char *)nullptr);
  mark_changed(t);
  return true;
}

// Visibility is inherited: the walk goes up to the root, and one hidden ancestor is enough for
// false.
bool get_visible(Object *o, bool also_display)
{
  uint32_t mask = ObjStProps::BIT_HIDDEN | (also_display ? ObjStProps::BIT_NONE : 0);
  for (Object *a = o; a; a = a->parent)
    if (a->stProps.testBits(mask)) return false;
  return true;
}

void set_enable(Object *o, bool enabled)
{
  bool disabled = o->stProps.testBits(ObjStProps::BIT_DISABLED);
  // The flags have opposite senses, so unequal means already in the requested state: disabled
  // false with enabled true returns here.
  if (disabled != enabled) return;
  o->props.setProp(PROPID_ENABLE, enabled ? BSID_EMPTY : BSID_no);
  o->scene->setEnableChild(o, enabled);
  o->scene->setEnable(o, enabled, false);
  mark_changed(o);
}

// --- colours and characters -------------------------------------------------------------

static bool color_rrggbbaa = false;

// One setting for all scenes; it affects later string_to_color calls, not colours already parsed.
void set_color_format(bool rrggbbaa)
{
  color_rrggbbaa = rrggbbaa;
}

bool get_color_format()
{
  return color_rrggbbaa;
}

namespace
{
// Hex digit values by byte, -1 for the rest: colours are parsed for every
// element on every frame.
struct HexDigits
{
  int8_t v[256];
  constexpr HexDigits() : v{}
  {
    for (int i = 0; i < 256; i++) v[i] = -1;
    for (int i = 0; i < 10; i++) v['0' + i] = int8_t(i);
    for (int i = 0; i < 6; i++) v['a' + i] = v['A' + i] = int8_t(10 + i);
  }
};
constexpr HexDigits hex_digits;
} // namespace

// The result has alpha in the top byte, then red, green and blue. Parsing stops at the first byte
// that is not a hex digit, so a leading '#' yields no digits. `digits` lets a caller tell that
// case from a real white, as both return 0xFFFFFFFF.
uint32_t string_to_color(const char *text, int *digits)
{
  // Up to eight digits, first digit highest; absent nibbles read F.
  uint32_t acc = 0;
  int n = 0;
  if (text)
    for (; n < 8; n++)
    {
      // The cast keeps bytes from 0x80 up from indexing below the table. The terminator maps to -1
      // too, which ends the loop.
      const int d = hex_digits.v[(uint8_t)text[n]];
      if (d < 0) break;
      acc = acc << 4 | uint32_t(d);
    }
  if (digits) *digits = n;
  // Has to come before the shifts below: with no digits, 32 - 4 * n would shift a 32-bit value by
  // 32, which is undefined.
  if (n == 0) return 0xFFFFFFFFu;
  if (!color_rrggbbaa)
  {
    if (n == 8) return acc;
    // Digits move to the top and the gap fills with F: "80" gives 0x80FFFFFF, then 0xFF80FFFF.
    // Seven digits "1234567" give 0x1234567F, then 0xF1234567.
    const uint32_t v = acc << (32 - 4 * n) | 0xFFFFFFFFu >> (4 * n);
    // Up to six digits are RGB under an opaque alpha, seven keep alpha's low nibble.
    return n <= 6 ? v >> 8 | 0xFF000000u : v >> 4 | 0xF0000000u;
  }
  // RRGGBBAA: the first six digits fill RGB from the top, the next ones alpha.
  const int rgb_n = n < 6 ? n : 6;
  // For "12" this gives 0x12FFFF. For "1234567" the last digit is shifted out, leaving 0x123456,
  // and becomes alpha 0x7F.
  const uint32_t rgb = (acc >> (4 * (n - rgb_n)) << (24 - 4 * rgb_n) | 0xFFFFFFu >> (4 * rgb_n)) & 0xFFFFFFu;
  const uint32_t alpha = n <= 6 ? 0xFFu : n == 7 ? (acc & 0xFu) << 4 | 0xFu : acc & 0xFFu;
  return alpha << 24 | rgb;
}

static bool is_cont(unsigned char c)
{
  return c >= 0x80 && c <= 0xBF;
}

// Counts continuation bytes instead of decoding the lead byte: E2 82 AC before an 'A' gives 3. At
// the terminator it still returns 1, so callers must check for the end themselves.
int getNextCharOfs(const char *text)
{
  if (!text) return 0;
  const unsigned char *s = (const unsigned char *)text;
  if (s[0] < 0x80) return 1;
  int n = 1;
  while (is_cont(s[n])) n++;
  return n;
}

// `text` points at the last byte of the character and `count` is how many bytes may be read back,
// that one included. On the AC of 41 E2 82 AC with count 4, it passes 82, stops at E2 and returns
// 3. If no lead byte turns up within `count`, the step is 1.
int getPrevCharOfs(const char *text, int count)
{
  const unsigned char *s = (const unsigned char *)text;
  if (count <= 0 || s[0] < 0x80 || s[0] >= 0xC0) return 1;
  for (int i = 1; i < count; i++)
    if (!is_cont(s[-i])) return i + 1;
  return 1;
}

int convertWcharToSymbol(wchar_t c, char *buf, int buffer_sz)
{
  if (buffer_sz < 1)
  {
    ZAR_ASSERT_FAIL("buffer_sz > 0");
    return 0;
  }
  // Terminated first, so each later return of 0 leaves an empty string.
  buf[0] = 0;
  if ((uint32_t)c < 32) return 0;
  char tmp[8];
  int n = 0;
  uint32_t u = (uint32_t)c;
  if (StdGuiRender::is_utf8_mode())
  {
    if (u < 0x80)
      tmp[n++] = (char)u;
    else if (u < 0x800)
      tmp[n++] = (char)(0xC0 | (u >> 6)), tmp[n++] = (char)(0x80 | (u & 0x3F));
    else if (u < 0x10000)
    {
      // Surrogate halves are not characters and have no valid UTF-8 form.
      if (u >= 0xD800 && u <= 0xDFFF) return 0;
      tmp[n++] = (char)(0xE0 | (u >> 12)), tmp[n++] = (char)(0x80 | ((u >> 6) & 0x3F)), tmp[n++] = (char)(0x80 | (u & 0x3F));
    }
    else if (u < 0x110000)
      tmp[n++] = (char)(0xF0 | (u >> 18)), tmp[n++] = (char)(0x80 | ((u >> 12) & 0x3F)),
      tmp[n++] = (char)(0x80 | ((u >> 6) & 0x3F)), tmp[n++] = (char)(0x80 | (u & 0x3F));
    else
      return 0;
  }
  else
  {
    mbstate_t st;
    memset(&st, 0, sizeof(st));
    char mb[16];
    size_t r = wcrtomb(mb, c, &st);
    // wcrtomb returns (size_t)-1 for a character the current locale cannot express.
    if (r == (size_t)-1 || r == 0 || r > sizeof(tmp)) return 0;
    memcpy(tmp, mb, r);
    n = (int)r;
  }
  // A character is stored whole or not at all: 0x20AC takes E2 82 AC and the terminator, so
  // `buffer_sz` must be at least 4.
  if (n > buffer_sz - 1) return 0;
  memcpy(buf, tmp, n);
  buf[n] = 0;
  return n;
}
} // namespace zagui
