// Start-up helpers that act on every input device at once, and the driver
// globals and raw states they reach.
#include <startup/globals.h>
#include <startup/inpDevDrv.h>

#include <string.h>

using namespace HumanInput;

IGenKeyboardClassDrv *global_cls_drv_kbd = nullptr;
IGenMouseClassDrv *global_cls_drv_mouse = nullptr;
IGenJoystickClassDrv *global_cls_drv_joy = nullptr;
KeyboardRawState HumanInput::raw_state_kbd;
PointingRawState HumanInput::raw_state_mouse;

void acquire_all_inpdev()
{
  if (global_cls_drv_kbd) global_cls_drv_kbd->acquireDevices();
  if (global_cls_drv_mouse) global_cls_drv_mouse->acquireDevices();
  if (global_cls_drv_joy) global_cls_drv_joy->acquireDevices();
}

static void clear_kbd(KeyboardRawState &st)
{
  memset(st.bitMask, 0, sizeof(st.bitMask));
  st.shifts = 0;
}

static void clear_mouse(PointingRawState &st)
{
  // The pointer position stays where it is.
  st.buttons = 0;
  st.deltaX = st.deltaY = st.deltaZ = 0;
  for (PointingRawState::Button &b : st.button) b.x = b.y = 0;
}

void reset_all_inpdev(bool release)
{
  if (IGenKeyboardClassDrv *drv = global_cls_drv_kbd)
  {
    for (int i = drv->getDeviceCount() - 1; i >= 0; i--)
    {
      IGenKeyboard *kbd = drv->getDevice(i);
      if (!kbd) continue;
      KeyboardRawState &st = kbd->getRawState();
      if (IGenKeyboardClient *cli = release ? kbd->getClient() : nullptr)
        for (int k = 0; k < 256; k++)
          if (st.isKeyDown(k))
          {
            st.clrKeyDown(k);
            cli->gkcButtonUp(kbd, k);
          }
      clear_kbd(st);
    }
    clear_kbd(raw_state_kbd);
  }
  if (IGenMouseClassDrv *drv = global_cls_drv_mouse)
  {
    for (int i = drv->getDeviceCount() - 1; i >= 0; i--)
    {
      IGenMouse *mouse = drv->getDevice(i);
      if (!mouse) continue;
      PointingRawState &st = mouse->getRawState();
      if (IGenMouseClient *cli = release ? mouse->getClient() : nullptr)
        for (int b = 0; b < 32; b++)
          if (st.buttons & (1u << b))
          {
            st.buttons &= ~(1u << b);
            cli->gmcMouseButtonUp(mouse, b);
          }
      clear_mouse(st);
    }
    clear_mouse(raw_state_mouse);
  }
  if (IGenJoystickClassDrv *drv = global_cls_drv_joy)
  {
    for (int i = drv->getDeviceCount() - 1; i >= 0; i--)
    {
      IGenJoystick *joy = drv->getDevice(i);
      if (!joy) continue;
      JoystickRawState &st = joy->getRawState();
      if (IGenJoystickClient *cli = release ? joy->getClient() : nullptr)
      {
        memset(st.buttons, 0, sizeof(st.buttons));
        cli->stateChanged(joy, i);
      }
      memset(&st, 0, sizeof(st));
    }
  }
}

void destroy_all_inpdev()
{
  if (global_cls_drv_kbd) global_cls_drv_kbd->destroy();
  if (global_cls_drv_mouse) global_cls_drv_mouse->destroy();
  if (global_cls_drv_joy) global_cls_drv_joy->destroy();
  global_cls_drv_kbd = nullptr;
  global_cls_drv_mouse = nullptr;
  global_cls_drv_joy = nullptr;
}
