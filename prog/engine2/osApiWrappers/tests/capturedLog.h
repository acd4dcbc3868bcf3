// Collects the log messages of chosen levels (through the promoted-tag hook)
// for the lifetime of the object, as (level, format, formatted text).
#pragma once

#include <debug/zarvoLog.h>
#include <startup/zarvoHooks.h>
#include <util/zarvoSafeArg.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// The hook, the promoted levels and the line store are shared by the whole process, so use one
// object at a time. A nested one would clear the lines of the outer one and leave it without
// promoted levels.
struct CapturedLog
{
  struct Line
  {
    int level;
    std::string fmt, text;
  };

  explicit CapturedLog(std::vector<int> levels = {LOGLEVEL_ERR, LOGLEVEL_WARN, LOGLEVEL_DEBUG})
  {
    {
      // Old lines are dropped before the hook goes in, so a message logged during construction is
      // not lost.
      std::lock_guard<std::mutex> g(mutex());
      store().clear();
    }
    prev = zgs_on_promoted_log_tag;
    zgs_on_promoted_log_tag = &record;
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, levels.data(), (int)levels.size());
  }
  ~CapturedLog()
  {
    // Promotion is switched off before the earlier hook returns, so that hook is not called for
    // levels chosen here.
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, nullptr, 0);
    zgs_on_promoted_log_tag = prev;
  }

  std::vector<Line> lines() const
  {
    // Returns a copy made under the lock, so callers can walk it while other threads go on
    // logging.
    std::lock_guard<std::mutex> g(mutex());
    return store();
  }
  // Messages logged with this format.
  std::vector<Line> withFmt(const std::string &fmt) const
  {
    std::vector<Line> r;
    for (auto &l : lines())
      if (l.fmt == fmt) r.push_back(l);
    return r;
  }
  bool hasText(const std::string &text) const
  {
    auto all = lines();
    // The whole formatted text must be equal; a part of it does not match.
    return std::any_of(all.begin(), all.end(), [&](const Line &l) { return l.text == text; });
  }

private:
  // Static, like the store, because record() is installed as a plain function pointer and has no
  // object to reach.
  static std::mutex &mutex()
  {
    static std::mutex m;
    return m;
  }
  static std::vector<Line> &store()
  {
    static std::vector<Line> s;
    return s;
  }
  static bool record(int level, const char *fmt, const ZarvoSafeArg *args, int count)
  {
    char buf[4096];
    ZarvoSafeArg::mixed_print_fmt(buf, sizeof(buf), fmt, args, count);
    std::lock_guard<std::mutex> g(mutex());
    store().push_back({level, fmt ? fmt : "", buf});
    return false;
  }
  decltype(zgs_on_promoted_log_tag) prev;
};
