// The X11 keyboard class driver, which owns the one keyboard device, and its
// restart procedure.
#include <humanInput/keyboardDrv.h>

#include "keyTables.h"
#include "keyboardDevice.h"

#include <memory/memAlloc.h>
#include <startup/aux_/singleDeviceClassDrv.h>
#include <util/initOnDemand.h>

#include <new>

using namespace HumanInput;

namespace
{
// Brings the keyboard driver up in two stages: the factory clears the shared raw key state and
// constructs the object, then init() builds the key tables, lists the devices and enables the one
// it finds. The restart procedure takes that factory as its way to make the driver, and a single
// start-up call registers the procedure.
class WinKeyboardClassDriver final
    : public SingleDeviceClassDrv<IGenKeyboardClassDrv, IGenKeyboardClient, KeyboardSettings, WinKeyboardDevice>
{
public:
  WinKeyboardClassDriver() : SingleDeviceClassDrv(stg_kbd) {}
  void updateDevices() override {}
  bool isDeviceConfigChanged() const override { return false; }

  bool init()
  {
    stg_kbd.enabled = false;
    init_unix_key_tables();
    refreshDeviceList();
    if (device) enable(true);
    return true;
  }
};

class KeybRestartProcWnd final
    : public ClassDrvRestartProc<IGenKeyboardClassDrv, global_cls_drv_kbd, &createWinKeyboardClassDriver>
{
public:
  const char *procname() override { return "keyboard@WindMsg"; }
};
InitOnDemand<KeybRestartProcWnd, false> kbd_rproc;
} // namespace

IGenKeyboardClassDrv *HumanInput::createWinKeyboardClassDriver()
{
  init_key_to_shift_bit();
  raw_state_kbd = KeyboardRawState();
  // Placement new puts the driver in inimem storage, so a plain delete would not match; destroy()
  // ends it.
  WinKeyboardClassDriver *drv = new (inimem->alloc(sizeof(WinKeyboardClassDriver))) WinKeyboardClassDriver();
  if (!drv->init())
  {
    drv->destroy();
    return nullptr;
  }
  return drv;
}

void zarvo_init_keyboard_win()
{
  add_restart_proc(kbd_rproc.demandInit());
}
