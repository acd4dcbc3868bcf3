// The action base: files of interest, the previous-manifest diff, the zip
// walk, and the library's action factory.
#include "kodAction.h"
#include "kodCheckFast.h"
#include "kodDownload.h"
#include "kodPurify.h"
#include "kodUninstall.h"
#include "kodUpdate.h"
#include "kodLoader.h"
#include "kodFiles.h"
#include "koDebug.h"
#include "koFs.h"

#include <map>

namespace
{
// Closes an archive opened for reading; nothing is ever written to it.
struct ZipArchive
{
  zip_t *za = nullptr;
  ~ZipArchive()
  {
    // zip_discard closes the archive without writing changes back. The pointer is still null when
    // zip_open failed, so every early return of processZip can rely on this destructor.
    if (za) zip_discard(za);
  }
};

// The library's own actions, one per kind.
class BuiltinActions final : public KodActionFactory
{
public:
  std::shared_ptr<KodProject::Action> create(KodProject &project, KodActionKind kind, const std::set<KoPath> &keep) override
  {
    KodStorage &store = project.getLoader().getStorage();
    switch (kind)
    {
      case KodActionKind::DOWNLOAD:
        return std::make_shared<KodProject::Download>(project, store);
      case KodActionKind::UPDATE:
        return std::make_shared<KodProject::Update>(project, store);
      case KodActionKind::SEED:
        return std::make_shared<KodProject::Seed>(project, store);
      case KodActionKind::UNINSTALL:
        return std::make_shared<KodProject::Uninstall>(project, store);
      case KodActionKind::PURIFY:
        // Purify is the one kind that receives the caller's keep set; for the others it is
        // ignored.
        return std::make_shared<KodProject::Purify>(project, keep);
      case KodActionKind::FAST_CHECK:
        return std::make_shared<KodProject::CheckFast>(project);
    }
    // Reached only by a value that matches none of the cases above. The caller then gets null and
    // must test for it.
    KoDebug::out("Action \"%s\" isn't available", kod_action_name(kind));
    return nullptr;
  }
};
} // namespace

const char *kod_action_name(KodActionKind kind)
{
  switch (kind)
  {
    case KodActionKind::DOWNLOAD:
      return "Files download";
    case KodActionKind::UPDATE:
      return "Files update";
    case KodActionKind::SEED:
      return "Forced seeding";
    case KodActionKind::UNINSTALL:
      return "Uninstall";
    case KodActionKind::PURIFY:
      return "Purify";
    case KodActionKind::FAST_CHECK:
      return "Fast files check";
  }
  return "?";
}

KodActionFactory &kod_builtin_actions()
{
  // Built on the first call and shared by all callers; the language makes that first construction
  // thread-safe. The factory has no state of its own.
  static BuiltinActions factory;
  return factory;
}

KodProject::Action::Action(KodProject &project, const std::string &name) : KoThread(name, false), project(project) {}

KodProject::Action::~Action()
{
  // Has to happen here, while kop and filesOfInterest still exist: the KoThread base is destroyed
  // only after this class's members.
  endBeforeDestruction();
}

bool KodProject::Action::start()
{
  // shared_from_this needs an action that a shared pointer already owns, as the factory's
  // make_shared provides. On a plain stack or new object it would throw.
  return startShared(shared_from_this());
}

bool KodProject::Action::packRule(const KodKop::File &file, const KoStrISet &enabledTags, bool onlyPackFiles)
{
  return file.inPack ? file.inPackTags(enabledTags) : !onlyPackFiles;
}

bool KodProject::Action::init()
{
  // The manifest comes first because the flags of filesOfInterest are indexes into its file list.
  kop = project.initKop();
  if (!kop) return false;
  return initFilesOfInterest();
}

