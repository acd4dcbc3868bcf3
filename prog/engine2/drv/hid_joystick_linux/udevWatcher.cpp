// The udev watcher. Every device of the "input" subsystem, enumerated at
// start or reported by the monitor later, is classed by its udev properties
// (joystick before mouse before keyboard) or, failing those, by whether its
// node has absolute axes, and described from its node (input id and name).
#include "udevWatcher.h"

#include "evdevIo.h"

#include <kernel/log.h>
#include <osApiWrappers/dll.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>

namespace HumanInput
{
// Binds libudev through function pointers shared by the whole process, then turns its device
// objects into Device records for one callback. init opens the library, fills the pointers and
// starts the monitor. After that enumerateDevices handles what is present and poll what arrives
// later, and both end in onDeviceAction, which filters, classes and describes a device. The
// pointers stay null until load_udev_api fills them, so the other calls rely on an opened library.
// The UDev object owns the library handle, context and monitor until its destructor runs.
decltype(&::udev_new) udev_new = nullptr;
decltype(&::udev_unref) udev_unref = nullptr;
decltype(&::udev_device_new_from_syspath) udev_device_new_from_syspath = nullptr;
decltype(&::udev_device_get_action) udev_device_get_action = nullptr;
decltype(&::udev_device_get_devnode) udev_device_get_devnode = nullptr;
decltype(&::udev_device_get_property_value) udev_device_get_property_value = nullptr;
decltype(&::udev_device_unref) udev_device_unref = nullptr;
decltype(&::udev_monitor_new_from_netlink) udev_monitor_new_from_netlink = nullptr;
decltype(&::udev_monitor_unref) udev_monitor_unref = nullptr;
decltype(&::udev_monitor_filter_add_match_subsystem_devtype) udev_monitor_filter_add_match_subsystem_devtype = nullptr;
decltype(&::udev_monitor_enable_receiving) udev_monitor_enable_receiving = nullptr;
decltype(&::udev_monitor_get_fd) udev_monitor_get_fd = nullptr;
decltype(&::udev_monitor_receive_device) udev_monitor_receive_device = nullptr;
decltype(&::udev_enumerate_new) udev_enumerate_new = nullptr;
decltype(&::udev_enumerate_unref) udev_enumerate_unref = nullptr;
decltype(&::udev_enumerate_add_match_subsystem) udev_enumerate_add_match_subsystem = nullptr;
decltype(&::udev_enumerate_scan_devices) udev_enumerate_scan_devices = nullptr;
decltype(&::udev_enumerate_get_list_entry) udev_enumerate_get_list_entry = nullptr;
decltype(&::udev_list_entry_get_name) udev_list_entry_get_name = nullptr;
decltype(&::udev_list_entry_get_next) udev_list_entry_get_next = nullptr;

void *(*udev_lib_open)(const char *name) = &os_dll_load;
} // namespace HumanInput

using namespace HumanInput;

// Fills the pointers in table order and stops at the first symbol not found. The slots before that
// one already point into lib, which openLibrary then closes, so after a false result none of the
// pointers may be called.
bool HumanInput::load_udev_api(void *lib)
{
  // The slot is written as a void *, which relies on function and data pointers sharing one
  // representation, as they do on Linux.
  struct Entry
  {
    const char *name;
    void **slot;
  };
  const Entry entries[] = {
      {"udev_new", (void **)&udev_new},
      {"udev_unref", (void **)&udev_unref},
      {"udev_device_new_from_syspath", (void **)&udev_device_new_from_syspath},
      {"udev_device_get_action", (void **)&udev_device_get_action},
      {"udev_device_get_devnode", (void **)&udev_device_get_devnode},
      {"udev_device_get_property_value", (void **)&udev_device_get_property_value},
      {"udev_device_unref", (void **)&udev_device_unref},
      {"udev_monitor_new_from_netlink", (void **)&udev_monitor_new_from_netlink},
      {"udev_monitor_unref", (void **)&udev_monitor_unref},
      {"udev_monitor_filter_add_match_subsystem_devtype", (void **)&udev_monitor_filter_add_match_subsystem_devtype},
      {"udev_monitor_enable_receiving", (void **)&udev_monitor_enable_receiving},
      {"udev_monitor_get_fd", (void **)&udev_monitor_get_fd},
      {"udev_monitor_receive_device", (void **)&udev_monitor_receive_device},
      {"udev_enumerate_new", (void **)&udev_enumerate_new},
      {"udev_enumerate_unref", (void **)&udev_enumerate_unref},
      {"udev_enumerate_add_match_subsystem", (void **)&udev_enumerate_add_match_subsystem},
      {"udev_enumerate_scan_devices", (void **)&udev_enumerate_scan_devices},
      {"udev_enumerate_get_list_entry", (void **)&udev_enumerate_get_list_entry},
      {"udev_list_entry_get_name", (void **)&udev_list_entry_get_name},
      {"udev_list_entry_get_next", (void **)&udev_list_entry_get_next},
  };
  for (const Entry &e : entries)
  {
    void *p = os_dll_get_symbol(lib, e.name);
    if (!p) return false;
    *e.slot = p;
  }
  return true;
}

