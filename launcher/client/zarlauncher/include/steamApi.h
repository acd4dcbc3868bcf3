// The part of the Steam layer that the launcher's services ask about. The
// Steam client library itself is not bound yet: until it is, the layer is
// never started with an application id.
#pragma once

namespace steamapi
{
// Whether the Steam client runs in big-picture mode: false unless the layer
// was started with an application id; then whether "SteamTenfoot" is set to a
// text that is neither empty nor begins with "0".
bool is_big_picture_active();
// The client library is not bound: never running, no overlay, so pages are
// never opened there.
bool is_running();
bool is_overlay_enabled();
void open_web(const char *url);
// Records the application id the layer was started with (0: not started).
void set_started_app_id(int app_id);
} // namespace steamapi
