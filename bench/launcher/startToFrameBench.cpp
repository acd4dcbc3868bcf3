// The launcher program from its start until its window shows the first
// frame, the background colour at the window's centre (read with a 1-pixel
// XGetImage), on a written image whose scene is empty; against a bare
// X11/GLX program presenting one frame of that colour, measured the same way.
// Both run on the display the bench script gives; each start is ended with
// SIGKILL once its frame is seen.
#include "benchTemp.h"

#include <testSupport/fixtureDisplay.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/vromfsWriter.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
const unsigned long CLEAR_COLOR = 0xD4D0C8;
const double GIVE_UP_SECONDS = 20;

int ignore_x_errors(Display *, XErrorEvent *)
{
  return 0;
}

Display *display()
{
  static Display *dpy = []
  {
    testsupport::use_fixture_display();
    XSetErrorHandler(&ignore_x_errors);
    return XOpenDisplay(nullptr);
  }();
  return dpy;
}

Window find_window(Display *dpy, Window w, const char *title, int depth)
{
  char *name = nullptr;
  if (XFetchName(dpy, w, &name) && name)
  {
    const bool match = strcmp(name, title) == 0;
    XFree(name);
    if (match) return w;
  }
  if (depth == 0) return 0;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n))
    for (unsigned i = 0; i < n && !found; i++) found = find_window(dpy, children[i], title, depth - 1);
  if (children) XFree(children);
  return found;
}

bool shows_clear_color(Display *dpy, Window w)
{
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
  XImage *img = XGetImage(dpy, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
  if (!img) return false;
  const bool match = (XGetPixel(img, 0, 0) & 0xFFFFFF) == CLEAR_COLOR;
  XDestroyImage(img);
  return match;
}

// Seconds from the start of the program until its window shows the colour;
// negative when it never does.
double start_to_first_frame(const std::vector<std::string> &argv, const std::string &folder, const char *title)
{
  Display *dpy = display();
  if (!dpy) return -1;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0)
  {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  double seconds = -1;
  for (;;)
  {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (t > GIVE_UP_SECONDS) break;
    const Window w = find_window(dpy, DefaultRootWindow(dpy), title, 2);
    if (w && shows_clear_color(dpy, w))
    {
      seconds = t;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    usleep(500);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return seconds;
}

// The launcher beside its image in a folder of its own: it takes its images
// from the executable's folder.
std::string launcher_folder()
{
  static const std::string folder = []
  {
    const std::string dir = bench::temp_dir("launcherStart");
    std::filesystem::copy_file(ZARVO_LAUNCHER_PROGRAM, dir + "/zarlauncher");
    testsupport::Bytes dump;
    if (!testsupport::build_gui_shader_dump(dump)) return std::string();
    testsupport::VromfsWriter image;
    image.add("dorovi/app_properties.blk", "appId:t=\"bench\"\ncaption:t=\"BenchLauncher\"\nshaders:t=\"dorovi/gui\"\n"
                                           "video{resolution:t=\"320 x 240\"}\n");
    image.add("dorovi/script.nut", "function onApplicationStart(cfg) { return true }\n");
    for (const char *level : {"ps20", "ps2b", "ps2a", "ps30", "ps40", "ps41", "ps50"})
      image.add(std::string("dorovi/guigl.") + level + ".shdump.bin", std::string(dump.begin(), dump.end()));
    const testsupport::Bytes bytes = image.image();
    std::ofstream(dir + "/launcher.vromfs.bin", std::ios::binary)
        .write((const char *)bytes.data(), (std::streamsize)bytes.size());
    return dir;
  }();
  return folder;
}

void run(benchmark::State &state, const std::vector<std::string> &argv, const std::string &folder, const char *title)
{
  if (folder.empty() || !display())
  {
    state.SkipWithError("no display or no launcher folder");
    return;
  }
  for (auto _ : state)
  {
    const double s = start_to_first_frame(argv, folder, title);
    if (s < 0)
    {
      state.SkipWithError("the window never showed its frame");
      return;
    }
    state.SetIterationTime(s);
  }
}

void BM_StartToFirstFrame_ours(benchmark::State &state)
{
  const std::string folder = launcher_folder();
  run(state, {folder + "/zarlauncher", "-nocheck", "-dontrunstartapp"}, folder, "BenchLauncher");
}

void BM_StartToFirstFrame_peer(benchmark::State &state)
{
  run(state, {ZARVO_GL_PEER_PROGRAM}, bench::temp_dir("launcherPeer"), "BenchPeer");
}
} // namespace

BENCHMARK(BM_StartToFirstFrame_ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartToFirstFrame_peer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
