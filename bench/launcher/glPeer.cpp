// The peer of the launcher's start-up and idle benchmarks: a bare X11/GLX
// program that opens a window (320 x 240, or WIDTH x HEIGHT), presents one
// frame cleared to the launcher's background colour and waits to be ended;
// with a period in milliseconds it presents a cleared frame every period,
// as a GUI loop that draws every turn.
//
//   launcher_gl_peer [WIDTH HEIGHT PERIOD_MS]
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
  const int width = argc > 3 ? atoi(argv[1]) : 320, height = argc > 3 ? atoi(argv[2]) : 240;
  const int periodMs = argc > 3 ? atoi(argv[3]) : 0;
  if (width < 1 || height < 1 || periodMs < 0) return 2;
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
  XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
  if (!vi) return 1;
  const Window root = RootWindow(dpy, vi->screen);
  XSetWindowAttributes swa = {};
  swa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
  swa.event_mask = ExposureMask | StructureNotifyMask;
  const Window win = XCreateWindow(dpy, root, 0, 0, unsigned(width), unsigned(height), 0, vi->depth, InputOutput, vi->visual,
                                   CWColormap | CWEventMask, &swa);
  XStoreName(dpy, win, "BenchPeer");
  XMapWindow(dpy, win);
  for (XEvent e;;)
  {
    XNextEvent(dpy, &e);
    if (e.type == MapNotify) break;
  }
  GLXContext ctx = glXCreateContext(dpy, vi, nullptr, True);
  glXMakeCurrent(dpy, win, ctx);
  glViewport(0, 0, width, height);
  glClearColor(0xD4 / 255.f, 0xD0 / 255.f, 0xC8 / 255.f, 1.f);
  for (;;)
  {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glXSwapBuffers(dpy, win);
    glFinish();
    XFlush(dpy);
    if (!periodMs) break;
    // Events are read and dropped, as a loop that handles none would.
    while (XPending(dpy))
    {
      XEvent e;
      XNextEvent(dpy, &e);
    }
    usleep(useconds_t(periodMs) * 1000);
  }
  for (;;) pause();
}
