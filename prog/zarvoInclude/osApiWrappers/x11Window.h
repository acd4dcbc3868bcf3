// The X11 display connection, the main window and the event pump that the
// clipboard relies on. A small layer of its own until the 3D driver's window
// code takes these over.
#pragma once

typedef struct _XDisplay Display;

namespace workcycle_internal
{
// The application's display connection (null before x11_open_main_window).
Display *get_root_display();
// Takes every pending event without blocking and dispatches it.
void idle_loop();
} // namespace workcycle_internal

// Opens the display named by DISPLAY and a main window, and stores a pointer
// to the window id with win32_set_main_wnd. False when no display opens.
bool x11_open_main_window(const char *title, int width = 320, int height = 200);
// Destroys the window and closes the connection.
void x11_close_main_window();
