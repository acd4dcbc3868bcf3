// The update action: the per-file decision between trusting, retiming and
// fetching, the copies from other installations, the obsolete files, and the
// forced-seeding action built on it. See kodUpdate.h.
#include "kodUpdate.h"
#include "kodFiles.h"
#include "koDebug.h"
#include "koFs.h"

#include <map>
#include <set>

KodProject::Update::Update(KodProject &project, KodStorage &store) : Update(project, store, "Files update") {}

KodProject::Update::Update(KodProject &project, KodStorage &store, const std::string &name) : Download(project, store, name) {}

KodProject::Update::~Update()
{
  // The thread may still read the handle and the data below.
  endBeforeDestruction();
  closeFile();
}

void KodProject::Update::closeFile()
{
  if (openFile) fclose(openFile);
  openFile = nullptr;
  openFilePath = KoPath();
  readPos = 0;
}

bool KodProject::Update::getResumeInfo(KoBytes &out)
{
  if (resumeData.empty()) return false;
  // Swapping avoids a copy; the clear then drops whatever the caller's buffer held, so a second
  // call returns false.
  out.swap(resumeData);
  resumeData.clear();
  return true;
}

void KodProject::Update::action()
{
  const KoPath &kopPath = project.getKopPath();
  // Has to be asked before the list is saved below; afterwards an unfinished earlier run could not
  // be told from this one.
  const bool alreadyUpdating = KoFs::fileExists(kod_get_update_file_path(kopPath));
  {
    // Every file of interest is pending at first, so a run cut short here leaves the full list
    // behind. createResumeInfo narrows it once it knows better.
    KodStrings all;
    for (size_t i = 0; i < kop->files.size(); ++i)
      if (filesOfInterest.test(i)) all.add(kop->files[i].path.str());
    kod_save_file_list(kopPath, all);
  }
  if (stoped())
  {
    onStop();
    return;
  }
  deleteTorrentResume(true);

  KodBitset changed;
  KodKop oldKop;
  if (diffFromOldKop(changed, &oldKop))
  {
    killExecutedFromTargetFolder();
    removeObsolete();
    // Obsolete files are still removed in this case, but resumeData stays empty, which leaves the
    // checking to the download.
    if (alreadyUpdating)
      KoDebug::out("Already updating, fast update skipped, full files check must be performed");
    else if (!createResumeInfo(changed, oldKop))
    {
      KoDebug::out("Breaked in resume info calculation");
      // A synthesis that ended early may have left part of its data, and getResumeInfo would hand
      // over anything not empty.
      resumeData.clear();
    }
    if (stoped())
    {
      onStop();
      return;
    }
  }
  Download::action();
}