// Opens the node only for this query. One set bit is enough: a stick with X and Y sets bits 0 and
// 1, so the first byte is 3 and the answer is true. A node that can't be opened or queried counts
// as having no axes.
bool HumanInput::is_device_joystick(const char *node)
{
  const int fd = evdev_io.open(node, O_RDONLY);
  if (fd < 0) return false;
  // Zeroed because the kernel writes only as many bytes as its axis bitmap has, fewer than this
  // buffer holds; the rest must read as no axis.
  uint8_t bits[63] = {};
  const int r = evdev_io.ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(bits)), bits);
  evdev_io.close(fd);
  if (r < 0) return false;
  for (uint8_t b : bits)
    if (b) return true;
  return false;
}

UDev::~UDev()
{
  // The order matters: the monitor belongs to the context, and both unref functions live in the
  // library, which therefore closes last.
  if (monitor) udev_monitor_unref(monitor);
  if (ctx) udev_unref(ctx);
  if (lib) os_dll_close(lib);
}

// Keeps the first library that loads and has every symbol. One that loads but lacks a symbol is
// closed again and the next name is tried, which overwrites the slots filled so far.
bool UDev::openLibrary()
{
  static const char *const names[] = {"libudev.so.1", "libudev.so.0"};
  for (const char *name : names)
  {
    void *h = udev_lib_open(name);
    if (!h) continue;
    if (load_udev_api(h))
    {
      lib = h;
      return true;
    }
    os_dll_close(h);
  }
  debug("UDEV library not-found in system. joystick disabled");
  return false;
}

// Once this has opened the library, init on the same object returns false, because init takes an
// open library without a receiving monitor for a failed start.
bool UDev::loadLibrary()
{
  if (lib) return false;
  return openLibrary();
}

// Each step needs the one before it. A failure leaves what was already created in the members, for
// the destructor to release.
bool UDev::init()
{
  if (ctx && receiving) return true;
  if (lib) return false; // an earlier start failed after the library was opened
  if (!openLibrary()) return false;
  ctx = udev_new();
  if (!ctx) return false;
  // The "udev" source delivers events after the udev daemon has processed them, so the ID_INPUT_*
  // properties read in onDeviceAction are already set.
  monitor = udev_monitor_new_from_netlink(ctx, "udev");
  if (!monitor) return false;
  // The null devtype matches every type within the subsystem. The filter is set before receiving
  // starts, so events of other subsystems don't queue up.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "input", nullptr) < 0) return false;
  if (udev_monitor_enable_receiving(monitor) < 0) return false;
  receiving = true;
  return true;
}

