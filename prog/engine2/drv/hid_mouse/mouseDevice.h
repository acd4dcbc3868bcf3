// The mouse devices: the platform-neutral part (client, raw state, clip
// rectangle, wheel accumulation, button names) and the X11 device, a window
// message component that follows the main window's pointer.
#pragma once

#include <generic/zar_tab.h>
#include <osApiWrappers/wndProc.h>
#include <startup/inpDevDrv.h>

#include <stdint.h>

namespace HumanInput
{
class GenericMouseDevice : public IGenMouse
{
public:
  const MouseRawState &getRawState() const override { return state; }
  void setClient(IGenMouseClient *cli) override;
  IGenMouseClient *getClient() const override { return client; }
  int getBtnCount() const override { return 7; }
  const char *getBtnName(int idx) const override;
  void setClipRect(int l, int t, int r, int b) override;
  void hideMouseCursor(bool hide) override { mouseCursorHidden = hide; }
  bool isMouseCursorHidden() override { return mouseCursorHidden; }
  bool isLeftHanded() const override { return leftHanded; }

protected:
  // The client hears `detached`.
  ~GenericMouseDevice();
  // The position clamped into the clip rectangle.
  void clampToClip();

  bool mouseCursorHidden = true; // the wish to hide the system cursor
  bool leftHanded = false;
  IGenMouseClient *client = nullptr;
  MouseRawState state = {};
  int32_t wheelAccum = 0; // wheel steps not reported yet
  int32_t clipLeft = 0, clipTop = 0, clipRight = 1024, clipBottom = 1024;
};

class WinMouseDevice final : public GenericMouseDevice, public IWndProcComponent
{
public:
  // Registers the component, reads the pointer into the state and the mirror
  // and hides the cursor.
  WinMouseDevice();
  ~WinMouseDevice();

  const char *getName() const override { return "Mouse@RawInput"; }
  void setRelativeMovementMode(bool enable) override;
  bool getRelativeMovementMode() override { return relativeMovementMode; }
  void setPosition(int x, int y) override;
  void setMouseCapture(void *) override {}
  void releaseMouseCapture() override {}
  bool isPointerOverWindow() override { return pointerOverWindow || relativeMovementMode; }
  void hideMouseCursor(bool hide) override;

  RetCode process(void *window, unsigned message, uintptr_t wparam, intptr_t lparam, intptr_t &result) override;
  // The per-act step: its touch timers are never armed on X11.
  void update() {}

  // Extended pointers (touch sources, which X11 does not deliver): a touch of
  // a screen area, its movement, and presses of pointers that hold no area,
  // which act as buttons 1 and up.
  bool testScreenJoyHit(int x, int y, int pointer_id);
  void mouseMoveExt(int x, int y, int pointer_id);
  void mouseExtBtn(int pointer_id, bool down);
  // Moves the pointer without telling the client.
  void deviceSetPosition(int x, int y);

private:
  void onMove(bool is_move_msg);
  // Stores whether the pointer is over the window, showing or hiding the
  // cursor when that changed.
  void setPointerOver(bool over);

  bool relativeMovementMode = false;
  bool pointerOverWindow = false; // at the last query
  Tab<int16_t> extPointerIds;     // pointer per extended button, -32768 for a free entry
};
} // namespace HumanInput
