// A minidump writer of our own, in the place of the Breakpad client: a crash
// handler on an alternate stack that writes the minidump of the process
// (header, system information, thread list, module list, exception record
// and, for requested dumps, an assertion record) into a folder, and the same
// dump on request from a running thread.
//
// The crash path allocates nothing and takes no lock: the scratch tables,
// the alternate stack and the next dump's file name are made before any
// crash; the dump is written with plain system calls. The alternate stack is
// the installing thread's (a stack is per thread); a crash on another thread
// is handled on that thread's own stack. Of the threads, the
// one that crashed (or asked) gets its registers and stack; the others are
// listed by id only, since reading another thread's registers needs a
// tracer process.
#pragma once

#include <limits.h>
#include <stdint.h>

namespace minidump
{
// The minidump format's assertion record: three UTF-16 texts of 128 code units.
struct AssertionInfo
{
  uint16_t expression[128];
  uint16_t function[128];
  uint16_t file[128];
  uint32_t line;
  uint32_t type;
};
static_assert(sizeof(AssertionInfo) == 776, "MDRawAssertionInfo");

// Where dumps go: a folder, and the path of the next dump in it (a fresh
// "<uuid>.dmp" after every dump).
class MinidumpDescriptor
{
public:
  explicit MinidumpDescriptor(const char *directory);
  const char *directory() const { return dir; }
  // The file of the last dump written, or of the next one before any.
  const char *path() const { return file; }
  // A new file name; safe in a signal handler.
  void updatePath();

private:
  char dir[PATH_MAX];
  char file[PATH_MAX];
};

class ExceptionHandler
{
public:
  // Asked before a crash dump; false: no dump.
  typedef bool (*FilterCallback)(void *context);
  // Told after every dump, written or not; true: the crash counts as handled.
  typedef bool (*MinidumpCallback)(const MinidumpDescriptor &descriptor, void *context, bool succeeded);

  // With `install` the crash signals are handled until the handler is
  // deleted. `server_fd` must be -1: there is no crash-generation server.
  ExceptionHandler(const MinidumpDescriptor &descriptor, FilterCallback filter, MinidumpCallback callback, void *context,
                   bool install, int server_fd);
  ~ExceptionHandler();
  ExceptionHandler(const ExceptionHandler &) = delete;
  ExceptionHandler &operator=(const ExceptionHandler &) = delete;

  // Writes a dump of the calling thread now and tells the callback; the
  // program goes on. `assertion` may be null.
  bool WriteMinidump(const AssertionInfo *assertion);

  const MinidumpDescriptor &descriptor() const { return desc; }

  // The crash path, run by the signal handler.
  bool handleSignal(int sig, void *info, void *uc);

private:
  bool writeDump(const void *info, const void *uc, int sig, const AssertionInfo *assertion);

  MinidumpDescriptor desc;
  FilterCallback filter;
  MinidumpCallback callback;
  void *context;
  bool installed = false;
};

// Writes one dump to `path`: the registers in `uc` (a ucontext_t) belong to
// the calling thread; `info` (a siginfo_t) and `sig` describe the crash, or
// are null and 0 for a requested dump. Uses the preallocated scratch; false
// when the file cannot be written.
bool write_minidump(const char *path, const void *uc, const void *info, int sig, const AssertionInfo *assertion);
// Reserves the scratch memory of write_minidump (idempotent); false when it cannot.
bool reserve_minidump_scratch();
} // namespace minidump