bool KodProject::Action::initFilesOfInterest()
{
  // Repeated from init because this method can also be called on its own, before any manifest is
  // held.
  if (!kop) return false;
  const std::vector<KodKop::File> &files = kop->files;
  // Resizing also clears every flag, so a second call starts from an empty selection instead of
  // adding to the last one.
  filesOfInterest.resize(files.size());
  if (project.onlyChanged())
  {
    // Without a readable previous manifest the initialisation fails; it does not fall back to
    // selecting all files.
    if (!diffFromOldKop(filesOfInterest, nullptr)) return false;
  }
  else
  {
    const KoStrISet tags = project.getEnabledPackTags();
    const bool onlyPacks = project.onlyPacks();
    for (size_t i = 0; i < files.size(); ++i)
      if (packRule(files[i], tags, onlyPacks)) filesOfInterest.set(i);
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (!filesOfInterest.test(i)) KoDebug::out("Skipped file %s", files[i].path.c_str());
  return true;
}

bool KodProject::Action::loadOldKop(KodKop &oldKop)
{
  KoPath path = project.getOldKopPath();
  if (path.empty()) path = kod_get_old_kop_path(project.getKopPath());
  if (!KoFs::fileExists(path))
  {
    KoDebug::out("File %s doesn't exist", path.c_str());
    return false;
  }
  const bool ok = kod_parse_kop(path, oldKop);
  if (!ok) KoDebug::out("Couldn't load %s", path.c_str());
  return ok;
}

bool KodProject::Action::diffFromOldKop(KodBitset &bitset, KodKop *oldKop)
{
  // Gives the reference below something to bind to when no manifest is held. The bitset then has
  // size 0, but the previous manifest is still loaded for the caller.
  static const std::vector<KodKop::File> none;
  const std::vector<KodKop::File> &files = kop ? kop->files : none;
  bitset.resize(files.size());
  KodKop temporary;
  KodKop &previous = oldKop ? *oldKop : temporary;
  // The bitset was sized before this, so on failure or a stop the caller is left with clear flags,
  // not stale ones.
  if (!loadOldKop(previous)) return false;
  if (stoped()) return false;

  const KoStrISet tags = project.getEnabledPackTags();
  const bool onlyPacks = project.onlyPacks();
  // Starts with every file the pack rule admits and loses the unchanged ones below. If a path
  // occurs twice in the manifest, the later index replaces the earlier.
  std::map<KoPath, size_t> byPath;
  for (size_t i = 0; i < files.size(); ++i)
    if (packRule(files[i], tags, onlyPacks)) byPath[files[i].path] = i;
  for (const KodKop::File &old : previous.files)
  {
    auto it = byPath.find(old.path);
    // What survives is new or changed. With a, b and c now, and a previous manifest holding a with
    // the same hash and b with another, only a is erased, so b and c are flagged. A file found
    // only in the previous manifest gets no flag.
    if (it != byPath.end() && files[it->second].hash == old.hash) byPath.erase(it);
  }
  for (const auto &[path, index] : byPath) bitset.set(index);
  return true;
}

bool KodProject::Action::processZip(const KoPath &zipPath, int type)
{
  if (stoped()) return false;
  // Empties the text first, so the names appended below belong to this walk alone.
  project.setErrorDesc("");
  KoDebug::out("Processing %s...", zipPath.c_str());
  ZipArchive archive;
  int error = 0;
  // ZIP_CHECKCONS makes libzip verify the archive's structure and fail on inconsistencies. As
  // ZIP_CREATE is not given, a missing file is an error too.
  archive.za = zip_open(zipPath.c_str(), ZIP_CHECKCONS, &error);
  if (!archive.za)
  {
    KoDebug::out("Couldn't open %s, error %d", zipPath.c_str(), error);
    return false;
  }
  if (stoped()) return false;
  const zip_int64_t count = zip_get_num_entries(archive.za, 0);
  KoDebug::out("%lld files in %s", (long long)count, zipPath.c_str());
  const KoPath base = zipPath.base();
  // Names come from the archive: a folder entry only announces its folder,
  // and a name that could leave the folder refuses the whole archive before
  // anything of it is written.
  std::vector<zip_stat_t> stats;
  std::vector<ZipEntrySize> sizes;
  for (zip_int64_t i = 0; i < count; ++i)
  {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.za, zip_uint64_t(i), 0, &stat) != 0)
    {
      KoDebug::out("Couldn't read %s due to: %s", zipPath.c_str(), zip_strerror(archive.za));
      return false;
    }
    if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) continue;
    const std::string name = stat.name;
    // The name is tested without its trailing slash, so "data/" is judged as "data". A folder name
    // that fails falls through to the next test and refuses the archive.
    if (name.size() > 1 && name.back() == '/' && kod_is_safe_relative(std::string_view(name).substr(0, name.size() - 1)))
    {
      KoDebug::out("Skipped folder entry %s in %s", name.c_str(), zipPath.c_str());
      continue;
    }
    if (!kod_is_safe_relative(name))
    {
      KoDebug::out("Unsafe entry name %s in %s", name.c_str(), zipPath.c_str());
      project.appendErrorDesc("\n" + name);
      return false;
    }
    // The copied stat holds a pointer to a name owned by libzip, valid only while the archive
    // stays open. Keep these entries within the lifetime of archive.
    stats.push_back(stat);
    sizes.push_back(
        {name, uint64_t(stat.size), (stat.valid & ZIP_STAT_COMP_SIZE) ? uint64_t(stat.comp_size) : uint64_t(stat.size)});
  }
  // The last point at which nothing has been handled yet. A stop and a refusal both return false,
  // so a caller that must tell them apart has to ask stoped().
  if (stoped() || !onZipArchive(zipPath, sizes)) return false;
  for (const zip_stat_t &stat : stats)
  {
    if (stoped()) return false;
    const std::string name = stat.name;
    // The position in stats is not the archive index once a folder entry was skipped: with "data/"
    // at 0 and "data/a" at 1, stats[0] has index 1.
    const zip_int64_t i = zip_int64_t(stat.index);

    KoZipEntry entry(zip_fopen_index(archive.za, zip_uint64_t(i), 0));
    if (!entry)
    {
      zip_error_t *e = zip_get_error(archive.za);
      KoDebug::out("Couldn't open file %s in %s. Error %d (%s)", name.c_str(), zipPath.c_str(), zip_error_code_zip(e),
                   zip_error_strerror(e));
      return false;
    }
    const KoPath proposed = KoPath::combine(base, name);
    if (stoped()) return false;
    KoPath target = proposed;
    // The project may redirect the entry; a null answer keeps the proposed path. The target is
    // built before the answer is freed.
    if (IKovala2String *answer = project.onFileUnpack(proposed, KoPath::literal(name), type))
    {
      target = KoPath(answer->string());
      answer->free();
    }
    KoDebug::out("%s translated to %s", proposed.c_str(), target.c_str());
    if (stoped()) return false;
    // Tested after the callback because its answer can point anywhere; the earlier check covered
    // only the name in the archive.
    if (!kod_is_inside(project.getFolder(), target))
    {
      KoDebug::out("Path %s is outside %s", target.c_str(), project.getFolder().c_str());
      project.appendErrorDesc("\n" + target.str());
      return false;
    }
    // Entries handled before a refusal are not undone, so a false result can leave part of the
    // archive processed.
    if (!onZipFile(entry, target, stat, type))
    {
      KoDebug::out("Stop processing %s", zipPath.c_str());
      project.appendErrorDesc("\n" + target.str());
      return false;
    }
  }
  KoDebug::out("%s succesfully done", zipPath.c_str());
  return true;
}

