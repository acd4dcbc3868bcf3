// Driver services the work cycle and the video start-up need that the GL
// driver does not offer yet. Each does what the driver's own will come down
// to while the back buffer is the only render target and nothing but these
// callers changes the viewport; the calls move to the driver once it has them.
#pragma once

namespace workcycle_internal
{
namespace drv
{
// Wireframe drawing has no effect on the GL driver.
inline void setwire(bool) {}
// The viewport to the whole target: the back buffer's GL viewport is that
// from the window's start-up on, and nothing changes it yet.
inline void set_full_viewport() {}
// The back buffer as the only colour target: it is the only target there is.
inline void set_back_buffer_target() {}
} // namespace drv
} // namespace workcycle_internal
