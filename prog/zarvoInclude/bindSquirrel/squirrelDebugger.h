// ZarSqDebugger: the in-process script debugger. It has no protocol of its
// own: a host installs a break callback and drives it with pause, run, the
// steps and breakpoints, while the debugger follows the machine through its
// native debug hook. It also counts executed lines per file (coverage).
//
// Everything runs on the scripts' thread; the break callback runs inside the
// machine's hook with the script suspended.
#pragma once

#include <generic/zar_dynTab.h>
#include <generic/zar_tab.h>
#include <util/str.h>
#include <squirrel.h>

class ZarSqDebugger
{
public:
  typedef void (*BreakCb)(const char *file, int line);

  ZarSqDebugger();

  // On: installs the hook on the binding kit's current machine and reports
  // every exception to it. Off: removes the hook and resumes when paused.
  void enable(bool on);
  bool isEnabled() const { return enabled; }
  bool isPaused() const { return paused; }
  bool isStoppedOnError() const { return stoppedOnError; }
  int getBreakLine() const { return breakLine; }
  const char *getErrorText() const { return errorText.str(); }

  void pause();
  void run();
  void stepInto();
  void stepOver();
  void setBreakCb(BreakCb cb) { breakCb = cb; }

  void setBreakpoint(const char *file, int line, const char *condition = nullptr);
  void removeBreakpoint(const char *file, int line);
  bool isBreakpoint(const char *file, int line) const;

  void onBreakpoint(const char *file, int line);
  void onNewLineExecuted(const char *file, int line);
  // Lets native code stop the scripts, with a message as the error text.
  void breakFromNativeCode(const char *message);

  void addSource(const char *name);
  void getSourceList(DynTab<String> &out) const;
  void clearSourceList();
  void clearSourceCoverage();
  // A copy of the file's counts (entry i: runs of line i, at most 99).
  bool getSourceCoverage(const char *file, Tab<char> &out) const;

  // When set with the debugger enabled, the GUI pauses before it calls a
  // script handler.
  bool pauseOnGuiCall = false;

private:
  void reportBreak(const char *file, int line);

  struct Breakpoint
  {
    int line;
    String file;
  };

  DynTab<String> sources;
  int breakLine = -1;
  int stepLine = -1;
  int depthLimit = 999999;
  bool enabled = false;
  bool paused = false;
  bool stoppedOnError = false;
  int callDepth = 0;
  String errorText;
  BreakCb breakCb = nullptr;
  DynTab<Breakpoint> breakpoints;

  static void debugHook(HSQUIRRELVM v, SQInteger event, const SQChar *src, SQInteger line, const SQChar *extra);
};

// Executed-line counts of one script file.
struct SourceCodeCoverage
{
  String file;
  Tab<char> counts{midmem};
};

// The coverage records, found by name; the index of the last record looked
// up is cached (checked against the name's content, not its address).
struct SourceCodeCoverageList
{
  SourceCodeCoverageList();
  void clear();
  SourceCodeCoverage *find(const char *file);
  // The record of `file`, made when there is none; null for a null name.
  SourceCodeCoverage *get(const char *file);

  const char *lastFile = (const char *)1;
  int lastIndex = 0;
  DynTab<SourceCodeCoverage> records;
};

extern ZarSqDebugger zar_sq_debugger;
extern SourceCodeCoverageList source_code_coverage_list;
