// The launcher's joystick restart procedure: Steam controllers and Linux
// joysticks merged into one composite device.
#include "launcherMain.h"

#include "app.h"

#include <humanInput/compositeJoystick.h>
#include <humanInput/joystickDrv.h>
#include <humanInput/steamGamepadDrv.h>
#include <startup/inpDevDrv.h>

namespace
{
bool default_joystick_connected()
{
  HumanInput::IGenJoystick *joy = global_cls_drv_joy ? global_cls_drv_joy->getDefaultJoystick() : nullptr;
  return joy && joy->isConnected();
}

void set_joystick_flag(bool on)
{
  if (app::properties) app::properties->joystickActive = on;
}
} // namespace

void LauncherJoystickRestartProc::startup()
{
  if (global_cls_drv_joy) return;
  global_cls_composite_drv_joy = HumanInput::CompositeJoystickClassDriver::create();
  if (global_cls_composite_drv_joy)
  {
    global_cls_composite_drv_joy->addClassDrv(HumanInput::createSteamJoystickClassDriver("launcher_steam_controller.vdf"), true);
    global_cls_composite_drv_joy->addClassDrv(HumanInput::createJoystickClassDriver(false, true), true);
    global_cls_drv_joy = global_cls_composite_drv_joy;
  }
  else
    global_cls_drv_joy = HumanInput::createJoystickClassDriver(false, true);
  set_joystick_flag(default_joystick_connected());
}

void LauncherJoystickRestartProc::shutdown()
{
  if (!global_cls_drv_joy) return;
  global_cls_drv_joy->destroy();
  if (global_cls_composite_drv_joy == global_cls_drv_joy) global_cls_composite_drv_joy = nullptr;
  global_cls_drv_joy = nullptr;
  set_joystick_flag(false);
}

LauncherJoystickRestartProc &launcher_joystick_restart_proc()
{
  // Kept for the life of the process: the restart list holds it.
  static LauncherJoystickRestartProc *proc = new LauncherJoystickRestartProc;
  return *proc;
}
