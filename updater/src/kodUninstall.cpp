// The uninstall action. See kodUninstall.h.
#include "kodUninstall.h"
#include "kodFiles.h"
#include "koDebug.h"
#include "koFs.h"

#include <set>

KodProject::Uninstall::Uninstall(KodProject &project, KodStorage &store)
    : Download(project, store, "Uninstall"), failures(std::make_unique<KodStrings>())
{
}

KodProject::Uninstall::~Uninstall()
{
  // The action's thread adds to failures, which is destroyed right after this body, so the thread
  // has to be over first.
  endBeforeDestruction();
}

void KodProject::Uninstall::postAction()
{
  project.onMainActionDone(this);
}

bool KodProject::Uninstall::onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type)
{
  (void)entry;
  (void)stat;
  (void)type;
  // A target that is already gone counts as deleted. A failed delete is recorded relative to the
  // install folder, the way manifest paths are, and the walk goes on.
  if (KoFs::fileExists(target) && !KoFs::removeFile(target))
  {
    KoDebug::out("Couldn't remove file %s", target.c_str());
    failures->add(KoPath::relative(target, project.getFolder()).str());
  }
  return true;
}

void KodProject::Uninstall::action()
{
  if (stoped())
  {
    onStop();
    return;
  }
  project.onProgress(0.0f);
  project.ignoreRunningProcess("unins000.exe");
  killExecutedFromTargetFolder();

  const KoPath &folder = project.getFolder();
  const size_t count = kop->files.size();
  std::set<KoPath> folders;
  for (size_t i = 0; i < count; ++i)
  {
    if (stoped())
    {
      onStop();
      return;
    }
    const KodKop::File &file = kop->files[i];
    const KoPath full = KoPath::combine(folder, file.path.str());
    for (KoPath dir = full.base(); !dir.empty() && !(dir == folder) && dir.str().size() > folder.str().size(); dir = dir.base())
      folders.insert(dir);
    if (KoFs::fileExists(full))
    {
      // A linked folder on the way could lead out of the install folder.
      const bool inside = kod_is_inside(folder, full);
      if (!inside) KoDebug::out("Path %s is outside %s", full.c_str(), folder.c_str());
      // The archive's entries name the unpacked files, so it must be processed before it is
      // deleted itself.
      if (inside && file.unpackable) processZip(full, file.unpackType);
      if (!inside || !KoFs::removeFile(full))
      {
        KoDebug::out("Couldn't remove file %s", full.c_str());
        failures->add(file.path.str());
      }
    }
    project.onProgress(float(i) * 100.0f / float(count));
  }
  // Backwards, so that a/b is tried before a: a parent can only become empty once its subfolders
  // are gone. A folder that stays is logged but is no failure.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (KoFs::dirExists(*it) && !KoFs::removeDir(*it)) KoDebug::out("Couldn't remove folder %s", it->c_str());

  if (stoped())
  {
    onStop();
    return;
  }
  project.onProgress(100.0f);
  // Failures are handed over by release(), which leaves the member null, so nothing may use it
  // afterwards.
  if (failures->empty())
    project.onUninstallDone();
  else
    project.onCheckDone(failures.release());
}
