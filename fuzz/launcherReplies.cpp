// The launcher's readers of service replies: the CDN configuration (JSON)
// and version texts. The input is a reply, a zero byte, and a version text.
#include "fuzzTarget.h"

#include <downlProject.h>

#include <string.h>

ZARVO_FUZZ_TARGET(launcherReplies)
{
  zfuzz::setup_engine();
  const char *text = (const char *)data;
  const char *zero = (const char *)memchr(text, 0, size);
  const size_t replySize = zero ? size_t(zero - text) : size;

  CdnConf conf("udp://127.0.0.1:1/announce", "");
  conf.apply("fuzz", KoBytes(text, text + replySize));
  if (conf.trackers.empty()) zfuzz::fail("a reply left no tracker");
  for (const auto &tier : conf.seedTiers)
  {
    if (tier.first < 1) zfuzz::fail("a seed tier below 1");
    for (const std::string &url : tier.second)
      if (url.empty()) zfuzz::fail("an empty seed address");
  }

  const std::string version = zero ? std::string(zero + 1, text + size) : std::string();
  const char *v = version.c_str();
  if (DownloaderProject::compareStrVersion(v, v) != 0) zfuzz::fail("a version differs from itself");
  for (const char *other : {"1.2.3", "", "10"})
    if (DownloaderProject::compareStrVersion(v, other) != -DownloaderProject::compareStrVersion(other, v))
      zfuzz::fail("the version order is not antisymmetric");
  return 0;
}
