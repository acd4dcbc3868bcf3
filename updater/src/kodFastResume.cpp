// The update's fast-resume synthesis: which pieces the engine may take as
// present without reading them, which it must hash first, and which files it
// skips, written as the engine's resume dictionary. See kodUpdate.h.
//
// Every torrent file falls in one class: to download (hashed where its
// pieces lie), skipped (outside this run: priority 0, its own pieces absent)
// or trusted (up to date: its pieces present unread). A piece shared by
// classes goes with the strictest: hashed when it touches a file to
// download, present when it also holds a trusted byte, absent when it holds
// skipped bytes alone.
#include "kodUpdate.h"
#include "kodFiles.h"
#include "kodLoader.h"
#include "koDebug.h"
#include "koFs.h"

#include <string.h>

#include <algorithm>
#include <map>

namespace
{
enum FileClass : uint8_t
{
  TRUSTED,
  TO_DOWNLOAD,
  SKIPPED,
};

// A bencoded value, written by hand: the dictionary is flat and its keys
// are known, so the map below keeps them in the byte order bencoding wants.
std::string benInt(int64_t v)
{
  return "i" + std::to_string(v) + "e";
}

std::string benStr(const std::string &s)
{
  return std::to_string(s.size()) + ":" + s;
}

constexpr unsigned ENGINE_BLOCK = 16384;
} // namespace

KoPath KodProject::Update::diskPath(int file) const
{
  return KoPath::combine(project.getFolder(), KoPath(storage[size_t(file)].path).shift().str());
}

std::vector<KodProject::Update::Slice> KodProject::Update::pieceSlices(int piece) const
{
  std::vector<Slice> out;
  if (!torrentInfo || fileOffsets.size() != storage.size()) return out;
  const int64_t start = int64_t(piece) * torrentInfo->pieceLength();
  int64_t left = torrentInfo->pieceSize(piece);
  // The last file starting at or before the piece's first byte.
  size_t f = size_t(std::upper_bound(fileOffsets.begin(), fileOffsets.end(), start) - fileOffsets.begin());
  f = f ? f - 1 : 0;
  int64_t at = start;
  for (; f < storage.size() && left > 0; ++f)
  {
    const int64_t end = fileOffsets[f] + storage[f].size;
    if (storage[f].size <= 0 || end <= at) continue;
    const int64_t length = std::min(left, end - at);
    out.push_back({int(f), at - fileOffsets[f], length});
    at += length;
    left -= length;
  }
  return out;
}