void KodProject::Action::onAlert(const KodAlert &alert)
{
  (void)alert;
}

void KodProject::Action::connectPeers(const std::set<KodEndpoint> &peers)
{
  (void)peers;
}

void KodProject::Action::pause() {}

void KodProject::Action::resume() {}

bool KodProject::Action::isPaused() const
{
  return false;
}

void KodProject::Action::onPackPriorityChanged(const std::string &packName, uint32_t priority)
{
  (void)packName;
  (void)priority;
}

void KodProject::Action::getNetStatus(Kovala2DownloaderNetStatus &out)
{
  out = Kovala2DownloaderNetStatus{};
}

IKovala2DownloaderPeers *KodProject::Action::getPeersInfo()
{
  return nullptr;
}

KodRtti *KodProject::Action::cast(int typeId)
{
  (void)typeId;
  return nullptr;
}

bool KodProject::Action::onZipArchive(const KoPath &zipPath, const std::vector<ZipEntrySize> &entries)
{
  (void)zipPath;
  (void)entries;
  return true;
}

bool KodProject::Action::onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type)
{
  (void)entry;
  (void)target;
  (void)stat;
  (void)type;
  // An action that calls processZip must override this, or the walk ends at the first file entry.
  return false;
}

void KodProject::Action::onStop()
{
  project.onTerminate(this);
}
