// What the input list walk and its scans share: the dispatch's kinds, flags
// and result bits, and the hover walk that a miss above the hit of a press
// runs up its ancestors (ObjScene::hoverOffWalk, inline here for the walk
// and the scans, which run it for most objects of a press).
#pragma once

#include "hoverSlot.h"
#include "liveWatch.h"

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include <startup/inpDevDrv.h>

#include <stdint.h>

namespace zagui
{
namespace input_walk
{
// Chain word: pointer states. 0x20000 marks the hover chain; the dispatch itself never tests it.
const uint32_t CH_INSIDE = 0x40000, CH_PRESSED = 0x40000000u, CH_HOVERED = 0x80000000u;
// Own state word: event-transparent.
const uint32_t ST_EVENT_TRANSPARENT = 0x40000000u;

// Dispatch kinds.
const int K_LBTN = 0x1, K_EXT = 0x2, K_MOVE = 0x4, K_COVERED = 0x10, K_OUTSIDE = 0x20, K_HOVER = 0x40, K_DBL = 0x80;
const int K_BUTTONS = K_LBTN | K_EXT, K_MOVES = K_MOVE | K_HOVER;
// State word additions.
const uint32_t S_DBL = 0x80000000u, S_OUTSIDE = 0x40000000u, S_COVERED = 0x20000000u, S_MOVE_OUTSIDE = 0x60000000u;
// The scene's result bits.
const uint32_t R_OPAQUE = 0x80000000u, R_TOOK = 0x40000000u, R_HOVER = 0x20000000u, R_FOCUSED = 0x10000000u;
const uint32_t R_ALL = R_OPAQUE | R_TOOK | R_HOVER;
const uint32_t R_CONSUMED = BHV_RES_HANDLED | R_ALL;
// The flag byte of one mouse event.
const char F_SKIP_POPUPS = 0x1, F_TAKEN = 0x2, F_CURSOR_SET = 0x4, F_STOP = 0x8, F_COVERED = 0x20, F_FOCUS_MOVED = 0x40;

inline bool is_hidden(const Object *o)
{
  return o->stProps.bits & (ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE);
}
inline bool is_disabled(const Object *o)
{
  return o->stProps.bits & (ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED);
}
inline bool has_kind(uint32_t mask, int kind)
{
  return (mask & (uint32_t)kind) == (uint32_t)kind;
}
inline bool touch_mode()
{
  return HumanInput::stg_mouse.touchScreen;
}

// What a hover walk learned on its way: the last behaviour found to have
// the default mouseHover, and whether any handler ran.
struct HoverNote
{
  const IBehaviour *plain = nullptr;
  bool ran = false;
};

// The hover walk's step over a behaviour list of other than one entry,
// out of line to keep the common path's registers free; whether the
// object is still alive.
inline __attribute__((noinline)) bool hover_off_list(Object *o, int kind, uint32_t &total, bool &answered, HoverNote &note)
{
  LiveWatch live(o);
  for (int i = o->bhv.size() - 1; i >= 0; i--)
  {
    if (i >= o->bhv.size()) continue;
    IBehaviour *b = o->bhv[i];
    if (!has_kind(b->events, kind)) continue;
    note.ran = true;
    note.plain = nullptr;
    if (int h = b->mouseHover(o, false))
    {
      total |= R_HOVER | (uint32_t)h;
      answered = true;
    }
    // The walk goes up from here: a deleted object has no parent to follow.
    if (!live.alive()) return false;
  }
  return true;
}

// One step of the hover walk, on an object whose behaviours take the
// event: its behaviours' mouseHover(false), then the capture request
// committed. Whether the object is still alive.
__attribute__((always_inline)) inline bool hover_off_step(ObjScene &s, Object *o, int kind, uint32_t &total, bool &answered,
                                                          HoverNote &note)
{
  IBehaviour *sole = o->bhvSole;
  if (sole && o->bhv.size() == 1)
  {
    // The common one-behaviour list, read from the object's first line.
    if (has_kind(sole->events, kind) && sole != note.plain)
    {
      if (hover_is_default(sole))
        note.plain = sole;
      else
      {
        // A handler may change any behaviour list, so what was noted goes.
        note.ran = true;
        note.plain = nullptr;
        LiveWatch live(o);
        if (int h = sole->mouseHover(o, false))
        {
          total |= R_HOVER | (uint32_t)h;
          answered = true;
        }
        if (!live.alive()) return false;
      }
    }
  }
  else if (!hover_off_list(o, kind, total, answered, note))
    return false;
  s.commitCaptureRequest();
  return true;
}

// ObjScene::hoverOffWalk, inline here: the list walk runs it for every
// missed object above the hit of a press or release. With FirstChecked
// the caller has found obj valid, enabled and under no modal, and read
// its behaviour mask into m, so the first step skips those tests.
template<bool FirstChecked>
__attribute__((always_inline)) inline int hover_off_walk(ObjScene &s, Object *obj, uint32_t m, int kind, char &flags,
                                                         HoverNote &note)
{
  s.focusSetByClick = false;
  uint32_t total = 0;
  Object *o = obj;
  bool answered = false;
  if (FirstChecked)
  {
    const Object *cap = s.getCapture();
    if ((!cap || cap == o) && has_kind(m, kind))
    {
      if (!hover_off_step(s, o, kind, total, answered, note)) return (int)total;
    }
    o = answered ? nullptr : o->parent;
  }
  for (; o && o->isValid(); o = o->parent)
  {
    const Object *cap = s.getCapture();
    if (cap && cap != o) continue;
    if (!has_kind(o->bhvCommonMask, kind) || is_disabled(o) || o->modalDisableCount > 0) continue;
    // The walk goes up from here: a deleted object has no parent to follow.
    if (!hover_off_step(s, o, kind, total, answered, note)) return (int)total;
    if (answered) break;
  }
  if (s.focusSetByClick) flags |= F_FOCUS_MOVED;
  return (int)total;
}
} // namespace input_walk
} // namespace zagui
