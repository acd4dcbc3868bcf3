// The socket layer over BSD sockets. Each function maps its arguments onto
// the system's, and on failure leaves the reason in the calling thread's last
// error; success leaves that value alone.
#include <osApiWrappers/sockets.h>

#include <kernel/assertion.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Creates and drives IPv4 and Unix sockets and converts addresses of these families and IPv6 to
// and from text. Callers hold an address as an opaque buffer with its length, and its family field
// decides how the rest is read; so the family must be set before a port or raw address is stored.
// Length checks against the family's structure come before access to its fields. Host names go
// through a replaceable resolver, tried only after the text fails to parse as a numeric address.
thread_local int last_error = 0;

// These two belong together: a result list must be freed by the partner of the function that
// allocated it.
os_socket_internal::lookup_fn lookup = &getaddrinfo;
os_socket_internal::release_fn release = &freeaddrinfo;

enum
{
  V4_LEN = (int)sizeof(sockaddr_in),   // 16
  V6_LEN = (int)sizeof(sockaddr_in6),  // 28
  UNIX_LEN = (int)sizeof(sockaddr_un), // 110
  HOST_MAX = 256,
};
// The address functions use these sizes as minimum buffer lengths, so a platform with other
// layouts fails to build.
static_assert(V4_LEN == 16 && V6_LEN == 28 && UNIX_LEN == 110);

// Returns -1 so that callers can record the reason and return in one statement; it serves as both
// failure status and invalid socket.
int fail(int err)
{
  last_error = err;
  return -1;
}
// Call it straight after the failing system call, before anything else can change errno.
int fail_errno()
{
  return fail(errno);
}

// Every send carries MSG_NOSIGNAL: a stream peer that has closed gives EPIPE
// here instead of a SIGPIPE that would end the process.
int map_send_flags(int flags)
{
  // Flags other than the two below are dropped, not passed on.
  int f = MSG_NOSIGNAL;
  if (flags & OS_SOCKET_FLAG_DONTROUTE) f |= MSG_DONTROUTE;
  if (flags & OS_SOCKET_FLAG_OOB) f |= MSG_OOB;
  return f;
}

sockaddr *sa(os_socket_addr *a)
{
  return (sockaddr *)a;
}
const sockaddr *sa(const os_socket_addr *a)
{
  return (const sockaddr *)a;
}

// The smallest buffer a family's address needs.
int min_len(int family)
{
  switch (family)
  {
    case AF_INET6:
      return V6_LEN;
    case AF_UNIX:
      return UNIX_LEN;
    default:
      return V4_LEN;
  }
}

// Numeric address first, then the system's look-up for the same family.
bool resolve_hostname(const char *host, sockaddr *addr, int addr_len)
{
  // The caller sets the family beforehand; it selects both the parser and the kind of address the
  // look-up may return.
  if (!host || !*host || !addr || (addr->sa_family != AF_INET && addr->sa_family != AF_INET6) ||
      addr_len < min_len(addr->sa_family))
  {
    ZAR_ASSERT_FAIL("host && *host && addr && addr_len >= min_len(addr->sa_family)");
    last_error = EINVAL;
    return false;
  }
  void *raw = addr->sa_family == AF_INET ? (void *)&((sockaddr_in *)addr)->sin_addr : (void *)&((sockaddr_in6 *)addr)->sin6_addr;
  // Writes only the address field, so the family and a zeroed port stay as they were.
  if (inet_pton(addr->sa_family, host, raw) == 1) return true;

  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = addr->sa_family;
  // Asks for addresses only of families that this machine has configured.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo *result = nullptr;
  int rc = lookup(host, nullptr, &hints, &result);
  if (rc != 0 || !result)
  {
    last_error = rc == EAI_SYSTEM && errno ? errno : (errno ? errno : EINVAL);
    if (result) release(result);
    return false;
  }
  bool ok = true;
  if (result->ai_family != addr->sa_family)
  {
    ZAR_ASSERT_FAIL("result->ai_family == addr->sa_family");
    last_error = EAFNOSUPPORT;
    ok = false;
  }
  else
  {
    // Takes the first result only and copies no more than the resolver supplied. This overwrites
    // the whole structure, port included, so a port has to be stored after resolving.
    int n = result->ai_family == AF_INET ? V4_LEN : V6_LEN;
    if ((int)result->ai_addrlen < n) n = (int)result->ai_addrlen;
    memcpy(addr, result->ai_addr, (size_t)n);
  }
  release(result);
  return ok;
}

