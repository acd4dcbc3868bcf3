// zagui::OverflowScroller: the standard behaviour "OverflowScroller". While
// the object reaches past the right edge of its parent's content area it
// waits, scrolls left at a constant speed until its right edge shows, rests
// (fading out at the end of the rest when asked), jumps back and repeats.
// The shift is applied to the rendered x before the children are placed,
// so they move with the object.
#pragma once

#include "propGather.h"
#include "stdBhvBase.h"

namespace zagui
{
class OverflowScroller final : public StdBhvBase
{
public:
  // The idle answer reads the stored excess and offset, the animating bit and
  // the fade: all but the bit are tracked writes, and start and stop drop the
  // stored layout when they flip it.
  constexpr OverflowScroller() : StdBhvBase("OverflowScroller", 0x1000000u) { layoutIdleTracked = true; }

  static constexpr uint32_t ANIMATING = 0x800000u;
  enum
  {
    PHASE_WAIT,
    PHASE_MOVE,
    PHASE_REST
  };

  bool init() override;
  int onAttach(Object *obj) override;
  void onDetach(Object *obj) override;
  int notifyEvent(Object *obj, BhvNotifys what, Object *from, InitializerType init) override;
  void afterRecalc(Object *obj, int reason) override;
  bool timerEvent(Object *obj, float dt) override;
  int layoutHooksIdle(Object *obj, LayoutHelper *out, int max) const override;

  void start(Object *obj);
  void stop(Object *obj);

  // The timer's state values, in the order of their slots.
  enum
  {
    S_TIME,
    S_PHASE,
    S_DELAY,
    S_DELTA,
    S_EXCESS,
    S_OFFSET,
    S_SLEEP,
    S_FADE,
    S_COUNT
  };

  // Objects whose scrolling runs; the timer bit is kept only while above 0.
  int activeScrolls = 0;
  int phasePropId = -1, offsetPropId = -1, excessPropId = -1;
  int speedPropId = -1, delayPropId = -1, sleepPropId = -1, fadePropId = -1;
  // The state's ids ascending, each with its slot.
  PropSlot stateIds[S_COUNT] = {};
};

// The singleton that the registry and get_std_behaviour hand out.
extern OverflowScroller overflowScroller_obj;
} // namespace zagui
