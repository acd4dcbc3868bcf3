// Job managers. Lock order: the global "cpujobs" lock, then a manager's
// "jobcrit". The worker takes only its own lock and never holds it while a
// job runs; finished jobs are released on the owner's thread, never on the worker.
#include <osApiWrappers/cpuJobs.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/event.h>
#include <osApiWrappers/fpExceptions.h>
#include <osApiWrappers/process.h>

#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

using cpujobs::IJob;

namespace
{
enum
{
  // Zero must mean free, because init() clears the whole table with memset. The order matters too:
  // values above 0 mean a worker still owns the record, values above 1 mean a stop was requested,
  // and tests such as `<= 0` and `>= 1` rely on it.
  ST_FREE = 0,
  ST_RUNNING = 1,
  ST_FINISH = 2, // run the queue empty, then stop
  ST_STOP = 3,   // stop once the current job ends
  ST_EXITED = -1,
};

struct JobMgr
{
  // A job stays at the head while doJob() runs and is unlinked only afterwards. Code that edits
  // the queue must therefore leave the head alone and work behind it.
  IJob *qHead, *qTail; // the head is also the job being run
  IJob *dHead, *dTail; // finished, waiting for releaseJob
  volatile int state;
  // Holds twice the size the caller asked for. start_job_manager() doubles its own argument before
  // comparing with it.
  int stackSize;
  os_event_t event;
  pthread_t thread;
  CritSecStorage lock;
  char name[16];
};

struct CpuJobsData
{
  int coreCount;
  // Slots below coreCount belong to start_job_manager(), the ones from coreCount up to
  // create_virtual_job_manager(). The index is the id that callers use.
  JobMgr mgr[cpujobs::MAX_JOB_MGR_COUNT];
};

CpuJobsData cpujobs_data;
CritSecStorage global_cs;
bool data_inited = false;
// Finished jobs of managers whose slot was already freed. They wait here until release_done_jobs()
// calls releaseJob() on them.
IJob *orphan_head = nullptr, *orphan_tail = nullptr;
// Set only on worker threads, for as long as worker_loop() runs. Elsewhere it is null, which is
// how is_in_job() tells the threads apart.
thread_local JobMgr *current_mgr = nullptr;

int load_state(const JobMgr &m)
{
  // The worker reads the state without a lock. Acquire here pairs with the release in
  // store_state(), so whoever sees ST_EXITED also sees the worker's last changes to the lists.
  return __atomic_load_n(&m.state, __ATOMIC_ACQUIRE);
}
void store_state(JobMgr &m, int st)
{
  __atomic_store_n(&m.state, st, __ATOMIC_RELEASE);
}

bool in_list(IJob *head, IJob *j)
{
  for (; head; head = head->next)
    if (head == j) return true;
  return false;
}

// Overwrites j->next, so a caller that walks a list while appending its jobs elsewhere must read
// the next pointer first.
void append(IJob *&head, IJob *&tail, IJob *j)
{
  j->next = nullptr;
  if (tail)
    tail->next = j;
  else
    head = j;
  tail = j;
}

void release_list(IJob *j)
{
  while (j)
  {
    // The link is read before releaseJob(), since the job may be gone once that call returns.
    IJob *n = j->next;
    j->next = nullptr;
    j->releaseJob();
    j = n;
  }
}

struct GlobalLock
{
  GlobalLock() { enter_critical_section(&global_cs, "cpujobs"); }
  ~GlobalLock() { leave_critical_section(&global_cs); }
};
struct MgrLock
{
  JobMgr &m;
  explicit MgrLock(JobMgr &mg) : m(mg) { enter_critical_section(&m.lock, "jobcrit"); }
  ~MgrLock() { leave_critical_section(&m.lock); }
};

// Takes the manager's lock itself and is used by the worker between jobs, when it holds none.
bool queue_drained(JobMgr &m)
{
  MgrLock l(m);
  return !m.qHead;
}

void *worker_loop(void *arg)
{
  JobMgr &m = *(JobMgr *)arg;
  debug_set_thread_name(m.name);
  pthread_setname_np(pthread_self(), m.name);
  enable_float_exceptions(is_float_exceptions_enabled());
  current_mgr = &m;
  for (;;)
  {
    os_event_wait(&m.event, OS_WAIT_INFINITE);
    int st = load_state(m);
    // ST_STOP leaves before any queued job is started, ST_FINISH only once the queue is empty. A
    // wake-up in ST_FINISH with jobs left falls through to the loop below.
    if (st == ST_STOP || (st == ST_FINISH && queue_drained(m))) break;
    for (;;)
    {
      IJob *j;
      {
        MgrLock l(m);
        // The head is only read here, not unlinked, so other threads still find the job in the
        // queue during doJob().
        j = m.qHead;
      }
      if (!j) break;
      j->doJob();
      {
        MgrLock l(m);
        // j->next is read after the run, under the lock, because add_job() may have put jobs
        // behind the head in the meantime.
        m.qHead = j->next;
        if (!m.qHead) m.qTail = nullptr;
        j->next = nullptr;
        // Without needRelease the worker does not touch the job after this block, so its owner may
        // queue it again. With it, the job moves to the done list in the same locked step and is
        // never seen in neither list.
        if (j->needRelease) append(m.dHead, m.dTail, j);
      }
      if (load_state(m) == ST_STOP) break;
    }
    // The state may have changed while jobs ran, so it is checked again before waiting on the
    // event.
    st = load_state(m);
    if (st == ST_STOP || (st == ST_FINISH && queue_drained(m))) break;
  }
  current_mgr = nullptr;
  debug_set_thread_name(nullptr);
  store_state(m, ST_EXITED); // the last touch of the record
  return nullptr;
}

// Sets up a free slot and starts its worker; a slot whose thread cannot be
// created is put back, so no job is ever accepted that would never run.
bool start_mgr(int id, int stack_size, const char *name, int priority, bool is_virtual)
{
  JobMgr &m = cpujobs_data.mgr[id];
  if (name && *name)
    snprintf(m.name, sizeof(m.name), "%s", name);
  else
    snprintf(m.name, sizeof(m.name), "JobMgr#%d", id);
  create_critical_section(&m.lock, "jobcrit");
  // The lists, event and state are all set up before pthread_create(), because the new thread may
  // read the record at once. Both callers hold the global lock during this.
  m.qHead = m.qTail = m.dHead = m.dTail = nullptr;
  m.stackSize = stack_size * 2;
  os_event_create(&m.event);
  store_state(m, ST_RUNNING);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The thread gets at least 0x40000 bytes. A request for 0x10000 is recorded as 0x20000 and runs
  // with 0x40000.
  pthread_attr_setstacksize(&attr, (size_t)(m.stackSize > 0x40000 ? m.stackSize : 0x40000));
  int err = pthread_create(&m.thread, &attr, worker_loop, &m);
  pthread_attr_destroy(&attr);
  if (err != 0)
  {
    if (is_virtual)
      logerr("failed to create virtual jobmgr <%s>, stk=%d, err=%d", m.name, m.stackSize, err);
    else
      logerr("failed to create jobMgr %d <%s>, stk=%d", id, m.name, stack_size);
    store_state(m, ST_FREE);
    os_event_destroy(&m.event);
    destroy_critical_section(&m.lock);
    return false;
  }
  if (priority)
  {
    int policy;
    sched_param sp;
    const char *kind = is_virtual ? "virtual jobMgr" : "jobMgr";
    if (pthread_getschedparam(m.thread, &policy, &sp) != 0)
      logerr("failed to set thread sched params for %s %d <%s>", kind, id, m.name);
    else
    {
      // The priority is an offset to what the thread already has, not an absolute value. A failure
      // here is only logged, and the manager keeps running.
      sp.sched_priority += priority;
      if (pthread_setschedparam(m.thread, policy, &sp) != 0)
        logerr("failed to set thread sched params (%d:%d) for %s %d <%s>", policy, sp.sched_priority, kind, id, m.name);
    }
  }
  return true;
}

// The state only moves towards a harder stop: running to finish or stop, finish to stop. A stop is
// never softened back to finish. Callers hold the global lock, so this cannot fall between the
// state check and the insertion in add_job().
void stop_mgr(JobMgr &m, bool finish_jobs)
{
  int st = load_state(m);
  if (st == ST_RUNNING)
    store_state(m, finish_jobs ? ST_FINISH : ST_STOP);
  else if (st == ST_FINISH && !finish_jobs)
    store_state(m, ST_STOP);
  // An idle worker waits on the event without a time limit, so a new state alone would not wake
  // it.
  os_event_set(&m.event);
}

// Moves the jobs behind the head that `pick` selects to the done list, then
// releases the done list on this thread when asked to.
template<typename F> void drop_queued(int id, bool release, F pick)
{
  IJob *toRelease = nullptr;
  {
    GlobalLock g;
    JobMgr &m = cpujobs_data.mgr[id];
    if (load_state(m) != ST_RUNNING) return;
    MgrLock l(m);
    if (m.qHead)
    {
      // The head may be running, so the walk starts behind it. With A B C D queued and only C
      // picked, B is linked to D and the tail stays D; if D is picked as well, prev ends at B,
      // which becomes the tail.
      IJob *prev = m.qHead;
      IJob *j = prev->next;
      while (j)
      {
        IJob *n = j->next;
        if (pick(j))
        {
          prev->next = n;
          append(m.dHead, m.dTail, j);
        }
        else
          prev = j;
        j = n;
      }
      m.qTail = prev;
    }
    if (release)
    {
      // Takes the whole done list, including jobs that had finished before this call. Without
      // `release` the dropped jobs wait there for release_done_jobs().
      toRelease = m.dHead;
      m.dHead = m.dTail = nullptr;
    }
  }
  // Runs after both locks are left, so releaseJob() holds up neither the worker nor other callers.
  release_list(toRelease);
}
} // namespace

