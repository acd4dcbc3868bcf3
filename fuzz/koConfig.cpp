// KoConfig's key/value text with its preprocessor directives, then every key
// through the typed getters. Includes name files; the fuzz script runs the
// targets in an empty folder, so relative ones find nothing.
#include "fuzzTarget.h"

#include <koConfig.h>

ZARVO_FUZZ_TARGET(koConfig)
{
  KoConfig cfg;
  cfg.parse(KoBytes(data, data + size), true);
  size_t h = 0;
  for (const std::string &k : cfg.getKeys())
  {
    h += cfg.getStr(k).size() + cfg.getStrSet(k).size();
    h += (size_t)cfg.getInt(k, 0) + cfg.getBool(k, false);
  }
  volatile size_t sink = h;
  (void)sink;
  return 0;
}
