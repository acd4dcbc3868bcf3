// URL anatomy by character positions, and the form encoding of query values.
#include "koUrl.h"

#include <stdio.h>

namespace
{
bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

bool isAlnum(char c)
{
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
} // namespace

std::string KoUrl::proto() const
{
  const size_t colon = find(':');
  return colon == npos ? std::string() : substr(0, colon);
}

void KoUrl::getHostPos(size_t &hostPos, size_t &hostEnd) const
{
  hostPos = NOT_FOUND;
  hostEnd = NOT_FOUND;
  if (empty()) return;
  const size_t sep = find("://");
  hostPos = sep == npos ? 0 : sep + 3;
  hostEnd = find_first_of(":/", hostPos);
  if (hostEnd == npos) hostEnd = size();
}

void KoUrl::getPortPos(size_t &portPos, size_t &portEnd) const
{
  portPos = NOT_FOUND;
  portEnd = NOT_FOUND;
  size_t hostPos, hostEnd;
  getHostPos(hostPos, hostEnd);
  if (hostEnd == NOT_FOUND || hostEnd >= size() || (*this)[hostEnd] != ':') return;
  const size_t from = hostEnd + 1;
  if (from == size())
  {
    // An empty port at the very end still has a place.
    portPos = portEnd = from;
    return;
  }
  size_t to = from;
  while (to < size() && isDigit((*this)[to])) ++to;
  if (to == from) return;
  portPos = from;
  portEnd = to;
}

std::string KoUrl::host() const
{
  size_t hostPos, hostEnd;
  getHostPos(hostPos, hostEnd);
  return hostPos == NOT_FOUND ? std::string() : substr(hostPos, hostEnd - hostPos);
}

unsigned KoUrl::port(unsigned defaultPort) const
{
  size_t portPos, portEnd;
  getPortPos(portPos, portEnd);
  if (portPos == NOT_FOUND) return defaultPort;
  unsigned value = 0;
  for (size_t i = portPos; i < portEnd; ++i) value = value * 10 + unsigned((*this)[i] - '0');
  return value;
}

std::string KoUrl::site() const
{
  size_t hostPos, hostEnd;
  getHostPos(hostPos, hostEnd);
  return hostEnd == NOT_FOUND ? std::string() : substr(0, hostEnd);
}

std::string KoUrl::uri() const
{
  size_t hostPos, hostEnd;
  getHostPos(hostPos, hostEnd);
  return hostEnd == NOT_FOUND ? std::string(*this) : substr(hostEnd);
}

KoUrl &KoUrl::setProto(const std::string &proto)
{
  std::string head = proto;
  if (head.size() < 3 || head.compare(head.size() - 3, 3, "://") != 0) head += "://";
  const size_t sep = find("://");
  if (sep == npos)
    insert(0, head);
  else
    replace(0, sep + 3, head);
  return *this;
}

KoUrl &KoUrl::setHost(const std::string &host)
{
  size_t hostPos, hostEnd;
  getHostPos(hostPos, hostEnd);
  if (hostPos == NOT_FOUND)
    assign(host);
  else
    replace(hostPos, hostEnd - hostPos, host);
  return *this;
}

KoUrl &KoUrl::setSite(const std::string &site)
{
  size_t hostPos, hostEnd;
  getHostPos(hostPos, hostEnd);
  if (hostEnd == NOT_FOUND)
    assign(site);
  else
    replace(0, hostEnd, site);
  return *this;
}

KoUrl &KoUrl::setUri(const std::string &uri)
{
  size_t hostPos, hostEnd;
  getHostPos(hostPos, hostEnd);
  if (hostEnd == NOT_FOUND)
    assign(uri);
  else
    replace(hostEnd, npos, uri);
  return *this;
}

KoUrl &KoUrl::setPort(unsigned port)
{
  if (empty()) return *this;
  char digits[16];
  snprintf(digits, sizeof(digits), "%u", port);
  size_t portPos, portEnd;
  getPortPos(portPos, portEnd);
  if (portPos != NOT_FOUND)
  {
    replace(portPos, portEnd - portPos, digits);
    return *this;
  }
  size_t hostPos, hostEnd;
  getHostPos(hostPos, hostEnd);
  insert(hostEnd, std::string(":") + digits);
  return *this;
}

KoUrl &KoUrl::append(const std::string &part)
{
  if (part.empty()) return *this;
  if (empty())
  {
    assign(part);
    return *this;
  }
  if (back() != '/' && part.front() != '/') push_back('/');
  std::string::append(part);
  return *this;
}

KoUrl KoUrl::combine(const KoUrl &base, const std::string &part)
{
  KoUrl result(base);
  result.append(part);
  return result;
}

std::string KoUrl::urlencode(const std::string &text)
{
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text)
  {
    if (isAlnum(c) || c == '.')
      out.push_back(c);
    else if (c == ' ')
      out.push_back('+');
    else
    {
      const unsigned char b = (unsigned char)c;
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}
