// StatSender: the launcher's metrics sender over the process-wide statsd
// client. init() starts the "Stat sender init" thread, which resolves the
// metrics server (that may block) and initialises the client with the prefix
// circuit.launcher.linux.; until that thread is done every send() is
// dropped. shutdown() stops the thread when it still runs and shuts the
// client down. The sender is the client's owner: nothing else initialises
// or shuts the client down.
//
// Threads: init and shutdown on the application's thread; send from any
// thread.
#pragma once

#include "statsd.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdint.h>
#include <string>
#include <vector>

struct StatsdStat
{
  enum Type : int32_t
  {
    COUNTER = 0,
    TIMING = 1,
    GAUGE = 2,
    GAUGE_INC = 3,
  };
  std::string name;
  int64_t value = 0;
  int32_t type = COUNTER;
};

// Writes both kinds of client message to the updater library's log.
class StatsLogger final : public statsd::ILogger
{
public:
  void logerrImpl(const char *format, va_list args) override;
  void debugImpl(const char *format, va_list args) override;
};

// "dev" for development application ids (longer than two characters and
// holding "Dev", "dev" or "DEV"), else "production".
const char *stat_sender_circuit(const char *appId);

class StatSender
{
public:
  static constexpr uint16_t DEFAULT_PORT = 20010;

  StatSender();
  ~StatSender();
  StatSender(const StatSender &) = delete;
  StatSender &operator=(const StatSender &) = delete;

  // Read by the init thread: the application id that names the circuit
  // (default "-"), and the metrics server (null or empty host: none, and
  // then init starts nothing and opens no socket; port 0: 20010).
  void setAppId(const char *appId);
  void setServer(const char *host, uint16_t port);

  void init();
  void send(const std::vector<StatsdStat> &stats);
  void shutdown();
  bool isInitialized() const { return initialized; }
  // Waits up to ms for the init thread to end; true when it has.
  bool waitInit(int ms);

private:
  class InitSender;
  friend class InitSender;

  std::mutex threadLock; // guards initThread
  std::unique_ptr<InitSender> initThread;
  std::atomic<bool> initialized{false};
  std::unique_ptr<StatsLogger> logger;
  std::string appId = "-";
  std::string host;
  uint16_t port = DEFAULT_PORT;
};
