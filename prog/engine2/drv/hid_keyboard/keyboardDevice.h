// The keyboard devices: the platform-neutral part (client, raw state, layout
// and lock words) and the X11 device, a window message component that
// translates the main window's key messages and, when asked, tracks the
// keyboard layout and the lock indicators on a display connection of its own.
#pragma once

#include <osApiWrappers/wndProc.h>
#include <startup/inpDevDrv.h>

#include <stdint.h>

typedef struct _XDisplay Display;

namespace HumanInput
{
class GenericKeyboardDevice : public IGenKeyboard
{
public:
  const KeyboardRawState &getRawState() const override { return state; }
  void setClient(IGenKeyboardClient *cli) override;
  IGenKeyboardClient *getClient() const override { return client; }
  void resetKeys() override;

protected:
  // The client hears `detached`.
  ~GenericKeyboardDevice();

  IGenKeyboardClient *client = nullptr;
  KeyboardRawState state = {};
  const char *layout = ""; // the current layout code
  uint32_t locks = 0;      // the last lock-indicator word
};

// The first two letters (fewer when it is shorter) of entry `group` of a
// comma-separated layout list ("us,ru" and 1: "ru"), in `code`; false when
// the list has fewer entries.
bool layout_code_of_group(const char *list, int group, char code[3]);

// The names under which the keyboard-file library is looked for, in order,
// ending with null. Tests point it elsewhere.
extern const char *const *xkbfile_lib_names;

class WinKeyboardDevice final : public GenericKeyboardDevice, public IWndProcComponent
{
public:
  // Registers the component and opens the display and the keyboard-file
  // library; without either, layout and lock tracking stay off.
  WinKeyboardDevice();
  ~WinKeyboardDevice();

  const char *getName() const override { return "Keyboard@RawInput"; }
  void enableLayoutChangeTracking(bool enable) override;
  void enableLocksChangeTracking(bool enable) override;
  int getKeyCount() const override { return 238; }
  const char *getKeyName(int key) const override { return key_name[key & 0xFF]; }

  RetCode process(void *window, unsigned message, uintptr_t wparam, intptr_t lparam, intptr_t &result) override;

  const char *getLayout() const { return layout; }
  bool canTrackLayout() const { return getNamesProp != nullptr; }
  bool canTrackLocks() const { return display != nullptr; }

private:
  void updateLayout(bool force);
  void checkLocks();
  void notifyLayout();

  bool layoutChangeTracking = false;
  bool locksChangeTracking = false;
  Display *display = nullptr; // own connection, null when it did not open
  void *xkbfileLib = nullptr;
  void *getNamesProp = nullptr; // XkbRF_GetNamesProp
};
} // namespace HumanInput
