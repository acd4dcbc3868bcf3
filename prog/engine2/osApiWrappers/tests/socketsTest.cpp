// Sockets over loopback and the address helpers. Host names are looked up
// through a stand-in resolver, so no name server is ever asked.
#include <osApiWrappers/sockets.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
struct AddrBuf
{
  alignas(8) unsigned char raw[128];
  os_socket_addr *get() { return (os_socket_addr *)raw; }
};

int lookups = 0;
int fake_lookup(const char *host, const char *, const addrinfo *hints, addrinfo **res)
{
  lookups++;
  if (strcmp(host, "statsd.example") != 0 || hints->ai_family != AF_INET) return EAI_NONAME;
  static sockaddr_in sa;
  static addrinfo ai;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, "10.1.2.3", &sa.sin_addr);
  memset(&ai, 0, sizeof(ai));
  ai.ai_family = AF_INET;
  ai.ai_addr = (sockaddr *)&sa;
  ai.ai_addrlen = sizeof(sa);
  *res = &ai;
  return 0;
}
void fake_release(addrinfo *) {}

struct Sockets : ::testing::Test
{
  Sockets()
  {
    lookups = 0;
    os_socket_internal::set_resolver(&fake_lookup, &fake_release);
  }
  ~Sockets() override { os_socket_internal::set_resolver(nullptr, nullptr); }
};

std::string text_of(const os_socket_addr *a, int len)
{
  char buf[128] = "?";
  if (os_socket_addr_to_string(a, len, buf, sizeof(buf)) != 0) return "error " + std::to_string(os_socket_last_error());
  return buf;
}
} // namespace

TEST_F(Sockets, AddressTexts)
{
  struct Case
  {
    int family;
    const char *text;
    int len;
    int err = 0;            // 0: success
    const char *shown = ""; // the numeric address or path
    int port = -1;
  } cases[] = {
      {OSAF_IPV4, "127.0.0.1:8125", 16, 0, "127.0.0.1", 8125},
      {OSAF_IPV4, "127.0.0.1", 16, 0, "127.0.0.1", 0},
      {OSAF_IPV4, "127.0.0.1:65535", 16, 0, "127.0.0.1", 65535},
      {OSAF_IPV4, "127.0.0.1:70000", 16, EINVAL},
      {OSAF_IPV4, "127.0.0.1:80x", 16, EINVAL},
      {OSAF_IPV4, "127.0.0.1:", 16, EINVAL},
      {OSAF_IPV4, ":80", 16, EINVAL},
      {OSAF_IPV4, "127.0.0.1:80", 8, EINVAL},
      {OSAF_IPV4, "statsd.example:8125", 16, 0, "10.1.2.3", 8125},
      {OSAF_IPV6, "[::1]:80", 28, 0, "::1", 80},
      {OSAF_IPV6, "::1", 28, 0, "::1", 0},
      {OSAF_IPV6, "[::1]:99999", 28, EINVAL},
      {OSAF_IPV6, "::1", 16, EINVAL},
      {OSAF_UNIX, "/run/zarvo.sock", 110, 0, "/run/zarvo.sock", -1},
      {OSAF_UNIX, "/run/zarvo.sock", 100, EINVAL},
      {OSAF_UNSPEC, "127.0.0.1", 16, EAFNOSUPPORT},
      {7, "127.0.0.1", 16, EAFNOSUPPORT},
      {OSAF_IPV4, "", 16, EINVAL},
      {OSAF_IPV4, nullptr, 16, EINVAL},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " in " + std::to_string(c.len));
    AddrBuf a;
    memset(a.raw, 0xAB, sizeof(a.raw));
    int rc = os_socket_addr_from_string(c.family, c.text, a.get(), c.len);
    if (c.err)
    {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(os_socket_last_error(), c.err);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(text_of(a.get(), c.len), c.shown);
    if (c.port >= 0)
    {
      EXPECT_EQ(os_socket_addr_get_port(a.get(), c.len), c.port);
      EXPECT_EQ(((sockaddr_in *)a.raw)->sin_port, htons((uint16_t)c.port)) << "network order";
    }
  }
  EXPECT_EQ(lookups, 1) << "numeric hosts and refused texts never reach the resolver";

  AddrBuf a;
  EXPECT_EQ(os_socket_addr_from_string(OSAF_IPV4, "nowhere.example", a.get(), 16), -1);
  EXPECT_EQ(os_socket_addr_from_string(OSAF_IPV4, (std::string(256, 'h') + ":1").c_str(), a.get(), 16), -1);
  EXPECT_EQ(os_socket_last_error(), EINVAL);
}

