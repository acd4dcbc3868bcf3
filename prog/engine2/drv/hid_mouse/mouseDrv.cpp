// The X11 mouse class driver, which owns the one mouse device and turns the
// default joystick's R2 into mouse button 0, and its restart procedure.
#include <humanInput/mouseDrv.h>

#include "mouseDevice.h"

#include <memory/memAlloc.h>
#include <startup/aux_/singleDeviceClassDrv.h>
#include <util/initOnDemand.h>

#include <new>

using namespace HumanInput;

namespace
{
// The right trigger R2 of the gamepad layout.
const uint32_t JOY_R2_BIT = 1u << 17;

class WinMouseClassDriver final : public SingleDeviceClassDrv<IGenMouseClassDrv, IGenMouseClient, MouseSettings, WinMouseDevice>
{
public:
  WinMouseClassDriver() : SingleDeviceClassDrv(stg_mouse) {}
  void updateDevices() override;

private:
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

class MouseRestartProcWnd final : public ClassDrvRestartProc<IGenMouseClassDrv, global_cls_drv_mouse, &createWinMouseClassDriver>
{
public:
  const char *procname() override { return "mouse@Windows"; }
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
