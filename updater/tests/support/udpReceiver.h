// Test-support statsd receiver: a datagram socket bound to a free port on
// 127.0.0.1 that hands over what it receives, one datagram at a time, with
// every wait bounded.
#pragma once

#include <stdint.h>
#include <string>

namespace kotest
{
class UdpReceiver
{
public:
  UdpReceiver();
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver &) = delete;
  UdpReceiver &operator=(const UdpReceiver &) = delete;

  uint16_t port() const { return boundPort; }
  // The next datagram; false when none came within ms.
  bool receive(std::string &out, int ms = 5000);
  // The next datagram, or "<nothing>" after ms.
  std::string next(int ms = 5000);

private:
  int fd = -1;
  uint16_t boundPort = 0;
};
} // namespace kotest
