// The Linux joystick class driver and its factory.
#include <humanInput/joystickDrv.h>

#include "joystickClassDrv.h"

#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <algorithm>
#include <new>
#include <string.h>

using namespace HumanInput;

namespace
{
// The live drivers, which every hot-plug event reaches.
Tab<HidJoystickClassDriver *> &udev_users()
{
  static Tab<HidJoystickClassDriver *> users(midmem);
  return users;
}

// The node path alone is not enough: another model on the same devnode counts as a different
// device.
bool matches(const UDev::Device &a, const UDev::Device &b)
{
  return strcmp(a.devnode.str(), b.devnode.str()) == 0 && strcmp(a.model.str(), b.model.str()) == 0;
}

// Devices are built by placement new in memory from defaultmem, so they are destroyed and freed in
// two steps instead of with delete.
void delete_device(HidJoystickDevice *d)
{
  d->~HidJoystickDevice();
  memfree_anywhere(d);
}
} // namespace

UDev &HidJoystickClassDriver::udev()
{
  static UDev watcher(&HidJoystickClassDriver::on_device_action, nullptr);
  return watcher;
}

HidJoystickClassDriver::HidJoystickClassDriver(bool exclude_x360, bool remap_as_x360)
    : ChainedJoystickClassDrv(true), devices(midmem), remapAsX360(remap_as_x360), excludeX360(exclude_x360), pending(midmem)
{
  udev_users().push_back(this);
}

// Leaves the list of live drivers first, so that no further action is queued here. After destroy
// the devices are already gone, and this second pass finds an empty list.
HidJoystickClassDriver::~HidJoystickClassDriver()
{
  Tab<HidJoystickClassDriver *> &users = udev_users();
  for (int i = 0; i < (int)users.size(); i++)
    if (users[i] == this)
    {
      users.erase(i);
      break;
    }
  setDefaultJoystick(nullptr);
  unacquireDevices();
  deleteDevices();
  pending.reset();
}

bool HidJoystickClassDriver::init()
{
  if (!udev().init()) return false;
  stg_joy.enabled = false;
  udev().enumerateDevices();
  return true;
}

void HidJoystickClassDriver::deleteDevices()
{
  for (HidJoystickDevice *d : devices) delete_device(d);
  devices.clear();
}

void HidJoystickClassDriver::destroy()
{
  setDefaultJoystick(nullptr);
  unacquireDevices();
  deleteDevices();
  destroyChain();
  this->~HidJoystickClassDriver();
  memfree_anywhere(this);
}

HidJoystickDevice *HidJoystickClassDriver::findDevice(const UDev::Device &desc) const
{
  for (HidJoystickDevice *d : devices)
    if (matches(d->getDesc(), desc)) return d;
  return nullptr;
}

void HidJoystickClassDriver::onDeviceAction(const UDev::Device &desc, UDev::Action action)
{
  if (desc.kind != UDev::JOYSTICK) return;
  HidJoystickDevice *held = findDevice(desc);
  if (action == UDev::ADD)
  {
    if (held)
    {
      held->updateDevice(desc);
      held->setConnected(true);
      return;
    }
    // Only the built device knows whether the X360 layout stood, so it is made first and judged
    // after. Without remapAsX360 every device is kept; with it, only those in the X360 layout, and
    // only while excludeX360 is off.
    HidJoystickDevice *d = new (defaultmem->alloc(sizeof(HidJoystickDevice))) HidJoystickDevice(desc, remapAsX360);
    if ((d->isRemappedAsX360() && !excludeX360) || (!d->isRemappedAsX360() && !remapAsX360))
      devices.push_back(d);
    else
      delete_device(d);
    return;
  }
  if (!held) return;
  debug("joystick %s removed", held->getName());
  // The default goes first, so that nothing keeps pointing at the deleted
  // device and auto default can pick the next pad.
  if (defaultJoystick == held) setDefaultJoystick(nullptr);
  for (int i = 0; i < (int)devices.size(); i++)
    if (devices[i] == held)
    {
      devices.erase(i);
      break;
    }
  delete_device(held);
}

void HidJoystickClassDriver::refreshDeviceList()
{
  configChanged = false;
  // Actions apply in arrival order: a queued REMOVE followed by ADD deletes the old object and
  // builds a new one, so device pointers must not be kept across this call.
  for (const UDevAction &a : pending) onDeviceAction(a.desc, a.action);
  pending.clear();
  if (stg_joy.sortById)
    std::sort(devices.begin(), devices.end(),
              [](const HidJoystickDevice *a, const HidJoystickDevice *b)
              {
                const int c = strcmp(a->getDeviceID(), b->getDeviceID());
                // Equal ids, as with two pads of one model, fall back to the address, so their
                // order stays the same from one sort to the next.
                return c != 0 ? c < 0 : a < b;
              });
}

void HidJoystickClassDriver::on_device_action(const UDev::Device &desc, UDev::Action action, void *)
{
  for (HidJoystickClassDriver *drv : udev_users())
  {
    drv->pending.push_back(UDevAction{desc, action});
    drv->configChanged = true;
    // A removed device is closed at once, which stops its polling, but is deleted only when the
    // queue is applied, so its pointer stays valid until then.
    if (action == UDev::REMOVE)
      if (HidJoystickDevice *d = drv->findDevice(desc)) d->setConnected(false);
  }
}

void HidJoystickClassDriver::updateDevices()
{
  // Polled even while disabled, so that plugs and removals are still queued.
  udev().poll();
  if (!enabled) return;
  updateChain(takeElapsedMs());
}

IGenJoystickClassDrv *HumanInput::createJoystickClassDriver(bool exclude_x360, bool remap_as_x360)
{
  HidJoystickClassDriver *drv =
      new (inimem->alloc(sizeof(HidJoystickClassDriver))) HidJoystickClassDriver(exclude_x360, remap_as_x360);
  if (!drv->init())
  {
    // The constructor has already listed the driver, so a failed start needs the full destroy and
    // not just a release of the memory.
    drv->destroy();
    return nullptr;
  }
  return drv;
}
