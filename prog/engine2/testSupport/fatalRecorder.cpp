// The fatal-error recorder; guarded like the assertion recorder.
#include <testSupport/fatalRecorder.h>

#include <mutex>

namespace testsupport
{
namespace
{
// Collects fatal errors by putting its own handler in the global hook while a recorder lives, with
// this mutex guarding the active pointer and the lists.
std::mutex g_mutex;
FatalRecorder *g_active = nullptr;
} // namespace

FatalRecorder::FatalRecorder()
{
  std::lock_guard<std::mutex> g(g_mutex);
  prevHook = zgs_fatal_handler;
  // Recorders nest: the newest gets the errors, and they must be destroyed in reverse order for
  // the saved values to fit.
  prevActive = g_active;
  g_active = this;
  zgs_fatal_handler = &record;
}

FatalRecorder::~FatalRecorder()
{
  std::lock_guard<std::mutex> g(g_mutex);
  g_active = prevActive;
  zgs_fatal_handler = prevHook;
}

bool FatalRecorder::record(const char *msg, const char *stack, const char *file, int line)
{
  // Built before locking, to keep the lock short; null strings become empty.
  Entry e{msg ? msg : "", stack ? stack : "", file ? file : "", line};
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_active) g_active->list.push_back(std::move(e));
  return false;
}

std::vector<FatalRecorder::Entry> FatalRecorder::entries() const
{
  std::lock_guard<std::mutex> g(g_mutex);
  return list;
}

std::vector<std::string> FatalRecorder::messages() const
{
  std::vector<std::string> r;
  // entries() locks and returns a copy, so no lock is taken here.
  for (auto &e : entries()) r.push_back(e.msg);
  return r;
}

bool FatalRecorder::empty() const
{
  std::lock_guard<std::mutex> g(g_mutex);
  return list.empty();
}

void FatalRecorder::clear()
{
  std::lock_guard<std::mutex> g(g_mutex);
  list.clear();
}
} // namespace testsupport
