// The fast check: pending list, pack requests and version files, then size,
// time and in-zip checksums per file of interest. See kodCheckFast.h.
#include "kodCheckFast.h"
#include "kodFileCrc.h"
#include "kodFiles.h"
#include "koDebug.h"
#include "koFs.h"

#include <stdio.h>
#include <zlib.h>

#include <memory>
#include <set>
#include <vector>

KodProject::CheckFast::CheckFast(KodProject &project) : Action(project, "Fast files check") {}

KodProject::CheckFast::~CheckFast()
{
  // Repeated at this level because the thread runs this class's overrides. Once ~Action begins,
  // virtual calls no longer reach them and unpackMode is gone.
  endBeforeDestruction();
}

void KodProject::CheckFast::postAction()
{
  project.onFastCheckDone(this);
}

void KodProject::CheckFast::action()
{
  if (stoped())
  {
    onStop();
    return;
  }
  project.onProgress(0.0f);
  // A pending list with entries decides the result at once: no file is examined and the list
  // itself is reported. A null result is replaced by an empty list, so the code below needs no
  // further null tests.
  std::unique_ptr<KodStrings> list(kod_load_file_list(project.getKopPath()));
  if (!list) list = std::make_unique<KodStrings>();

  const KoPath &folder = project.getFolder();
  const bool fat32 = project.isFolderFat32();
  const size_t count = kop->files.size();
  bool allFine;
  if (!list->empty())
    allFine = false;
  else if (!rq2FilesCheck(*list))
    allFine = false;
  else
  {
    // Walks all manifest files, not just the selected ones, so that i stays valid for both the
    // file list and the bitset.
    for (size_t i = 0; i < count; ++i)
    {
      if (stoped())
      {
        onStop();
        return;
      }
      if (!filesOfInterest.test(i)) continue;
      const KodKop::File &file = kop->files[i];
      const KoPath full = KoPath::combine(folder, file.path.str());
      // Counts as broken until a branch proves otherwise; the mismatch branches only log.
      bool broken = true;
      const int64_t size = KoFs::getFileSize(full);
      // Filled inside the condition below, and only when the manifest gives a time; a manifest
      // time of 0 skips the comparison.
      int64_t mtime = 0;
      if (size < 0)
        KoDebug::out("File %s doesn't exist", full.c_str());
      else if (size != file.size)
        KoDebug::out("File %s size mismatch: %lld instead of %lld", full.c_str(), (long long)size, (long long)file.size);
      else if (file.mtime != 0 && !kod_compare_file_time(file.mtime, mtime = KoFs::getFileTime(full), fat32))
        KoDebug::out("File %s time mismatch: %lld instead of %lld", full.c_str(), (long long)mtime, (long long)file.mtime);
      else if (file.unpackable)
      {
        broken = false;
        // The first walk only compares the unpacked files with the archive. If it fails, a second
        // walk with unpackMode set unpacks every entry, and its success clears the file. A failed
        // unpacking is forgiven for an ignorable file.
        if (!processZip(full, file.unpackType))
        {
          unpackMode = true;
          killExecutedFromTargetFolder();
          broken = !processZip(full, file.unpackType) && !file.ignorable;
        }
        // Back to comparing, or the next archive would be unpacked without being checked first.
        unpackMode = false;
      }
      else
        broken = false;
      // The manifest's own relative path is stored, since the status loop below looks files up by
      // that text.
      if (broken) list->add(file.path.str());
      // Stays below 100: four selected files give 0, 25, 50 and 75. The final 100 is sent after
      // the last stop test.
      project.onProgress(float(i) * 100.0f / float(count));
    }
    allFine = list->empty();
  }

  std::set<std::string> brokenPaths(list->items().begin(), list->items().end());
  for (KodKop::File &file : kop->files)
  {
    // The index is recovered from the element's address, which works because a vector stores its
    // files contiguously.
    const size_t i = size_t(&file - kop->files.data());
    if (!filesOfInterest.test(i))
      file.setStatus(2);
    else if (allFine)
      file.setStatus(1);
    else if (brokenPaths.count(file.path.str()))
      file.setStatus(3);
  }
  // A stop makes processZip return false, which can put an intact archive on the list. This test
  // keeps such a result from being reported when the stop came during the last file.
  if (stoped())
  {
    onStop();
    return;
  }
  project.onProgress(100.0f);
  // release gives up ownership, so the list is no longer freed here. When all is fine the project
  // gets null and the empty list is freed on return.
  project.onCheckDone(allFine ? nullptr : list.release());
}

