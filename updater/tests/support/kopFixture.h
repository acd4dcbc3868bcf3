// Test-support kop manifests: a real folder tree made into a torrent by
// libtorrent's create_torrent (v1 layout with pad files between and after
// files, piece hashes and file times), with each file's SHA-1 added to its
// entry, wrapped together with a "kop" dictionary into the bytes of a kop
// file. Cases edit the entries before they wrap them.
//
//   lt::entry info = kotest::makeTorrentInfo(dir, "game", {{"a.bin", "abc"}});
//   lt::entry kop = kotest::kopDict("proj", "1.0", 2);
//   kop["tags"]["exe"]["linux"] = lt::entry::list_type{lt::entry("*.bin")};
//   std::string bytes = kotest::kopBytes(info, kop);
#pragma once

#include <libtorrent/entry.hpp>

#include <stdint.h>
#include <string>
#include <vector>

namespace kotest
{
struct TreeFile
{
  std::string path; // relative, "/" separated
  std::string content;
  int64_t mtime = 1600000000;
  bool executable = false;
};

// Writes the files into folder/name and returns the torrent's info
// dictionary made from that tree. Files come in libtorrent's canonical order.
lt::entry makeTorrentInfo(const std::string &folder, const std::string &name, const std::vector<TreeFile> &files,
                          int pieceSize = 16384);
// {"project", "version"} and, when kopVersion is not 0, "kop_version".
lt::entry kopDict(const std::string &project, const std::string &version, int kopVersion);
// The bencoded kop file {"info": info, "kop": kop}; a null info is left out.
std::string kopBytes(const lt::entry &info, const lt::entry &kop);
// Real files of the info dictionary: its "files" entries without pad files.
std::vector<lt::entry *> realFiles(lt::entry &info);
} // namespace kotest
