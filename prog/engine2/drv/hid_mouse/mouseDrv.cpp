// The X11 mouse class driver, which owns the one mouse device and turns the
// default joystick's R2 into mouse button 0, and its restart procedure.
#include <humanInput/mouseDrv.h>

#include "mouseDevice.h"

#include <memory/memAlloc.h>
#include <util/initOnDemand.h>
#include <util/restartProc.h>

#include <new>

using namespace HumanInput;

namespace
{
// The right trigger R2 of the gamepad layout.
const uint32_t JOY_R2_BIT = 1u << 17;

class WinMouseClassDriver final : public IGenMouseClassDrv
{
public:
  void enable(bool en) override
  {
    enabled = en;
    stg_mouse.enabled = en;
  }
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override
  {
    unacquireDevices();
    deleteDevice();
    stg_mouse.present = false;
    this->~WinMouseClassDriver();
    memfree_anywhere(this);
  }
  void refreshDeviceList() override
  {
    unacquireDevices();
    deleteDevice();
    const bool was_enabled = enabled;
    enable(false);
    createDevice();
    enable(was_enabled);
    device->setClient(defClient);
    acquireDevices();
  }
  int getDeviceCount() const override { return device ? 1 : 0; }
  void updateDevices() override;
  IGenMouse *getDevice(int idx) const override { return idx == 0 ? device : nullptr; }
  void useDefClient(IGenMouseClient *cli) override
  {
    defClient = cli;
    if (device) device->setClient(cli);
  }

  void createDevice()
  {
    device = new (defaultmem->alloc(sizeof(WinMouseDevice))) WinMouseDevice();
    stg_mouse.present = true;
  }

private:
  void deleteDevice()
  {
    if (!device) return;
    WinMouseDevice *d = device;
    device = nullptr;
    d->~WinMouseDevice();
    memfree_anywhere(d);
  }
  void joyButton0(bool down)
  {
    if (down)
      raw_state_mouse.buttons |= 1u;
    else
      raw_state_mouse.buttons &= ~1u;
    if (!defClient) return;
    if (down)
      defClient->gmcMouseButtonDown(device, 0);
    else
      defClient->gmcMouseButtonUp(device, 0);
  }

  uint32_t lastJoyButtons = 0; // buttons 0..31 of the joystick mirror as last seen
  WinMouseDevice *device = nullptr;
  IGenMouseClient *defClient = nullptr;
  bool enabled = false;
};

// Only the global mirror's button 0 follows R2; the device's own buttons are
// the X11 pointer's.
void WinMouseClassDriver::updateDevices()
{
  if (device) device->update();
  const uint32_t joy = raw_state_joy.buttons.word[0];
  if (stg_mouse.joyR2AsLeftButton)
  {
    if (joy == lastJoyButtons) return;
    if ((joy ^ lastJoyButtons) & JOY_R2_BIT) joyButton0(joy & JOY_R2_BIT);
    lastJoyButtons = joy;
    return;
  }
  if (lastJoyButtons & JOY_R2_BIT) joyButton0(false);
  lastJoyButtons = 0;
}

class MouseRestartProcWnd final : public SRestartProc
{
public:
  MouseRestartProcWnd() : SRestartProc(5, 100) {}
  const char *procname() override { return "mouse@Windows"; }
  void startup() override { global_cls_drv_mouse = createWinMouseClassDriver(); }
  void shutdown() override
  {
    if (global_cls_drv_mouse) global_cls_drv_mouse->destroy();
    global_cls_drv_mouse = nullptr;
  }
};
InitOnDemand<MouseRestartProcWnd, false> mouse_rproc;
} // namespace

IGenMouseClassDrv *HumanInput::createWinMouseClassDriver()
{
  raw_state_mouse = MouseRawState();
  stg_mouse.enabled = false;
  WinMouseClassDriver *drv = new (inimem->alloc(sizeof(WinMouseClassDriver))) WinMouseClassDriver();
  drv->createDevice();
  drv->enable(false);
  drv->useDefClient(nullptr);
  drv->acquireDevices();
  drv->enable(true);
  return drv;
}

void zarvo_init_mouse_win()
{
  add_restart_proc(mouse_rproc.demandInit());
}
