// The system's calls behind EvdevIo.
#include "evdevIo.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// These wrappers give the variadic open and ioctl the fixed signatures that EvdevIo's pointers
// need.
int sys_open(const char *path, int flags)
{
  return ::open(path, flags);
}
int sys_close(int fd)
{
  return ::close(fd);
}
int sys_ioctl(int fd, unsigned long request, void *arg)
{
  return ::ioctl(fd, request, arg);
}
int sys_stat(const char *path, struct stat *st)
{
  return ::stat(path, st);
}
} // namespace

const HumanInput::EvdevIo HumanInput::system_evdev_io = {&sys_open, &sys_close, &sys_ioctl, &sys_stat};
// A writable copy: replacing its members redirects the joystick code, while system_evdev_io stays
// available to restore it.
HumanInput::EvdevIo HumanInput::evdev_io = HumanInput::system_evdev_io;