// Called after init, this can report a device twice: one plugged in between is both in the scan
// and in the monitor's queue. The callback has to cope with a repeated add.
void UDev::enumerateDevices()
{
  if (!ctx) return;
  udev_enumerate *e = udev_enumerate_new(ctx);
  if (!e) return;
  udev_enumerate_add_match_subsystem(e, "input");
  udev_enumerate_scan_devices(e);
  // The entry's name is a syspath. A device that vanished since the scan yields null and is
  // skipped.
  for (udev_list_entry *entry = udev_enumerate_get_list_entry(e); entry; entry = udev_list_entry_get_next(entry))
    if (udev_device *dev = udev_device_new_from_syspath(ctx, udev_list_entry_get_name(entry)))
    {
      onDeviceAction(dev, ADD);
      udev_device_unref(dev);
    }
  udev_enumerate_unref(e);
}

// Loops until nothing is pending, so two waiting events take three passes and the result is 0. A
// negative result is a failed poll; a positive one means the descriptor was ready but gave no
// device.
int UDev::poll()
{
  if (!monitor) return 0;
  const int fd = udev_monitor_get_fd(monitor);
  for (;;)
  {
    // poll() rather than select(): a descriptor number above FD_SETSIZE must not overrun an fd_set.
    struct pollfd p = {fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 0);
    if (r <= 0 || !(p.revents & POLLIN)) return r;
    udev_device *dev = udev_monitor_receive_device(monitor);
    if (!dev) return r; // nothing to take although readable: leave the rest to the next act
    const char *action = udev_device_get_action(dev);
    // Other actions, such as "change", are dropped, but their device is still released below.
    if (action && strcmp(action, "add") == 0)
      onDeviceAction(dev, ADD);
    else if (action && strcmp(action, "remove") == 0)
      onDeviceAction(dev, REMOVE);
    udev_device_unref(dev);
  }
}

void UDev::onDeviceAction(udev_device *dev, Action action)
{
  const char *node = udev_device_get_devnode(dev);
  // Input devices without a node, such as the parents of event nodes, end here.
  if (!node) return;
  auto is_set = [dev](const char *prop)
  {
    const char *v = udev_device_get_property_value(dev, prop);
    return v && strcmp(v, "1") == 0;
  };
  Device desc;
  if (is_set("ID_INPUT_JOYSTICK"))
    desc.kind = JOYSTICK;
  else if (is_set("ID_INPUT_MOUSE"))
    desc.kind = MOUSE;
  else if (is_set("ID_INPUT_KEYBOARD"))
    desc.kind = KEYBOARD;
  else if (is_device_joystick(node))
    desc.kind = JOYSTICK;
  else
    return;
  desc.devnode = node;
  desc.model = udev_device_get_property_value(dev, "ID_MODEL");

  // A removed node can no longer be queried, so the record carries no name and zero ids; the
  // receiver has to match it by devnode.
  if (action == REMOVE)
  {
    debug("[UDEV] removed added %s (%s)", desc.model.str(), desc.devnode.str());
    callback(desc, REMOVE, userData);
    return;
  }

  struct stat st;
  if (evdev_io.stat(node, &st) != 0) return; // gone again before we looked
  const int fd = evdev_io.open(node, O_RDONLY);
  if (fd < 0)
  {
    debug("failed to open device node: %s", strerror(errno));
    return;
  }
  input_id id = {};
  if (evdev_io.ioctl(fd, EVIOCGID, &id) < 0)
  {
    evdev_io.close(fd);
    return;
  }
  desc.bustype = id.bustype;
  desc.vendor = id.vendor;
  desc.product = id.product;
  desc.version = id.version;
  char name[256] = {};
  if (evdev_io.ioctl(fd, EVIOCGNAME(sizeof(name)), name) >= 0)
  {
    // The kernel cuts a longer name to the buffer size without a terminator, so the last byte is
    // forced to zero.
    name[sizeof(name) - 1] = 0;
    desc.name = name;
  }
  else if (const char *enc = udev_device_get_property_value(dev, "ID_MODEL_ENC"))
    desc.name = enc;
  else
  {
    debug("[UDEV] failed to get device name %s", desc.model.str());
    evdev_io.close(fd);
    return;
  }
  // Closed before the callback, so the receiver opens the node for itself if it wants to read it.
  evdev_io.close(fd);
  debug("[UDEV] device added %s (%s)", desc.model.str(), desc.devnode.str());
  callback(desc, ADD, userData);
}
