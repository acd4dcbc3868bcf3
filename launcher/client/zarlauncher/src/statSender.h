// The launcher's metrics sender: statsd lines over UDP, named with the
// process-wide prefix "<circuit>.launcher.linux.". The client is set up on a
// thread of its own ("Stat sender init"), since resolving the server's name
// may block; metrics sent before that has finished are dropped.
//
// The statsd client here is the launcher's own small one (single lines, no
// batches). Its interface is the one the updater's process-wide statsd
// client and sender offer, so that the launcher can move onto those.
#pragma once

#include <atomic>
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

// "dev" for an application id longer than 2 characters that holds "Dev",
// "dev" or "DEV", else "production".
const char *stat_sender_circuit(const char *app_id);

class StatSender
{
public:
  static const char *const DEFAULT_HOST;
  static constexpr uint16_t DEFAULT_PORT = 20010;

  StatSender() = default;
  ~StatSender();
  StatSender(const StatSender &) = delete;
  StatSender &operator=(const StatSender &) = delete;

  // Read by the init thread: the application id that names the circuit
  // (default "-") and the server (null or empty host: the built-in one;
  // port 0: 20010).
  void setAppId(const char *app_id);
  void setServer(const char *host, uint16_t port);
  // Starts the init thread once.
  void init();
  void send(const std::vector<StatsdStat> &stats);
  void shutdown();
  bool isInitialized() const { return ready; }
  // Waits up to ms for the init thread to end; true when it has.
  bool waitInit(int ms);

private:
  class InitSender;
  friend class InitSender;
  void initClient();

  InitSender *thread = nullptr;
  std::atomic<bool> ready{false};
  std::string appId = "-";
  std::string host = DEFAULT_HOST;
  uint16_t port = DEFAULT_PORT;
};
