// The process-wide statsd client: socket, prefix, line formats and batches.
// See statsd.h.
#include "statsd.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>

// The engine's assertion dispatch, referenced weakly: this library never
// needs the engine, but in a process that has it (the launcher, or any host
// that installs the engine's assertion handler) the client's failed checks
// go where every other failed check goes, from the first metric on.
struct ZarvoSafeArg;
// Weak linkage gives this function a null address when nothing in the process defines it, so
// failedCheckAt() must test the address before each call.
bool zar_assertion_failed(bool verify, const char *file, int line, const char *func, const char *cond, const char *fmt,
                          const ZarvoSafeArg *args, int count) __attribute__((weak));

namespace statsd
{
namespace
{
// The zero takes one byte, so 995 bytes of text is the most that leaves in one datagram, from
// sendLine() and batch() alike.
constexpr size_t LINE_ROOM = 996;   // a line or a datagram, with its terminating zero
constexpr size_t PREFIX_ROOM = 256; // the prefix, with its terminating zero
constexpr size_t NAME_ROOM = 128;   // a name formatted by report()

struct Client
{
  // Negative means no open socket; ready() and connect() go by the sign alone.
  int fd = -1;
  int lastError = 0;
  std::string prefix; // empty: none
  // Borrowed, not owned. It stays set after shutdown(), so an owner has to call forget_logger()
  // before it destroys the logger.
  ILogger *logger = nullptr;
  // Only enable() and a prefix that is too long change this; opening or closing the socket leaves
  // it as it stands.
  bool enabled = true;
  AssertionHandler assertionHandler = nullptr;
};

// Never destroyed: senders that are static objects themselves may still
// shut the client down while the program exits, after any static of this
// file would be gone. The process's end closes the socket.
Client &client()
{
  static Client *c = new Client;
  return *c;
}

// Recursive because loggers and assertion handlers run while the lock is held: one that calls back
// into this client on the same thread would deadlock on a plain mutex.
std::recursive_mutex &lock()
{
  static std::recursive_mutex *m = new std::recursive_mutex;
  return *m;
}

// A thread cancelled while it holds the client's lock would keep it for
// good: the locked sections are never cut short.
class Locked
{
public:
  Locked()
  {
    // Cancellation goes off before the lock is taken and comes back only after it is released.
    // When sections nest, the inner one saves and restores "disabled", so only the outermost makes
    // the thread cancellable again.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    lock().lock();
  }
  ~Locked()
  {
    lock().unlock();
    pthread_setcancelstate(previous, nullptr);
  }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

private:
  int previous = PTHREAD_CANCEL_ENABLE;
};

void logError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Callers hold the lock, which keeps the logger from being swapped or forgotten during the call.
// Without a logger the message is dropped.
void logError(const char *format, ...)
{
  ILogger *logger = client().logger;
  if (!logger) return;
  va_list args;
  va_start(args, format);
  logger->logerrImpl(format, args);
  va_end(args);
}

void logDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logDebug(const char *format, ...)
{
  ILogger *logger = client().logger;
  if (!logger) return;
  va_list args;
  va_start(args, format);
  logger->debugImpl(format, args);
  va_end(args);
}

// Under the lock. A handler given to this client comes first, then the
// engine's, then the log.
void failedCheckAt(int line, const char *func, const char *cond, const char *message)
{
  if (AssertionHandler h = client().assertionHandler)
  {
    // A true answer from the handler ends the process. On false the function returns, so callers
    // still need their own way out for the bad input.
    if (h(__FILE__, line, func, cond, message)) abort();
    return;
  }
  if (&zar_assertion_failed)
  {
    // A format without arguments is taken as it stands there: a '%' in a key stays text.
    if (zar_assertion_failed(false, __FILE__, line, func, cond, message, nullptr, 0)) abort();
    return;
  }
  logError("%s failed in %s: %s", cond, func, message);
}

// A macro, so that __LINE__ names the line of the check itself and not one inside failedCheckAt().
#define failedCheck(func, cond, message) failedCheckAt(__LINE__, func, cond, message)

void closeSocket()
{
  Client &c = client();
  if (c.fd >= 0) ::close(c.fd);
  // Resetting to -1 makes a second call harmless: the number could by then belong to another
  // descriptor of the process.
  c.fd = -1;
}

// Single metrics need a prefix, batches go out without one too. Both need an open socket and an
// enabled client.
bool ready(bool needPrefix)
{
  const Client &c = client();
  return c.fd >= 0 && c.enabled && (!needPrefix || !c.prefix.empty());
}

void sendDatagram(const char *data, size_t size, const char *what)
{
  Client &c = client();
  // A datagram socket can report here an error that an earlier datagram caused, such as a refused
  // port, so a failure does not always concern this data.
  if (::send(c.fd, data, size, MSG_NOSIGNAL) >= 0) return;
  c.lastError = errno;
  // The non-blocking socket has no room: the datagram is dropped without a log line, since waiting
  // would stall the code being measured.
  if (errno == EAGAIN || errno == EWOULDBLOCK) return;
  logError("%s: failed to send batch to statsd: %s", what, strerror(errno));
}

void sendLine(const char *metric, const char *valuePrefix, int64_t value, const char *type)
{
  Locked g;
  // Name and type are checked before ready(), so a bad call is reported even while the client is
  // closed. With prefix "dev.launcher.linux.", metric "start", value 3 and type "c" the line is
  // "dev.launcher.linux.start:3|c".
  if (!metric || !*metric)
  {
    failedCheck("statsd_send", "metric && *metric", "empty metric name");
    return;
  }
  if (!type || !*type)
  {
    failedCheck("statsd_send", "type && *type", "empty metric type");
    return;
  }
  if (!ready(true)) return;
  const Client &c = client();
  char line[LINE_ROOM];
  int n;
  if (*valuePrefix == '-')
  {
    // The sign is the prefix's; the magnitude of the most negative value
    // still fits the unsigned form.
    const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    n = snprintf(line, sizeof(line), "%s%s:%s%" PRIu64 "|%s", c.prefix.c_str(), metric, valuePrefix, magnitude, type);
  }
  else
    n = snprintf(line, sizeof(line), "%s%s:%s%" PRId64 "|%s", c.prefix.c_str(), metric, valuePrefix, value, type);
  // snprintf returns the length the whole text needs, so 996 already means a cut line. It is not
  // sent: a line without its last digits or its type would be a different metric.
  if (n < 0 || size_t(n) >= sizeof(line))
  {
    logError("%s: failed to format string data for statsd (tag: '%s', metric: '%s', val_pref: '%s', value: %" PRId64
             ", type: '%s'",
             "statsd_send", c.prefix.c_str(), metric, valuePrefix, value, type);
    return;
  }
  sendDatagram(line, size_t(n), "statsd_send");
}

// A host as an IPv4 address: dotted text, else resolved by name.
bool resolve(const char *host, int port, sockaddr_in &out)
{
  memset(&out, 0, sizeof(out));
  out.sin_family = AF_INET;
  out.sin_port = htons(uint16_t(port));
  // Only valid dotted text gives 1. A name gives 0 and goes on to the resolver, which may block,
  // so connect() calls this without the lock.
  if (inet_pton(AF_INET, host, &out.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  // The hints ask for AF_INET only, which makes this cast valid. The first address found is used,
  // with the port set above.
  out.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

const char *batchValuePrefix(int32_t type)
{
  return type == GAUGE_INC ? "+" : type == GAUGE_DEC ? "-" : "";
}

// The three gauge kinds share "g"; what makes a gauge line a change instead of a new value is the
// sign that batchValuePrefix() puts before the number.
const char *batchType(int32_t type)
{
  switch (type)
  {
    case COUNTER:
      return "c";
    case TIMING:
      return "ms";
    case GAUGE:
    case GAUGE_INC:
    case GAUGE_DEC:
      return "g";
    default:
      return "";
  }
}
} // namespace

bool init_socket(ILogger *logger)
{
  Locked g;
  Client &c = client();
  // Set before anything can fail, so that the errors below reach the new logger.
  c.logger = logger;
  closeSocket();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
  {
    c.lastError = errno;
    logError("%s: failed to reinitialize statsd socket: %s (%d)", "init_socket", strerror(errno), errno);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
  {
    c.lastError = errno;
    logError("%s: failed to set non-blocking mode for statsd socket: %s (%d)", "init_socket", strerror(errno), errno);
    ::close(fd);
    return false;
  }
  // Stored only once the socket is non-blocking; on the failure paths the client stays closed.
  c.fd = fd;
  return true;
}

// Joins a null-terminated list of keys, each followed by a dot: {"dev", "launcher.linux"} gives
// "dev.launcher.linux.", and a metric name can follow directly.
void set_prefix(const char *const *keys)
{
  Locked g;
  if (!keys)
  {
    failedCheck("set_prefix", "keys", "no key list");
    return;
  }
  Client &c = client();
  char buffer[PREFIX_ROOM];
  size_t used = 0;
  buffer[0] = 0;
  for (const char *const *key = keys; *key; ++key)
  {
    const int n = snprintf(buffer + used, sizeof(buffer) - used, "%s.", *key);
    if (n < 0 || size_t(n) >= sizeof(buffer) - used)
    {
      buffer[PREFIX_ROOM - 1] = 0;
      char message[PREFIX_ROOM + 64];
      snprintf(message, sizeof(message), "%s: too long prefix '%s'", "set_prefix", buffer);
      failedCheck("set_prefix", "too long prefix", message);
      // Sending stops altogether until enable(true), since metrics under a cut prefix would be
      // counted under the wrong names.
      c.enabled = false;
      return;
    }
    used += size_t(n);
  }
  if (c.prefix == buffer) return;
  logDebug("%s: setting statsd prefix: '%s'", "set_prefix", buffer);
  c.prefix = buffer;
}

bool connect(const char *host, int port)
{
  {
    Locked g;
    if (!host || !*host)
    {
      failedCheck("connect", "addr && *addr", "empty server address");
      return false;
    }
    // Checked before the lookup, so a client without a socket does not wait for a name server
    // first.
    if (client().fd < 0)
    {
      logError("%s: uninitialized socket", "connect");
      return false;
    }
    logDebug("%s: statsd server: %s:%d", "connect", host, port);
  }
  // Resolving may take long: the lock stays free meanwhile.
  sockaddr_in address;
  const bool resolved = resolve(host, port, address);
  Locked g;
  Client &c = client();
  if (!resolved)
  {
    logError("%s: bad statsd address: %s:%d", "connect", host, port);
    return false;
  }
  // Checked again because another thread may have shut the client down, or opened a new socket,
  // while the lock was free.
  if (c.fd < 0)
  {
    logError("%s: uninitialized socket", "connect");
    return false;
  }
  // On a datagram socket this only fixes the peer for later send() calls. Nothing is transmitted,
  // so success does not show that a server listens.
  if (::connect(c.fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
  {
    c.lastError = errno;
    logError("%s: connect() call failed: %s", "connect", strerror(errno));
    return false;
  }
  return true;
}

bool init(ILogger *logger, const char *const *keys, const char *host, int port)
{
  if (!init_socket(logger)) return false;
  set_prefix(keys);
  if (connect(host, port)) return true;
  // Taken only after connect() has returned: the mutex is recursive, so holding it around that
  // call would keep it locked through the whole lookup.
  Locked g;
  closeSocket();
  client().prefix.clear();
  return false;
}

void enable(bool on)
{
  Locked g;
  client().enabled = on;
}

void shutdown()
{
  Locked g;
  closeSocket();
  client().prefix.clear();
}

// Logging happens under the same lock, so once this returns no other thread is still inside this
// logger. A logger installed since by someone else is left in place.
void forget_logger(ILogger *logger)
{
  Locked g;
  if (client().logger == logger) client().logger = nullptr;
}

AssertionHandler set_assertion_handler(AssertionHandler handler)
{
  Locked g;
  const AssertionHandler previous = client().assertionHandler;
  client().assertionHandler = handler;
  return previous;
}

void counter(const char *metric, int64_t value)
{
  sendLine(metric, "", value, "c");
}

void gauge(const char *metric, int64_t value)
{
  sendLine(metric, "", value, "g");
}

void gauge_inc(const char *metric, int64_t value)
{
  sendLine(metric, "+", value, "g");
}

void gauge_dec(const char *metric, int64_t value)
{
  sendLine(metric, "-", value, "g");
}

void profile(const char *metric, int64_t value)
{
  sendLine(metric, "", value, "ms");
}

void report(Sender sender, int64_t value, const char *format, ...)
{
  char metric[NAME_ROOM];
  va_list args;
  va_start(args, format);
  const int written = vsnprintf(metric, sizeof(metric), format, args);
  va_end(args);
  if (written < 0 || size_t(written) >= sizeof(metric))
  {
    Locked g;
    failedCheck("report", "(size_t)written < sizeof(metric)", metric);
  }
  if (!sender)
  {
    Locked g;
    failedCheck("report", "action", "no sender");
    return;
  }
  // Called without the lock; the functions that send take it themselves.
  sender(metric, value);
}

// Packs lines into as few datagrams as their order allows. Three lines of 400 bytes: two fill 800,
// the third does not fit in the 196 left, so 800 bytes go out and the third starts the next
// packet.
void batch(const MetricValue *entries, size_t count)
{
  Locked g;
  if (!ready(false) || count == 0 || !entries) return;
  const Client &c = client();
  char packet[LINE_ROOM];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i)
  {
    const MetricValue &e = entries[i];
    if (e.type < COUNTER || e.type > GAUGE_DEC) failedCheck("batch", "0", "unknown metric type");
    const char *valuePrefix = batchValuePrefix(e.type);
    const char *type = batchType(e.type);
    const char *metric = e.metric ? e.metric : "";
    char line[LINE_ROOM];
    const int n = snprintf(line, sizeof(line), "%s%s:%s%" PRId64 "|%s\n", c.prefix.c_str(), metric, valuePrefix, e.value, type);
    // A line that fails this was cut by snprintf, so it is skipped and the entries after it still
    // go out.
    const bool fitsEmpty = n >= 0 && size_t(n) < sizeof(packet);
    if (fitsEmpty && size_t(n) < sizeof(packet) - used)
    {
      memcpy(packet + used, line, size_t(n));
      used += size_t(n);
      continue;
    }
    if (fitsEmpty && used > 0)
    {
      logDebug("%s: no room left in packet, will start next packet with {tag: '%s', metric: '%s', value: %" PRId64
               ", type: '%s'}",
               "batch", c.prefix.c_str(), metric, e.value, type);
      sendDatagram(packet, used, "batch");
      memcpy(packet, line, size_t(n));
      used = size_t(n);
      continue;
    }
    logError("%s: Metric too long for batch, skipping: %s%s:%s%" PRId64 "|%s", "batch", c.prefix.c_str(), metric, valuePrefix,
             e.value, type);
  }
  // Reached with nothing packed only when each entry was skipped as too long.
  if (used == 0)
  {
    logError("%s: Could not create batch. Aborting", "batch");
    return;
  }
  sendDatagram(packet, used, "batch");
}
} // namespace statsd
