// The download action: start and run loop, network status and peers,
// pausing and stopping, alert handling with completion and clean-up, and
// packs. See kodDownload.h.
#include "kodDownload.h"
#include "kodAlertDispatcher.h"
#include "kodFiles.h"
#include "kodLoader.h"
#include "kodStorage.h"
#include "koBencode.h"
#include "koClock.h"
#include "koDebug.h"
#include "koFs.h"
#include "koSystem.h"
#include "koTimer.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace
{
using Guard = std::lock_guard<KoCriticalSection>;

// Milliseconds of the monotonic clock, truncated to 32 bits as the waits log
// them.
uint32_t nowMs32()
{
  // 2^32 milliseconds are about 49.7 days, after which the value starts again from 0; it serves to
  // time short waits, not to name a moment.
  return uint32_t(KoClock::get().nowMs());
}

uint32_t elapsedSince(uint32_t start)
{
  const uint32_t now = nowMs32();
  return now >= start ? now - start : 0xFFFFFFFFu - start + now;
}

// A size for people: bytes, KiB, MiB or GiB with one decimal.
std::string sizeText(uint64_t bytes)
{
  char text[48];
  if (bytes < 1024)
    snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
  else if (bytes < (1u << 20))
    snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else if (bytes < (1u << 30))
    snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
  else
    snprintf(text, sizeof text, "%.1f GiB", bytes / 1073741824.0);
  return text;
}

// No progress for this long after a ban brings the banned back; for this
// long at all, the download says it waits for sources. Both are held under
// the stall time.
constexpr int64_t RECOVER_AFTER_MS = 3000;
constexpr int64_t WAITING_AFTER_MS = 5000;

void logWaited(const char *what, uint32_t start)
{
  // Milliseconds are split into whole seconds and a three-digit remainder: 1234 prints as 1.234,
  // and 5 as 0.005 because of the zero padding.
  const uint32_t e = elapsedSince(start);
  KoDebug::out("Waited %u.%03u seconds for %s", e / 1000, e % 1000, what);
}

// The project state of an engine torrent state.
int projectStateOf(int32_t state)
{
  // States without a case of their own, CHECKING_RESUME_DATA among them, count as preparing.
  switch (state)
  {
    case KodAlert::CHECKING_FILES:
      return KOVALA2_DL_CHECKING;
    case KodAlert::DOWNLOADING_METADATA:
    case KodAlert::DOWNLOADING:
      return KOVALA2_DL_DOWNLOADING;
    case KodAlert::FINISHED:
      return KOVALA2_DL_FINISHED;
    case KodAlert::SEEDING:
      return KOVALA2_DL_SEEDING;
    default:
      return KOVALA2_DL_PREPARING;
  }
}

// A regular file (not a link) that lies inside the folder: the only kind
// whose mode and time the download changes.
bool ownRegularFile(const KoPath &folder, const KoPath &path)
{
  // lstat looks at the link itself. With stat, a link to a regular file would pass for one, and
  // the mode or time of its target would be changed.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return kod_is_inside(folder, path);
}

// The prefix matches in any letter case, and the pack name keeps the case it has in the tag:
// "Pack_maps" gives "maps". On false, pack is left untouched.
bool isTagOfPack(const std::string &tag, std::string &pack)
{
  if (tag.size() < 5 || strncasecmp(tag.c_str(), "pack_", 5) != 0) return false;
  pack = tag.substr(5);
  return true;
}

void copyText(char *to, size_t room, const std::string &text)
{
  // Needs room of at least 1, since room - 1 would wrap for 0. Text that is too long is cut to
  // leave a place for the closing zero: with room 16, at most 15 bytes are copied.
  const size_t n = std::min(room - 1, text.size());
  memcpy(to, text.data(), n);
  to[n] = 0;
}
} // namespace

// ---------------------------------------------------------------- start and run loop

KodProject::Download::Download(KodProject &project, KodStorage &store) : Download(project, store, "Files download") {}

KodProject::Download::Download(KodProject &project, KodStorage &store, const std::string &name)
    : Action(project, name), store(store)
{
}

KodProject::Download::~Download()
{
  {
    // Taking the lock waits for an onAlert call in progress to return. The inner block releases it
    // again, so endBeforeDestruction does not run with the lock held, which would shut out alerts
    // handled meanwhile.
    Guard g(lock);
    KoDebug::out("%s destructor", getName().c_str());
  }
  endBeforeDestruction();
}

KodRtti *KodProject::Download::cast(int typeId)
{
  // Answers for this one type id; a request for any other type gets nullptr, so the caller has to
  // test the result.
  return typeId == KOD_TYPE_DOWNLOAD ? this : nullptr;
}

// Gives a copy made under handleLock, because startTorrent stores the handle on the action's
// thread while alerts and outside callers read it. Until then the copy is invalid, so callers take
// one copy, test valid() and go on working with that same copy.
KodTorrent KodProject::Download::handle() const
{
  std::lock_guard<std::mutex> g(handleLock);
  return torrentHandle;
}

// Reads the project file, parses the torrent in it and fits its layout to the install folder.
// Nothing is written and the engine is not touched yet. A false return leaves the reason in the
// log, and the order matters: Action::init first, then the renames, then the copy into storage.
bool KodProject::Download::init()
{
  if (!Action::init()) return false;
  const KoPath &kopPath = project.getKopPath();
  KoBytes bytes;
  if (!KoFs::loadFile(kopPath, bytes))
  {
    KoDebug::out("Couldn't read file %s", kopPath.c_str());
    return false;
  }
  if (kop->project.empty() || kop->version.empty())
  {
    KoDebug::out("Couldn't get project or version from %s", kopPath.c_str());
    return false;
  }
  std::string error;
  torrentInfo = KodTorrentInfo::parse(bytes, error);
  if (!torrentInfo)
  {
    KoDebug::out("libtorrent error: %s", error.c_str());
    return false;
  }
  // Every file lands at install folder / manifest path: the torrent's own
  // folder name gives way to the install folder's.
  const std::string top = project.getFolder().file().str();
  for (size_t i = 0; i < torrentInfo->files().size(); ++i)
  {
    const KodTorrentFile &f = torrentInfo->files()[i];
    if (f.pad) continue;
    // With the install folder /games/New, a torrent file Old/data/a.bin becomes New/data/a.bin.
    // The save path given to the engine is the parent, /games, so the file lands in
    // /games/New/data/a.bin. Pad files keep their names.
    const std::string path = KoPath::combine(KoPath(top), KoPath(f.path).shift().str()).str();
    if (path != f.path) torrentInfo->rename(i, path);
  }
  // Taken after the renames, so storage holds the final paths, and kept apart from torrentInfo,
  // which startTorrent moves away to the engine.
  storage = torrentInfo->files();
  pieceCount = torrentInfo->pieceCount();
  // The layout must be the manifest's: same files in the same order.
  size_t real = 0;
  for (const KodTorrentFile &f : storage)
    if (!f.pad) ++real;
  // The two index conversions below pair the n-th torrent file that is no pad with the n-th
  // manifest file. With unequal numbers they would point at the wrong file or past the end of the
  // list.
  if (real != kop->files.size())
  {
    KoDebug::out("Torrent of %s lists %u files, the manifest %u", kopPath.c_str(), unsigned(real), unsigned(kop->files.size()));
    return false;
  }
  return true;
}

// Counts the files before the index that are no pads. With storage a, pad, b, pad, c, index 2
// gives 1 and index 4 gives 2. A pad gets the number of the next real file, so callers sort pads
// out first. A bad index gives 0, which is also the first file's number.
unsigned KodProject::Download::storageIdxToKopIdx(int index) const
{
  if (index < 0 || size_t(index) >= storage.size())
  {
    KoDebug::out("Wrong torrent file index %d", index);
    return 0;
  }
  unsigned n = 0;
  for (int i = 0; i < index; ++i)
    if (!storage[size_t(i)].pad) ++n;
  return n;
}

unsigned KodProject::Download::kopIdxToStorageIdx(unsigned index) const
{
  // Answered without a search, which relies on the first torrent file not being a pad. For the
  // rest this is the reverse of storageIdxToKopIdx: with a, pad, b, pad, c, manifest index 1 gives
  // 2 and 2 gives 4.
  if (index == 0) return 0;
  if (!kop || index >= kop->files.size())
  {
    KoDebug::out("Wrong torrent file index %d", int(index));
    return 0;
  }
  unsigned count = 0;
  for (size_t i = 0; i < storage.size(); ++i)
  {
    if (storage[i].pad) continue;
    if (count == index) return unsigned(i);
    ++count;
  }
  KoDebug::out("End of storage files list reached");
  return 0;
}

uint32_t KodProject::Download::getBalancerMinSpeed() const
{
  const KodLoader &loader = project.getLoader();
  const uint32_t limit = loader.getDownloadLimit(), speed = loader.getBalancerMinSpeed();
  // A limit of 0 means no limit. A minimum above the user's limit could never be reached, so the
  // limit replaces it: limit 500 and speed 800 give 500, limit 0 and speed 800 give 800. The
  // desired speed below is bounded in the same way.
  return limit && limit < speed ? limit : speed;
}

uint32_t KodProject::Download::getBalancerDesiredSpeed() const
{
  const KodLoader &loader = project.getLoader();
  const uint32_t limit = loader.getDownloadLimit(), speed = loader.getBalancerDesiredSpeed();
  return limit && limit < speed ? limit : speed;
}

void KodProject::Download::removeReadOnlyFromFile(const KoPath &path)
{
  // A missing file and one that is already writable need no change, so their modes stay as they
  // are.
  if (!KoFs::fileExists(path) || access(path.c_str(), W_OK) == 0) return;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    KoDebug::out("Couldn't get file attributes of %s", path.c_str());
    return;
  }
  mode_t mode = st.st_mode & 07777;
  // Write permission is added for the owner, then the group, then others, and the loop ends as
  // soon as this process can write. A file of mode 0444 owned by this user stops at 0644 and is
  // not opened to anyone else. A failed chmod is logged and the next bit is tried.
  for (mode_t bit : {mode_t(0200), mode_t(020), mode_t(02)})
  {
    mode |= bit;
    if (chmod(path.c_str(), mode) != 0) KoDebug::out("Couldn't add Writable attribute to %s", path.c_str());
    if (access(path.c_str(), W_OK) == 0) return;
  }
  KoDebug::out("File %s still isn't writable", path.c_str());
}

