// The input device model's globals (drivers, raw states, settings, key
// tables), the key events every keyboard applies, and the start-up helpers
// that act on every input device at once.
#include <startup/globals.h>
#include <startup/inpDevDrv.h>

#include <string.h>

using namespace HumanInput;

IGenKeyboardClassDrv *global_cls_drv_kbd = nullptr;
IGenMouseClassDrv *global_cls_drv_mouse = nullptr;
IGenJoystickClassDrv *global_cls_drv_joy = nullptr;
KeyboardRawState HumanInput::raw_state_kbd;
MouseRawState HumanInput::raw_state_mouse;
static JoystickRawState initial_joy_state()
{
  JoystickRawState st = {};
  for (int i = 0; i < JoystickRawState::MAX_POV_HATS; i++) st.povAngle[i] = st.povAnglePrev[i] = -1;
  return st;
}
JoystickRawState HumanInput::raw_state_joy = initial_joy_state();
const ButtonBits ButtonBits::ZERO = {};
ButtonBits JoystickRawState::btmp[2] = {};
JoystickSettings HumanInput::stg_joy;
CompositeJoystickClassDriver *global_cls_composite_drv_joy = nullptr;

static ScreenKeyboardProvider screen_keyboard = nullptr;

void HumanInput::reg_cb_show_ime_steam(ScreenKeyboardProvider provider)
{
  screen_keyboard = provider;
}

bool HumanInput::isImeAvailable()
{
  return screen_keyboard != nullptr;
}

bool HumanInput::showScreenKeyboard_IME(const DataBlock &params, ScreenKeyboardDone on_done, void *user_data)
{
  return screen_keyboard && screen_keyboard(params, on_done, user_data);
}
MouseSettings HumanInput::stg_mouse;
KeyboardSettings HumanInput::stg_kbd;
uint8_t HumanInput::key_to_shift_bit[256];
const char *HumanInput::key_name[256];
bool zgs_inpdev_rawinput_mouse_inited = false;
bool zgs_inpdev_rawinput_kbd_inited = false;

void HumanInput::init_key_to_shift_bit()
{
  memset(key_to_shift_bit, 31, sizeof(key_to_shift_bit));
  key_to_shift_bit[42] = 0;  // L.Shift
  key_to_shift_bit[54] = 1;  // R.Shift
  key_to_shift_bit[29] = 2;  // L.Ctrl
  key_to_shift_bit[157] = 3; // R.Ctrl
  key_to_shift_bit[56] = 4;  // L.Alt
  key_to_shift_bit[184] = 5; // R.Alt
}

void HumanInput::kbd_key_down(IGenKeyboard *kbd, KeyboardRawState &state, int key, wchar_t wc)
{
  key &= 0xFF;
  const bool repeat = state.isKeyDown(key);
  const uint32_t shift = 1u << key_to_shift_bit[key];
  state.setKeyDown(key);
  state.shifts |= shift;
  raw_state_kbd.setKeyDown(key);
  raw_state_kbd.shifts |= shift;
  if (IGenKeyboardClient *cli = kbd->getClient()) cli->gkcButtonDown(kbd, key, repeat, wc);
}

void HumanInput::kbd_key_up(IGenKeyboard *kbd, KeyboardRawState &state, int key)
{
  key &= 0xFF;
  const uint32_t shift = 1u << key_to_shift_bit[key];
  state.clrKeyDown(key);
  state.shifts &= ~shift;
  raw_state_kbd.clrKeyDown(key);
  raw_state_kbd.shifts &= ~shift;
  if (IGenKeyboardClient *cli = kbd->getClient()) cli->gkcButtonUp(kbd, key);
}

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

static void clear_mouse(MouseRawState &st)
{
  // The pointer and the touch positions stay where they are.
  st.buttons = 0;
  st.deltaX = st.deltaY = st.deltaZ = 0;
  for (TouchPoint &t : st.touch) t.dx = t.dy = 0;
}

void reset_all_inpdev(bool release)
{
  if (IGenKeyboardClassDrv *drv = global_cls_drv_kbd)
  {
    for (int i = drv->getDeviceCount() - 1; i >= 0; i--)
    {
      IGenKeyboard *kbd = drv->getDevice(i);
      if (!kbd) continue;
      // The states are the devices' own data; the interface only lends them out read-only.
      KeyboardRawState &st = const_cast<KeyboardRawState &>(kbd->getRawState());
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
      MouseRawState &st = const_cast<MouseRawState &>(mouse->getRawState());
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
      JoystickRawState &st = const_cast<JoystickRawState &>(joy->getRawState());
      if (IGenJoystickClient *cli = release ? joy->getClient() : nullptr)
      {
        st.buttons = ButtonBits::ZERO;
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
