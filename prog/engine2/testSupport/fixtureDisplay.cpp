// The fixture's display: the first line of its state file.
#include <testSupport/fixtureDisplay.h>

#include <fstream>
#include <stdlib.h>

namespace testsupport
{
std::string use_fixture_display()
{
  const char *state = getenv("ZARVO_XVFB_STATE");
  if (!state) return "";
  std::ifstream f(state);
  std::string d;
  std::getline(f, d);
  if (!d.empty()) setenv("DISPLAY", d.c_str(), 1);
  return d;
}
} // namespace testsupport
