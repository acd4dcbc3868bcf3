// The launcher's metrics sender and its init thread. See statSender.h.
#include "statSender.h"
#include "koDebug.h"
#include "koThread.h"

#include <inttypes.h>
#include <string.h>

namespace
{
// The platform part of every metric name.
const char *const PLATFORM = "linux";
} // namespace

void StatsLogger::logerrImpl(const char *format, va_list args)
{
  KoDebug::outVaList(format, args);
}

void StatsLogger::debugImpl(const char *format, va_list args)
{
  KoDebug::outVaList(format, args);
}

const char *stat_sender_circuit(const char *appId)
{
  if (appId && strlen(appId) > 2 && (strstr(appId, "Dev") || strstr(appId, "dev") || strstr(appId, "DEV"))) return "dev";
  return "production";
}

class StatSender::InitSender final : public KoThread
{
public:
  explicit InitSender(StatSender &sender) : KoThread("Stat sender init", false), sender(sender) {}
  ~InitSender() override { endBeforeDestruction(); }

protected:
  void action() override
  {
    const std::string first = std::string("launcher.") + PLATFORM;
    const char *const keys[] = {stat_sender_circuit(sender.appId.c_str()), first.c_str(), nullptr};
    statsd::init(sender.logger.get(), keys, sender.host.c_str(), sender.port);
    // A client that failed drops every metric: sending stays harmless.
    sender.initialized = true;
  }

private:
  StatSender &sender;
};

StatSender::StatSender() = default;

StatSender::~StatSender()
{
  shutdown();
}

void StatSender::setAppId(const char *id)
{
  appId = id ? id : "";
}

void StatSender::setServer(const char *serverHost, uint16_t serverPort)
{
  host = serverHost ? serverHost : "";
  port = serverPort ? serverPort : DEFAULT_PORT;
}

void StatSender::init()
{
  std::lock_guard<std::mutex> g(threadLock);
  if (initialized || initThread) return;
  // No metrics server configured: no socket, no sends to nobody.
  if (host.empty()) return;
  if (!logger) logger = std::make_unique<StatsLogger>();
  initThread = std::make_unique<InitSender>(*this);
  if (!initThread->start()) initThread.reset();
}

bool StatSender::waitInit(int ms)
{
  std::lock_guard<std::mutex> g(threadLock);
  return !initThread || initThread->wait(ms);
}

void StatSender::send(const std::vector<StatsdStat> &stats)
{
  if (!initialized) return;
  for (const StatsdStat &s : stats)
  {
    KoDebug::out("Sending stat. Bucket: %s; Value: %" PRId64, s.name.c_str(), s.value);
    switch (s.type)
    {
      case StatsdStat::COUNTER:
        statsd::counter(s.name.c_str(), s.value);
        break;
      case StatsdStat::TIMING:
        statsd::profile(s.name.c_str(), s.value);
        break;
      case StatsdStat::GAUGE:
        statsd::gauge(s.name.c_str(), s.value);
        break;
      case StatsdStat::GAUGE_INC:
        statsd::gauge_inc(s.name.c_str(), s.value);
        break;
      default:
        KoDebug::out("Unknown stat type");
        break;
    }
  }
}

void StatSender::shutdown()
{
  std::unique_ptr<InitSender> thread;
  {
    std::lock_guard<std::mutex> g(threadLock);
    thread = std::move(initThread);
  }
  const bool started = thread != nullptr;
  if (thread) thread->shutdown(1000);
  thread.reset();
  // A thread stopped half-way may have opened the client already.
  if (initialized.exchange(false) || started) statsd::shutdown();
  if (logger)
  {
    // The client keeps its logger after shutdown: it must not keep one that
    // is about to go.
    statsd::forget_logger(logger.get());
    logger.reset();
  }
}
