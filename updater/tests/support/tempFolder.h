// Test support: a temporary folder for one test. It is made with a unique
// name under the system's temporary folder ($TMPDIR, else /tmp) and removed
// with everything in it when the object ends; the owner first gets back every
// right on the folder itself, which a test may take away to make a failure.
//
//   kotest::TempFolder tmp("kofs");      // $TMPDIR/kofs.XXXXXX
//   tmp.put("a/b.txt", "text");          // makes a/, returns the file's full path
//   KoFs::fileExists(tmp.at("a/b.txt"));
#pragma once

#include <string>

namespace kotest
{
class TempFolder
{
public:
  // Throws std::runtime_error when no folder can be made.
  explicit TempFolder(const std::string &prefix = "kotest");
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  // The full path of a name in the folder.
  std::string at(const std::string &rel) const { return path + "/" + rel; }
  // Writes a file, making its folders, and returns its full path; throws
  // std::runtime_error when it cannot.
  std::string put(const std::string &rel, const std::string &content) const;

  const std::string path; // without a trailing '/'
};
} // namespace kotest
