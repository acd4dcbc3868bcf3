// The behaviours that the system names but whose logic no description
// gives: each registers under its name with its event mask, so that scenes
// naming it load and keep their ids, and answers every call with the
// interface's defaults (see StdBhvBase). One table holds them all; a
// behaviour that gains its logic leaves the table for a file of its own.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
enum PlaceholderBhv
{
  PH_BAR_STRIP,
  PH_COMBO_BOX,
  PH_DRAG,
  PH_DRAG_DROP,
  PH_DRAGGABLE,
  PH_DROP_DOWN,
  PH_EDIT_WITH_SLIDER,
  PH_EDIT_WITH_SPIN,
  PH_FLOW,
  PH_INCREMENT,
  PH_LIST_BOX,
  PH_MOVE_OBJ,
  PH_RADIO_BUTTON,
  PH_SCREEN_STICK,
  PH_SCROLL_BAR,
  PH_SCROLL_BOX,
  PH_SIZE_OBJ,
  PH_SLIDER,
  PH_SLIDING_BAR,
  PH_SLIDING_LIST,
  PH_SPIN,
  PH_TAB_STRIP,
  PH_TABS,
  PH_TOUCH_AREA,
  PH_WINDOW_SIZE,
  PH_COUNT
};

// The singletons that the registry and get_std_behaviour hand out.
extern StdBhvBase placeholder_bhvs[PH_COUNT];
} // namespace zagui
