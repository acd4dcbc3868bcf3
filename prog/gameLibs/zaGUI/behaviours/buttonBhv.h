// zagui::ButtonBhv: the standard behaviour "button". A mouse press reports
// "pushed" and the release "click" ("click_repeat" for a double-click
// release). Event 33 drives the pressed state from code and keys: its data
// byte 1 presses (a second press repeats), 0 releases and clicks. Events go
// out through the object's auto-send route, so the parent hears them first.
// Its access key (the "accesskey" behaviour beside it) presses it while held
// and clicks it when let go, as the press-state event does.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ButtonBhv final : public StdBhvBase
{
public:
  constexpr ButtonBhv() : StdBhvBase("button", 0x280070B3u) { layoutReuseSafe = true; }

  // The press-state event and the pressed bit of the interaction flags.
  static constexpr int EVENT_PRESS_STATE = 33;
  static constexpr uint32_t PRESSED = 0x40000000u;

  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;
  int receiveEvent(Object *obj, int event, Object *from, void *data, InitializerType init) override;
  int onAccessKey(Object *obj, bool released) override;
};

// The singleton that the registry and get_std_behaviour hand out.
extern ButtonBhv buttonBhv_obj;
} // namespace zagui