void KodProject::Download::removeReadOnlyFromFiles()
{
  // The paths in storage already begin with the install folder's name, put there by init, so they
  // are joined to its parent. Joined to the folder itself, the name would appear twice.
  const KoPath parent = project.getFolder().base();
  for (const KodTorrentFile &f : storage)
  {
    if (f.pad) continue;
    const KoPath path = KoPath::combine(parent, f.path);
    // chmod follows links: only the folder's own files are touched.
    if (ownRegularFile(project.getFolder(), path)) removeReadOnlyFromFile(path);
  }
}

// Fills one file from the local store instead of the network. True means that a copy was made;
// false covers no stored copy, a file already in place and any failure, after which the engine
// simply downloads what is missing. The copying flag is shared by all calls of one
// prepareToDownload run.
bool KodProject::Download::tryStorageFile(unsigned index, const KoPath &path, bool &copying)
{
  const KodKop::File &file = kop->files[index];
  // The store is asked before anything on disk is touched, so an existing file is removed only
  // when a replacement has been found.
  const KoPath source = store.findFile(file.hash, project.getFolder(), file.size);
  if (source.empty()) return false;
  if (!kod_is_inside(project.getFolder(), path))
  {
    KoDebug::out("Path %s is outside %s", path.c_str(), project.getFolder().c_str());
    return false;
  }
  if (KoFs::fileExists(path))
  {
    // Same size and time count as the same file, and no hash is computed. The comparison is told
    // whether the folder is on FAT32, which stores times more coarsely.
    if (KoFs::getFileSize(path) == file.size &&
        kod_compare_file_time(file.mtime, KoFs::getFileTime(path), project.isFolderFat32()))
      return false;
    if (!KoFs::removeFile(path))
    {
      KoDebug::out("Couldn't remove file %s", path.c_str());
      return false;
    }
  }
  // The copying state is announced with the first real copy and not again, so a project with
  // nothing to copy never shows it.
  if (!copying)
  {
    copying = true;
    project.onState(KOVALA2_DL_COPYING);
  }
  const bool ok = KoFs::copyFile(source, path, true);
  if (ok)
  {
    KoDebug::out("Copied %s to %s", source.c_str(), path.c_str());
    // The manifest's time is set on the copy so that later checks by size and time recognise it.
    KoFs::setFileTime(path, file.mtime);
  }
  else
    KoDebug::out("Couldn't copy %s to %s", source.c_str(), path.c_str());
  return ok;
}

bool KodProject::Download::confineFiles()
{
  // The engine opens every file by its path and follows links: a linked
  // file is moved aside (the link, never its target) so that a real one
  // takes its place, and a file whose folder leads out of the install
  // folder ends the download before anything is written there.
  const KoPath &folder = project.getFolder();
  for (size_t i = 0; i < kop->files.size(); ++i)
  {
    // Files that are not of interest are skipped, so a misplaced path or a link among them does
    // not end the download.
    if (!filesOfInterest.test(i)) continue;
    const KoPath path = KoPath::combine(folder, kop->files[i].path.str());
    if (!kod_is_inside(folder, path))
    {
      KoDebug::out("Path %s is outside %s", path.c_str(), folder.c_str());
      // The description is set before the error is raised, so whoever handles the error code
      // already finds the path.
      project.setErrorDesc(path.str());
      onError(KOVALA2_DL_ERROR_ACCESS);
      return false;
    }
    struct stat st;
    // A file that does not exist yet makes lstat fail and is fine as it is: the engine will create
    // it.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    {
      KoDebug::out("File %s is a link, moved aside", path.c_str());
      kod_move_to_obsolete(path, folder);
    }
  }
  return true;
}

namespace
{
// Bytes a file of the folder holds now; 0 for none or for a link.
uint64_t sizeInPlace(const KoPath &path)
{
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return uint64_t(st.st_size);
}

// What an archive present on disk adds when unpacked beside itself: each
// entry less the file already at its place. Nothing for an archive that
// cannot be read.
uint64_t unpackGrowth(const KoPath &zipPath)
{
  int error = 0;
  zip_t *za = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
  if (!za) return 0;
  uint64_t total = 0;
  const KoPath base = zipPath.base();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i)
  {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(za, zip_uint64_t(i), 0, &stat) != 0) continue;
    if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) continue;
    const std::string name = stat.name;
    // Folder entries hold no data, and entries whose names would lead out of the base folder are
    // left out of the sum.
    if (name.empty() || name.back() == '/' || !kod_is_safe_relative(name)) continue;
    const uint64_t have = sizeInPlace(KoPath::combine(base, name));
    // An entry of 100 bytes over a file of 60 adds 40. One that is smaller than the file in place
    // adds nothing; without the test the unsigned subtraction would wrap to a huge number.
    if (uint64_t(stat.size) > have) total += uint64_t(stat.size) - have;
  }
  zip_discard(za);
  return total;
}

// The free bytes of the file system that holds the path, asked of its
// nearest existing folder: a folder still to be made has none of its own.
uint64_t freeSpaceFor(KoPath path)
{
  // For /data/games/new with only /data existing, the loop climbs two levels and asks there. It
  // ends when a path is its own parent or after 256 levels. The result is then 0, which
  // checkFreeSpace treats as a full disk.
  for (int depth = 0; depth < 256 && !path.empty(); ++depth)
  {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return KoFs::getFreeDiskSpace(path);
    const KoPath up = path.base();
    if (up == path) break;
    path = up;
  }
  return 0;
}

// Declared apart from its definition because GCC does not accept the attribute in this place on a
// definition. It makes the compiler check the arguments against the format.
std::string textOf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string textOf(const char *format, ...)
{
  // A longer text is cut at 1023 bytes by vsnprintf, which still ends it with a zero.
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

// An archive refused before or while unpacking: the log and the project's
// error text both say what was refused and why.
void refuseUnpack(KodProject &project, const std::string &why)
{
  KoDebug::out("%s", why.c_str());
  project.appendErrorDesc("\n" + why);
}
} // namespace

// Adds up what the download and the unpacking still have to write. A file of 100 bytes with 30 on
// disk adds 70. A missing archive of 50 adds 50 for itself and 50 for its contents. A complete
// archive adds nothing for itself, only the growth that unpackGrowth reads from its entries.
uint64_t KodProject::Download::bytesToWrite() const
{
  const KoPath &folder = project.getFolder();
  uint64_t total = 0;
  for (size_t i = 0; i < kop->files.size(); ++i)
  {
    if (!filesOfInterest.test(i)) continue;
    const KodKop::File &file = kop->files[i];
    const KoPath path = KoPath::combine(folder, file.path.str());
    // A negative size is taken as 0; converted directly to unsigned it would become an enormous
    // need and no disk would do.
    const uint64_t size = uint64_t(std::max<int64_t>(file.size, 0));
    const uint64_t have = sizeInPlace(path);
    if (size > have) total += size - have;
    if (!file.unpackable) continue;
    // An archive yet to come is read only once it is here; until then its
    // own size stands for what it unpacks, the least a zip of it gives. The
    // whole archive is checked again before its first entry is written.
    total += have == size ? unpackGrowth(path) : size;
  }
  return total;
}

bool KodProject::Download::checkFreeSpace()
{
  const uint64_t needed = bytesToWrite();
  // Returns before the disk is asked: a project with nothing left to write starts even on a full
  // disk or where the free space cannot be found out.
  if (needed == 0) return true;
  const uint64_t free = freeSpaceFor(project.getFolder());
  if (free >= needed) return true;
  // The description is the figures alone: the launcher puts them after its
  // own localised "not enough free space".
  const std::string text = sizeText(needed) + " needed, " + sizeText(free) + " free";
  KoDebug::out("Not enough free space: %llu bytes needed, %llu free in %s", (unsigned long long)needed, (unsigned long long)free,
               project.getFolder().c_str());
  project.setErrorDesc(text.c_str());
  onError(KOVALA2_DL_ERROR_SPACE);
  return false;
}

void KodProject::Download::prepareToDownload()
{
  // Comes before the copies and before the engine opens anything, so read-only files left in the
  // folder do not block either of them.
  removeReadOnlyFromFiles();
  bool copying = false;
  const size_t count = kop->files.size();
  for (size_t i = 0; i < count; ++i)
  {
    if (filesOfInterest.test(i))
      tryStorageFile(unsigned(i), KoPath::combine(project.getFolder(), kop->files[i].path.str()), copying);
    else
      kop->files[i].setStatus(2);
    // The stop flag is looked at after each file, so a stop waits for one copy at most.
    if (stoped()) return;
    // The share of files passed, not of bytes: at index 50 of 200 files it reports 25. An empty
    // list never enters the loop, so count is not 0 here.
    if (copying) project.onProgress(float(i) * (100.0f / float(count)));
  }
  if (copying) project.onProgress(100.0f);
}

// Loads the saved resume data, adapts it to the present folder and checks it against the present
// choice of files. False, with out left empty, means the torrent is added without it.
bool KodProject::Download::getResumeInfo(KoBytes &out)
{
  out.clear();
  const KoPath path = kod_get_resume_file_path(project.getKopPath());
  if (!KoFs::fileExists(path)) return false;
  KoBytes bytes;
  if (!KoFs::loadFile(path, bytes))
  {
    KoDebug::out("Couldn't load resume info from %s", path.c_str());
    return false;
  }
  KoBencoder codec;
  // Data that does not decode to a dictionary gives way to an empty one, so the key lookups below
  // have a dictionary to work on.
  if (!codec.decode(bytes) || !codec.root.isDict()) codec.root.adopt(KoParserVal::Map());
  KoParserVal &root = codec.root;
  // The saved path is that of the earlier run. It is overwritten with the present parent folder,
  // so that a project moved since then is not looked for in its old place.
  if (root.in("save_path")) root.at("save_path").assign(project.getFolder().base().str());
  if (root.in("file_priority") && root.in("mapped_files"))
  {
    const KoParserVal::Array &priorities = root.at("file_priority").l();
    const KoParserVal::Array &mapped = root.at("mapped_files").l();
    // The engine lists only renamed files, up to the last of them: a list
    // longer than the priorities is the one inconsistency.
    if (mapped.size() > priorities.size())
    {
      KoDebug::out("Wrong resume: file priority and path arrays size mismatch");
      return false;
    }
    for (size_t i = 0; i < mapped.size(); ++i)
    {
      // The mapped path starts with the install folder's name and the manifest path does not, so
      // the first part is dropped before the two are compared.
      const KoPath manifestPath = KoPath(mapped[i].s()).shift();
      for (size_t k = 0; k < kop->files.size(); ++k)
      {
        if (!(kop->files[k].path == manifestPath)) continue;
        const bool wanted = filesOfInterest.test(k);
        const bool resumed = priorities[i].i() != 0;
        // One disagreement rejects the whole resume data. If a file was skipped last time
        // (priority 0) and its pack is wanted now, the old priorities would go on skipping it.
        // Zero against non-zero is all that counts; a change from 4 to 7 is no mismatch.
        if (wanted != resumed)
        {
          KoDebug::out("File %s resume info priority mismatch (%s vs %s in resume)", manifestPath.c_str(),
                       wanted ? "download" : "skip", resumed ? "download" : "skip");
          return false;
        }
        break;
      }
    }
  }
  std::string encoded;
  if (!codec.save(encoded))
  {
    KoDebug::out("libtorrent error: %s", "resume info cannot be encoded");
    return false;
  }
  out.assign(encoded.begin(), encoded.end());
  return true;
}

