// Test helper: captures what the updater library's log hands to its external
// sink for as long as the object lives, and restores the previous sink and
// flags afterwards.
#pragma once

#include "koDebug.h"

#include <mutex>
#include <string>
#include <vector>

class KoLogCapture
{
public:
  // The log's own lock is held while it calls the sink, which takes this
  // helper's lock: so the log's set-up calls are made without holding it.
  KoLogCapture()
  {
    {
      std::lock_guard<std::mutex> g(mutex());
      prevActive = active();
      active() = this;
    }
    prevSink = KoDebug::setExternalDebug(&KoLogCapture::sink);
    prevRedirect = KoDebug::redirectDebug(nullptr);
    prevNewLine = KoDebug::appendNewLine;
    prevNewLineExt = KoDebug::appendNewLineExternal;
    prevThreads = KoDebug::debugThreads;
  }
  ~KoLogCapture()
  {
    KoDebug::setExternalDebug(prevSink);
    KoDebug::redirectDebug(prevRedirect);
    KoDebug::appendNewLine = prevNewLine;
    KoDebug::appendNewLineExternal = prevNewLineExt;
    KoDebug::debugThreads = prevThreads;
    std::lock_guard<std::mutex> g(mutex());
    active() = prevActive;
  }
  KoLogCapture(const KoLogCapture &) = delete;
  KoLogCapture &operator=(const KoLogCapture &) = delete;

  // Every sink call, in order.
  std::vector<std::string> calls() const
  {
    std::lock_guard<std::mutex> g(mutex());
    return received;
  }
  // Lines: sink calls other than the bare line ends.
  std::vector<std::string> lines() const
  {
    std::vector<std::string> result;
    for (const std::string &c : calls())
      if (c != "\n") result.push_back(c);
    return result;
  }
  bool has(const std::string &line) const
  {
    for (const std::string &l : lines())
      if (l == line) return true;
    return false;
  }
  bool hasPart(const std::string &part) const
  {
    for (const std::string &l : lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  void clear()
  {
    std::lock_guard<std::mutex> g(mutex());
    received.clear();
  }

private:
  static std::mutex &mutex()
  {
    static std::mutex m;
    return m;
  }
  static KoLogCapture *&active()
  {
    static KoLogCapture *a = nullptr;
    return a;
  }
  static void sink(const char *text)
  {
    std::lock_guard<std::mutex> g(mutex());
    if (active()) active()->received.push_back(text);
  }

  std::vector<std::string> received;
  KoLogCapture *prevActive = nullptr;
  KoDebugSink prevSink = nullptr;
  KoDebugSink prevRedirect = nullptr;
  bool prevNewLine = true, prevNewLineExt = true, prevThreads = false;
};
