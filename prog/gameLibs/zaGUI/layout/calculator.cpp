// The size and position calculator: compiling expression texts into linear
// values, sharing equal values, and evaluating them against objects.
//
// Contents:
//   1. values: combination and normalisation
//   2. evaluation
//   3. the expression parser
//   4. value texts and the caches
#include "calculator.h"
#include "layoutValues.h"
#include <zaGUI/controlUtils.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <array>
#include <math.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <utility>

namespace zagui
{
// Two uses: finishBuild drops coefficients smaller than this, and both divisions refuse a divisor
// smaller than this, so dividing by zero fails the expression instead of giving infinity.
static const float EPS = 1e-6f;

// --- 1. values -------------------------------------------------------------------

// The evaluation for a value's flags, whatever its terms (section 2).
static Calculator::PpCoefs::OuterFn outer_of(uint32_t f);
// The evaluation for a normalised value by its shape and terms; fills the
// lone level's fields the leaf of that shape reads.
static Calculator::PpCoefs::OuterFn outer_of(Calculator::PpCoefs &c);

// The block comes from uimem and must go back through free_levels, which frees to the same heap.
static Calculator::LevelCoefs *new_level()
{
  void *p = uimem->alloc(sizeof(Calculator::LevelCoefs));
  // Terms start at zero because parsing and add() accumulate into them with +=. The zero fill also
  // gives the bytes that equals and hashCoefs read a fixed content, whatever the heap held before.
  memset(p, 0, sizeof(Calculator::LevelCoefs));
  return (Calculator::LevelCoefs *)p;
}

static void free_levels(Calculator::LevelCoefs *l)
{
  while (l)
  {
    // The link is read before its node is freed.
    Calculator::LevelCoefs *n = l->next;
    uimem->free(l);
    l = n;
  }
}

// Leaves uses as it was. Scaling can turn terms to zero, so a scaled list needs finishBuild before
// its uses describe it again.
static void scale_level(Calculator::LevelCoefs &l, float k)
{
  l.width *= k, l.height *= k, l.posX *= k, l.posY *= k;
  for (int i = 0; i < 4; i++) l.padding[i] *= k, l.margin[i] *= k;
}

// Summarises which groups of terms are non-zero, and the index of the term when exactly one is.
// With only padding[2] set, the single index is 6, which level_single and outer_of both read as
// the right padding.
static uint32_t level_uses(const Calculator::LevelCoefs &l)
{
  using L = Calculator::LevelCoefs;
  auto any = [](const float *f, int n)
  {
    for (int i = 0; i < n; i++)
      if (f[i] != 0) return true;
    return false;
  };
  // Set even when every term is zero, so that a summarised empty level differs from uses == 0,
  // which means not summarised yet and makes level_of_elem evaluate all the groups.
  uint32_t u = L::USES_KNOWN;
  if (l.width != 0 || l.height != 0) u |= L::USES_BOX;
  if (l.posX != 0 || l.posY != 0) u |= L::USES_POS;
  if (any(l.padding, 4)) u |= L::USES_PADDING;
  if (any(l.margin, 4)) u |= L::USES_MARGIN;
  // The order here is the numbering that level_single's cases and outer_of's SIDES table follow;
  // the three must change together.
  const float terms[12] = {l.width,      l.height,     l.posX,      l.posY,      l.padding[0], l.padding[1],
                           l.padding[2], l.padding[3], l.margin[0], l.margin[1], l.margin[2],  l.margin[3]};
  int single = -1, count = 0;
  for (int i = 0; i < 12; i++)
    if (terms[i] != 0) single = i, count++;
  if (count == 1) u |= L::USES_SINGLE | (uint32_t)single << L::SINGLE_SHIFT;
  return u;
}

// Back to the constant 0, freeing the level list. lvGroup and lvSide keep stale values, which is
// harmless while outer is calcOuter, since only the leaves chosen by finishBuild read them.
void Calculator::PpCoefs::set0()
{
  free_levels(levels);
  levels = nullptr;
  w = h = pw = ph = fw = fh = constant = 0;
  flags = 0;
  outer = &calcOuter;
  lvCoef = 0;
}

// A deep copy: each value owns its own level list. The source must be another object, because set0
// frees this one's levels before anything is read from o.
void Calculator::PpCoefs::copyFrom(const PpCoefs &o)
{
  set0();
  w = o.w, h = o.h, pw = o.pw, ph = o.ph, fw = o.fw, fh = o.fh, constant = o.constant;
  flags = o.flags;
  outer = o.outer;
  lvCoef = o.lvCoef, lvGroup = o.lvGroup, lvSide = o.lvSide;
  LevelCoefs **tail = &levels;
  for (const LevelCoefs *l = o.levels; l; l = l->next)
  {
    LevelCoefs *n = new_level();
    *n = *l;
    // The node assignment also copied the source's link. Left in place, both values would own, and
    // later free, the rest of the list.
    n->next = nullptr;
    *tail = n;
    tail = &n->next;
  }
}

// Takes over the level list without allocating and leaves o as the constant 0. Moving a value onto
// itself would lose it, since set0 runs first.
void Calculator::PpCoefs::moveFrom(PpCoefs &o)
{
  set0();
  w = o.w, h = o.h, pw = o.pw, ph = o.ph, fw = o.fw, fh = o.fh, constant = o.constant;
  flags = o.flags;
  outer = o.outer;
  lvCoef = o.lvCoef, lvGroup = o.lvGroup, lvSide = o.lvSide;
  levels = o.levels;
  // Detached before set0, which would otherwise free the list that now belongs to this value.
  o.levels = nullptr;
  o.set0();
}

static void scale_all(Calculator::PpCoefs &c, float k)
{
  c.w *= k, c.h *= k, c.pw *= k, c.ph *= k, c.fw *= k, c.fh *= k, c.constant *= k;
  for (Calculator::LevelCoefs *l = c.levels; l; l = l->next) scale_level(*l, k);
}

// Adds k times b. The sum of two linear values is linear, so this succeeds on every path, unlike
// mul and the imm_ operations.
bool Calculator::PpCoefs::add(const PpCoefs &b, float k)
{
  w += k * b.w, h += k * b.h, pw += k * b.pw, ph += k * b.ph, fw += k * b.fw, fh += k * b.fh;
  constant += k * b.constant;
  if (b.levels)
  {
    // Levels meet level by level; a list that starts at the parent is shifted
    // up one when the other starts at the object itself.
    bool mine_own = flags & FLAG_OWN_LEVEL, theirs_own = b.flags & FLAG_OWN_LEVEL;
    // The first node of a list means the object itself only under FLAG_OWN_LEVEL. For "p.pos.x +
    // margin.left" an empty own node is put in front, so that the parent's term stays with the
    // parent once the flags are merged below.
    if (theirs_own && !mine_own && levels)
    {
      LevelCoefs *own = new_level();
      own->next = levels;
      levels = own;
    }
    LevelCoefs **dst = &levels;
    const LevelCoefs *src = b.levels;
    if (mine_own && !theirs_own)
    {
      // The opposite case: this list starts at the object, so b's first node is added to the
      // second node here.
      if (!*dst) *dst = new_level();
      dst = &(*dst)->next;
    }
    for (; src; src = src->next)
    {
      if (!*dst) *dst = new_level();
      LevelCoefs &d = **dst;
      d.uses = 0; // terms change: normalisation knows them again
      d.width += k * src->width, d.height += k * src->height, d.posX += k * src->posX, d.posY += k * src->posY;
      for (int i = 0; i < 4; i++) d.padding[i] += k * src->padding[i], d.margin[i] += k * src->margin[i];
      dst = &d.next;
    }
  }
  flags |= b.flags;
  outer = &calcOuter; // the shape may have changed: picked again by normalisation
  return true;
}

// Only a product with a constant side stays linear; two varying sides return false, which fails
// the expression. With the constant on the left, b is moved out and left empty.
bool Calculator::PpCoefs::mul(PpCoefs &b)
{
  if (isConst())
  {
    // Saved first, because moveFrom overwrites constant.
    float k = constant;
    moveFrom(b);
    scale_all(*this, k);
    return true;
  }
  if (!b.isConst()) return false;
  scale_all(*this, b.constant);
  return true;
}

bool Calculator::PpCoefs::pct(PpCoefs &b)
{
  if (!mul(b)) return false;
  scale_all(*this, 0.01f);
  return true;
}

bool Calculator::PpCoefs::div(const PpCoefs &b)
{
  if (!b.isConst() || fabsf(b.constant) < EPS) return false;
  scale_all(*this, 1.f / b.constant);
  return true;
}

// Works on constants alone, as a floor cannot be kept in a linear value. It rounds towards minus
// infinity: "-7\2" gives floor(-3.5) = -4.
bool Calculator::PpCoefs::imm_div_floor(const PpCoefs &b)
{
  if (!isConst() || !b.isConst() || fabsf(b.constant) < EPS) return false;
  constant = floorf(constant / b.constant);
  return true;
}

// Like imm_min, refuses a side that varies with the object: the larger of two linear values is not
// itself linear, so there is nowhere to store it.
bool Calculator::PpCoefs::imm_max(const PpCoefs &b)
{
  if (!isConst() || !b.isConst()) return false;
  if (b.constant > constant) constant = b.constant;
  return true;
}

bool Calculator::PpCoefs::imm_min(const PpCoefs &b)
{
  if (!isConst() || !b.isConst()) return false;
  if (b.constant < constant) constant = b.constant;
  return true;
}

// Normalises a built value so that equal expressions get equal bytes and can share one stored
// copy, then picks its evaluation. It has to run after the last arithmetic step and before
// storeCoefs.
void Calculator::PpCoefs::finishBuild()
{
  // A lone parent level holding only width and height becomes pw and ph, so "parent.w" and "pw"
  // end as the same stored value and are evaluated as the room the parent offers. Longer lists and
  // own levels are left alone.
  if (levels && !levels->next && !(flags & FLAG_OWN_LEVEL))
  {
    const LevelCoefs &l = *levels;
    float rest = fabsf(l.posX) + fabsf(l.posY);
    for (int i = 0; i < 4; i++) rest += fabsf(l.padding[i]) + fabsf(l.margin[i]);
    if (rest < EPS)
    {
      pw += l.width;
      ph += l.height;
      free_levels(levels);
      levels = nullptr;
    }
  }
  // The array order gives the flag bits: w is bit 0, h bit 1, and so on up to fh at bit 5. It must
  // match the FLAG_ constants.
  float *c[6] = {&w, &h, &pw, &ph, &fw, &fh};
  uint32_t f = flags & FLAG_OWN_LEVEL;
  for (int i = 0; i < 6; i++)
  {
    // Writes an exact +0, also over a -0. The bitwise comparison and the evaluation leaves both
    // count on an unused coefficient being +0.
    if (fabsf(*c[i]) < EPS) *c[i] = 0;
    if (*c[i] != 0) f |= 1u << i;
  }
  if (levels) f |= FLAG_LEVELS;
  flags = f;
  // Must come before outer_of, which reads uses to recognise a lone single-term level.
  for (LevelCoefs *l = levels; l; l = l->next) l->uses = level_uses(*l);
  outer = outer_of(*this);
}

// Compares bits, so +0 and -0 constants stay different values. The seven floats from w to constant
// must lie next to each other in the class, and hashCoefs must read the same bytes, or equal
// values could land in different buckets.
bool Calculator::PpCoefs::equals(const PpCoefs &o) const
{
  if (flags != o.flags || memcmp(&w, &o.w, sizeof(float) * 7) != 0) return false;
  const LevelCoefs *a = levels, *b = o.levels;
  for (; a && b; a = a->next, b = b->next)
    if (memcmp(a, b, offsetof(LevelCoefs, next)) != 0) return false;
  return !a && !b;
}

// --- 2. evaluation ----------------------------------------------------------------

static inline IPoint2 box_of(const IRenderElem &re)
{
  return Calculator::PpCoefs::boxOf(re);
}

// A level node's terms by group, so that a node naming one padding reads
// one padding; the own level has no box or position terms.
__attribute__((always_inline)) static inline float level_of_elem(const Calculator::LevelCoefs &l, const IRenderElem &re, bool own)
{
  using L = Calculator::LevelCoefs;
  // A level that has not been summarised is treated as using every group, which is slower but
  // gives its full value.
  uint32_t u = (l.uses & L::USES_KNOWN) ? l.uses : ~0u;
  float v = 0;
  if (!own)
  {
    if (u & L::USES_BOX)
    {
      IPoint2 box = box_of(re);
      v += l.width * box.x + l.height * box.y;
    }
    if (u & L::USES_POS) v += l.posX * re.pos.x + l.posY * re.pos.y;
  }
  if (u & L::USES_PADDING)
    v += l.padding[0] * re.padding.left + l.padding[1] * re.padding.top + l.padding[2] * re.padding.right +
         l.padding[3] * re.padding.bottom;
  if (u & L::USES_MARGIN)
    v += l.margin[0] * re.margin.left + l.margin[1] * re.margin.top + l.margin[2] * re.margin.right +
         l.margin[3] * re.margin.bottom;
  return v;
}

// The one non-zero term of a level with USES_SINGLE, as level_of_elem's
// sums compute it. Where it is non-zero the other terms' zero products
// cannot change it, so it is the level's value; a zero product leaves the
// signs of zeros to the full sum.
__attribute__((always_inline)) static inline float level_single(const Calculator::LevelCoefs &l, const IRenderElem &re)
{
  using L = Calculator::LevelCoefs;
  switch ((l.uses >> L::SINGLE_SHIFT) & 0xF)
  {
    case 0:
      return l.width * Calculator::PpCoefs::boxAxis(re.size.x, re.margin.left, re.margin.right);
    case 1:
      return l.height * Calculator::PpCoefs::boxAxis(re.size.y, re.margin.top, re.margin.bottom);
    case 2:
      return l.posX * re.pos.x;
    case 3:
      return l.posY * re.pos.y;
    case 4:
      return l.padding[0] * re.padding.left;
    case 5:
      return l.padding[1] * re.padding.top;
    case 6:
      return l.padding[2] * re.padding.right;
    case 7:
      return l.padding[3] * re.padding.bottom;
    case 8:
      return l.margin[0] * re.margin.left;
    case 9:
      return l.margin[1] * re.margin.top;
    case 10:
      return l.margin[2] * re.margin.right;
    default:
      return l.margin[3] * re.margin.bottom;
  }
}

// A parent level (not the own one) for the leaf path.
__attribute__((always_inline)) static inline float level_fast(const Calculator::LevelCoefs &l, const IRenderElem &re)
{
  using L = Calculator::LevelCoefs;
  if ((l.uses & (L::USES_KNOWN | L::USES_SINGLE)) == (L::USES_KNOWN | L::USES_SINGLE))
  {
    float t = level_single(l, re);
    if (t != 0) return t;
  }
  return level_of_elem(l, re, false);
}

// Adds the room the parent offers the object, times pw and ph. A zero
// coefficient adds an exact zero, so the common cases run without branches
// per axis; only the scroll queries (behaviour commands) are asked for the
// axes in use.
static inline void add_room_terms(float &v, const Calculator::PpCoefs &c, Object *o, Object *p)
{
  const IRenderElem &pre = *p->re;
  // Example: a parent 200 wide with paddings 10 and 10, an object with margins 5 and 5, no scroll
  // queries. Modes 2 and 3 give the full 200, modes 1 and 4 take off the padding for 180, and
  // other modes take off the margins too for 170. With pw = 0.5 the last adds 85.
  int mode = (int)o->stProps.getProp(PROPID_POSITION, 0);
  if (mode == 2 || mode == 3)
  {
    v += c.pw * pre.size.x;
    v += c.ph * pre.size.y;
    return;
  }
  bool cmds = p->bhvCommonMask & BHV_EV_CMD; // without them the scroll box is the element
  int rx = pre.size.x, ry = pre.size.y;
  if (cmds)
  {
    if (c.pw != 0) rx = get_scroll_box_x(p);
    if (c.ph != 0) ry = get_scroll_box_y(p);
  }
  rx -= pre.padding.left + pre.padding.right;
  ry -= pre.padding.top + pre.padding.bottom;
  float fx = (float)rx, fy = (float)ry;
  if (mode != 1 && mode != 4)
  {
    if (const IRenderElem *re = o->re)
    {
      fx -= re->margin.left + re->margin.right;
      fy -= re->margin.top + re->margin.bottom;
    }
    // The scroll content offset is taken off only in the modes that also take off the object's
    // margins.
    if (cmds)
    {
      float ofs = (float)get_scroll_cont_area_offset(p);
      fx -= ofs, fy -= ofs;
    }
  }
  v += c.pw * fx; // one axis after the other, as the sum is written
  v += c.ph * fy;
}

static float spring_terms(const Calculator::PpCoefs &c, Object *o, Object *p)
{
  if (!p)
  {
    // Without a parent there is no spring size to read: the term counts as 0 and the scene is
    // marked changed.
    o->scene->markChanged();
    return 0;
  }
  float v = 0;
  if (c.flags & Calculator::PpCoefs::FLAG_FW)
  {
    v += c.fw * (float)p->stProps.getProp(PROPID_WIDTH_SPRING, 0);
    // Evaluation writes to the object here, so it is not a pure read. The faster leaves do not set
    // these bits, which is why outer_of sends spring values to calc_outer_any.
    o->stProps.bits |= ObjStProps::BIT_USES_SPRING_W;
  }
  if (c.flags & Calculator::PpCoefs::FLAG_FH)
  {
    v += c.fh * (float)p->stProps.getProp(PROPID_HEIGHT_SPRING, 0);
    o->stProps.bits |= ObjStProps::BIT_USES_SPRING_H;
  }
  return v;
}

// The terms beyond the object's own box: the parent's room, its springs and
// the levels, for any value.
__attribute__((noinline)) static float calc_outer_general(const Calculator::PpCoefs &c, Object *o, float v)
{
  using PpCoefs = Calculator::PpCoefs;
  // The v passed in must hold just the constant and the object's own box terms. Everything else is
  // added here, so a caller that had already added room or level terms would count them twice.
  Object *p = o->parent;
  const uint32_t flags = c.flags;
  if ((flags & (PpCoefs::FLAG_PW | PpCoefs::FLAG_PH)) && p && p->re) add_room_terms(v, c, o, p);
  if (flags & (PpCoefs::FLAG_FW | PpCoefs::FLAG_FH)) v += spring_terms(c, o, p);
  if (flags & PpCoefs::FLAG_LEVELS)
  {
    const Calculator::LevelCoefs *l = c.levels;
    if (l && (flags & PpCoefs::FLAG_OWN_LEVEL))
    {
      if (o->re) v += level_of_elem(*l, *o->re, true);
      l = l->next;
    }
    // Each list node steps up one ancestor, starting at the parent. An ancestor without an element
    // adds nothing but still uses up its node, and nodes beyond the root are ignored.
    for (Object *a = p; l && a; l = l->next, a = a->parent)
      if (a->re) v += level_of_elem(*l, *a->re, false);
  }
  return v;
}

// The leaf of one shape of value, F its flags (of the box, the room and the
// parent levels alone). Springs (which mark their users), a missing parent,
// a parent without an element or one answering scroll queries, and the own
// level go to the general path, by a tail call that keeps this one free of
// spills.
template<uint32_t F> static float calc_shape(const Calculator::PpCoefs &c, Object *o)
{
  using PpCoefs = Calculator::PpCoefs;
  // Branches on F are settled at compile time, so F must match the value's flags: a flag missing
  // from F drops that term from the result, the room terms of a zero sum excepted.
  float v = c.constant;
  if constexpr (F & (PpCoefs::FLAG_W | PpCoefs::FLAG_H))
    if (const IRenderElem *re = o->re) v += c.boxTerms(*re, F);
  if constexpr (!(F & ~(PpCoefs::FLAG_W | PpCoefs::FLAG_H))) return v;
  Object *p = o->parent;
  // No outer term has been added yet, so the general path can take over from this partial sum. The
  // same holds for the other early return below.
  if (!p) return calc_outer_general(c, o, v);
  if constexpr (F & (PpCoefs::FLAG_PW | PpCoefs::FLAG_PH))
  {
    const IRenderElem *pre = p->re;
    if (!pre || (p->bhvCommonMask & BHV_EV_CMD)) return calc_outer_general(c, o, v);
    const int mode = o->stProps.positionMode();
    const bool bare = mode == 2 || mode == 3;
    // Null means that margins are not taken off: either the mode ignores them or the object has no
    // element.
    const IRenderElem *re = bare || mode == 1 || mode == 4 ? nullptr : o->re;
    auto room_x = [&]()
    {
      float fx = bare ? (float)pre->size.x : (float)(pre->size.x - (pre->padding.left + pre->padding.right));
      if (re) fx -= re->margin.left + re->margin.right;
      return fx;
    };
    auto room_y = [&]()
    {
      float fy = bare ? (float)pre->size.y : (float)(pre->size.y - (pre->padding.top + pre->padding.bottom));
      if (re) fy -= re->margin.top + re->margin.bottom;
      return fy;
    };
    // An axis without its flag has an exact +0 coefficient: its product
    // (a signed zero) changes the sum only when the sum is a zero too.
    if ((F & PpCoefs::FLAG_PW) || v == 0) v += c.pw * room_x();
    if ((F & PpCoefs::FLAG_PH) || v == 0) v += c.ph * room_y();
  }
  if constexpr (F & PpCoefs::FLAG_LEVELS)
    for (const Calculator::LevelCoefs *l = c.levels; l && p; l = l->next, p = p->parent)
      if (p->re) v += level_fast(*l, *p->re);
  return v;
}

// The leaves by shape index: the box's and the room's flags in bits 0-3,
// the levels' in bit 4.
using ShapeFn = float (*)(const Calculator::PpCoefs &, Object *);
// Turns an index back into flags. Index 0x14 gives 0x4 | 0x10 << 2 = 0x44, a value with pw and
// parent levels; outer_of maps 0x44 back to 0x14.
template<size_t... N> static constexpr std::array<ShapeFn, sizeof...(N)> make_shapes(std::index_sequence<N...>)
{
  return {&calc_shape<(N & 0xF) | (N & 0x10) << 2>...};
}
// Both mappings move the levels flag between bit 4 and bit 6 by a shift of 2 and use the low four
// flags unchanged, so other flag values would select the wrong leaf.
static_assert(Calculator::PpCoefs::FLAG_W == 1 && Calculator::PpCoefs::FLAG_H == 2 && Calculator::PpCoefs::FLAG_PW == 4 &&
                  Calculator::PpCoefs::FLAG_PH == 8 && Calculator::PpCoefs::FLAG_LEVELS == 0x40,
              "shape index bits");
static constexpr std::array<ShapeFn, 32> SHAPES = make_shapes(std::make_index_sequence<32>());

// Springs (which mark their users) and the own level: the box terms, then
// the general evaluation of the rest.
static float calc_outer_any(const Calculator::PpCoefs &c, Object *o)
{
  // Own box terms are added here because calc_outer_general starts beyond them.
  float v = c.constant;
  if (c.flags & (Calculator::PpCoefs::FLAG_W | Calculator::PpCoefs::FLAG_H))
    if (const IRenderElem *re = o->re) v += c.boxTerms(*re, c.flags);
  return calc_outer_general(c, o, v);
}

static Calculator::PpCoefs::OuterFn outer_of(uint32_t f)
{
  using PpCoefs = Calculator::PpCoefs;
  // None of the table's shapes covers these flags, and masking them off would drop their terms
  // without notice.
  if (f & (PpCoefs::FLAG_FW | PpCoefs::FLAG_FH | PpCoefs::FLAG_OWN_LEVEL)) return &calc_outer_any;
  return SHAPES[(f & 0xF) | (f & PpCoefs::FLAG_LEVELS) >> 2];
}

// Values whose constant is not -0 need none of the signed-zero care above:
// a sum of floats is -0 only when both of its terms are, so no partial sum
// that starts from such a constant is -0, and adding a zero product to a sum
// that is not -0 leaves it as it was. These leaves sum the present
// terms alone, grouped as the general evaluation groups them. F as for
// calc_shape, plus LEAN_LEVEL1: a lone parent level of one padding or
// margin term, read through the value's lvGroup and lvSide.
static constexpr uint32_t LEAN_LEVEL1 = 0x100;

// Requires a value that finishBuild has normalised and whose constant is not -0; outer_of checks
// the constant before handing out one of these leaves.
template<uint32_t F> static float calc_lean(const Calculator::PpCoefs &c, Object *o)
{
  using PpCoefs = Calculator::PpCoefs;
  float v = c.constant;
  // An object without an element keeps the constant and skips its own box terms; the parent's
  // terms are still added below.
  if constexpr (F & (PpCoefs::FLAG_W | PpCoefs::FLAG_H))
    if (const IRenderElem *re = o->re)
    {
      if constexpr ((F & PpCoefs::FLAG_W) && (F & PpCoefs::FLAG_H))
        v += c.w * (float)PpCoefs::boxAxis(re->size.x, re->margin.left, re->margin.right) +
             c.h * (float)PpCoefs::boxAxis(re->size.y, re->margin.top, re->margin.bottom);
      else if constexpr (F & PpCoefs::FLAG_W)
        v += c.w * (float)PpCoefs::boxAxis(re->size.x, re->margin.left, re->margin.right);
      else
        v += c.h * (float)PpCoefs::boxAxis(re->size.y, re->margin.top, re->margin.bottom);
    }
  if constexpr (!(F & ~(PpCoefs::FLAG_W | PpCoefs::FLAG_H))) return v;
  Object *p = o->parent;
  // Springs never reach this leaf, so for a missing parent the general path adds nothing and
  // returns v.
  if (!p) return calc_outer_general(c, o, v);
  if constexpr (F & (PpCoefs::FLAG_PW | PpCoefs::FLAG_PH))
  {
    const IRenderElem *pre = p->re;
    if (!pre || (p->bhvCommonMask & BHV_EV_CMD)) return calc_outer_general(c, o, v);
    const int mode = o->stProps.positionMode();
    const bool bare = mode == 2 || mode == 3;
    const IRenderElem *re = bare || mode == 1 || mode == 4 ? nullptr : o->re;
    if constexpr (F & PpCoefs::FLAG_PW)
    {
      float fx = bare ? (float)pre->size.x : (float)(pre->size.x - (pre->padding.left + pre->padding.right));
      if (re) fx -= re->margin.left + re->margin.right;
      v += c.pw * fx;
    }
    if constexpr (F & PpCoefs::FLAG_PH)
    {
      float fy = bare ? (float)pre->size.y : (float)(pre->size.y - (pre->padding.top + pre->padding.bottom));
      if (re) fy -= re->margin.top + re->margin.bottom;
      v += c.ph * fy;
    }
  }
  // The lone level's coefficient and side were copied into the value by outer_of, so the list is
  // not walked. A parent without an element adds nothing.
  if constexpr (F & LEAN_LEVEL1)
  {
    if (const IRenderElem *pre = p->re) v += c.lvCoef * (float)(pre->*c.lvGroup.*c.lvSide);
  }
  else if constexpr (F & PpCoefs::FLAG_LEVELS)
  {
    using L = Calculator::LevelCoefs;
    for (const L *l = c.levels; l && p; l = l->next, p = p->parent)
      if (const IRenderElem *re = p->re)
        v += (l->uses & (L::USES_KNOWN | L::USES_SINGLE)) == (L::USES_KNOWN | L::USES_SINGLE) ? level_single(*l, *re)
                                                                                              : level_of_elem(*l, *re, false);
  }
  return v;
}

// The lean leaves by index: as SHAPES, and bit 5 for LEAN_LEVEL1 (never with
// bit 4).
template<size_t... N> static constexpr std::array<ShapeFn, sizeof...(N)> make_lean(std::index_sequence<N...>)
{
  return {&calc_lean<(N & 0xF) | (N & 0x10) << 2 | ((N & 0x20) ? LEAN_LEVEL1 : 0)>...};
}
static constexpr std::array<ShapeFn, 64> LEAN = make_lean(std::make_index_sequence<64>());

// Chooses the leaf for a normalised value. It reads flags, constant and each level's uses, so all
// three must be final, and a later change to the value means choosing again.
static Calculator::PpCoefs::OuterFn outer_of(Calculator::PpCoefs &c)
{
  using PpCoefs = Calculator::PpCoefs;
  using L = Calculator::LevelCoefs;
  const uint32_t f = c.flags;
  // Tested with signbit because -0 == 0 is true. An expression such as "-0" produces this
  // constant, and it needs the leaves that keep track of the signs of zeros.
  const bool neg_zero = c.constant == 0 && signbit(c.constant);
  if (neg_zero || (f & (PpCoefs::FLAG_FW | PpCoefs::FLAG_FH | PpCoefs::FLAG_OWN_LEVEL))) return outer_of(f);
  uint32_t shape = f & 0xF;
  const L *l = c.levels;
  const uint32_t single = l ? (l->uses >> L::SINGLE_SHIFT) & 0xF : 0;
  // Only padding and margin terms, numbered 4 and up, have the group and side that the lone-level
  // leaf reads. A lone position term takes the list leaf instead.
  if (l && !l->next && (l->uses & (L::USES_KNOWN | L::USES_SINGLE)) == (L::USES_KNOWN | L::USES_SINGLE) && single >= 4)
  {
    // padding[0..3] then margin[0..3], as level_single numbers them
    static int16_t IRenderElem::Indentions::*const SIDES[4] = {&IRenderElem::Indentions::left, &IRenderElem::Indentions::top,
                                                               &IRenderElem::Indentions::right, &IRenderElem::Indentions::bottom};
    // For single = 6 this takes padding[2], the group padding and SIDES[6 & 3] = right. For single
    // = 9 it takes margin[1], the group margin and top.
    c.lvCoef = single < 8 ? l->padding[single - 4] : l->margin[single - 8];
    c.lvGroup = single < 8 ? &IRenderElem::padding : &IRenderElem::margin;
    c.lvSide = SIDES[single & 3];
    // Bit 5 replaces bit 4. A value with w and a lone parent padding gets the index 0x21.
    shape |= 0x20;
  }
  else if (l)
    shape |= 0x10;
  return LEAN[shape];
}

// The evaluation of a value that has not been normalised: the leaf is looked up from the flags at
// every call, without reading uses or the lv fields.
float Calculator::PpCoefs::calcOuter(const PpCoefs &c, Object *o)
{
  return outer_of(c.flags)(c, o);
}

// Evaluates without a chosen leaf, in the order constant, own box, then the outer terms. A null
// object gives the constant alone, even when the value has varying terms.
float Calculator::PpCoefs::calcGeneral(Object *o) const
{
  float v = constant;
  if (!o || !flags) return v;
  if (flags & (FLAG_W | FLAG_H))
    if (IRenderElem *re = o->re)
    {
      IPoint2 box = box_of(*re);
      v += w * box.x + h * box.y;
    }
  return (flags & ~(FLAG_W | FLAG_H)) ? calc_outer_general(*this, o, v) : v;
}

// --- 3. the expression parser --------------------------------------------------------

namespace
{
// The number divided by ten is the operator's strength, so a new operator's value decides how it
// groups with the others.
enum
{
  OP_NONE = -1,
  OP_ADD = 0,
  OP_MAX = -9,
  OP_MIN = -10,
  OP_PCT = 10,
  OP_MUL = 20,
  OP_DIV = 21,
  OP_DIV_FLOOR = 22,
};

// Integer division truncates towards zero, so OP_MAX is 0, level with OP_ADD, while OP_MIN is -1
// and weaker. "5 $max 3 + 4" is max(5, 3) + 4 = 9, but "5 $min 3 + 4" is min(5, 3 + 4) = 5.
int precedence(int op)
{
  return op / 10;
}

// Sets len even when the prefix does not match. In parse the branch that matches finds its own
// length there, and a branch that makes no such test must set len itself.
bool starts(const char *s, const char *prefix, int &len)
{
  len = (int)strlen(prefix);
  return strncmp(s, prefix, len) == 0;
}

bool is_name_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Digits with an optional fraction; no sign, no exponent, no hexadecimal.
double read_number(const char *s)
{
  // Copying only digits and one point keeps strtod from reading further: in "1e3" it sees just
  // "1", and in "0x10" just "0".
  char buf[64];
  int n = 0;
  while (n < 63 && s[n] >= '0' && s[n] <= '9') buf[n] = s[n], n++;
  if (n < 63 && s[n] == '.')
  {
    buf[n] = '.', n++;
    while (n < 63 && s[n] >= '0' && s[n] <= '9') buf[n] = s[n], n++;
  }
  buf[n] = 0;
  return strtod(buf, nullptr);
}

struct NamedField
{
  const char *name;
  int field; // 0 width, 1 height, 2 posX, 3 posY, 4+i padding[i], 8+i margin[i]; x/y pairs below
};
// Pairs: margin.x (left and right) and margin.y (top and bottom), likewise padding.
const int FIELD_MARGIN_X = 100, FIELD_MARGIN_Y = 101, FIELD_PADDING_X = 102, FIELD_PADDING_Y = 103;

// The first prefix that matches wins, so the long names stand before their short forms. With "h"
// ahead of "height", "parent.height" would match after one letter and "eight" would fail to parse.
const NamedField parent_fields[] = {
    {"margin.left", 8},
    {"margin.top", 9},
    {"margin.right", 10},
    {"margin.bottom", 11},
    {"margin.x", FIELD_MARGIN_X},
    {"margin.y", FIELD_MARGIN_Y},
    {"padding.left", 4},
    {"padding.top", 5},
    {"padding.right", 6},
    {"padding.bottom", 7},
    {"padding.x", FIELD_PADDING_X},
    {"padding.y", FIELD_PADDING_Y},
    {"height", 1},
    {"width", 0},
    {"h", 1},
    {"w", 0},
    {"pos.x", 2},
    {"pos.y", 3},
};

void add_field(Calculator::LevelCoefs &l, int field, float m)
{
  switch (field)
  {
    case 0:
      l.width += m;
      break;
    case 1:
      l.height += m;
      break;
    case 2:
      l.posX += m;
      break;
    case 3:
      l.posY += m;
      break;
    case FIELD_MARGIN_X:
      l.margin[0] += m, l.margin[2] += m;
      break;
    case FIELD_MARGIN_Y:
      l.margin[1] += m, l.margin[3] += m;
      break;
    case FIELD_PADDING_X:
      l.padding[0] += m, l.padding[2] += m;
      break;
    case FIELD_PADDING_Y:
      l.padding[1] += m, l.padding[3] += m;
      break;
    // Only 4 to 11 should arrive here: 9 is margin[1], the top margin, and 6 is padding[2], the
    // right padding.
    default:
      if (field >= 8)
        l.margin[field - 8] += m;
      else
        l.padding[field - 4] += m;
  }
}

// Up to three operands and two pending operators of one expression.
struct ExprState
{
  Calculator::PpCoefs slot[3];
  int n = 0;
  int op0 = OP_NONE, op1 = OP_NONE;
};
} // namespace

// The result goes into a. Both b and op are cleared even on failure, so the slot and the operator
// can be reused. An OP_NONE leaves a as it is and discards b.
bool Calculator::doOperation(PpCoefs &a, PpCoefs &b, int &op)
{
  bool ok = true;
  switch (op)
  {
    case OP_NONE:
      break;
    case OP_ADD:
      ok = a.add(b);
      break;
    case OP_MAX:
      ok = a.imm_max(b);
      break;
    case OP_MIN:
      ok = a.imm_min(b);
      break;
    case OP_PCT:
      ok = a.pct(b);
      break;
    case OP_MUL:
      ok = a.mul(b);
      break;
    case OP_DIV:
      ok = a.div(b);
      break;
    case OP_DIV_FLOOR:
      ok = a.imm_div_floor(b);
      break;
    default:
      ok = false;
  }
  b.set0();
  op = OP_NONE;
  return ok;
}

// Combines after an operand arrived: with three operands the stronger of the
// two pending operators goes first (equal strength: left to right).
static bool reduce(ExprState &e)
{
  if (e.n < 3) return true;
  // The second and third operands stood side by side, which means a product: "10 + 2 pw" becomes
  // 10 + (2 * pw).
  if (e.op1 == OP_NONE) e.op1 = OP_MUL;
  if (precedence(e.op0) >= precedence(e.op1))
  {
    bool ok = Calculator::doOperation(e.slot[0], e.slot[1], e.op0);
    // The first slot holds the result and the second was just emptied, so the third operand and
    // its operator shift down one place.
    e.slot[1].moveFrom(e.slot[2]);
    e.op0 = e.op1;
    e.op1 = OP_NONE;
    e.n = 2;
    return ok;
  }
  // The right-hand pair binds tighter: in "10 + pw * 2" the product goes into the second slot and
  // the addition stays pending in op0.
  bool ok = Calculator::doOperation(e.slot[1], e.slot[2], e.op1);
  e.n = 2;
  return ok;
}

// Takes the contents of v, which is left as the constant 0. It may return false, since a third
// operand can trigger an operation that is not linear.
static bool push_operand(ExprState &e, Calculator::PpCoefs &v)
{
  // Side by side without an operator: a product.
  if (e.n == 1 && e.op0 == OP_NONE) e.op0 = OP_MUL;
  e.slot[e.n++].moveFrom(v);
  return reduce(e);
}

static bool push_const(ExprState &e, float c)
{
  Calculator::PpCoefs v;
  v.constant = c;
  return push_operand(e, v);
}

static void set_operator(ExprState &e, int op)
{
  if (e.n == 2 && e.op0 == OP_NONE) e.op0 = OP_MUL;
  if (e.op0 == OP_NONE)
    e.op0 = op;
  else
    e.op1 = op;
}

// Compiles text from ofs and leaves ofs where it stopped: after the limit, at a closing
// parenthesis or at the end. A limit of 0 means none. The result is multiplied by mul; on failure
// out is the constant 0. It is not normalised, so the outermost caller runs finishBuild.
bool Calculator::parse(PpCoefs &out, const char *str, int &ofs, int limit, float mul)
{
  static const int LOG_LEVEL = LOGLEVEL_DEBUG;
  // Parentheses and @ constants both recurse, and a constant may name itself. This bound turns
  // endless recursion into a failed parse.
  if (depth >= MAX_DEPTH)
  {
    logmessage(LOG_LEVEL, "<%s>", str + ofs);
    out.set0();
    return false;
  }
  struct DepthGuard
  {
    int &d;
    explicit DepthGuard(int &v) : d(v) { d++; }
    ~DepthGuard() { d--; }
  } guard(depth);
  ExprState e;
  // The sign waiting for the next operand. Spaces and "px" leave it in place, so "- 5" still gives
  // -5, and a pushed operand resets it to 1.
  float m = 1;
  bool number = false;
  bool ok = true;
  int len;

  while (ok && str[ofs])
  {
    // The character at limit is still visited; it is the separator, which is skipped below. In
    // "10,20" the first value has limit 2 and stops once ofs is 3.
    if (limit && ofs > limit) break;
    const char *s = str + ofs;
    char c = *s;
    if (c == '(')
    {
      number = false;
      PpCoefs sub;
      ofs++;
      ok = parse(sub, str, ofs, limit, m);
      // The inner call stops on the closing parenthesis without consuming it. If the text ends
      // first, the group is accepted as it stands.
      if (str[ofs] == ')') ofs++;
      m = 1;
      if (ok) ok = push_operand(e, sub);
      continue;
    }
    // Ends this level. In a nested call the caller steps over the parenthesis; at the outermost
    // level the rest of the value is not read.
    if (c == ')') break;
    if (c >= '0' && c <= '9')
    {
      if (!number)
      {
        // The whole literal is read at its first digit. The flag makes the remaining digits, and
        // the point, be stepped over rather than pushed as new numbers.
        number = true;
        ok = push_const(e, (float)(read_number(s) * m));
        m = 1;
      }
      ofs++;
      continue;
    }
    if (c == '.')
    {
      number = true;
      ofs++;
      continue;
    }
    number = false;

    // A marker for "no operator here", kept apart from every OP_ value.
    int op = OP_NONE + 100;
    len = 1;
    if (c == '+')
      op = OP_ADD;
    else if (c == '-')
      op = OP_ADD, m = -m;
    else if (c == '%')
      op = OP_PCT;
    else if (c == '*')
      op = OP_MUL;
    else if (c == '/')
      op = OP_DIV;
    else if (c == '\\')
      op = OP_DIV_FLOOR;
    else if (e.n && starts(s, "$max ", len))
      op = OP_MAX;
    else if (e.n && starts(s, "$min ", len))
      op = OP_MIN;
    if (op != OP_NONE + 100)
    {
      ofs += len;
      if (!e.n) continue; // nothing before it: ignored ("-" stays a sign)
      set_operator(e, op);
      // The percent sign stands after its number, so a neutral 1 serves as the right-hand side
      // until a further operand multiplies it.
      if (op == OP_PCT) ok = push_const(e, 1.f);
      continue;
    }

    // Names are matched by prefix, in this order, and need no separator after them, so what
    // follows a match is parsed as the next item.
    PpCoefs v;
    bool have = true;
    if (starts(s, "px", len))
      have = false;
    else if (starts(s, "sw", len))
      v.constant = (float)rootW * m;
    else if (starts(s, "pw", len))
      v.pw = m, v.flags = PpCoefs::FLAG_PW;
    else if (starts(s, "fw", len))
      v.fw = m, v.flags = PpCoefs::FLAG_FW;
    else if (starts(s, "sh", len))
      v.constant = (float)rootH * m;
    else if (starts(s, "ph", len))
      v.ph = m, v.flags = PpCoefs::FLAG_PH;
    else if (starts(s, "fh", len))
      v.fh = m, v.flags = PpCoefs::FLAG_FH;
    else if (starts(s, "p.", len) || starts(s, "parent.", len))
    {
      // Counts the prefixes after the first. "p.p.padding.left" has level 1: two nodes are built,
      // the parent's stays empty and the grandparent's gets the term.
      int level = 0, more;
      while (starts(s + len, "parent.", more) || starts(s + len, "p.", more)) len += more, level++;
      have = false;
      for (const NamedField &f : parent_fields)
        if (starts(s + len, f.name, more))
        {
          LevelCoefs **at = &v.levels;
          for (int i = 0; i <= level; i++)
          {
            *at = new_level();
            if (i < level) at = &(*at)->next;
          }
          add_field(**at, f.field, m);
          v.flags = PpCoefs::FLAG_LEVELS;
          len += more;
          have = true;
          break;
        }
    }
    else if (starts(s, "h", len))
      v.h = m, v.flags = PpCoefs::FLAG_H;
    else if (starts(s, "w", len))
      v.w = m, v.flags = PpCoefs::FLAG_W;
    else if (c == '@')
    {
      len = 1;
      while (is_name_char(s[len])) len++;
      // An unknown constant stays without a value: the name is skipped, no operand is pushed and a
      // waiting sign is kept.
      have = false;
      char name[256];
      int nl = len - 1 < 255 ? len - 1 : 255;
      memcpy(name, s + 1, nl);
      name[nl] = 0;
      if (const char *value = scene.getConstantValue(name))
      {
        int sub_ofs = 0;
        // The constant's text is compiled as a group of its own and takes the waiting sign, so "@a
        // * 2" doubles the whole of a constant defined as "1 + pw".
        ok = parse(v, value, sub_ofs, 0, m);
        have = ok;
      }
    }
    else if (strchr(",:; \t", c))
      have = false, len = 1;
    else if (starts(s, "margin.", len) || starts(s, "padding.", len))
    {
      bool margin = c == 'm';
      static const char *const suffixes[] = {"x", "y", "left", "top", "right", "bottom"};
      int which = -1, more = 0;
      for (int i = 0; i < 6 && which < 0; i++)
        if (starts(s + len, suffixes[i], more)) which = i;
      if (which < 0)
      {
        logmessage(LOG_LEVEL, "<%s>", s);
        ok = false;
        break;
      }
      len += more;
      v.levels = new_level();
      float *arr = margin ? v.levels->margin : v.levels->padding;
      if (which == 0)
        arr[0] += m, arr[2] += m;
      else if (which == 1)
        arr[1] += m, arr[3] += m;
      else
        arr[which - 2] += m;
      // Marks the first node as the object's own, which add() needs to line up two lists.
      v.flags = PpCoefs::FLAG_LEVELS | PpCoefs::FLAG_OWN_LEVEL;
    }
    else
    {
      logmessage(LOG_LEVEL, "<%s>", s);
      ok = false;
      break;
    }
    ofs += len;
    if (have)
    {
      m = 1;
      ok = push_operand(e, v);
    }
  }

  if (!ok)
  {
    out.set0();
    return false;
  }
  // The reduction after each operand leaves two at most, so a single operation remains. An
  // operator with nothing after it is dropped: "5 +" gives 5.
  if (e.n == 2)
  {
    ok = doOperation(e.slot[0], e.slot[1], e.op0);
    e.n = 1;
  }
  if (e.n)
    out.moveFrom(e.slot[0]);
  else
    out.set0();
  if (mul != 1.f) scale_all(out, mul);
  return ok;
}

// --- 4. value texts and the caches ------------------------------------------------------

Calculator::Calculator(ObjScene &s) : coefs(uimem), strTable(uimem), coefsHead(uimem), coefsNext(uimem), scene(s)
{
  // Both table sizes must be powers of two, because slots are found by masking with size - 1.
  // Growth keeps to this by doubling.
  rehashStr(256);
  rehashCoefs(256);
}

Calculator::~Calculator()
{
  for (PpCoefs *c : coefs)
  {
    // The values were built with placement new in uimem memory, so the destructor and the release
    // are separate steps.
    c->~PpCoefs();
    uimem->free(c);
  }
}

// Slots depend on the table's size, so every entry is inserted again and recounted. The new size
// must keep the table at most half full, or findStr would start another rehash from inside this
// loop.
void Calculator::rehashStr(int cap)
{
  Tab<StrEntry> old(uimem);
  old = static_cast<Tab<StrEntry> &&>(strTable);
  strTable = Tab<StrEntry>(uimem);
  strTable.resize(cap);
  for (StrEntry &e : strTable) e.str = nullptr;
  strCount = 0;
  for (const StrEntry &e : old)
    if (e.str)
    {
      StrEntry *d = findStr(e.str, true);
      *d = e;
    }
}

// Keys are compared by address, never by content, so only strings from the scene's string table
// may be passed. With insert set, a missing key gets a fresh entry whose indices are -1.
Calculator::StrEntry *Calculator::findStr(const char *str, bool insert)
{
  if (!insert) return probeStr(str);
  uint32_t mask = (uint32_t)strTable.size() - 1;
  for (uint32_t i = hashPtr(str) & mask;; i = (i + 1) & mask)
  {
    StrEntry &e = strTable[i];
    if (e.str == str) return &e;
    if (!e.str)
    {
      if (!insert) return nullptr;
      // At most half the slots are used, which also guarantees that a probe meets an empty slot
      // and ends. With 256 slots, 128 entries fit and the next one doubles the table.
      if ((strCount + 1) * 2 > strTable.size())
      {
        rehashStr(strTable.size() * 2);
        // The slot found above belongs to the old table, so the search starts afresh.
        return findStr(str, true);
      }
      e.str = str;
      e.idx[0] = e.idx[1] = e.idx[2] = e.idx[3] = -1;
      e.failed = e.flags = e.variable = 0;
      strCount++;
      return &e;
    }
  }
}

// Covers the same bytes as equals, with the link of each level left out, since equal lists have
// nodes at different addresses.
uint32_t Calculator::hashCoefs(const PpCoefs &c)
{
  uint32_t h = 2166136261u ^ c.flags;
  auto mix = [&h](const void *p, size_t n)
  {
    for (size_t i = 0; i < n; i++) h = (h ^ ((const uint8_t *)p)[i]) * 16777619u;
  };
  mix(&c.w, sizeof(float) * 7);
  for (const LevelCoefs *l = c.levels; l; l = l->next) mix(l, offsetof(LevelCoefs, next));
  return h;
}

// Buckets are chains of indices: coefsHead holds the first and coefsNext, parallel to coefs, the
// following ones. The values do not move, so the indices kept in string entries remain valid.
void Calculator::rehashCoefs(int cap)
{
  coefsHead.resize(cap);
  for (int &h : coefsHead) h = -1;
  coefsNext.resize(coefs.size());
  for (int i = 0; i < coefs.size(); i++)
  {
    int b = (int)(hashCoefs(*coefs[i]) & (uint32_t)(cap - 1));
    coefsNext[i] = coefsHead[b];
    coefsHead[b] = i;
  }
}

// Returns the index of an equal value or stores a copy. The argument must be normalised, or equal
// expressions would be kept twice. The caller keeps ownership of c.
int Calculator::storeCoefs(const PpCoefs &c)
{
  uint32_t b = hashCoefs(c) & (uint32_t)(coefsHead.size() - 1);
  for (int i = coefsHead[b]; i >= 0; i = coefsNext[i])
    if (coefs[i]->equals(c)) return i;
  PpCoefs *copy = new (uimem->alloc(sizeof(PpCoefs))) PpCoefs;
  copy->copyFrom(c);
  int idx = coefs.push_back(copy, 8);
  coefsNext.push_back(coefsHead[b]);
  coefsHead[b] = idx;
  if (coefs.size() > coefsHead.size()) rehashCoefs(coefsHead.size() * 2);
  return idx;
}

// Returns how many values the text has, three at most, and writes only those. "10,20" returns 2
// and leaves z untouched. A null output is skipped but still counted.
int Calculator::parseStrP3(Calculator &calc, Object *obj, const char *str, float *x, float *y, float *z)
{
  if (!str) return 0;
  const int *idx = calc.parseStrToCoefs(str);
  float *out[3] = {x, y, z};
  int n = 0;
  for (; n < 3 && idx[n] >= 0; n++)
  {
    const PpCoefs *c = calc.getCoefs(idx[n]);
    if (out[n]) *out[n] = c->flags ? c->calcMore(obj) : c->constant;
  }
  return n;
}

const int *Calculator::parseStrToCoefsSlow(const char *str)
{
  if (!scene.getStrTable()->hasPtr(str)) ZAR_ASSERT_FAIL("scene.getStrTable()->hasPtr(str)");
  if (!str) str = scene.getStrTable()->strPoolStart;
  // A text that is already compiled returns its stored indices; only a miss goes on to the parser.
  if (StrEntry *hit = probeStr(str)) return hit->idx;
  return compileStr(str);
}

// Apart from the look-up, so that a hit runs without the compilation's frame.
__attribute__((noinline)) const int *Calculator::compileStr(const char *str)
{
  // Stays -1 for values the text does not have, which readers test before they index coefs.
  int idx[4] = {-1, -1, -1, -1};
  uint32_t failed = 0;
  int values = 0;
  int start = 0;
  for (;;)
  {
    // Commas, colons and semicolons split values, while spaces do not: "10 5, pw" has two values,
    // the first being the product 50.
    int end = start;
    while (str[end] && !strchr(",:;", str[end])) end++;
    PpCoefs v;
    if (memchr(str + start, '#', end - start))
    {
      const char *sharp = (const char *)memchr(str + start, '#', end - start);
      unsigned num = 0;
      int ret = sscanf(sharp, "#%08X", &num);
      if (ret != 1)
      {
        ZAR_ASSERT_FAIL("ret == 1");
        failed |= 1u << values;
      }
      float c = (float)num;
      // Each minus anywhere in this piece flips the sign, so "-#0A" is -10.
      for (const char *p = str + start; p < str + end; p++)
        if (*p == '-') c = -c;
      v.constant = c;
    }
    else if (end > start)
    {
      int ofs = start;
      // The last value has no separator after it, so its limit is 0 and parsing runs to the end of
      // the text.
      if (!parse(v, str, ofs, str[end] ? end : 0, 1.f))
      {
        ZAR_ASSERTF_FAIL("0", "error parsing <%s>, start=%d", str, start);
        failed |= 1u << values;
      }
      // Also runs after a failed parse, where v is the constant 0. That zero is stored like any
      // other value, and only the failed bit tells it from a real 0.
      v.finishBuild();
    }
    idx[values++] = storeCoefs(v);
    // Reads at most four values, and a trailing separator starts no new one: "10," has one value.
    // An empty piece between separators is stored as 0.
    if (!str[end] || values == 4 || !str[end + 1]) break;
    start = end + 1;
  }

  StrEntry *e = findStr(str, true);
  memcpy(e->idx, idx, sizeof(idx));
  e->failed = failed;
  fillSummary(*e);
  // Points into the string table, so it holds only until the table grows, is cleared or is
  // gathered again.
  return e->idx;
}

// Copies the constants into the entry, so a value without varying terms is read without touching
// its coefficients. For "10,pw" variable is 2, constant[0] is 10 and constant[1] is 0.
void Calculator::fillSummary(StrEntry &e) const
{
  e.flags = e.variable = 0;
  for (int i = 0; i < 4; i++)
  {
    e.constant[i] = 0;
    if (e.idx[i] < 0) continue;
    const PpCoefs *c = coefs[e.idx[i]];
    e.flags |= c->flags;
    if (c->flags) e.variable |= 1u << i;
    e.constant[i] = c->constant;
  }
}

// i must be 0 to 3. A null text, a value the text does not have and one that failed to parse all
// give 0; isValueValid tells them from a real 0.
float Calculator::calcValue(const char *str, int i, Object *obj)
{
  if (!str) return 0;
  const StrEntry &e = getStrEntry(str);
  if (e.idx[i] < 0) return 0;
  return e.variable & (1u << i) ? coefs[e.idx[i]]->calcMore(obj) : e.constant[i];
}

// floor(v + 0.5) as an int; a value out of range (a huge literal, a NaN
// from inf - inf) saturates or gives 0 instead of an undefined conversion.
int Calculator::roundValue(float v)
{
  // Halves go up on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2.
  float r = floorf(v + 0.5f);
  // Only a NaN differs from itself.
  if (!(r == r)) return 0;
  // As a float this literal is 2147483648, the first value too large for an int; the next lower
  // float still fits.
  if (r >= 2147483647.f) return 2147483647;
  if (r <= -2147483648.f) return -2147483647 - 1;
  return (int)r;
}

bool Calculator::isValueValid(const char *str, int i)
{
  if (!str) return false;
  const StrEntry &e = getStrEntry(str);
  // Two ways to be invalid: the text has no value at i, as with i = 1 for "10", or that value
  // failed to parse.
  return e.idx[i] >= 0 && !(e.failed & (1u << i));
}

int Calculator::calcRounded(const char *str, Object *obj)
{
  if (!str) return 0;
  const StrEntry &e = getStrEntry(str);
  if (e.idx[0] < 0 || (e.failed & 1)) return 0;
  return roundValue(e.variable & 1 ? coefs[e.idx[0]]->calcMore(obj) : e.constant[0]);
}

IPoint2 Calculator::strToIPoint2(const char *str, Object *obj)
{
  if (!str) return IPoint2{0, 0};
  return IPoint2{roundValue(calcValue(str, 0, obj)), roundValue(calcValue(str, 1, obj))};
}

int Calculator::diffStrToInt(const char *a, const char *b, Object *obj)
{
  // The difference is rounded once, not each side: 10.4 and 9.6 give round(0.8) = 1, where
  // rounding both first would give 0. A null text counts as 0.
  return roundValue(calcValue(a, 0, obj) - calcValue(b, 0, obj));
}

IPoint2 Calculator::diffStrToIPoint2(const char *a, const char *b, Object *obj)
{
  return IPoint2{roundValue(calcValue(a, 0, obj) - calcValue(b, 0, obj)),
                 roundValue(calcValue(a, 1, obj) - calcValue(b, 1, obj))};
}

// The root size is compiled into constants wherever a text names sw or sh, so every text has to be
// parsed again at its next use. Stored coefficients stay and are shared again when a new parse
// gives an equal value.
void Calculator::onRootSizeChanged()
{
  scene.errorMessage(ObjScene::MSG_NOTE, "onRootSizeChanged(%d,%d)", rootW, rootH);
  generation++;
  for (StrEntry &e : strTable) e.str = nullptr;
  strCount = 0;
}

// Moves the compiled entries over to the string table's current addresses without parsing again;
// their indices into coefs stay good. An entry whose text is no longer in the string table is
// dropped.
void Calculator::regatherStrTable()
{
  generation++;
  StringHashTable *t = scene.getStrTable();
  Tab<StrEntry> keep(tmpmem);
  for (int i = strTable.size() - 1; i >= 0; i--)
  {
    StrEntry e = strTable[i];
    if (!e.str) continue;
    if (!t->hasPtr(e.str))
    {
      // Reads the text through its old address, so the memory of the former strings must still be
      // readable during this call.
      if (!*e.str)
        e.str = t->strPoolStart;
      else if (!(e.str = t->findStr(e.str)))
        continue;
    }
    keep.push_back(e);
  }
  // Slots come from the addresses, which may have changed, so the table is emptied and refilled
  // from the kept entries. There are no more of them than before, so it does not grow here.
  for (StrEntry &e : strTable) e.str = nullptr;
  strCount = 0;
  for (const StrEntry &e : keep)
  {
    StrEntry *d = findStr(e.str, true);
    *d = e;
  }
}
} // namespace zagui