std::vector<int> KodProject::Download::skippedFiles() const
{
  // One entry for each torrent file, pads included, because the engine goes by torrent index. 4 is
  // libtorrent's default priority and 0 tells it not to fetch the file.
  std::vector<int> priorities(storage.size(), 4);
  for (size_t i = 0; i < storage.size(); ++i)
  {
    const KodTorrentFile &f = storage[i];
    if (f.pad || filesOfInterest.test(storageIdxToKopIdx(int(i)))) continue;
    priorities[i] = 0;
    if (f.size <= 0) continue;
    // The pad file after it is needed by nobody else when the file's last
    // piece holds only the two of them.
    const int32_t piece = f.lastPiece;
    // Counts the files with data in the skipped file's last piece, the file itself included. Two
    // means the file and its pad, so the pad is skipped too. A third file there still needs the
    // whole piece for its hash, and the pad stays wanted.
    int spanned = 0;
    for (const KodTorrentFile &o : storage)
      if (o.size > 0 && o.firstPiece <= piece && piece <= o.lastPiece) ++spanned;
    // The increment inside the index also moves the loop past the pad that was just dealt with.
    if (spanned == 2 && i + 1 < storage.size() && storage[i + 1].pad) priorities[++i] = 0;
  }
  return priorities;
}

// Applies the skips once more to the added torrent, touching only files whose priority in the
// engine is not 0 already. It only lowers, never raises. It works through handle(), so the new
// handle must be stored before the call.
void KodProject::Download::manageFilesOnStart()
{
  const KodTorrent t = handle();
  const std::vector<int> wanted = skippedFiles();
  for (size_t i = 0; i < storage.size(); ++i)
  {
    if (stoped()) return;
    if (wanted[i] == 0 && t.filePriority(int(i)) != 0) t.setFilePriority(int(i), 0);
  }
}

// Checks come first (running programs, paths, free space), then local copies, and only then is the
// torrent added. It is added paused and set going by the last step, once priorities, plugins,
// seeds, trackers and peers are in place. False may come with or without an error raised; action()
// raises the unknown error where none was.
bool KodProject::Download::startTorrent()
{
  if (!forcedSeedingFlag && !killExecutedFromTargetFolder())
  {
    onError(KOVALA2_DL_ERROR_RUNNING);
    return false;
  }
  if (!confineFiles()) return false;
  // Seeding writes nothing; everything else must fit before it starts.
  if (!forcedSeedingFlag && !checkFreeSpace()) return false;
  prepareToDownload();

  KodAddTorrent params;
  // After this move torrentInfo is empty. Everything later works with storage and pieceCount,
  // which init has kept, and a second start would need init again.
  params.info = std::move(torrentInfo);
  params.savePath = project.getFolder().base().str();
  // Stored resume data is as old as its last save: what was written since
  // (before a kill) is looked for on disk rather than fetched again.
  params.checkUnclaimed = KoFs::fileExists(kod_get_resume_file_path(project.getKopPath()));
  if (getResumeInfo(params.resumeData)) KoDebug::out("Resume data used");
  params.paused = true;
  // Skipped files are skipped from the first moment: priorities changed
  // while the engine still checks the torrent may come too late for the
  // first requests.
  params.filePriorities = skippedFiles();

  KodSession *session = project.getLoader().getSession();
  std::string error;
  const KodTorrent t = session->addTorrent(params, error);
  if (!t.valid())
  {
    KoDebug::out("libtorrent error: %s", error.c_str());
    return false;
  }
  if (params.claimedOnDisk > 0) KoDebug::out("%d pieces found on disk beyond the resume info", params.claimedOnDisk);
  if (!params.resumeRejected.empty())
  {
    // Forced seeding ignores every engine state except finished and seeding. Without valid resume
    // data the torrent has to be checked and perhaps downloaded, so the flag is dropped and the
    // states are handled normally from here on.
    KoDebug::out("Resume info rejected due to: %s", params.resumeRejected.c_str());
    forcedSeedingFlag = false;
    deleteTorrentResume(false);
  }
  {
    // Only from here on do pause, getNetStatus and the others called from outside find a torrent
    // to work with.
    std::lock_guard<std::mutex> g(handleLock);
    torrentHandle = t;
  }
  manageFilesOnStart();
  for (const auto &[name, priority] : project.getPackPriorities()) onPackPriorityChanged(name, priority);
  attachPlugins(t);

  KodHttpSeeds &seeds = project.getLoader().getHttpSeeds();
  {
    // A seed gets a few tries within the stall time however short it is.
    const int64_t stallMs = int64_t(project.getLoader().getStallTimeout()) * 1000;
    std::lock_guard<std::mutex> g(seedLock);
    // The first wait is at most a quarter of the stall time: a limit of 20 seconds allows no more
    // than 5. Otherwise the download could be given up before a failed seed was tried again.
    seedRetry = KodSeedRetry(project.getLoader().getWebSeedRetries(), std::min(KodSeedRetry::FIRST_WAIT_MS, stallMs / 4));
    seedEndpoints.clear();
    waitingText.clear();
  }
  // Takes up to four seeds and ends early on an empty answer. stopTorrent hands the seeds back
  // through recall.
  for (int n = 0; n < 4; ++n)
  {
    const std::string seed = seeds.getSeed(kop->project, kop->version);
    if (seed.empty()) break;
    addWebSeed(t, seed);
  }
  for (const std::string &tracker : project.getLoader().getTrackers()) t.addTracker(tracker);
  forcePeersConnection(project.getLoader().getPeers());
  project.onTorrentStart(t.infoHash());
  // The first synchronisation: state changes the engine reported before the
  // project was registered reached no one. It goes through the dispatcher,
  // in line with the engine's own alerts, which may already be arriving: a
  // torrent whose resume data holds every piece is finished or seeding
  // before it runs. Either counts as finished here, so the completion runs
  // once and the project's state never steps back from seeding; a later
  // alert of the same state is ignored as a repeat.
  const KodTorrentStatus st = t.status(false);
  if (st.valid && st.state != KodAlert::CHECKING_RESUME_DATA)
  {
    const int32_t state = st.state == KodAlert::SEEDING ? int32_t(KodAlert::FINISHED) : st.state;
    const KodAlert sync = KodAlert::stateChanged(t, state, getResumeStatus());
    if (KodAlertDispatcher *dispatcher = project.getLoader().getAlertDispatcher())
      dispatcher->forceAlert(sync);
    else
      onAlert(sync);
  }
  // Last on purpose: a transfer started earlier could fetch pieces before the priorities and
  // sources are set.
  t.resume();
  return true;
}

// The body of the action's thread. Once a second it reads the engine's status, reports progress
// and speeds, watches for a stall and saves resume data now and then; completion itself is driven
// by alerts in onAlert. Each way out passes through onStop, so the project hears of the ending
// also when the action was stopped before it began.
void KodProject::Download::action()
{
  if (stoped())
  {
    onStop();
    return;
  }
  project.onState(KOVALA2_DL_PREPARING);
  if (!startTorrent())
  {
    // Whoever waits for this action learns of the failure: an error, then
    // the ending reports.
    if (project.getError() == KOVALA2_DL_NO_ERROR) onError(KOVALA2_DL_ERROR_UNKNOWN);
    onStop();
    return;
  }
  KoTimer timer;
  timer.start(1000);
  int finishedButDownloading = 0;
  // The clocks start here and not in startTorrent, so time spent copying files or adding the
  // torrent does not count as a stall or towards the first resume save.
  lastProgressMs = lastResumeMs = KoClock::get().nowMs();
  // -1 differs from every real byte count, so the first status read counts as progress.
  lastWantedDone = -1;
  lastResumeBytes = 0;
  while (!stoped())
  {
    const KodTorrent t = handle();
    if (timer.check() && t.valid())
    {
      const KodTorrentStatus st = t.status(false);
      if (st.valid)
      {
        if (st.state == KodAlert::CHECKING_FILES || st.state == KodAlert::DOWNLOADING) project.onProgress(st.progress * 100.0f);
        if (st.state == KodAlert::DOWNLOADING || st.state == KodAlert::FINISHED || st.state == KodAlert::SEEDING)
        {
          fillNetworkStatus(st);
          // Reading the status and peers takes time. If a stop came meanwhile, no further network
          // status is reported.
          if (stoped())
          {
            onStop();
            return;
          }
          Kovala2DownloaderNetStatus copy;
          {
            // The lock covers only the copy. onNetStatus runs without it, so a handler that calls
            // getNetStatus, which takes the same mutex, does not block itself.
            std::lock_guard<std::mutex> g(statusLock);
            copy = netStatus;
          }
          project.onNetStatus(copy);
        }
        // Counts the seconds in which the engine is done but the project still shows downloading.
        // A short overlap is normal while the finished alert is on its way.
        if (project.getState() == KOVALA2_DL_DOWNLOADING && (st.state == KodAlert::FINISHED || st.state == KodAlert::SEEDING))
          ++finishedButDownloading;
        if (!watchSources(t, st)) break;
        saveResumePeriodically(st);
      }
    }
    // The sixth such second replays both state changes through the dispatcher, as if the engine
    // had sent them. If the finish was handled after all, onStateChanged drops the repeat, so the
    // completion does not run twice.
    if (finishedButDownloading > 5)
    {
      statsCounter("error.finish");
      KoDebug::out("Torrent is finished but we still treat it as downloading");
      if (KodAlertDispatcher *dispatcher = project.getLoader().getAlertDispatcher())
      {
        dispatcher->forceAlert(KodAlert::stateChanged(t, KodAlert::FINISHED, KodAlert::DOWNLOADING));
        dispatcher->forceAlert(KodAlert::stateChanged(t, KodAlert::SEEDING, KodAlert::FINISHED));
      }
      finishedButDownloading = 0;
    }
    if (stoped()) break;
    // The status timer runs at 1000 ms but the loop turns every 100 ms, so a stop is noticed soon.
    KoSystem::sleep(100);
  }
  onStop();
}

