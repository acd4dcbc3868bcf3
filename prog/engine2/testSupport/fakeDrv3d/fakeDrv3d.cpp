// The recording fake of the 3D driver's frame, present, command and start-up
// calls, and the call log that the texture and device parts record into.
#include <testSupport/fakeDrv3d.h>

#include "fakeRecord.h"

#include <3d/drawStat.h>
#include <3d/drv3d.h>
#include <3d/videoModes.h>
#include <startup/globals.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>

// Answers driver calls from plain globals that a test sets beforehand, and writes the calls as
// text lines into one log. The local record only writes a line, so its callers ask fails
// separately; the record in fake_d3d_internal, which the other parts use, does both under one
// lock. A failure armed with fail_next is used up by the call that reports it. reset brings the
// log, the switches and the prepared answers back to their starting values.
DrawStatSingle Stat3D::g_draw_stat = {};

namespace fake_d3d
{
std::vector<std::string> calls;
bool recording = true;
bool digest_buffers = false;
bool in_fatal = false;
bool compute = false;
int64_t timestamp_freq = 1000000000;
uint64_t gpu_clock = 0;
bool timestamps_ready = true;
int live_queries = 0;
std::deque<int> visibility_answers;
bool visibility_refused = false;
View view = {0, 0, 1280, 720, 0, 1};

namespace
{
bool inited = false;
// This is a set, so arming one name twice before the call still makes only one call fail.
std::set<std::string> failing;
std::string last_error;
// Timestamp of each query (ids from 1).
std::map<uintptr_t, uint64_t> queries;
// Visibility and timestamp queries share this counter. Zero stays out of it because a handle
// holding 0 is taken as having no query yet.
uintptr_t next_query = 1;

void record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void record(const char *fmt, ...)
{
  if (!recording) return; // the log is off: benchmarks measure the caller, not the formatting
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  // A longer line is cut to 255 characters. Formatting comes before the lock, which then covers
  // only the append.
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> g(fake_d3d_internal::calls_mutex);
  calls.emplace_back(buf);
}

bool fails(const char *name)
{
  // erase gives 0 for a name that is not armed, and the last error then stays as it was. Otherwise
  // the name is gone, so the next call of it succeeds.
  if (!failing.erase(name)) return false;
  last_error = std::string("fake failure of ") + name;
  return true;
}
} // namespace

std::vector<std::string> video_modes = {"1280 x 720"};

void reset()
{
  video_modes = {"1280 x 720"};
  calls.clear();
  failing.clear();
  last_error.clear();
  queries.clear();
  next_query = 1;
  inited = false;
  in_fatal = false;
  compute = false;
  timestamp_freq = 1000000000;
  gpu_clock = 0;
  timestamps_ready = true;
  live_queries = 0;
  visibility_answers.clear();
  visibility_refused = false;
  view = {0, 0, 1280, 720, 0, 1};
  render_target() = {};
  // Colour slot 0 marked as used without a texture stands for the back buffer.
  render_target().usedMask = 1 | Driver3dRenderTarget::DEPTH;
  accept_reload_callbacks = false;
  recording = true;
  digest_buffers = false;
  fake_d3d_internal::reset_device();
  Stat3D::g_draw_stat = {};
}

void fail_next(const char *name)
{
  failing.insert(name);
}

// The match is on the start of the line, so "setatest" also finds the setatestfunc lines, while
// "setatest(" leaves them out. An empty prefix returns the whole log.
std::vector<std::string> calls_of(const char *prefix)
{
  std::vector<std::string> out;
  for (const std::string &c : calls)
    if (c.compare(0, strlen(prefix), prefix) == 0) out.push_back(c);
  return out;
}
} // namespace fake_d3d

using namespace fake_d3d;

bool d3d::init_driver()
{
  record("init_driver");
  return !fails("init_driver");
}

bool d3d::init_video(void *, void *wnd_proc, bool &windowed, const char *wnd_class, int show_mode, void *&main_wnd, void *,
                     void *, const char *title, Driver3dInitCallback *, void *)
{
  record("init_video(%d, %s, %d, %s, %s)", (int)windowed, wnd_class ? wnd_class : "null", show_mode, title ? title : "null",
         wnd_proc ? "proc" : "null");
  // A failed start leaves the caller's window pointer and the inited flag as they were.
  if (fails("init_video")) return false;
  static unsigned long window_id = 1;
  // The caller gets a non-null window pointer. The variable is static so that the address stays
  // valid after the return.
  main_wnd = &window_id;
  inited = true;
  return true;
}

void d3d::release_driver()
{
  record("release_driver");
  inited = false;
}

bool d3d::is_inited()
{
  return inited;
}

const char *d3d::get_last_error()
{
  return last_error.c_str();
}

const char *d3d::get_driver_name()
{
  return "fake";
}

bool d3d::begin_scene()
{
  record("begin_scene");
  return !fails("begin_scene");
}

bool d3d::end_scene()
{
  record("end_scene");
  return true;
}

bool d3d::clearview(int flags, E3DCOLOR color, float z, uint32_t stencil)
{
  record("clearview(%d, %X, %g, %u)", flags, (unsigned)color.u, z, (unsigned)stencil);
  return !fails("clearview");
}

bool d3d::setwire(bool on)
{
  // Wireframe is refused: switching it on returns false, switching it off returns true, and both
  // are logged.
  record("setwire(%d)", (int)on);
  return !on;
}

// The fake's only target is a back buffer of this size.
bool d3d::get_target_size(int &w, int &h)
{
  w = 1280;
  h = 720;
  return true;
}

