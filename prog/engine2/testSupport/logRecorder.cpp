// The log recorder; guarded like the assertion recorder. The tag tables are
// set outside the lock: the log may be inside the hook, holding its own lock,
// while a recorder starts or ends on another thread.
#include <testSupport/logRecorder.h>

#include "safeArgText.h"

#include <algorithm>
#include <mutex>

namespace testsupport
{
namespace
{
// Guards g_active, the exchange of the hook and the list of every recorder, since lines can arrive
// from other threads.
std::mutex g_mutex;
LogRecorder *g_active = nullptr;
} // namespace

// Recorders nest: each remembers the hook and the recorder it found, and its destructor puts those
// back. Nested recorders must therefore end in the reverse order of their start.
LogRecorder::LogRecorder(std::vector<int> lv) : levels(std::move(lv))
{
  {
    std::lock_guard<std::mutex> g(g_mutex);
    prevHook = zgs_on_promoted_log_tag;
    prevActive = g_active;
    g_active = this;
    zgs_on_promoted_log_tag = &record;
  }
  promote();
}

LogRecorder::~LogRecorder()
{
  {
    std::lock_guard<std::mutex> g(g_mutex);
    g_active = prevActive;
    zgs_on_promoted_log_tag = prevHook;
  }
  // The outer recorder's levels replaced its own tags when this one started, so they are set
  // again; with no outer recorder the tables are emptied.
  if (prevActive)
    prevActive->promote();
  else
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, nullptr, 0);
}

void LogRecorder::promote() const
{
  debug_setup_tags_raw(nullptr, 0, nullptr, 0, levels.data(), (int)levels.size());
}

bool LogRecorder::record(int level, const char *fmt, const ZarvoSafeArg *args, int count)
{
  // The text is made before the lock is taken, which keeps the locked part short. A null fmt is
  // stored as an empty string.
  Line l{level, fmt ? fmt : "", safe_arg_text(fmt, args, count)};
  std::lock_guard<std::mutex> g(g_mutex);
  // Only the innermost recorder gets the line; an outer one misses what is logged meanwhile.
  if (g_active) g_active->list.push_back(std::move(l));
  return false;
}

std::vector<LogRecorder::Line> LogRecorder::lines() const
{
  std::lock_guard<std::mutex> g(g_mutex);
  return list;
}

std::vector<LogRecorder::Line> LogRecorder::withFmt(const std::string &fmt) const
{
  std::vector<Line> r;
  for (auto &l : lines())
    if (l.fmt == fmt) r.push_back(l);
  return r;
}

std::vector<std::string> LogRecorder::texts(int level) const
{
  std::vector<std::string> r;
  for (auto &l : lines())
    if (l.level == level) r.push_back(l.text);
  return r;
}

bool LogRecorder::hasText(const std::string &text) const
{
  // One named copy, because begin and end must come from the same vector and each call of lines()
  // returns a new one.
  auto all = lines();
  return std::any_of(all.begin(), all.end(), [&](const Line &l) { return l.text == text; });
}

bool LogRecorder::empty() const
{
  std::lock_guard<std::mutex> g(g_mutex);
  return list.empty();
}

void LogRecorder::clear()
{
  std::lock_guard<std::mutex> g(g_mutex);
  list.clear();
}
} // namespace testsupport