// Runs on each status read, about once a second. It brings web seeds back, recovers from bans,
// words the waiting text and finally gives up. False comes only after the network error was raised
// and stop() called. seedLock is taken in short stretches because the helpers called in between
// take it themselves and it is not recursive.
bool KodProject::Download::watchSources(const KodTorrent &t, const KodTorrentStatus &st)
{
  const int64_t now = KoClock::get().nowMs();
  const std::vector<std::string> present = t.urlSeeds();
  {
    std::lock_guard<std::mutex> g(seedLock);
    // A seed the engine dropped or banned is gone from the torrent: it comes
    // back after its wait, so that one bad spell does not end it for good.
    const std::set<std::string> have(present.begin(), present.end());
    for (const std::string &url : seedRetry.urls())
      if (!have.count(url) && !seedRetry.away(url) && seedRetry.failed(url, "dropped", now))
        KoDebug::out("HTTP seed %s given up after %u failures in a row", url.c_str(), seedRetry.failures(url));
    for (const std::string &url : seedRetry.due(now))
    {
      // Removed first: the engine keeps a seed it still lists waiting for
      // its own, much longer, retry time.
      t.removeUrlSeed(url);
      t.addUrlSeed(url);
      KoDebug::out("HTTP seed %s added again after %u failures", url.c_str(), seedRetry.failures(url));
    }
  }

  // Any state but downloading is progress of its own (checking, finished)
  // or the caller's choice (paused).
  if (st.state != KodAlert::DOWNLOADING || st.paused || st.totalWantedDone != lastWantedDone)
  {
    lastWantedDone = st.totalWantedDone;
    lastProgressMs = now;
    idleRecoveries = 0;
    std::lock_guard<std::mutex> g(seedLock);
    if (!waitingText.empty()) KoDebug::out("Sources deliver again");
    waitingText.clear();
    return true;
  }
  const uint32_t limit = project.getLoader().getStallTimeout();
  const int64_t limitMs = int64_t(limit) * 1000;
  const int64_t idle = now - lastProgressMs;
  // A ban the engine made for a liar's blocks may have hit an honest source
  // too, and its record of who sent what does not always name the one it
  // disconnects: while nothing moves, the banned come back, but for those
  // banned three times in a row.
  bool anyBan;
  {
    std::lock_guard<std::mutex> g(seedLock);
    anyBan = seedRetry.anyBan();
  }
  // A third of the stall limit caps the wait: with a limit of 6 seconds the first recovery comes
  // after 2, which leaves time for it to help.
  const int64_t recoverAfter = std::min<int64_t>(RECOVER_AFTER_MS, limitMs / 3);
  // Each recovery that brought nothing waits twice as long for the next.
  const int64_t nextAfter = recoverAfter << std::min(idleRecoveries, 4);
  if (anyBan && idle >= recoverAfter && now - lastRecoveryMs >= nextAfter)
  {
    ++idleRecoveries;
    recoverSources(t, now);
  }
  const int64_t waitingAfter = std::min<int64_t>(WAITING_AFTER_MS, limitMs);
  if (idle >= waitingAfter)
  {
    // A seed the torrent still holds that gave nothing all this time counts
    // as failed: the engine may wait minutes before it asks again, and the
    // back-off brings it back sooner once its service is back.
    {
      std::lock_guard<std::mutex> g(seedLock);
      for (const std::string &url : seedRetry.urls())
        if (seedRetry.presentFor(url, now, waitingAfter) &&
            seedRetry.failed(url, seedRetry.lastError(url).empty() ? "no data" : "", now))
          KoDebug::out("HTTP seed %s given up after %u failures in a row", url.c_str(), seedRetry.failures(url));
    }
    // sourcesState takes seedLock itself, so the text is made before the lock on the next line.
    // Swapped, the thread would wait for itself.
    const std::string text = "Waiting for sources: " + sourcesState(t.peers());
    std::lock_guard<std::mutex> g(seedLock);
    // The text is built again every second but logged only when it changes, so a long wait does
    // not fill the log.
    if (text != waitingText) KoDebug::out("%s", text.c_str());
    waitingText = text;
  }
  if (idle < limitMs) return true;
  const std::string text = "No download progress for " + std::to_string(limit) + " seconds; tried " + triedSources();
  KoDebug::out("%s", text.c_str());
  project.setErrorDesc(text);
  onError(KOVALA2_DL_ERROR_NETWORK);
  // Ends the loop in action(). Since the stop flag is set before onStop runs, the waits in
  // stopTorrent have a time limit and do not hang on an engine that no longer answers.
  stop();
  return false;
}

// Starts afresh with the sources after a ban: the engine's peer list is emptied, trackers are
// asked again and the configured peers and web seeds are put back. It must be called without
// seedLock, which it takes twice and releases while it talks to the engine.
void KodProject::Download::recoverSources(const KodTorrent &t, int64_t now)
{
  lastRecoveryMs = now;
  std::vector<std::string> back;
  std::set<KodEndpoint> peers;
  {
    std::lock_guard<std::mutex> g(seedLock);
    back = seedRetry.recover(now);
    // The key has the form address:port, the same that onAlert uses when it records a ban. A
    // different form here would let peers that were banned for good back in.
    for (const KodEndpoint &e : project.getLoader().getPeers())
      if (!seedRetry.bannedForGood(e.addressText() + ":" + std::to_string(e.port))) peers.insert(e);
  }
  KoDebug::out("No download progress after a ban: peer list cleared, back: %s", KoStr::implode(back, ", ").c_str());
  // The list is cleared before the peers are connected; in the other order the new connections
  // would be thrown out with the old ones.
  t.clearPeers();
  t.reannounce();
  forcePeersConnection(peers);
  std::lock_guard<std::mutex> g(seedLock);
  const std::vector<std::string> due = seedRetry.due(now);
  for (const std::string &url : due)
    KoDebug::out("HTTP seed %s added again after %u failures", url.c_str(), seedRetry.failures(url));
  // With them, the seeds the torrent kept: they were cut off with the
  // peers, and the engine would wait its own retry time for them.
  for (const std::string &url : seedRetry.urls())
    if (!seedRetry.away(url))
    {
      t.removeUrlSeed(url);
      t.addUrlSeed(url);
    }
}

void KodProject::Download::addWebSeed(const KodTorrent &t, const std::string &url)
{
  // Resolved here, on the action's thread: the alert thread must not wait
  // for a name server.
  const std::set<std::string> endpoints = KodSeedRetry::endpointsOf(url);
  t.addUrlSeed(url);
  {
    // The name lookup above is done without the lock. Held through a slow lookup, it would stop
    // onAlert at its next seed or peer alert.
    std::lock_guard<std::mutex> g(seedLock);
    seedRetry.added(url, KoClock::get().nowMs());
    seedEndpoints[url] = endpoints;
  }
  KoDebug::out("HTTP seed %s added", url.c_str());
}

// The caller must hold seedLock: seedEndpoints is read here without taking it. An empty result
// means that the address belongs to no web seed, so the alert concerns an ordinary peer.
std::string KodProject::Download::webSeedAt(const std::string &address, uint16_t port) const
{
  const std::string endpoint = address + ":" + std::to_string(port);
  for (const auto &[url, endpoints] : seedEndpoints)
    if (endpoints.count(endpoint)) return url;
  return {};
}

std::string KodProject::Download::sourcesState(const std::vector<KodTorrentPeer> &peers) const
{
  int bt = 0;
  for (const KodTorrentPeer &p : peers)
    if (p.connectionType == 0) ++bt;
  std::string out;
  {
    std::lock_guard<std::mutex> g(seedLock);
    for (const std::string &url : seedRetry.urls())
    {
      const std::string error = seedRetry.lastError(url);
      // A seed given up is named as such before its absence is looked at, since both can be true
      // at once. With a last error of "timed out" the entry ends in "timed out, retried later".
      std::string state = seedRetry.givenUp(url) ? "given up" : seedRetry.away(url) ? "retried later" : "no data";
      if (!error.empty()) state = error + ", " + state;
      out += "web seed " + url + " " + state + "; ";
    }
  }
  if (out.empty()) out = "no web seed; ";
  return out + std::to_string(bt) + (bt == 1 ? " peer" : " peers");
}

std::string KodProject::Download::statusText() const
{
  // watchSources rewrites the text on the action's thread while others ask for it. It is empty as
  // long as data arrives.
  std::lock_guard<std::mutex> g(seedLock);
  return waitingText;
}

void KodProject::Download::saveResumePeriodically(const KodTorrentStatus &st)
{
  const int64_t now = KoClock::get().nowMs();
  if (st.state != KodAlert::DOWNLOADING)
  {
    // Outside the downloading state the counts start over, so checking or finishing does not
    // trigger a save the moment downloading begins.
    lastResumeMs = now;
    lastResumeBytes = st.totalWantedDone;
    return;
  }
  uint32_t everyMs = 0;
  uint64_t everyBytes = 0;
  project.getLoader().getResumeSaveInterval(everyMs, everyBytes);
  // Either limit is enough to save. With 30 seconds and 10 MB as limits, 12 MB after 5 seconds
  // saves, and so does 1 MB after 30. Both are then counted again from this moment.
  if (now - lastResumeMs < int64_t(everyMs) && st.totalWantedDone - lastResumeBytes < int64_t(everyBytes)) return;
  lastResumeMs = now;
  lastResumeBytes = st.totalWantedDone;
  // Not waited for: the alert writes the file on the dispatcher's thread.
  saveTorrentResume(false);
}

// Builds the list of sources for the final error, with "none" for an empty group. It takes
// seedLock, so the caller must not hold it.
std::string KodProject::Download::triedSources() const
{
  std::string seeds;
  {
    std::lock_guard<std::mutex> g(seedLock);
    seeds = seedRetry.describe();
  }
  std::string peers;
  for (const KodEndpoint &e : project.getLoader().getPeers())
    peers += (peers.empty() ? "" : ", ") + e.addressText() + ":" + std::to_string(e.port);
  std::string trackers;
  for (const std::string &tracker : project.getLoader().getTrackers()) trackers += (trackers.empty() ? "" : ", ") + tracker;
  return "web seeds: " + (seeds.empty() ? std::string("none") : seeds) +
         "; peers: " + (peers.empty() ? std::string("none") : peers) +
         "; trackers: " + (trackers.empty() ? std::string("none") : trackers);
}

