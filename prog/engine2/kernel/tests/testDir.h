// A temporary folder for one test, and small file helpers.
//
// Death tests in the threadsafe style run the test body again in a child
// process; the folder's path travels to the child in the environment so both
// sides use the same folder (the parent removes it).
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

struct TestDir
{
  std::string path;
  bool owner = false;

  TestDir()
  {
    if (const char *inherited = getenv("ZAR_TEST_DIR"))
    {
      path = inherited;
      return;
    }
    char tmpl[] = "/tmp/zartestXXXXXX";
    path = mkdtemp(tmpl);
    owner = true;
    setenv("ZAR_TEST_DIR", path.c_str(), 1);
  }
  ~TestDir()
  {
    if (!owner) return;
    unsetenv("ZAR_TEST_DIR");
    nftw(
        path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
  }
};

inline std::string read_file(const std::string &path)
{
  std::string out;
  if (FILE *f = fopen(path.c_str(), "rb"))
  {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

inline void write_file(const std::string &path, const std::string &data)
{
  if (FILE *f = fopen(path.c_str(), "wb"))
  {
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
}

inline int count_of(const std::string &hay, const std::string &needle)
{
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}