// Decimal digits taking the whole text, at most 65535.
bool parse_port(const char *text, int &port)
{
  if (!*text) return false;
  long v = 0;
  for (const char *p = text; *p; p++)
  {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked at each digit, so v never exceeds 655359 and a long run of digits cannot overflow
    // it.
    if (v > 65535) return false;
  }
  port = (int)v;
  return true;
}
} // namespace

namespace os_socket_internal
{
// Null restores the system function. Both are plain variables, so change them while no other
// thread is resolving.
void set_resolver(lookup_fn l, release_fn r)
{
  lookup = l ? l : &getaddrinfo;
  release = r ? r : &freeaddrinfo;
}
} // namespace os_socket_internal

extern "C"
{
  int os_sockets_init()
  {
    return 0;
  }
  int os_sockets_shutdown()
  {
    return 0;
  }

  // The descriptor is closed on exec, so programs started later do not inherit it. IPv6 is refused
  // with EINVAL here, although the address functions accept it.
  os_socket_t os_socket_create(int family, int type)
  {
    if (type != OST_TCP && type != OST_UDP) return fail(EINVAL);
    int st = type == OST_TCP ? SOCK_STREAM : SOCK_DGRAM;
    int s;
    if (family == OSAF_IPV4)
      s = socket(AF_INET, st | SOCK_CLOEXEC, type == OST_TCP ? IPPROTO_TCP : IPPROTO_UDP);
    else if (family == OSAF_UNIX)
      s = socket(AF_UNIX, st | SOCK_CLOEXEC, 0);
    else
      return fail(EINVAL);
    return s < 0 ? fail_errno() : s;
  }

  int os_socket_close(os_socket_t s)
  {
    return close(s) == 0 ? 0 : fail_errno();
  }

  int os_socket_connect(os_socket_t s, const os_socket_addr *addr, int addr_len)
  {
    return connect(s, sa(addr), (socklen_t)addr_len) == 0 ? 0 : fail_errno();
  }

  int os_socket_bind(os_socket_t s, const os_socket_addr *addr, int addr_len)
  {
    return bind(s, sa(addr), (socklen_t)addr_len) == 0 ? 0 : fail_errno();
  }

  int os_socket_listen(os_socket_t s, int backlog)
  {
    // A negative backlog selects 128; zero is passed through as given.
    return listen(s, backlog < 0 ? 128 : backlog) == 0 ? 0 : fail_errno();
  }

  // addr_len carries the buffer's size in and the address's size out. With a null addr the peer's
  // address is not requested. The returned socket is a new one, for the caller to close.
  os_socket_t os_socket_accept(os_socket_t s, os_socket_addr *addr, int *addr_len)
  {
    socklen_t len = addr_len ? (socklen_t)*addr_len : 0;
    int r = accept(s, addr ? sa(addr) : nullptr, addr ? &len : nullptr);
    if (r < 0) return fail_errno();
    if (addr_len) *addr_len = (int)len;
    return r;
  }

  int os_socket_send(os_socket_t s, const void *data, int len, int flags)
  {
    // A negative length counts as zero; cast directly, it would become a huge size. On a stream
    // the result may be less than len, and the caller must send the rest.
    ssize_t r = sendto(s, data, (size_t)(len > 0 ? len : 0), map_send_flags(flags), nullptr, 0);
    return r < 0 ? fail_errno() : (int)r;
  }

  int os_socket_sendto(os_socket_t s, const void *data, int len, int flags, const os_socket_addr *addr, int addr_len)
  {
    ssize_t r = sendto(s, data, (size_t)(len > 0 ? len : 0), map_send_flags(flags), sa(addr), (socklen_t)addr_len);
    return r < 0 ? fail_errno() : (int)r;
  }

  // On a stream, 0 means that the peer has finished sending, or that size was not positive. As in
  // accept, addr_len goes in as capacity and comes back as the length used.
  int os_socket_recvfrom(os_socket_t s, void *buf, int size, int flags, os_socket_addr *addr, int *addr_len)
  {
    socklen_t len = addr_len ? (socklen_t)*addr_len : 0;
    ssize_t r = recvfrom(s, buf, (size_t)(size > 0 ? size : 0), flags, addr ? sa(addr) : nullptr, addr ? &len : nullptr);
    if (r < 0) return fail_errno();
    if (addr_len) *addr_len = (int)len;
    return (int)r;
  }

  int os_socket_set_option(os_socket_t s, int option, int value)
  {
    if (option != OSO_NONBLOCK) return fail(EINVAL);
    // Reads the current flags first so that changing the non-blocking bit keeps the others.
    int fl = fcntl(s, F_GETFL);
    if (fl < 0) return fail_errno();
    fl = value ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return fcntl(s, F_SETFL, fl) == 0 ? 0 : fail_errno();
  }

  int os_socket_last_error()
  {
    return last_error;
  }

  // The text is cut to fit and terminated. The result is buf itself, so the call can stand
  // directly in a log statement.
  char *os_socket_error_str(int err, char *buf, int len)
  {
    if (!buf || len <= 0) return buf;
    char tmp[256];
    // The GNU strerror_r may return a static text instead of filling tmp.
    const char *text = strerror_r(err, tmp, sizeof(tmp));
    if (text && *text)
      snprintf(buf, (size_t)len, "%s", text);
    else
      snprintf(buf, (size_t)len, "Unknown error %d", err);
    return buf;
  }

  // Accepts "host", "host:port", "[v6 host]:port" or, for Unix sockets, a path. The buffer is
  // cleared before parsing, so after most failures it no longer holds its old address.
  int os_socket_addr_from_string(int family, const char *text, os_socket_addr *addr, int addr_len)
  {
    if (!text || !*text || !addr || addr_len <= 0) return fail(EINVAL);
    // Also what leaves the port at 0 when the text names none.
    memset(addr, 0, (size_t)addr_len);
    sockaddr *a = sa(addr);
    const size_t text_len = strlen(text);
    const char *host = text;
    const char *port_text = nullptr;
    size_t host_len = text_len;

    switch (family)
    {
      case OSAF_UNIX:
      {
        if (addr_len < UNIX_LEN) return fail(EINVAL);
        sockaddr_un *u = (sockaddr_un *)a;
        u->sun_family = AF_UNIX;
        // sun_path has 108 bytes, so a longer path is cut to 107 characters and a terminator.
        snprintf(u->sun_path, sizeof(u->sun_path), "%s", text);
        return 0;
      }
      case OSAF_IPV6:
      {
        if (addr_len < V6_LEN) return fail(EINVAL);
        a->sa_family = AF_INET6;
        // An IPv6 address contains colons itself, so only brackets can mark off a port. "[::1]:80"
        // gives the host "::1", 3 characters, and the port text "80"; a bare "::1" is all host.
        const char *close = text[0] == '[' ? strstr(text, "]:") : nullptr;
        if (close)
        {
          host = text + 1;
          host_len = (size_t)(close - host);
          port_text = close + 2;
        }
        break;
      }
      case OSAF_IPV4:
      {
        if (addr_len < V4_LEN) return fail(EINVAL);
        a->sa_family = AF_INET;
        if (const char *colon = strchr(text, ':'))
        {
          host_len = (size_t)(colon - text);
          port_text = colon + 1;
        }
        break;
      }
      default:
        return fail(EAFNOSUPPORT);
    }

    int port = 0;
    char host_buf[HOST_MAX];
    if (port_text)
    {
      // The host must leave room for a terminator, so 255 characters is the longest accepted. It
      // is copied because the caller's text cannot be cut at the colon.
      if (host_len >= HOST_MAX || !parse_port(port_text, port)) return fail(EINVAL);
      memcpy(host_buf, host, host_len);
      host_buf[host_len] = 0;
      host = host_buf;
    }
    // Turns away ":80" here with a plain error; the resolver would raise an assertion for an empty
    // host.
    if (!*host) return fail(EINVAL);
    if (!resolve_hostname(host, a, addr_len)) return -1;
    if (port_text)
    {
      if (a->sa_family == AF_INET)
        ((sockaddr_in *)a)->sin_port = htons((uint16_t)port);
      else
        ((sockaddr_in6 *)a)->sin6_port = htons((uint16_t)port);
    }
    return 0;
  }

  // Gives the address alone, without the port. An IP address that does not fit in buf fails,
  // whereas a Unix path is cut to fit.
  int os_socket_addr_to_string(const os_socket_addr *addr, int addr_len, char *buf, int len)
  {
    if (!addr || !buf || len <= 0 || addr_len < V4_LEN) return fail(EINVAL);
    const sockaddr *a = sa(addr);
    switch (a->sa_family)
    {
      case AF_INET:
        return inet_ntop(AF_INET, &((const sockaddr_in *)a)->sin_addr, buf, (socklen_t)len) ? 0 : fail_errno();
      case AF_INET6:
        if (addr_len < V6_LEN) return fail(EINVAL);
        return inet_ntop(AF_INET6, &((const sockaddr_in6 *)a)->sin6_addr, buf, (socklen_t)len) ? 0 : fail_errno();
      case AF_UNIX:
        if (addr_len < UNIX_LEN) return fail(EINVAL);
        // The precision bounds the read, as a path filling all of sun_path may have no terminator.
        snprintf(buf, (size_t)len, "%.*s", (int)sizeof(((const sockaddr_un *)a)->sun_path), ((const sockaddr_un *)a)->sun_path);
        return 0;
      default:
        return fail(EAFNOSUPPORT);
    }
  }

  // Writes only the family field, and only if the buffer can hold that family's whole structure.
  // The other bytes stay, so clear a new buffer first.
  int os_socket_addr_set_family(os_socket_addr *addr, int addr_len, int family)
  {
    if (!addr) return fail(EINVAL);
    if (family == OSAF_IPV4 && addr_len >= V4_LEN)
      sa(addr)->sa_family = AF_INET;
    else if (family == OSAF_IPV6 && addr_len >= V6_LEN)
      sa(addr)->sa_family = AF_INET6;
    else
      return fail(EINVAL);
    return 0;
  }

  // OSAF_UNSPEC is also the honest answer for an address with no family yet; only the failing
  // paths touch the last error.
  int os_socket_addr_get_family(const os_socket_addr *addr, int addr_len)
  {
    if (!addr || addr_len < V4_LEN)
    {
      last_error = EINVAL;
      return OSAF_UNSPEC;
    }
    switch (sa(addr)->sa_family)
    {
      case AF_UNSPEC:
        return OSAF_UNSPEC;
      case AF_INET:
        return OSAF_IPV4;
      case AF_INET6:
        if (addr_len < V6_LEN) break;
        return OSAF_IPV6;
      case AF_UNIX:
        if (addr_len < UNIX_LEN) break;
        return OSAF_UNIX;
      default:
        last_error = EAFNOSUPPORT;
        return OSAF_UNSPEC;
    }
    // Reached when the family is known but the buffer is too short for it.
    last_error = EINVAL;
    return OSAF_UNSPEC;
  }

  int os_socket_addr_set_port(os_socket_addr *addr, int addr_len, int port)
  {
    if (!addr || addr_len < V4_LEN) return fail(EINVAL);
    switch (sa(addr)->sa_family)
    {
      case AF_INET:
        ((sockaddr_in *)addr)->sin_port = htons((uint16_t)port);
        return 0;
      case AF_INET6:
        if (addr_len < V6_LEN) return fail(EINVAL);
        ((sockaddr_in6 *)addr)->sin6_port = htons((uint16_t)port);
        return 0;
      case AF_UNIX:
        // A Unix address has no port, so setting one succeeds and changes nothing, while asking
        // for one fails.
        return 0;
      default:
        return fail(EAFNOSUPPORT);
    }
  }

  // Returns the port in host byte order, 0 to 65535, so -1 cannot be mistaken for one.
  int os_socket_addr_get_port(const os_socket_addr *addr, int addr_len)
  {
    if (!addr || addr_len < V4_LEN) return fail(EINVAL);
    switch (sa(addr)->sa_family)
    {
      case AF_INET:
        return ntohs(((const sockaddr_in *)addr)->sin_port);
      case AF_INET6:
        if (addr_len < V6_LEN) return fail(EINVAL);
        return ntohs(((const sockaddr_in6 *)addr)->sin6_port);
      default:
        return fail(EAFNOSUPPORT);
    }
  }

  // raw holds 4 bytes for IPv4 or 16 for IPv6, already in network order; they are copied without
  // conversion and the port is kept.
  int os_socket_addr_set(os_socket_addr *addr, int addr_len, const void *raw)
  {
    if (!addr || !raw || addr_len < V4_LEN) return fail(EINVAL);
    switch (sa(addr)->sa_family)
    {
      case AF_INET:
        memcpy(&((sockaddr_in *)addr)->sin_addr, raw, 4);
        return 0;
      case AF_INET6:
        if (addr_len < V6_LEN) return fail(EINVAL);
        memcpy(&((sockaddr_in6 *)addr)->sin6_addr, raw, 16);
        return 0;
      default:
        return fail(EAFNOSUPPORT);
    }
  }

  // The reverse copy: raw must have room for 16 bytes unless the family is known to be IPv4.
  int os_socket_addr_get(const os_socket_addr *addr, int addr_len, void *raw)
  {
    if (!addr || !raw || addr_len < V4_LEN) return fail(EINVAL);
    switch (sa(addr)->sa_family)
    {
      case AF_INET:
        memcpy(raw, &((const sockaddr_in *)addr)->sin_addr, 4);
        return 0;
      case AF_INET6:
        if (addr_len < V6_LEN) return fail(EINVAL);
        memcpy(raw, &((const sockaddr_in6 *)addr)->sin6_addr, 16);
        return 0;
      default:
        return fail(EAFNOSUPPORT);
    }
  }

  // Network order puts the high byte first: 0x01020304 is stored as 01 02 03 04. On a
  // little-endian machine this swaps the bytes; on a big-endian one it changes nothing.
  uint32_t os_htonl(uint32_t v)
  {
    return htonl(v);
  }
  uint16_t os_htons(uint16_t v)
  {
    return htons(v);
  }
  uint32_t os_ntohl(uint32_t v)
  {
    return ntohl(v);
  }
  uint16_t os_ntohs(uint16_t v)
  {
    return ntohs(v);
  }

  char *os_gethostname(char *buf, int size, const char *fallback)
  {
    if (!buf || size <= 0) return nullptr;
    if (gethostname(buf, (size_t)size) == 0)
    {
      // gethostname need not terminate a name that it had to cut.
      buf[size - 1] = 0;
      return buf;
    }
    // Without a fallback, null tells the caller that no name was found.
    if (!fallback) return nullptr;
    snprintf(buf, (size_t)size, "%s", fallback);
    return buf;
  }
}
