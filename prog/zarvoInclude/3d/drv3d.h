// The engine's renderer-neutral driver interface, namespace d3d. This build
// implements it on OpenGL 4.1/3.3 core under X11 and GLX.
//
// Every operation answers a success flag (or an id, -1 for failure, or a
// pointer, null for failure); after a failure d3d::get_last_error gives the
// calling thread's last driver error. Programming errors (wrong thread, bad
// ids) are failed assertions.
#pragma once

#include <3d/drv3dConsts.h>
#include <3d/driver3dDesc.h>

namespace d3d
{
// "OpenGL3".
const char *get_driver_name();
// "GL33" in memory order: 0x33334C47.
int get_driver_code();
const Driver3dDesc &get_driver_desc();
// The GL renderer name, or "GL not initialized".
const char *get_device_name();
// The driver version read from the GL version text ("1.0" before one was found).
const char *get_device_driver_version();

bool sRGB_is_on();
// Returns the previous value.
bool set_sRGB_on(bool on);

// Numbered driver services without a function of their own (DRV3D_COMMAND_*);
// codes this driver does not handle answer 0 and change nothing.
int driver_command(int command, void *par1 = nullptr, void *par2 = nullptr, void *par3 = nullptr);

// The full text of the calling thread's last driver error.
const char *get_last_error();

// Holds a secondary GL context for a worker thread for the scope (driver
// commands 19 and 20); does nothing on the driver's main thread.
class RenderThreadAutoLock
{
public:
  RenderThreadAutoLock() { driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT); }
  ~RenderThreadAutoLock() { driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT); }
  RenderThreadAutoLock(const RenderThreadAutoLock &) = delete;
  RenderThreadAutoLock &operator=(const RenderThreadAutoLock &) = delete;
};
} // namespace d3d
