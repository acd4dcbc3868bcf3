// Test support: a small game made into a kop manifest (a libtorrent v1
// torrent of the folder, each file's SHA-1 and time added to its entry, wrapped with
// a "kop" dictionary), written under <origin>/game for the web seed.
#pragma once

#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

namespace launchertest
{
struct GameFile
{
  std::string path; // relative, "/" separated
  std::string content;
  int64_t mtime = 0; // the manifest's time of the file; 0 for none
};

// A change to the manifest's "kop" dictionary before it is wrapped (an
// lt::entry, kept out of this header).
using KopEdit = std::function<void(void *kopDict)>;

// Writes the files to origin/game and returns the kop file's bytes.
std::string buildGame(const std::string &origin, const std::string &project, const std::string &version,
                      const std::vector<GameFile> &files, int pieceSize = 16384, const KopEdit &edit = {});
// Deterministic bytes of a given length, different per seed text.
std::string noise(const std::string &seed, size_t length);
// The SHA-1 of a file in hexadecimal; empty when it cannot be read.
std::string fileSha1(const std::string &path);
std::string sha1Hex(const std::string &bytes);
} // namespace launchertest
