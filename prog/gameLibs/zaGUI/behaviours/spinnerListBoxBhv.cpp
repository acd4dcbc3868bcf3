// The "spinnerListBox" behaviour's singleton, its registration, its layout
// and slide, drawing, input, commands and options.
#include "spinnerListBoxBhv.h"

#include "buttonBhv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdBehaviours.h>

#include <gui/stdGuiRender.h>
#include <osApiWrappers/localConv.h>

#include <stdlib.h>
#include <string.h>

namespace zagui
{
// Shows one child at a time as the current option, between two buttons that onAttach creates.
// Clicks, wheel, shortcuts and commands change itemSel and then call runSlide, which records where
// the buttons and the strip of options start and where they must end. timerEvent then calls slide
// with the elapsed fraction until finishSlide, and render draws from the offsets slide stored.
// Inserted and removed options wait for afterRecalc, as does the first placement. State of a
// single spinner lives in its stProps; the shared instance holds property ids and the event mask.
constinit SpinnerListBoxBhv spinnerListBoxBhv_obj;
// Number of spinners whose SLIDING bit is set. The bit and the count must change together, since
// the shared timer event is dropped when the count reaches zero.
int SpinnerListBoxBhv::activeSlides = 0;

void register_std_behaviour_spiiner_listbox()
{
  register_gui_behaviour(&spinnerListBoxBhv_obj);
}

namespace
{
const int RES_CHANGED = 6, RES_STOP = BHV_RES_HANDLED | BHV_RES_STOP;
// This table and the defaults below are read with the same index as shortcutIds, so the three must
// keep one order, that of the SC_ constants.
const char *const SHORTCUT_NAMES[] = {"shortcutUp",    "shortcutDown", "shortcutLeft",
                                      "shortcutRight", "shortcutHome", "shortcutEnd"};
const char *const SHORTCUT_DEFAULTS[] = {"Up", "Down", "Left", "Right", "Home", "End"};

// Puts x in the high and y in the low 16 bits, so a place fits one numeric property. The masks
// keep a negative y from spilling into x: (-3, 5) becomes 0xFFFD0005, and slide gets -3 back by
// casting the high half to short. Coordinates beyond the range of a short do not survive.
long pack(int x, int y)
{
  return (long)(int32_t)(((uint32_t)(x & 0xFFFF) << 16) | (uint32_t)(y & 0xFFFF));
}

void changed(Object *o)
{
  o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
}

bool is_yes(const ObjDynProps &p, int id)
{
  const char *t = p.getProp(id);
  return t && zd_stricmp(t, "yes") == 0;
}

// Names and ids go to %s in messages, where a null pointer is not allowed.
const char *or_empty(const char *t)
{
  return t ? t : "";
}

int axis(const IPoint2 &p, bool vertical)
{
  return vertical ? p.y : p.x;
}

// The outer size of an option; an option without an element counts as 0.
IPoint2 box_size(const Object *o)
{
  return o && o->re ? o->re->getBoxSize() : IPoint2{0, 0};
}

void set_mark(Object *o, bool on)
{
  o->props.setProp(PROPID_SELECTED, on ? "yes" : nullptr);
  changed(o);
}

// Per call chain only: events the buttons raise while one is delivered are not forwarded again.
bool lockedEvent = false;

// Writes the number without a terminator and returns the place after it, so calls can be chained.
// Negating in unsigned keeps the lowest int valid. Digits come out lowest first and are copied
// back reversed: -120 yields 0, 2, 1 and is written as "-120".
char *put_int(char *p, int v)
{
  unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
  if (v < 0) *p++ = '-';
  char digits[12];
  int n = 0;
  do digits[n++] = char('0' + u % 10);
  while (u /= 10);
  while (n) *p++ = digits[--n];
  return p;
}
} // namespace

// "x,y" as setPropInt2 writes it, formatted by hand: a running slide places
// both buttons at every step, and printf was most of the step's cost. A text
// already there is not stored again, as the store would not change it.
bool SpinnerListBoxBhv::placeButton(Object *btn, int x, int y)
{
  // Two ints of at most 11 characters, a comma and the terminator need 24 bytes.
  char buf[32];
  char *e = put_int(buf, x);
  *e++ = ',';
  *put_int(e, y) = 0;
  // False tells slide that the button stayed put, so it neither marks it changed nor asks for a
  // new pass on its account.
  const char *cur = btn->props.getProp(PROPID_POS);
  if (cur && strcmp(cur, buf) == 0) return false;
  return btn->props.setProp(PROPID_POS, buf);
}

bool SpinnerListBoxBhv::init()
{
  if (!StdBhvBase::init()) return false;
  btnIncId = add_prop_name_id(":spinner_listbox_button_inc");
  btnDecId = add_prop_name_id(":spinner_listbox_button_dec");
  for (int i = 0; i < SC_COUNT; i++) shortcutIds[i] = add_prop_name_id(SHORTCUT_NAMES[i]);
  slideTimeId = add_prop_name_id("slideTime");
  circularId = add_prop_name_id("circular");
  incPosLstId = add_prop_name_id(":spinner_listbox_button_inc_pos_lst");
  incPosNewId = add_prop_name_id(":spinner_listbox_button_inc_pos_new");
  decPosLstId = add_prop_name_id(":spinner_listbox_button_dec_pos_lst");
  decPosNewId = add_prop_name_id(":spinner_listbox_button_dec_pos_new");
  pushedId = add_prop_name_id(":spinner_listbox_button_pushed");
  selLstId = add_prop_name_id(":spinner_listbox_sel_item_lst");
  selNewId = add_prop_name_id(":spinner_listbox_sel_item_new");
  firstId = add_prop_name_id(":spinner_listbox_first");
  itemsPosId = add_prop_name_id(":spinner_listbox_items_pos");
  itemsOffsetId = add_prop_name_id(":spinner_listbox_items_offset");
  itemsLastOffsetId = add_prop_name_id(":spinner_listbox_items_last_offset");
  lastSelIndId = add_prop_name_id(":spinner_listbox_last_sel_ind");
  quickUpdateId = add_prop_name_id(":spinner_listbox_quick_update");
  // Position k in this list is the slot render reads its value from, so the order must match the
  // D_ constants. k is stored beside the id and therefore survives the sort by id. The ids must be
  // registered before this point, as their values are copied into the table.
  const int draw[D_COUNT] = {btnIncId, btnDecId, PROPID_FLOW, itemsPosId, PROPID_ITEM_SEL, circularId};
  for (int k = 0; k < D_COUNT; k++) drawIds[k] = {draw[k], k};
  sort_prop_slots(drawIds, D_COUNT);
  // The same arrangement for slide, in the order of the G_ constants.
  const int step[G_COUNT] = {btnIncId,    btnDecId,          PROPID_FLOW, incPosLstId, incPosNewId, decPosLstId,
                             decPosNewId, itemsLastOffsetId, selNewId,    selLstId,    circularId};
  for (int k = 0; k < G_COUNT; k++) slideIds[k] = {step[k], k};
  sort_prop_slots(slideIds, G_COUNT);
  return true;
}

// The button pointers are kept as numbers in the spinner's own properties. The result is null
// before onAttach stores them and after onDetach deletes them, so callers test it.
Object *SpinnerListBoxBhv::nextButton(Object *o) const
{
  return (Object *)o->stProps.getProp(btnIncId, 0);
}
Object *SpinnerListBoxBhv::prevButton(Object *o) const
{
  return (Object *)o->stProps.getProp(btnDecId, 0);
}

// Flow values 8 and 32 count as vertical; anything else, a missing flow included, is horizontal.
// slide and render repeat this test on values they have gathered, so a change here must be made
// there too.
bool SpinnerListBoxBhv::isVertical(const Object *o)
{
  const long flow = o->stProps.getProp(PROPID_FLOW, 0);
  return flow == 8 || flow == 32;
}

// Reads the text option "circular" from finalProps. The same id in stProps holds something else:
// the number slide writes to say on which side a second copy of the strip is drawn.
bool SpinnerListBoxBhv::isCircular(const Object *o) const
{
  return is_yes(o->finalProps, circularId);
}

// --- attach, detach, layout ---------------------------------------------------------------------

int SpinnerListBoxBhv::onAttach(Object *o)
{
  ObjScene &s = *o->scene;
  s.errorMessage(ObjScene::MSG_NOTE, "attached spinnerListBox");
  o->pushProps();
  Object *btn[2];
  const char *names[2] = {"next", "prev"};
  for (int i = 0; i < 2; i++)
  {
    // The buttons are reached through btnIncId and btnDecId, while each entry of o->child is
    // treated as an option. Index arithmetic on the children relies on that.
    btn[i] = s.createObject(o, -1, -1);
    s.objectPool.addEntity(btn[i]);
    btn[i]->props.setSingleBehaviour("button");
    btn[i]->props.setProp(PROPID_TAG, "button");
    btn[i]->props.setProp(PROPID_CLASS, names[i]);
    btn[i]->props.setProp(PROPID_ID, names[i]);
    btn[i]->props.setProp(PROPID_POSITION, "absolute");
  }
  o->stProps.setProp(btnIncId, (long)btn[0]);
  o->stProps.setProp(btnDecId, (long)btn[1]);
  btn[0]->stProps.bits |= ObjStProps::BIT_NOT_LISTED;
  btn[1]->stProps.bits |= ObjStProps::BIT_NOT_LISTED;

  o->stProps.setProp(PROPID_ITEM_SEL, -1);
  // Runs downwards and overwrites, so the lowest marked option wins: with marks on 1 and 3,
  // itemSel ends as 1.
  for (int i = o->child.size() - 1; i >= 0; i--)
  {
    Object *c = o->child[i];
    c->pushProps();
    // An option without a value takes its text as value, so that the string form of the set and
    // get commands has something to work with.
    if (!c->finalProps.getProp(PROPID_VALUE)) c->props.setProp(PROPID_VALUE, c->finalProps.getProp(PROPID_TEXT));
    c->stProps.bits |= ObjStProps::BIT_NOT_LISTED;
    if (is_yes(c->props, PROPID_SELECTED)) o->stProps.setProp(PROPID_ITEM_SEL, i);
    changed(c);
  }
  // With no mark the first option becomes current; -1 remains for a box without options.
  if (o->stProps.getProp(PROPID_ITEM_SEL, -1) < 0 && o->child.size()) o->stProps.setProp(PROPID_ITEM_SEL, 0);
  o->stProps.setProp(quickUpdateId, 1);
  // Sizes are not known yet, so placing the buttons and options is left to the first afterRecalc
  // that finds this flag.
  o->stProps.setProp(firstId, 1);
  o->applyCss(true, false);
  s.markChanged();
  return 6;
}

void SpinnerListBoxBhv::onDetach(Object *o)
{
  ObjScene &s = *o->scene;
  if (Object *b = nextButton(o)) s.objectPool.delEntity(b);
  if (Object *b = prevButton(o)) s.objectPool.delEntity(b);
  // A slide cut short still leaves the count.
  if (o->stProps.pathBits & SLIDING)
  {
    o->stProps.pathBits &= ~SLIDING;
    // The timer event is shared, so it goes only when no other spinner is still sliding.
    if (--activeSlides <= 0) delEvents(o, BHV_EV_TIMER);
  }
  // Undoes the pushProps done for each option in onAttach or onInsert, then the one for the box
  // itself.
  for (int i = o->child.size() - 1; i >= 0; i--) o->child[i]->popProps();
  o->popProps();
  // Without this, nextButton and prevButton would go on returning the buttons handed to delEntity
  // above.
  o->stProps.delProp(btnIncId);
  o->stProps.delProp(btnDecId);
}

// Acts after positions are known. It lays out the two buttons itself, in the order style, size,
// position, and then does the placement that onAttach, onInsert or onRemove left waiting.
void SpinnerListBoxBhv::afterRecalc(Object *o, int reason)
{
  if (reason != BHV_EV_AFTER_POS || !o->re) return;
  Object *next = nextButton(o), *prev = prevButton(o);
  if (next && prev)
    for (Object *b : {next, prev})
    {
      b->applyCss(true, false);
      b->recalcSize(false);
      b->recalcPos(o->re->pos, -1, -1, false);
    }
  const int sel = (int)o->stProps.getProp(PROPID_ITEM_SEL, -1);
  if (o->stProps.getProp(firstId, 0) == 1)
  {
    // Button places are worked out from the content size along the flow, so that size has to be
    // given rather than derived from the content.
    const uint32_t given = isVertical(o) ? IRenderElem::FLAG_HEIGHT_GIVEN : IRenderElem::FLAG_WIDTH_GIVEN;
    if (!(o->re->flags & given))
      o->scene->errorMessage(ObjScene::MSG_ERROR, "behaviour: '%s' unsupported auto size id='%s'", or_empty(getBhvNameSlow()),
                             or_empty(o->finalProps.getProp(PROPID_ID)));
    // INITIALIZER_INIT makes runSlide go straight to the end state instead of animating. The flag
    // is deleted afterwards, so this branch is taken once per attach.
    runSlide(o, -1, sel, INITIALIZER_INIT, false);
    o->stProps.delProp(firstId);
    o->applyCss(true, false);
    o->scene->markChanged();
    return;
  }
  // -2 means that no change is waiting. -1 cannot serve for that, because it is a valid old index:
  // nothing was selected.
  const long last = o->stProps.getProp(lastSelIndId, -2);
  if (last != -2)
  {
    runSlide(o, (int)last, sel, INITIALIZER_INTERNAL_EVENT, o->stProps.getProp(quickUpdateId, 0) == 1);
    o->stProps.delProp(lastSelIndId);
  }
}

// Past the first layout and with no change of options waiting, the hook only
// lays the buttons out again: the slide runs from the timer, outside the
// pass, and the pass's scroll queries always get no. The answer reads only
// numeric properties and the element's place, so it may be kept.
int SpinnerListBoxBhv::layoutHooksIdle(Object *o, LayoutHelper *out, int max) const
{
  // -1 is returned while afterRecalc still has a first placement or a changed selection to handle,
  // and also when out has no room for two entries. Without buttons the answer is 0, since the hook
  // would then have nothing to lay out.
  if (!o->re || o->stProps.getProp(firstId, 0) == 1 || o->stProps.getProp(lastSelIndId, -2) != -2) return -1;
  Object *next = nextButton(o), *prev = prevButton(o);
  if (!next || !prev) return 0;
  if (max < 2) return -1;
  out[0] = LayoutHelper{next, o->re->pos.x, o->re->pos.y};
  out[1] = LayoutHelper{prev, o->re->pos.x, o->re->pos.y};
  return 2;
}

// --- the slide ----------------------------------------------------------------------------------

void SpinnerListBoxBhv::requestTimer(Object *o)
{
  // One timer entry per spinner: the mask bit is shared by every spinner,
  // so the entry of a second spinner, or of a later slide, is made here.
  bool listed = false;
  for (const ObjScene::TimerEntry &e : o->scene->getTimers())
    if (e.obj == o && e.bhv == this) listed = true;
  if (!listed && (events & BHV_EV_TIMER) && !o->stProps.testBits(ObjStProps::BIT_NO_TIMERS)) o->scene->addTimer(o, this);
  // An object that is already listed gets just the mask bits, so it does not end up with a second
  // entry and a clock that advances twice per frame.
  if (listed)
  {
    events |= BHV_EV_TIMER;
    o->bhvCommonMask |= events;
  }
  else
    setEvents(o, BHV_EV_TIMER);
}

// Sets which buttons are enabled, computes where they belong around the new option, and stores
// start and end values for slide. It then either jumps to the end or starts the clock. It needs
// the elements of the box and of both buttons and does nothing without them. Callers write itemSel
// first; this method does not.
void SpinnerListBoxBhv::runSlide(Object *o, int old_index, int new_index, InitializerType init, bool quick)
{
  Object *next = nextButton(o), *prev = prevButton(o);
  if (!o->re || !next || !prev || !next->re || !prev->re) return;
  ObjScene &s = *o->scene;
  const int n = o->child.size();
  bool next_on, prev_on;
  // The next button lowers the index and prev raises it, as receiveEvent shows, so next is
  // disabled at the first option and prev at the last. With three options: index 0 gives prev
  // alone, 1 gives both, 2 gives next alone. A circular box enables both from two options up.
  if (isCircular(o))
    next_on = prev_on = n >= 2;
  else if (new_index < 1)
    next_on = false, prev_on = n > 1;
  else if (new_index == n - 1)
    next_on = true, prev_on = false;
  else
    next_on = prev_on = true;
  set_enable(next, next_on);
  set_enable(prev, prev_on);

  const IPoint2 content = o->re->getSize();
  const int W = content.x, H = content.y;
  const bool valid = new_index >= 0 && new_index < n;
  // Without a valid option the buttons are placed around a box of 2 by 2. The size of next is used
  // for both buttons.
  const IPoint2 item = valid ? box_size(o->child[new_index]) : IPoint2{2, 2};
  const IPoint2 bsz = next->re->getBoxSize();
  const int iw = item.x, ih = item.y, bw = bsz.x, bh = bsz.y;
  const char *align = o->finalProps.getProp(PROPID_OPTION_ALIGN);
  IPoint2 pn, pp;
  if (!isVertical(o))
  {
    // next sits before the option and prev after it. For W = 200, an option of 100 and buttons of
    // 20, "center" gives next at (200 - 100 - 40) / 2 = 30 and prev at (200 + 100) / 2 = 150,
    // which leaves 50 to 150 for the option. "left" gives 0 and 120, "right" 60 and 180.
    const int Y = (H - bh) / 2;
    if (!align || !strcmp(align, "center"))
      pn = {(W - iw - 2 * bw) / 2, Y}, pp = {(W + iw) / 2, Y};
    else if (!strcmp(align, "left"))
      pn = {0, Y}, pp = {iw + bw, Y};
    else if (!strcmp(align, "right"))
      pn = {W - 2 * bw - iw, Y}, pp = {W - bw, Y};
    else
    {
      // An unknown alignment puts both buttons on the same centred spot and reports an error.
      pn = pp = {(W - bw) / 2, Y};
      s.errorMessage(ObjScene::MSG_ERROR, "behaviour: '%s' invalid optionAlign=%s for object id='%s' with flow=horizontal",
                     or_empty(getBhvNameSlow()), align, or_empty(o->finalProps.getProp(PROPID_ID)));
    }
  }
  else
  {
    // The same sums along y. Here "top" and "bottom" are the accepted words, and "left" or "right"
    // ends in the error branch.
    const int X = (W - bw) / 2;
    if (!align || !strcmp(align, "center"))
      pn = {X, (H - ih - 2 * bh) / 2}, pp = {X, (H + ih) / 2};
    else if (!strcmp(align, "top"))
      pn = {X, 0}, pp = {X, ih + bh};
    else if (!strcmp(align, "bottom"))
      pn = {X, H - 2 * bh - ih}, pp = {X, H - bh};
    else
    {
      pn = pp = {X, (H - bh) / 2};
      s.errorMessage(ObjScene::MSG_ERROR, "behaviour: '%s' invalid optionAlign=%s for object id='%s' with flow=vertical",
                     or_empty(getBhvNameSlow()), align, or_empty(o->finalProps.getProp(PROPID_ID)));
    }
  }
  // Start places are taken from where the buttons are now, relative to the box, and the strip
  // starts from its present offset. A change in the middle of a slide therefore continues from
  // what is on screen instead of jumping back.
  const IPoint2 at = o->re->pos;
  o->stProps.setProp(incPosLstId, pack(next->re->pos.x - at.x, next->re->pos.y - at.y));
  o->stProps.setProp(incPosNewId, pack(pn.x, pn.y));
  o->stProps.setProp(decPosLstId, pack(prev->re->pos.x - at.x, prev->re->pos.y - at.y));
  o->stProps.setProp(decPosNewId, pack(pp.x, pp.y));
  o->stProps.setProp(itemsLastOffsetId, o->stProps.getProp(itemsOffsetId, 0));
  o->stProps.setProp(selLstId, old_index);
  o->stProps.setProp(selNewId, new_index);

  // Both cases land on the end state at once. The quick one, used after an insertion or removal,
  // also leaves before the user handler is told; the initial one still reports its option.
  if (init == INITIALIZER_INIT || quick)
  {
    slide(o, 1);
    changed(o);
    s.markChanged();
    if (!quick) return;
  }
  else
  {
    // A spinner that is already sliding keeps its place in the count, because finishSlide will
    // take it off once. The clock restarts either way.
    if (!(o->stProps.pathBits & SLIDING))
    {
      o->stProps.pathBits |= SLIDING;
      activeSlides++;
    }
    o->stProps.setProp(PROPID_TIMER_TIMENOW, 0);
    requestTimer(o);
  }
  // The handler hears of the selection when the slide starts, not when it ends. It gets null when
  // the index names no option.
  if (ObjScene::IUserEventNotify *h = s.getUserEventHandler())
    h->onGuiEvent(EVENT_SELECT, o, valid ? o->child[new_index] : nullptr, init);
}

// Places the buttons and the strip for fraction t of the way, 0 being the stored start and 1 the
// stored end. Positions are computed from the start values each time, so rounding does not build
// up from step to step.
void SpinnerListBoxBhv::slide(Object *o, float t)
{
  // The step reads all of its state before it writes any: one walk of the set.
  long g[G_COUNT] = {};
  // Each slot starts with the value a missing property should have: 0, or -1 for the two indices.
  g[G_SEL_NEW] = g[G_SEL_LST] = -1;
  gather_st_props(o->stProps, slideIds, G_COUNT, g);
  Object *next = (Object *)g[G_NEXT], *prev = (Object *)g[G_PREV];
  if (!next || !prev || !o->re) return;
  const bool v = g[G_FLOW] == 8 || g[G_FLOW] == 32;
  const int n = o->child.size();
  int nb = 0, pb = 0;
  const int slots[2][2] = {{G_INC_LST, G_INC_NEW}, {G_DEC_LST, G_DEC_NEW}};
  // As getProp2x16 splits a packed place.
  auto unpacked = [&](int slot)
  {
    const uint32_t w = (uint32_t)g[slot];
    return IPoint2{(short)(uint16_t)(w >> 16), (short)(uint16_t)(w & 0xFFFF)};
  };
  Object *btns[2] = {next, prev};
  // Whether the step moved anything the pass or the draw reads.
  bool moved = false;
  for (int i = 0; i < 2; i++)
  {
    const IPoint2 lst = unpacked(slots[i][0]), nw = unpacked(slots[i][1]);
    // A button going from 10 to 30 stands at 15 for t = 0.25. The fraction is cut off, and t = 1
    // gives the end place exactly.
    const IPoint2 p{lst.x + (int)((float)(nw.x - lst.x) * t), lst.y + (int)((float)(nw.y - lst.y) * t)};
    // A button the step leaves where it was needs no restyle: nothing of it changed.
    if (placeButton(btns[i], p.x, p.y))
    {
      changed(btns[i]);
      moved = true;
    }
    // nb becomes the end of the next button and pb the start of prev; the space between them is
    // where options show.
    if (i == 0)
      nb = axis(p, v) + (next->re ? axis(next->re->size, v) : 0);
    else
      pb = axis(p, v);
  }

  const int at = axis(o->re->pos, v);
  const int L = (int)g[G_LAST_OFFSET];
  const int sel_new = (int)g[G_SEL_NEW], sel_lst = (int)g[G_SEL_LST];
  Object *S = sel_new >= 0 && sel_new < n ? o->child[sel_new] : nullptr;
  auto pos_of = [&](Object *c) { return c && c->re ? axis(c->re->pos, v) : at; };
  auto size_of = [&](Object *c) { return c && c->re ? axis(c->re->size, v) : 0; };
  // Offsets count from the start of the box and name the strip point shown in the middle of the
  // gap. An option of size 100 at 200 gives the target 250. L is the offset the slide started
  // from, so D is the direct way.
  const int target = S ? pos_of(S) - at + size_of(S) / 2 : 0;
  const int D = target - L;
  int delta = D;
  long circ = g[G_CIRCULAR];
  Object *first = n ? o->child[0] : nullptr, *last = n ? o->child[n - 1] : nullptr;
  if (t >= 1)
    circ = 0;
  else if (isCircular(o) && S && (circ != 0 || (sel_new == 0 && sel_lst == n - 1) || (sel_new == n - 1 && sel_lst == 0)))
  {
    // B leads to the copy of the strip before the first option, C to the copy after the last, and
    // the shortest way wins. Take three options of 100 at 0, 100 and 200. From last to first, L =
    // 250 and target = 50, so D = -200, B = -500 and C = 300 + 50 - 250 = 100: C is taken and circ
    // is 1. From first to last, L = 50 gives D = 200, B = -100 and C = 500: B is taken and circ is
    // -1.
    const int B = pos_of(S) - pos_of(last) - size_of(S) / 2 - L;
    const int C = (pos_of(last) - at) + size_of(last) + target - L;
    bool took_c;
    if (abs(D) < abs(B))
      took_c = abs(C) < abs(D), delta = took_c ? C : D;
    else
      took_c = abs(C) < abs(B), delta = took_c ? C : B;
    circ = took_c ? 1 : -1;
  }
  int P = (int)((float)delta * t) + L;
  if (circ != 0)
  {
    // True once the gap shows nothing but the copy. With a gap of 100 and a strip of 300 starting
    // at 0, that is P below -50 on the near side and above 350 on the far side.
    const bool passed =
        circ == -1 ? P < (nb - pb) / 2 : (pb - nb) / 2 + (pos_of(last) - at) + size_of(last) + (pos_of(first) - at) < P;
    if (passed)
    {
      // The strip went past its edge: go on from the equivalent place on the direct way.
      circ = 0;
      // Moves the start by one strip length and keeps the same delta, so the picture does not
      // jump. For L = 250, delta = 100 and target = 50, L2 is -50: the old path 250 + 100t becomes
      // -50 + 100t, exactly 300 less. L2 is stored because later steps start from it.
      const int L2 = target - delta;
      moved |= o->stProps.setProp(itemsLastOffsetId, L2);
      P = (int)((float)(target - L2) * t) + L2;
    }
  }
  moved |= o->stProps.setProp(circularId, circ);
  // The shift that brings strip point P to the middle of the gap. For a gap from 50 to 150 and P =
  // 250 it is 100 - 250 = -150, so an option at 200 is drawn from 50 on and fills the gap.
  moved |= o->stProps.setProp(itemsPosId, (nb + pb) / 2 - P);
  moved |= o->stProps.setProp(itemsOffsetId, P);
  // A slow slide moves under a pixel most frames: such a step asks for no pass.
  if (moved) o->scene->markChanged();
}

// Called from timerEvent after its SLIDING test, which keeps the decrement paired with the
// increment in runSlide. The step with t = 1 lands on the end places whatever the frame times
// were.
void SpinnerListBoxBhv::finishSlide(Object *o)
{
  slide(o, 1);
  // The end of a slide changes what the box draws even where the last step moved nothing.
  o->scene->markChanged();
  o->stProps.setProp(PROPID_TIMER_TIMENOW, 0);
  o->stProps.pathBits &= ~SLIDING;
  if (--activeSlides <= 0) delEvents(o, BHV_EV_TIMER);
}

bool SpinnerListBoxBhv::timerEvent(Object *o, float dt)
{
  if (activeSlides <= 0)
  {
    delEvents(o, BHV_EV_TIMER);
    return false;
  }
  // The event is shared, so a spinner at rest can be called while another one slides.
  if (!(o->stProps.pathBits & SLIDING)) return false;
  // The clock alone moves nothing the layout reads.
  const long elapsed = o->stProps.getProp(PROPID_TIMER_TIMENOW, 0) + (long)(int)(dt * 1000);
  o->stProps.setPropUnlaid(PROPID_TIMER_TIMENOW, elapsed);
  const int slide_time = o->finalProps.getPropInt(slideTimeId, 0);
  if (slide_time < 0) o->scene->errorMessage(ObjScene::MSG_ERROR, "behaviour: '%s': slide-time < 0!", or_empty(getBhvNameSlow()));
  // A missing or zero slideTime ends the slide on its first tick; this also keeps the division
  // below away from zero.
  if (slide_time <= 0)
  {
    finishSlide(o);
    return true;
  }
  const float t = (float)elapsed / (float)slide_time;
  if (t < 0)
    slide(o, 0);
  else if (t >= 1)
    finishSlide(o);
  else
    slide(o, t);
  return true;
}

// --- drawing ------------------------------------------------------------------------------------

bool SpinnerListBoxBhv::render(Object *o, int alpha, Tab<Object *> &popups)
{
  // Everything the draw reads of the set, in one walk of it.
  long d[D_COUNT] = {};
  // Without an itemSel nothing may be drawn, and 0 would name the first option.
  d[D_SEL] = -1;
  gather_st_props(o->stProps, drawIds, D_COUNT, d);
  Object *next = (Object *)d[D_NEXT], *prev = (Object *)d[D_PREV];
  if (!next || !prev || !o->re) return false;
  IRenderElem *re = o->re;
  const bool v = d[D_FLOW] == 8 || d[D_FLOW] == 32;
  re->setViewPort();
  if (re->testViewPort())
  {
    re->renderBg(alpha);
    re->renderText(alpha);
    re->renderFg(alpha);
  }
  if (next->re && prev->re)
  {
    const IPoint2 at = re->pos, sz = re->size;
    const IRenderElem::Indentions &pad = re->padding;
    GuiViewPort vp;
    // Limits drawing to the gap between the buttons, with one pixel of overlap on each side: a
    // next button ending at 50 and a prev button starting at 150 give 49 to 151. Across the flow
    // the padding of the box is the limit.
    if (!v)
      vp.left = float(next->re->pos.x + next->re->size.x - 1), vp.top = float(at.y + pad.top),
      vp.right = float(prev->re->pos.x + 1), vp.bottom = float(at.y + sz.y - pad.bottom);
    else
      vp.left = float(at.x + pad.left), vp.top = float(next->re->pos.y + next->re->size.y - 1),
      vp.right = float(at.x + sz.x - pad.right), vp.bottom = float(prev->re->pos.y + 1);
    vp.applied = false;
    vp.isNull = true; // the clip against the current viewport decides
    StdGuiRender::set_viewport(vp);
    const int Q = (int)d[D_ITEMS_POS];
    const IPoint2 content = re->getSize();
    const int n = o->child.size();
    auto draw = [&](Object *c, int shift)
    {
      const IPoint2 b = box_size(c);
      if (!v)
        c->renderObjOffset(alpha, Q + shift, (content.y - b.y) / 2, false);
      else
        c->renderObjOffset(alpha, (content.x - b.x) / 2, Q + shift, false);
    };
    // At rest the current option alone is drawn. During a slide the whole strip is drawn with the
    // same shift, and the viewport cuts off what lies outside the gap.
    if (!(o->stProps.pathBits & SLIDING))
    {
      const int sel = (int)d[D_SEL];
      if (sel >= 0 && sel < n) draw(o->child[sel], 0);
    }
    else if (n)
    {
      for (int i = n - 1; i >= 0; i--) draw(o->child[i], 0);
      const long circ = d[D_CIRCULAR];
      if (circ != 0)
      {
        Object *first = o->child[0], *last = o->child[n - 1];
        auto p = [&](Object *c) { return c->re ? (v ? c->re->pos.y : c->re->pos.x) : (v ? at.y : at.x); };
        auto s = [&](Object *c) { return c->re ? (v ? c->re->size.y : c->re->size.x) : 0; };
        // The second copy lies one full strip length away, before the first option for a negative
        // circ and after the last for a positive one. With three options of 100 in a box at 0 the
        // shift is -300 or 300.
        const int shift = circ < 0 ? -(s(last) + p(last) - p(first)) : s(last) + p(last) - (v ? at.y : at.x);
        for (int i = n - 1; i >= 0; i--) draw(o->child[i], shift);
      }
    }
    // Has to come before the buttons are drawn, as they lie almost entirely outside the gap and
    // would be clipped.
    StdGuiRender::restore_viewport();
  }
  next->render(popups, 0);
  prev->render(popups, 0);
  re->restoreViewPort();
  return true;
}

// --- input --------------------------------------------------------------------------------------

int SpinnerListBoxBhv::sendEventToObj(Object *o, int kind, short x, short y, int btn, bool release, int state)
{
  // Passing an event to a button can lead back into this method; the nested call stops here. Each
  // way out below must clear the flag, or later mouse events would be ignored.
  if (lockedEvent) return 0;
  lockedEvent = true;
  Object *next = nextButton(o), *prev = prevButton(o);
  if (!next || !prev)
  {
    lockedEvent = false;
    return 0;
  }
  ObjScene &s = *o->scene;
  // Copied before the first call, because prev may no longer exist when its uid is needed.
  const int prev_uid = prev->uid;
  char taken = 0;
  int res = s.eventMouse(x, y, kind, btn, state & 0xFF, release, next, taken);
  // A handler may have taken the buttons away.
  if (!get_object_checker().isDeleted(prev_uid)) res |= s.eventMouse(x, y, kind, btn, state & 0xFF, release, prev, taken);
  lockedEvent = false;
  return res;
}

// The box does not change its selection here. It passes the event to both buttons, and a resulting
// click comes back through receiveEvent.
int SpinnerListBoxBhv::mouseLBtn(Object *o, short x, short y, bool release, int state)
{
  return sendEventToObj(o, 1, x, y, 0, release, state);
}

int SpinnerListBoxBhv::mouseExtBtn(Object *o, short x, short y, int btn, bool release, int state)
{
  return sendEventToObj(o, 2, x, y, btn, release, state);
}

int SpinnerListBoxBhv::mouseMove(Object *o, short x, short y, int state)
{
  return sendEventToObj(o, 4, x, y, 0, false, state);
}

int SpinnerListBoxBhv::mouseWheel(Object *o, short, short, bool up, int)
{
  if (is_yes(o->finalProps, PROPID_DISABLE_WHEEL)) return 0;
  Object *b = up ? nextButton(o) : prevButton(o);
  if (!b) return 0;
  // Treated as a click of that button, so the ends, wrapping and marks follow the same rules.
  // Wheel up lowers the index.
  receiveEvent(o, EVENT_CLICK, b, nullptr, INITIALIZER_INPUT);
  return RES_CHANGED;
}

void SpinnerListBoxBhv::regHotKeys(Object *o)
{
  for (int i = 0; i < SC_COUNT; i++)
  {
    const char *text = o->finalProps.getProp(shortcutIds[i]);
    // The default key applies to a missing property; an empty text is passed on as it is.
    o->stProps.setProp(shortcutIds[i], o->scene->regShortcut(text ? text : SHORTCUT_DEFAULTS[i]));
  }
}

void SpinnerListBoxBhv::clearHotKeys(Object *o)
{
  for (int id : shortcutIds) o->stProps.delProp(id);
}

// Passes the key state to the button and leaves the selection alone. A disabled button still
// claims the shortcut but receives nothing.
int SpinnerListBoxBhv::actOnButton(Object *o, Object *btn, bool pressed)
{
  if (!btn) return 0;
  if (btn->stProps.testBits(ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED)) return BHV_RES_HANDLED;
  uint8_t data = pressed ? 1 : 0;
  o->sendEvent(btn, ButtonBhv::EVENT_PRESS_STATE, INITIALIZER_INPUT, &data);
  changed(o);
  o->scene->markChanged();
  return RES_STOP;
}

// Expects an index within the children, which the callers check beforehand. The old mark is
// cleared before the new one is set, so choosing the current option again leaves it marked.
void SpinnerListBoxBhv::select(Object *o, int index, InitializerType init)
{
  const int n = o->child.size();
  const int prev = (int)o->stProps.getProp(PROPID_ITEM_SEL, -1);
  if (prev >= 0 && prev < n) set_mark(o->child[prev], false);
  set_mark(o->child[index], true);
  o->stProps.setProp(PROPID_ITEM_SEL, index);
  runSlide(o, prev, index, init, false);
}

int SpinnerListBoxBhv::processShortcut(Object *o, int combo, bool pressed)
{
  auto in = [&](int sc) { return ObjScene::isShortcutInGroup((int)o->stProps.getProp(shortcutIds[sc], -1), combo); };
  const bool v = isVertical(o);
  // Up or Left goes with next and so towards index 0; Down or Right goes with prev.
  if (in(v ? SC_UP : SC_LEFT)) return actOnButton(o, nextButton(o), pressed);
  if (in(v ? SC_DOWN : SC_RIGHT)) return actOnButton(o, prevButton(o), pressed);
  const int n = o->child.size();
  for (int sc : {SC_HOME, SC_END})
  {
    if (!in(sc)) continue;
    const int target = sc == SC_HOME ? 0 : n - 1;
    // Nothing to do in an empty box or when already there. The key's release ends here too, since
    // the press has made the target current.
    if (!n || o->stProps.getProp(PROPID_ITEM_SEL, -1) == target) return 0;
    select(o, target, INITIALIZER_INPUT);
    changed(o);
    o->scene->markChanged();
    return RES_STOP;
  }
  return 0;
}

// Releases both buttons on a focus change, so that one held down by a shortcut does not stay
// pressed.
int SpinnerListBoxBhv::onFocus(Object *o, Object *, int)
{
  uint8_t released = 0;
  for (Object *b : {nextButton(o), prevButton(o)})
    if (b) o->sendEvent(b, ButtonBhv::EVENT_PRESS_STATE, INITIALIZER_INPUT, &released);
  return 0;
}

int SpinnerListBoxBhv::receiveEvent(Object *o, int event, Object *from, void *, InitializerType init)
{
  Object *next = nextButton(o), *prev = prevButton(o);
  const bool own = from && (from == next || from == prev);
  switch (event)
  {
    case EVENT_CLICK:
    case EVENT_CLICK_REPEAT:
    {
      // Clicks from anything but the two buttons are left to others.
      if (!own) return 0;
      const int n = o->child.size();
      const int e = (int)o->stProps.getProp(PROPID_ITEM_SEL, -1);
      if (e == -1 && !n) return 0;
      int d;
      if (e >= 0 && e < n) set_mark(o->child[e], false);
      // With three options, next takes 1 to 0 and prev takes 1 to 2. At the ends, next on 0 gives
      // 2 and prev on 2 gives 0 when circular; otherwise the index stays. With nothing selected,
      // next starts at the last option and prev at the first.
      if (from == next)
        d = e == -1 ? n - 1 : e > 0 ? e - 1 : (isCircular(o) ? n - 1 : 0);
      else
        d = e == -1 ? 0 : e + 1 >= n ? (isCircular(o) && n > 0 ? 0 : e) : e + 1;
      set_mark(o->child[d], true);
      o->stProps.setProp(PROPID_ITEM_SEL, d);
      // Focus moves to the box when the click follows a pushed event from one of its buttons. The
      // flag is used up, so a later click without a push leaves the focus where it is.
      if (o->stProps.getProp(pushedId, 0))
      {
        o->scene->selectTrg(o, true, true);
        o->stProps.delProp(pushedId);
      }
      runSlide(o, e, d, init, false);
      return RES_STOP;
    }
    case EVENT_PUSHED:
      if (!own) return 0;
      o->stProps.setProp(pushedId, 1);
      return RES_STOP;
    case EVENT_SELECT:
      return BHV_RES_HANDLED;
    default:
      return 0;
  }
}

// --- commands and options -----------------------------------------------------------------------

bool SpinnerListBoxBhv::onCmd(Object *o, int cmd, int type, void *data)
{
  ObjScene &s = *o->scene;
  const int n = o->child.size();
  const char *name = or_empty(getBhvNameSlow());
  // These commands are refused without the warning that ends the method.
  if (cmd >= 6 && cmd <= 18) return false;
  if (data)
  {
    if (cmd == BHVCMD_SET_VALUE && type == CMDTYPE_INT)
    {
      const int i = *(const int *)data;
      if (i < 0 || i >= n)
      {
        s.errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' error in index of children", name);
        return false;
      }
      select(o, i, INITIALIZER_INTERNAL_EVENT);
      s.markChanged();
      return true;
    }
    if (cmd == BHVCMD_SET_VALUE && type == CMDTYPE_STR)
    {
      // Compares without regard to case and from the end, so of two options with equal values the
      // later one is chosen.
      for (int i = n - 1; i >= 0; i--)
      {
        const char *v = o->child[i]->finalProps.getProp(PROPID_VALUE);
        if (!v) v = o->child[i]->props.getProp(PROPID_VALUE);
        if (v && zd_stricmp(v, (const char *)data) == 0)
        {
          select(o, i, INITIALIZER_INTERNAL_EVENT);
          s.markChanged();
          return true;
        }
      }
      return false;
    }
    if (cmd == BHVCMD_GET_VALUE && type == CMDTYPE_INT)
    {
      *(int *)data = (int)o->stProps.getProp(PROPID_ITEM_SEL, -1);
      return true;
    }
    if (cmd == BHVCMD_GET_VALUE && type == CMDTYPE_STR)
    {
      const int i = (int)o->stProps.getProp(PROPID_ITEM_SEL, -1);
      if (i < 0 || i >= n)
      {
        s.errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' error in children index", name);
        return false;
      }
      const char *v = o->child[i]->finalProps.getProp(PROPID_VALUE);
      *(const char **)data = v ? v : o->child[i]->props.getProp(PROPID_VALUE);
      return true;
    }
    if (cmd == BHVCMD_MARK_CHANGED && type == CMDTYPE_BOOL)
    {
      for (Object *b : {nextButton(o), prevButton(o)})
        if (b) b->markFullChanged();
      // At rest one option is visible, so marking it is enough and the caller's flag is cleared.
      // During a slide several options may show, and the flag keeps the value the caller gave it.
      if (!(o->stProps.pathBits & SLIDING))
      {
        const int i = (int)o->stProps.getProp(PROPID_ITEM_SEL, -1);
        if (i >= 0 && i < n) o->child[i]->markFullChanged();
        *(bool *)data = false;
      }
      return true;
    }
    if (cmd == BHVCMD_MODAL_DISABLE && type == CMDTYPE_INT)
    {
      // 1 adds a modal disable to each button and any other value takes one away. The result is
      // false although the command was carried out.
      const bool on = *(const int *)data == 1;
      for (Object *b : {nextButton(o), prevButton(o)})
        if (b) on ? b->incModalDisable() : b->decModalDisable();
      return false;
    }
  }
  s.errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' unsupported cmd: %d, type: %d", name, cmd, type);
  return false;
}

int SpinnerListBoxBhv::onInsert(Object *o, Object *c, int pos)
{
  c->pushProps();
  c->parent = o;
  if (o->stProps.testBits(ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED))
    c->stProps.bits |= ObjStProps::BIT_PARENT_DISABLED;
  while (c->modalDisableCount < o->modalDisableCount) c->incModalDisable();
  // A position outside 0 to the current size appends.
  if (pos < 0 || pos > o->child.size())
    o->child.push_back(c);
  else
    o->child.insert(pos, 1, &c);
  o->invalidateLayout();
  if (!c->finalProps.getProp(PROPID_VALUE)) c->props.setProp(PROPID_VALUE, c->finalProps.getProp(PROPID_TEXT));

  const int n = o->child.size();
  const int a = pos < 0 || pos >= n ? n - 1 : pos;
  const int s = (int)o->stProps.getProp(PROPID_ITEM_SEL, -1);
  const char *mark = c->props.getProp(PROPID_SELECTED);
  const bool selected = mark && *mark;
  int new_sel;
  if (!selected)
  {
    // An unmarked option behind the current one moves no index that matters. Before or at it, the
    // current option shifts up: with itemSel 2, an insertion at 1 makes it 3.
    if (a > s) return 1;
    new_sel = s + 1;
    o->stProps.setProp(quickUpdateId, 1);
  }
  else
  {
    // Where the formerly current option stands after the insertion, so that its mark can be taken
    // off in favour of the new one.
    const int was = a <= s ? s + 1 : s;
    if (was >= 0 && was < n) set_mark(o->child[was], false);
    new_sel = a;
  }
  if (o->stProps.getProp(firstId, 0) == 1) return 1;
  if (new_sel >= 0 && new_sel < n)
  {
    set_mark(o->child[new_sel], true);
    o->stProps.setProp(PROPID_ITEM_SEL, new_sel);
  }
  else
    o->stProps.setProp(PROPID_ITEM_SEL, -1);
  // The new option has no place yet, so the old index is left for afterRecalc, which calls
  // runSlide after the layout.
  o->stProps.setProp(lastSelIndId, s);
  o->scene->markChanged();
  return 1;
}

int SpinnerListBoxBhv::onRemove(Object *o, int index)
{
  ObjScene &s = *o->scene;
  if (index == -1)
  {
    while (o->child.size()) s.delObject(o, o->child.back(), true);
    o->stProps.setProp(quickUpdateId, 1);
    o->stProps.setProp(PROPID_ITEM_SEL, -1);
    runSlide(o, -1, -1, INITIALIZER_INTERNAL_EVENT, false);
    s.markChanged();
    return 1;
  }
  const int n = o->child.size();
  if (index < 0 || index >= n)
  {
    s.errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' error in removing children index", or_empty(getBhvNameSlow()));
    return 1;
  }
  const long sel = o->stProps.getProp(PROPID_ITEM_SEL, -1);
  // Removing an option behind the current one leaves the selection as it is. With itemSel 3,
  // removing 1 gives 2, still the same option; removing 3 also gives 2, now the option before it.
  if (sel >= 0 && index <= sel)
  {
    // The selection stays on the option it named (one index lower); when
    // that option goes, the one before it takes over, or the next one when
    // the first goes. itemSel and the marks are worked out after the removal.
    int keep;
    if (index < sel)
      keep = (int)sel - 1;
    else if (sel > 0)
      keep = (int)sel - 1;
    else
      keep = n > 1 ? 0 : -1;
    // The marks use indices from before the removal: the heir of a removed first option is still
    // child 1 here and becomes 0 afterwards.
    if (index == sel && sel > 0) set_mark(o->child[sel - 1], true);
    if (index == sel && sel == 0 && n > 1) set_mark(o->child[1], true);
    o->stProps.setProp(PROPID_ITEM_SEL, keep);
    o->stProps.setProp(quickUpdateId, 1);
    o->stProps.setProp(lastSelIndId, sel);
    s.markChanged();
  }
  // Comes last because the lines above still need the old order of the children.
  s.delObject(o, o->child[index], true);
  return 1;
}
} // namespace zagui
