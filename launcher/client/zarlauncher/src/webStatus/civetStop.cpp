// Stopping a CivetWeb server promptly; see civetStop.h.
#include "civetStop.h"

#include <civetweb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

void stop_civetweb_promptly(mg_context *ctx)
{
  if (!ctx) return;
  mg_server_port ports[4] = {};
  const int n = mg_get_server_ports(ctx, 4, ports);
  int port = 0;
  // Bit 1 of protocol marks IPv4, so a port serving both families (3) counts too. A failed query
  // gives no entries and leaves port at 0.
  for (int i = 0; i < n && !port; i++)
    if (ports[i].protocol & 1) port = ports[i].port;
  if (!port)
  {
    mg_stop(ctx);
    return;
  }
  std::atomic<bool> stopped{false};
  std::thread waker(
      [&]
      {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // One connection is not enough: it could wake the listener before mg_stop has raised its
        // request.
        while (!stopped)
        {
          const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          if (s >= 0)
          {
            (void)connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof(a));
            close(s);
          }
          // About 20 ms between connections, in 2 ms steps so that the join is not held up.
          for (int i = 0; i < 10 && !stopped; i++) usleep(2000);
        }
      });
  mg_stop(ctx);
  // Must precede the join, or the waker would never end.
  stopped = true;
  waker.join();
}
