// The assertion recorder. One mutex guards the active recorder and every
// recorder's list, so a report from a worker thread never meets a half-made
// or half-gone recorder.
#include <testSupport/assertRecorder.h>

#include "safeArgText.h"

#include <mutex>

namespace testsupport
{
namespace
{
std::mutex g_mutex;
AssertRecorder *g_active = nullptr;
} // namespace

// Keeps the earlier handler and recorder, so recorders can nest. They must go in reverse order of
// creation, since each destructor puts back what its constructor found.
AssertRecorder::AssertRecorder()
{
  std::lock_guard<std::mutex> g(g_mutex);
  prevHook = zgs_assertion_handler;
  prevActive = g_active;
  g_active = this;
  zgs_assertion_handler = &record;
}

AssertRecorder::~AssertRecorder()
{
  std::lock_guard<std::mutex> g(g_mutex);
  g_active = prevActive;
  zgs_assertion_handler = prevHook;
}

bool AssertRecorder::record(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                            const ZarvoSafeArg *args, int count)
{
  // Null texts become empty strings. The entry is built before the lock is taken, so the mutex is
  // held only while it is appended.
  Entry e{verify, file ? file : "", func ? func : "", cond ? cond : "", line, fmt ? fmt : "", safe_arg_text(fmt, args, count)};
  std::lock_guard<std::mutex> g(g_mutex);
  // Only the innermost recorder gets the entry; without one it is dropped.
  if (g_active) g_active->list.push_back(std::move(e));
  return false;
}

// Returns a copy, so conds() and reports() can walk it without the lock. They must not hold the
// mutex when calling this, as it is not recursive.
std::vector<AssertRecorder::Entry> AssertRecorder::entries() const
{
  std::lock_guard<std::mutex> g(g_mutex);
  return list;
}

std::vector<std::string> AssertRecorder::conds() const
{
  std::vector<std::string> r;
  for (auto &e : entries()) r.push_back(e.cond);
  return r;
}

std::vector<std::string> AssertRecorder::reports() const
{
  std::vector<std::string> r;
  // A report without a format gives the bare condition; otherwise it reads "cond | message".
  for (auto &e : entries()) r.push_back(e.fmt.empty() ? e.cond : e.cond + " | " + e.msg);
  return r;
}

bool AssertRecorder::empty() const
{
  std::lock_guard<std::mutex> g(g_mutex);
  return list.empty();
}

void AssertRecorder::clear()
{
  std::lock_guard<std::mutex> g(g_mutex);
  list.clear();
}
} // namespace testsupport
