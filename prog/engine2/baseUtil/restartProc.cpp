// The global list of restart procedures and the start-up and shut-down passes.
#include <util/restartProc.h>

#include <kernel/log.h>
#include <generic/zar_tab.h>
#include <memory/memAlloc.h>
#include <kernel/refTime.h>

void (*loading_progress_point_cb)() = nullptr;

static Tab<RestartProc *> &proc_list()
{
  // Constructed on first use so procedures registered by static initialisers
  // find the list; the list never owns them.
  static Tab<RestartProc *> list(inimem);
  return list;
}
static int pending_restart_flags = 0;

void RestartProc::operator delete(void *p)
{
  memfree_anywhere(p);
}

void SRestartProc::destroy()
{
  if (inited > 0)
  {
    inited = 0;
    shutdown();
  }
}

void SRestartProc::startupf(int fl)
{
  if (inited != 0 || !(flags & fl)) return;
  inited = -1;
  startup();
  inited = 1;
  logmessage(LOGTAG_RSRT, "  * %s initialized", procname());
}

void SRestartProc::shutdownf(int fl)
{
  if (inited <= 0 || !(flags & fl)) return;
  inited = -1;
  shutdown();
  inited = 0;
  logmessage(LOGTAG_RSRT, "  * %s uninitialized", procname());
}

static int index_of(RestartProc *p)
{
  Tab<RestartProc *> &l = proc_list();
  for (int i = 0; i < (int)l.size(); i++)
    if (l[i] == p) return i;
  return -1;
}

bool remove_restart_proc(RestartProc *p)
{
  int i = index_of(p);
  if (i < 0) return false;
  proc_list().erase(i);
  return true;
}

void add_restart_proc(RestartProc *p)
{
  if (!p) return;
  remove_restart_proc(p);
  Tab<RestartProc *> &l = proc_list();
  int at = (int)l.size();
  for (int i = 0; i < (int)l.size(); i++)
    if (l[i]->priority < p->priority)
    {
      at = i;
      break;
    }
  l.insertOne(at, p);
}

bool del_restart_proc(RestartProc *p)
{
  if (!remove_restart_proc(p)) return false;
  p->destroy();
  return true;
}

bool find_restart_proc(RestartProc *p)
{
  return index_of(p) >= 0;
}

void set_restart_flags(int flags)
{
  pending_restart_flags |= flags;
}

int is_restart_required(int mask)
{
  return pending_restart_flags & mask;
}

void startup_game(int flags, void (*before)(const char *), void (*after)(const char *))
{
  pending_restart_flags &= ~0x80000000;
  flags &= ~0x80000000;
  logmessage(LOGTAG_RSRT, "@ start up, flags=%08X", flags);
  int t0 = get_time_msec();
  Tab<RestartProc *> &l = proc_list();
  // The length is read at each step: procedures placed behind the current one
  // during the pass start in it too.
  for (int i = 0; i < (int)l.size(); i++)
  {
    RestartProc *p = l[i];
    const char *name = p->procname();
    if (before) before(name);
    int t = get_time_msec();
    if (loading_progress_point_cb) loading_progress_point_cb();
    p->startupf(flags);
    int dt = get_time_msec() - t;
    if (dt) logmessage(LOGTAG_RSRT, "@ started %s in %d ms", name, dt);
    if (after) after(name);
  }
  logmessage(LOGTAG_RSRT, "@ start up in %d ms", get_time_msec() - t0);
  pending_restart_flags &= ~(flags | 0x80000000);
  if (loading_progress_point_cb) loading_progress_point_cb();
}

// Whether a procedure is still started after a shut-down pass. Only
// SRestartProc keeps a state; other procedures count as shut down.
static bool still_started(RestartProc *p)
{
  SRestartProc *s = dynamic_cast<SRestartProc *>(p);
  return s && s->inited != 0;
}

void shutdown_game(int flags)
{
  logmessage(LOGTAG_RSRT, "@ shut down, flags=%08X", flags & ~0x80000000);
  int t0 = get_time_msec();
  Tab<RestartProc *> &l = proc_list();
  for (int i = (int)l.size() - 1; i >= 0; i--)
  {
    if (i >= (int)l.size()) continue;
    RestartProc *p = l[i];
    int t = get_time_msec();
    p->shutdownf(flags);
    int dt = get_time_msec() - t;
    if (dt) logmessage(LOGTAG_RSRT, "@ shut down %s in %d ms", p->procname(), dt);
    // Only what this pass shut down leaves the list: a started procedure
    // outside the mask stays listed so a later pass can still stop it.
    if ((flags & RESTART_REMOVE_SHUT_DOWN) && !still_started(p) && i < (int)l.size() && l[i] == p) l.erase(i);
  }
  logmessage(LOGTAG_RSRT, "@ shutdown in %d ms", get_time_msec() - t0);
}
