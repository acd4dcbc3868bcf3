// Records failed checks (condition text and reporting file) and lets the code
// go on, for the lifetime of the object.
#pragma once

#include <startup/zarvoHooks.h>

#include <string>
#include <vector>

struct FailedChecks
{
  struct Entry
  {
    std::string file, cond;
  };
  FailedChecks() : prev(zgs_assertion_handler)
  {
    list().clear();
    zgs_assertion_handler = &record;
  }
  ~FailedChecks() { zgs_assertion_handler = prev; }
  static std::vector<Entry> &list()
  {
    static std::vector<Entry> e;
    return e;
  }
  std::vector<std::string> conds() const
  {
    std::vector<std::string> r;
    for (auto &e : list()) r.push_back(e.cond);
    return r;
  }

private:
  static bool record(bool, const char *file, int, const char *, const char *cond, const char *, const ZarvoSafeArg *, int)
  {
    list().push_back({file ? file : "", cond ? cond : ""});
    return false;
  }
  decltype(zgs_assertion_handler) prev;
};
