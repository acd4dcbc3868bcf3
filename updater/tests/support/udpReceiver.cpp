// Test-support statsd receiver. See udpReceiver.h.
#include "udpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kotest
{
// Binds a loopback datagram socket to a port the kernel picks, then reads it under a poll
// time-out; a failed set-up does not throw but leaves port() at 0.
UdpReceiver::UdpReceiver()
{
  fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) return;
  socklen_t size = sizeof(a);
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0) boundPort = ntohs(a.sin_port);
}

UdpReceiver::~UdpReceiver()
{
  if (fd >= 0) ::close(fd);
}

bool UdpReceiver::receive(std::string &out, int ms)
{
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  // Larger than any UDP payload over IPv4, so no datagram is cut short.
  char buffer[65536];
  const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
  if (n < 0) return false;
  out.assign(buffer, size_t(n));
  return true;
}

std::string UdpReceiver::next(int ms)
{
  std::string d;
  // An empty datagram returns "", which stays distinct from the time-out text.
  return receive(d, ms) ? d : std::string("<nothing>");
}
} // namespace kotest
