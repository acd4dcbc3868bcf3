// GUI object drawing and hit testing: creating the render element, the
// recursive draw (transparency, rotation, behaviour hooks, popup stages, the
// blend element of transitions), the offset draw of scrolling containers,
// and the point tests of input routing.
//
// A rotated object turns the GUI renderer's view transform for its subtree,
// stores the transform it was drawn under (in pixels) in the scene and
// remembers its index, so a later hit test takes the point back through
// exactly that transform.
#include <gui/guiVertex.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>

#include <string.h>

#include "layoutValues.h"

namespace zagui
{
void Object::renderCreate()
{
  stProps.bits &= ~ObjStProps::BIT_RE_PENDING;
  int type = get_gui_rendelem_type(finalProps.getProp(PROPID_RE_TYPE));
  if (re && re != re2) re->delRef();
  re = nullptr;
  IRenderElem *e = create_gui_rendelem(type);
  stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  re = e;
  if (e)
  {
    e->type = type;
    e->afterCreate(this);
  }
  else
  {
    const char *own = props.getProp(PROPID_RE_TYPE);
    scene->errorMessage(ObjScene::MSG_ERROR, "not 're' created: %s | %d", own ? own : "", type);
  }
}

static int min_int(int a, int b)
{
  return a < b ? a : b;
}

// Asked of every drawn object, and mostly absent: the mask answers first.
static int transparent_of(const Object *o)
{
  return (o->finalProps.presentMask & (uint64_t(1) << (PROPID_TRANSP & 63))) ? o->finalProps.getPropInt(PROPID_TRANSP, 100) : 100;
}

// The blend element takes re's box (moved by d) and fades out; at 0 it goes.
static void render_re2(Object *o, int dx, int dy)
{
  IRenderElem *re2 = o->re2;
  re2->pos = layout_add(o->re->pos, IPoint2{dx, dy});
  re2->size = o->re->size;
  int a = min_int((int)o->stProps.getProp(PROPID_TRANSP_NOW_RE_2, 0), transparent_of(o));
  re2->render(a);
  if (a < 1)
  {
    if (re2 != o->re) re2->delRef();
    o->re2 = nullptr;
  }
}

void Object::render(Tab<Object *> &popups, int stage)
{
  uint32_t bits = stProps.bits;
  if ((bits & (ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE)) ||
      ((bits & ObjStProps::BIT_LAST_STAGE_ONLY) && stage != POPUP_STAGE_LAST))
    return;
  if (stage == POPUP_STAGE_NORMAL && (bits & ObjStProps::BIT_POPUP))
  {
    popups.push_back(this);
    return;
  }

  bool rotated = false;
  float saved_tm[2][3];
  int saved_idx = scene->getCurViewTmIdx();
  if (rotationCs >= -1)
  {
    IPoint2 base = {0, 0};
    if (rotationCs == 0)
    {
      if (re) base = re->pos;
    }
    else if (rotationCs > 0)
    {
      Object *a = this;
      for (int i = 0; i < rotationCs && a; i++) a = a->parent;
      if (a && a->re) base = a->re->pos;
    }
    // Saved as the renderer keeps it (quarter pixels), so restoring is exact.
    GuiVertex::getViewTm(saved_tm, false);
    GuiVertex::setRotViewTm(base.x + rotCentreX, base.y + rotCentreY, rotAngle, 0, true);
    scene->pushViewTm();
    rotated = true;
  }
  viewTmIdx = scene->getCurViewTmIdx();

  bool listed = !(bits & ObjStProps::BIT_NOT_LISTED);
  int alpha = min_int(transparent_of(this), (int)stProps.getProp(PROPID_TRANSP_NOW_RE_1, 100));
  bool drawn_by_bhv = false;
  if (bhvCommonMask & BHV_EV_RENDER)
    for (int i = 0; i < bhv.size() && !drawn_by_bhv; i++)
    {
      IBehaviour *b = bhv[i];
      if (!(b->events & BHV_EV_RENDER)) continue;
      if (listed) scene->addRendObj(this);
      if (b->render(this, alpha, popups))
        drawn_by_bhv = true;
      else
        scene->removeRendObj(this);
    }

  if (!drawn_by_bhv)
  {
    if (re)
    {
      if (re2) render_re2(this, 0, 0);
      re->renderBg(alpha);
      re->setViewPort();
      if (re->testViewPort()) re->renderText(alpha);
      if (listed) scene->addRendObj(this);
    }
    for (int i = 0; i < child.size(); i++)
    {
      child[i]->render(popups, POPUP_STAGE_NORMAL);
    }
    if (re)
    {
      re->restoreViewPort();
      re->renderFg(alpha);
    }
  }

  if (rotated)
  {
    GuiVertex::setViewTm(saved_tm);
    scene->setCurViewTmIdx(saved_idx);
  }
}

void Object::renderObjOffset(int level, int dx, int dy, bool flag)
{
  if (!re) return;
  if (re2) render_re2(this, dx, dy);
  const IPoint2 was = re->pos;
  const int x = layout_add(was.x, dx), y = layout_add(was.y, dy);
  if (!re->testViewPort(x, y, layout_add(x, re->size.x), layout_add(y, re->size.y))) return;
  int alpha = min_int((int)stProps.getProp(PROPID_TRANSP_NOW_RE_1, 100), transparent_of(this));
  re->pos = IPoint2{x, y};
  re->render(alpha);
  re->pos = was;
  if (!stProps.testBits(ObjStProps::BIT_NOT_LISTED)) scene->addRendObj(this);
  for (int i = 0; i < child.size(); i++) child[i]->renderObjOffset(level, dx, dy, flag);
}

bool Object::hitTest(int x, int y)
{
  if (!re || stProps.testBits(ObjStProps::BIT_HIDDEN)) return false;
  if (viewTmIdx >= 0) scene->convertToLocal(viewTmIdx, x, y);
  return re->pointInObj(x, y);
}

bool Object::touchIncHitTest(int x, int y)
{
  if (!re || stProps.testBits(ObjStProps::BIT_HIDDEN)) return false;
  if (viewTmIdx >= 0) scene->convertToLocal(viewTmIdx, x, y);
  return re->squareCrossObj(x, y, scene->touchMargin);
}

bool Object::pointInObj(short x, short y, bool skip_hit_test)
{
  if (!skip_hit_test && hitTest(x, y)) return true;
  if (!(bhvCommonMask & BHV_EV_HIT_AREA)) return false;
  int pt[2] = {x, y};
  for (int i = 0; i < bhv.size(); i++)
    if ((bhv[i]->events & BHV_EV_HIT_AREA) && bhv[i]->onCmd(this, BHV_EV_HIT_AREA, 0, pt)) return true;
  return false;
}

static const uint32_t NOT_PICKED =
    ObjStProps::BIT_POPUP | ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE | ObjStProps::BIT_DISABLED;

Object *Object::getObjUnderPos(short x, short y)
{
  Object *found = nullptr;
  for (int i = 0; i < child.size(); i++)
  {
    Object *c = child[i];
    if (c->stProps.testBits(NOT_PICKED) || modalDisableCount > 0) continue;
    Object *d = c->getObjUnderPos(x, y);
    if (d && d->hitTest(x, y) && !d->stProps.testBits(NOT_PICKED))
      found = d;
    else if (c->hitTest(x, y))
      found = c;
  }
  return found;
}

IPoint2 Object::getScreenPos() const
{
  return re ? re->pos : IPoint2{-1, -1};
}

void Object::sendNotify(BhvNotifys what, InitializerType init)
{
  for (int i = 0; i < bhv.size(); i++) bhv[i]->notifyEvent(this, what, this, init);
  Object *target = parent;
  for (int n = (int)stProps.getProp(PROPID_NOTIFY, 0); target && n > 0; n--) target = target->parent;
  scene->errorMessage(ObjScene::MSG_NOTE, "%p.sendNotify to %p", (void *)this, (void *)target);
  if (!target) return;
  for (int i = 0; i < target->bhv.size(); i++)
    if (target->bhv[i]->notifyEvent(target, what, this, init) == 10) break;
}
} // namespace zagui
