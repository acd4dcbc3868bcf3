// The input list walk's scans of misses: from index i of the walk's copy
// of the input list down, each passes over every object whose step of the
// walk comes to nothing and stops at the first one that needs more,
// answering its index (-1: none left). The caller has made sure that no
// touch screen is on, that the live list still has the copy's size and,
// for moves, that no capture is held and the flags are settled.
//
// A press or release also runs, here, the hover walk of each miss above
// the hit (most of what such a walk visits): while the walk answers 0 and
// leaves the list's size and touch mode as they were, and the walk result
// so far is 0 or settled (`quiet`), the walk would only have moved on, so
// the scan does too. Any other outcome stops the scan at that object with
// hover_res set to the walk's answer and hover_off true. The scan's copy of
// the list is the walk's: only the live list can change under it.
//
// miss_scan_plain tests each object in turn as the walk's own step would
// and runs each miss's hover walk afresh. miss_scan_tuned is one form per
// kind of walk and flags (moves, below an object that took the pointer or
// not; presses before the stop and after it), fetches objects ahead, and
// during a press remembers a parent whose walk up came to nothing and a
// behaviour with the default hover hook, so that look-alike siblings pass
// without a walk: the Dispatch case takes about half as long with it. Both
// leave the same objects, flags, results and behaviour calls.
#pragma once

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include <stdint.h>

namespace zagui
{
struct MissScan
{
  Object *const *objs;
  const Tab<Object *> *live;
  const Object *except;
  int list_n, px, py, kind, outside_kind, covered_kind;
};

int miss_scan_tuned(ObjScene &scene, const MissScan &s, int i, char &flags, bool buttons, bool settled, bool quiet,
                    bool &hover_off, uint32_t &hover_res);
int miss_scan_plain(ObjScene &scene, const MissScan &s, int i, char &flags, bool buttons, bool settled, bool quiet,
                    bool &hover_off, uint32_t &hover_res);

inline int miss_scan(ObjScene &scene, const MissScan &s, int i, char &flags, bool buttons, bool settled, bool quiet,
                     bool &hover_off, uint32_t &hover_res)
{
#if ZARVO_PLAIN_PATHS
  return miss_scan_plain(scene, s, i, flags, buttons, settled, quiet, hover_off, hover_res);
#else
  return miss_scan_tuned(scene, s, i, flags, buttons, settled, quiet, hover_off, hover_res);
#endif
}
} // namespace zagui
