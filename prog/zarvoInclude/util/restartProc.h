// Restart procedures: devices and resources that start and stop as one set,
// kept in a global list by descending priority (equal priorities in order of
// addition). Only the main thread runs them and edits the list.
#pragma once

class RestartProc
{
public:
  int priority;

  explicit RestartProc(int prio) : priority(prio) {}
  virtual ~RestartProc() = default;
  virtual void destroy() = 0;
  virtual void startupf(int flags) = 0;
  virtual void shutdownf(int flags) = 0;
  virtual const char *procname() = 0;

  static void operator delete(void *p);
};

// A procedure with a flag mask and a started state (0 stopped, -1 in
// transition, 1 started); it runs startup()/shutdown() when its mask meets the flags.
class SRestartProc : public RestartProc
{
public:
  int flags;
  int inited = 0;

  SRestartProc(int fl, int prio) : RestartProc(prio), flags(fl) {}
  virtual void startup() = 0;
  virtual void shutdown() = 0;

  void destroy() override;
  void startupf(int fl) override;
  void shutdownf(int fl) override;
};

// With this bit, shutdown_game takes the procedures it shut down out of the list.
enum
{
  RESTART_REMOVE_SHUT_DOWN = 0x40000000,
};

void add_restart_proc(RestartProc *p);
bool remove_restart_proc(RestartProc *p);
bool del_restart_proc(RestartProc *p);
bool find_restart_proc(RestartProc *p);
void set_restart_flags(int flags);
int is_restart_required(int mask);
void startup_game(int flags, void (*before)(const char *name) = nullptr, void (*after)(const char *name) = nullptr);
void shutdown_game(int flags);

// Called before each procedure's start-up and once after the whole pass.
extern void (*loading_progress_point_cb)();
