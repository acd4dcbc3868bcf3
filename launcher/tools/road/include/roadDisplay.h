// The windowed road's view of the X display: finds the launcher's window by
// its caption, reads its pixels back and asks it to close as a window
// manager does (WM_DELETE_WINDOW).
#pragma once

#include "shotProbes.h"

#include <string>

class RoadDisplay
{
public:
  RoadDisplay() = default;
  ~RoadDisplay();
  RoadDisplay(const RoadDisplay &) = delete;
  RoadDisplay &operator=(const RoadDisplay &) = delete;

  // Opens a connection to the display named (":1"); false when none opens.
  bool open(const std::string &name);
  bool opened() const { return dpy != nullptr; }
  // Closes the connection: before its server goes away, which a connection
  // left open would take for a fatal error.
  void close();

  // The first mapped window whose name is caption, among the root's
  // children and theirs (a window manager's frame holds the client), and
  // with a pid, of that process (two launchers on one display); 0 when none.
  unsigned long find(const std::string &caption, long pid = 0);
  // The window's pixels, raised first so that no other window hides them;
  // false with the reason in why.
  bool grab(unsigned long window, Shot &shot, std::string &why);
  // Sends the window the close request of WM_PROTOCOLS.
  bool requestClose(unsigned long window);

private:
  void *dpy = nullptr;
};
