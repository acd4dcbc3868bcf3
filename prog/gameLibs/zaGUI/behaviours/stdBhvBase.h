// zagui::StdBhvBase: what every standard behaviour shares while its logic is
// not there yet: the name it registers under and the event mask that its
// init takes on registration. Every event falls to the interface's defaults.
#pragma once

#include <zaGUI/guiRegistry.h>

namespace zagui
{
class StdBhvBase : public IBehaviour
{
public:
  constexpr StdBhvBase(const char *n, unsigned m) : bhvName(n), mask(m) {}

  bool init() override
  {
    if (!setBehaviourId(bhvName)) return false;
    events = mask;
    return true;
  }

  const char *bhvName;
  unsigned mask;
};
} // namespace zagui
