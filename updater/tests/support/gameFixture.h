// Test-support game for downloads end to end: a generated content tree with
// base files, a zip-packed archive and three packs, made into a version 2
// kop manifest, served on 127.0.0.1 by an HTTP web seed (HttpServer, with
// ranges) and by a second BitTorrent session that seeds it. Both count the
// payload bytes they serve.
//
//   kotest::GameFixture game(env.path("origin"));
//   game.writeKop(folder);               // <folder>/<project>.kop
//   loader.addHttpSeed(game.seedUrl().c_str(), 1);
//   loader.addPeer("127.0.0.1", game.peerPort());
//
// Layout under the torrent's folder "game":
//   bin/game.bin, data/base.dat        base content
//   data/extra.zip                     base, tagged "bin": unpacks
//                                      readme.txt and maps/level1.txt
//   packs/a/a1.dat, packs/a/a2.dat     pack a
//   packs/b/b1.dat                     pack b
//   packs/c/c1.dat                     pack c
#pragma once

#include "httpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

namespace kotest
{
// 5000 bytes of numbered lines: text that packs a few times over, as game
// data does.
inline std::string levelText()
{
  std::string text;
  for (unsigned i = 0; text.size() < 5000; ++i) text += std::to_string(i * 2654435761u) + "\n";
  return text.substr(0, 5000);
}

struct GameOptions
{
  std::string project = "proj";
  std::string version = "1.0";
  int pieceSize = 65536;
  int64_t fileSize = 150000; // each plain file
  // The entries of data/extra.zip (none packs over the downloader's ratio
  // cap).
  std::vector<std::pair<std::string, std::string>> zipEntries = {{"readme.txt", "read me\n"}, {"maps/level1.txt", levelText()}};
  // Bytes per second each server hands out (per web seed connection, and
  // the seeding session's upload); 0 for as fast as they can.
  int64_t pace = 0;
  // Further base files "data/more/N.dat" of that size each: many file ends,
  // each beside a pad file.
  int moreFiles = 0;
  int64_t moreFileSize = 20000;
};

class GameFixture
{
public:
  struct File
  {
    std::string path; // manifest path
    std::string sha1; // hexadecimal
    int64_t size = 0;
    std::string pack; // "-" for the base content
  };

  // Writes the content under root and starts both servers.
  explicit GameFixture(const std::string &root, const GameOptions &options = {});
  ~GameFixture();
  GameFixture(const GameFixture &) = delete;
  GameFixture &operator=(const GameFixture &) = delete;

  const GameOptions &options() const;
  const std::vector<File> &files() const;
  // The kop file's bytes, and writing them as <folder>/<project>.kop.
  const std::string &kopBytes() const;
  std::string writeKop(const std::string &folder) const;
  // Bytes of the files of the base content and the given packs.
  int64_t sizeOf(const std::set<std::string> &packs) const;
  // Every file of the base content and the packs has its manifest digest
  // under folder; files of other packs are absent.
  ::testing::AssertionResult digestsMatch(const std::string &folder, const std::set<std::string> &packs) const;

  // The web seed's base address, for addHttpSeed.
  std::string seedUrl() const;
  HttpServer &web();
  uint16_t peerPort() const;
  uint64_t webBytes() const;
  uint64_t peerBytes() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// The SHA-1 of a file in hexadecimal; empty when it cannot be read.
std::string fileSha1(const std::string &path);
} // namespace kotest
