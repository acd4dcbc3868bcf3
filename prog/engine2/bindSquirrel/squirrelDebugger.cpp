// The script debugger: breakpoints, stepping and line coverage over the
// machine's native debug hook. A break calls the host's callback from inside
// the hook; while it runs no further break is reported.
#include <bindSquirrel/squirrelDebugger.h>

#include <kernel/assertion.h>
#include <sqplus/squirrelVM.h>

#include <string.h>

// The instance debugHook works on, since the machine's hook passes no pointer of the host's.
ZarSqDebugger zar_sq_debugger;
SourceCodeCoverageList source_code_coverage_list;

namespace
{
// Process-wide: a break reported while a break callback runs is dropped.
bool inside_break = false;

// The two large values switch a test off: a depth limit that calls don't reach, and a line number
// that differs from the line being run.
constexpr int ANY_DEPTH = 999999;
constexpr int NEXT_LINE = 999999;
// Counts are kept in a char, so they stop at 99 instead of overflowing.
constexpr int MAX_COUNT = 99;
constexpr int RESET_COUNTS = 2048;

// A null name matches an empty one.
bool same_name(const String &a, const char *b)
{
  return strcmp(a.str(), b ? b : "") == 0;
}
} // namespace

// ---- coverage -----------------------------------------------------------------

SourceCodeCoverageList::SourceCodeCoverageList() : records(midmem)
{
  records.reserve(128);
}

void SourceCodeCoverageList::clear()
{
  records.clear();
  records.reserve(128);
  lastFile = (const char *)1;
  lastIndex = 0;
}

// Looks without adding a record. The result points into records, so don't keep it across a clear()
// or a get() that may add.
SourceCodeCoverage *SourceCodeCoverageList::find(const char *file)
{
  for (int i = 0; i < records.size(); i++)
    if (same_name(records[i].file, file)) return &records[i];
  return nullptr;
}

SourceCodeCoverage *SourceCodeCoverageList::get(const char *file)
{
  // Code without a source name gets no record, and the caller skips counting.
  if (!file) return nullptr;
  // The cache is checked by content: a name buffer can be reused for
  // another file at the same address.
  if (lastIndex < records.size() && same_name(records[lastIndex].file, file)) return &records[lastIndex];
  int idx = -1;
  for (int i = 0; i < records.size() && idx < 0; i++)
    if (same_name(records[i].file, file)) idx = i;
  if (idx < 0)
  {
    idx = records.size();
    SourceCodeCoverage &r = records.emplace_back();
    r.file = file;
  }
  lastFile = file;
  lastIndex = idx;
  return &records[idx];
}

// ---- debugger -----------------------------------------------------------------

ZarSqDebugger::ZarSqDebugger() : sources(midmem), breakpoints(midmem) {}

void ZarSqDebugger::enable(bool on)
{
  HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
  ZAR_ASSERT_RETURN(vm);
  enabled = on;
  if (on)
    sq_setnativedebughook(vm, debugHook);
  else
  {
    // The hook goes first, then a pending pause is lifted, so that paused doesn't stay set with no
    // break behind it.
    sq_setnativedebughook(vm, nullptr);
    if (paused) run();
  }
  sq_notifyallexceptions(vm, SQTrue);
}

// Stops nothing by itself: it arms the step test so that the next line event reports a break,
// whatever its line or depth.
void ZarSqDebugger::pause()
{
  if (paused) return;
  stepLine = NEXT_LINE;
  breakLine = -1;
  depthLimit = ANY_DEPTH;
}

void ZarSqDebugger::run()
{
  if (!paused) return;
  paused = false;
  breakLine = -1;
  // A negative stepLine turns stepping off; from here on breakpoints and errors are what stops the
  // script.
  stepLine = -1;
  callDepth = 0;
  depthLimit = ANY_DEPTH;
}

void ZarSqDebugger::stepInto()
{
  if (!paused) return;
  stepLine = breakLine;
  paused = false;
  breakLine = -1;
  callDepth = 0;
  depthLimit = ANY_DEPTH;
}

void ZarSqDebugger::stepOver()
{
  if (!paused) return;
  stepInto();
  // Set after stepInto, which lifts the limit and zeroes callDepth. A call raises the depth to 1
  // and its lines are skipped; back at 0, or at -1 after returning to the caller, the next
  // different line stops.
  depthLimit = 0;
}

