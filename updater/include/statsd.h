// statsd: the process-wide metrics client. One non-blocking IPv4 datagram
// socket connected to the metrics server, one name prefix put in front of
// every metric, one logger; counters, gauges, gauge increments and
// decrements and timings go out as statsd text lines, one per datagram or
// packed into batches of at most 995 bytes.
//
// A line is prefix, name, ":", an optional "+" or "-", the value and "|"
// with its type ("c", "g" or "ms"). Nothing is sent while the socket is
// closed, while the client is disabled, or (single metrics only) without a
// prefix; a send that would block is dropped, so a caller never waits.
//
// Ownership: whoever runs the process's metrics initialises the client once
// and shuts it down once; everyone else only sends. init() and connect()
// resolve the server's name and may block: call them from a thread of their
// own, never from the BitTorrent engine's.
//
// Threads: every operation is serialised by one lock and may be called from
// any thread. Logger and assertion handler are called under that lock, so
// they must not call back into the client from another thread and wait.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

namespace statsd
{
class ILogger
{
public:
  virtual void logerrImpl(const char *format, va_list args) = 0;
  virtual void debugImpl(const char *format, va_list args) = 0;

protected:
  ~ILogger() = default;
};

enum MetricType : int32_t
{
  COUNTER = 0,
  TIMING = 1,
  GAUGE = 2,
  GAUGE_INC = 3,
  GAUGE_DEC = 4,
};

// One entry of a batch; the name is not owned.
struct MetricValue
{
  int32_t type = COUNTER;
  const char *metric = nullptr;
  int64_t value = 0;
};

using Sender = void (*)(const char *metric, int64_t value);
// Told of every failed check with the failed condition and a message; true
// stops the process at once. Without one, failures go to the engine's
// assertion handler when the process has the engine, else to the log.
using AssertionHandler = bool (*)(const char *file, int line, const char *func, const char *cond, const char *message);

// init_socket(logger); then set_prefix(keys) and connect(host, port). A
// failed connect closes the socket and drops the prefix. keys ends with a
// null entry.
bool init(ILogger *logger, const char *const *keys, const char *host, int port);
// Stores the logger and opens a fresh non-blocking datagram socket.
bool init_socket(ILogger *logger);
// Each key followed by "."; at most 255 bytes, else the client is disabled
// and the previous prefix kept.
void set_prefix(const char *const *keys);
// Resolves the host (IPv4 text or a name) and connects the open socket to it.
bool connect(const char *host, int port);
void enable(bool on);
// Closes the socket and drops the prefix; logger and enabled stay.
void shutdown();
// Forgets the logger when it is the one given last, so that it can be
// released.
void forget_logger(ILogger *logger);
AssertionHandler set_assertion_handler(AssertionHandler handler);

void counter(const char *metric, int64_t value);
void gauge(const char *metric, int64_t value);
void gauge_inc(const char *metric, int64_t value);
// Written as "-" and the value without its sign.
void gauge_dec(const char *metric, int64_t value);
void profile(const char *metric, int64_t value);
// Formats the name into 128 bytes and hands it to the sender.
void report(Sender sender, int64_t value, const char *format, ...) __attribute__((format(printf, 3, 4)));
void batch(const MetricValue *entries, size_t count);
} // namespace statsd
