// Pieces on disk that resume data does not claim. Resume data is saved now
// and then while a torrent downloads; when the process ends without a last
// save (a kill, a crash, a power cut of the launcher alone), every piece
// written after the save is still on disk, but the engine takes the resume
// data's word and would fetch them all again. So before a torrent is added
// with stored resume data, the wanted pieces it does not claim are hashed on
// disk, and those that match the torrent's hash are claimed too.
//
// Only bytes that were written are read: a piece that touches a hole of a
// sparse file, or lies past a file's end, was never written whole and is
// left to the download unread. What gets hashed is therefore about what was
// written since the save, not the content.
#include "kodTorrentLt.h"

#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace
{
// One file of the torrent as it lies on disk: its written byte ranges.
struct DiskFile
{
  int fd = -1;
  std::vector<std::pair<int64_t, int64_t>> data; // [start, end), ascending

  ~DiskFile()
  {
    if (fd >= 0) close(fd);
  }

  bool open(const std::string &path)
  {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int64_t size = st.st_size;
    for (int64_t at = 0; at < size;)
    {
      const off_t start = lseek(fd, off_t(at), SEEK_DATA);
      if (start < 0)
      {
        // ENXIO: only a hole is left. Anything else: the file system
        // cannot tell holes, and every byte counts as written.
        if (errno != ENXIO) data.assign(1, {0, size});
        break;
      }
      off_t end = lseek(fd, start, SEEK_HOLE);
      if (end < 0) end = off_t(size);
      data.emplace_back(int64_t(start), std::min<int64_t>(end, size));
      at = end;
    }
    return true;
  }

  bool written(int64_t offset, int64_t length) const
  {
    const auto after = std::upper_bound(data.begin(), data.end(), std::make_pair(offset, INT64_MAX));
    if (after == data.begin()) return false;
    const auto &range = *(after - 1);
    return range.first <= offset && offset + length <= range.second;
  }

  bool read(char *to, int64_t offset, int64_t length) const
  {
    while (length > 0)
    {
      const ssize_t n = pread(fd, to, size_t(length), off_t(offset));
      if (n <= 0) return false;
      to += n, offset += n, length -= n;
    }
    return true;
  }
};
} // namespace

int kod_claim_pieces_on_disk(const lt::torrent_info &ti, lt::add_torrent_params &atp)
{
  const std::string &savePath = atp.save_path;
  const std::vector<lt::download_priority_t> &priorities = atp.file_priorities;
  lt::typed_bitfield<lt::piece_index_t> &have = atp.have_pieces;
  // Only a v1 piece is one SHA-1 over its bytes.
  if (!ti.is_valid() || !ti.v1() || ti.v2()) return 0;
  const lt::file_storage &fs = ti.files();
  if (have.size() != ti.num_pieces()) have.resize(ti.num_pieces(), false);
  auto wanted = [&](lt::file_index_t f)
  {
    const size_t i = size_t(static_cast<int>(f));
    return i >= priorities.size() || priorities[i] != lt::dont_download;
  };

  std::map<lt::file_index_t, DiskFile> files;
  auto fileAt = [&](lt::file_index_t f) -> const DiskFile *
  {
    auto [it, added] = files.try_emplace(f);
    if (added) it->second.open(fs.file_path(f, savePath));
    return it->second.fd >= 0 ? &it->second : nullptr;
  };

  std::vector<char> buffer(size_t(ti.piece_length()));
  int claimed = 0;
  for (const lt::piece_index_t piece : fs.piece_range())
  {
    if (have[piece]) continue;
    const std::vector<lt::file_slice> slices = fs.map_block(piece, 0, ti.piece_size(piece));
    bool want = false, onDisk = true;
    for (const lt::file_slice &s : slices)
    {
      if (fs.pad_file_at(s.file_index)) continue;
      want = want || wanted(s.file_index);
      const DiskFile *file = fileAt(s.file_index);
      if (!file || !file->written(s.offset, s.size))
      {
        onDisk = false;
        break;
      }
    }
    if (!want || !onDisk) continue;
    char *at = buffer.data();
    bool read = true;
    for (const lt::file_slice &s : slices)
    {
      if (fs.pad_file_at(s.file_index))
        std::fill(at, at + s.size, '\0');
      else
        read = read && fileAt(s.file_index)->read(at, s.offset, s.size);
      at += s.size;
    }
    if (!read) continue;
    const lt::sha1_hash hash = lt::hasher(buffer.data(), int(at - buffer.data())).final();
    if (hash != ti.hash_for_piece(piece)) continue;
    have.set_bit(piece);
    // Its blocks as the save left them would have the engine ask for the
    // rest of a piece it has.
    atp.unfinished_pieces.erase(piece);
    ++claimed;
  }
  return claimed;
}