TEST_F(Sockets, AddressFields)
{
  AddrBuf a;
  memset(a.raw, 0, sizeof(a.raw));
  EXPECT_EQ(os_socket_addr_get_family(a.get(), 16), OSAF_UNSPEC);
  ASSERT_EQ(os_socket_addr_set_family(a.get(), 16, OSAF_IPV4), 0);
  EXPECT_EQ(os_socket_addr_get_family(a.get(), 16), OSAF_IPV4);
  const unsigned char v4[4] = {192, 168, 1, 20};
  ASSERT_EQ(os_socket_addr_set(a.get(), 16, v4), 0);
  ASSERT_EQ(os_socket_addr_set_port(a.get(), 16, 443), 0);
  EXPECT_EQ(text_of(a.get(), 16), "192.168.1.20");
  unsigned char back[16] = {};
  ASSERT_EQ(os_socket_addr_get(a.get(), 16, back), 0);
  EXPECT_EQ(memcmp(back, v4, 4), 0);
  EXPECT_EQ(os_socket_addr_get_port(a.get(), 16), 443);

  EXPECT_EQ(os_socket_addr_set_family(a.get(), 16, OSAF_IPV6), -1) << "too small for IPv6";
  EXPECT_EQ(os_socket_last_error(), EINVAL);
  EXPECT_EQ(os_socket_addr_set_family(a.get(), 110, OSAF_UNIX), -1);
  ASSERT_EQ(os_socket_addr_set_family(a.get(), 28, OSAF_IPV6), 0);
  const unsigned char v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(os_socket_addr_set(a.get(), 28, v6), 0);
  EXPECT_EQ(text_of(a.get(), 28), "2001:db8::1");
  EXPECT_EQ(os_socket_addr_get_family(a.get(), 16), OSAF_UNSPEC);
  EXPECT_EQ(os_socket_last_error(), EINVAL);

  ((sockaddr *)a.raw)->sa_family = AF_APPLETALK;
  EXPECT_EQ(os_socket_addr_get_family(a.get(), 28), OSAF_UNSPEC);
  EXPECT_EQ(os_socket_last_error(), EAFNOSUPPORT);
  EXPECT_EQ(os_socket_addr_set_port(a.get(), 28, 1), -1);
  EXPECT_EQ(os_socket_addr_get_port(a.get(), 28), -1);
  EXPECT_EQ(text_of(a.get(), 28), "error " + std::to_string(EAFNOSUPPORT));
  EXPECT_EQ(os_socket_addr_to_string(nullptr, 28, (char *)back, 16), -1);
  EXPECT_EQ(os_socket_last_error(), EINVAL);

  // A local address takes a port and keeps nothing of it.
  ASSERT_EQ(os_socket_addr_from_string(OSAF_UNIX, "/tmp/s", a.get(), 110), 0);
  EXPECT_EQ(os_socket_addr_set_port(a.get(), 110, 80), 0);
  EXPECT_EQ(text_of(a.get(), 110), "/tmp/s");
}

