// The launcher's metrics sender: statsd lines over UDP, named with the
// process-wide prefix "<circuit>.launcher.linux.". The client is set up on a
// thread of its own ("Stat sender init"), since resolving the server's name
// may block; metrics sent before that has finished are dropped.
//
// The statsd client here is the launcher's own small one (single lines, no
// batches); the updater's download statistics carry their own.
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

class StatSender
{
public:
  StatSender() = default;
  ~StatSender();
  StatSender(const StatSender &) = delete;
  StatSender &operator=(const StatSender &) = delete;

  // The server, before init; the defaults are the service's own.
  void setServer(const std::string &host, uint16_t port);
  // Starts the init thread once; the application id picks the circuit.
  void init(const std::string &app_id);
  void send(const std::vector<StatsdStat> &stats);
  void shutdown();
  bool initialised() const { return ready; }
  // Waits up to ms for the init thread (tests).
  bool waitInit(int ms) const;

  // "dev" for an application id longer than 2 characters that holds "Dev",
  // "dev" or "DEV", else "production".
  static std::string circuit(const std::string &app_id);
  // The line the client sends for one metric.
  static std::string line(const std::string &prefix, const char *name, int64_t value, int32_t type);

private:
  class InitSender;
  friend class InitSender;
  void initClient();

  InitSender *thread = nullptr;
  std::atomic<bool> ready{false};
  std::string appId;
  std::string host = "stats.torvex-games.net";
  uint16_t port = 20010;
};