void KodProject::Download::onError(int code)
{
  // The download statistics count errors by name once they run beside the
  // torrent; until then the project alone hears of it.
  countError(code);
  project.onError(code);
}

void KodProject::Download::onStop()
{
  // The torrent is taken out of the session before the project is told, so on onTerminate the
  // action's files are no longer being written by it.
  stopTorrent();
  project.onTerminate(this);
}

void KodProject::Download::postAction()
{
  // No alert will be handled for this action any more. A thread that still waits without a limit,
  // for instance in pause(), would hang unless the events are set here.
  resumeSaved.set();
  pauseEvent.set();
  removed.set();
  project.onMainActionDone(this);
}

void KodProject::Download::deleteTorrentResume(bool log)
{
  const KoPath path = kod_get_resume_file_path(project.getKopPath());
  if (!KoFs::fileExists(path)) return;
  // A failed removal is logged in any case; the log argument only decides whether success is
  // mentioned.
  if (!KoFs::removeFile(path))
    KoDebug::out("Couldn't remove file %s", path.c_str());
  else if (log)
    KoDebug::out("Obsolete resume info has been removed");
}

// ---------------------------------------------------------------- network status and peers

void KodProject::Download::fillNetworkStatus(const KodTorrentStatus &status)
{
  if (!status.hasMetadata)
  {
    KoDebug::out("No torrent info found");
    return;
  }
  // Works on a copy of the last status, so fields not set here keep their values, and writes it
  // back in one go. The lock is free while the engine is asked for its peers.
  Kovala2DownloaderNetStatus s;
  {
    std::lock_guard<std::mutex> g(statusLock);
    s = netStatus;
  }
  s.progress = status.progress;
  s.paused = status.paused;
  s.totalSize = status.totalSize;
  s.toDownload = status.totalWanted - status.totalWantedDone;
  s.wanted = status.totalWanted;
  s.downloaded = status.totalPayloadDownload;
  s.uploaded = status.totalPayloadUpload;
  s.numPeers = status.numPeers;
  s.activeTime = int32_t(status.activeTime);
  s.finishedTime = int32_t(status.finishedTime);
  s.seedingTime = int32_t(status.seedingTime);
  // These five are sums over the peers. The copy still holds the last totals, so they must be
  // cleared before adding.
  s.p2pPeers = s.httpPeers = s.uploadSpeed = s.p2pDownloadSpeed = s.httpDownloadSpeed = 0;
  const std::vector<KodTorrentPeer> peers = handle().peers();
  for (const KodTorrentPeer &p : peers)
  {
    s.uploadSpeed += p.payloadUpSpeed;
    if (p.connectionType == 1 || p.connectionType == 2)
    {
      ++s.httpPeers;
      s.httpDownloadSpeed += p.payloadDownSpeed;
    }
    else
    {
      ++s.p2pPeers;
      s.p2pDownloadSpeed += p.payloadDownSpeed;
    }
  }
  const int64_t rate = int64_t(s.p2pDownloadSpeed) + s.httpDownloadSpeed;
  // 10,000,000 bytes left at 500,000 a second give 20 seconds, rounded down. -1 stands for
  // unknown, when there are no peers or nothing arrives, and also keeps the division from a zero
  // rate.
  s.eta = !peers.empty() && rate != 0 ? int32_t(s.toDownload / rate) : -1;
  std::lock_guard<std::mutex> g(statusLock);
  netStatus = s;
}

// Asks the engine on the caller's thread, so the answer is not up to a second old. In other
// states, or without a torrent, the last stored status is given. statusLock is taken only at the
// end because fillNetworkStatus takes it too.
void KodProject::Download::getNetStatus(Kovala2DownloaderNetStatus &out)
{
  const KodTorrent t = handle();
  if (t.valid())
  {
    const KodTorrentStatus st = t.status(false);
    if (st.valid && (st.state == KodAlert::DOWNLOADING || st.state == KodAlert::FINISHED || st.state == KodAlert::SEEDING))
      fillNetworkStatus(st);
  }
  std::lock_guard<std::mutex> g(statusLock);
  out = netStatus;
}

IKovala2DownloaderPeers *KodProject::Download::getPeersInfo()
{
  const KodTorrent t = handle();
  if (!t.valid()) return nullptr;
  // The list is made for the caller, who owns it from then on; nothing here keeps a pointer to it.
  // Without a torrent there is no list but nullptr, which differs from a list without peers.
  KodPeersInfo *list = new KodPeersInfo;
  for (const KodTorrentPeer &p : t.peers())
  {
    Kovala2DownloaderPeerInfo r;
    memset(&r, 0, sizeof(r));
    copyText(r.ip, sizeof(r.ip), p.address);
    r.port = p.port;
    r.downloadSpeed = p.payloadDownSpeed;
    r.uploadSpeed = p.payloadUpSpeed;
    r.downloaded = p.totalDownload;
    r.uploaded = p.totalUpload;
    // source and flags are bit masks, so several answers can be true at once: a source of 0x5
    // marks a peer as known from both the tracker and peer exchange.
    r.fromTracker = p.source & 0x1;
    r.fromDht = p.source & 0x2;
    r.fromPex = p.source & 0x4;
    r.fromLsd = p.source & 0x8;
    r.fromResumeData = p.source & 0x10;
    r.choked = p.flags & 0x2;
    r.remoteChoked = p.flags & 0x8;
    r.localConnection = p.flags & 0x20;
    r.queued = p.flags & 0x100;
    r.connecting = p.flags & 0x80;
    r.handshake = p.flags & 0x40;
    r.onParole = p.flags & 0x200;
    r.snubbed = p.flags & 0x1000;
    r.holepunched = p.flags & 0x8000;
    r.seed = p.flags & 0x400;
    r.failcount = p.failcount;
    copyText(r.client, sizeof(r.client), p.client);
    // The connection type goes first, so the two kinds of web connection report 2 and 3 whatever
    // their transport flag says. Ordinary peers report 1 over uTP and 0 otherwise.
    r.protocol = p.connectionType == 1 ? 2 : p.connectionType == 2 ? 3 : (p.flags & KodTorrentPeer::UTP) ? 1 : 0;
    r.sendQuota = p.sendQuota;
    r.downloadRatePeak = p.downloadRatePeak;
    r.roundTripTime = p.rtt;
    list->peers.push_back(r);
  }
  return list;
}

void KodProject::Download::connectPeers(const std::set<KodEndpoint> &peers)
{
  const KodTorrent t = handle();
  if (!t.valid()) return;
  const KodTorrentStatus st = t.status(false);
  // Peers that arrive in any other state are ignored. startTorrent calls forcePeersConnection
  // directly, because its torrent is still paused and may not have reached this state.
  if (st.valid && st.state == KodAlert::DOWNLOADING) forcePeersConnection(peers);
}

void KodProject::Download::forcePeersConnection(const std::set<KodEndpoint> &peers)
{
  const KodTorrent t = handle();
  if (!t.valid()) return;
  for (const KodEndpoint &e : peers)
  {
    KoDebug::out("Forced peer %s:%d", e.addressText().c_str(), int(e.port));
    t.connectPeer(e.address, e.port);
  }
}

// ---------------------------------------------------------------- pausing and stopping

void KodProject::Download::pause()
{
  // Blocks the caller until the engine confirms the pause or the action ends.
  pauseTorrent(true);
}

void KodProject::Download::resume()
{
  const KodTorrent t = handle();
  if (t.valid()) t.resume();
}

bool KodProject::Download::isPaused() const
{
  const KodTorrent t = handle();
  if (!t.valid()) return false;
  return t.status(false).paused;
}

// Only a running download is paused. The early returns set pauseEvent, so no other thread keeps
// waiting for a pause that will not come. With wait, the call must not come from the thread that
// delivers alerts: onAlert is what sets the event.
void KodProject::Download::pauseTorrent(bool wait)
{
  KoDebug::out("Pausing torrent...");
  const KodTorrent t = handle();
  if (!t.valid())
  {
    KoDebug::out("Torrent handle invalid, nothing to pause");
    pauseEvent.set();
    return;
  }
  const KodTorrentStatus st = t.status(false);
  if (st.paused)
  {
    KoDebug::out("Torrent is already paused");
    pauseEvent.set();
    return;
  }
  if (st.state != KodAlert::DOWNLOADING)
  {
    KoDebug::out("Torrent isn't downloading, nothing to pause");
    pauseEvent.set();
    return;
  }
  // The event is reset before the engine is asked. In the other order a quick confirmation could
  // be wiped out and the wait below would not see it.
  pauseEvent.reset();
  t.pause();
  if (!wait) return;
  const uint32_t start = nowMs32();
  // While stopping, the wait ends after 1200 ms whether the engine answers or not, and the event
  // is set for anyone else who waits. Otherwise there is no limit; a paused or resumed alert, a
  // file error or postAction ends it.
  if (stoped())
  {
    if (!pauseEvent.wait(1200))
    {
      KoDebug::out("Torrent haven't become paused for desired time");
      pauseEvent.set();
    }
  }
  else
    pauseEvent.wait(-1);
  logWaited("pause", start);
}

void KodProject::Download::saveTorrentResume(bool wait)
{
  KoDebug::out("Saving resume data...");
  const KodTorrent t = handle();
  if (!t.valid())
  {
    KoDebug::out("Torrent handle invalid, nothing to resume");
    resumeSaved.set();
    return;
  }
  // Nothing has changed since the last save, so the file on disk still holds good and no alert is
  // waited for.
  if (!t.needSaveResumeData())
  {
    KoDebug::out("Torrent have no reason to save resume data");
    resumeSaved.set();
    return;
  }
  // Reset before the request, as in pauseTorrent, so that a fast answer is not lost. The data
  // itself arrives in onAlert, which writes the file and then sets the event.
  resumeSaved.reset();
  t.saveResumeData();
  if (!wait) return;
  const uint32_t start = nowMs32();
  if (stoped())
  {
    if (!resumeSaved.wait(600))
    {
      KoDebug::out("Torrent haven't generated resume info for desired time");
      resumeSaved.set();
    }
  }
  else
    resumeSaved.wait(-1);
  logWaited("resume", start);
}

