// KoSystem: the few operating-system services the updater library needs
// beyond files: sleeping and the client machine's identifier.
#pragma once

#include <string>

class KoSystem
{
public:
  // Suspends the calling thread for ms milliseconds; sleep(0) is a short
  // yield of about 30 microseconds.
  static void sleep(unsigned ms);
  // The client machine's identifier, "%s_%s" of an id and a suffix. Linux has
  // no stable id of its own here, so it is "unknown_".
  static std::string getSystemId();
};
