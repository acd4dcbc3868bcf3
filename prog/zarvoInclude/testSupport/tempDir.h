// A temporary folder for one test, removed with everything in it when the
// object ends, and whole-file reads and writes.
//
// Death tests in the threadsafe style run the test body again in a child
// process. A folder made WithDeathTestChildren passes its path to that child
// in the environment, so the child's TempDir is the parent's folder (the
// parent removes it) and the parent can read what the child wrote there.
// Only such folders touch the environment: once zgs_init_argv has taken the
// environment over, taking a variable out again (as the folder does when it
// ends) loses that text, so a test that calls zgs_init_argv keeps Private.
#pragma once

#include <testSupport/bytes.h>

#include <string>
#include <string_view>

namespace testsupport
{
class TempDir
{
public:
  enum Sharing
  {
    Private,
    WithDeathTestChildren
  };

  explicit TempDir(Sharing sharing = Private);
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // The full path of a name in the folder.
  std::string file(std::string_view rel) const;
  // The folder with a trailing '/', the form base paths take.
  std::string withSlash() const { return path + "/"; }
  // Writes a file, making its folders, and returns its full path.
  std::string put(std::string_view rel, std::string_view content = {}) const;
  std::string put(std::string_view rel, const Bytes &content) const;

  std::string path; // without a trailing '/'

private:
  bool owner = false;
  int depth = -1; // among the live shared folders; -1 when private
};

// The whole file, or "" when it cannot be read.
std::string read_file(const std::string &path);
// Replaces the file's contents; throws std::runtime_error when it cannot.
void write_file(const std::string &path, std::string_view data);
} // namespace testsupport
