// The purify action. See kodPurify.h.
#include "kodPurify.h"
#include "kodFiles.h"
#include "koDebug.h"
#include "koFs.h"

#include <limits.h>
#include <stdlib.h>

#include <memory>

namespace
{
// Resolves links. The empty result for a path that cannot be resolved makes reachedDirectly answer
// false, so such a path is left in place.
std::string realPath(const KoPath &path)
{
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}
} // namespace

KodProject::Purify::Purify(KodProject &project, const std::set<KoPath> &keep) : Action(project, "Purify")
{
  const KoPath &folder = project.getFolder();
  for (const KoPath &path : keep) keepFile(path.full() ? path : KoPath::combine(folder, path.str()));
  keepFile(project.getKopPath());
  keepFile(kod_get_old_kop_path(project.getKopPath()));
}

KodProject::Purify::~Purify()
{
  endBeforeDestruction();
}

void KodProject::Purify::postAction()
{
  project.onMainActionDone(this);
}

// Keeps a file and the folders its parent's tree() gives, so the folder pass spares them. While
// action() has set the work pointers, entries go to its local sets instead of the members.
void KodProject::Purify::keepFile(const KoPath &full)
{
  std::set<KoPath> &files = workFiles ? *workFiles : keptFiles;
  std::set<KoPath> &folders = workFolders ? *workFolders : keptFolders;
  files.insert(full);
  for (const KoPath &dir : full.base().tree()) folders.insert(dir);
}

bool KodProject::Purify::onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type)
{
  (void)entry;
  (void)stat;
  (void)type;
  // Only the target path matters here: a file unpacked from an archive need not be listed in the
  // manifest itself and would otherwise be removed.
  keepFile(target);
  return true;
}

bool KodProject::Purify::reachedDirectly(const KoPath &path) const
{
  const KoPath &folder = project.getFolder();
  // With the folder /g linked to /data/g, /g/a/f is expected under /data/g/a and passes; if /g/a
  // links to /h, its parent resolves to /h and it fails. Only the parent is resolved, so the last
  // part may itself be a link.
  const std::string root = realPath(folder), parent = realPath(path.base());
  if (root.empty() || parent.empty()) return false;
  const std::string rest = KoPath::relative(path.base(), folder).str();
  const std::string expected = path.base() == folder ? root : root + "/" + rest;
  return parent == expected && kod_is_inside(folder, path);
}

void KodProject::Purify::action()
{
  if (stoped())
  {
    onStop();
    return;
  }
  project.onProgress(0.0f);
  auto failures = std::make_unique<KodStrings>();
  const KoPath &folder = project.getFolder();
  const std::set<KoPath> files = KoFs::findFiles(folder, "*", true);
  const std::set<KoPath> dirs = KoFs::findDirs(folder, "*", true);
  if (stoped())
  {
    onStop();
    return;
  }
  for (size_t i = 0; i < kop->files.size(); ++i)
  {
    const KodKop::File &file = kop->files[i];
    if (filesOfInterest.test(i) && file.unpackable) processZip(KoPath::combine(folder, file.path.str()), file.unpackType);
  }
  if (stoped())
  {
    onStop();
    return;
  }
  // Copied after the archives were walked, so the targets onZipFile kept are included.
  std::set<KoPath> keepFiles = keptFiles, keepFolders = keptFolders;
  workFiles = &keepFiles;
  workFolders = &keepFolders;
  const KoPath packsFolder = project.getPacksFolder();
  if (!packsFolder.empty())
  {
    for (const KoPath &p : KoFs::findFiles(packsFolder, "*.rq2", false)) keepFiles.insert(p);
    for (const KoPath &p : KoFs::findFiles(packsFolder, "*.ver", false)) keepFiles.insert(p);
  }
  for (size_t i = 0; i < kop->files.size(); ++i)
    if (filesOfInterest.test(i)) keepFile(KoPath::combine(folder, kop->files[i].path.str()));
  workFiles = workFolders = nullptr;

  size_t k = 0;
  for (const KoPath &file : files)
  {
    if (stoped())
    {
      onStop();
      return;
    }
    // Four files report 0, 25, 50 and 75; the 100 follows after the folders.
    project.onProgress(float(k++) * 100.0f / float(files.size()));
    if (keepFiles.count(file)) continue;
    KoDebug::out("File to clean: %s", file.c_str());
    if (!reachedDirectly(file))
    {
      KoDebug::out("File %s is reached through a link, left alone", file.c_str());
      continue;
    }
    if (!KoFs::removeFile(file))
    {
      KoDebug::out("Couldn't remove file %s", file.c_str());
      failures->add(file.str());
    }
  }
  // Backwards, so a folder sorted after its parent is removed first and the parent can be empty by
  // its turn.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
  {
    if (stoped())
    {
      onStop();
      return;
    }
    if (keepFolders.count(*it)) continue;
    KoDebug::out("Folder to clean: %s", it->c_str());
    if (!reachedDirectly(*it))
    {
      KoDebug::out("Folder %s is reached through a link, left alone", it->c_str());
      continue;
    }
    // A folder that stays is only logged, so it does not keep onPurifyDone from being reported.
    if (!KoFs::removeDir(*it)) KoDebug::out("Couldn't remove folder %s", it->c_str());
  }
  if (stoped())
  {
    onStop();
    return;
  }
  project.onProgress(100.0f);
  // Files that could not be removed go out as a list of broken files, whose ownership passes on
  // with release(); files left alone because of a link do not count.
  if (failures->empty())
    project.onPurifyDone();
  else
    project.onCheckDone(failures.release());
}
