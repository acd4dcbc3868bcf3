// A WebSocket and HTTP client of the status server (for its tests and the
// demo road), over CivetWeb's client side, talking to 127.0.0.1 only. Every
// wait is bounded.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

struct mg_connection;

namespace wstest
{
// A port of 127.0.0.1 that was free a moment ago.
int free_port();
// "<status> <body>" of a GET, or "" when nothing answered.
std::string http_get(int port, const char *path);

class WsClient
{
public:
  // Opens a socket on `path`, sending `origin` when not null.
  WsClient(int port, const char *path, const char *origin);
  ~WsClient();
  WsClient(const WsClient &) = delete;
  WsClient &operator=(const WsClient &) = delete;

  bool connected() const { return conn != nullptr; }
  bool send(const std::string &text);
  // The next text message, or "" when none comes in `ms`.
  std::string next(int ms = 5000);
  // Whether the server closes the socket within `ms`.
  bool waitClosed(int ms = 5000);

private:
  static int onData(mg_connection *c, int bits, char *data, size_t len, void *self);
  static void onClose(const mg_connection *c, void *self);

  mg_connection *conn = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> messages;
  bool closed = false;
};
} // namespace wstest
