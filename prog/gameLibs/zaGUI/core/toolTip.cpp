// The tooltip: idle -> pending (hoverOnObj found a new carrier; the delay
// runs) -> shown (timer past the delay, or updateObj at once) -> idle again
// through clearData, unHover of an involved object, or render finding its
// target hidden. Moving between objects whose text comes from one carrier
// keeps the state and the running delay.
#include <zaGUI/toolTip.h>

#include <zaGUI/controlUtils.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/strHashTable.h>

#include "calculator.h"

#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace zagui
{
namespace
{
const uint32_t ST_NO_TIMERS = 0x80000;
// The position mode value that already holds screen coordinates.
const int POSITION_ROOT_MODE = 2;

// Shared by every tooltip: the text shown for a missing "$tag" object, and
// the last place a multi object was put.
char missing_text[128];
IPoint2 last_multi_pos = {0, 0};

// Uid 0 means no object. A stored pointer to a scene object may outlive that object, so its uid is
// tested here before the pointer is used.
bool alive(int uid)
{
  WinAutoLock lock(ObjScene::critSec);
  return uid && !get_object_checker().isDeleted(uid);
}

// Sides are single bits, so the words for pairs are sums: "vertical" is 1 + 2 = 3 and "all" is 15.
// An unknown word gives -1, kept apart from the 0 of "none" so that hoverOnObj can ignore it.
int float_bits(const char *t)
{
  static const struct
  {
    const char *name;
    int bits;
  } modes[] = {{"none", 0},  {"top", 1},      {"bottom", 2},      {"left", 4},
               {"right", 8}, {"vertical", 3}, {"horisontal", 12}, {"all", 15}};
  for (const auto &m : modes)
    if (!strcasecmp(t, m.name)) return m.bits;
  return -1;
}

// The caller owns the copy, and ToolTip releases it with memfree_anywhere.
char *copy_text(const char *t)
{
  const size_t n = strlen(t);
  char *c = (char *)strmem->alloc(n + 1);
  memcpy(c, t, n + 1);
  return c;
}
} // namespace

ToolTip::ToolTip(ObjScene *s) : scene(s)
{
  ownObj = scene->createObject(nullptr, -1, -1);
  ownObj->props.setProp(PROPID_RE_TYPE, "textarea");
  ownObj->props.setProp(PROPID_TAG, "tooltip");
  ownObj->props.setSingleBehaviour("textarea");
  ownObj->props.setProp(PROPID_BORDER, BSID_yes);
  ownObj->props.setProp(PROPID_BG_COLOR, "#FFFFFFFF");
}

ToolTip::~ToolTip()
{
  // The destructor is run by hand and the memory returned through freeMem. multiObj is only
  // borrowed from the carrier's children, so it is not destroyed here.
  if (ownObj)
  {
    ownObj->~Object();
    Object::freeMem(ownObj);
  }
  if (tipText) memfree_anywhere(tipText);
}

// Forgets the object once its uid is dead. Go through this before dereferencing multiObj, above
// all after a host callback.
Object *ToolTip::getMultiObj()
{
  if (multiObj && !alive(multiUid)) multiObj = nullptr, multiUid = 0;
  return multiObj;
}

void ToolTip::afterCssApply()
{
  // Properties hold milliseconds and the timer counts seconds: the default 150 becomes 0.15. A
  // positive timeout on the object to be shown then overrides showDelay, but not defaultShowDelay.
  defaultShowDelay = showDelay = ownObj->finalProps.getPropInt(PROPID_TIMEOUT, 150) * 0.001f;
  Object *t = getMultiObj() ? multiObj : ownObj;
  const int own_delay = t->finalProps.getPropInt(PROPID_TOOLTIP_TIMEOUT, 0);
  if (own_delay > 0) showDelay = own_delay * 0.001f;
  if (!ownObj->finalProps.getProp(PROPID_MAX_WIDTH))
  {
    ownObj->props.setProp(PROPID_MAX_WIDTH, "sw");
    ownObj->finalProps.setProp(PROPID_MAX_WIDTH, "sw");
  }
  updateScreenOffset(t);
}

// Insets the root rectangle equally on opposite sides. With the root at (0, 0), size 1920 x 1080
// and offset (10, 20), the area runs from (10, 20) to (1910, 1060). A missing second value leaves
// dy at 0.
void ToolTip::updateScreenOffset(Object *obj)
{
  rootPos = scene->getRootPos();
  const IPoint2 size = scene->getRootSize();
  int dx = 0, dy = 0;
  if (const char *ofs = obj->finalProps.getProp(PROPID_TOOLTIP_SCREEN_OFFSET))
  {
    Calculator *c = scene->getCalculator();
    dx = Calculator::roundValue(c->calcValue(ofs, 0, obj));
    if (c->isValueValid(ofs, 1)) dy = Calculator::roundValue(c->calcValue(ofs, 1, obj));
  }
  areaMin = IPoint2{rootPos.x + dx, rootPos.y + dy};
  areaMax = IPoint2{rootPos.x + size.x - dx, rootPos.y + size.y - dy};
}

void ToolTip::updateTimerFromObj(Object *obj)
{
  const int ms = obj->finalProps.getPropInt(PROPID_TOOLTIP_TIMEOUT, 0);
  showDelay = ms > 0 ? ms * 0.001f : defaultShowDelay;
}

// Returns true when the object or an ancestor carries a tooltip property, even an empty one.
// Returning false leaves the current state as it was; ending a tip is left to unHover and
// clearData.
bool ToolTip::hoverOnObj(Object *obj, short, short)
{
  if (!obj) return false;
  if (obj->uid == hoveredUid) return true;
  Object *b = obj;
  while (b && !b->finalProps.getProp(PROPID_TOOLTIP)) b = b->parent;
  if (!b) return false;

  const char *t = b->finalProps.getProp(PROPID_TOOLTIP);
  Object *m = nullptr;
  // "$tag" names a child object to show in place of text. Only direct children are searched, case
  // is ignored and the first match wins.
  if (t[0] == '$')
  {
    const char *tag = t + 1;
    for (Object *c : b->child)
    {
      const char *ct = c->props.getProp(PROPID_TAG);
      if (ct && !strcasecmp(ct, tag))
      {
        m = c;
        break;
      }
    }
    if (!m)
    {
      scene->errorMessage(ObjScene::MSG_ERROR, "[ToolTip]: can't find tooltip object '%s'", tag);
      snprintf(missing_text, sizeof(missing_text), "<can't find tooltip object '%s'>", tag);
      t = missing_text;
    }
  }
  const char *float_text = b->finalProps.getProp(PROPID_TOOLTIP_FLOAT);
  // Refreshed before the same-carrier return below, so the float placement follows a carrier that
  // has moved while its tip stays up.
  if (b->re)
  {
    bearerSize = b->re->size;
    bearerPos = b->re->pos;
  }
  updateTimerFromObj(b);

  // Set before the same-carrier return, so that unHover recognises the object now under the
  // cursor.
  hoveredUid = obj->uid;
  if (b->uid == ownerUid) return true;
  ownerUid = b->uid;
  if (tipText) memfree_anywhere(tipText);
  tipText = t[0] ? copy_text(t) : nullptr;
  if (!tipText)
  {
    // clearData also zeroes hoveredUid and ownerUid, so the next hover searches again and picks up
    // a text set in the meantime.
    clearData();
    return true;
  }

  setMultiTooltip(m);
  elapsed = 0;
  // Pending keeps F_IDLE set as well: render returns on that flag, so nothing is drawn while the
  // delay runs.
  flags |= F_IDLE | F_PENDING;
  if (float_text)
  {
    const int bits = float_bits(float_text);
    if (bits >= 0) floatFlags = bits;
  }

  Object *d = m ? m : ownObj;
  if (m)
  {
    m->stProps.bits |= ObjStProps::BIT_LAST_STAGE_ONLY | ObjStProps::BIT_NOT_LISTED;
    m->props.setProp(PROPID_POSITION, BSID_root);
    m->props.setProp(PROPID_DISPLAY, BSID_hide);
  }
  d->props.setProp(PROPID_MIN_WIDTH, (const char *)nullptr);
  d->finalProps.setProp(PROPID_MIN_WIDTH, (const char *)nullptr);
  d->stProps.delProp(PROPID_MIN_WIDTH);
  d->stProps.delProp(PROPID_MAX_WIDTH);
  updateScreenOffset(d);
  return true;
}

void ToolTip::releaseMulti()
{
  Object *m = getMultiObj();
  if (!m) return;
  m->props.setProp(PROPID_DISPLAY, BSID_hide);
  m->props.setProp(PROPID_ORDER_POPUP, BSID_EMPTY);
  m->finalProps.setProp(PROPID_ORDER_POPUP, BSID_EMPTY);
  m->stProps.bits = (m->stProps.bits & ~ObjStProps::BIT_POPUP) | ObjStProps::BIT_OBJ_CHANGED;
  scene->markChanged();
  // The event goes out last, after the object's state is written, and neither caller dereferences
  // the object afterwards.
  if (ObjScene::IUserEventNotify *n = scene->getUserEventHandler())
    n->onGuiEvent(EVENT_TOOLTIP_CLOSE, m, nullptr, INITIALIZER_INPUT);
}

void ToolTip::setMultiTooltip(Object *m)
{
  releaseMulti();
  multiObj = m;
  multiUid = m ? m->uid : 0;
  flags &= ~F_MULTI_LAID;
}

void ToolTip::clearData()
{
  // A shown tip goes: the frame changes without a mark on the scene.
  if (!(flags & F_IDLE)) note_draw_change();
  flags = (flags | F_IDLE) & ~F_PENDING;
  if (tipText) memfree_anywhere(tipText);
  tipText = nullptr;
  floatFlags = hoveredUid = ownerUid = 0;
  bearerSize = bearerPos = IPoint2{0, 0};
  // Must precede the reset of multiObj, through which releaseMulti finds the object to hide and
  // report.
  releaseMulti();
  flags &= ~F_MULTI_LAID;
  multiObj = nullptr;
  multiUid = 0;
}

void ToolTip::unHover(Object *obj)
{
  if (!obj) return;
  if (multiObj && obj->uid == multiUid)
  {
    // The shown object goes: nothing of it may be touched again.
    multiObj = nullptr;
    // With the pointer gone, releaseMulti does nothing inside clearData: no property is written
    // and no close event is sent for this object.
    multiUid = 0;
    clearData();
    return;
  }
  if (obj->uid == hoveredUid || obj->uid == ownerUid) clearData();
}

void ToolTip::showNow()
{
  note_draw_change();
  set_value_str(ownObj, tipText ? tipText : "");
  ownObj->stProps.bits |= ST_NO_TIMERS;
  if (Object *m = getMultiObj())
  {
    if (ObjScene::IUserEventNotify *n = scene->getUserEventHandler())
      n->onGuiEvent(EVENT_TOOLTIP_OPEN, m, nullptr, INITIALIZER_INPUT);
    // Looked up again because the handler may have destroyed the object. It stays hidden until
    // render lays it out.
    if (Object *still = getMultiObj()) still->props.setProp(PROPID_DISPLAY, BSID_hide);
  }
  // Laid out at the origin, so the resulting position is purely the tip's offset from the cursor.
  // With an offset of (12, 16), a cursor at (100, 200) first puts the tip at (112, 216).
  ownObj->recalcPos(IPoint2{0, 0}, -1, -1, false);
  if (ownObj->re) cursorOffset = ownObj->re->pos;
}

void ToolTip::timer(float dt)
{
  elapsed += dt;
  if (!(elapsed > showDelay && (flags & F_PENDING))) return;
  flags &= ~(F_IDLE | F_MULTI_LAID | F_PENDING);
  showNow();
}

void ToolTip::updateObj(Object *obj)
{
  if (!obj || (obj->uid != hoveredUid && obj->uid != ownerUid)) return;
  // Clearing the uids first makes hoverOnObj take its full path and reread the text instead of
  // returning early for a known object.
  clearData();
  hoverOnObj(obj, -1, -1);
  flags &= ~(F_IDLE | F_MULTI_LAID | F_PENDING);
  showNow();
}

IPoint2 ToolTip::calculateTooltipPos(const IPoint2 &cursor)
{
  Object *t = getMultiObj() ? multiObj : ownObj;
  const int w = t->re ? t->re->size.x : 0, h = t->re ? t->re->size.y : 0;
  const int cx = cursor.x, cy = cursor.y, ox = cursorOffset.x, oy = cursorOffset.y;
  const int minX = areaMin.x, minY = areaMin.y, maxX = areaMax.x, maxY = areaMax.y;
  const int bx = bearerPos.x, by = bearerPos.y, bw = bearerSize.x, bh = bearerSize.y;
  int x = cx + ox, y = cy + oy;

  // Sides are tried only if the tip would reach past the carrier's right edge. For a carrier at x
  // 800, 100 wide, a tip 200 wide and an area from 0 to 1000, right fails (1100) and left fits,
  // giving x = 600.
  if (floatFlags && bx + bw < x + w)
  {
    static const int order[] = {FLOAT_RIGHT, FLOAT_LEFT, FLOAT_BOTTOM, FLOAT_TOP};
    int left = floatFlags;
    for (int side : order)
    {
      if (!(left & side)) continue;
      left &= ~side;
      bool fits = false;
      switch (side)
      {
        case FLOAT_RIGHT:
          fits = bx + bw + w < maxX;
          if (fits) x = bx + bw;
          break;
        case FLOAT_LEFT:
          fits = bx - w > minX;
          if (fits) x = bx - w;
          break;
        case FLOAT_BOTTOM:
          fits = by + bh + h < maxY;
          if (fits) y = by + bh;
          break;
        case FLOAT_TOP:
          fits = by - h > minY;
          if (fits) y = by - h;
          break;
      }
      if (fits) break;
      // No allowed side is left, so this one is used although it does not fit. Only its own axis
      // changes; the other keeps the cursor position.
      if (!(left & 15))
      {
        // The last side to try: pushed against that side of the area.
        switch (side)
        {
          case FLOAT_RIGHT:
            x = maxX - w;
            break;
          case FLOAT_LEFT:
            x = minX;
            break;
          case FLOAT_BOTTOM:
            y = maxY - h;
            break;
          case FLOAT_TOP:
            y = minY;
            break;
        }
        break;
      }
    }
  }

  // Over one edge, the tip just slides back. Over both, sliding could put it under the cursor, so
  // other places are tried first.
  const bool x_over = x + w > maxX, y_over = y + h > maxY;
  if (!x_over)
  {
    if (y_over) y = maxY - h;
  }
  else if (!y_over)
    x = maxX - w;
  else
  {
    // Mirrors the tip to the cursor's left: cursor 950, offset 10 and width 200 give 740, so it
    // ends at 940, 10 short of the cursor.
    const int flipped = cx - ox - w;
    bool vertical_rule = true;
    if (flipped >= minX)
      x = flipped, y = maxY - h;
    else if (maxX - w > minX)
      x = maxX - w, y = cy - oy - h;
    else if (w >= maxX)
      x = flipped, y = maxY - h;
    else
    {
      y = maxY - h;
      x = cx >= maxX / 2 ? minX : maxX - w;
      vertical_rule = false;
    }
    // If the tip now starts above the area, it goes to the edge away from the cursor: the top when
    // the cursor is in the lower half, otherwise the bottom.
    if (vertical_rule && h < maxY && y < minY) y = cy >= maxY / 2 ? minY : maxY - h;
  }
  return IPoint2{x, y};
}

void ToolTip::render(const IPoint2 &cursor)
{
  if (flags & F_IDLE) return;
  bool laid_now = false;
  // Runs once per showing, on the first drawn frame; showNow left the object hidden, so its
  // display override is removed before styles and layout are computed.
  if (Object *m = getMultiObj(); m && !(flags & F_MULTI_LAID))
  {
    m->props.setProp(PROPID_DISPLAY, (const char *)nullptr);
    m->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
    m->applyCss(true, false);
    m->renderCreate();
    m->recalcSize(false);
    m->recalcPos(IPoint2{0, 0}, -1, -1, false);
    m->recalcSize(false);
    flags |= F_MULTI_LAID;
    laid_now = true;
  }
  Object *t = getMultiObj() ? multiObj : ownObj;
  if (!t->re) return;
  if ((t->stProps.bits & (ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE | ObjStProps::BIT_DISABLED)) || t->modalDisableCount > 0)
  {
    clearData();
    return;
  }
  IPoint2 p = calculateTooltipPos(cursor);
  if (t != ownObj)
  {
    // The computed position is in screen coordinates; other modes get it relative to the root, so
    // 500 with the root at 100 becomes 400.
    if (t->stProps.getProp(PROPID_POSITION, 0L) != POSITION_ROOT_MODE) p = IPoint2{p.x - rootPos.x, p.y - rootPos.y};
    // An unchanged position skips the layout. A fresh layout forces it, since that left the object
    // at the origin and last_multi_pos may come from another tooltip.
    if (p.x != last_multi_pos.x || p.y != last_multi_pos.y || laid_now)
    {
      t->props.setPropInt2(PROPID_POS, p.x, p.y);
      t->finalProps.setPropInt2(PROPID_POS, p.x, p.y);
      last_multi_pos = p;
      t->recalcPos(p, -1, -1, false);
    }
    Tab<Object *> popups(tmpmem);
    t->render(popups, 2);
    return;
  }
  IRenderElem *re = t->re;
  re->pos = p;
  re->renderBg(100);
  re->setViewPort();
  // Text is drawn only if the viewport test passes, but the viewport is restored either way to
  // pair with setViewPort.
  if (re->testViewPort()) re->renderText(100);
  re->restoreViewPort();
  re->renderFg(100);
}

bool ToolTip::regatherStrTable()
{
  // tipText needs no handling here, being a private copy outside the string pool.
  return ownObj->regatherStrTable();
}
} // namespace zagui
