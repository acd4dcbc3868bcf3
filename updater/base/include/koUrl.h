// KoUrl: the updater library's URL text, cut into protocol, host, port, site
// and the rest by character positions.
//
// Nothing is validated or normalised: the class only finds positions, so any
// text goes in and a malformed URL gives empty or partial pieces, never an
// error. It is a std::string, so callers read and write the text directly.
//
// Anatomy, shared by every reader and writer:
//   proto  the text before the first ':' (empty without one)
//   host   from behind the first "://" (or from 0) to the next ':' or '/'
//   site   from the start to the end of the host
//   port   the digits behind the ':' that ends the host
//   uri    from the end of the host to the end (":port/path" or "/path")
#pragma once

#include <string>

class KoUrl : public std::string
{
public:
  static constexpr size_t NOT_FOUND = std::string::npos;

  KoUrl() = default;
  KoUrl(const std::string &text) : std::string(text) {}
  KoUrl(const char *text) : std::string(text ? text : "") {}

  std::string proto() const;
  std::string host() const;
  // The port digits as a number; defaultPort without a ':' behind the host or
  // without a digit behind it. A ':' that ends the text gives 0.
  unsigned port(unsigned defaultPort) const;
  std::string site() const;
  std::string uri() const;

  // Both are NOT_FOUND for an empty URL.
  void getHostPos(size_t &hostPos, size_t &hostEnd) const;
  // The digit run behind the ':' that ends the host; NOT_FOUND without one,
  // and twice the text length for a ':' that ends the text.
  void getPortPos(size_t &portPos, size_t &portEnd) const;

  KoUrl &setProto(const std::string &proto);
  KoUrl &setHost(const std::string &host);
  KoUrl &setSite(const std::string &site);
  KoUrl &setUri(const std::string &uri);
  KoUrl &setPort(unsigned port);
  // Appends a path part with exactly one '/' added between the two when
  // neither side brings one; two slashes that meet are both kept.
  KoUrl &append(const std::string &part);

  static KoUrl combine(const KoUrl &base, const std::string &part);
  // Form encoding of query values: letters, digits and '.' stay, a space
  // becomes '+', every other byte "%xx" in lower-case hexadecimal.
  static std::string urlencode(const std::string &text);
};
