// Job managers: a fixed table of worker threads, each with a FIFO of jobs and
// a list of finished jobs that the owner releases with release_done_jobs.
// The first get_core_count() slots are per-core managers, the rest virtual
// managers made on demand. The id -777 runs a job at once on the caller.
#pragma once

#include <stdint.h>

namespace cpujobs
{
enum
{
  MAX_JOB_MGR_COUNT = 40,
  COREID_IMMEDIATE = -777,
};

class IJob
{
public:
  virtual ~IJob() = default;
  virtual void doJob() = 0;
  virtual void releaseJob() {}
  virtual unsigned getJobTag() { return 0; }

  // Owned by the managers while the job is queued.
  IJob *next = nullptr;
  int needRelease = 0;
};

extern bool abortJobsRequested;

void init(int core_count = -1);
bool is_inited();
void term(bool cancel_jobs, int timeout_ms = 1000);
int get_core_count();

bool start_job_manager(int core_id, int stack_size, const char *name = nullptr, int priority = 0);
bool stop_job_manager(int core_id, bool finish_jobs);
int create_virtual_job_manager(int stack_size, unsigned reserved = 0, const char *name = nullptr, int priority = 0);
void destroy_virtual_job_manager(int vmgr_id, bool finish_jobs);

bool add_job(int core_or_vmgr_id, IJob *job, bool prepend = false, bool need_release = true);
void reset_job_queue(int core_or_vmgr_id, bool release);
void remove_jobs_by_tag(int core_or_vmgr_id, unsigned tag, bool release);
bool is_job_manager_busy(int core_or_vmgr_id);
bool is_job_running(int core_or_vmgr_id, IJob *job);
bool is_job_done(int core_or_vmgr_id, IJob *job);
bool is_in_job();
// The job manager whose job the calling thread runs, or -1.
int get_current_job_manager();
bool is_exit_requested(int core_or_vmgr_id);
void release_done_jobs();
} // namespace cpujobs
