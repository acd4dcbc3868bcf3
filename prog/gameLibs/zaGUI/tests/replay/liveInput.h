// The live input of zagui_replay --live: a main window on the X display and
// the X11 mouse and keyboard drivers, whose events go to a sink in window
// pixels and keyboard scan codes.
#pragma once

#include <wchar.h>

namespace liveinput
{
struct Sink
{
  virtual void move(int x, int y) = 0;
  virtual void button(int btn, bool down, int x, int y) = 0;
  virtual void wheel(int steps, int x, int y) = 0;
  virtual void key(int key, bool down, wchar_t ch) = 0;

protected:
  ~Sink() = default;
};

// The window (focused, so keys reach it) and both drivers; false without a display.
bool open(const char *title, int width, int height, Sink *sink);
// Hands everything the server has to the drivers, which call the sink.
void pump();
void close();
} // namespace liveinput
