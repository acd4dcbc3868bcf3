// The "button" behaviour's singleton, its registration and its events.
#include "buttonBhv.h"

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ButtonBhv buttonBhv_obj;

void register_std_behaviour_button()
{
  register_gui_behaviour(&buttonBhv_obj);
}

// Deliveries that pass through a covering object or happen outside.
static const int COVERED_OR_OUTSIDE = 0x20000000 | 0x40000000;
static const uint32_t DOUBLE_CLICK = 0x80000000u;

static void send(Object *o, int event, InitializerType init)
{
  o->autoSendEvent(event, init, nullptr, nullptr, nullptr, 0, -1);
}

int ButtonBhv::mouseLBtn(Object *o, short, short, bool release, int state)
{
  if (state & COVERED_OR_OUTSIDE) return 0;
  if (!release)
    send(o, EVENT_PUSHED, INITIALIZER_INPUT);
  else
    send(o, ((uint32_t)state & DOUBLE_CLICK) ? EVENT_CLICK_REPEAT : EVENT_CLICK, INITIALIZER_INPUT);
  return BHV_RES_HANDLED;
}

int ButtonBhv::receiveEvent(Object *o, int event, Object *, void *data, InitializerType init)
{
  if (event != EVENT_PRESS_STATE || !data) return 0;
  uint32_t &flags = o->stProps.pathBits;
  const bool was_pressed = flags & PRESSED;
  if (*(const uint8_t *)data)
  {
    flags |= PRESSED;
    o->markChanged();
    send(o, was_pressed ? EVENT_CLICK_REPEAT : EVENT_PUSHED, init);
    return BHV_RES_HANDLED;
  }
  if (!was_pressed)
  {
    const char *tag = o->finalProps.getProp(PROPID_TAG), *id = o->finalProps.getProp(PROPID_ID);
    o->scene->errorMessage(ObjScene::MSG_NOTE, "bhvButton key not precessed: [%s][%s]", tag ? tag : "", id ? id : "");
    return 0;
  }
  flags &= ~PRESSED;
  o->markChanged();
  send(o, EVENT_CLICK, init);
  return BHV_RES_HANDLED;
}
int ButtonBhv::onAccessKey(Object *o, bool released)
{
  // A key let go over a button that its press never reached (pressed
  // elsewhere, the focus moved onto it since) clicks nothing.
  if (released && !(o->stProps.pathBits & PRESSED)) return 0;
  uint8_t pressed = released ? 0 : 1;
  return receiveEvent(o, EVENT_PRESS_STATE, nullptr, &pressed, INITIALIZER_INPUT);
}
} // namespace zagui
