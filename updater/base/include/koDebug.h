// KoDebug: the updater library's log.
//
// The library never writes to a file or the console by itself: it formats a
// line and hands it to sinks that the host installs (the launcher routes it
// into its own log). A line and its line end reach a sink in two calls, so a
// sink that writes into a line-oriented log can drop the "\n" call.
//
// out/outVaList/outTab hold the log lock for formatting and the sink calls,
// so their lines never interleave; push/pushVaList take no lock (thread start
// and end messages and the watchdog use them), so sinks must be safe to enter
// from several threads at once.
#pragma once

#include <atomic>
#include <stdarg.h>

using KoDebugSink = void (*)(const char *text);

class KoDebug
{
public:
  // After a line has gone to the redirect sink, send it "\n" as well.
  static std::atomic<bool> appendNewLine;
  // After a line has gone to the external sink, send it "\n" as well.
  static std::atomic<bool> appendNewLineExternal;
  // Prefix every line with "[Thread %x] " and the calling thread's id.
  static std::atomic<bool> debugThreads;

  static void out(const char *format, ...) __attribute__((format(printf, 1, 2)));
  static void outVaList(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
  static void push(const char *format, ...) __attribute__((format(printf, 1, 2)));
  static void pushVaList(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
  // Emits up to the first 1024 bytes of a raw block as one flattened line:
  // control bytes, spaces and bytes of 128 or more become spaces.
  static void outTab(const char *data, unsigned length);

  // Replace a sink (null switches it off); return the previous one.
  static KoDebugSink setExternalDebug(KoDebugSink sink);
  static KoDebugSink redirectDebug(KoDebugSink sink);

private:
  static std::atomic<KoDebugSink> extDbg;
  static std::atomic<KoDebugSink> redirectDbg;
};