TEST_F(Sockets, CreateOptionsAndErrors)
{
  EXPECT_EQ(os_sockets_init(), 0);
  EXPECT_EQ(os_socket_create(OSAF_IPV6, OST_TCP), -1);
  EXPECT_EQ(os_socket_last_error(), EINVAL);
  EXPECT_EQ(os_socket_create(OSAF_IPV4, 5), -1);
  int u = os_socket_create(OSAF_UNIX, OST_UDP);
  ASSERT_GE(u, 0);
  EXPECT_EQ(os_socket_set_option(u, 1, 1), -1);
  EXPECT_EQ(os_socket_last_error(), EINVAL);
  EXPECT_EQ(os_socket_close(u), 0);
  EXPECT_EQ(os_socket_close(u), -1);
  EXPECT_EQ(os_socket_last_error(), EBADF);

  // Each thread has its own last error; success leaves it alone.
  int other = 0;
  std::thread([&] { other = os_socket_last_error(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(os_sockets_shutdown(), 0);
  EXPECT_EQ(os_socket_last_error(), EBADF);

  char buf[64];
  EXPECT_EQ(std::string(os_socket_error_str(EINVAL, buf, sizeof(buf))), strerror(EINVAL));
  EXPECT_EQ(std::string(os_socket_error_str(EINVAL, buf, 5)), std::string(strerror(EINVAL)).substr(0, 4));
  ASSERT_NE(os_gethostname(buf, sizeof(buf), nullptr), nullptr);
  EXPECT_GT(strlen(buf), 0u);
  EXPECT_EQ(std::string(os_gethostname(buf, 1, "fallback")), "") << "no room: the fallback, cut to fit";
}

TEST_F(Sockets, UdpDatagramAndTcpOnLoopback)
{
  int rx = os_socket_create(OSAF_IPV4, OST_UDP);
  ASSERT_GE(rx, 0);
  AddrBuf at;
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, "127.0.0.1:0", at.get(), 16), 0);
  ASSERT_EQ(os_socket_bind(rx, at.get(), 16), 0);
  socklen_t len = 16;
  ASSERT_EQ(getsockname(rx, (sockaddr *)at.raw, &len), 0);
  const int port = os_socket_addr_get_port(at.get(), 16);

  int tx = os_socket_create(OSAF_IPV4, OST_UDP);
  AddrBuf to;
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, ("127.0.0.1:" + std::to_string(port)).c_str(), to.get(), 16), 0);
  const char metric[] = "launcher.start:1|c";
  ASSERT_EQ(os_socket_sendto(tx, metric, (int)strlen(metric), 0, to.get(), 16), (int)strlen(metric));
  char got[64];
  AddrBuf from;
  int from_len = 16;
  int n = os_socket_recvfrom(rx, got, sizeof(got), 0, from.get(), &from_len);
  ASSERT_EQ(n, (int)strlen(metric));
  EXPECT_EQ(std::string(got, n), metric);
  EXPECT_EQ(text_of(from.get(), from_len), "127.0.0.1");

  // Non-blocking: nothing queued gives -1 at once.
  ASSERT_EQ(os_socket_set_option(rx, OSO_NONBLOCK, 1), 0);
  EXPECT_EQ(os_socket_recvfrom(rx, got, sizeof(got), 0, nullptr, nullptr), -1);
  EXPECT_EQ(os_socket_last_error(), EAGAIN);
  os_socket_close(tx);
  os_socket_close(rx);

  int srv = os_socket_create(OSAF_IPV4, OST_TCP);
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, "127.0.0.1:0", at.get(), 16), 0);
  ASSERT_EQ(os_socket_bind(srv, at.get(), 16), 0);
  ASSERT_EQ(os_socket_listen(srv, -1), 0);
  len = 16;
  getsockname(srv, (sockaddr *)at.raw, &len);
  int cl = os_socket_create(OSAF_IPV4, OST_TCP);
  ASSERT_EQ(os_socket_connect(cl, at.get(), 16), 0);
  from_len = 16;
  int peer = os_socket_accept(srv, from.get(), &from_len);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(os_socket_send(cl, "ping", 4, 0), 4);
  n = os_socket_recvfrom(peer, got, sizeof(got), 0, nullptr, nullptr);
  EXPECT_EQ(std::string(got, n > 0 ? n : 0), "ping");
  os_socket_close(peer);
  os_socket_close(cl);
  os_socket_close(srv);
}

// A peer that closes makes the next sends fail with an error code; with
// SIGPIPE at its default action a signal would end this test binary.
TEST_F(Sockets, SendToAClosedPeerIsAnErrorNotASignal)
{
  struct DefaultSigpipe
  {
    struct sigaction previous = {};
    DefaultSigpipe()
    {
      struct sigaction dfl = {};
      dfl.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &dfl, &previous);
    }
    ~DefaultSigpipe() { sigaction(SIGPIPE, &previous, nullptr); }
  } sigpipe;

  int srv = os_socket_create(OSAF_IPV4, OST_TCP);
  AddrBuf at;
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, "127.0.0.1:0", at.get(), 16), 0);
  ASSERT_EQ(os_socket_bind(srv, at.get(), 16), 0);
  ASSERT_EQ(os_socket_listen(srv, 1), 0);
  socklen_t len = 16;
  ASSERT_EQ(getsockname(srv, (sockaddr *)at.raw, &len), 0);
  int cl = os_socket_create(OSAF_IPV4, OST_TCP);
  ASSERT_EQ(os_socket_connect(cl, at.get(), 16), 0);
  int peer = os_socket_accept(srv, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  os_socket_close(peer);

  // The first send may still be taken (the peer's reset comes back to it);
  // the ones after it find the connection gone.
  int r = 0;
  for (int i = 0; i < 100 && r >= 0; i++)
  {
    r = os_socket_send(cl, "ping", 4, 0);
    if (r >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(r, 0);
  const int err = os_socket_last_error();
  EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
  os_socket_close(cl);
  os_socket_close(srv);
}
