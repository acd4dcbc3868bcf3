// Input device nodes and a libudev played by the tests. The nodes answer the
// evdev queries through the EvdevIo seam; the libudev functions are exported
// by the test program itself, so load_udev_api resolves them from the
// program's own handle. Hot-plug events go through a pipe, which the watcher
// polls as it would the monitor's socket.
#pragma once

#include <linux/input.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake
{
struct Node
{
  bool exists = true, openable = true;
  input_id id = {0x3, 0x45e, 0x28e, 0x110};
  std::string name = "Fake Pad";
  bool nameFails = false, idFails = false, keyStateFails = false, capsFail = false;
  uint8_t keyBits[96] = {}, absBits[8] = {}, relBits[8] = {};
  input_absinfo abs[ABS_CNT] = {};
  std::set<int> absFails;
  uint8_t keys[96] = {};
  int openCount = 0, ioctls = 0;

  Node &key(int code, bool down = false);
  Node &axis(int code, int minimum, int maximum, int value = 0);
  void press(int code, bool down = true);
};

// An X360-like pad: sticks -32768..32767, triggers 0..255, one hat, the ten pad
// buttons and BTN_MODE as an extra.
Node x360_pad();

struct UdevDevice
{
  std::string syspath, devnode, action;
  std::map<std::string, std::string> props;
};

// Every node and libudev object the tests play; reset by each test.
struct World
{
  std::map<std::string, Node> nodes;
  std::map<int, std::string> fds;
  int nextFd = 100;

  std::vector<UdevDevice> present; // what an enumeration finds
  std::deque<UdevDevice> events;   // what the monitor delivers
  int pipeFd[2] = {-1, -1};
  bool monitorFails = false;
  int liveObjects = 0;

  void reset();
  // A joystick device for udev: its node, its properties and its place in the enumeration.
  UdevDevice joystick(const std::string &node, const std::string &model, bool enumerate = true);
  void plug(const UdevDevice &dev, const char *action);

  Node *nodeOf(int fd);
};
World &world();

// Puts the fake nodes behind the seam and the program's own libudev behind the watcher.
void install();
// The program's handle, from which load_udev_api takes the fake libudev.
void *program_handle();
} // namespace fake
