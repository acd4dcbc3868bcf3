// GUI object layout: the bottom-up size pass and the top-down position pass.
//
// Children flow in lines (horizontal flow) or columns (vertical flow); a
// line break comes only from a child's line value (lineN, or colN in
// vertical flow), never from running out of room. Extra room goes to
// children whose size reads the parent's springs ("fw", "fh"): they are
// measured once the spring values are known. Both passes are written for
// horizontal flow with the axis as a parameter: A is the index of the axis
// along the line (0 x, 1 y), C the one across it.
//
// Contents:
//   1. values and helpers
//   2. the size pass and flow sizing
//   3. springs
//   4. the position pass, flow placing and alignment
//   5. insets, position offsets and marking
//   6. reuse of the last pass for unchanged subtrees
#include <zaGUI/controlUtils.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reCheck.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>

#include "calculator.h"
#include "layoutValues.h"

#include <3d/picMgr.h>
#include <gui/guiFonts.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <osApiWrappers/critSec.h>

#include <string.h>

#include <typeinfo>

namespace zagui
{
enum
{
  POS_STATIC = 0,
  POS_RELATIVE = 1,
  POS_ABSOLUTE = 2,
  POS_ROOT = 3,
  POS_FIXED = 4,
};

enum
{
  PERF_RECALC_SIZE = 2,
  PERF_RECALC_POS = 3,
};

// --- 1. values and helpers -----------------------------------------------------------

static int position_of(const Object *o)
{
  static_assert(POS_STATIC == 0, "positionMode() answers 0 without an entry");
  return o->stProps.positionMode();
}
static bool out_of_flow_pos(int p)
{
  return p == POS_ABSOLUTE || p == POS_ROOT;
}
static bool is_vertical(const Object *o)
{
  long f = o->stProps.getProp(PROPID_FLOW, 4);
  return f == 8 || f == 32;
}

// The rounded first value of a final property; 0 when absent or not compiling.
static int prop_value(Object *o, int id)
{
  return layout_rounded(*o->scene->getCalculator(), o->finalProps.getProp(id), o);
}

static int builtin_value(Object *o, int bsid)
{
  return layout_rounded(*o->scene->getCalculator(), o->finalProps.getBuiltinStr(bsid), o);
}

// Terms whose evaluation does more than give a number: the spring marks (and
// the scene's mark without a parent) of "fw"/"fh", the parent's scroll
// queries of "pw"/"ph".
static const uint32_t EVAL_EFFECTS =
    Calculator::PpCoefs::FLAG_FW | Calculator::PpCoefs::FLAG_FH | Calculator::PpCoefs::FLAG_PW | Calculator::PpCoefs::FLAG_PH;

// Evaluates every value of a final property for those effects alone; the
// number is not read here. Whether the text has any.
__attribute__((always_inline)) static inline bool touch_prop(Object *o, int id)
{
  const char *text = o->finalProps.getProp(id);
  if (!text) return false;
  Calculator &calc = *o->scene->getCalculator();
  const Calculator::StrEntry &e = calc.getStrEntry(text);
  if (!(e.flags & EVAL_EFFECTS)) return false;
  for (int i = 0; i < 4 && e.idx[i] >= 0; i++)
  {
    const Calculator::PpCoefs *c = calc.getCoefs(e.idx[i]);
    if (c->flags & EVAL_EFFECTS) c->calcMore(o);
  }
  return true;
}

// Texts found without effects stay so until a write invalidates the object
// (every write to its property sets does) or the texts compile anew. A
// scene that reuses no results evaluates them every pass, so the two kinds
// of pass can be compared.
static bool texts_inert(const Object *o, uint8_t which)
{
  const Object::LayoutMemo &m = o->layoutMemo;
  return (m.inertTexts & which) && o->scene->layoutMayReuse() && m.textsGen == o->scene->getCalculator()->getGeneration();
}

static void note_texts_inert(Object *o, uint8_t which)
{
  Object::LayoutMemo &m = o->layoutMemo;
  const uint32_t gen = o->scene->getCalculator()->getGeneration();
  if (m.textsGen != gen) m.inertTexts = 0, m.textsGen = gen;
  m.inertTexts |= which;
}

static void touch_size_texts(Object *c)
{
  const bool w = touch_prop(c, PROPID_WIDTH), h = touch_prop(c, PROPID_HEIGHT), sz = touch_prop(c, PROPID_SIZE);
  if (!w && !h && !sz) note_texts_inert(c, Object::LayoutMemo::TEXTS_SIZE);
}

// Inline in the walks: most children's size texts are known inert.
static inline void refresh_spring_bits(Object *c)
{
  c->stProps.bits &= ~(ObjStProps::BIT_USES_SPRING_W | ObjStProps::BIT_USES_SPRING_H);
  if (!texts_inert(c, Object::LayoutMemo::TEXTS_SIZE)) touch_size_texts(c);
}

// The behaviour that decides which children take part in the flow, if any.
static IBehaviour *flow_filter(Object *o)
{
  if (!(o->bhvCommonMask & BHV_EV_CHILD_LAYOUT)) return nullptr;
  for (IBehaviour *b : o->bhv)
    if (b->events & BHV_EV_CHILD_LAYOUT) return b;
  return nullptr;
}

static bool accepted(IEventHandler *filter, Object *o, Object *c, int pass)
{
  return !filter || filter->onCmd(o, BHVCMD_CHILD_LAYOUT, pass, c);
}

static void after_recalc(Object *o, uint32_t reason)
{
  if (!(o->bhvCommonMask & reason)) return;
  for (int i = 0; i < o->bhv.size(); i++)
    if (o->bhv[i]->events & reason) o->bhv[i]->afterRecalc(o, (int)reason);
}

static int16_t lead_margin(const IRenderElem *re, int a)
{
  return a ? re->margin.top : re->margin.left;
}
static int16_t trail_margin(const IRenderElem *re, int a)
{
  return a ? re->margin.bottom : re->margin.right;
}
static int16_t lead_padding(const IRenderElem *re, int a)
{
  return a ? re->padding.top : re->padding.left;
}
static int16_t trail_padding(const IRenderElem *re, int a)
{
  return a ? re->padding.bottom : re->padding.right;
}

// The line value of a child in a flow along axis A (its break), and the other one.
static int16_t break_of(const Object *c, int a)
{
  return a ? c->colN : c->lineN;
}
static int16_t other_of(const Object *c, int a)
{
  return a ? c->lineN : c->colN;
}

static bool timer_waiting(const ObjScene *s, const Object *o, const IBehaviour *b)
{
  // Most objects are sized once a pass: only a second visit searches the list.
  if (!s->mayListTimerOf(o)) return false;
  for (const ObjScene::TimerEntry &e : s->getTimers())
    if (e.obj == o && e.bhv == b && !e.done) return true;
  return false;
}

// --- 2. the size pass and flow sizing -----------------------------------------------------

// Every pass asks again; a pair already waiting is not queued twice, or the
// list would grow each frame and the timer fire once per pass.
static void queue_timers(Object *o)
{
  if (!o->stProps.testBits(ObjStProps::BIT_NO_TIMERS) && (o->bhvCommonMask & BHV_EV_TIMER))
    for (IBehaviour *b : o->bhv)
      if ((b->events & BHV_EV_TIMER) && !timer_waiting(o->scene, o, b)) o->scene->addTimer(o, b);
}

IPoint2 Object::recalcSizeBody()
{
  queue_timers(this);
  if (stProps.testBits(ObjStProps::BIT_RE_PENDING)) renderCreate();
  if (!re) return IPoint2{0, 0};

  stProps.bits &= ~ObjStProps::BIT_DEPENDENCES_DROPPED;
  re->updateData(this);
  re->flags &= ~0x800u;

  if (stProps.testBits(ObjStProps::BIT_TABLE)) return child.size() ? recalcTableSizePass() : IPoint2{0, 0};

  bool zero_w = re->size.x == 0, zero_h = re->size.y == 0;
  int min_w = re->readMultiVal(this, PROPID_MIN_WIDTH), min_h = re->readMultiVal(this, PROPID_MIN_HEIGHT);
  if (zero_w) re->size.x = min_w;
  if (zero_h) re->size.y = min_h;
  IPoint2 content = recalcChildSizeRelative();
  if (zero_w) re->size.x = 0;
  if (zero_h) re->size.y = 0;

  int s = get_scroll_cont_area_offset(this);
  IPoint2 need = {layout_add(content.x, s), layout_add(content.y, s)};
  bool min_used_w = false, min_used_h = false;
  if (!(re->flags & IRenderElem::FLAG_WIDTH_GIVEN) && min_w > need.x) need.x = min_w, min_used_w = true;
  if (!(re->flags & IRenderElem::FLAG_HEIGHT_GIVEN) && min_h > need.y) need.y = min_h, min_used_h = true;

  bool auto_w = re->flags & IRenderElem::FLAG_WIDTH_AUTO;
  if (auto_w)
  {
    if (!min_used_w) need.x = layout_add(need.x, re->padding.left, re->padding.right);
    int w = layout_add(need.x, re->size.x > 0 ? re->size.x : 0);
    int max_w = re->readMultiVal(this, PROPID_MAX_WIDTH);
    if (max_w >= 1 && max_w < w) w = max_w;
    re->size.x = w;
    re->flags &= ~IRenderElem::FLAG_WIDTH_AUTO;
  }
  if (re->flags & IRenderElem::FLAG_HEIGHT_AUTO)
  {
    if (!min_used_h) need.y = layout_add(need.y, re->padding.top, re->padding.bottom);
    int h = layout_add(need.y, re->size.y > 0 ? re->size.y : 0);
    int max_h = re->readMultiVal(this, PROPID_MAX_HEIGHT);
    if (max_h >= 1 && max_h < h) h = max_h;
    re->size.y = h;
    re->flags &= ~IRenderElem::FLAG_HEIGHT_AUTO;
  }

  if (!(re->flags & IRenderElem::FLAG_OVERFLOW_X))
    stProps.delProp(PROPID_NEED_SIZE_X);
  else if (!child.size())
    stProps.setProp(PROPID_NEED_SIZE_X, stProps.getProp(PROPID_TEXT_SIZE_X, 0));
  else
    stProps.setProp(
        PROPID_NEED_SIZE_X,
        layout_sub(layout_sub(need.x, s), re->flags & IRenderElem::FLAG_WIDTH_GIVEN ? 0 : re->padding.left + re->padding.right));
  if (!(re->flags & IRenderElem::FLAG_OVERFLOW_Y))
    stProps.delProp(PROPID_NEED_SIZE_Y);
  else if (!child.size())
  {
    int ty;
    if (stProps.getPropEx(PROPID_TEXT_SIZE_Y, ty)) stProps.setProp(PROPID_NEED_SIZE_Y, ty);
  }
  else
    stProps.setProp(
        PROPID_NEED_SIZE_Y,
        layout_sub(layout_sub(need.y, s), re->flags & IRenderElem::FLAG_HEIGHT_GIVEN ? 0 : re->padding.top + re->padding.bottom));

  recalcChildSizeAbsolute();
  if (stProps.testBits(ObjStProps::BIT_POPUP)) return IPoint2{0, 0};
  if (auto_w) re->size.x = layout_add(re->size.x, calcIntervalsSize());
  return re->getBoxSize();
}

IPoint2 Object::recalcChildSizeRelative()
{
  // A leaf has no flow to size (the scratch lists are empty between passes).
  if (!child.size() && !springObj.size() && !springLines.size()) return IPoint2{0, 0};
  const int A = is_vertical(this) ? 1 : 0, C = 1 - A;
  IEventHandler *filter = flow_filter(this);
  int total = 0, widest = 0, line_len = 0, line_thick = 0, gap = 0, prev_trail = 0, line_max_lead = 0, prev_line_lead = 0;

  for (int i = 0; i < child.size(); i++)
  {
    Object *c = child[i];
    int pos = position_of(c);
    if (out_of_flow_pos(pos) || !accepted(filter, this, c, 0) || c->stProps.testBits(ObjStProps::BIT_HIDDEN)) continue;
    int brk = break_of(c, A);
    if (brk > 0) gap = brk;
    if (brk >= 0 && other_of(c, A) != -2)
    {
      springLines.push_back(SpringLine{springObj.size(), (int16_t)line_len, (int16_t)line_thick});
      total = layout_add(total, line_thick, gap);
      line_len = line_thick = prev_trail = gap = 0;
      prev_line_lead = line_max_lead;
      line_max_lead = 0;
    }

    refresh_spring_bits(c);
    bool spring = c->stProps.testBits(ObjStProps::BIT_USES_SPRING_W | ObjStProps::BIT_USES_SPRING_H);
    int along = 0, across = 0;
    if (spring)
    {
      springObj.push_back(c);
      if (pos != POS_FIXED)
      {
        if (!c->re) c->recalcSize(false);
        if (c->re)
        {
          int lead = lead_margin(c->re, A) - prev_trail, cross_lead = lead_margin(c->re, C) - prev_line_lead;
          along = trail_margin(c->re, A) + (lead > 0 ? lead : 0);
          across = trail_margin(c->re, C) + (cross_lead > 0 ? cross_lead : 0);
        }
      }
    }
    else if (pos != POS_FIXED)
    {
      IPoint2 box = c->recalcSize(false);
      // A detached child may get its element only from its own job.
      if (!c->re && !c->stProps.testBits(ObjStProps::BIT_FROZEN))
      {
        ZAR_ASSERT_FAIL("child[i]->re != NULL");
        box = IPoint2{0, 0};
      }
      int ml = c->re ? lead_margin(c->re, A) : 0, mt = c->re ? lead_margin(c->re, C) : 0;
      int off = other_of(c, A);
      along = layout_sub(layout_add(box[A], off >= 0 ? off : 0), prev_trail < ml ? prev_trail : ml);
      across = layout_sub(box[C], prev_line_lead < mt ? prev_line_lead : mt);
    }

    if (pos == POS_RELATIVE && re)
    {
      IPoint2 saved = re->size;
      if (re->size.x <= 0 && c->re) re->size.x = c->re->size.x;
      if (re->size.y <= 0 && c->re) re->size.y = c->re->size.y;
      IPoint2 off = c->calcObjPos(false, nullptr);
      bool add = true;
      if (A == 0)
      {
        int min_w = re->readMultiVal(this, PROPID_MIN_WIDTH);
        add = along < min_w || min_w == 0 || along <= re->getBoxSize().x;
      }
      if (add) along = layout_add(along, off[A]), across = layout_add(across, off[C]);
      re->size = saved;
    }

    int c_trail = c->re ? trail_margin(c->re, A) : 0, c_lead = c->re ? lead_margin(c->re, C) : 0;
    if (pos != POS_FIXED)
    {
      line_len = layout_add(line_len, along);
      prev_trail = c_trail;
      if (c_lead > line_max_lead) line_max_lead = c_lead;
      if (!c->stProps.testBits(ObjStProps::BIT_POPUP) && line_len > widest) widest = line_len;
      if (across > line_thick) line_thick = across;
    }
    else
    {
      c->recalcSize(false);
      if (c_lead > line_max_lead) line_max_lead = c_lead;
      if (line_len > widest) widest = line_len;
    }
  }

  int content = layout_add(total, line_thick);
  if (springObj.size())
  {
    springLines.push_back(SpringLine{springObj.size(), (int16_t)line_len, (int16_t)line_thick});
    IPoint2 extra = A == 0 ? calcSpringObjH(content) : calcSpringObjV(content);
    widest = layout_add(widest, extra[A]);
    content = layout_add(content, extra[C]);
  }
  springObj.clear();
  springLines.clear();
  IPoint2 r;
  r[A] = widest, r[C] = content;
  return r;
}

void Object::recalcChildSizeAbsolute()
{
  if (!child.size()) return;
  IEventHandler *filter = flow_filter(this);
  for (int i = 0; i < child.size(); i++)
  {
    Object *c = child[i];
    if (!out_of_flow_pos(position_of(c)) || !accepted(filter, this, c, 0) || c->stProps.testBits(ObjStProps::BIT_HIDDEN))
      continue;
    refresh_spring_bits(c);
    c->recalcSize(false);
  }
}

int Object::calcIntervalsSize()
{
  int sum = 0;
  for (Object *c : child)
    if (c->finalProps.getProp(PROPID_INTERVAL)) sum = layout_add(sum, prop_value(c, PROPID_INTERVAL));
  return sum;
}

// --- 3. springs --------------------------------------------------------------------------------

// Shares the room left in each line (along A) and across the lines (along C)
// among the spring children; springs across use spring id cross_id, along the
// line along_id, and the children's weights go to weight_id.
static IPoint2 share_springs(Object *o, int A, int used)
{
  const int C = 1 - A;
  const int across_spring = A == 0 ? PROPID_HEIGHT_SPRING : PROPID_WIDTH_SPRING;
  const int along_spring = A == 0 ? PROPID_WIDTH_SPRING : PROPID_HEIGHT_SPRING;
  const uint32_t across_bit = A == 0 ? ObjStProps::BIT_USES_SPRING_H : ObjStProps::BIT_USES_SPRING_W;
  const uint32_t along_bit = A == 0 ? ObjStProps::BIT_USES_SPRING_W : ObjStProps::BIT_USES_SPRING_H;
  const int across_dim = A == 0 ? PROPID_HEIGHT : PROPID_WIDTH;
  const int along_dim = A == 0 ? PROPID_WIDTH : PROPID_HEIGHT;
  const int weight_id = A == 0 ? PROPID_SPRING_X : PROPID_SPRING_Y;
  IRenderElem *re = o->re;
  if (!re) return IPoint2{0, 0};
  IPoint2 content = re->getSize();

  o->stProps.setProp(across_spring, 100);
  int16_t sum = 0;
  int start = 0;
  for (const Object::SpringLine &l : o->springLines)
  {
    int weight = 0;
    for (int i = start; i < l.endIdx; i++)
    {
      Object *c = o->springObj[i];
      if (!c->stProps.testBits(across_bit)) continue;
      int v = prop_value(c, across_dim);
      if (v > weight) weight = v;
    }
    sum = (int16_t)layout_add(sum, weight);
    start = l.endIdx;
  }
  int free = layout_sub(content[C], used);
  if (free < 0) free = 0;
  if (sum > 99) free = layout_clamp((int64_t)free * 100 / sum);
  o->stProps.setProp(across_spring, free);

  IPoint2 r = {0, 0};
  start = 0;
  for (const Object::SpringLine &l : o->springLines)
  {
    o->stProps.setProp(along_spring, 100);
    int16_t wsum = 0;
    for (int i = start; i < l.endIdx; i++)
    {
      Object *c = o->springObj[i];
      if (!c->stProps.testBits(along_bit)) continue;
      int v = prop_value(c, along_dim);
      c->stProps.setProp(weight_id, v);
      wsum = (int16_t)layout_add(wsum, v);
    }
    int lfree = layout_sub(content[A], l.length);
    if (lfree < 0) lfree = 0;
    if (wsum > 99) lfree = layout_clamp((int64_t)lfree * 100 / wsum);
    o->stProps.setProp(along_spring, lfree);
    int len = 0, thick = 0;
    for (int i = start; i < l.endIdx; i++)
    {
      IPoint2 box = o->springObj[i]->recalcSize(false);
      len = layout_add(len, box[A]);
      if (box[C] > thick) thick = box[C];
    }
    if (len > r[A]) r[A] = len;
    if (thick > l.thickness) r[C] = layout_add(r[C], thick - l.thickness);
    start = l.endIdx;
  }
  return r;
}

IPoint2 Object::calcSpringObjH(int used)
{
  return share_springs(this, 0, used);
}
IPoint2 Object::calcSpringObjV(int used)
{
  return share_springs(this, 1, used);
}

// --- 4. the position pass, flow placing and alignment -------------------------------------------

IPoint2 Object::recalcPosBody(const IPoint2 &origin, int extra_x, int extra_y)
{
  IPoint2 o = position_of(this) == POS_ROOT ? scene->getRootPos() : origin;
  re->updatePos(o, this, extra_x, extra_y);

  if (rotationCs >= -1)
  {
    const char *text = finalProps.getProp(PROPID_ROTATION_CENTRE);
    if (!text) text = finalProps.getBuiltinStr(BSID_w_d2_h_d2);
    Calculator &calc = *scene->getCalculator();
    rotCentreX = calc.calcValue(text, 0, this);
    rotCentreY = calc.calcValue(text, 1, this);
  }

  if (!stProps.testBits(ObjStProps::BIT_TABLE))
  {
    after_recalc(this, BHV_EV_BEFORE_POS);
    recalcChildPos(re->pos);
    after_recalc(this, BHV_EV_AFTER_POS);
    return stProps.testBits(ObjStProps::BIT_POPUP) ? IPoint2{0, 0} : re->getBoxSize();
  }
  if (!child.size()) return IPoint2{0, 0};
  after_recalc(this, BHV_EV_BEFORE_POS);
  recalcTablePos(IPoint2{layout_add(re->pos.x, re->padding.left), layout_add(re->pos.y, re->padding.top)});
  after_recalc(this, BHV_EV_AFTER_POS);
  return re->size;
}

void Object::recalcChildPos(const IPoint2 &origin)
{
  // Without children there is nothing to place, nor any line to align.
  if (!child.size()) return;
  const bool vertical = is_vertical(this);
  const int A = vertical ? 1 : 0, C = 1 - A;
  IEventHandler *filter = flow_filter(this);
  IPoint2 start = {layout_add(origin.x, re ? re->padding.left : 0), layout_add(origin.y, re ? re->padding.top : 0)};
  IPoint2 cursor = start;
  int line_thick = 0, max_gap = 0, prev_trail = 0, line_max_lead = 0, prev_line_lead = 0;

  for (int i = 0; i < child.size(); i++)
  {
    Object *c = child[i];
    if (!accepted(filter, this, c, 1) || c->stProps.testBits(ObjStProps::BIT_HIDDEN)) continue;
    int brk = break_of(c, A), other = other_of(c, A);
    if (brk > max_gap) max_gap = brk;
    IPoint2 p = {0, 0};
    const bool out_of_flow = c->lineN == -2 || c->colN == -2;
    if (!c->stProps.testBits(ObjStProps::BIT_POPUP) && !(out_of_flow && texts_inert(c, Object::LayoutMemo::TEXTS_POS)))
    {
      const char *pos_text = c->finalProps.getProp(PROPID_POS);
      Calculator &calc = *scene->getCalculator();
      // Out of the flow the value moves no cursor: it is worked out only
      // for what evaluating it does.
      if (pos_text && (!out_of_flow || (calc.getStrEntry(pos_text).flags & EVAL_EFFECTS)))
        p = calc.strToIPoint2(pos_text, c);
      else if (out_of_flow)
        note_texts_inert(c, Object::LayoutMemo::TEXTS_POS);
    }
    if (brk >= 0 && other != -2)
    {
      cursor[A] = start[A];
      cursor[C] = layout_add(cursor[C], line_thick, max_gap);
      prev_line_lead = line_max_lead;
      line_thick = max_gap = prev_trail = line_max_lead = 0;
    }
    if (other > 0) cursor[A] = layout_add(cursor[A], other);
    if (c->finalProps.getProp(PROPID_INTERVAL)) cursor[A] = layout_add(cursor[A], prop_value(c, PROPID_INTERVAL));

    int ml = c->re ? lead_margin(c->re, A) : 0, mt = c->re ? lead_margin(c->re, C) : 0;
    int el = ml - prev_trail, et = mt - prev_line_lead;
    IPoint2 wh = {0, 0};
    if (!c->stProps.testBits(ObjStProps::BIT_FROZEN))
    {
      IPoint2 extra;
      extra[A] = el > 0 ? el : 0;
      extra[C] = et > 0 ? et : 0;
      wh = c->recalcPos(out_of_flow ? origin : cursor, extra.x, extra.y, false);
    }
    const int trail_before = prev_trail;
    prev_trail = c->re ? trail_margin(c->re, A) : 0;
    if (mt > line_max_lead) line_max_lead = mt;
    // Out of the flow the box moves no cursor and thickens no line.
    if (out_of_flow) continue;
    p = layout_add(p, wh);
    int advance = layout_sub(p[A], el > 0 ? trail_before : ml);
    cursor[A] = layout_add(cursor[A], advance);
    int thick = layout_sub(p[C], et < 1 ? mt : prev_line_lead);
    if (thick > line_thick) line_thick = thick;
  }
  recalcChildFlowAlign(vertical, filter);
}

void Object::recalcChildFlowAlign(bool vertical, IEventHandler *filter)
{
  long align = stProps.getProp(PROPID_FLOW_ALIGN, 0);
  if (!align || !re) return;
  const int A = vertical ? 1 : 0;
  int edge = layout_sub(layout_add(re->pos[A], re->size[A]), trail_padding(re, A));
  int group_end = -1; // index of the group's last child (the first met)
  auto close = [&](int first)
  {
    Object *last = child[group_end];
    int free = last->re ? layout_sub(edge, layout_add(last->re->pos[A], last->re->size[A], trail_margin(last->re, A))) : 0;
    if (align == 1) free /= 2;
    if (free)
      for (int j = first; j <= group_end; j++)
      {
        Object *c = child[j];
        int v = break_of(c, A);
        if ((v != -1 && v != 0) || (filter && !accepted(filter, this, c, 1))) continue;
        if (!c->re || c->stProps.testBits(ObjStProps::BIT_HIDDEN) || position_of(c) == POS_ROOT) continue;
        IPoint2 d = {0, 0};
        d[A] = free;
        c->offsetFlowPos(d);
      }
    group_end = -1;
  };
  int first = 0;
  for (int i = child.size() - 1; i >= 0; i--)
  {
    Object *c = child[i];
    int v = break_of(c, A);
    if (!accepted(filter, this, c, 1) || c->stProps.testBits(ObjStProps::BIT_HIDDEN) || (v != -1 && v != 0)) continue;
    if (group_end < 0) group_end = i;
    first = i;
    if (v == 0) close(first);
  }
  if (group_end >= 0) close(first);
}

void Object::offsetFlowPos(const IPoint2 &delta)
{
  if (!re || stProps.testBits(ObjStProps::BIT_HIDDEN) || position_of(this) == POS_ROOT) return;
  re->pos = layout_add(re->pos, delta);
  for (Object *c : child) c->offsetFlowPos(delta);
  after_recalc(this, BHV_EV_FLOW_ALIGN);
}

// --- 5. insets, position offsets and marking --------------------------------------------------------

IPoint2 Object::calcObjSize()
{
  int pos = position_of(this);
  if (pos < POS_RELATIVE || pos > POS_FIXED) return IPoint2{0, 0};
  IPoint2 r = {0, 0};
  if (finalProps.getProp(PROPID_LEFT) && finalProps.getProp(PROPID_RIGHT))
    r.x = layout_sub(layout_sub(builtin_value(this, BSID_pw_w), prop_value(this, PROPID_RIGHT)), prop_value(this, PROPID_LEFT));
  if (finalProps.getProp(PROPID_TOP) && finalProps.getProp(PROPID_BOTTOM))
    r.y = layout_sub(layout_sub(builtin_value(this, BSID_ph_h), prop_value(this, PROPID_BOTTOM)), prop_value(this, PROPID_TOP));
  return r;
}

IPoint2 Object::calcObjPos(bool force, const IPoint2 *origin)
{
  int mode = position_of(this);
  if (mode == POS_ABSOLUTE)
  {
    short px, py;
    if (stProps.getProp2x16(PROPID_POS, px, py)) return IPoint2{px, py};
  }
  if ((mode < POS_RELATIVE || mode > POS_FIXED) && !force) return IPoint2{0, 0};
  Calculator &calc = *scene->getCalculator();
  if (const char *pos = finalProps.getProp(PROPID_POS)) return calc.strToIPoint2(pos, this);
  IRenderElem *pre = parent ? parent->re : nullptr;
  if (const char *center = finalProps.getProp(PROPID_CENTER))
  {
    const char *base = finalProps.getBuiltinStr(mode == POS_ROOT ? BSID_sw_w_d2_sh_h_d2 : BSID_pw_w_d2_ph_h_d2);
    IPoint2 r = calc.diffStrToIPoint2(base, center, this);
    if (mode == POS_RELATIVE && origin && pre) r = layout_add(r, layout_sub(pre->pos, *origin));
    return r;
  }
  IPoint2 r = {0, 0};
  const int near_ids[2] = {PROPID_LEFT, PROPID_TOP}, far_ids[2] = {PROPID_RIGHT, PROPID_BOTTOM};
  const int root_base[2] = {BSID_sw_w, BSID_sh_h}, parent_base[2] = {BSID_pw_w, BSID_ph_h};
  for (int a = 0; a < 2; a++)
  {
    if (finalProps.getProp(near_ids[a]))
      r[a] = prop_value(this, near_ids[a]);
    else if (const char *far = finalProps.getProp(far_ids[a]))
    {
      r[a] = calc.diffStrToInt(finalProps.getBuiltinStr(mode == POS_ROOT ? root_base[a] : parent_base[a]), far, this);
      if (mode == POS_RELATIVE && pre)
      {
        r[a] = layout_add(r[a], lead_padding(pre, a));
        if (origin) r[a] = layout_add(r[a], layout_sub(pre->pos[a], (*origin)[a]));
      }
    }
  }
  return r;
}

// Command 19 with a fresh true: whether the object's behaviours let it be marked.
static bool may_mark(Object *o)
{
  bool allow = true;
  send_cmd_to_bhv(o, BHVCMD_MARK_CHANGED, CMDTYPE_BOOL, &allow);
  return allow;
}

static void mark_subtree(Object *o)
{
  for (Object *c : o->child)
    if (may_mark(c))
    {
      c->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
      mark_subtree(c);
    }
}

void Object::markFullChanged()
{
  if (!may_mark(this)) return;
  stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  mark_subtree(this);
}

void Object::markHiddenObjChanged()
{
  may_mark(this);
}

// --- 6. reuse of the last pass for unchanged subtrees ------------------------------------------
//
// A pass may hand back what the last one computed for an object when nothing
// in its subtree changed since (every write to a property set the layout
// reads, to the child list or the behaviours clears the marks of the object
// and its ancestors) and what it reads from outside is the same: the
// parent's element box and paddings, and for the position pass the origin
// and extra offsets it is given. Subtrees whose pass runs other code
// (behaviours not declared inert, effects, tables, alignment of the parent)
// or reads terms the key does not hold (springs, ancestors' levels, fixed
// and root positions) are always laid out again.

namespace
{
// Inside the pass of an object whose own code (behaviour hooks, tables,
// flow alignment) may touch its descendants after their pass: no reuse below.
int no_reuse_depth = 0;

struct NoReuseScope
{
  bool on;
  explicit NoReuseScope(bool o) : on(o)
  {
    if (on) no_reuse_depth++;
  }
  ~NoReuseScope()
  {
    if (on) no_reuse_depth--;
  }
  NoReuseScope(const NoReuseScope &) = delete;
  NoReuseScope &operator=(const NoReuseScope &) = delete;
};

const uint32_t OWN_CODE_BITS = ObjStProps::BIT_TABLE | ObjStProps::BIT_EFFECT_REGISTERED | ObjStProps::BIT_EFFECT_RUNNING |
                               ObjStProps::BIT_EFFECT_FIRST_ACT | ObjStProps::BIT_EFFECT_START_AGAIN;
const uint32_t NO_REUSE_BITS = OWN_CODE_BITS | ObjStProps::BIT_FROZEN | ObjStProps::BIT_POPUP | ObjStProps::BIT_RE_PENDING |
                               ObjStProps::BIT_DEPENDENCES_DROPPED | ObjStProps::BIT_USES_SPRING_W |
                               ObjStProps::BIT_USES_SPRING_H;

// Behaviour bits whose code the pass runs (timers are queued, hooks called)
// or whose answers the pass reads (commands: the scroll box of a parent).
const uint32_t LAYOUT_BHV_BITS =
    BHV_EV_TIMER | BHV_EV_AFTER_POS | BHV_EV_BEFORE_POS | BHV_EV_FLOW_ALIGN | BHV_EV_CHILD_LAYOUT | BHV_EV_CMD;

// The pass runs no code of these behaviours, and they change what it reads
// only through writes that clear the marks.
bool behaviours_inert(const Object *o)
{
  if (o->bhvCommonMask & LAYOUT_BHV_BITS) return false;
  for (const IBehaviour *b : o->bhv)
    if (!b->layoutReuseSafe || (b->events & LAYOUT_BHV_BITS)) return false;
  return true;
}

// Code of the object's own that is not its behaviours'.
bool runs_other_code(const Object *o)
{
  // Alignment moves the children after their pass; a leaf has none to move.
  return o->re2 || (o->stProps.bits & OWN_CODE_BITS) || (o->child.size() && o->stProps.getProp(PROPID_FLOW_ALIGN, 0));
}

bool runs_own_code(const Object *o)
{
  return (o->bhv.size() && !behaviours_inert(o)) || runs_other_code(o);
}

const int MAX_HELPERS = 8;

// What decides whether a behaviour is asked, and whether its answer is kept.
uint32_t idle_bits(const IBehaviour *b)
{
  return (b->events & LAYOUT_BHV_BITS) | (b->layoutReuseSafe ? 1u : 0u) | (b->layoutIdleTracked ? 2u : 0u);
}

// Whether the kept idle answer of o was given for o as it stands.
bool idle_answer_stands(const Object *o)
{
  const Object::LayoutMemo &m = o->layoutMemo;
  const Object::LayoutMemo::IdleAnswer &a = m.idle;
  if (!m.idleValid || !o->scene->layoutMayReuse() || !o->re || o->re != a.re || o->re->pos != a.pos ||
      o->re->flags != a.reFlags || o->bhv.size() != a.bhvCount)
    return false;
  const IRenderElem::Indentions &p = o->re->padding;
  if (p.left != a.pad[0] || p.top != a.pad[1] || p.right != a.pad[2] || p.bottom != a.pad[3]) return false;
  for (int i = 0; i < a.bhvCount; i++)
    if (o->bhv[i] != a.bhv[i] || idle_bits(a.bhv[i]) != a.bhvBits[i]) return false;
  return true;
}

// Keeps an idle answer of o (n < 0: not idle) when every behaviour asked
// declares its answers tracked; a scene that reuses nothing asks every time,
// so the two kinds of pass can be compared.
void keep_idle_answer(Object *o, const IBehaviour::LayoutHelper *helpers, int n, bool tracked)
{
  Object::LayoutMemo &m = o->layoutMemo;
  using Answer = Object::LayoutMemo::IdleAnswer;
  if (!tracked || !o->re || !o->scene->layoutMayReuse() || n > Answer::MAX_HELPERS || o->bhv.size() > Answer::MAX_BHV) return;
  Answer &a = m.idle;
  a.bhvCount = (int8_t)o->bhv.size();
  for (int i = 0; i < a.bhvCount; i++) a.bhv[i] = o->bhv[i], a.bhvBits[i] = idle_bits(o->bhv[i]);
  a.helperCount = (int8_t)n;
  for (int i = 0; i < n; i++) a.helper[i] = helpers[i].obj, a.helperOrigin[i] = IPoint2{helpers[i].originX, helpers[i].originY};
  a.re = o->re;
  a.pos = o->re->pos;
  a.pad[0] = o->re->padding.left, a.pad[1] = o->re->padding.top;
  a.pad[2] = o->re->padding.right, a.pad[3] = o->re->padding.bottom;
  a.reFlags = o->re->flags;
  m.measureValid = false;
  m.idleValid = true;
}

// Whether every behaviour of o that is not inert says its hooks would only
// lay out the helpers it names (gathered into out, their count in n).
bool hooks_idle(Object *o, IBehaviour::LayoutHelper *out, int &n)
{
  if (idle_answer_stands(o))
  {
    const Object::LayoutMemo::IdleAnswer &a = o->layoutMemo.idle;
    if (a.helperCount < 0) return false;
    n = a.helperCount;
    for (int i = 0; i < n; i++) out[i] = IBehaviour::LayoutHelper{a.helper[i], a.helperOrigin[i].x, a.helperOrigin[i].y};
    return true;
  }
  o->layoutMemo.idleValid = false;
  n = 0;
  bool tracked = true;
  for (const IBehaviour *b : o->bhv)
  {
    if (b->layoutReuseSafe && !(b->events & LAYOUT_BHV_BITS)) continue;
    tracked &= b->layoutIdleTracked;
    const int k = b->layoutHooksIdle(o, out + n, MAX_HELPERS - n);
    if (k < 0 || k > MAX_HELPERS - n)
    {
      // One tracked behaviour that will not idle keeps the whole answer a no.
      if (b->layoutIdleTracked) keep_idle_answer(o, out, -1, true);
      return false;
    }
    n += k;
  }
  keep_idle_answer(o, out, n, tracked);
  return true;
}

// Own code that may touch the descendants after their pass, or that the
// pass must run again: the behaviours' hooks count only while not idle
// (then helpers and n hold what the hooks would lay out; n is -1 when the
// behaviours are inert or are not asked).
bool own_code_now(Object *o, IBehaviour::LayoutHelper *helpers, int &n)
{
  n = -1;
  if (runs_other_code(o)) return true;
  if (!o->bhv.size() || behaviours_inert(o)) return false;
  if (hooks_idle(o, helpers, n)) return false;
  n = -1;
  return true;
}

void parent_box(const Object *o, IPoint2 &pos, IPoint2 &size, int16_t pad[4])
{
  const IRenderElem *pre = o->parent ? o->parent->re : nullptr;
  pos = pre ? pre->pos : IPoint2{0, 0};
  size = pre ? pre->size : IPoint2{0, 0};
  pad[0] = pre ? pre->padding.left : 0, pad[1] = pre ? pre->padding.top : 0;
  pad[2] = pre ? pre->padding.right : 0, pad[3] = pre ? pre->padding.bottom : 0;
}

// The four insets compared at once.
inline bool same_pad(const int16_t a[4], const int16_t b[4])
{
  uint64_t x, y;
  memcpy(&x, a, sizeof(x));
  memcpy(&y, b, sizeof(y));
  return x == y;
}

// Springs and ancestors' levels are not in the key; the own box is read as
// the last pass left it, so such a value may come out differently each pass.
bool reads_unkeyed(Object *o)
{
  Calculator &calc = *o->scene->getCalculator();
  using Pp = Calculator::PpCoefs;
  const uint32_t unkeyed = Pp::FLAG_FW | Pp::FLAG_FH | Pp::FLAG_LEVELS | Pp::FLAG_W | Pp::FLAG_H | Pp::FLAG_OWN_LEVEL;
  for (int i = 0; i < o->finalProps.count(); i++)
    if (const Calculator::StrEntry *e = calc.findCompiled(o->finalProps.entry(i).text))
      if (e->flags & unkeyed) return true;
  return false;
}

// A check box sized by its pictures and caption: an element whose own
// measuring the measure key holds in full. Derived elements may measure more.
const RendElemCheck *measured_check(const Object *o)
{
  const IRenderElem *re = o->re;
  if (!re || o->child.size() || typeid(*re) != typeid(RendElemCheck)) return nullptr;
  return static_cast<const RendElemCheck *>(re);
}

void read_measured_pic(const PictureDescLight &pic, Object::LayoutMemo::MeasureKey::Pic &k)
{
  Point2 ts{0, 0}, uv{0, 0};
  // A managed picture's size is asked again at every sizing.
  if (pic.picId != PictureManager::BAD_PICTUREID && !PictureManager::get_picture_size(pic.picId, ts, uv))
    ts = uv = Point2{-1, -1};
  k.texId = pic.texId, k.picId = pic.picId;
  k.size[0] = pic.size.x, k.size[1] = pic.size.y;
  k.tex[0] = ts.x, k.tex[1] = ts.y;
  k.uv[0] = uv.x, k.uv[1] = uv.y;
}

// What the check box's sizing read besides the properties. The caption is
// measured by its glyphs' advances, which glyph generation leaves as they
// are: the font's glyph table stands for them.
bool read_measure(const Object *o, Object::LayoutMemo::MeasureKey &k)
{
  const RendElemCheck *re = measured_check(o);
  if (!re) return false;
  read_measured_pic(re->bgPic, k.pic[0]);
  read_measured_pic(re->fgPic, k.pic[1]);
  const ZarvoFontBinDump *f = StdGuiRender::get_font(re->font);
  k.font = f ? f->glyph.data() : nullptr;
  return true;
}

// Kept from a sizing of the object in the scene's pass, when its own code
// cannot keep an idle answer in the same room.
void keep_measure(Object *o)
{
  Object::LayoutMemo &m = o->layoutMemo;
  m.measureValid = false;
  if ((o->bhv.size() && !behaviours_inert(o)) || !o->scene->layoutMayReuse()) return;
  Object::LayoutMemo::MeasureKey k;
  if (!read_measure(o, k)) return;
  m.idleValid = false;
  m.measure = k;
  m.measureValid = true;
}

bool measure_stands(const Object *o)
{
  const Object::LayoutMemo &m = o->layoutMemo;
  Object::LayoutMemo::MeasureKey k;
  return m.measureValid && read_measure(o, k) && !memcmp(&k, &m.measure, sizeof(k));
}

// What o itself reads that the stored key does not hold, or what its pass
// must run every time: 0 something, 1 nothing, 2 nothing while its measure
// key stands.
int self_reusable_but_behaviours(Object *o)
{
  if (!o->re || runs_other_code(o) || (o->stProps.bits & NO_REUSE_BITS)) return 0;
  int pos = position_of(o);
  if (pos != POS_STATIC && pos != POS_RELATIVE && pos != POS_ABSOLUTE) return 0;
  // A size the element takes from its pictures may change when they load.
  const uint32_t given = IRenderElem::FLAG_WIDTH_GIVEN | IRenderElem::FLAG_HEIGHT_GIVEN;
  bool keyed = false;
  if ((o->re->flags & given) != given &&
      (!o->child.size() || o->finalProps.getProp(PROPID_BG_IMG) || o->finalProps.getProp(PROPID_FG_IMG)))
  {
    if (!o->layoutMemo.measureValid) return 0;
    keyed = true;
  }
  return reads_unkeyed(o) ? 0 : keyed ? 2 : 1;
}

int self_reusable(Object *o)
{
  return runs_own_code(o) ? 0 : self_reusable_but_behaviours(o);
}

bool subtree_reusable(Object *o);

// Worked out when first asked after the object was placed, from the state
// the pass left (unchanged since, or the object would not be valid): 1 the
// subtree may be reused, 2 so too but for the object's behaviours, whose
// hooks are asked at each pass whether they would run idle, 3 so too but for
// descendants in state 2 or 4, 4 (a leaf) while its measure key stands, 0 not.
int8_t subtree_state(Object *o)
{
  Object::LayoutMemo &m = o->layoutMemo;
  if (m.subtreeReusable < 0)
  {
    // Only the behaviours' hooks may keep the object from being self reusable.
    const bool by_bhv = o->bhv.size() && !behaviours_inert(o) && !runs_other_code(o);
    const int self = by_bhv ? self_reusable_but_behaviours(o) : self_reusable(o);
    if (self == 2)
    {
      // Kept only for leaves whose behaviours are inert.
      m.subtreeReusable = 4;
      return 4;
    }
    bool ok = self == 1;
    // Children the behaviour's flow filter turns away are not laid out at all.
    IEventHandler *filter = by_bhv ? flow_filter(o) : nullptr;
    bool deferred = false;
    for (int i = 0; ok && i < o->child.size(); i++)
    {
      Object *c = o->child[i];
      // Hidden children take no part in the pass; showing one restyles it.
      if (c->stProps.testBits(ObjStProps::BIT_HIDDEN)) continue;
      if (filter && !accepted(filter, o, c, 0) && !accepted(filter, o, c, 1)) continue;
      const Object::LayoutMemo &cm = c->layoutMemo;
      const int8_t cs = cm.sizeValid && cm.posValid ? subtree_state(c) : 0;
      // An owner's hooks are asked alone: its descendants must need no asking.
      ok = cs == 1 || (cs >= 2 && !by_bhv);
      deferred |= cs >= 2;
    }
    m.subtreeReusable = ok ? (by_bhv ? 2 : deferred ? 3 : 1) : 0;
  }
  return m.subtreeReusable;
}

bool subtree_reusable(Object *o)
{
  return subtree_state(o) == 1;
}

// Whether a style call on o would find anything to do.
bool style_pending(const Object *o)
{
  if (o->stProps.bits & (ObjStProps::BIT_OBJ_CHANGED | ObjStProps::BIT_STATE_REFRESH)) return true;
  for (const Object *c : o->child)
    if (style_pending(c)) return true;
  return false;
}

// The element box of a helper's parent, the owner: read once for all its helpers.
struct OwnerBox
{
  IPoint2 pos, size;
  int16_t pad[4];
  explicit OwnerBox(const Object *owner)
  {
    const IRenderElem *re = owner->re;
    pos = re ? re->pos : IPoint2{0, 0};
    size = re ? re->size : IPoint2{0, 0};
    pad[0] = re ? re->padding.left : 0, pad[1] = re ? re->padding.top : 0;
    pad[2] = re ? re->padding.right : 0, pad[3] = re ? re->padding.bottom : 0;
  }
};

// Whether an owner's hook, styling a helper and laying it out again at the
// given origin, would change nothing and be handed back its stored results.
bool helper_unchanged(Object *owner, const OwnerBox &box, const IBehaviour::LayoutHelper &h)
{
  Object *o = h.obj;
  if (!o || o->parent != owner || !o->re) return false;
  const Object::LayoutMemo &m = o->layoutMemo;
  if (!m.sizeValid || !m.posValid || m.re != o->re || m.origin != IPoint2{h.originX, h.originY} || m.extraX != -1 ||
      m.extraY != -1)
    return false;
  if (box.size != m.sizeParentSize || !same_pad(box.pad, m.sizeParentPad) || box.pos != m.posParentPos ||
      box.size != m.posParentSize || !same_pad(box.pad, m.posParentPad))
    return false;
  return !(o->stProps.bits & NO_REUSE_BITS) && !runs_own_code(o) && !style_pending(o) && subtree_reusable(o);
}

// Whether the hooks of every descendant of o in state 2 would run idle now
// and the helpers they name stand as stored.
bool descendants_idle(Object *o)
{
  // A kept no settles it before any helper is looked at.
  for (Object *c : o->child)
    if (c->layoutMemo.idleValid && c->layoutMemo.idle.helperCount < 0 && idle_answer_stands(c) &&
        !c->stProps.testBits(ObjStProps::BIT_HIDDEN) && subtree_state(c) == 2)
      return false;
  for (Object *c : o->child)
  {
    if (c->stProps.testBits(ObjStProps::BIT_HIDDEN)) continue;
    const int8_t cs = subtree_state(c);
    if (cs == 3 && !descendants_idle(c)) return false;
    if (cs == 4 && !measure_stands(c)) return false;
    if (cs != 2) continue;
    IBehaviour::LayoutHelper helpers[MAX_HELPERS];
    int n = 0;
    if (!hooks_idle(c, helpers, n)) return false;
    const OwnerBox box(c);
    for (int i = 0; i < n; i++)
      if (!helper_unchanged(c, box, helpers[i])) return false;
  }
  return true;
}

// The timers the size pass would queue below a reused object in state 3,
// in the order it would.
void queue_descendant_timers(Object *o)
{
  for (Object *c : o->child)
  {
    if (c->stProps.testBits(ObjStProps::BIT_HIDDEN)) continue;
    const int8_t cs = subtree_state(c);
    if (cs == 2) queue_timers(c);
    if (cs == 3) queue_descendant_timers(c);
  }
}

// Whether the stored results of o may stand for this call at all, given
// the helpers idle hooks would lay out (n of them; -1 when not idle). The
// caller found no own code now, so none but the behaviours' may run.
bool may_reuse(Object *o, const IBehaviour::LayoutHelper *helpers, int n)
{
  const Object::LayoutMemo &m = o->layoutMemo;
  if (no_reuse_depth || !o->scene->layoutMayReuse() || !m.sizeValid || !o->re || o->re != m.re ||
      (o->stProps.bits & NO_REUSE_BITS))
    return false;
  const int8_t state = subtree_state(o);
  const bool bhv_code = o->bhv.size() && !behaviours_inert(o);
  if (state == 1) return !bhv_code;
  if (state == 3) return !bhv_code && descendants_idle(o);
  if (state == 4) return !bhv_code && measure_stands(o);
  if (state != 2 || n < 0) return false;
  const OwnerBox box(o);
  for (int i = 0; i < n; i++)
    if (!helper_unchanged(o, box, helpers[i])) return false;
  return true;
}

// What both passes work out on entry: whether the scene's pass runs the
// call (a pass run by others, such as behaviours, scripts or detached jobs,
// changes what the scene's pass keeps), the parent's box and own code.
struct CallKey
{
  bool inPass, ownCode;
  IPoint2 ppos, psize;
  IBehaviour::LayoutHelper helpers[MAX_HELPERS];
  int helperCount;
  int16_t ppad[4];
  CallKey(Object *o, bool force) : inPass(!force && o->scene->inLayoutPass())
  {
    if (!inPass) o->invalidateLayout();
    parent_box(o, ppos, psize, ppad);
    ownCode = own_code_now(o, helpers, helperCount);
  }
};

// The parent's element box against the one stored for the size pass.
bool same_size_parent(const Object *o)
{
  const Object::LayoutMemo &m = o->layoutMemo;
  const IRenderElem *pre = o->parent ? o->parent->re : nullptr;
  if (!pre)
    return m.sizeParentSize == IPoint2{0, 0} &&
           !(m.sizeParentPad[0] | m.sizeParentPad[1] | m.sizeParentPad[2] | m.sizeParentPad[3]);
  const int16_t pad[4] = {pre->padding.left, pre->padding.top, pre->padding.right, pre->padding.bottom};
  return pre->size == m.sizeParentSize && same_pad(pad, m.sizeParentPad);
}

bool same_pos_parent(const Object *o)
{
  const Object::LayoutMemo &m = o->layoutMemo;
  const IRenderElem *pre = o->parent ? o->parent->re : nullptr;
  if (!pre)
    return m.posParentPos == IPoint2{0, 0} && m.posParentSize == IPoint2{0, 0} &&
           !(m.posParentPad[0] | m.posParentPad[1] | m.posParentPad[2] | m.posParentPad[3]);
  const int16_t pad[4] = {pre->padding.left, pre->padding.top, pre->padding.right, pre->padding.bottom};
  return pre->pos == m.posParentPos && pre->size == m.posParentSize && same_pad(pad, m.posParentPad);
}

// The hit case of the reuse check, for an object whose stored results stand
// as they are (the common case in a large scene): the same answer CallKey and
// may_reuse give, found without gathering the call key. An owner's hooks are
// taken as idle only from a kept answer that stands, which asks no behaviour;
// any other case is left to the full check.
bool quick_hit(Object *o, bool pos_pass)
{
  const Object::LayoutMemo &m = o->layoutMemo;
  const int8_t state = m.subtreeReusable;
  if (!m.sizeValid || state <= 0 || no_reuse_depth || !o->re || o->re != m.re || o->re2 ||
      (o->stProps.bits & (NO_REUSE_BITS | OWN_CODE_BITS)))
    return false;
  const ObjScene *s = o->scene;
  if (!s->inLayoutPass() || !s->layoutMayReuse()) return false;
  // No flow alignment to look up: a state above 0 was worked out after the
  // last size pass found none, and setting one since would have cleared the
  // marks, which only a size pass (that drops the state) sets again.
  if (!(pos_pass ? same_pos_parent(o) : same_size_parent(o))) return false;
  if (state != 2)
  {
    if (o->bhv.size() && !behaviours_inert(o)) return false;
    return state == 1 || (state == 4 ? measure_stands(o) : descendants_idle(o));
  }
  if (!o->bhv.size() || behaviours_inert(o) || !idle_answer_stands(o)) return false;
  const Object::LayoutMemo::IdleAnswer &a = m.idle;
  if (a.helperCount < 0) return false;
  const OwnerBox box(o);
  for (int i = 0; i < a.helperCount; i++)
    if (!helper_unchanged(o, box, IBehaviour::LayoutHelper{a.helper[i], a.helperOrigin[i].x, a.helperOrigin[i].y})) return false;
  return true;
}

// The scene pass under way (any scene's; passes do not nest across scenes).
uint32_t layout_pass_serial = 0;

// The position-pass hit for an object whose size pass in this same pass
// handed back its stored results: what that check found of its subtree, its
// hooks' helpers and its measure still holds, since nothing but writes
// (which clear the marks) has run on them since. Only the call's own key
// is left to compare.
bool sized_this_pass(Object *o)
{
  const Object::LayoutMemo &m = o->layoutMemo;
  if (m.sizeHitPass != layout_pass_serial || !m.sizeValid || m.subtreeReusable <= 0 || no_reuse_depth || !o->re ||
      o->re != m.re || o->re2 || (o->stProps.bits & (NO_REUSE_BITS | OWN_CODE_BITS)))
    return false;
  const ObjScene *s = o->scene;
  return s->inLayoutPass() && s->layoutMayReuse() && same_pos_parent(o);
}

void clear_up(Object *o)
{
  for (Object *a = o; a; a = a->parent) a->layoutMemo.sizeValid = a->layoutMemo.posValid = false;
}
} // namespace

void note_layout_input_write(Object *owner)
{
  owner->invalidateLayout();
}

void Object::invalidateLayout()
{
  layoutMemo.inertTexts = 0;
  layoutMemo.idleValid = layoutMemo.measureValid = false;
  // Listed already: the next pass clears the ancestors anyway.
  if (layoutMemo.changedIdx != -1) return;
  layoutMemo.sizeValid = layoutMemo.posValid = false;
  // In a pass the tree stands still: the ancestors are cleared at once. Else
  // the object is listed and its ancestors cleared when the next pass starts,
  // when parent links are sure to be live.
  const bool main_thread = is_main_thread();
  if (main_thread && scene->inLayoutPass())
    clear_up(this);
  else
    scene->noteLayoutChange(this, main_thread);
}

static int list_step(int size)
{
  return size < 32 ? 32 : size;
}

// Detached jobs write properties of their objects on their own thread: they
// list them apart, under the lock, and the main thread needs none.
void ObjScene::noteLayoutChange(Object *obj, bool main_thread)
{
  if (main_thread)
  {
    if (obj->layoutMemo.changedIdx != -1) return;
    obj->layoutMemo.changedIdx = layoutChanged.size();
    // A load lists every new object: the lists grow geometrically, not by a fixed step.
    layoutChanged.push_back(obj, list_step(layoutChanged.size()));
    return;
  }
  WinAutoLock lock(critSec);
  if (obj->layoutMemo.changedIdx != -1) return;
  obj->layoutMemo.changedIdx = -2 - layoutChangedByJobs.size();
  layoutChangedByJobs.push_back(obj, list_step(layoutChangedByJobs.size()));
}

void ObjScene::forgetLayoutChange(Object *obj)
{
  int i = obj->layoutMemo.changedIdx;
  if (i == -1) return;
  if (i >= 0)
  {
    Object *last = layoutChanged.back();
    layoutChanged[i] = last;
    last->layoutMemo.changedIdx = i;
    layoutChanged.pop_back();
  }
  else
  {
    WinAutoLock lock(critSec);
    Object *last = layoutChangedByJobs.back();
    layoutChangedByJobs[-2 - i] = last;
    last->layoutMemo.changedIdx = i;
    layoutChangedByJobs.pop_back();
  }
  obj->layoutMemo.changedIdx = -1;
}

void ObjScene::applyLayoutChanges()
{
  // Each ancestor is cleared once a batch: a walk stops where another one passed.
  const uint32_t batch = ++layoutChangeBatch;
  // A new pass: no size hit of an earlier one stands for its position pass.
  if (++layout_pass_serial == 0) layout_pass_serial = 1;
  auto apply = [batch](Tab<Object *> &list)
  {
    for (Object *o : list)
    {
      o->layoutMemo.changedIdx = -1;
      for (Object *a = o; a && a->layoutMemo.clearedInBatch != batch; a = a->parent)
      {
        a->layoutMemo.clearedInBatch = batch;
        a->layoutMemo.sizeValid = a->layoutMemo.posValid = false;
      }
    }
    list.clear();
  };
  apply(layoutChanged);
  // A job may be adding to its list right now: even its size is read under the lock.
  WinAutoLock lock(critSec);
  if (layoutChangedByJobs.size()) apply(layoutChangedByJobs);
}

IPoint2 Object::recalcSize(bool force)
{
  if (!force && stProps.testBits(ObjStProps::BIT_FROZEN)) return IPoint2{0, 0};
  perf_counters[PERF_RECALC_SIZE]++;
  LayoutMemo &m = layoutMemo;
  if (!force && quick_hit(this, false))
  {
    queue_timers(this);
    if (m.subtreeReusable == 3) queue_descendant_timers(this);
    scene->countLayoutReuse();
    m.sizeHitPass = layout_pass_serial;
    return m.sizeResult;
  }
  const CallKey k(this, force);
  if (k.inPass && m.sizeValid && !k.ownCode && k.psize == m.sizeParentSize && same_pad(k.ppad, m.sizeParentPad) &&
      may_reuse(this, k.helpers, k.helperCount))
  {
    // Timers are queued from the pass, as the size pass would.
    queue_timers(this);
    if (m.subtreeReusable == 3) queue_descendant_timers(this);
    scene->countLayoutReuse();
    m.sizeHitPass = layout_pass_serial;
    return m.sizeResult;
  }
  m.sizeHitPass = 0;
  m.sizeValid = m.posValid = false;
  // Worked out again from what this pass leaves.
  m.subtreeReusable = -1;
  IPoint2 r;
  {
    NoReuseScope scope(k.ownCode);
    r = recalcSizeBody();
  }
  if (k.inPass && re)
  {
    m.re = re;
    m.sizeResult = r;
    m.sizeParentSize = k.psize;
    memcpy(m.sizeParentPad, k.ppad, sizeof(k.ppad));
    m.sizeValid = true;
    if (measured_check(this)) keep_measure(this);
  }
  return r;
}

IPoint2 Object::recalcPos(const IPoint2 &origin, int extra_x, int extra_y, bool force)
{
  if (!re || (!force && stProps.testBits(ObjStProps::BIT_FROZEN))) return IPoint2{0, 0};
  perf_counters[PERF_RECALC_POS]++;
  LayoutMemo &m = layoutMemo;
  if (!force && m.posValid && origin == m.origin && extra_x == m.extraX && extra_y == m.extraY &&
      (sized_this_pass(this) || quick_hit(this, true)))
  {
    scene->countLayoutReuse();
    return m.posResult;
  }
  const CallKey k(this, force);
  if (k.inPass && m.posValid && !k.ownCode && origin == m.origin && extra_x == m.extraX && extra_y == m.extraY &&
      k.ppos == m.posParentPos && k.psize == m.posParentSize && same_pad(k.ppad, m.posParentPad) &&
      may_reuse(this, k.helpers, k.helperCount))
  {
    scene->countLayoutReuse();
    return m.posResult;
  }
  m.posValid = false;
  IPoint2 r;
  {
    NoReuseScope scope(k.ownCode);
    r = recalcPosBody(origin, extra_x, extra_y);
  }
  if (k.inPass && m.sizeValid && re && re == m.re)
  {
    m.posResult = r;
    m.origin = origin;
    m.extraX = extra_x, m.extraY = extra_y;
    m.posParentPos = k.ppos, m.posParentSize = k.psize;
    memcpy(m.posParentPad, k.ppad, sizeof(k.ppad));
    m.posValid = true;
    m.subtreeReusable = -1;
  }
  return r;
}
} // namespace zagui