// Works in two passes over the manifest. The first settles in toUpdate which files cannot be
// trusted, starting from the changed hashes; the second tries to copy those from other
// installations. What remains set is saved as the pending list and passed to calcResumeInfo.
bool KodProject::Update::createResumeInfo(const KodBitset &changed, const KodKop &oldKop)
{
  KoDebug::out("Creating resume info for updated files...");
  project.onState(KOVALA2_DL_CHECKING);
  project.onProgress(0.0f);

  const KoPath &folder = project.getFolder();
  const bool fat32 = project.isFolderFat32();
  const bool onlyChanged = project.onlyChanged();
  KodBitset toUpdate(changed.size());
  for (size_t i = 0; i < changed.size(); ++i) toUpdate.set(i, changed.test(i));

  // The first entry of each path in the previous manifest.
  std::map<KoPath, const KodKop::File *> previous;
  for (const KodKop::File &f : oldKop.files) previous.emplace(f.path, &f);

  const size_t count = kop->files.size();
  for (size_t i = 0; i < count; ++i)
  {
    const KodKop::File &file = kop->files[i];
    const KoPath full = KoPath::combine(folder, file.path.str());
    if (!filesOfInterest.test(i))
    {
      // Cleared even when the hash changed, so an unselected file is neither copied nor listed as
      // pending.
      toUpdate.reset(i);
      continue;
    }
    if (changed.test(i))
    {
      KoDebug::out("File to update due to hash changed: %s", full.c_str());
      continue;
    }
    if (!KoFs::fileExists(full))
    {
      toUpdate.set(i);
      KoDebug::out("File to update due to file inexistent: %s", full.c_str());
      continue;
    }
    const int64_t size = KoFs::getFileSize(full);
    if (size != file.size)
    {
      if (onlyChanged)
      {
        KoDebug::out("File %s size mismatch", file.path.c_str());
        continue;
      }
      KoDebug::out("File %s size mismatch (%lld instead of %lld), full files check must be performed", file.path.c_str(),
                   (long long)size, (long long)file.size);
      // True although nothing was synthesised: resumeData is still empty, and the list of all
      // files saved by action() stays in place.
      return true;
    }
    const int64_t mtime = KoFs::getFileTime(full);
    // The hash is the same in both manifests here, so a matching size and time are enough to trust
    // the file unread.
    if (kod_compare_file_time(file.mtime, mtime, fat32)) continue;
    auto it = previous.find(file.path);
    if (it == previous.end()) return false;
    // The file still has the time the previous manifest gave it, so only its time needs to move.
    // With 1000 in the old manifest and 5000 in the new, a file at 1000 is set to 5000, while one
    // at 3000 fits neither and is marked for update.
    if (kod_compare_file_time(it->second->mtime, mtime, fat32))
    {
      if (KoFs::setFileTime(full, file.mtime))
        KoDebug::out("Set file %s time %lld", full.c_str(), (long long)file.mtime);
      else
      {
        toUpdate.set(i);
        KoDebug::out("Couldn't set time for file %s", full.c_str());
      }
      continue;
    }
    toUpdate.set(i);
    KoDebug::out("File to update due to time mismatch: %s", full.c_str());
  }

  KodStrings list;
  bool copied = false;
  // Progress per file, with an empty manifest kept from dividing by zero. For 4 files the step is
  // 25, so index 2 reports 50.
  const double step = count ? 100.0 / double(count) : 0.0;
  for (size_t i = 0; i < count; ++i)
  {
    if (!toUpdate.test(i)) continue;
    if (stoped()) return false;
    const KodKop::File &file = kop->files[i];
    // A file obtained here counts as trusted from now on: its bit is cleared and it stays off the
    // pending list.
    if (tryStorageFile(unsigned(i), KoPath::combine(folder, file.path.str()), copied))
      toUpdate.reset(i);
    else
      list.add(file.path.str());
    if (stoped()) return false;
    if (copied) project.onProgress(float(double(i) * step));
  }
  if (!list.empty()) KoDebug::out("Total %u files to update", list.count());
  // Replaces the list of all files that action() saved with just those still to be fetched.
  kod_save_file_list(project.getKopPath(), list);
  if (stoped()) return false;
  if (copied)
  {
    project.onProgress(100.0f);
    project.onState(KOVALA2_DL_CHECKING);
    project.onProgress(0.0f);
  }
  if (stoped()) return false;
  return calcResumeInfo(toUpdate, false);
}

// Loads the previous manifest itself and does nothing without one. The comparison is by path
// alone, so a file whose content changed but whose path is still listed is kept.
void KodProject::Update::removeObsolete()
{
  if (stoped()) return;
  KodKop oldKop;
  if (!loadOldKop(oldKop)) return;
  std::set<KoPath> current;
  for (const KodKop::File &f : kop->files) current.insert(f.path);
  std::set<KoPath> obsolete;
  // A dbghelp.dll is kept in whatever folder the old manifest lists it.
  for (const KodKop::File &f : oldKop.files)
    if (!current.count(f.path) && f.path.file().str() != "dbghelp.dll") obsolete.insert(f.path);

  const KoPath &folder = project.getFolder();
  for (const KoPath &path : obsolete)
  {
    if (stoped()) return;
    const KoPath full = KoPath::combine(folder, path.str());
    KoDebug::out("File to delete: %s", full.c_str());
    // Manifest paths are relative and plain, but a linked folder on the way
    // could still lead out of the install folder.
    if (!kod_is_inside(folder, full))
    {
      KoDebug::out("Path %s is outside %s", full.c_str(), folder.c_str());
      continue;
    }
    // A failed delete is only logged; the update goes on with the next path.
    if (KoFs::fileExists(full) && !KoFs::removeFile(full)) KoDebug::out("Couldn't delete file: %s", path.c_str());
  }
}

// ---------------------------------------------------------------- forced seeding

KodProject::Seed::Seed(KodProject &project, KodStorage &store) : Update(project, store, "Forced seeding")
{
  forcedSeedingFlag = true;
}

void KodProject::Seed::action()
{
  // Goes straight to Download::action, past Update::action with its pending list and removal of
  // obsolete files. If the synthesis returns false, no download is started.
  if (createSeedingResumeInfo()) Download::action();
}
