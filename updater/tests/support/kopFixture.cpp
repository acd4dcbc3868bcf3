// Kop manifest fixtures built with libtorrent's create_torrent.
#include "kopFixture.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>

#include <openssl/evp.h>

#include <filesystem>
#include <stdexcept>
#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace kotest
{
namespace
{
// Returns the raw 20-byte digest, not hex text.
std::string sha1(const std::string &data)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char *>(md), n);
}

void writeFile(const std::string &path, const TreeFile &f)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE *out = fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  fwrite(f.content.data(), 1, f.content.size(), out);
  fclose(out);
  if (f.executable) chmod(path.c_str(), 0755);
  // Times are set after fclose, because flushing buffered data would update them. libtorrent later
  // reads them from disk into the "mtime" keys.
  const timespec times[2] = {{time_t(f.mtime), 0}, {time_t(f.mtime), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}
} // namespace

lt::entry makeTorrentInfo(const std::string &folder, const std::string &name, const std::vector<TreeFile> &files, int pieceSize)
{
  const std::string top = folder + "/" + name;
  std::filesystem::create_directories(top);
  for (const TreeFile &f : files) writeFile(top + "/" + f.path, f);

  lt::file_storage fs;
  // Scans the folder on disk rather than the files argument, so anything already under top also
  // enters the torrent.
  lt::add_files(fs, top);
  // Canonical layout aligns files to pieces with pad files: at 16384 bytes per piece, a 3-byte
  // file followed by another gets 16381 bytes of padding.
  lt::create_torrent ct(
      fs, pieceSize, lt::create_torrent::v1_only | lt::create_torrent::canonical_files | lt::create_torrent::modification_time);
  // Paths in fs begin with name, so the base is folder, not top. The hashes must be in place
  // before generate().
  lt::set_piece_hashes(ct, folder);
  lt::entry info = ct.generate()["info"];

  for (lt::entry *file : realFiles(info))
  {
    std::string path = top;
    // Entries come in canonical order, not that of the files argument, so each path is rebuilt
    // from its own entry.
    for (const lt::entry &piece : (*file)["path"].list()) path += "/" + piece.string();
    std::string content;
    if (FILE *in = fopen(path.c_str(), "rb"))
    {
      char buf[65536];
      for (size_t n; (n = fread(buf, 1, sizeof(buf), in)) > 0;) content.append(buf, n);
      fclose(in);
    }
    (*file)["sha1"] = sha1(content);
  }
  return info;
}

// The project name also serves as "folder". A kopVersion of 0 leaves the version key out
// altogether.
lt::entry kopDict(const std::string &project, const std::string &version, int kopVersion)
{
  lt::entry kop(lt::entry::dictionary_t);
  kop["project"] = project;
  kop["version"] = version;
  kop["folder"] = project;
  if (kopVersion) kop["kop_version"] = lt::entry::integer_type(kopVersion);
  return kop;
}

std::string kopBytes(const lt::entry &info, const lt::entry &kop)
{
  lt::entry top(lt::entry::dictionary_t);
  // A default-constructed entry has the undefined type, which is how a caller asks for a kop file
  // without "info".
  if (info.type() != lt::entry::undefined_t) top["info"] = info;
  top["kop"] = kop;
  std::string out;
  lt::bencode(std::back_inserter(out), top);
  return out;
}

// The pointers stay valid only while info lives and its "files" list is neither resized nor
// replaced. Without such a list the result is empty.
std::vector<lt::entry *> realFiles(lt::entry &info)
{
  std::vector<lt::entry *> out;
  lt::entry *files = info.find_key("files");
  if (!files || files->type() != lt::entry::list_t) return out;
  for (lt::entry &f : files->list())
  {
    const lt::entry *attr = f.find_key("attr");
    // The attr string holds one letter per flag: "p" marks padding and is skipped, while an
    // executable's "x" is kept.
    if (attr && attr->type() == lt::entry::string_t && attr->string().find('p') != std::string::npos) continue;
    out.push_back(&f);
  }
  return out;
}
} // namespace kotest
