// The updater library's log: formatting and the host-installed sinks.
#include "koDebug.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <string>

std::atomic<bool> KoDebug::appendNewLine{true};
std::atomic<bool> KoDebug::appendNewLineExternal{true};
std::atomic<bool> KoDebug::debugThreads{false};
std::atomic<KoDebugSink> KoDebug::extDbg{nullptr};
std::atomic<KoDebugSink> KoDebug::redirectDbg{nullptr};

namespace
{
// The log lock is initialised statically and never destroyed, so code that
// logs from other static constructors or destructors, or from threads still
// running at exit, always finds it usable.
pthread_mutex_t logMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct LogLock
{
  LogLock() { pthread_mutex_lock(&logMutex); }
  ~LogLock() { pthread_mutex_unlock(&logMutex); }
  LogLock(const LogLock &) = delete;
  LogLock &operator=(const LogLock &) = delete;
};

bool formatLine(std::string &line, const char *format, va_list args)
{
  if (!format) return false;
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (n <= 0) return false;
  if (KoDebug::debugThreads)
  {
    char prefix[64];
    snprintf(prefix, sizeof(prefix), "[Thread %lx] ", (unsigned long)pthread_self());
    line = prefix;
  }
  if (size_t(n) < sizeof(small))
    line.append(small, size_t(n));
  else
  {
    size_t at = line.size();
    line.resize(at + size_t(n) + 1);
    va_copy(copy, args);
    vsnprintf(&line[at], size_t(n) + 1, format, copy);
    va_end(copy);
    line.resize(at + size_t(n));
  }
  return true;
}

void emit(KoDebugSink redirect, KoDebugSink ext, const char *line)
{
  if (redirect)
  {
    redirect(line);
    if (KoDebug::appendNewLine) redirect("\n");
  }
  if (ext)
  {
    ext(line);
    if (KoDebug::appendNewLineExternal) ext("\n");
  }
}
} // namespace

void KoDebug::out(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  outVaList(format, args);
  va_end(args);
}

void KoDebug::outVaList(const char *format, va_list args)
{
  LogLock lock;
  std::string line;
  if (formatLine(line, format, args)) emit(redirectDbg, extDbg, line.c_str());
}

void KoDebug::push(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  pushVaList(format, args);
  va_end(args);
}

void KoDebug::pushVaList(const char *format, va_list args)
{
  std::string line;
  if (formatLine(line, format, args)) emit(redirectDbg, extDbg, line.c_str());
}

void KoDebug::outTab(const char *data, unsigned length)
{
  LogLock lock;
  if (!data || length == 0) return;
  constexpr unsigned MAX_BYTES = 1024;
  // One place for the text, one for a line end and the terminator.
  char buf[MAX_BYTES + 2];
  memset(buf, 0, sizeof(buf));
  const unsigned used = length < MAX_BYTES ? length : MAX_BYTES;
  for (unsigned i = 0; i < used; ++i)
  {
    const signed char c = (signed char)data[i];
    buf[i] = c <= 32 ? ' ' : char(c);
  }
  KoDebugSink redirect = redirectDbg;
  KoDebugSink ext = extDbg;
  if (used == MAX_BYTES)
  {
    // A full block goes out as it is; its line end follows in a call of its own.
    if (redirect) redirect(buf);
    if (ext) ext(buf);
    if (redirect) redirect(appendNewLine ? "\n" : "");
    if (ext) ext(appendNewLineExternal ? "\n" : "");
    return;
  }
  if (redirect)
  {
    buf[used] = appendNewLine ? '\n' : '\0';
    buf[used + 1] = '\0';
    redirect(buf);
  }
  if (ext)
  {
    buf[used] = appendNewLineExternal ? '\n' : '\0';
    buf[used + 1] = '\0';
    ext(buf);
  }
}

KoDebugSink KoDebug::setExternalDebug(KoDebugSink sink)
{
  LogLock lock;
  return extDbg.exchange(sink);
}

KoDebugSink KoDebug::redirectDebug(KoDebugSink sink)
{
  LogLock lock;
  return redirectDbg.exchange(sink);
}
