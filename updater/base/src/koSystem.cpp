// Sleeping and the client machine's identifier.
#include "koSystem.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

void KoSystem::sleep(unsigned ms)
{
  // nanosleep takes the whole range of ms; a microsecond count in 32 bits
  // would wrap above about 71 minutes.
  timespec ts;
  if (ms == 0)
  {
    ts.tv_sec = 0;
    ts.tv_nsec = 30000;
  }
  else
  {
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long(ms % 1000) * 1000000;
  }
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
  {
  }
}

std::string KoSystem::getSystemId()
{
  const char *id = "unknown";
  const char *suffix = "";
  char buf[128];
  snprintf(buf, sizeof(buf), "%s_%s", id, suffix);
  return buf;
}
