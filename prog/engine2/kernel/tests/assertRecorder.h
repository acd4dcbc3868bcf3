// Installs a zgs_assertion_handler that records failed checks and lets the
// code go on, for the lifetime of the object.
#pragma once

#include <startup/zarvoHooks.h>

#include <string>
#include <vector>

// The installed hook is a static function with no object at hand, so entries live in one static
// list that each new recorder clears; nested recorders must end in reverse order to put the right
// handler back.
struct AssertRecorder
{
  struct Entry
  {
    bool verify;
    std::string file, func, cond, fmt;
    int line;
  };

  AssertRecorder()
  {
    prev = zgs_assertion_handler;
    entries().clear();
    zgs_assertion_handler = &record;
  }
  ~AssertRecorder() { zgs_assertion_handler = prev; }

  static std::vector<Entry> &entries()
  {
    static std::vector<Entry> e;
    return e;
  }
  std::vector<std::string> conds() const
  {
    std::vector<std::string> r;
    for (auto &e : entries()) r.push_back(e.cond);
    return r;
  }

private:
  static bool record(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                     const ZarvoSafeArg *, int)
  {
    // Null strings become empty ones, since std::string cannot be built from null; fmt stays
    // unformatted.
    entries().push_back({verify, file ? file : "", func ? func : "", cond ? cond : "", fmt ? fmt : "", line});
    return false;
  }
  decltype(zgs_assertion_handler) prev;
};
