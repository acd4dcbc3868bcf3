/*
 * Replaces the kernel's input nodes and libudev with data held in one process-wide World.
 * install() points the driver's evdev calls at the node functions here and its library hook at the
 * program itself, so symbol lookup finds the udev functions defined at the end. Tests describe
 * nodes and present devices, and plug() queues an event and writes a byte to a pipe whose read end
 * serves as the monitor's descriptor. World::reset() has to run before the first plug(), because
 * it creates that pipe.
 */
#include "fakeDevices.h"

#include "evdevIo.h"
#include "udevWatcher.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <libudev.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fake
{
// Declares the key in the capability bitmap, laid out as evdev does it, eight codes to a byte:
// BTN_A, 0x130, is bit 0 of byte 38. Whether it is held is separate state, touched here only when
// down is set.
Node &Node::key(int code, bool down)
{
  keyBits[code / 8] |= 1 << (code % 8);
  if (down) press(code);
  return *this;
}

Node &Node::axis(int code, int minimum, int maximum, int value)
{
  absBits[code / 8] |= 1 << (code % 8);
  abs[code].minimum = minimum;
  abs[code].maximum = maximum;
  abs[code].value = value;
  return *this;
}

// Changes the held state alone. A key that was not declared with key() can be pressed too, but the
// capability query won't list it.
void Node::press(int code, bool down)
{
  if (down)
    keys[code / 8] |= 1 << (code % 8);
  else
    keys[code / 8] &= ~(1 << (code % 8));
}

Node x360_pad()
{
  Node n;
  for (int c : {BTN_A, BTN_B, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_THUMBL, BTN_THUMBR, BTN_MODE}) n.key(c);
  for (int c : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) n.axis(c, -32768, 32767);
  n.axis(ABS_Z, 0, 255).axis(ABS_RZ, 0, 255);
  n.axis(ABS_HAT0X, -1, 1).axis(ABS_HAT0Y, -1, 1);
  return n;
}

World &world()
{
  static World w;
  return w;
}

// Clears what a test sets up but keeps the pipe, since a watcher may still hold its descriptor.
// The count of live udev objects and the next descriptor number also carry on, so a stale
// descriptor can't match a newly opened node.
void World::reset()
{
  nodes.clear();
  fds.clear();
  present.clear();
  events.clear();
  monitorFails = false;
  if (pipeFd[0] < 0 && ::pipe2(pipeFd, O_NONBLOCK) != 0) pipeFd[0] = pipeFd[1] = -1;
  char buf[64];
  // Drops wake-up bytes left from earlier events, which would otherwise announce events that are
  // no longer queued. The pipe is non-blocking, so the read fails once it is empty and the loop
  // ends.
  while (::read(pipeFd[0], buf, sizeof(buf)) > 0)
  {
  }
}

UdevDevice World::joystick(const std::string &node, const std::string &model, bool enumerate)
{
  UdevDevice d;
  d.syspath = "/sys/devices/virtual/input" + node;
  d.devnode = node;
  d.props = {{"ID_INPUT_JOYSTICK", "1"}, {"ID_MODEL", model}};
  if (enumerate) present.push_back(d);
  return d;
}

void World::plug(const UdevDevice &dev, const char *action)
{
  UdevDevice d = dev;
  d.action = action;
  // The event is queued before its byte is written, so a reader that sees the descriptor ready
  // finds the event. There is one byte for each event.
  events.push_back(d);
  const char one = 1;
  (void)!::write(pipeFd[1], &one, 1);
}

// Goes from descriptor to path to node on each call. An open descriptor whose node has been erased
// gives null, and ioctls on it then fail as on an unplugged device.
Node *World::nodeOf(int fd)
{
  auto it = fds.find(fd);
  if (it == fds.end()) return nullptr;
  auto n = nodes.find(it->second);
  return n == nodes.end() ? nullptr : &n->second;
}

namespace
{
int node_open(const char *path, int)
{
  World &w = world();
  auto n = w.nodes.find(path);
  if (n == w.nodes.end() || !n->second.exists || !n->second.openable)
  {
    errno = ENOENT;
    return -1;
  }
  n->second.openCount++;
  // These numbers are made up and mean nothing to the system; they are good only for the functions
  // installed with this one.
  const int fd = w.nextFd++;
  w.fds[fd] = path;
  return fd;
}

int node_close(int fd)
{
  return world().fds.erase(fd) ? 0 : -1;
}

int node_stat(const char *path, struct stat *st)
{
  auto n = world().nodes.find(path);
  if (n == world().nodes.end() || !n->second.exists) return -1;
  memset(st, 0, sizeof(*st));
  return 0;
}

// Copies what fits and returns the number of bytes, as the kernel does for these queries. A name
// that is cut short therefore arrives without its terminator.
int copy_out(void *arg, const void *src, size_t have, size_t room)
{
  const size_t n = have < room ? have : room;
  memcpy(arg, src, n);
  return (int)n;
}

int node_ioctl(int fd, unsigned long req, void *arg)
{
  Node *n = world().nodeOf(fd);
  if (!n || _IOC_TYPE(req) != 'E')
  {
    errno = EBADF;
    return -1;
  }
  n->ioctls++;
  // Requests are matched by number, not by the whole value, because the caller's buffer size is
  // encoded in it too.
  const unsigned nr = _IOC_NR(req), size = _IOC_SIZE(req);
  if (nr == _IOC_NR(EVIOCGID))
  {
    if (n->idFails) return -1;
    memcpy(arg, &n->id, sizeof(n->id));
    return 0;
  }
  if (nr == _IOC_NR(EVIOCGNAME(0))) return n->nameFails ? -1 : copy_out(arg, n->name.c_str(), n->name.size() + 1, size);
  if (nr == _IOC_NR(EVIOCGKEY(0))) return n->keyStateFails ? -1 : copy_out(arg, n->keys, sizeof(n->keys), size);
  // EVIOCGBIT numbers are 0x20 plus the event type, so the subtraction gives the type whose
  // capability bitmap is wanted.
  if (nr >= 0x20 && nr < 0x40)
  {
    if (n->capsFail) return -1;
    switch (nr - 0x20)
    {
      case EV_KEY:
        return copy_out(arg, n->keyBits, sizeof(n->keyBits), size);
      case EV_ABS:
        return copy_out(arg, n->absBits, sizeof(n->absBits), size);
      case EV_REL:
        return copy_out(arg, n->relBits, sizeof(n->relBits), size);
    }
    return -1;
  }
  // EVIOCGABS numbers are 0x40 plus the axis code: 0x45 asks for ABS_RZ, code 5. An undeclared
  // axis fails just like one set to fail.
  if (nr >= 0x40 && nr < 0x40 + ABS_CNT)
  {
    const int code = nr - 0x40;
    if (n->absFails.count(code) || !(n->absBits[code / 8] & (1 << (code % 8)))) return -1;
    memcpy(arg, &n->abs[code], sizeof(input_absinfo));
    return 0;
  }
  return -1;
}

void *own_handle(const char *)
{
  return program_handle();
}
} // namespace

void *program_handle()
{
  // A null name gives a handle on the running program. The udev functions below are found through
  // it only if the executable exports its symbols dynamically.
  return dlopen(nullptr, RTLD_LAZY);
}

void install()
{
  HumanInput::evdev_io = {&node_open, &node_close, &node_ioctl, &node_stat};
  HumanInput::udev_lib_open = &own_handle;
}
} // namespace fake

