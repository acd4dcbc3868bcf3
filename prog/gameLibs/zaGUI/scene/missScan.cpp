#include "missScan.h"

#include "inputWalk.h"

#include <zaGUI/renderElem.h>

namespace zagui
{
using namespace input_walk;

int miss_scan_plain(ObjScene &scene, const MissScan &s, int i, char &flags, bool buttons, bool settled, bool quiet,
                    bool &hover_off, uint32_t &hover_res)
{
  // Below the stop an unsettled miss still updates the flags: the walk's.
  if (buttons && (flags & F_STOP) && !settled) return i;
  for (; i >= 0; i--)
  {
    Object *o = s.objs[i];
    if (o == s.except) continue;
    if ((*s.live)[i] != o) return i;
    if (o->modalDisableCount > 0) continue;
    const uint32_t bits = o->stProps.bits;
    if (bits & ObjStProps::BIT_PARENT_DISABLED) continue;
    if (o->viewTmIdx >= 0 || !o->re) return i;
    if (!(bits & ObjStProps::BIT_HIDDEN) && o->re->pointInObj(s.px, s.py)) return i;
    if (!o->isValid()) return i;
    if (bits & ObjStProps::BIT_DISABLED) continue;
    const uint32_t m = o->bhvCommonMask;
    if (!buttons)
    {
      const bool covered_move = !(flags & F_TAKEN) && has_kind(m, s.covered_kind);
      if (covered_move || (o->stProps.pathBits & (CH_INSIDE | CH_HOVERED))) return i;
      continue;
    }
    if (has_kind(m, s.outside_kind)) return i;
    if (flags & F_STOP) continue;
    HoverNote note;
    hover_res = (uint32_t)hover_off_walk<false>(scene, o, 0, s.kind, flags, note);
    if (hover_res || !quiet || touch_mode() || s.live->size() != s.list_n)
    {
      hover_off = true;
      return i;
    }
  }
  return -1;
}

namespace
{
// What a press scan keeps between its misses' hover walks.
struct MissWalks
{
  HoverNote note;
  // The parent (null included) whose walk up a sibling found to call
  // nothing and answer nothing, with no capture held or asked for; `none`,
  // which no object's parent or behaviour is, while not quiet.
  const Object *none, *inertParent;
  // A mask and sole behaviour found quiet under that parent: taking the
  // walk's kind but no outside presses, with the default hover hook.
  uint32_t quietMask;
  const void *quietSole;
  bool quiet;
};

// A miss's hover walk run by the scan, out of line; whether the scan
// stops at the object.
__attribute__((noinline)) bool scan_hover_walk(ObjScene &scene, const MissScan &s, Object *o, uint32_t m, char &flags,
                                               MissWalks &w, bool &hover_off, uint32_t &hover_res)
{
  // The flags may gain F_FOCUS_MOVED, which leaves quiet as it was or
  // makes it true: kept as it is, it only sends objects to the lean loop.
  w.note.ran = false;
  hover_res = (uint32_t)hover_off_walk<true>(scene, o, m, s.kind, flags, w.note);
  if (hover_res || !w.quiet || touch_mode() || s.live->size() != s.list_n)
  {
    hover_off = true;
    return true;
  }
  const bool no_capture = !scene.getCapture() && !scene.getCaptureRequest();
  w.inertParent = !w.note.ran && no_capture ? o->parent : w.none;
  w.quietSole = w.none;
  return false;
}

// The scan itself, one form per kind of walk: moves, below an object that
// took the pointer or not; presses and releases before the stop (each miss
// runs its hover walk), and after it, where the flags are settled and a
// miss owes nothing.
template<bool Buttons, bool Stopped, bool Taken, bool HasExcept>
__attribute__((noinline)) int scan_misses(ObjScene &scene, const MissScan &s, int i, char &flags, bool quiet, bool &hover_off,
                                          uint32_t &hover_res)
{
  Object *const *objs = s.objs, *const *live = s.live->data();
  const Object *except = s.except;
  const int px = s.px, py = s.py, kind = s.kind;
  const uint32_t outside_kind = (uint32_t)s.outside_kind, covered_kind = (uint32_t)s.covered_kind;
  MissWalks w;
  w.none = w.inertParent = reinterpret_cast<const Object *>(&w);
  w.quietMask = 0;
  w.quietSole = w.none;
  w.quiet = quiet;
  // Whether the scan goes on past object i.
  auto passes = [&](int i) __attribute__((always_inline))
  {
    Object *o = objs[i];
    if (HasExcept && o == except) return true;
    if (live[i] != o) return false;
    if (o->modalDisableCount > 0) return true;
    const uint32_t bits = o->stProps.bits;
    IRenderElem *re = o->re;
    // Objects disabled or hidden are few: one test keeps them apart.
    const uint32_t rare = ObjStProps::BIT_PARENT_DISABLED | ObjStProps::BIT_HIDDEN | ObjStProps::BIT_DISABLED;
    if (__builtin_expect(bits & rare, 0))
    {
      if (bits & ObjStProps::BIT_PARENT_DISABLED) return true;
      if (o->viewTmIdx >= 0 || !re) return false;
      if (!(bits & ObjStProps::BIT_HIDDEN) && re->pointInObj(px, py)) return false;
      if (!o->isValid()) return false;
      if (bits & ObjStProps::BIT_DISABLED) return true;
    }
    else if (o->viewTmIdx >= 0 || !re || re->pointInObj(px, py) || !o->isValid())
      return false;
    const uint32_t m = o->bhvCommonMask;
    if (!Buttons) return (Taken || !has_kind(m, covered_kind)) && !(o->stProps.pathBits & (CH_INSIDE | CH_HOVERED));
    // A sibling's walk up the same ancestors came to nothing and nothing
    // has changed since: this object's comes to the same when its own
    // step calls nothing either. Most such siblings look alike.
    if (!Stopped && o->parent == w.inertParent && m == w.quietMask && o->bhvSole == w.quietSole && o->bhv.size() == 1)
      return true;
    if (has_kind(m, outside_kind)) return false;
    if (Stopped) return true;
    if (o->parent == w.inertParent)
    {
      if (!has_kind(m, kind)) return true;
      const IBehaviour *sole = o->bhvSole;
      if (sole && o->bhv.size() == 1)
      {
        if (sole == w.note.plain)
        {
          w.quietMask = m;
          w.quietSole = sole;
          return true;
        }
        if (!has_kind(sole->events, kind)) return true;
      }
    }
    if (scan_hover_walk(scene, s, o, m, flags, w, hover_off, hover_res)) return false;
    // The handlers may have moved the list's storage.
    live = s.live->data();
    return true;
  };
  // First lines further ahead, with the second (the behaviour list's size)
  // for a press's hover walks; nearer ones' elements, through the live
  // list, which holds no destroyed object. The last few go without.
  if (i >= 16) do
    {
      const char *f = (const char *)objs[i - 16];
      __builtin_prefetch(f);
      if (Buttons && !Stopped) __builtin_prefetch(f + 64);
      __builtin_prefetch(live[i - 8]->re);
      if (!passes(i)) return i;
    } while (--i >= 16);
  for (; i >= 0; i--)
    if (!passes(i)) return i;
  return -1;
}

// The scan for a walk's kind and flags; i itself when none applies.
template<bool HasExcept>
int scan_for(ObjScene &scene, const MissScan &s, int i, char &flags, bool buttons, bool settled, bool quiet, bool &hover_off,
             uint32_t &hover_res)
{
  // No handler run by a scan changes the taken bit: a hover walk that
  // answers 0 can only add F_FOCUS_MOVED.
  if (!buttons)
    return flags & F_TAKEN ? scan_misses<false, false, true, HasExcept>(scene, s, i, flags, quiet, hover_off, hover_res)
                           : scan_misses<false, false, false, HasExcept>(scene, s, i, flags, quiet, hover_off, hover_res);
  if (!(flags & F_STOP)) return scan_misses<true, false, false, HasExcept>(scene, s, i, flags, quiet, hover_off, hover_res);
  // Below the stop an unsettled miss still updates the flags: the lean loop's.
  if (!settled) return i;
  return scan_misses<true, true, false, HasExcept>(scene, s, i, flags, quiet, hover_off, hover_res);
}
} // namespace

int miss_scan_tuned(ObjScene &scene, const MissScan &s, int i, char &flags, bool buttons, bool settled, bool quiet,
                    bool &hover_off, uint32_t &hover_res)
{
  return s.except ? scan_for<true>(scene, s, i, flags, buttons, settled, quiet, hover_off, hover_res)
                  : scan_for<false>(scene, s, i, flags, buttons, settled, quiet, hover_off, hover_res);
}
} // namespace zagui