// Adding the same place twice stores it twice, and it then takes two removals to clear it.
void ZarSqDebugger::setBreakpoint(const char *file, int line, const char *)
{
  Breakpoint &b = breakpoints.emplace_back();
  b.line = line;
  b.file = file;
}

void ZarSqDebugger::removeBreakpoint(const char *file, int line)
{
  for (int i = 0; i < breakpoints.size(); i++)
    if (breakpoints[i].line == line && same_name(breakpoints[i].file, file))
    {
      breakpoints.erase(i);
      // Stops at the first match, as the erase has shifted the indices behind it.
      return;
    }
}

bool ZarSqDebugger::isBreakpoint(const char *file, int line) const
{
  for (const Breakpoint &b : breakpoints)
    if (b.line == line && same_name(b.file, file)) return true;
  return false;
}

void ZarSqDebugger::reportBreak(const char *file, int line)
{
  if (inside_break) return;
  inside_break = true;
  // Set before the callback, which may call run, stepInto or stepOver: these do nothing unless
  // paused is set, and stepping starts from breakLine.
  breakLine = line;
  paused = true;
  if (breakCb) breakCb(file, line);
  inside_break = false;
}

void ZarSqDebugger::onBreakpoint(const char *file, int line)
{
  reportBreak(file, line);
}

void ZarSqDebugger::onNewLineExecuted(const char *file, int line)
{
  // A breakpoint wins over stepping, so one line event gives at most one break here.
  if (isBreakpoint(file, line))
    reportBreak(file, line);
  else if (stepLine > 0 && stepLine != line && callDepth <= depthLimit)
    reportBreak(file, line);

  SourceCodeCoverage *c = source_code_coverage_list.get(file);
  if (!c || line < 0) return;
  if (line >= c->counts.size())
  {
    int n = line + line / 2;
    c->counts.resize(n > line ? n : line + 1);
  }
  if (c->counts[line] < MAX_COUNT) c->counts[line]++;
}

void ZarSqDebugger::breakFromNativeCode(const char *message)
{
  if (!enabled) return;
  onNewLineExecuted("", 0);
  // True just while the callback runs, so that it can tell an error from a breakpoint; errorText
  // keeps its value afterwards.
  stoppedOnError = true;
  errorText = message ? message : "";
  reportBreak("", 0);
  stoppedOnError = false;
}

void ZarSqDebugger::addSource(const char *name)
{
  if (!name || !*name || strcmp(name, "console_buffer") == 0) return;
  for (const String &s : sources)
    if (s == name)
    {
      // Run again: its old counts no longer describe it.
      if (SourceCodeCoverage *c = source_code_coverage_list.find(name))
      {
        // Cleared first, because resize alone would keep the old counts at the front.
        c->counts.clear();
        c->counts.resize(RESET_COUNTS);
      }
      return;
    }
  sources.push_back(String(name));
}

void ZarSqDebugger::getSourceList(DynTab<String> &out) const
{
  out.clear();
  for (const String &s : sources) out.push_back(s);
}

void ZarSqDebugger::clearSourceList()
{
  sources.clear();
  clearSourceCoverage();
}

void ZarSqDebugger::clearSourceCoverage()
{
  source_code_coverage_list.clear();
}

// False means that no line of the file has been counted since the last clear; out is then left
// alone.
bool ZarSqDebugger::getSourceCoverage(const char *file, Tab<char> &out) const
{
  SourceCodeCoverage *c = source_code_coverage_list.find(file);
  if (!c) return false;
  out = c->counts;
  return true;
}

void ZarSqDebugger::debugHook(HSQUIRRELVM, SQInteger event, const SQChar *src, SQInteger line, const SQChar *extra)
{
  ZarSqDebugger &d = zar_sq_debugger;
  switch (event)
  {
    // Call and return events keep callDepth relative to the last step or run, which set it to 0.
    case 'c':
      d.callDepth++;
      break;
    case 'r':
      d.callDepth--;
      break;
    case 'l':
      d.onNewLineExecuted(src, int(line));
      break;
    case 'f':
      d.addSource(src);
      break;
    case 'e':
      // Counts the failing line like an executed one before the error itself is reported.
      d.onNewLineExecuted(src, int(line));
      d.stoppedOnError = true;
      d.errorText = extra ? extra : "";
      d.reportBreak(src, int(line));
      d.stoppedOnError = false;
      break;
    default:
      break;
  }
}
