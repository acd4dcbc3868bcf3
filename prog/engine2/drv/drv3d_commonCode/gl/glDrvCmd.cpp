// The driver core: thread and context state, driver ownership, secondary
// contexts, the numbered driver commands and the start-up settings.
//
// Locks: secContextCritSec guards the secondary-context slots (commands 19
// and 20 only); d3dOwnershipCritSec serialises whole frames and loader work
// while multithreaded access is on. The two are never held one inside the
// other here. Both are made by explicit calls, never by static initialisers.
#include "glDrvCmd.h"

#include <linux_main.h>

#include <3d/drv3d.h>

#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <kernel/fatal.h>
#include <osApiWrappers/process.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace drv3d_gl3
{
intptr_t mainThreadID = -1;
intptr_t mainRenderThreadID = -1;
int needMtSync = 0;
int max_contexts = 2;
int disableResEntryRealloc = 0;
bool d3d_use_srgb = true;

// constinit promises that no run-time initialiser exists, so current_context() can read the index
// directly from other files.
thread_local constinit int secContextIdx = 0;
thread_local int secContextRefCount = 0;

GLXContext mainContext = nullptr;
GLXContext secContexts[MAX_CONTEXTS] = {};
bool secContextInUse[MAX_CONTEXTS] = {};

namespace
{
CritSecStorage secContextCritSec;
bool secContextCritSecMade = false;
// Exists only while needMtSync is above 0: the first enable makes it and the last disable destroys
// it. The functions that lock it do not test this themselves.
CritSecStorage d3dOwnershipCritSec;
// Set by a forced ownership release that asked for it; read by command 11
// while the fatal path runs.
bool fatalReleaseLockout = false;

// A thread other than the main one must hold a secondary context before it owns the driver. The
// test is skipped during a fatal error, when any thread may have to take over.
void ownership_check()
{
  if (!g_debug_is_in_fatal && current_thread_id() != mainThreadID && !secContextIdx)
    if (zar_assertion_failed_args(false, __FILE__, __LINE__, "acquireD3dOwnership",
                                  "secContextIdx && \"maybe d3d::RenderThreadAutoLock was not used for this thread?\"", nullptr))
      zar_assertion_stop();
}

// Some query commands get the query's name itself in the pointer argument, and others (begin,
// release, timestamp issue) get the address of a variable that holds it. This is for the first
// kind.
GLuint query_id(void *p)
{
  return (GLuint)(uintptr_t)p;
}

// Name of the samples query now running in this context, or 0 if there is none.
GLint active_samples_query()
{
  GLint current = 0;
  glGetQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
  return current;
}

// Nested calls on one thread share one context and only raise the count: after two acquires, the
// second release gives it back. The result is 0 in every case, so success shows only in a nonzero
// secContextIdx.
int acquire_sec_context()
{
  if (current_thread_id() == mainThreadID) return 0;
  ZAR_ASSERT(needMtSync);
  enter_critical_section(&secContextCritSec, "secContext");
  if (secContextIdx)
    secContextRefCount++;
  else
  {
    // The search and the marking of the slot must stay under one lock, or two threads could pick
    // the same context.
    int k = find_avail_secondary_context();
    if (k > 0)
    {
      // Set before init_states, because per-context tables are indexed by it; the context must be
      // current by then as well.
      secContextIdx = k;
      secContextRefCount = 1;
      set_secondary_context(k, true);
      init_states();
    }
  }
  leave_critical_section(&secContextCritSec);
  return 0;
}

int release_sec_context()
{
  if (current_thread_id() == mainThreadID) return 0;
  DRV3D_CHECK_CONTEXT();
  ZAR_ASSERT(needMtSync);
  // Outside the slot lock: deleting queued names and glFinish may take long.
  kill_delayed_vaos();
  // Waits until GL has carried out this thread's commands, so that shared objects it filled are
  // complete before other contexts use them. This happens on nested releases too.
  glFinish();
  enter_critical_section(&secContextCritSec, "secContext");
  if (--secContextRefCount == 0)
  {
    // The per-thread clean-up runs while the context is still current and secContextIdx still
    // names it; both are given up only afterwards.
    thread_removed_vao((long)current_thread_id());
    thread_removed_fbo();
    set_secondary_context(secContextIdx, false);
    secContextIdx = 0;
  }
  leave_critical_section(&secContextCritSec);
  return 0;
}

// Enables nest by count, and only the first makes the lock. In every case the calling thread ends
// up holding no level of it and must take ownership again.
int enable_mt()
{
  if (needMtSync == 0)
  {
    logerr("multithreaded D3D access enabled");
    create_critical_section(&d3dOwnershipCritSec, "d3dOwnership");
    needMtSync = 1;
  }
  else
    needMtSync++;
  full_leave_critical_section(&d3dOwnershipCritSec);
  return 0;
}

int disable_mt()
{
  // A disable without a matching enable is reported and leaves the count as it was.
  if (needMtSync <= 0)
  {
    logerr("incorrect needMtSync refcount=%d", needMtSync);
    ZAR_ASSERT_FAIL("0");
    if (needMtSync == 0) mainRenderThreadID = mainThreadID;
    return 0;
  }
  if (--needMtSync == 0)
  {
    // With the lock gone nobody takes ownership any more, so the main thread is named as the
    // render thread again. All levels are dropped before the lock is destroyed.
    mainRenderThreadID = mainThreadID;
    full_leave_critical_section(&d3dOwnershipCritSec);
    destroy_critical_section(&d3dOwnershipCritSec);
    logerr("multithreaded D3D access disabled");
  }
  else
    full_leave_critical_section(&d3dOwnershipCritSec);
  return 0;
}

int take_ownership()
{
  // Without multithreaded access there is no lock to take; ownership just means that the main
  // thread is the render thread.
  if (needMtSync == 0)
  {
    mainRenderThreadID = mainThreadID;
    return 0;
  }
  // A forced release lets the fatal path use the driver alone.
  if (g_debug_is_in_fatal && current_thread_id() != mainThreadID && fatalReleaseLockout)
    while (g_debug_is_in_fatal) sleep_msec(1);
  acquireD3dOwnership();
  return 0;
}

// With par3 null, this gives back one level. Otherwise it is a forced release that drops all
// levels of the calling thread and returns how many it held, with par2 choosing whether other
// threads are kept out during a fatal error.
int give_ownership_back(void *par2, void *par3)
{
  if (!par3)
  {
    if (needMtSync > 0)
      leave_critical_section(&d3dOwnershipCritSec);
    else
      mainRenderThreadID = mainThreadID;
    return 0;
  }
  if (needMtSync <= 0) return 0;
  debug("FORCED! release");
  // Taking the lock first ensures there is a level to leave, and waits for another owner to
  // finish. The extra level is subtracted below: a thread that held 2 now holds 3 and gets 2 back.
  acquireD3dOwnership();
  fatalReleaseLockout = par2 != nullptr;
  return full_leave_critical_section(&d3dOwnershipCritSec) - 1;
}

// par1 is the address of the query's name. A 0 there is replaced by a new name, which the caller
// keeps for later use and frees with the release command.
int visibility_begin(void *par1)
{
  DRV3D_CHECK_CONTEXT();
  GLint current = active_samples_query();
  // GL allows one running samples query per context, so the previous one must have ended.
  if (current) ZAR_ASSERT(current == 0);
  GLuint &id = *(GLuint *)par1;
  if (!id) glGenQueries(1, &id);
  glBeginQuery(GL_SAMPLES_PASSED, id);
  DRV3D_CHECK_GL_ERROR("DRV3D_COMMAND_GETVISIBILITYBEGIN");
  return 0;
}

int visibility_end(void *par1)
{
  if (!par1) return 0;
  DRV3D_CHECK_CONTEXT();
  GLint current = active_samples_query();
  GLint queryId = (GLint)query_id(par1);
  // Here par1 is the name itself, and it must be the query that is running: glEndQuery ends
  // whichever is active.
  ZAR_ASSERT(current == queryId);
  glEndQuery(GL_SAMPLES_PASSED);
  DRV3D_CHECK_GL_ERROR("DRV3D_COMMAND_GETVISIBILITYEND");
  return 0;
}

int visibility_count(void *par1, void *par2)
{
  if (!par1) return 0;
  DRV3D_CHECK_CONTEXT();
  GLuint id = query_id(par1), count = 0;
  // With par2 null this is a poll that returns all bits set (-1 as an int) while the result is not
  // ready. With par2 set, the read below blocks until the GPU has finished.
  if (!par2)
  {
    GLuint available = 0;
    glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
    DRV3D_CHECK_GL_ERROR("glGetQueryObjectuiv");
    if (!available) return (int)0xFFFFFFFFu;
  }
  glGetQueryObjectuiv(id, GL_QUERY_RESULT, &count);
  DRV3D_CHECK_GL_ERROR("DRV3D_COMMAND_GETVISIBILITYCOUNT");
  return (int)count;
}

int release_query(void *par1)
{
  DRV3D_CHECK_CONTEXT();
  GLint current = active_samples_query();
  GLuint &id = *(GLuint *)par1;
  if (id)
  {
    // A query that is still running is ended first, so that the next begin finds none active.
    if ((GLint)id == current) glEndQuery(GL_SAMPLES_PASSED);
    glDeleteQueries(1, &id);
  }
  DRV3D_CHECK_GL_ERROR("DRV3D_COMMAND_RELEASE_QUERY");
  // Cleared so that the caller's variable can be passed to begin again, which then makes a new
  // name, or to a second release, which deletes nothing.
  id = 0;
  return 0;
}

int timestamp_issue(void *par1)
{
  DRV3D_CHECK_CONTEXT();
  GLuint &id = *(GLuint *)par1;
  if (!id) glGenQueries(1, &id);
  // Records the GPU time once the commands before it are done; unlike the samples query, it has no
  // begin and end pair.
  glQueryCounter(id, GL_TIMESTAMP);
  DRV3D_CHECK_GL_ERROR("D3V3D_COMMAND_TIMESTAMPISSUE");
  return 0;
}

// Never waits: returns 0 and leaves par2 alone until the result is ready, then writes 64 bits
// there and returns 1.
int timestamp_get(void *par1, void *par2)
{
  if (!par1 || !par2) return 0;
  DRV3D_CHECK_CONTEXT();
  GLuint id = query_id(par1), available = 0;
  glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
  if (!available) return 0;
  glGetQueryObjectui64v(id, GL_QUERY_RESULT, (GLuint64 *)par2);
  return 1;
}
} // namespace

void init_multi_threading()
{
  if (secContextCritSecMade) return;
  create_critical_section(&secContextCritSec, "secContext");
  secContextCritSecMade = true;
}

void close_multi_threading()
{
  if (!secContextCritSecMade) return;
  destroy_critical_section(&secContextCritSec);
  secContextCritSecMade = false;
}

// The render thread is named only after the lock is held, so two threads cannot both claim it.
// Each call adds a level that needs its own release.
void acquireD3dOwnership()
{
  enter_critical_section(&d3dOwnershipCritSec, "d3dOwnership");
  ownership_check();
  mainRenderThreadID = current_thread_id();
}

void releaseD3dOwnership()
{
  leave_critical_section(&d3dOwnershipCritSec);
}

// Enters once so that there is a level to leave even for a thread that held none, then takes that
// one off: 0 held gives 0. Pass the result to restoreD3dOwnership to get the same depth back.
int leaveD3dOwnership()
{
  enter_critical_section(&d3dOwnershipCritSec, "d3dOwnership");
  return full_leave_critical_section(&d3dOwnershipCritSec) - 1;
}

void restoreD3dOwnership(int n)
{
  if (n > 0) multi_enter_critical_section(&d3dOwnershipCritSec, n);
}

// Only looks; set_secondary_context marks the slot as used. Call it under secContextCritSec. Slot
// 0 is skipped because index 0 stands for the main context.
int find_avail_secondary_context()
{
  for (int k = 1; k < MAX_CONTEXTS; k++)
    if (!secContextInUse[k] && secContexts[k]) return k;
  // The number of existing contexts goes into the message, to tell a full set from one where few
  // were made.
  int total = 0;
  for (int k = 1; k < MAX_CONTEXTS; k++) total += secContexts[k] != nullptr;
  ZAR_ASSERTF_FAIL("0", "no sec context left, total=%d (max %d)", total, (int)MAX_SEC_CONTEXTS);
  return -1;
}

// Changes the GL binding and the slot's mark but not secContextIdx, which the caller keeps in
// step. The mark is cleared only after the context is released, since a GL context can be current
// on one thread at a time.
void set_secondary_context(int k, bool on)
{
  if (on)
  {
    debug("create threadid %X(%X) threadRC=%p, mainRC=%p", current_thread_id(), mainThreadID, (void *)secContexts[k],
          (void *)mainContext);
    pglXMakeCurrent(x11.display, x11.window, secContexts[k]);
    secContextInUse[k] = true;
  }
  else
  {
    pglXMakeCurrent(x11.display, None, nullptr);
    secContextInUse[k] = false;
  }
}

// --- start-up settings --------------------------------------------------------

namespace
{
// Splits at spaces and 'x' the first 31 characters of a "W x H" text; true
// with the two numbers when exactly two tokens were found.
bool parse_size(const char *text, int &w, int &h)
{
  char buf[32];
  strncpy(buf, text, sizeof(buf) - 1);
  // strncpy adds no end mark when the text fills the space.
  buf[sizeof(buf) - 1] = 0;
  const char *tok[3];
  int n = 0;
  for (char *p = buf; *p && n < 3;)
  {
    while (*p == ' ' || *p == 'x') *p++ = 0;
    if (!*p) break;
    tok[n++] = p;
    while (*p && *p != ' ' && *p != 'x') p++;
  }
  // "1920 x 1080" and "1920x1080" both give two tokens; "auto" gives one and "1x2x3" three, so
  // they fail and leave w and h unchanged. A capital X is not a separator.
  if (n != 2) return false;
  w = atoi(tok[0]);
  h = atoi(tok[1]);
  return true;
}

// Never fails: a missing root or block gives the empty block, so every lookup on it returns the
// caller's default.
const DataBlock &settings_block(const DataBlock *root, const char *name)
{
  const DataBlock *b = root ? root->getBlockByName(root->getNameId(name), -1, true) : nullptr;
  return b ? *b : DataBlock::emptyBlock;
}
} // namespace

InitSetts::InitSetts(int def_w, int def_h, bool windowed_) : windowed(windowed_)
{
  const DataBlock *root = zgs_get_settings();
  const DataBlock &video = settings_block(root, "video");
  const DataBlock &gl = settings_block(root, "openGL");

  allowRetinaRes = true;
  if (def_h > 768) allowRetinaRes = video.getBool("allowRetinaRes", true);

  int w = def_w, h = def_h;
  // testResolution wins over resolution. If neither is present or the text does not parse, the
  // caller's default size stays.
  if (const char *res = video.getStr("testResolution", video.getStr("resolution", nullptr))) parse_size(res, w, h);
  int max_w, max_h;
  bool valid;
  if (parse_size(video.getStr("max_resolution", "8192 x 8192"), max_w, max_h))
  {
    // Judged before clamping, so a size that is too large is both reported and reduced: 10000 x
    // 5000 under the default limit becomes 8192 x 5000. A max_resolution that does not parse sets
    // no upper limit.
    valid = w > 0 && h > 0 && w <= max_w && h <= max_h;
    if (w > max_w) w = max_w;
    if (h > max_h) h = max_h;
  }
  else
    valid = w > 0 && h > 0;
  if (!valid)
    if (zar_assertion_failed_args(true, __FILE__, __LINE__, __func__,
                                  "get_settings_resolution(fscr_w, fscr_h, fscr_w, fscr_h, isAutoResoultion)", nullptr))
      zar_assertion_stop();
  resolutionW = w;
  resolutionH = h;

  int min_target = video.getInt("min_target_size", 0);
  // The default depth buffer limit is the resolution, raised per axis to min_target_size: 1920 x
  // 800 with a minimum of 1024 gives 1920 x 1024.
  IPoint2 zbuf_def{w > min_target ? w : min_target, h > min_target ? h : min_target};
  nonaaZbufMax = video.getIPoint2("nonaa_zbuf_max", zbuf_def);
  aaZbufMax = video.getIPoint2("aa_zbuf_max", zbuf_def);

  mpGLEngine = video.getBool("mpGLEngine", false);
  maxThreads = gl.getInt("maxThreads", 2);
  // The per-context tables have MAX_CONTEXTS entries, so a larger count would index past them.
  if (maxThreads > MAX_CONTEXTS) maxThreads = MAX_CONTEXTS;
  max_contexts = maxThreads;
  // For vsync the "openGL" block wins over "video"; for sRGBrw just below it is the other way
  // round, with the current value as the last fallback.
  vsync = gl.getBool("vsync", video.getBool("vsync", false));
  d3d_use_srgb = video.getBool("sRGBrw", gl.getBool("sRGBrw", d3d_use_srgb));
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

// The meaning of the three parameters and of the result depends on the command. An unknown command
// returns 0, which several known ones return on success too, so 0 alone does not tell them apart.
int d3d::driver_command(int command, void *par1, void *par2, void *par3)
{
  switch (command)
  {
    case DRV3D_COMMAND_GETVISIBILITYBEGIN:
      return visibility_begin(par1);
    case DRV3D_COMMAND_GETVISIBILITYEND:
      return visibility_end(par1);
    case DRV3D_COMMAND_GETVISIBILITYCOUNT:
      return visibility_count(par1, par2);
    case DRV3D_COMMAND_RELEASE_QUERY:
      return release_query(par1);
    case DRV3D_COMMAND_ENABLE_MT:
      return enable_mt();
    case DRV3D_COMMAND_DISABLE_MT:
      return disable_mt();
    case DRV3D_COMMAND_ACQUIRE_OWNERSHIP:
      return take_ownership();
    case DRV3D_COMMAND_RELEASE_OWNERSHIP:
      return give_ownership_back(par2, par3);
    case DRV3D_COMMAND_IS_IN_FATAL:
      return g_debug_is_in_fatal ? 1 : 0;
    case DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT:
      return acquire_sec_context();
    case DRV3D_COMMAND_RELEASE_SEC_CONTEXT:
      return release_sec_context();
    case DRV3D_COMMAND_TIMESTAMPFREQ:
      DRV3D_CHECK_CONTEXT();
      *(uint64_t *)par1 = 1000000000; // timestamps count nanoseconds
      return 1;
    case DRV3D_COMMAND_TIMESTAMPISSUE:
      return timestamp_issue(par1);
    case DRV3D_COMMAND_TIMESTAMPGET:
      return timestamp_get(par1, par2);
    case DRV3D_COMMAND_FLUSH_STATES:
      // Returns 1 even if a step of the flush failed.
      flush_all();
      return 1;
    case DRV3D_COMMAND_GL_FLUSH:
      glFlush();
      return 1;
    case DRV3D_COMMAND_GET_VENDOR:
      // Each output is optional. The caller receives pointers to the driver's own data, not
      // copies, and must not free them.
      if (par1) *(const char **)par1 = gl_info.renderer;
      if (par2) *(const int **)par2 = gl_info.driver_version;
      if (par3) *(const char **)par3 = gl_info.gl_version_text;
      return gl_info.vendor;
    case DRV3D_COMMAND_GET_SCREEN_SIZE:
      // Both pointers are needed; with either one null, nothing is written and the result is 0.
      if (!par1 || !par2) return 0;
      *(int *)par1 = scr_wd;
      *(int *)par2 = scr_ht;
      return 1;
  }
  return 0;
}