// The arguments form the return value of the calling function; void functions pass none.
#define CHECK_INITED(...)                                                                                                        \
  do {                                                                                                                           \
    if (!data_inited)                                                                                                            \
    {                                                                                                                            \
      ZAR_ASSERT_FAIL("data_inited");                                                                                            \
      return __VA_ARGS__;                                                                                                        \
    }                                                                                                                            \
  } while (0)
#define CHECK_ID(id, ...)                                                                                                        \
  do {                                                                                                                           \
    if (!((id) >= 0 && (id) < MAX_JOB_MGR_COUNT))                                                                                \
    {                                                                                                                            \
      ZAR_ASSERT_FAIL("core_or_vmgr_id>=0 && core_or_vmgr_id<MAX_JOB_MGR_COUNT");                                                \
      return __VA_ARGS__;                                                                                                        \
    }                                                                                                                            \
  } while (0)

namespace cpujobs
{
bool abortJobsRequested = false;

void init(int core_count)
{
  if (data_inited)
  {
    ZAR_ASSERT_FAIL("!data_inited");
    return;
  }
  memset((void *)&cpujobs_data, 0, sizeof(cpujobs_data));
  // A count below 1 means the number of online processors. The result is kept within
  // 1..MAX_JOB_MGR_COUNT; at the maximum no slot is left for virtual managers.
  cpujobs_data.coreCount = core_count >= 1 ? core_count : (int)sysconf(_SC_NPROCESSORS_ONLN);
  if (cpujobs_data.coreCount < 1) cpujobs_data.coreCount = 1;
  if (cpujobs_data.coreCount > MAX_JOB_MGR_COUNT) cpujobs_data.coreCount = MAX_JOB_MGR_COUNT;
  create_critical_section(&global_cs, "cpujobs");
  abortJobsRequested = false;
  data_inited = true;
}

bool is_inited()
{
  return data_inited;
}

int get_core_count()
{
  return cpujobs_data.coreCount;
}

bool start_job_manager(int core_id, int stack_size, const char *name, int priority)
{
  CHECK_INITED(false);
  if (!(core_id >= 0 && core_id < cpujobs_data.coreCount))
  {
    ZAR_ASSERT_FAIL("core_id>=0 && core_id<cpujobs_data.coreCount");
    return false;
  }
  GlobalLock g;
  JobMgr &m = cpujobs_data.mgr[core_id];
  int st = load_state(m);
  // An existing manager is accepted if its stack is large enough: one started with 0x10000
  // satisfies 0x10000 but not 0x18000. An exited one gives false until release_done_jobs() frees
  // its slot.
  if (st != ST_FREE) return st >= ST_RUNNING && m.stackSize >= stack_size * 2;
  return start_mgr(core_id, stack_size, name, priority, false);
}

bool stop_job_manager(int core_id, bool finish_jobs)
{
  CHECK_INITED(false);
  CHECK_ID(core_id, false);
  GlobalLock g;
  JobMgr &m = cpujobs_data.mgr[core_id];
  if (load_state(m) <= 0) return false;
  stop_mgr(m, finish_jobs);
  // True means that the stop was requested, not that the worker has ended.
  return true;
}

int create_virtual_job_manager(int stack_size, unsigned, const char *name, int priority)
{
  CHECK_INITED(-1);
  GlobalLock g;
  for (int i = cpujobs_data.coreCount; i < MAX_JOB_MGR_COUNT; i++)
    if (load_state(cpujobs_data.mgr[i]) == ST_FREE) return start_mgr(i, stack_size, name, priority, true) ? i : -1;
  return -1;
}

void destroy_virtual_job_manager(int vmgr_id, bool finish_jobs)
{
  CHECK_INITED();
  if (!(vmgr_id >= cpujobs_data.coreCount && vmgr_id < MAX_JOB_MGR_COUNT))
  {
    ZAR_ASSERT_FAIL("vmgr_id>=cpujobs_data.coreCount && vmgr_id<MAX_JOB_MGR_COUNT");
    return;
  }
  GlobalLock g;
  JobMgr &m = cpujobs_data.mgr[vmgr_id];
  if (load_state(m) > 0) stop_mgr(m, finish_jobs);
}

bool add_job(int id, IJob *job, bool prepend, bool need_release)
{
  if (!job)
  {
    ZAR_ASSERT_FAIL("job!=NULL");
    return false;
  }
  // Runs on the calling thread, before the init check, so it needs no manager. releaseJob() is
  // called here whatever need_release says.
  if (id == COREID_IMMEDIATE)
  {
    job->doJob();
    job->releaseJob();
    return true;
  }
  CHECK_INITED(false);
  CHECK_ID(id, false);
  JobMgr &m = cpujobs_data.mgr[id];
  for (;;)
  {
    // Stops are also made under the global lock, so a job accepted here was queued before any stop
    // request. Both locks are dropped between tries so that the worker can finish the job.
    enter_critical_section(&global_cs, "cpujobs");
    if (load_state(m) != ST_RUNNING)
    {
      leave_critical_section(&global_cs);
      return false;
    }
    enter_critical_section(&m.lock, "jobcrit");
    // A job without release may be queued again once its earlier run is over.
    if (need_release || !in_list(m.qHead, job)) break;
    leave_critical_section(&m.lock);
    leave_critical_section(&global_cs);
    sleep_msec(0);
  }
  bool ok = true;
  if (in_list(m.qHead, job))
  {
    ZAR_ASSERT_FAIL("!job.isInQueue(j)");
    ok = false;
  }
  else if (in_list(m.dHead, job))
  {
    ZAR_ASSERT_FAIL("!doneJobs.isInQueue(j)");
    ok = false;
  }
  if (ok)
  {
    job->needRelease = need_release ? 1 : 0;
    if (prepend && m.qHead)
    {
      // "First" means right behind the head, which may be running. With A B queued, prepending C
      // gives A C B; with A alone, C also becomes the tail.
      job->next = m.qHead->next;
      m.qHead->next = job;
      if (m.qTail == m.qHead) m.qTail = job;
    }
    else
      append(m.qHead, m.qTail, job);
  }
  leave_critical_section(&m.lock);
  // Set under the global lock: the record cannot be torn down in between.
  if (ok) os_event_set(&m.event);
  leave_critical_section(&global_cs);
  return ok;
}

void reset_job_queue(int id, bool release)
{
  CHECK_INITED();
  CHECK_ID(id);
  drop_queued(id, release, [](IJob *) { return true; });
}

void remove_jobs_by_tag(int id, unsigned tag, bool release)
{
  CHECK_INITED();
  CHECK_ID(id);
  drop_queued(id, release, [tag](IJob *j) { return j->getJobTag() == tag; });
}

bool is_job_manager_busy(int id)
{
  CHECK_INITED(false);
  CHECK_ID(id, false);
  // The queue is changed under the manager's lock; read it there too.
  GlobalLock g;
  JobMgr &m = cpujobs_data.mgr[id];
  if (load_state(m) <= 0) return false;
  MgrLock l(m);
  // A running job is still the head, so a manager on its last job counts as busy.
  return m.qHead != nullptr;
}

static bool job_in(int id, IJob *job, bool done)
{
  GlobalLock g;
  JobMgr &m = cpujobs_data.mgr[id];
  if (load_state(m) <= 0) return false;
  MgrLock l(m);
  return in_list(done ? m.dHead : m.qHead, job);
}

// True for a job that is still waiting as well as for one being run, as both are in the queue.
bool is_job_running(int id, IJob *job)
{
  CHECK_INITED(false);
  CHECK_ID(id, false);
  return job_in(id, job, false);
}

// True only between the end of a job and its release. A job queued without need_release is not put
// on the done list by the worker.
bool is_job_done(int id, IJob *job)
{
  CHECK_INITED(false);
  CHECK_ID(id, false);
  return job_in(id, job, true);
}

bool is_in_job()
{
  return current_mgr && load_state(*current_mgr) > 0;
}

int get_current_job_manager()
{
  return is_in_job() ? int(current_mgr - cpujobs_data.mgr) : -1;
}

bool is_exit_requested(int id)
{
  CHECK_INITED(false);
  CHECK_ID(id, false);
  int st = load_state(cpujobs_data.mgr[id]);
  return st > 1 || st == ST_EXITED;
}

void release_done_jobs()
{
  for (JobMgr &m : cpujobs_data.mgr)
  {
    int st = load_state(m);
    if (st == ST_RUNNING)
    {
      IJob *list;
      {
        MgrLock l(m);
        list = m.dHead;
        // The list is detached under the lock and released after it, so the worker can go on
        // adding finished jobs.
        m.dHead = m.dTail = nullptr;
      }
      release_list(list);
    }
    else if (st == ST_EXITED)
    {
      GlobalLock g;
      // Another thread may have freed the slot, or even started a new manager in it, before the
      // global lock was taken.
      if (load_state(m) != ST_EXITED) continue;
      destroy_critical_section(&m.lock);
      os_event_destroy(&m.event);
      for (IJob *j = m.dHead; j;)
      {
        IJob *n = j->next;
        // The jobs move to the orphan list so that the slot can be reused at once, while
        // releaseJob() still runs outside the locks.
        append(orphan_head, orphan_tail, j);
        j = n;
      }
      m.qHead = m.qTail = m.dHead = m.dTail = nullptr;
      store_state(m, ST_FREE);
    }
  }
  if (orphan_head)
  {
    IJob *list;
    {
      GlobalLock g;
      list = orphan_head;
      orphan_head = orphan_tail = nullptr;
    }
    release_list(list);
  }
}

static bool all_stopped()
{
  for (JobMgr &m : cpujobs_data.mgr)
    if (load_state(m) >= 1) return false;
  return true;
}

void term(bool cancel_jobs, int timeout_ms)
{
  if (!data_inited) return;
  {
    GlobalLock g;
    for (int i = 0; i < MAX_JOB_MGR_COUNT; i++)
      if (load_state(cpujobs_data.mgr[i]) == ST_RUNNING) stop_mgr(cpujobs_data.mgr[i], !cancel_jobs);
  }
  // Without a time-out the workers are not waited for: when some still run,
  // the data stays in place for them, as after a time-out.
  const bool waited = timeout_ms > 0;
  for (;;)
  {
    if (all_stopped()) break;
    if (timeout_ms <= 0)
    {
      if (!cancel_jobs && waited) ZAR_ASSERT_FAIL("all_done");
      release_done_jobs();
      data_inited = false;
      return;
    }
    abortJobsRequested = true;
    sleep_msec(10);
    // The time-out is counted in sleeps of 10 ms: 25 goes to 15, 5 and -5, so three sleeps pass
    // before giving up.
    timeout_ms -= 10;
  }
  // Must come before the teardown: it takes the global lock, and the memset below would lose the
  // done lists.
  release_done_jobs();
  destroy_critical_section(&global_cs);
  memset((void *)&cpujobs_data, 0, sizeof(cpujobs_data));
  data_inited = false;
}
} // namespace cpujobs
