// Records fatal errors and declines each of them, so the code that raised it
// goes on, for the lifetime of the object. The fatal path still logs the
// error; only the shutdown and the report are skipped.
//
// Recorders nest like AssertRecorder: the innermost one gets every error.
#pragma once

#include <kernel/hooks.h>

#include <string>
#include <vector>

namespace testsupport
{
class FatalRecorder
{
public:
  struct Entry
  {
    std::string msg, stack, file;
    int line;
  };

  FatalRecorder();
  ~FatalRecorder();
  FatalRecorder(const FatalRecorder &) = delete;
  FatalRecorder &operator=(const FatalRecorder &) = delete;

  std::vector<Entry> entries() const;
  // The messages, in order.
  std::vector<std::string> messages() const;
  bool empty() const;
  void clear();

private:
  static bool record(const char *msg, const char *stack, const char *file, int line);

  std::vector<Entry> list;
  decltype(zgs_fatal_handler) prevHook;
  FatalRecorder *prevActive;
};
} // namespace testsupport
