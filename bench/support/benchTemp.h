// Temporary files and folders of the benchmarks: unique names from mkstemp and
// mkdtemp under $TMPDIR (or /tmp), removed when the program ends, so that two
// runs side by side never share a file and nothing is left behind.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace bench
{
class TempPaths
{
public:
  static TempPaths &get()
  {
    static TempPaths paths;
    return paths;
  }
  ~TempPaths()
  {
    std::error_code ec;
    for (const std::string &p : made) std::filesystem::remove_all(p, ec);
  }
  std::string make(const char *stem, bool folder)
  {
    const char *dir = getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + ".XXXXXX";
    if (folder)
    {
      if (!mkdtemp(t.data())) abort();
    }
    else
    {
      int fd = mkstemp(t.data());
      if (fd < 0) abort();
      close(fd);
    }
    std::lock_guard<std::mutex> l(lock);
    made.push_back(t);
    return t;
  }

private:
  std::mutex lock;
  std::vector<std::string> made;
};

// A new empty file; its path.
inline std::string temp_file(const char *stem)
{
  return TempPaths::get().make(stem, false);
}
// A new empty folder; its path without a trailing '/'.
inline std::string temp_dir(const char *stem)
{
  return TempPaths::get().make(stem, true);
}
} // namespace bench
