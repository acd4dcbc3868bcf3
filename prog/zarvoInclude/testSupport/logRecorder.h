// Records the log messages of chosen levels or tags, for the lifetime of the
// object, as (level, format, formatted text). It promotes those levels and
// takes the promoted-tag hook; the log still writes every message as usual.
//
// Setting the levels empties the log's allowed and ignored tag tables. When a
// recorder ends, the one it nested in gets its levels back; the outermost
// leaves all three tables empty.
#pragma once

#include <kernel/log.h>
#include <kernel/hooks.h>

#include <string>
#include <vector>

namespace testsupport
{
class LogRecorder
{
public:
  struct Line
  {
    int level;
    std::string fmt, text;
  };

  explicit LogRecorder(std::vector<int> levels = {LOGLEVEL_ERR, LOGLEVEL_WARN, LOGLEVEL_DEBUG});
  ~LogRecorder();
  LogRecorder(const LogRecorder &) = delete;
  LogRecorder &operator=(const LogRecorder &) = delete;

  std::vector<Line> lines() const;
  // Messages logged with this format.
  std::vector<Line> withFmt(const std::string &fmt) const;
  // Texts of the messages of one level.
  std::vector<std::string> texts(int level) const;
  bool hasText(const std::string &text) const;
  bool empty() const;
  void clear();

private:
  static bool record(int level, const char *fmt, const ZarvoSafeArg *args, int count);
  void promote() const;

  std::vector<int> levels;
  std::vector<Line> list;
  decltype(zgs_on_promoted_log_tag) prevHook;
  LogRecorder *prevActive;
};
} // namespace testsupport
