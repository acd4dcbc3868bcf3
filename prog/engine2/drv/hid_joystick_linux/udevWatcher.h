// The udev watcher: finds the machine's input devices and reports their
// arrival and removal, classed as keyboard, mouse or joystick, to one
// callback. libudev is opened at run time; without it joysticks are off.
// Main thread only.
#pragma once

#include <util/simpleString.h>

#include <libudev.h>
#include <stdint.h>

namespace HumanInput
{
class UDev
{
public:
  enum Action
  {
    ADD = 0,
    REMOVE = 1,
  };
  enum Kind
  {
    KEYBOARD = 0,
    MOUSE = 1,
    JOYSTICK = 2,
  };
  // One device as a callback sees it; the receiver copies what it keeps.
  struct Device
  {
    uint16_t bustype = 0, vendor = 0, product = 0, version = 0; // the evdev input id
    SimpleString name, devnode, model;                          // model: the udev property "ID_MODEL"
    int kind = KEYBOARD;
  };
  typedef void (*Callback)(const Device &desc, Action action, void *user_data);

  UDev(Callback cb, void *user_data) : callback(cb), userData(user_data) {}
  ~UDev();
  UDev(const UDev &) = delete;
  UDev &operator=(const UDev &) = delete;

  // Opens the library, creates the context and a monitor of the "input"
  // subsystem; true while receiving. Later calls return at once.
  bool init();
  // Opens the library without creating anything; false when one is open already.
  bool loadLibrary();
  // Reports every present input device as an add.
  void enumerateDevices();
  // Reports the monitor's pending events without blocking; the last readiness result.
  int poll();
  void onDeviceAction(udev_device *dev, Action action);

private:
  bool openLibrary();

  udev *ctx = nullptr;
  udev_monitor *monitor = nullptr;
  void *lib = nullptr;
  bool receiving = false;
  Callback callback;
  void *userData;
};

// Resolves the 20 libudev entry points from an open library; false at the first missing one.
bool load_udev_api(void *lib);
// Opens a library by name for the watcher; tests hand it theirs.
extern void *(*udev_lib_open)(const char *name);
// Whether the node reports any absolute axis.
bool is_device_joystick(const char *node);

// The libudev entry points, resolved by load_udev_api.
extern decltype(&::udev_new) udev_new;
extern decltype(&::udev_unref) udev_unref;
extern decltype(&::udev_device_new_from_syspath) udev_device_new_from_syspath;
extern decltype(&::udev_device_get_action) udev_device_get_action;
extern decltype(&::udev_device_get_devnode) udev_device_get_devnode;
extern decltype(&::udev_device_get_property_value) udev_device_get_property_value;
extern decltype(&::udev_device_unref) udev_device_unref;
extern decltype(&::udev_monitor_new_from_netlink) udev_monitor_new_from_netlink;
extern decltype(&::udev_monitor_unref) udev_monitor_unref;
extern decltype(&::udev_monitor_filter_add_match_subsystem_devtype) udev_monitor_filter_add_match_subsystem_devtype;
extern decltype(&::udev_monitor_enable_receiving) udev_monitor_enable_receiving;
extern decltype(&::udev_monitor_get_fd) udev_monitor_get_fd;
extern decltype(&::udev_monitor_receive_device) udev_monitor_receive_device;
extern decltype(&::udev_enumerate_new) udev_enumerate_new;
extern decltype(&::udev_enumerate_unref) udev_enumerate_unref;
extern decltype(&::udev_enumerate_add_match_subsystem) udev_enumerate_add_match_subsystem;
extern decltype(&::udev_enumerate_scan_devices) udev_enumerate_scan_devices;
extern decltype(&::udev_enumerate_get_list_entry) udev_enumerate_get_list_entry;
extern decltype(&::udev_list_entry_get_name) udev_list_entry_get_name;
extern decltype(&::udev_list_entry_get_next) udev_list_entry_get_next;
} // namespace HumanInput
