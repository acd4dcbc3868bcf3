// The peer of the launcher's start-up benchmark: a bare X11/GLX program that
// opens a 320 x 240 window, presents one frame cleared to the launcher's
// background colour and waits to be ended.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <unistd.h>

int main()
{
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
  XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
  if (!vi) return 1;
  const Window root = RootWindow(dpy, vi->screen);
  XSetWindowAttributes swa = {};
  swa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
  swa.event_mask = ExposureMask | StructureNotifyMask;
  const Window win =
      XCreateWindow(dpy, root, 0, 0, 320, 240, 0, vi->depth, InputOutput, vi->visual, CWColormap | CWEventMask, &swa);
  XStoreName(dpy, win, "BenchPeer");
  XMapWindow(dpy, win);
  for (XEvent e;;)
  {
    XNextEvent(dpy, &e);
    if (e.type == MapNotify) break;
  }
  GLXContext ctx = glXCreateContext(dpy, vi, nullptr, True);
  glXMakeCurrent(dpy, win, ctx);
  glViewport(0, 0, 320, 240);
  glClearColor(0xD4 / 255.f, 0xD0 / 255.f, 0xC8 / 255.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glXSwapBuffers(dpy, win);
  glFinish();
  XFlush(dpy);
  for (;;) pause();
}
