// A project's pack selection (pack request files, packs by name, all packs
// of the manifest), pack priorities, and the options its actions read.
//
// A pack request is a file "<pack>.rq2" directly in the packs folder; only
// its name counts. Pack names and tags compare without regard to case.
#include "kodAction.h"
#include "kodLoader.h"
#include "kodProject.h"
#include "koDebug.h"
#include "koFs.h"

#include <mutex>

namespace
{
using Guard = std::lock_guard<const KoCriticalSection>;

bool given(const char *text)
{
  return text && *text;
}

// A pack "maps" gets the tag "pack_maps". enabledPacks and enabledPackTags hold the two forms and
// must change together.
std::string packTag(const std::string &name)
{
  return "pack_" + name;
}
} // namespace

// Replaces the selection with the requests found in the folder: packs enabled by name earlier are
// dropped, so enablePack calls meant to add to the requests come afterwards. Without a folder only
// the path is cleared, and the selection stays as it was.
void KodProject::setPacksFolder(const char *dir)
{
  if (!given(dir))
  {
    {
      Guard g(lock);
      packsFolder = KoPath();
    }
    KoDebug::out("Content packs list clear");
    return;
  }
  const KoPath path(dir);
  {
    Guard g(lock);
    // Stored before the early return, because purify reads this path to keep the request files
    // even when every pack is enabled.
    packsFolder = path;
    // With every pack enabled the manifest decides, not the requests.
    if (allPacksEnabled) return;
    enabledPacks.clear();
    enabledPackTags.clear();
  }
  KoDebug::out("Looking for content pack requests in %s", path.c_str());
  for (const KoPath &request : KoFs::findFiles(path, "*.rq2", false))
  {
    KoDebug::out("Found pack request %s", request.c_str());
    enablePack(request.file().noExt().c_str());
  }
}

void KodProject::enablePack(const char *pack)
{
  if (!given(pack)) return;
  {
    Guard g(lock);
    enabledPacks.insert(pack);
    enabledPackTags.insert(packTag(pack));
  }
  KoDebug::out("Enable pack %s", pack);
}

void KodProject::enableAllPacks()
{
  Guard g(lock);
  allPacksEnabled = true;
}

void KodProject::enableAllPacksIfWanted()
{
  if (allPacks()) doEnableAllPacks();
}

void KodProject::doEnableAllPacks()
{
  if (!KoFs::fileExists(kopPath))
  {
    KoDebug::out("Couldn't enable all packs due to %s file is missing", kopPath.c_str());
    return;
  }
  // A manifest of its own: the one the actions share is not touched.
  KodKop manifest;
  if (!kod_parse_kop(kopPath, manifest))
  {
    KoDebug::out("Couldn't enable all packs due to %s file error", kopPath.c_str());
    return;
  }
  // The file is parsed before the lock is taken, and both failures above return earlier, so a
  // missing or broken manifest leaves the selection as it was.
  Guard g(lock);
  // Replaces rather than merges: a pack enabled by name that the manifest does not list drops out
  // here.
  enabledPacks = manifest.packs;
  enabledPackTags.clear();
  for (const std::string &pack : enabledPacks)
  {
    enabledPackTags.insert(packTag(pack));
    KoDebug::out("Enable pack %s", pack.c_str());
  }
}

void KodProject::setPackPriority(const char *pack, unsigned priority)
{
  if (!given(pack)) return;
  std::shared_ptr<Action> main;
  {
    Guard g(lock);
    packPriorities[pack] = priority;
    main = current;
  }
  // Called after the guard has ended, so the action may use the project's getters; the copied
  // pointer keeps it alive meanwhile. Without a running action the stored priority waits for
  // getPackPriorities.
  if (main) main->onPackPriorityChanged(pack, priority);
}

void KodProject::useSamePacks(IKovala2DownloaderProject *other)
{
  if (!other || other == this) return;
  // Only a project of this downloader shares its selection.
  KodProject *source = loader.findProject(other);
  if (!source) return;
  // Both copies are taken before this project's own lock, so two projects copying from each other
  // cannot deadlock. Priorities, the folder and the all-packs flag are not copied, and later
  // changes in the source do not follow.
  const KoStrISet packs = source->getEnabledPacks();
  const KoStrISet tags = source->getEnabledPackTags();
  Guard g(lock);
  enabledPacks = packs;
  enabledPackTags = tags;
}

void KodProject::downloadOnlyChangedFiles()
{
  Guard g(lock);
  onlyChangedFiles = true;
}

void KodProject::downloadOnlyPackFiles()
{
  Guard g(lock);
  onlyPackFiles = true;
}

void KodProject::forceWin32Platform() {}

void KodProject::setOldKopPath(const char *path)
{
  if (!path) return;
  Guard g(lock);
  oldKopPath = KoPath(path);
}

void KodProject::ignoreRunningProcess(const char *path)
{
  if (!given(path)) return;
  const KoPath process(path);
  Guard g(lock);
  // With the project in /games/x, "bin/run" is stored as /games/x/bin/run; a full path is stored
  // unchanged.
  ignoredProcesses.insert(process.full() ? process : KoPath::combine(folder, process.str()));
}

void KodProject::addCleanupMask(const char *mask)
{
  if (!given(mask)) return;
  Guard g(lock);
  cleanupMasks.insert(mask);
}

void KodProject::addCleanupIgnoreMask(const char *mask)
{
  if (!given(mask)) return;
  Guard g(lock);
  cleanupIgnoreMasks.insert(mask);
}

// ---- snapshots for the actions

KoPath KodProject::getPacksFolder() const
{
  // The returned copy is made before the guard is destroyed, so an action can go on using it while
  // the caller changes the option. The getters below work the same way.
  Guard g(lock);
  return packsFolder;
}

KoStrISet KodProject::getEnabledPacks() const
{
  Guard g(lock);
  return enabledPacks;
}

KoStrISet KodProject::getEnabledPackTags() const
{
  Guard g(lock);
  return enabledPackTags;
}

KodPackPriorities KodProject::getPackPriorities() const
{
  Guard g(lock);
  return packPriorities;
}

bool KodProject::allPacks() const
{
  Guard g(lock);
  return allPacksEnabled;
}

bool KodProject::onlyChanged() const
{
  Guard g(lock);
  return onlyChangedFiles;
}

bool KodProject::onlyPacks() const
{
  Guard g(lock);
  return onlyPackFiles;
}

std::set<KoPath> KodProject::getIgnoredProcesses() const
{
  Guard g(lock);
  return ignoredProcesses;
}

std::set<std::string> KodProject::getCleanupMasks() const
{
  Guard g(lock);
  return cleanupMasks;
}

std::set<std::string> KodProject::getCleanupIgnoreMasks() const
{
  Guard g(lock);
  return cleanupIgnoreMasks;
}
