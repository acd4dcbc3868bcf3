// The X11 keyboard class driver, which owns the one keyboard device, and its
// restart procedure.
#include <humanInput/keyboardDrv.h>

#include "keyTables.h"
#include "keyboardDevice.h"

#include <memory/memAlloc.h>
#include <util/initOnDemand.h>
#include <util/restartProc.h>

#include <new>

using namespace HumanInput;

namespace
{
class WinKeyboardClassDriver final : public IGenKeyboardClassDrv
{
public:
  void enable(bool en) override
  {
    enabled = en;
    stg_kbd.enabled = en;
  }
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override
  {
    unacquireDevices();
    deleteDevice();
    stg_kbd.present = false;
    this->~WinKeyboardClassDriver();
    memfree_anywhere(this);
  }
  void refreshDeviceList() override
  {
    unacquireDevices();
    deleteDevice();
    const bool was_enabled = enabled;
    enable(false);
    device = new (defaultmem->alloc(sizeof(WinKeyboardDevice))) WinKeyboardDevice();
    stg_kbd.present = true;
    enable(was_enabled);
    device->setClient(defClient);
    acquireDevices();
  }
  int getDeviceCount() const override { return device ? 1 : 0; }
  void updateDevices() override {}
  IGenKeyboard *getDevice(int idx) const override { return idx == 0 ? device : nullptr; }
  bool isDeviceConfigChanged() const override { return false; }
  void useDefClient(IGenKeyboardClient *cli) override
  {
    defClient = cli;
    if (device) device->setClient(cli);
  }

  bool init()
  {
    stg_kbd.enabled = false;
    init_unix_key_tables();
    refreshDeviceList();
    if (device) enable(true);
    return true;
  }

private:
  void deleteDevice()
  {
    if (!device) return;
    WinKeyboardDevice *d = device;
    device = nullptr;
    d->~WinKeyboardDevice();
    memfree_anywhere(d);
  }

  WinKeyboardDevice *device = nullptr;
  IGenKeyboardClient *defClient = nullptr;
  bool enabled = false;
};

class KeybRestartProcWnd final : public SRestartProc
{
public:
  KeybRestartProcWnd() : SRestartProc(5, 100) {}
  const char *procname() override { return "keyboard@WindMsg"; }
  void startup() override { global_cls_drv_kbd = createWinKeyboardClassDriver(); }
  void shutdown() override
  {
    if (global_cls_drv_kbd) global_cls_drv_kbd->destroy();
    global_cls_drv_kbd = nullptr;
  }
};
InitOnDemand<KeybRestartProcWnd, false> kbd_rproc;
} // namespace

IGenKeyboardClassDrv *HumanInput::createWinKeyboardClassDriver()
{
  init_key_to_shift_bit();
  raw_state_kbd = KeyboardRawState();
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
