// The fixture's display: the first line of its state file.
#include <testSupport/fixtureDisplay.h>

#include <dlfcn.h>
#include <fstream>
#include <link.h>
#include <stdlib.h>

namespace testsupport
{
// Sets DISPLAY from the state file, returning an empty string if there is none, and can also keep
// loaded libraries in memory.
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

void pin_loaded_libraries()
{
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *)
      {
        // RTLD_NOLOAD loads nothing new; RTLD_NODELETE keeps the library mapped even after
        // dlclose.
        if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}
} // namespace testsupport
