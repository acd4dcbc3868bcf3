// The X11 event loop of the main window, its title, and a plain main window
// for programs without the 3D driver. The driver opens its own window on the
// same connection state, so the loop, the clipboard and the input code work
// the same with either.
#pragma once

typedef struct _XDisplay Display;

namespace workcycle_internal
{
// The application's display connection (null while no window is open).
Display *get_root_display();
// Handles every pending X event and returns when none is left: key, button,
// wheel, motion and focus events become window messages for
// main_window_proc; clipboard requests are answered; a close request or the
// window's destruction ends the program (quit_game(0)).
void idle_loop();
// The window's title: "_NET_WM_NAME" in UTF-8 with utf8, else the WM name.
void set_title(const char *title, bool utf8);
} // namespace workcycle_internal

// Opens the display named by DISPLAY and a plain main window, and stores a
// pointer to the window id with win32_set_main_wnd. False when no display opens.
bool x11_open_main_window(const char *title, int width = 320, int height = 200);
// Destroys the window and closes the connection.
void x11_close_main_window();
