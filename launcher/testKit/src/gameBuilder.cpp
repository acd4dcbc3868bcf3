// Kop manifests of test games.
#include "gameBuilder.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <stdio.h>

namespace launchertest
{
namespace
{
// Builds a small game folder on disk and the bencoded manifest that describes it, with helpers for
// SHA-1 and repeatable test bytes. buildGame writes the files first and then lets libtorrent scan
// and hash that folder, so the manifest describes what is really on disk. The raw digest goes into
// the manifest, the hexadecimal one to callers.
std::string sha1Raw(const std::string &data)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char *>(md), n);
}

std::string readAll(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
} // namespace

std::string sha1Hex(const std::string &bytes)
{
  const std::string raw = sha1Raw(bytes);
  std::string out;
  char h[3];
  for (unsigned char c : raw) snprintf(h, sizeof(h), "%02x", c), out += h;
  return out;
}

std::string fileSha1(const std::string &path)
{
  // Tells a missing file, which gives "", from an empty one, which has a digest of 40 digits.
  if (!std::filesystem::exists(path)) return std::string();
  return sha1Hex(readAll(path));
}

std::string noise(const std::string &seed, size_t length)
{
  std::string out;
  out.reserve(length);
  uint32_t x = 2166136261u;
  // An FNV-1a hash of the seed starts a xorshift generator. The same seed gives the same bytes,
  // and a shorter result is the beginning of a longer one.
  for (char c : seed) x = (x ^ (unsigned char)c) * 16777619u;
  while (out.size() < length)
  {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    out += char(x & 0xff);
  }
  return out;
}

std::string buildGame(const std::string &origin, const std::string &project, const std::string &version,
                      const std::vector<GameFile> &files, int pieceSize, const KopEdit &edit)
{
  const std::string top = origin + "/game";
  // The torrent is made from whatever the folder holds, so files of an earlier build must go
  // first.
  std::filesystem::remove_all(top);
  for (const GameFile &f : files)
  {
    const std::string path = top + "/" + f.path;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << f.content;
  }
  lt::file_storage fs;
  lt::add_files(fs, top);
  lt::create_torrent ct(fs, pieceSize, lt::create_torrent::v1_only | lt::create_torrent::canonical_files);
  // Takes the parent folder, because the paths in the storage already begin with "game".
  lt::set_piece_hashes(ct, origin);
  lt::entry info = ct.generate()["info"];
  if (lt::entry *list = info.find_key("files"))
    for (lt::entry &f : list->list())
    {
      const lt::entry *attr = f.find_key("attr");
      // Padding entries, added to align files to pieces, have no file on disk to hash.
      if (attr && attr->type() == lt::entry::string_t && attr->string().find('p') != std::string::npos) continue;
      std::string rel;
      // The parts "data" and "a.bin" join to "data/a.bin", which must equal a GameFile's path for
      // its time to be added.
      for (const lt::entry &piece : f["path"].list()) rel += (rel.empty() ? "" : "/") + piece.string();
      f["sha1"] = sha1Raw(readAll(top + "/" + rel));
      for (const GameFile &g : files)
        if (g.path == rel && g.mtime != 0) f["mtime"] = lt::entry::integer_type(g.mtime);
    }
  lt::entry kop(lt::entry::dictionary_t);
  kop["project"] = project;
  kop["version"] = version;
  kop["folder"] = project;
  kop["kop_version"] = lt::entry::integer_type(2);
  // Runs after the defaults are set and before the copy into root, so it can replace or remove
  // them.
  if (edit) edit(&kop);
  lt::entry root(lt::entry::dictionary_t);
  root["info"] = info;
  root["kop"] = kop;
  std::string out;
  lt::bencode(std::back_inserter(out), root);
  return out;
}
} // namespace launchertest
