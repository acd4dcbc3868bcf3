// Installed-project test support; see installKit.h.
#include "installKit.h"

#include <libtorrent/entry.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kotest
{
// Reads raw bytes. A path that cannot be opened gives an empty string, just as an empty file does.
std::string readText(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &content, int64_t mtime)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  // The time is set last: the temporary stream above has closed by the end of its statement, and a
  // later write would move the modification time again.
  const timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string noise(const std::string &seed, size_t size)
{
  // Xorshift never leaves zero, so the low bit is forced on. Within one run, a seed's shorter
  // result is a prefix of its longer one.
  uint64_t x = std::hash<std::string>()(seed) | 1;
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i)
  {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = char(x);
  }
  return out;
}

std::string releaseKop(const std::string &dir, const std::string &version, const std::vector<TreeFile> &tree,
                       const std::map<std::string, std::vector<std::string>> &tags, int pieceSize,
                       const std::vector<std::string> &noTime)
{
  lt::entry info = makeTorrentInfo(dir, "game", tree, pieceSize);
  // The pointers lead into info, so erasing a key here changes what kopBytes encodes below.
  for (lt::entry *file : realFiles(info))
  {
    std::string path;
    // Joins the components into the form noTime uses: packs, a, x become "packs/a/x", without the
    // leading "game".
    for (const lt::entry &piece : (*file)["path"].list()) path += (path.empty() ? "" : "/") + piece.string();
    for (const std::string &p : noTime)
      if (p == path) file->dict().erase("mtime");
  }
  lt::entry kop = kopDict("proj", version, 2);
  for (const auto &[tag, masks] : tags)
  {
    lt::entry::list_type list;
    for (const std::string &m : masks) list.emplace_back(m);
    kop["tags"][tag]["linux"] = list;
  }
  return kopBytes(info, kop);
}

std::string zipBytes(const std::string &scratch, std::vector<ZipEntry> &entries)
{
  int err = 0;
  zip_t *za = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const ZipEntry &e : entries)
  {
    // The final 0 leaves the buffer with the entry. libzip reads it during zip_close, so content
    // must stay unchanged until then.
    zip_source_t *src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
    // With the overwrite flag, a repeated name replaces the earlier entry instead of failing.
    const zip_int64_t index = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    zip_file_set_mtime(za, zip_uint64_t(index), time_t(1600000000), 0);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
  // Zip entries keep DOS local times in two-second steps, so the times are read back from the
  // finished archive rather than assumed.
  za = zip_open(scratch.c_str(), ZIP_RDONLY, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (ZipEntry &e : entries)
  {
    zip_stat_t st;
    if (zip_stat(za, e.name.c_str(), 0, &st) != 0) throw std::runtime_error("zip_stat failed");
    e.mtime = int64_t(st.mtime);
  }
  zip_discard(za);
  const std::string bytes = readText(scratch);
  std::filesystem::remove(scratch);
  return bytes;
}
} // namespace kotest
