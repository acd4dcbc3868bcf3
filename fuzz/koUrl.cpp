// KoUrl's position finding on any text: every piece, the port, and the
// setters and joins that rebuild a URL from its pieces. The input is a URL,
// then optionally a NUL and a second text used as the part to set or append.
#include "fuzzTarget.h"

#include <koUrl.h>

#include <string.h>

ZARVO_FUZZ_TARGET(koUrl)
{
  const char *text = (const char *)data;
  const char *nul = (const char *)memchr(text, 0, size);
  const std::string first(text, nul ? size_t(nul - text) : size);
  const std::string part = nul ? std::string(nul + 1, size - size_t(nul + 1 - text)) : std::string("/path");
  const KoUrl url(first);
  size_t h = url.proto().size() + url.host().size() + url.site().size() + url.uri().size() + url.port(80);
  size_t hp, he, pp, pe;
  url.getHostPos(hp, he);
  url.getPortPos(pp, pe);
  h += hp + he + pp + pe;
  h += KoUrl(url).setProto(part).size() + KoUrl(url).setHost(part).size() + KoUrl(url).setSite(part).size();
  h += KoUrl(url).setUri(part).size() + KoUrl(url).setPort((unsigned)size).size() + KoUrl(url).append(part).size();
  h += KoUrl::combine(url, part).size() + KoUrl::urlencode(first).size();
  volatile size_t sink = h;
  (void)sink;
  return 0;
}