bool KodProject::Update::calcResumeInfo(const KodBitset &toUpdate, bool unused)
{
  (void)unused;
  if (!torrentInfo) return false;
  const int64_t pieceLength = kop->pieceLength;
  const int64_t block = std::min<int64_t>(pieceLength, ENGINE_BLOCK);
  const KodLoader &loader = project.getLoader();

  std::map<std::string, std::string> dict;
  dict["file-format"] = benStr("libtorrent resume file");
  dict["file-version"] = benInt(1);
  const KodInfoHash hash = torrentInfo->infoHash();
  dict["info-hash"] = benStr(std::string(reinterpret_cast<const char *>(hash.bytes.data()), hash.bytes.size()));
  dict["libtorrent-version"] = benStr("1.0.7.0");
  for (const char *zero : {"total_uploaded", "total_downloaded", "active_time", "finished_time", "seeding_time", "num_seeds",
                           "num_downloaders", "sequential_download", "paused", "auto_managed", "seed_mode", "super_seeding"})
    dict[zero] = benInt(0);
  dict["upload_rate_limit"] = benInt(int64_t(uint32_t(loader.getUploadLimit())));
  dict["download_rate_limit"] = benInt(int64_t(uint32_t(loader.getDownloadLimit())));
  dict["max_connections"] = benInt(2147483647);
  dict["max_uploads"] = benInt(2147483647);
  dict["allocation"] = benStr("full");
  dict["blocks per piece"] = benInt(block > 0 ? pieceLength / block : 0);
  dict["trackers"] = "le";

  const size_t files = storage.size();
  fileOffsets.assign(files, 0);
  for (size_t f = 1; f < files; ++f) fileOffsets[f] = fileOffsets[f - 1] + std::max<int64_t>(storage[f - 1].size, 0);

  std::vector<uint8_t> classes(files, TRUSTED);
  std::string mapped = "l", sizes = "l";
  for (size_t f = 0; f < files; ++f)
  {
    if (stoped()) return false;
    const KodTorrentFile &tf = storage[f];
    if (!tf.pad)
    {
      const unsigned k = storageIdxToKopIdx(int(f));
      if (k < toUpdate.size() && toUpdate.test(k))
        classes[f] = TO_DOWNLOAD;
      else if (!(k < kop->files.size() && filesOfInterest.test(k)))
      {
        classes[f] = SKIPPED;
        // A pad file after it that only its last piece needs goes with it.
        if (tf.size > 0 && f + 1 < files && storage[f + 1].pad && pieceSlices(tf.lastPiece).size() == 2) classes[f + 1] = SKIPPED;
      }
    }
    mapped += benStr(KoPath(tf.path).str());
    int64_t size = tf.size, mtime = 0;
    if (!tf.pad)
    {
      const KoPath path = diskPath(int(f));
      size = KoFs::getFileSize(path);
      mtime = size < 0 ? 0 : KoFs::getFileTime(path);
      if (size < 0) size = 0;
    }
    sizes += "l" + benInt(size) + benInt(mtime) + "e";
  }
  mapped += "e";
  sizes += "e";

  const int pieceCount = torrentInfo->pieceCount();
  std::string pieces(size_t(pieceCount), '\0');
  std::vector<int> priorities(files, 1);
  for (int p = 0; p < pieceCount; ++p)
  {
    if (stoped()) return false;
    const std::vector<Slice> slices = pieceSlices(p);
    if (slices.empty()) continue;
    bool allSkipped = true, touches = false;
    for (const Slice &s : slices)
    {
      if (classes[size_t(s.file)] == SKIPPED)
        priorities[size_t(s.file)] = 0;
      else
      {
        priorities[size_t(s.file)] = 1;
        allSkipped = false;
        if (classes[size_t(s.file)] == TO_DOWNLOAD) touches = true;
      }
    }
    const int lastFile = slices.back().file;
    const int last = storage[size_t(lastFile)].lastPiece;
    if (touches)
    {
      if (!checkPieces(pieces, p, last)) return false;
      p = std::max(p, last);
    }
    else if (last > p)
    {
      if (!allSkipped) pieces[size_t(p)] = 3;
      // The pieces up to the file's last lie wholly in that file: present
      // only when the file itself is, never because a trusted neighbour
      // shared the first of them.
      if (classes[size_t(lastFile)] != SKIPPED) memset(&pieces[size_t(p) + 1], 3, size_t(last - p - 1));
      p = last - 1;
    }
    else if (!allSkipped)
      pieces[size_t(p)] = 3;
    if (stoped()) return false;
    project.onProgress(float(p) * 100.0f / float(pieceCount));
  }
  closeFile();

  std::string priorityList = "l";
  for (int v : priorities) priorityList += benInt(v);
  priorityList += "e";
  dict["mapped_files"] = mapped;
  dict["file_priority"] = priorityList;
  dict["file sizes"] = sizes;
  dict["pieces"] = benStr(pieces);

  std::string encoded = "d";
  for (const auto &[key, value] : dict) encoded += benStr(key) + value;
  encoded += "e";
  if (stoped()) return false;
  resumeData.insert(resumeData.end(), encoded.begin(), encoded.end());
  project.onProgress(100.0f);
  return true;
}

bool KodProject::Update::checkPieces(std::string &pieces, int first, int last)
{
  if (last < first) return true;
  const int pieceCount = torrentInfo->pieceCount();
  std::vector<char> buffer(size_t(std::max(torrentInfo->pieceLength(), 1)));
  for (int p = first; p <= last; ++p)
  {
    memset(buffer.data(), 0, buffer.size());
    const int32_t size = torrentInfo->pieceSize(p);
    char *at = buffer.data();
    bool whole = true;
    for (const Slice &s : pieceSlices(p))
    {
      if (stoped()) return false;
      const KodTorrentFile &tf = storage[size_t(s.file)];
      if (tf.pad)
      {
        at += s.length;
        continue;
      }
      const KoPath path = diskPath(s.file);
      if (!openFile || !(openFilePath == path))
      {
        closeFile();
        openFile = fopen(path.c_str(), "rb");
        if (!openFile)
        {
          whole = false;
          break;
        }
        openFilePath = path;
        readPos = 0;
      }
      if (s.offset != readPos)
      {
        if (fseeko(openFile, off_t(s.offset), SEEK_SET) != 0)
        {
          whole = false;
          break;
        }
        readPos = s.offset;
      }
      const size_t n = fread(at, 1, size_t(s.length), openFile);
      readPos += int64_t(n);
      if (n != size_t(s.length))
      {
        whole = false;
        break;
      }
      at += s.length;
    }
    if (whole)
    {
      const KoBytes digest = kod_sha1(buffer.data(), unsigned(size));
      if (std::string(digest.begin(), digest.end()) == torrentInfo->pieceHash(p)) pieces[size_t(p)] = 3;
    }
    else
      // Whatever failed, the next read starts from a fresh handle.
      closeFile();
    project.onProgress(float(p) * 100.0f / float(pieceCount));
  }
  return true;
}

bool KodProject::Update::createSeedingResumeInfo()
{
  KoDebug::out("Creating resume info for forced seeding...");
  project.onState(KOVALA2_DL_CHECKING);
  project.onProgress(0.0f);
  return calcResumeInfo(KodBitset(), false);
}
