// Scripted DNS server for tests: one UDP socket on loopback, one thread.
#include "dnsResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Gives every name one spelling, so that stored names, query names and counts can be compared with
// plain ==. "CDN.Example.test." becomes "cdn.example.test". One trailing dot is dropped, and only
// A to Z are folded, whatever the locale.
std::string normalName(const std::string &name)
{
  std::string n = name;
  if (!n.empty() && n.back() == '.') n.pop_back();
  for (char &c : n)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return n;
}

// Appends the low 16 bits, high byte first as DNS wants them: 0xc00c goes out as c0 0c.
void put16(std::vector<unsigned char> &out, unsigned v)
{
  out.push_back((unsigned char)(v >> 8));
  out.push_back((unsigned char)v);
}
} // namespace

DnsResponder::DnsResponder()
{
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one back into
  // addr.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (bind(fd, (sockaddr *)&addr, sizeof(addr)) != 0 || getsockname(fd, (sockaddr *)&addr, &len) != 0 || pipe(wakePipe) != 0)
  {
    close(fd);
    return;
  }
  boundPort = ntohs(addr.sin_port);
  // Set only once every step has succeeded, since ok() tests it, and before the thread starts,
  // since serve() reads it without the lock.
  sock = fd;
  thread = std::thread([this] { serve(); });
}

DnsResponder::~DnsResponder()
{
  if (thread.joinable())
  {
    // serve() polls without a timeout, so a byte in the pipe is what wakes it. The join comes
    // before the closes, so the thread never polls a closed descriptor.
    const char b = 1;
    (void)!write(wakePipe[1], &b, 1);
    thread.join();
  }
  if (sock >= 0) close(sock);
  for (int fd : wakePipe)
    if (fd >= 0) close(fd);
}

std::string DnsResponder::server() const
{
  return "127.0.0.1:" + std::to_string(boundPort);
}

// Replaces an earlier list for the name. An empty list still makes the name known: it then gets
// NOERROR with no records.
void DnsResponder::addA(const std::string &name, const std::vector<std::string> &addresses)
{
  std::lock_guard<std::mutex> g(lock);
  answers[normalName(name)] = addresses;
}

// Silence wins over addA for the same name, because answer() tests it first.
void DnsResponder::addSilent(const std::string &name)
{
  std::lock_guard<std::mutex> g(lock);
  silentNames.insert(normalName(name));
}

void DnsResponder::setSilent(bool silent)
{
  silentAll = silent;
}

// Returns a copy made under the lock, so the caller can walk it while the thread records more.
std::vector<DnsResponder::Query> DnsResponder::queries() const
{
  std::lock_guard<std::mutex> g(lock);
  return received;
}

unsigned DnsResponder::queryCount(const std::string &name) const
{
  const std::string n = normalName(name);
  std::lock_guard<std::mutex> g(lock);
  unsigned count = 0;
  for (const Query &q : received)
    if (q.name == n) ++count;
  return count;
}

unsigned DnsResponder::queryCount() const
{
  std::lock_guard<std::mutex> g(lock);
  return unsigned(received.size());
}

void DnsResponder::serve()
{
  for (;;)
  {
    pollfd fds[2] = {{sock, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Tested before the socket, so a query still waiting at shutdown goes unanswered.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    unsigned char buf[4096];
    sockaddr_in from = {};
    socklen_t fromLen = sizeof(from);
    const ssize_t n = recvfrom(sock, buf, sizeof(buf), 0, (sockaddr *)&from, &fromLen);
    if (n <= 0) continue;
    std::vector<unsigned char> reply;
    if (answer(buf, size_t(n), reply)) sendto(sock, reply.data(), reply.size(), 0, (sockaddr *)&from, fromLen);
  }
}

// Reads the first question and builds the reply; false when the packet is
// no query we understand or the name is to stay unanswered.
bool DnsResponder::answer(const unsigned char *q, size_t length, std::vector<unsigned char> &reply)
{
  // The header takes 12 bytes; the top bit of byte 2 marks a response, and bytes 4 and 5 count the
  // questions.
  if (length < 12 || (q[2] & 0x80) || ((q[4] << 8) | q[5]) < 1) return false;
  size_t at = 12;
  std::string name;
  for (;;)
  {
    if (at >= length) return false;
    // Each label is a length byte and its text, and a zero length ends the name. 3 "cdn" 7
    // "example" 4 "test" 0 starts at 12 and leaves at = 30.
    const unsigned labelLen = q[at++];
    if (labelLen == 0) break;
    if (labelLen > 63 || at + labelLen > length) return false; // compressed or cut short
    if (!name.empty()) name.push_back('.');
    name.append((const char *)q + at, labelLen);
    at += labelLen;
  }
  if (at + 4 > length) return false;
  const unsigned type = (q[at] << 8) | q[at + 1];
  // Steps over type and class, so that q + 12 to q + at spans the whole first question for the
  // copy below.
  at += 4;
  name = normalName(name);

  std::vector<std::string> addresses;
  bool known = false;
  {
    std::lock_guard<std::mutex> g(lock);
    // Recorded before the silence test, so queries() and queryCount() include queries that get no
    // reply.
    received.push_back({name, type});
    if (silentAll || silentNames.count(name)) return false;
    auto it = answers.find(name);
    if (it != answers.end())
    {
      known = true;
      // For other types the list stays empty while known is true, which makes an empty NOERROR
      // answer instead of NXDOMAIN.
      if (type == 1) addresses = it->second;
    }
  }

  std::vector<in_addr> ips;
  for (const std::string &a : addresses)
  {
    in_addr ip;
    // Text that is no IPv4 address adds no record; the answer count is taken from ips, so it
    // matches the records written.
    if (inet_pton(AF_INET, a.c_str(), &ip) == 1) ips.push_back(ip);
  }

  reply.assign(q, q + 2);                  // id
  // The mask 0x79 keeps the opcode bits and RD: a plain recursive query with 0x01 here gets 0x85.
  reply.push_back(0x84 | (q[2] & 0x79));   // QR, AA, the query's opcode and RD
  reply.push_back(0x80 | (known ? 0 : 3)); // RA; NOERROR or NXDOMAIN
  put16(reply, 1);                         // one question
  put16(reply, unsigned(ips.size()));      // answers
  put16(reply, 0);
  put16(reply, 0);
  reply.insert(reply.end(), q + 12, q + at); // the question as asked
  for (const in_addr &ip : ips)
  {
    // The two top bits mark a pointer; the rest is offset 12, where the question's name starts.
    put16(reply, 0xc00c); // name: pointer to the question
    put16(reply, 1);      // A
    put16(reply, 1);      // IN
    put16(reply, 0);
    put16(reply, 60); // TTL
    put16(reply, 4);
    const unsigned char *b = (const unsigned char *)&ip.s_addr;
    reply.insert(reply.end(), b, b + 4);
  }
  return true;
}