// Pauses, saves, gives the seeds back, then removes the torrent and waits for the engine's word.
// Each wait is ended by an alert that onAlert handles under lock, so this must run without that
// lock. A torrent that was never added needs none of it.
void KodProject::Download::stopTorrent()
{
  const KodTorrent t = handle();
  if (!t.valid()) return;
  pauseTorrent(true);
  // Only an unfinished download keeps resume data. For a finished one torrentCompleteAction has
  // deleted the file, and a save here would bring it back.
  if (t.status(false).state == KodAlert::DOWNLOADING) saveTorrentResume(true);
  // The web seeds the torrent holds go back to the registry, free for the
  // next download: a seed stays marked while a torrent has it.
  KodHttpSeeds &seeds = project.getLoader().getHttpSeeds();
  // Read before the removal, while the handle can still name its seeds.
  for (const std::string &seed : t.urlSeeds()) seeds.recall(seed);
  KoDebug::out("Removing torrent from session...");
  if (KodSession *session = project.getLoader().existingSession()) session->removeTorrent(t);
  KoDebug::out("Waiting for complete torrent stop...");
  const uint32_t start = nowMs32();
  if (stoped())
  {
    if (removed.wait(600))
      KoDebug::out("Torrent removed");
    else
    {
      KoDebug::out("Torrent haven't removed for reasonable time");
      removed.set();
    }
  }
  else
    removed.wait(-1);
  logWaited("torrent stop", start);
}

void KodProject::Download::flushCache()
{
  // Only starts the flush. The work goes on in cacheFlushedAction when the engine reports it done,
  // so files are unpacked and given their times after their data has reached the disk.
  KoDebug::out("Flushing cache...");
  const KodTorrent t = handle();
  if (t.valid())
    t.flushCache();
  else
    KoDebug::out("Torrent handle invalid, nothing to flush");
}

// ---------------------------------------------------------------- alerts, completion and clean-up

void KodProject::Download::onAlert(const KodAlert &alert)
{
  // Held for the whole handling, unpacking included, so one alert is finished before the next
  // touches the pack sets or the flags. Code that runs under it must not wait for another alert.
  Guard g(lock);
  // These kinds are handled even after a stop, because stopTorrent is waiting for them just then.
  // The others are dropped below once the action is stopping.
  switch (alert.kind)
  {
    case KodAlert::TORRENT_REMOVED:
      removed.set();
      return;
    case KodAlert::SAVE_RESUME_DATA:
    {
      // While stopping, an event already set means that the wait for this data is over, for
      // instance after its 600 ms. Data that late is ignored.
      if (stoped() && resumeSaved.check()) return;
      const KoPath path = kod_get_resume_file_path(project.getKopPath());
      if (KoFs::saveFile(path, alert.resumeData)) KoDebug::out("Resume info has been saved into %s", path.c_str());
      resumeSaved.set();
      return;
    }
    case KodAlert::TORRENT_PAUSED:
      KoDebug::out("Torrent paused");
      pauseEvent.set();
      project.onTorrentPause(true);
      return;
    default:
      break;
  }
  if (stoped())
  {
    KoDebug::out("libtorrent alert skipped due to action stop");
    return;
  }
  switch (alert.kind)
  {
    case KodAlert::STATE_CHANGED:
      onStateChanged(alert.state);
      break;
    case KodAlert::CACHE_FLUSHED:
      // One kind of flush serves both purposes; torrentCompletePending tells which one this was.
      KoDebug::out("Cache flushed due to %s", torrentCompletePending ? "torrent complete" : "pack complete");
      cacheFlushedAction();
      break;
    case KodAlert::SAVE_RESUME_DATA_FAILED:
      KoDebug::out("Couldn't get resume info");
      deleteTorrentResume(true);
      resumeSaved.set();
      break;
    case KodAlert::FASTRESUME_REJECTED:
      KoDebug::out("Resume info rejected due to: %s", alert.errorMessage.c_str());
      forcedSeedingFlag = false;
      deleteTorrentResume(false);
      break;
    case KodAlert::TORRENT_RESUMED:
      KoDebug::out("Torrent resumed");
      resumed.set();
      pauseEvent.set();
      project.onTorrentPause(false);
      break;
    case KodAlert::FILE_COMPLETED:
      // In forced seeding no pack is to be completed, so single files are not followed.
      if (!forcedSeedingFlag) fileCompleteAction(alert.fileIndex);
      break;
    case KodAlert::URL_SEED_FAILED:
    case KodAlert::PEER_ERROR:
    {
      std::lock_guard<std::mutex> g(seedLock);
      // A web seed's connection errors count as its failures too (a range
      // the engine refuses comes that way, with no web seed alert); other
      // peers come and go on their own.
      const std::string url =
          alert.kind == KodAlert::URL_SEED_FAILED ? seedRetry.match(alert.url) : webSeedAt(alert.peerAddress, alert.peerPort);
      // For ordinary peers url is empty and the error is ignored. ECANCELED comes from an
      // operation that was called off, not from a fault of the seed.
      if (alert.kind == KodAlert::PEER_ERROR && (url.empty() || alert.errorValue == ECANCELED)) break;
      KoDebug::out("HTTP seed %s failed: %s", (url.empty() ? alert.url : url).c_str(), alert.errorMessage.c_str());
      // A seed that match() does not know is only logged. When failed() says the seed is given up,
      // it is also taken out of the torrent, so the engine stops asking it.
      if (!url.empty() && seedRetry.failed(url, alert.errorMessage, KoClock::get().nowMs()))
      {
        KoDebug::out("HTTP seed %s given up after %u failures in a row", url.c_str(), seedRetry.failures(url));
        handle().removeUrlSeed(url);
      }
      break;
    }
    case KodAlert::PEER_BANNED:
    {
      std::lock_guard<std::mutex> g(seedLock);
      const std::string url = webSeedAt(alert.peerAddress, alert.peerPort);
      // A web seed is recorded by its URL, an ordinary peer as address:port. recoverSources builds
      // the same key to tell which peers must stay out.
      const std::string source = url.empty() ? alert.peerAddress + ":" + std::to_string(alert.peerPort) : url;
      KoDebug::out("Source %s banned for bad data", source.c_str());
      if (seedRetry.banned(source, KoClock::get().nowMs()))
      {
        KoDebug::out("Source %s banned %u times in a row, left out", source.c_str(), KodSeedRetry::BANS_TO_GIVE_UP);
        if (!url.empty()) handle().removeUrlSeed(url);
      }
      break;
    }
    case KodAlert::FILE_ERROR:
      // After a file error the alerts others wait for may not come, so both events are set first.
      // Then the file's path is stored, the error raised and the action stopped.
      resumeSaved.set();
      pauseEvent.set();
      KoDebug::out("File system error %d", alert.errorValue);
      project.setErrorDesc(KoPath(alert.filePath).str());
      // 28 is ENOSPC on Linux, a full disk; any other value is reported as a disk error.
      onError(alert.errorValue == 28 ? KOVALA2_DL_ERROR_SPACE : KOVALA2_DL_ERROR_DISK);
      stop();
      break;
    default:
      break;
  }
}

// Turns engine states into project states and starts the work tied to them. A normal run goes from
// downloading, where the list of broken files is sent, to finished, which asks for a flush;
// cacheFlushedAction then completes the torrent and reports seeding. Repeats of the last state are
// dropped.
void KodProject::Download::onStateChanged(int32_t s)
{
  const bool forced = forcedSeedingFlag;
  if (forced && s != KodAlert::FINISHED && s != KodAlert::SEEDING) return;
  if (s == lastTorrentState) return;
  lastTorrentState = s;
  if (s == KodAlert::FINISHED)
  {
    // The engine can reach finished more than once, for instance after a priority change. The
    // final steps belong to the first time only.
    if (finishHandled) return;
    finishHandled = true;
    if (!forced)
    {
      KoDebug::out("Download complete, doing final steps");
      // Set before the flush is requested, since the handling of its alert reads the flag to tell
      // the end of the torrent from the end of a pack.
      torrentCompletePending = true;
      flushCache();
    }
  }
  else if (s == KodAlert::DOWNLOADING)
  {
    notifyDownload();
    if (!checkWritableTree())
    {
      // Does not wait: this runs inside onAlert with its lock held, and the paused alert could not
      // be handled until it returns.
      pauseTorrent(false);
      onError(KOVALA2_DL_ERROR_ACCESS);
      stop();
    }
  }
  else if (s == KodAlert::SEEDING && torrentCompletePending && !forced)
    return;
  project.onState(projectStateOf(s));
  // Forced seeding has no flush and no final steps to wait for, so both states are reported one
  // after the other.
  if (forced && s == KodAlert::FINISHED) project.onState(KOVALA2_DL_SEEDING);
}

void KodProject::Download::notifyDownload()
{
  KodStrings *list = getBrokenFiles();
  // The list is stored beside the project file and removed only at the end of
  // torrentCompleteAction. A run that breaks off leaves it behind, and the next quick check reads
  // the broken files from it.
  kod_save_file_list(project.getKopPath(), *list);
  project.onFilesToDownload(list);
}

bool KodProject::Download::piecesPresent(const std::vector<bool> &pieces, const KodTorrentFile &file) const
{
  // Pieces at the edges may be shared with neighbouring files and count in full. A piece outside
  // the bit field counts as missing, so an empty field means that nothing is there.
  for (int32_t p = file.firstPiece; p <= file.lastPiece; ++p)
    if (p < 0 || size_t(p) >= pieces.size() || !pieces[size_t(p)]) return false;
  return true;
}

// Builds the list of files still to be fetched and marks them 3. It does more than its name says:
// files that are already complete go through fileCompleteAction, which can complete a pack and ask
// for a flush. The new list belongs to the caller.
KodStrings *KodProject::Download::getBrokenFiles()
{
  KodStrings *list = new KodStrings;
  const KodTorrent t = handle();
  const KodTorrentStatus st = t.status(true);
  for (size_t i = 0; i < storage.size(); ++i)
  {
    const KodTorrentFile &f = storage[i];
    if (f.pad || t.filePriority(int(i)) == 0) continue;
    // A last piece before the first marks a file without any pieces, such as an empty one, and
    // such a file has nothing to wait for.
    if (f.lastPiece < f.firstPiece || piecesPresent(st.pieces, f))
    {
      fileCompleteAction(int(i));
      continue;
    }
    const KoPath path = KoPath(f.path).shift();
    KoDebug::out("Update file %s", path.c_str());
    list->add(path.str());
    kop->files[storageIdxToKopIdx(int(i))].setStatus(3);
  }
  if (!list->empty()) KoDebug::out("Total %u files to update", list->count());
  return list;
}

