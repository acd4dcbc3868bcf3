// The box model that every render element shares: reading margins,
// paddings and the size from the object's final properties, and placing
// the element.
#include <zaGUI/renderElem.h>
#include <zaGUI/rendElemUtils.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include "calculator.h"
#include "layoutValues.h"

#include <math.h>
#include <stdint.h>

namespace zagui
{
IPoint2 IRenderElem::getSize() const
{
  return IPoint2{layout_sub(size.x, padding.left + padding.right), layout_sub(size.y, padding.top + padding.bottom)};
}

IPoint2 IRenderElem::getBoxSize() const
{
  auto pos_part = [](int16_t v) { return v > 0 ? (int)v : 0; };
  return IPoint2{layout_add(size.x, pos_part(margin.left), pos_part(margin.right)),
                 layout_add(size.y, pos_part(margin.top), pos_part(margin.bottom))};
}

void IRenderElem::update(Object *obj)
{
  auto set_flag = [this](uint32_t f, bool on) { flags = on ? (flags | f) : (flags & ~f); };
  set_flag(FLAG_OVERFLOW_HIDDEN, obj->finalProps.cmpProp(PROPID_OVERFLOW, BSID_hidden));
  set_flag(FLAG_OVERFLOW_X, obj->stProps.getProp(PROPID_OVERFLOW_X, 0) != 0);
  set_flag(FLAG_OVERFLOW_Y, obj->stProps.getProp(PROPID_OVERFLOW_Y, 0) != 0);
}

// --- offsets -------------------------------------------------------------------------

static const float NO_VALUE = -1000.f;

static int round_half(float v)
{
  return layout_round(v);
}

// trunc(v + 0.5), saturating like the rounding.
static int trunc_half(float v)
{
  float r = v + 0.5f;
  if (!(r == r)) return 0;
  if (r >= 2147483647.f) return 2147483647;
  if (r <= -2147483648.f) return -2147483647 - 1;
  return (int)r;
}

// What a value reads of the object itself (its box, its margins and
// paddings, or the room its parent leaves after its margins): such values
// can change once the element has its new size.
static const uint32_t SELF_TERMS = Calculator::PpCoefs::FLAG_W | Calculator::PpCoefs::FLAG_H | Calculator::PpCoefs::FLAG_PW |
                                   Calculator::PpCoefs::FLAG_PH | Calculator::PpCoefs::FLAG_OWN_LEVEL;

// The four sides written by the offset readers: left, top, right, bottom.
typedef int16_t *const Indentions16[4];

// Up to four values of a text; slots it does not fill hold NO_VALUE.
// self_dep collects whether any of them reads the object itself.
static void read_values(Object *o, const char *text, float v[4], bool &compiled, bool &self_dep)
{
  Calculator &calc = *o->scene->getCalculator();
  const Calculator::StrEntry &e = calc.getStrEntry(text);
  compiled = true;
  if (e.flags & SELF_TERMS) self_dep = true;
  for (int i = 0; i < 4; i++)
  {
    if (e.idx[i] < 0)
    {
      v[i] = NO_VALUE;
      continue;
    }
    if (e.failed & (1u << i)) compiled = false;
    v[i] = layout_value(calc, e, i, o);
  }
}

// The texts of up to seven ids, found in one walk over the sorted entries.
static void gather_texts(const ObjDynProps &f, const int *ids, int n, const char **out)
{
  int lo = ids[0], hi = ids[0];
  for (int k = 0; k < n; k++)
  {
    out[k] = nullptr;
    if (ids[k] < lo) lo = ids[k];
    if (ids[k] > hi) hi = ids[k];
  }
  int at;
  props_detail::find_id(f.entries.data(), f.entries.size(), lo, at);
  for (int i = at; i < f.entries.size() && f.entries[i].id <= hi; i++)
    for (int k = 0; k < n; k++)
      if (f.entries[i].id == ids[k]) out[k] = f.entries[i].text;
}

// The four sides from the texts of the shorthand, the two axis properties
// and the four sides (text[0] to text[6]: all, x, y, left, top, right,
// bottom; null where absent); whether any output changed.
static bool offsets_from_texts(Object *o, const char *const text[7], Indentions16 out, bool &self_dep)
{
  bool changed = false;
  float side[4] = {0, 0, 0, 0};
  float v[4];
  bool ok;
  if (text[0])
  {
    read_values(o, text[0], v, ok, self_dep);
    // A shorthand that does not parse counts as absent.
    if (!ok)
      side[0] = side[1] = side[2] = side[3] = 0;
    else if (v[1] == NO_VALUE)
      side[0] = side[1] = side[2] = side[3] = v[0];
    else if (v[2] == NO_VALUE)
      side[0] = side[2] = v[0], side[1] = side[3] = v[1];
    else if (v[3] == NO_VALUE)
      side[0] = v[0], side[1] = v[1], side[2] = v[2], side[3] = v[1];
    else
      side[0] = v[0], side[1] = v[1], side[2] = v[2], side[3] = v[3];
  }
  for (int a = 0; a < 2; a++)
    if (text[1 + a])
    {
      read_values(o, text[1 + a], v, ok, self_dep);
      side[a] = side[a + 2] = ok ? v[0] : 0;
      if (ok && v[1] != NO_VALUE) side[a + 2] = v[1];
    }
  for (int i = 0; i < 4; i++)
  {
    int val;
    if (text[3 + i])
    {
      read_values(o, text[3 + i], v, ok, self_dep);
      val = ok ? round_half(v[0]) : 0;
    }
    else
      val = trunc_half(side[i]);
    // A side is 16 bits: beyond them it is clamped, never wrapped.
    val = val > INT16_MAX ? INT16_MAX : (val < INT16_MIN ? INT16_MIN : val);
    if (*out[i] != (int16_t)val)
    {
      *out[i] = (int16_t)val;
      changed = true;
    }
  }
  return changed;
}

static bool zero_offsets(Indentions16 out)
{
  bool changed = false;
  for (int i = 0; i < 4; i++)
    if (*out[i]) *out[i] = 0, changed = true;
  return changed;
}

bool read_offsets_ext(Object *o, int all, int left, int top, int right, int bottom, int x, int y, int16_t &l, int16_t &t,
                      int16_t &r, int16_t &b)
{
  int16_t *out[4] = {&l, &t, &r, &b};
  const int ids[7] = {all, x, y, left, top, right, bottom};
  uint64_t any = 0;
  for (int id : ids) any |= uint64_t(1) << (id & 63);
  // A clear mask proves every one of them absent: every side is 0.
  if (!(o->finalProps.presentMask & any)) return zero_offsets(out);
  const char *text[7];
  gather_texts(o->finalProps, ids, 7, text);
  bool self_dep = false;
  return offsets_from_texts(o, text, out, self_dep);
}

// read_offsets with some of its ids possibly present.
static __attribute__((noinline)) bool read_present_offsets(Object *o, int all, int left, int top, int right, int bottom,
                                                           int16_t &l, int16_t &t, int16_t &r, int16_t &b)
{
  int16_t *out[4] = {&l, &t, &r, &b};
  const int ids[5] = {all, left, top, right, bottom};
  const char *found[5];
  gather_texts(o->finalProps, ids, 5, found);
  // The mask may be set by other ids sharing its bits.
  if (!found[0] && !found[1] && !found[2] && !found[3] && !found[4]) return zero_offsets(out);
  const char *const text[7] = {found[0], nullptr, nullptr, found[1], found[2], found[3], found[4]};
  bool self_dep = false;
  return offsets_from_texts(o, text, out, self_dep);
}

bool read_offsets(Object *o, int all, int left, int top, int right, int bottom, int16_t &l, int16_t &t, int16_t &r, int16_t &b)
{
  auto bit = [](int id) { return uint64_t(1) << (id & 63); };
  // Every element reads its picture offsets twice a frame and mostly has
  // none: that case stays on plain values, without the general path's frame.
  if (o->finalProps.presentMask & (bit(all) | bit(left) | bit(top) | bit(right) | bit(bottom)))
    return read_present_offsets(o, all, left, top, right, bottom, l, t, r, b);
  const bool changed = (l | t | r | b) != 0;
  l = t = r = b = 0;
  return changed;
}

// Margins and paddings: each group's seven ids are consecutive (shorthand,
// left, top, right, bottom, x, y), so one walk over the sorted final
// properties picks out both. Whether any value read reads the object itself.
static bool read_indentions(Object *o, IRenderElem::Indentions &margin, IRenderElem::Indentions &padding)
{
  static_assert(PROPID_PADDING_LEFT == PROPID_PADDING + 1 && PROPID_PADDING_TOP == PROPID_PADDING + 2 &&
                    PROPID_PADDING_RIGHT == PROPID_PADDING + 3 && PROPID_PADDING_BOTTOM == PROPID_PADDING + 4 &&
                    PROPID_PADDING_X == PROPID_PADDING + 5 && PROPID_PADDING_Y == PROPID_PADDING + 6,
                "padding ids are consecutive");
  static_assert(PROPID_MARGIN_LEFT == PROPID_MARGIN + 1 && PROPID_MARGIN_TOP == PROPID_MARGIN + 2 &&
                    PROPID_MARGIN_RIGHT == PROPID_MARGIN + 3 && PROPID_MARGIN_BOTTOM == PROPID_MARGIN + 4 &&
                    PROPID_MARGIN_X == PROPID_MARGIN + 5 && PROPID_MARGIN_Y == PROPID_MARGIN + 6 &&
                    PROPID_PADDING < PROPID_MARGIN,
                "margin ids are consecutive, after the padding ids");
  // Slot of each id in the text order of offsets_from_texts.
  static const int slot[7] = {0, 3, 4, 5, 6, 1, 2};
  const ObjDynProps &f = o->finalProps;
  constexpr uint64_t group_mask = []
  {
    uint64_t m = 0;
    for (int k = 0; k < 7; k++) m |= (uint64_t(1) << ((PROPID_PADDING + k) & 63)) | (uint64_t(1) << ((PROPID_MARGIN + k) & 63));
    return m;
  }();
  // Most elements have neither: both zero, nothing read.
  if (!(f.presentMask & group_mask))
  {
    margin = IRenderElem::Indentions{};
    padding = IRenderElem::Indentions{};
    return false;
  }
  const char *mt[7] = {}, *pt[7] = {};
  bool any_m = false, any_p = false;
  {
    int at;
    props_detail::find_id(f.entries.data(), f.entries.size(), PROPID_PADDING, at);
    for (int i = at; i < f.entries.size() && f.entries[i].id <= PROPID_MARGIN + 6; i++)
    {
      unsigned kp = unsigned(f.entries[i].id - PROPID_PADDING), km = unsigned(f.entries[i].id - PROPID_MARGIN);
      if (kp < 7)
        pt[slot[kp]] = f.entries[i].text, any_p = true;
      else if (km < 7)
        mt[slot[km]] = f.entries[i].text, any_m = true;
    }
  }
  bool self_dep = false;
  Indentions16 m = {&margin.left, &margin.top, &margin.right, &margin.bottom};
  Indentions16 p = {&padding.left, &padding.top, &padding.right, &padding.bottom};
  if (any_m)
    offsets_from_texts(o, mt, m, self_dep);
  else
    zero_offsets(m);
  if (any_p)
    offsets_from_texts(o, pt, p, self_dep);
  else
    zero_offsets(p);
  return self_dep;
}

// --- the box model ---------------------------------------------------------------------

static inline int multi_val(Object *o, int id)
{
  if (const char *text = o->finalProps.getProp(id)) return layout_rounded(*o->scene->getCalculator(), text, o);
  int v;
  if (o->stProps.getPropEx(id, v) && v > 0) return v;
  return -1;
}

int IRenderElem::readMultiVal(Object *o, int id) const
{
  return multi_val(o, id);
}

bool IRenderElem::updateData(Object *o)
{
  bool reread = read_indentions(o, margin, padding);
  Calculator &calc = *o->scene->getCalculator();
  auto set_dim = [this](int &dim, int v, uint32_t given, uint32_t autom)
  {
    dim = v;
    if (v > 0)
      flags = (flags | given) & ~autom;
    else
      flags = (flags | autom) & ~given;
  };
  int w = size.x, h = size.y;
  const char *sz = o->finalProps.getProp(PROPID_SIZE);
  if (sz)
  {
    const Calculator::StrEntry &e = calc.getStrEntry(sz);
    bool ok = e.idx[0] >= 0 && !(e.failed & 3);
    auto value = [&](int i)
    {
      if (!ok || e.idx[i] < 0) return 0;
      return layout_round(layout_value(calc, e, i, o));
    };
    int vw = value(0), vh = value(1);
    set_dim(w, vw, FLAG_WIDTH_GIVEN, FLAG_WIDTH_AUTO);
    set_dim(h, vh, FLAG_HEIGHT_GIVEN, FLAG_HEIGHT_AUTO);
  }
  else
  {
    set_dim(h, layout_rounded(calc, o->finalProps.getProp(PROPID_HEIGHT), o), FLAG_HEIGHT_GIVEN, FLAG_HEIGHT_AUTO);
    set_dim(w, layout_rounded(calc, o->finalProps.getProp(PROPID_WIDTH), o), FLAG_WIDTH_GIVEN, FLAG_WIDTH_AUTO);
  }
  if (flags & (FLAG_WIDTH_AUTO | FLAG_HEIGHT_AUTO))
  {
    IPoint2 ins = o->calcObjSize();
    if (ins.x && (flags & FLAG_WIDTH_AUTO)) w = ins.x, flags &= ~FLAG_WIDTH_AUTO;
    if (ins.y && (flags & FLAG_HEIGHT_AUTO)) h = ins.y, flags &= ~FLAG_HEIGHT_AUTO;
  }
  int nv;
  if (!(flags & FLAG_WIDTH_GIVEN) && o->stProps.getPropEx(PROPID_WIDTH, nv) && nv >= 0) w = nv, flags &= ~FLAG_WIDTH_AUTO;
  if (!(flags & FLAG_HEIGHT_GIVEN) && o->stProps.getPropEx(PROPID_HEIGHT, nv) && nv >= 0) h = nv, flags &= ~FLAG_HEIGHT_AUTO;
  if (!(flags & FLAG_WIDTH_AUTO))
  {
    int mn = multi_val(o, PROPID_MIN_WIDTH), mx = multi_val(o, PROPID_MAX_WIDTH);
    if (mn > w) w = mn;
    if (mx > 0 && mx < w) w = mx;
  }
  if (!(flags & FLAG_HEIGHT_AUTO))
  {
    int mn = multi_val(o, PROPID_MIN_HEIGHT), mx = multi_val(o, PROPID_MAX_HEIGHT);
    if (mn > h) h = mn;
    if (mx > 0 && mx < h) h = mx;
  }
  size = IPoint2{w, h};
  // Read again for the new size; values that do not read the object itself
  // come out as they did (their side effects, the spring marks, are the same).
  if (reread) read_indentions(o, margin, padding);
  return false;
}

bool IRenderElem::updatePos(const IPoint2 &origin, Object *o, int extra_x, int extra_y)
{
  IPoint2 p = o->calcObjPos(false, &origin);
  int x = layout_add(origin.x, p.x, extra_x == -1 ? margin.left : (extra_x > 0 ? extra_x : 0));
  int y = layout_add(origin.y, p.y, extra_y == -1 ? margin.top : (extra_y > 0 ? extra_y : 0));
  if (x == pos.x && y == pos.y) return false;
  pos = IPoint2{x, y};
  return true;
}
} // namespace zagui
