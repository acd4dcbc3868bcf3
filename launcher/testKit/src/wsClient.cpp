// The tests' WebSocket and HTTP client.
#include "wsClient.h"

#include <civetweb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace wstest
{
int free_port()
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(a);
  int port = 0;
  // Binding to port 0 lets the system pick; getsockname then overwrites a with the pick. A failure
  // of either leaves 0.
  if (bind(s, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(s, (sockaddr *)&a, &n) == 0) port = ntohs(a.sin_port);
  close(s);
  return port;
}

// Gives the status code, a space and the body, such as "200 hello"; an empty string means that no
// response came.
std::string http_get(int port, const char *path)
{
  mg_init_library(0);
  char err[256] = "";
  mg_connection *c = mg_download("127.0.0.1", port, 0, err, sizeof(err), "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", path);
  if (!c) return "";
  std::string out = std::to_string(mg_get_response_info(c)->status_code) + " ";
  char buf[4096];
  for (int n; (n = mg_read(c, buf, sizeof(buf))) > 0;) out.append(buf, size_t(n));
  mg_close_connection(c);
  return out;
}

WsClient::WsClient(int port, const char *path, const char *origin)
{
  mg_init_library(MG_FEATURES_WEBSOCKET);
  char err[256] = "";
  conn = mg_connect_websocket_client("127.0.0.1", port, 0, err, sizeof(err), path, origin, onData, onClose, this);
}

WsClient::~WsClient()
{
  if (!conn) return;
  // CivetWeb's reading thread of a client socket sees the close only at its
  // next poll, up to two seconds away, unless the peer ends the socket: a
  // close frame has it answer and close first.
  const char normal[2] = {char(0x03), char(0xE8)};
  // The two bytes are 1000, normal closure, in network order. A failed write skips the wait, as no
  // answer would come.
  if (mg_websocket_client_write(conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, normal, sizeof(normal)) > 0) (void)waitClosed(2000);
  mg_close_connection(conn);
}

bool WsClient::send(const std::string &text)
{
  return conn && mg_websocket_client_write(conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size()) > 0;
}

// A timeout gives an empty string, and so does an empty text message. Texts queued before a close
// can still be taken after it.
std::string WsClient::next(int ms)
{
  std::unique_lock<std::mutex> l(lock);
  if (!changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return !messages.empty(); })) return "";
  std::string m = messages.front();
  messages.pop_front();
  return m;
}

bool WsClient::waitClosed(int ms)
{
  std::unique_lock<std::mutex> l(lock);
  return changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return closed; });
}

// The low four bits hold the opcode: a final text frame's 0x81 gives 1. Returning 0 ends the
// connection, 1 keeps it open, so other frames are passed over.
int WsClient::onData(mg_connection *, int bits, char *data, size_t len, void *self)
{
  WsClient *c = static_cast<WsClient *>(self);
  if ((bits & 0xF) == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
  if ((bits & 0xF) != MG_WEBSOCKET_OPCODE_TEXT) return 1;
  std::lock_guard<std::mutex> l(c->lock);
  c->messages.emplace_back(data, len);
  c->changed.notify_all();
  return 1;
}

void WsClient::onClose(const mg_connection *, void *self)
{
  WsClient *c = static_cast<WsClient *>(self);
  std::lock_guard<std::mutex> l(c->lock);
  c->closed = true;
  c->changed.notify_all();
}
} // namespace wstest