// --- The program's own libudev ------------------------------------------------------

namespace
{
struct Enumerator
{
  std::vector<std::string> names;
  std::vector<udev_list_entry *> entries;
};
struct ListEntry
{
  std::string name;
  ListEntry *next;
};
// Only the addresses are used, as non-null handles for the context and the monitor; what they
// point at is not read here.
int udev_anchor, monitor_anchor;
} // namespace

extern "C"
{
  udev *udev_new()
  {
    return (udev *)&udev_anchor;
  }
  udev *udev_unref(udev *)
  {
    return nullptr;
  }
  udev_device *udev_device_new_from_syspath(udev *, const char *syspath)
  {
    // Searches just the present devices, so one that was merely plugged is not found by path. The
    // result is a copy, which later changes to the world don't reach and udev_device_unref()
    // deletes.
    for (const fake::UdevDevice &d : fake::world().present)
      if (d.syspath == syspath)
      {
        fake::world().liveObjects++;
        return (udev_device *)new fake::UdevDevice(d);
      }
    return nullptr;
  }
  const char *udev_device_get_action(udev_device *dev)
  {
    return ((fake::UdevDevice *)dev)->action.c_str();
  }
  const char *udev_device_get_devnode(udev_device *dev)
  {
    const std::string &n = ((fake::UdevDevice *)dev)->devnode;
    // An empty node path is reported as null, the way libudev answers for a device that has no
    // node.
    return n.empty() ? nullptr : n.c_str();
  }
  const char *udev_device_get_property_value(udev_device *dev, const char *key)
  {
    auto &props = ((fake::UdevDevice *)dev)->props;
    auto it = props.find(key);
    return it == props.end() ? nullptr : it->second.c_str();
  }
  udev_device *udev_device_unref(udev_device *dev)
  {
    fake::world().liveObjects--;
    delete (fake::UdevDevice *)dev;
    return nullptr;
  }
  udev_monitor *udev_monitor_new_from_netlink(udev *, const char *name)
  {
    return fake::world().monitorFails || strcmp(name, "udev") != 0 ? nullptr : (udev_monitor *)&monitor_anchor;
  }
  udev_monitor *udev_monitor_unref(udev_monitor *)
  {
    return nullptr;
  }
  int udev_monitor_filter_add_match_subsystem_devtype(udev_monitor *, const char *subsystem, const char *devtype)
  {
    return strcmp(subsystem, "input") == 0 && !devtype ? 0 : -1;
  }
  int udev_monitor_enable_receiving(udev_monitor *)
  {
    return 0;
  }
  int udev_monitor_get_fd(udev_monitor *)
  {
    return fake::world().pipeFd[0];
  }
  udev_device *udev_monitor_receive_device(udev_monitor *)
  {
    fake::World &w = fake::world();
    char byte;
    // Takes one byte for each event, so the descriptor stops being readable exactly when the queue
    // is empty. An empty pipe gives null instead of blocking.
    if (::read(w.pipeFd[0], &byte, 1) != 1 || w.events.empty()) return nullptr;
    fake::UdevDevice *d = new fake::UdevDevice(w.events.front());
    w.events.pop_front();
    w.liveObjects++;
    return (udev_device *)d;
  }
  udev_enumerate *udev_enumerate_new(udev *)
  {
    return (udev_enumerate *)new std::vector<ListEntry>();
  }
  udev_enumerate *udev_enumerate_unref(udev_enumerate *e)
  {
    delete (std::vector<ListEntry> *)e;
    return nullptr;
  }
  int udev_enumerate_add_match_subsystem(udev_enumerate *, const char *subsystem)
  {
    return strcmp(subsystem, "input") == 0 ? 0 : -1;
  }
  int udev_enumerate_scan_devices(udev_enumerate *e)
  {
    auto &list = *(std::vector<ListEntry> *)e;
    list.clear();
    for (const fake::UdevDevice &d : fake::world().present) list.push_back({d.syspath, nullptr});
    // Linked only once the list is complete, because push_back() may move the entries and leave
    // earlier pointers dangling. The last entry keeps its null and ends the walk.
    for (size_t i = 0; i + 1 < list.size(); i++) list[i].next = &list[i + 1];
    return 0;
  }
  udev_list_entry *udev_enumerate_get_list_entry(udev_enumerate *e)
  {
    auto &list = *(std::vector<ListEntry> *)e;
    return list.empty() ? nullptr : (udev_list_entry *)&list[0];
  }
  const char *udev_list_entry_get_name(udev_list_entry *entry)
  {
    return ((ListEntry *)entry)->name.c_str();
  }
  udev_list_entry *udev_list_entry_get_next(udev_list_entry *entry)
  {
    return (udev_list_entry *)((ListEntry *)entry)->next;
  }
}
