// A thin socket layer over BSD sockets with its own enumerations and a
// per-thread last error. Sockets are plain descriptors, -1 the failure
// value. Addresses live in caller-provided buffers (os_socket_addr) whose
// size every function receives; ports and IPv4 addresses are kept in network
// byte order. Failing calls set the calling thread's last error to the
// system's error number, EINVAL for bad arguments or EAFNOSUPPORT for an
// unsupported family; nothing is logged.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum OsSocketAddressFamily
{
  OSAF_UNSPEC = 0,
  OSAF_IPV4 = 1,
  OSAF_IPV6 = 2,
  OSAF_UNIX = 3,
};

enum OsSocketType
{
  OST_TCP = 0,
  OST_UDP = 1,
};

enum OsSocketOption
{
  OSO_NONBLOCK = 0,
};

enum
{
  OS_SOCKET_FLAG_DONTROUTE = 1,
  OS_SOCKET_FLAG_OOB = 2,
};

// The platform's socket address, in storage the caller owns.
struct os_socket_addr;
typedef int os_socket_t;
enum
{
  OS_SOCKET_INVALID = -1,
};

extern "C"
{
  int os_sockets_init();
  int os_sockets_shutdown();

  os_socket_t os_socket_create(int family, int type);
  int os_socket_close(os_socket_t s);
  int os_socket_connect(os_socket_t s, const os_socket_addr *addr, int addr_len);
  int os_socket_bind(os_socket_t s, const os_socket_addr *addr, int addr_len);
  // A negative backlog means 128.
  int os_socket_listen(os_socket_t s, int backlog);
  os_socket_t os_socket_accept(os_socket_t s, os_socket_addr *addr, int *addr_len);
  // A send to a stream whose peer has closed fails with EPIPE; it never
  // raises SIGPIPE.
  int os_socket_send(os_socket_t s, const void *data, int len, int flags);
  int os_socket_sendto(os_socket_t s, const void *data, int len, int flags, const os_socket_addr *addr, int addr_len);
  // `flags` go to the system unchanged.
  int os_socket_recvfrom(os_socket_t s, void *buf, int size, int flags, os_socket_addr *addr, int *addr_len);
  int os_socket_set_option(os_socket_t s, int option, int value);
  int os_socket_last_error();
  char *os_socket_error_str(int err, char *buf, int len);

  // IPv4 "host[:port]", IPv6 "host" or "[host]:port", or a local socket path;
  // a host that is no numeric address is looked up by name.
  int os_socket_addr_from_string(int family, const char *text, os_socket_addr *addr, int addr_len);
  // The numeric address without the port, or a local socket's path.
  int os_socket_addr_to_string(const os_socket_addr *addr, int addr_len, char *buf, int len);
  int os_socket_addr_set_family(os_socket_addr *addr, int addr_len, int family);
  int os_socket_addr_get_family(const os_socket_addr *addr, int addr_len);
  int os_socket_addr_set_port(os_socket_addr *addr, int addr_len, int port);
  int os_socket_addr_get_port(const os_socket_addr *addr, int addr_len);
  // The raw address bytes: 4 for IPv4, 16 for IPv6.
  int os_socket_addr_set(os_socket_addr *addr, int addr_len, const void *raw);
  int os_socket_addr_get(const os_socket_addr *addr, int addr_len, void *raw);

  uint32_t os_htonl(uint32_t v);
  uint16_t os_htons(uint16_t v);
  uint32_t os_ntohl(uint32_t v);
  uint16_t os_ntohs(uint16_t v);

  // The host name; when the system cannot tell, the fallback (cut to
  // size - 1), or null without one.
  char *os_gethostname(char *buf, int size, const char *fallback);
}

struct addrinfo;
namespace os_socket_internal
{
// Replaces the look-up of host names by name (getaddrinfo and freeaddrinfo);
// nulls restore them. For tests and fuzzing, which never ask a name server.
typedef int (*lookup_fn)(const char *host, const char *service, const struct addrinfo *hints, struct addrinfo **res);
typedef void (*release_fn)(struct addrinfo *res);
void set_resolver(lookup_fn lookup, release_fn release);
} // namespace os_socket_internal
