// DnsResponder: a scripted DNS server for tests, on UDP 127.0.0.1 and a free
// port, answering from its own thread.
//
//   DnsResponder dns;                       // bound and serving, or !dns.ok()
//   dns.addA("cdn.example.test", {"127.0.0.2", "127.0.0.3"});
//   dns.addSilent("slow.example.test");     // queries for it get no reply
//   dns_resolve_cares(urls, {dns.server()});
//
// A query for a name with A answers gets them (type A) or an empty NOERROR
// answer (other types); a silent name, or any name while setSilent(true),
// gets nothing; every other name gets NXDOMAIN. Names compare without regard
// to ASCII case and without a trailing dot. Every query is recorded.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class DnsResponder
{
public:
  DnsResponder();
  ~DnsResponder();
  DnsResponder(const DnsResponder &) = delete;
  DnsResponder &operator=(const DnsResponder &) = delete;

  bool ok() const { return sock >= 0; }
  unsigned short port() const { return boundPort; }
  // "127.0.0.1:<port>", the form c-ares takes in a server list.
  std::string server() const;

  // IPv4 addresses in dotted form, answered in the given order.
  void addA(const std::string &name, const std::vector<std::string> &addresses);
  void addSilent(const std::string &name);
  // While set, no query is answered at all.
  void setSilent(bool silent);

  struct Query
  {
    std::string name; // lower case, no trailing dot
    unsigned type;    // 1 for A, 28 for AAAA, ...
  };
  std::vector<Query> queries() const;
  // How many queries asked for this name (any type).
  unsigned queryCount(const std::string &name) const;
  unsigned queryCount() const;

private:
  void serve();
  bool answer(const unsigned char *query, size_t length, std::vector<unsigned char> &reply);

  int sock = -1;
  int wakePipe[2] = {-1, -1};
  unsigned short boundPort = 0;
  std::atomic<bool> silentAll{false};
  mutable std::mutex lock;
  std::map<std::string, std::vector<std::string>> answers;
  std::set<std::string> silentNames;
  std::vector<Query> received;
  std::thread thread;
};
