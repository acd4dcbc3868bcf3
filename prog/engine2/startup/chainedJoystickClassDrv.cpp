// The chain of joystick class drivers.
#include <startup/aux_/chainedJoystickClassDrv.h>

#include <kernel/refTime.h>

#include <string.h>

namespace HumanInput
{
ChainedJoystickClassDrv::ChainedJoystickClassDrv(bool auto_default) : lastUpdate(ref_time_ticks()), autoDefault(auto_default) {}

void ChainedJoystickClassDrv::enable(bool en)
{
  enabled = en;
  stg_joy.enabled = en;
  lastUpdate = ref_time_ticks();
  if (secondary) secondary->enable(en);
}

void ChainedJoystickClassDrv::acquireDevices()
{
  if (secondary) secondary->acquireDevices();
}

void ChainedJoystickClassDrv::unacquireDevices()
{
  if (secondary) secondary->unacquireDevices();
}

int ChainedJoystickClassDrv::getDeviceCount() const
{
  return ownDeviceCount() + (secondary ? secondary->getDeviceCount() : 0);
}

IGenJoystick *ChainedJoystickClassDrv::getDevice(int idx) const
{
  if (idx < 0) return nullptr;
  const int own = ownDeviceCount();
  if (idx < own) return ownDevice(idx);
  return secondary ? secondary->getDevice(idx - own) : nullptr;
}

IGenJoystick *ChainedJoystickClassDrv::getDeviceByUserId(uint16_t user_id) const
{
  for (int i = 0; i < ownDeviceCount(); i++)
    if (ownDevice(i)->getUserId() == user_id) return ownDevice(i);
  return secondary ? secondary->getDeviceByUserId(user_id) : nullptr;
}

bool ChainedJoystickClassDrv::isDeviceConfigChanged() const
{
  return configChanged || (secondary && secondary->isDeviceConfigChanged());
}

void ChainedJoystickClassDrv::useDefClient(IGenJoystickClient *cli)
{
  defClient = cli;
  for (int i = 0; i < ownDeviceCount(); i++) ownDevice(i)->setClient(cli);
  if (secondary) secondary->useDefClient(cli);
}

void ChainedJoystickClassDrv::setDefaultJoystick(IGenJoystick *joy)
{
  if (joy != defaultJoystick)
  {
    if (joy)
      raw_state_joy = joy->getRawState();
    else
      memset(&raw_state_joy, 0, sizeof(raw_state_joy));
  }
  defaultJoystick = joy;
  if (secondary) secondary->setDefaultJoystick(joy);
}

void ChainedJoystickClassDrv::enableAutoDefaultJoystick(bool enable)
{
  autoDefault = enable;
  if (secondary) secondary->enableAutoDefaultJoystick(enable);
}

IGenJoystickClassDrv *ChainedJoystickClassDrv::setSecondaryClassDrv(IGenJoystickClassDrv *drv)
{
  IGenJoystickClassDrv *prev = secondary;
  secondary = drv;
  if (drv) drv->setDefaultJoystick(defaultJoystick);
  return prev;
}

int ChainedJoystickClassDrv::takeElapsedMs()
{
  const int64_t now = ref_time_ticks();
  const int elapsed = (int)(ref_time_delta_to_usec(now - lastUpdate) / 1000);
  lastUpdate = now;
  return elapsed;
}

void ChainedJoystickClassDrv::updateChain(int elapsed_ms)
{
  if (defaultJoystick || !autoDefault)
    for (int i = 0; i < ownDeviceCount(); i++) updateOwnDevice(i, elapsed_ms, ownDevice(i) == defaultJoystick);
  else
    for (int i = 0; i < ownDeviceCount(); i++)
    {
      IGenJoystick *d = ownDevice(i);
      if (updateOwnDevice(i, elapsed_ms, false) && !defaultJoystick)
      {
        setDefaultJoystick(d);
        if (IGenJoystickClient *cli = d->getClient()) cli->stateChanged(d, i);
      }
    }
  if (secondary)
  {
    secondary->updateDevices();
    if (!defaultJoystick) setDefaultJoystick(secondary->getDefaultJoystick());
  }
}

void ChainedJoystickClassDrv::destroyChain()
{
  stg_joy.present = false;
  if (secondary) secondary->destroy();
  secondary = nullptr;
}
} // namespace HumanInput
