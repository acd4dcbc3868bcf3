// The entry's file-layer steps: base paths and root folder from the command line.
#include "launcherMain.h"

#include <kernel/assertion.h>
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/directory.h>
#include <startup/globals.h>

#include <errno.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The current folder with a trailing slash; false when it cannot be read.
bool current_folder(std::string &out)
{
  // Grows past PATH_MAX: a deep folder is no reason to start elsewhere.
  std::vector<char> buf(516);
  while (!getcwd(buf.data(), buf.size()))
  {
    if (errno != ERANGE || buf.size() >= (1u << 20)) return false;
    buf.resize(buf.size() * 2);
  }
  out = buf.data();
  if (out.empty() || out.back() != '/') out += '/';
  return true;
}
} // namespace

void zarvo_init_base_path()
{
  std::string cwd;
  if (!current_folder(cwd))
  {
    // Relative base paths would be taken from a folder nobody knows.
    ZAR_ASSERT_REPORT_(false, "getcwd(cwd, sizeof(cwd)) != NULL", nullptr);
    return;
  }
  int it = 1;
  while (const char *value = zgs_get_argv("addpath", it, ""))
  {
    if (!*value) continue;
    std::string path = value[0] == '/' ? std::string(value) : cwd + value;
    if (path.back() != '/') path += '/';
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back(0);
    zd_simplify_fname_c(buf.data());
    zd_add_base_path(buf.data(), false);
  }
  zd_add_base_path("", false);
}

void zarvo_change_root_directory()
{
  const char *new_root = zgs_get_argv("rootdir", "");
  if (!new_root || !*new_root) return;
  if (chdir(new_root) != 0) ZAR_ASSERT_REPORT_(false, "chdir(new_root) == 0", nullptr);
}
