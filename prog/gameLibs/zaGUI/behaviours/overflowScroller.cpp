// The "OverflowScroller" behaviour: a too-wide line scrolls to its end and back.
#include "overflowScroller.h"

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/stdBehaviours.h>

#include <math.h>

namespace zagui
{
constinit OverflowScroller overflowScroller_obj;

void register_std_behaviour_overflow()
{
  register_gui_behaviour(&overflowScroller_obj);
}

static const int NOTIFY_VALUE_CHANGED = 0;

bool OverflowScroller::init()
{
  if (!StdBhvBase::init()) return false;
  phasePropId = add_prop_name_id(":overflow_behaviour_move_direction");
  offsetPropId = add_prop_name_id(":overflow_behaviour_offset_x");
  excessPropId = add_prop_name_id(":overflow_behaviour_excess_x");
  speedPropId = add_prop_name_id("move-pixel-per-sec");
  delayPropId = add_prop_name_id("move-delay-time");
  sleepPropId = add_prop_name_id("move-sleep-time");
  fadePropId = add_prop_name_id("fade-out-time");
  const int ids[S_COUNT] = {PROPID_TIMER_FULL_TIME, phasePropId,  delayPropId, PROPID_TIMER_DELTA,
                            excessPropId,           offsetPropId, sleepPropId, fadePropId};
  // One walk of the set reads the timer's whole state.
  for (int k = 0; k < S_COUNT; k++) stateIds[k] = {ids[k], k};
  sort_prop_slots(stateIds, S_COUNT);
  return true;
}

int OverflowScroller::onAttach(Object *obj)
{
  obj->scene->markChanged();
  return 0;
}

void OverflowScroller::start(Object *obj)
{
  ObjStProps &st = obj->stProps;
  const ObjDynProps &fp = obj->finalProps;
  st.setProp(offsetPropId, 0);
  st.setProp(PROPID_TIMER_DELTA, (long)fp.getPropInt(speedPropId, 20) * 4096 / 1000);
  const int sleep = fp.getPropInt(sleepPropId, 1000);
  const int fade = fp.getPropInt(fadePropId, 0);
  st.setProp(delayPropId, fp.getPropInt(delayPropId, 300));
  st.setProp(sleepPropId, sleep);
  st.setProp(fadePropId, fade < sleep ? fade : sleep);
  st.setProp(phasePropId, PHASE_WAIT);
  st.setProp(PROPID_TIMER_FULL_TIME, 0);
  if (!(st.pathBits & ANIMATING))
  {
    st.pathBits |= ANIMATING;
    activeScrolls++;
    // The bit is no property: the idle answer kept for the old one goes by hand.
    obj->invalidateLayout();
  }
  setEvents(obj, BHV_EV_TIMER);
}

void OverflowScroller::stop(Object *obj)
{
  ObjStProps &st = obj->stProps;
  if (st.pathBits & ANIMATING)
  {
    if (--activeScrolls <= 0) delEvents(obj, BHV_EV_TIMER);
    obj->invalidateLayout();
  }
  st.pathBits &= ~ANIMATING;
  st.setProp(offsetPropId, 0);
  // A fade cut short would leave the object dimmed.
  if (st.getProp(PROPID_TRANSP_NOW_RE_1, -1) != -1)
    st.setProp(PROPID_TRANSP_NOW_RE_1, obj->finalProps.getPropInt(PROPID_TRANSP, 100));
}

void OverflowScroller::afterRecalc(Object *obj, int)
{
  IRenderElem *re = obj->re;
  if (!re) return;
  Object *p = obj->parent;
  if (p && p->re)
  {
    const int content_w = p->re->getSize().x;
    const int excess = re->getBoxSize().x - (content_w - (re->pos.x - p->re->pos.x - p->re->padding.left));
    obj->stProps.setProp(excessPropId, excess);
    if (excess > 0)
    {
      if (!(obj->stProps.pathBits & ANIMATING)) start(obj);
    }
    else
      stop(obj);
  }
  re->pos.x -= (int)obj->stProps.getProp(offsetPropId, 0);
}

// Laid out again on the same parent box and at the same origin, the hook
// would find the excess it stored and shift by the offset it last applied
// (a new offset is a tracked write): while scrolling, neither starts it
// again; stopped, with no offset or fade left, stopping again changes
// nothing.
int OverflowScroller::layoutHooksIdle(Object *o, LayoutHelper *, int) const
{
  const ObjStProps &st = o->stProps;
  if (!o->re || !o->parent || !o->parent->re) return -1;
  int excess, offset;
  if (!st.getPropEx(excessPropId, excess) || !st.getPropEx(offsetPropId, offset)) return -1;
  if (st.pathBits & ANIMATING) return excess > 0 ? 0 : -1;
  if (excess > 0 || offset != 0) return -1;
  const long fade = st.getProp(PROPID_TRANSP_NOW_RE_1, -1);
  return fade == -1 || fade == o->finalProps.getPropInt(PROPID_TRANSP, 100) ? 0 : -1;
}

int OverflowScroller::notifyEvent(Object *obj, BhvNotifys what, Object *, InitializerType)
{
  if ((int)what == NOTIFY_VALUE_CHANGED)
  {
    if (obj->stProps.getProp(excessPropId, 0) > 0)
      start(obj);
    else
      stop(obj);
  }
  obj->scene->markChanged();
  return 2;
}

bool OverflowScroller::timerEvent(Object *obj, float dt)
{
  if (activeScrolls <= 0)
  {
    events &= ~BHV_EV_TIMER;
    obj->updateBhvCommonMask();
    return false;
  }
  ObjStProps &st = obj->stProps;
  if (!(st.pathBits & ANIMATING)) return false;
  long v[S_COUNT] = {};
  v[S_PHASE] = PHASE_WAIT;
  const unsigned found = gather_st_props(st, stateIds, S_COUNT, v);
  const long t = v[S_TIME] + (long)(dt * 1000);
  // The clock alone moves nothing the layout reads.
  st.setPropUnlaid(PROPID_TIMER_FULL_TIME, t);
  switch (v[S_PHASE])
  {
    case PHASE_WAIT:
      if (t > v[S_DELAY])
      {
        st.setProp(PROPID_TIMER_FULL_TIME, 0);
        st.setProp(phasePropId, PHASE_MOVE);
      }
      break;
    case PHASE_MOVE:
    {
      const long delta = v[S_DELTA], excess = v[S_EXCESS];
      long offset = delta >= 1 ? t * delta / 4096 : 1000;
      if (offset >= excess)
      {
        offset = excess;
        st.setProp(phasePropId, PHASE_REST);
        st.setProp(PROPID_TIMER_FULL_TIME, 0);
      }
      // The offset is all of the step that the pass and the draw read: a
      // step that keeps it (a slow line moves under a pixel a frame) asks
      // for no pass.
      if (offset != v[S_OFFSET] || !(found & (1u << S_OFFSET)))
      {
        st.setProp(offsetPropId, offset);
        obj->scene->markChanged();
      }
      break;
    }
    case PHASE_REST:
    {
      const long sleep = v[S_SLEEP], fade = v[S_FADE];
      const int transparent = obj->finalProps.getPropInt(PROPID_TRANSP, 100);
      if (t > sleep)
      {
        st.setProp(offsetPropId, 0);
        st.setProp(PROPID_TIMER_FULL_TIME, 0);
        st.setProp(phasePropId, PHASE_WAIT);
        if (fade) st.setProp(PROPID_TRANSP_NOW_RE_1, transparent);
        obj->scene->markChanged();
      }
      else if (fade)
      {
        const double gone = t + fade - sleep > 0 ? double(t + fade - sleep) / fade : 0.0;
        // The draw reads the opacity: no pass, but a frame to draw.
        if (st.setProp(PROPID_TRANSP_NOW_RE_1, (long)floor(transparent * (1.0 - gone)))) note_draw_change();
      }
      break;
    }
    default:
      break;
  }
  return false;
}

void OverflowScroller::onDetach(Object *obj)
{
  stop(obj);
  obj->scene->markChanged();
  ObjStProps &st = obj->stProps;
  for (int id : {(int)PROPID_TIMER_FULL_TIME, (int)PROPID_TIMER_DELTA, phasePropId, excessPropId, speedPropId, sleepPropId})
    st.delProp(id);
}
} // namespace zagui