bool KodProject::Download::checkWritableTree()
{
  const KoPath parent = project.getFolder().base();
  std::set<KoPath> folders = {project.getFolder()};
  for (const KodTorrentFile &f : storage)
  {
    const KoPath dir = KoPath::combine(parent, f.path).base();
    // Folders that do not exist yet are left out; there is nothing to test until they are made.
    // The set keeps a folder with many files from being tested again for each of them.
    if (KoFs::dirExists(dir)) folders.insert(dir);
  }
  bool ok = true;
  for (const KoPath &dir : folders)
    if (!KoFs::isWritable(dir))
    {
      KoDebug::out("No write permissions on folder %s", dir.c_str());
      // The loop goes on after a failure so that the log names every folder that needs attention.
      ok = false;
    }
  return ok;
}

void KodProject::Download::torrentComplete()
{
  KoDebug::out("Torrent complete");
  // False means that a stop came or a step failed. The project then hears neither full progress
  // nor that the download is done.
  if (!torrentCompleteAction())
  {
    KoDebug::out("Could not complete torrent post-download action");
    return;
  }
  if (stoped()) return;
  for (size_t i = 0; i < kop->files.size(); ++i) kop->files[i].setStatus(filesOfInterest.test(i) ? 1 : 2);
  if (stoped()) return;
  project.onProgress(100.0f);
  project.onDownloadDone();
}

KoPath KodProject::Download::versionPath(const KoPath &packsFolder, const std::string &pack) const
{
  // Enabled pack names come from the caller and the request files: only a
  // plain name may become a file of the packs folder.
  if (!kod_is_safe_relative(pack) || pack.find('/') != std::string::npos)
  {
    KoDebug::out("Pack name %s can't name a version file", pack.c_str());
    return KoPath();
  }
  return KoPath::combine(packsFolder, pack).setExt("ver");
}

// The final steps for the whole project, in an order that survives an interruption: files get
// their times and are unpacked, then the version files are written, then leftovers are cleaned up,
// and the list of pending files goes last. Breaking off earlier keeps that list for the next
// check.
bool KodProject::Download::torrentCompleteAction()
{
  const KoPath resumePath = kod_get_resume_file_path(project.getKopPath());
  if (KoFs::fileExists(resumePath))
  {
    if (KoFs::removeFile(resumePath))
      KoDebug::out("Obsolete resume info has been removed");
    else
      KoDebug::out("Couldn't remove file %s", resumePath.c_str());
  }
  if (stoped()) return false;
  // startTorrent did this too, but programs from the folder may have been started during the
  // download, and their files are about to be replaced.
  if (!killExecutedFromTargetFolder())
  {
    onError(KOVALA2_DL_ERROR_RUNNING);
    return false;
  }
  if (stoped()) return false;
  for (size_t i = 0; i < kop->files.size(); ++i)
  {
    if (stoped()) return false;
    if (!filesOfInterest.test(i)) continue;
    const KodKop::File &file = kop->files[i];
    const KoPath path = KoPath::combine(project.getFolder(), file.path.str());
    setFileTime(unsigned(i), path);
    if (stoped()) return false;
    if (file.unpackable && !unzip(unsigned(i), path) && !file.ignorable) return false;
  }
  const KoPath packsFolder = project.getPacksFolder();
  // Version files are written after the loop because the quick check takes one as the sign that
  // its pack is installed.
  if (!packsFolder.empty())
    for (const std::string &name : project.getEnabledPacks())
    {
      const KoPath path = versionPath(packsFolder, name);
      if (path.empty()) continue;
      // The pack is enabled but the manifest no longer has it, so a version file left from before
      // would claim something that is not there.
      if (!kop->packs.count(name))
      {
        KoDebug::out("Pack %s isn't presented in %s", name.c_str(), project.getKopPath().c_str());
        if (KoFs::fileExists(path))
        {
          if (KoFs::removeFile(path))
            KoDebug::out("File %s has been removed", path.c_str());
          else
            KoDebug::out("Couldn't remove file %s", path.c_str());
        }
      }
      else if (KoFs::saveFile(path, kop->version))
        KoDebug::out("Version file %s updated", path.c_str());
      else
        KoDebug::out("Couldn't save file %s", path.c_str());
    }
  cleanupAfterDownload();
  kod_remove_file_list(project.getKopPath());
  return true;
}

// True also covers an archive that is not of interest, was unpacked before or was cut short by a
// stop, so callers look at the stop flag themselves. An archive can be reached twice, by its pack
// and by the whole torrent; the unzipped set makes the second time free.
bool KodProject::Download::unzip(unsigned index, const KoPath &path)
{
  if (!filesOfInterest.test(index)) return true;
  if (unzipped.count(index)) return true;
  // Starts a new record for this archive, so that a failure takes back its own files and not those
  // of an earlier archive.
  unpackedNow.clear();
  if (processZip(path, kop->files[index].unpackType))
  {
    unzipped.insert(index);
    return true;
  }
  // Half an archive is worse than none: what this unpacking wrote goes.
  for (const KoPath &written : unpackedNow)
    if (!KoFs::removeFile(written)) KoDebug::out("Couldn't remove file %s", written.c_str());
  unpackedNow.clear();
  // Being stopped is no error of the archive. It is not entered as unzipped, so it counts as still
  // to be done.
  if (stoped()) return true;
  onError(unzipErrorCode);
  return false;
}

// Judges a whole archive by its listed sizes before the first entry is written, so one that must
// be refused leaves no files behind. It fills unzipErrorCode, which unzip then raises.
bool KodProject::Download::onZipArchive(const KoPath &zipPath, const std::vector<ZipEntrySize> &entries)
{
  if (archiveListing) return true;
  const KodLoader &loader = project.getLoader();
  const uint64_t cap = loader.getArchiveMaxUnpacked();
  const uint64_t ratio = loader.getArchiveMaxRatio();
  uint64_t total = 0;
  for (const ZipEntrySize &e : entries)
  {
    // With a ratio of 100, an entry packed into 10 bytes may unpack to 1000 but not to 1001. A
    // packed size of 0 counts as 1, so empty entries pass. The product is formed in 128 bits
    // because two 64-bit factors could overflow.
    if ((unsigned __int128)e.size > (unsigned __int128)ratio * std::max<uint64_t>(e.packed, 1))
    {
      refuseUnpack(project,
                   textOf("Entry %s of %s unpacks %llu bytes from %llu, over %llu times its size", e.name.c_str(),
                          zipPath.c_str(), (unsigned long long)e.size, (unsigned long long)e.packed, (unsigned long long)ratio));
      unzipErrorCode = KOVALA2_DL_ERROR_UNZIP;
      return false;
    }
    total += e.size;
  }
  if (total > cap)
  {
    refuseUnpack(project, textOf("%s unpacks %llu bytes, over the cap of %llu", zipPath.c_str(), (unsigned long long)total,
                                 (unsigned long long)cap));
    unzipErrorCode = KOVALA2_DL_ERROR_UNZIP;
    return false;
  }
  const uint64_t free = KoFs::getFreeDiskSpace(project.getFolder());
  // Asks for more free space than the total; exactly as much is refused. Files that the entries
  // will replace are not deducted here, unlike in unpackGrowth.
  if (free <= total)
  {
    refuseUnpack(project, textOf("unpacking %s needs %llu bytes, %llu free", zipPath.c_str(), (unsigned long long)total,
                                 (unsigned long long)free));
    unzipErrorCode = KOVALA2_DL_ERROR_SPACE;
    return false;
  }
  return true;
}

bool KodProject::Download::onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type)
{
  const KoPath &folder = project.getFolder();
  if (archiveListing)
  {
    // While cleanupAfterDownload lists archives nothing is unpacked; the entry's path is noted so
    // that its file is kept.
    archiveListing->insert(KoPath::relative(target, folder));
    return true;
  }
  // Asked anew for each entry, since other programs may have filled the disk after onZipArchive
  // measured it.
  const uint64_t free = KoFs::getFreeDiskSpace(folder);
  if (free > stat.size)
  {
    const bool existed = KoFs::fileExists(target);
    const bool ok = kod_unzip_file(entry, folder, target, stat.size, (stat.valid & ZIP_STAT_MTIME) ? int64_t(stat.mtime) : 0,
                                   type == IKovala2DownloaderProjectCB::UnpackExe);
    // Records what a failed archive must take back: files written in full and partial ones that
    // did not exist before. If the target existed and its unpacking failed, it is not listed and
    // unzip leaves it in place.
    if (ok || !existed) unpackedNow.push_back(target);
    return ok;
  }
  refuseUnpack(project, textOf("unpacking %s needs %llu bytes, %llu free", target.c_str(), (unsigned long long)stat.size,
                               (unsigned long long)free));
  unzipErrorCode = KOVALA2_DL_ERROR_SPACE;
  return false;
}

void KodProject::Download::cleanupAfterDownload()
{
  std::set<KoPath> keep;
  // Switches both zip hooks to listing, so processZip below only collects names into keep. The
  // pointer leads to a local set and must be cleared before this method ends, or a later unpacking
  // would write into memory that is gone.
  archiveListing = &keep;
  for (size_t i = 0; i < kop->files.size(); ++i)
  {
    if (!filesOfInterest.test(i)) continue;
    const KodKop::File &file = kop->files[i];
    keep.insert(file.path);
    if (file.unpackable) processZip(KoPath::combine(project.getFolder(), file.path.str()), file.unpackType);
  }
  archiveListing = nullptr;
  cleanupFolder(project.getFolder(), keep, nullptr);
}

