// The address-text parser of the socket layer. The first byte picks the
// family (0 to 4, 4 being none known), the second the buffer size (8, 16,
// 28, 110 or 128 bytes, the buffer exactly that large); the rest, up to a
// zero byte, is the text. Host names go to a resolver that knows none, so
// fuzzing never asks a name server.
#include "fuzzTarget.h"

#include <osApiWrappers/sockets.h>

#include <errno.h>
#include <string.h>

#include <memory>
#include <string>

namespace
{
int no_lookup(const char *, const char *, const struct addrinfo *, struct addrinfo **)
{
  errno = ENOENT;
  return -2; // EAI_NONAME
}
void no_release(struct addrinfo *) {}
} // namespace

ZARVO_FUZZ_TARGET(socketAddr)
{
  zfuzz::setup_engine();
  os_socket_internal::set_resolver(&no_lookup, &no_release);
  if (size < 2) return 0;
  static const int sizes[] = {8, 16, 28, 110, 128};
  const int family = data[0] % 5;
  const int addr_len = sizes[data[1] % 5];
  const std::string text((const char *)data + 2, strnlen((const char *)data + 2, size - 2));

  std::unique_ptr<unsigned char[]> buf(new unsigned char[addr_len]);
  os_socket_addr *addr = (os_socket_addr *)buf.get();
  const int rc = os_socket_addr_from_string(family, text.c_str(), addr, addr_len);
  if (rc != 0)
  {
    if (rc != -1) zfuzz::fail("a failure other than -1");
    if (os_socket_last_error() == 0) zfuzz::fail("a failure without its reason");
    return 0;
  }
  if (os_socket_addr_get_family(addr, addr_len) != family) zfuzz::fail("the address has another family than asked");
  char shown[256];
  if (os_socket_addr_to_string(addr, addr_len, shown, sizeof(shown)) != 0) zfuzz::fail("a parsed address does not print");
  if (family != OSAF_UNIX)
  {
    // What prints parses back to the same address.
    std::unique_ptr<unsigned char[]> again(new unsigned char[addr_len]);
    os_socket_addr *a2 = (os_socket_addr *)again.get();
    if (os_socket_addr_from_string(family, shown, a2, addr_len) != 0) zfuzz::fail("a printed address does not parse");
    unsigned char r1[16], r2[16];
    os_socket_addr_get(addr, addr_len, r1);
    os_socket_addr_get(a2, addr_len, r2);
    if (memcmp(r1, r2, family == OSAF_IPV4 ? 4 : 16) != 0) zfuzz::fail("the printed address differs");
  }
  return 0;
}
