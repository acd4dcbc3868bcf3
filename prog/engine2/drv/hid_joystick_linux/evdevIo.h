// The calls through which the joystick code reaches input device nodes:
// the system's open, close, ioctl and stat, replaced by tests that play
// devices of their own.
#pragma once

struct stat;

namespace HumanInput
{
struct EvdevIo
{
  int (*open)(const char *path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void *arg);
  int (*stat)(const char *path, struct stat *st);
};
extern EvdevIo evdev_io;
extern const EvdevIo system_evdev_io;
} // namespace HumanInput