bool KodProject::CheckFast::onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type)
{
  const KoPath &folder = project.getFolder();
  const bool hasTime = stat.valid & ZIP_STAT_MTIME;
  if (unpackMode)
  {
    const uint64_t free = KoFs::getFreeDiskSpace(folder);
    // Asked again for each entry, as earlier ones have used up space. Equality is refused too:
    // 1000 bytes free is not enough for an entry of 1000.
    if (free <= stat.size)
    {
      char why[512];
      snprintf(why, sizeof why, "unpacking %s needs %llu bytes, %llu free", target.c_str(), (unsigned long long)stat.size,
               (unsigned long long)free);
      KoDebug::out("%s", why);
      project.appendErrorDesc(std::string("\n") + why);
      return false;
    }
    return kod_unzip_file(entry, folder, target, stat.size, hasTime ? int64_t(stat.mtime) : 0,
                          type == IKovala2DownloaderProjectCB::UnpackExe);
  }
  const int64_t size = KoFs::getFileSize(target);
  if (size < 0)
  {
    KoDebug::out("File %s doesn't exist", target.c_str());
    return false;
  }
  // The cast is sound only because negative sizes returned above. Comparing sizes first spares
  // reading the file for a checksum that could not match.
  if (uint64_t(size) != stat.size)
  {
    KoDebug::out("File %s size mismatch: %lld instead of %lld", target.c_str(), (long long)size, (long long)stat.size);
    return false;
  }
  KoDebug::out("In-zip file %s size match: %lld", target.c_str(), (long long)size);
  // An entry without a checksum cannot be confirmed, so it counts as a mismatch and leads to the
  // unpacking walk. A missing time is treated likewise below.
  if (!(stat.valid & ZIP_STAT_CRC))
  {
    KoDebug::out("Couldn't get in-zip CRC for file %s", target.c_str());
    return false;
  }
  uint32_t crc = 0;
  if (!kod_file_crc(target, crc))
  {
    KoDebug::out("Couldn't read file %s", target.c_str());
    return false;
  }
  if (crc != stat.crc)
  {
    KoDebug::out("In-zip file %s CRC mismatch: %08x instead of %08x", target.c_str(), crc, unsigned(stat.crc));
    return false;
  }
  if (!hasTime)
  {
    KoDebug::out("Couldn't get in-zip file time for %s", target.c_str());
    return false;
  }
  const int64_t mtime = KoFs::getFileTime(target);
  if (!kod_compare_file_time(int64_t(stat.mtime), mtime, project.isFolderFat32()))
  {
    KoDebug::out("In-zip file %s time mismatch: %lld instead of %lld", target.c_str(), (long long)mtime, (long long)stat.mtime);
    return false;
  }
  return true;
}

bool KodProject::CheckFast::rq2FilesCheck(KodStrings &list)
{
  KoDebug::out("Checking .rq2 and .ver files match...");
  const KoPath packsFolder = project.getPacksFolder();
  // Without a packs folder there are no requests; an empty path would list
  // the current folder.
  if (packsFolder.empty()) return true;
  const std::set<KoPath> requests = KoFs::findFiles(packsFolder, "*.rq2", false);
  if (requests.empty()) return true;
  const KoStrISet enabled = project.getEnabledPacks();
  KoStrISet missing;
  for (const KoPath &request : requests)
  {
    KoDebug::out("Found pack request %s", request.c_str());
    KoPath version = request;
    version.setExt("ver");
    // A request "x.rq2" is settled once "x.ver" exists beside it; the version inside is not
    // compared here.
    if (KoFs::fileExists(version)) continue;
    const std::string name = request.file().noExt().str();
    auto known = kop->packs.find(name);
    if (known == kop->packs.end() || !enabled.count(name)) continue;
    // Built from the manifest's spelling of the pack name, not from the request's file name.
    const std::string tag = "pack_" + *known;
    auto files = kop->tagFiles.find(tag);
    // A pack with files is marked missing. One without files has nothing to fetch, so its version
    // file is written at once and the check can still pass.
    if (files != kop->tagFiles.end() && !files->second.empty())
    {
      missing.insert(tag);
      KoDebug::out("%s matches pack %s and have no corresponding %s", request.c_str(), name.c_str(), version.c_str());
    }
    else if (KoFs::saveFile(version, kop->version))
      KoDebug::out("Version file %s for empty pack %s updated", version.c_str(), name.c_str());
    else
      KoDebug::out("Couldn't save file %s", version.c_str());
  }
  if (missing.empty()) return true;
  // Lists every file of the missing packs, whether or not it is a file of interest. The false
  // below fails the check by itself and keeps the per-file loop from running.
  for (const KodKop::File &file : kop->files)
    if (file.inPack && file.inPackTags(missing)) list.add(file.path.str());
  return false;
}