bool d3d::setview(int x, int y, int w, int h, float minz, float maxz)
{
  record("setview(%d, %d, %d, %d, %g, %g)", x, y, w, h, minz, maxz);
  view = {x, y, w, h, minz, maxz};
  return true;
}

bool d3d::set_render_target()
{
  record("set_render_target()");
  Driver3dRenderTarget &rt = fake_d3d::render_target();
  rt = {};
  rt.usedMask = 1 | Driver3dRenderTarget::DEPTH;
  return true;
}

void d3d::get_video_modes_list(DynTab<String> &list)
{
  record("get_video_modes_list");
  list.clear();
  for (const std::string &m : fake_d3d::video_modes) list.push_back(String(m.c_str()));
}

void set_gamma(float gamma)
{
  record("set_gamma(%g)", gamma);
}

// A lazy request returns before fails is asked, so an armed update_screen failure waits for the
// next real present.
bool d3d::update_screen(bool present)
{
  record("update_screen(%d)", (int)present);
  // A lazy request never presents, as on the GL driver.
  if (!present || fails("update_screen")) return false;
  // The swap callback runs only for a present that succeeds, and it may be null.
  if (zgs_on_swap_callback) zgs_on_swap_callback();
  return true;
}

// The query id travels in two ways. Commands that begin, issue or release a query take par1 as a
// pointer to the id and may change it; those that end or read one take par1 as the id itself.
int d3d::driver_command(int command, void *par1, void *par2, void *)
{
  switch (command)
  {
    case DRV3D_COMMAND_RELEASE_QUERY:
    {
      record("driver_command(6)");
      uintptr_t &id = *(uintptr_t *)par1;
      // Only an id that is still known lowers the count, so releasing an empty or already released
      // handle changes nothing.
      if (id && queries.erase(id)) live_queries--;
      id = 0;
      return 0;
    }
    case DRV3D_COMMAND_GETVISIBILITYBEGIN:
    {
      record("driver_command(3)");
      uintptr_t &id = *(uintptr_t *)par1;
      // A handle that already has an id keeps it. When queries are refused the handle stays 0,
      // which is how the caller can tell.
      if (!id && !visibility_refused)
      {
        id = next_query++;
        live_queries++;
        queries[id] = 0;
      }
      return 0;
    }
    case DRV3D_COMMAND_GETVISIBILITYEND:
      record("driver_command(4, %u)", (unsigned)(uintptr_t)par1);
      return 0;
    case DRV3D_COMMAND_GETVISIBILITYCOUNT:
    {
      record("driver_command(5, %u%s)", (unsigned)(uintptr_t)par1, par2 ? ", wait" : "");
      if (!par1) return 0;
      // With no answer queued, a polling call gets -1 and a waiting one gets 0. With 5 and 0
      // queued, three polls get 5, 0 and -1.
      if (visibility_answers.empty()) return par2 ? 0 : -1;
      const int n = visibility_answers.front();
      visibility_answers.pop_front();
      return n;
    }
    case DRV3D_COMMAND_ACQUIRE_OWNERSHIP:
    case DRV3D_COMMAND_RELEASE_OWNERSHIP:
      record("driver_command(%d)", command);
      return 0;
    case DRV3D_COMMAND_IS_IN_FATAL:
      record("driver_command(16)");
      return in_fatal ? 1 : 0;
    case DRV3D_COMMAND_TIMESTAMPFREQ:
      record("driver_command(25)");
      // A frequency of 0 makes the command report failure and leaves the caller's variable
      // unwritten.
      if (!timestamp_freq) return 0;
      *(int64_t *)par1 = timestamp_freq;
      return 1;
    case DRV3D_COMMAND_TIMESTAMPISSUE:
    {
      record("driver_command(26)");
      uintptr_t &id = *(uintptr_t *)par1;
      if (!id)
      {
        id = next_query++;
        live_queries++;
      }
      // Issuing again on the same handle keeps the id and overwrites its time with the current
      // gpu_clock.
      queries[id] = gpu_clock;
      return 0;
    }
    case DRV3D_COMMAND_TIMESTAMPGET:
    {
      record("driver_command(27)");
      auto it = queries.find((uintptr_t)par1);
      // An unknown id and a time that is not ready look the same to the caller: 0 is returned and
      // par2 is not written.
      if (it == queries.end() || !timestamps_ready) return 0;
      *(uint64_t *)par2 = it->second;
      return 1;
    }
  }
  record("driver_command(%d)", command);
  return 0;
}

int fake_d3d_internal::live_count = 0, fake_d3d_internal::serial = 0;
std::mutex fake_d3d_internal::calls_mutex;

bool fake_d3d_internal::records_lines()
{
  // An armed failure keeps this true even with recording off; otherwise record would return early
  // and the failure would never be reported.
  return recording || !failing.empty();
}

bool fake_d3d_internal::record(const char *call, const char *fmt, ...)
{
  if (!records_lines()) return false;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> g(calls_mutex);
  // The failure is taken under the same lock as the append, so that the armed names, the last
  // error and the log line change together when several threads record.
  const bool fail = fails(call);
  calls.emplace_back(fail ? std::string(buf) + " -> fail" : std::string(buf));
  return fail;
}

// Adds to the last line in the log, so it has to directly follow the record of its own call:
// "create_program(0, 1, 2)" becomes "create_program(0, 1, 2) -> 3". An empty log is left alone.
void fake_d3d_internal::append_result(const std::string &res)
{
  std::lock_guard<std::mutex> g(calls_mutex);
  if (!calls.empty()) calls.back() += " -> " + res;
}

// The driver's end-of-frame hook (3d/tql.h), which the frame loop also calls:
// the fake stands in for the driver that defines it.
namespace tql
{
void (*on_frame_finished)() = nullptr;
}
