// statsd metrics of the launcher.
#include "statSender.h"

#include "osLinux.h"

#include <kernel/log.h>

#include "koDebug.h"
#include "koThread.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const size_t LINE_MAX_BYTES = 995;

// The line the client sends for one metric.
std::string statsd_line(const std::string &prefix, const char *name, int64_t value, int32_t type)
{
  const char *pref = type == StatsdStat::GAUGE_INC ? "+" : "";
  const char *kind = type == StatsdStat::TIMING ? "ms" : type == StatsdStat::COUNTER ? "c" : "g";
  char buf[LINE_MAX_BYTES + 64];
  const int n = snprintf(buf, sizeof(buf), "%s%s:%s%ld|%s", prefix.c_str(), name ? name : "", pref, (long)value, kind);
  if (n < 0) return std::string();
  if ((size_t)n >= sizeof(buf)) return std::string(LINE_MAX_BYTES + 1, ' ');
  return std::string(buf, size_t(n));
}

// One connected, non-blocking datagram socket and the name prefix.
struct StatsClient
{
  std::mutex lock;
  int fd = -1;
  std::string prefix;

  bool init(const std::string &new_prefix, const std::string &host, uint16_t port)
  {
    std::lock_guard<std::mutex> guard(lock);
    closeLocked();
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
      KoDebug::out("%s: failed to reinitialize statsd socket: %s (%d)", "init_socket", strerror(errno), errno);
      return false;
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
    {
      KoDebug::out("%s: failed to set non-blocking mode for statsd socket: %s (%d)", "init_socket", strerror(errno), errno);
      closeLocked();
      return false;
    }
    prefix = new_prefix;
    KoDebug::out("%s: statsd server: %s:%d", "connect", host.c_str(), port);
    addrinfo hints = {}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    char service[16];
    snprintf(service, sizeof(service), "%u", port);
    if (host.empty() || getaddrinfo(host.c_str(), service, &hints, &found) != 0 || !found)
    {
      KoDebug::out("%s: bad statsd address: %s:%d", "connect", host.c_str(), port);
      closeLocked();
      return false;
    }
    const int rc = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (rc != 0)
    {
      KoDebug::out("%s: connect() call failed: %s", "connect", strerror(errno));
      closeLocked();
      return false;
    }
    return true;
  }

  void send(const char *name, int64_t value, int32_t type)
  {
    std::lock_guard<std::mutex> guard(lock);
    if (fd < 0 || prefix.empty()) return;
    const std::string text = statsd_line(prefix, name, value, type);
    if (text.size() > LINE_MAX_BYTES)
    {
      KoDebug::out("%s: failed to format string data for statsd (metric: '%s')", "statsd_send", name);
      return;
    }
    if (::send(fd, text.data(), text.size(), 0) < 0 && errno != EAGAIN)
      KoDebug::out("%s: failed to send batch to statsd: %s", "statsd_send", strerror(errno));
  }

  void closeLocked()
  {
    if (fd >= 0) close(fd);
    fd = -1;
    prefix.clear();
  }

  void shutdown()
  {
    std::lock_guard<std::mutex> guard(lock);
    closeLocked();
  }
} client;
} // namespace

class StatSender::InitSender : public KoThread
{
public:
  // Owned by the sender, which joins and deletes it: a thread that deleted
  // itself could vanish between the sender's look at it and its shutdown.
  explicit InitSender(StatSender &s) : KoThread("Stat sender init", false), sender(s) {}
  ~InitSender() override { endBeforeDestruction(); }

protected:
  void action() override { sender.initClient(); }

private:
  StatSender &sender;
};

StatSender::~StatSender()
{
  shutdown();
}

const char *const StatSender::DEFAULT_HOST = "stats.torvex.example";

void StatSender::setAppId(const char *id)
{
  appId = id ? id : "-";
}

void StatSender::setServer(const char *h, uint16_t p)
{
  host = h && *h ? h : DEFAULT_HOST;
  port = p ? p : DEFAULT_PORT;
}

const char *stat_sender_circuit(const char *app_id)
{
  const std::string id = app_id ? app_id : "";
  if (id.size() > 2 &&
      (id.find("Dev") != std::string::npos || id.find("dev") != std::string::npos || id.find("DEV") != std::string::npos))
    return "dev";
  return "production";
}

void StatSender::init()
{
  if (ready || thread) return;
  thread = new InitSender(*this);
  if (!thread->start())
  {
    delete thread;
    thread = nullptr;
  }
}

void StatSender::initClient()
{
  const std::string prefix = std::string(stat_sender_circuit(appId.c_str())) + ".launcher." + os::get_platform_string() + ".";
  client.init(prefix, host, port);
  // Initialised whatever the client made of it: a failed client drops every metric.
  ready = true;
}

bool StatSender::waitInit(int ms)
{
  if (!thread) return ready.load();
  return thread->wait(ms) || ready.load();
}

void StatSender::send(const std::vector<StatsdStat> &stats)
{
  if (!ready) return;
  for (const StatsdStat &s : stats)
  {
    debug("Sending stat. Bucket: %s; Value: %ld", s.name.c_str(), (long)s.value);
    if (s.type < StatsdStat::COUNTER || s.type > StatsdStat::GAUGE_INC)
    {
      debug("Unknown stat type");
      continue;
    }
    client.send(s.name.c_str(), s.value, s.type);
  }
}

void StatSender::shutdown()
{
  if (InitSender *t = thread)
  {
    t->shutdown(1000);
    delete t;
    thread = nullptr;
  }
  if (ready)
  {
    client.shutdown();
    ready = false;
  }
}
