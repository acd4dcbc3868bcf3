// Test support for the actions that work on an installed project (update,
// fast check, uninstall, purify): files written with their times, content
// that differs per seed, manifests of a tree with tags, and zip archives
// whose entry times are read back as the archive stores them.
//
//   std::string kop = kotest::releaseKop(env.path("rel"), "2.0", {{"f.bin", "x", 1600000000}},
//                                        {{"pack_a", {"packs/a/*"}}});
//   kotest::writeFile(folder + "/f.bin", "x", 1600000000);
#pragma once

#include "kopFixture.h"

#include <map>
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

namespace kotest
{
std::string readText(const std::string &path);
// Creates the folders, writes the content and sets the modification time.
void writeFile(const std::string &path, const std::string &content, int64_t mtime);
// Bytes that differ per seed and do not compress.
std::string noise(const std::string &seed, size_t size);

// A version 2 manifest of the tree (written under dir/game), its tags as tag
// name -> masks; files listed in noTime get no "mtime".
std::string releaseKop(const std::string &dir, const std::string &version, const std::vector<TreeFile> &tree,
                       const std::map<std::string, std::vector<std::string>> &tags = {}, int pieceSize = 16384,
                       const std::vector<std::string> &noTime = {});

struct ZipEntry
{
  std::string name;
  std::string content;
  int64_t mtime = 0; // filled with the time the archive stores
};
// The bytes of a zip archive of the entries (scratch is a file it may use);
// each entry's mtime becomes the one its archive reports back.
std::string zipBytes(const std::string &scratch, std::vector<ZipEntry> &entries);
} // namespace kotest