// Moves files that fit the cleanup masks, and are neither kept nor ignored, out of the way, folder
// by folder. The first call passes no visited set and uses its own, which the deeper calls then
// share.
void KodProject::Download::cleanupFolder(const KoPath &dir, const std::set<KoPath> &keep, std::set<KoPath> *visited)
{
  std::set<KoPath> own;
  if (!visited) visited = &own;
  if (visited->count(dir))
  {
    KoDebug::out("Directory was already cleaned up: %s", dir.c_str());
    return;
  }
  struct stat st;
  // A linked folder is entered in the set under its own path and under the target the link names,
  // so links that lead back to a folder already seen do not send the recursion round in circles.
  if (lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
  {
    char target[4097];
    const ssize_t n = readlink(dir.c_str(), target, 4096);
    if (n >= 0)
    {
      const KoPath linked = KoPath::literal(std::string(target, size_t(n)));
      if (visited->count(linked))
      {
        KoDebug::out("Symlink %s pointing to %s was already cleaned up", dir.c_str(), linked.c_str());
        return;
      }
      visited->insert(linked);
    }
  }
  visited->insert(dir);

  const KoPath &folder = project.getFolder();
  const std::set<std::string> masks = project.getCleanupMasks();
  const std::set<std::string> ignoreMasks = project.getCleanupIgnoreMasks();
  for (const KoPath &file : KoFs::findFiles(dir, "*", false))
  {
    const KoPath rel = KoPath::relative(file, folder);
    if (keep.count(rel)) continue;
    if (kod_mask_match(rel, masks) && !kod_mask_match(rel, ignoreMasks)) kod_move_to_obsolete(file, folder);
  }
  for (const KoPath &sub : KoFs::findDirs(dir, "*", false))
  {
    const KoPath rel = KoPath::relative(sub, folder);
    // A folder that fits an ignore mask is left out with everything below it, even if a cleanup
    // mask fits it too.
    if (rel == ".obsolete" || kod_mask_match(rel, ignoreMasks)) continue;
    if (kod_mask_match(rel, masks))
    {
      // The folder as a whole is obsolete, so its files go without a mask test of their own,
      // except those in keep. One kept file is enough to leave the folder standing.
      bool kept = false;
      for (const KoPath &file : KoFs::findFiles(sub, "*", true))
      {
        if (keep.count(KoPath::relative(file, folder)))
          kept = true;
        else
          kod_move_to_obsolete(file, folder);
      }
      if (!kept)
      {
        if (KoFs::removeDir(sub))
          KoDebug::out("Obsolete folder %s removed", sub.c_str());
        else
          KoDebug::out("Couldn't remove folder %s", sub.c_str());
      }
      continue;
    }
    cleanupFolder(sub, keep, visited);
  }
}

// ---------------------------------------------------------------- packs

bool KodProject::Download::inPack(const KodKop::File &file, const std::string &pack) const
{
  // The name "-" stands for all files that belong to no pack, so they can be completed and given a
  // priority like a pack.
  if (pack == "-") return !file.inPack;
  return file.inPack && file.tags.count("pack_" + pack);
}

// Marks a file as complete and looks whether that completes a pack. A pack counts once all pieces
// of all its files are there; its final steps then wait for a cache flush. The file's data need
// not be on disk yet.
void KodProject::Download::fileCompleteAction(int torrentIndex)
{
  if (torrentIndex < 0 || size_t(torrentIndex) >= storage.size() || storage[size_t(torrentIndex)].pad) return;
  const unsigned index = storageIdxToKopIdx(torrentIndex);
  KodKop::File &file = kop->files[index];
  // The engine reports files it was told to skip as complete once pieces
  // they share (or web seed ranges that ran over them) arrived; their data
  // is not in place, and their packs are not wanted.
  if (!filesOfInterest.test(index)) return;
  file.setStatus(1);
  KoDebug::out("File %s complete", file.path.c_str());

  // Candidate packs with their torrent files, by name in byte order.
  std::map<std::string, std::vector<unsigned>> candidates;
  if (file.inPack)
  {
    for (const std::string &tag : file.tags)
    {
      std::string pack;
      // Skips other tags, packs already finished and packs entered through an earlier tag of this
      // file.
      if (!isTagOfPack(tag, pack) || donePacks.count(pack) || candidates.count(pack)) continue;
      std::vector<unsigned> &files = candidates[pack];
      auto it = kop->tagFiles.find("pack_" + pack);
      if (it != kop->tagFiles.end())
        for (uint32_t k : it->second) files.push_back(kopIdxToStorageIdx(k));
    }
  }
  else
  {
    if (donePacks.count("-")) return;
    std::vector<unsigned> &files = candidates["-"];
    for (size_t k = 0; k < kop->files.size(); ++k)
      if (!kop->files[k].inPack) files.push_back(kopIdxToStorageIdx(unsigned(k)));
  }
  if (stoped() || candidates.empty()) return;

  const KodTorrentStatus st = handle().status(true);
  const bool wasEmpty = flushPendingPacks.empty();
  // While a flush for other packs is under way, a new pack goes to latePacks: part of its data may
  // have come after that flush began. If A completes and B follows during the flush, A is finished
  // first and B gets a flush of its own. Once the whole torrent is complete, one set serves for
  // all.
  KoStrISet &target = !flushPendingPacks.empty() && !torrentCompletePending ? latePacks : flushPendingPacks;
  for (const auto &[pack, files] : candidates)
  {
    bool complete = true;
    for (unsigned f : files)
      if (f >= storage.size() || !(storage[f].lastPiece < storage[f].firstPiece || piecesPresent(st.pieces, storage[f])))
      {
        complete = false;
        break;
      }
    if (stoped()) return;
    if (complete && !target.count(pack) && !flushPendingPacks.count(pack))
    {
      KoDebug::out("Pack %s complete", pack.c_str());
      target.insert(pack);
    }
  }
  // A flush is asked for only when the set goes from empty to filled. Further packs join this
  // call's request or wait in latePacks.
  if (wasEmpty && !flushPendingPacks.empty() && !torrentCompletePending)
  {
    KoDebug::out("Need to flush cache due to pack complete");
    flushCache();
  }
}

// Runs when a flush is done and the data is on disk. It finishes the waiting packs, then the
// torrent if that was pending, and only then tells the project of the packs. Packs that came in
// meanwhile start the next round.
void KodProject::Download::cacheFlushedAction()
{
  // The torrent's last flush covers all data, so the late packs need none of their own.
  if (torrentCompletePending && !latePacks.empty())
  {
    flushPendingPacks.insert(latePacks.begin(), latePacks.end());
    latePacks.clear();
  }
  if (!flushPendingPacks.empty())
    KoDebug::out("%u packs was marked as done: %s", unsigned(flushPendingPacks.size()),
                 KoStr::implode(flushPendingPacks, ", ").c_str());
  std::vector<std::string> finished;
  for (const std::string &pack : flushPendingPacks)
  {
    if (stoped()) return;
    // Entered before the work is done, so fileCompleteAction does not put the pack forward a
    // second time, even if its steps fail.
    donePacks.insert(pack);
    if (!packCompleteAction(pack))
    {
      KoDebug::out("Could not complete pack %s post-download action", pack.c_str());
      flushPendingPacks.clear();
      return;
    }
    finished.push_back(pack);
  }
  flushPendingPacks.clear();
  if (torrentCompletePending)
  {
    if (stoped()) return;
    torrentCompletePending = false;
    torrentComplete();
    project.onState(KOVALA2_DL_SEEDING);
  }
  // Reported from a separate list, since the pending set is already cleared, and after the version
  // files are saved, so a listener finds the pack ready for use.
  for (const std::string &pack : finished)
  {
    if (stoped()) break;
    project.onPackComplete(pack);
  }
  if (!latePacks.empty())
  {
    KoDebug::out("%u packs was done during cache flush: %s", unsigned(latePacks.size()), KoStr::implode(latePacks, ", ").c_str());
    KoDebug::out("Need to flush cache due to pack complete during previous cache flush");
    // The pending set is empty at this point, so the swap moves the late packs in and leaves
    // latePacks free for what completes during the new flush.
    flushPendingPacks.swap(latePacks);
    latePacks.clear();
    flushCache();
  }
}

// The same steps as for the whole torrent, limited to one pack: time, unpacking, then the version
// file. The pack can thus be used while others are still downloading. False means a stop or an
// archive that failed and may not be ignored.
bool KodProject::Download::packCompleteAction(const std::string &name)
{
  KoDebug::out("Doing final steps for pack %s", name.c_str());
  for (size_t i = 0; i < kop->files.size(); ++i)
  {
    if (stoped()) return false;
    KodKop::File &file = kop->files[i];
    if (!inPack(file, name)) continue;
    file.setStatus(1);
    const KoPath path = KoPath::combine(project.getFolder(), file.path.str());
    setFileTime(unsigned(i), path);
    if (stoped()) return false;
    if (file.unpackable && !unzip(unsigned(i), path) && !file.ignorable) return false;
  }
  const KoPath packsFolder = project.getPacksFolder();
  // Files outside all packs have no version file, so the name "-" must not create one.
  if (name != "-" && !packsFolder.empty())
  {
    const KoPath path = versionPath(packsFolder, name);
    if (!path.empty())
    {
      if (KoFs::saveFile(path, kop->version))
        KoDebug::out("Version file %s updated", path.c_str());
      else
        KoDebug::out("Couldn't save file %s", path.c_str());
    }
  }
  return true;
}

// True only if the time was changed. A manifest time of 0, a time that is already right and a
// failure all give false, so false alone is no sign of an error.
bool KodProject::Download::setFileTime(unsigned index, const KoPath &path)
{
  const int64_t mtime = kop->files[index].mtime;
  if (mtime == 0)
  {
    KoDebug::out("File %s time is 0, nothing to set", path.c_str());
    return false;
  }
  if (KoFs::getFileTime(path) == mtime) return false;
  // Times are set through links: only the folder's own files get one.
  const bool ok = ownRegularFile(project.getFolder(), path) && KoFs::setFileTime(path, mtime);
  if (ok)
    KoDebug::out("Set file %s time %lld", path.c_str(), (long long)mtime);
  else
    KoDebug::out("Couldn't set time for file %s", path.c_str());
  return ok;
}

void KodProject::Download::onPackPriorityChanged(const std::string &packName, uint32_t priority)
{
  if (packName == "-" && project.onlyPacks()) return;
  const KodTorrent t = handle();
  if (stoped() || !t.valid()) return;
  // 7 is libtorrent's highest priority, so 9 becomes 7. 0 makes the engine skip the pack's files.
  const uint32_t clamped = std::min<uint32_t>(priority, 7);
  KoDebug::out("Setting priority %u for pack %s...", clamped, packName.c_str());
  const KoPath top = project.getFolder().file();
  std::set<std::string> paths;
  for (const KodKop::File &file : kop->files)
    if (inPack(file, packName)) paths.insert(KoPath::combine(top, file.path.str()).str());
  for (size_t i = 0; i < storage.size(); ++i)
  {
    if (stoped()) return;
    if (storage[i].pad || !paths.count(storage[i].path)) continue;
    // Sets the priority on every file of the pack. For a file that belongs to two packs, the later
    // call decides.
    t.setFilePriority(int(i), int(clamped));
    KoDebug::out("File %s priority set to %u", storage[i].path.c_str(), clamped);
  }
}
