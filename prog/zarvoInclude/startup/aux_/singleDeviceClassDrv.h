// The frame of a class driver that owns one device of its class (the X11
// keyboard, the X11 mouse), and the restart procedure that keeps such a
// driver in its global pointer. A refresh makes the device again, marks it
// present in the class's settings record and hands it the default client;
// the driver's enable flag is mirrored into the record; destroy takes the
// device with it. Devices and drivers live in engine memory (placement new,
// memfree_anywhere).
#pragma once

#include <memory/memAlloc.h>
#include <startup/inpDevDrv.h>
#include <util/restartProc.h>

#include <new>

namespace HumanInput
{
// ClassDrv is the class's driver interface, Client its client interface,
// Settings its settings record and Device the device made.
template<class ClassDrv, class Client, class Settings, class Device> class SingleDeviceClassDrv : public ClassDrv
{
public:
  void enable(bool en) override
  {
    enabled = en;
    settings.enabled = en;
  }
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override
  {
    unacquireDevices();
    deleteDevice();
    settings.present = false;
    this->~SingleDeviceClassDrv();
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
  Device *getDevice(int idx) const override { return idx == 0 ? device : nullptr; }
  void useDefClient(Client *cli) override
  {
    defClient = cli;
    if (device) device->setClient(cli);
  }

  void createDevice()
  {
    device = new (defaultmem->alloc(sizeof(Device))) Device();
    settings.present = true;
  }

protected:
  explicit SingleDeviceClassDrv(Settings &record) : settings(record) {}
  // The driver ends through destroy(), as its own type.
  virtual ~SingleDeviceClassDrv() = default;

  void deleteDevice()
  {
    if (!device) return;
    Device *d = device;
    device = nullptr;
    d->~Device();
    memfree_anywhere(d);
  }

  Device *device = nullptr;
  Client *defClient = nullptr;
  bool enabled = false;
  Settings &settings;
};

// Starts the driver that `create` makes into `global`, and destroys it again.
template<class ClassDrv, ClassDrv *&global, ClassDrv *(*create)()> class ClassDrvRestartProc : public SRestartProc
{
public:
  ClassDrvRestartProc() : SRestartProc(5, 100) {}
  void startup() override { global = create(); }
  void shutdown() override
  {
    if (global) global->destroy();
    global = nullptr;
  }
};
} // namespace HumanInput
