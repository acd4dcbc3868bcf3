// Records failed checks (ZAR_ASSERT, ZAR_VERIFY and the rest) and lets the
// code go on past them, for the lifetime of the object.
//
// Recorders nest: the innermost one gets every report, and each puts back the
// hook and the recorder it found when it ends. Reports may come from any
// thread; read them once the threads that make them are done.
#pragma once

#include <kernel/hooks.h>

#include <string>
#include <vector>

namespace testsupport
{
class AssertRecorder
{
public:
  struct Entry
  {
    bool verify;
    std::string file, func, cond;
    int line;
    std::string fmt; // "" when the check has no message
    std::string msg; // the message formatted with its arguments
  };

  AssertRecorder();
  ~AssertRecorder();
  AssertRecorder(const AssertRecorder &) = delete;
  AssertRecorder &operator=(const AssertRecorder &) = delete;

  std::vector<Entry> entries() const;
  // The condition texts, in order.
  std::vector<std::string> conds() const;
  // "cond", or "cond | message" for a check with a message.
  std::vector<std::string> reports() const;
  bool empty() const;
  void clear();

private:
  static bool record(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                     const ZarvoSafeArg *args, int count);

  std::vector<Entry> list;
  decltype(zgs_assertion_handler) prevHook;
  AssertRecorder *prevActive;
};
} // namespace testsupport
