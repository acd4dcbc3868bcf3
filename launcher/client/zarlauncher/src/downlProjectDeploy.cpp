// DownloaderProject: folders and names, the cache folders, uninstall, the
// deploy accounting in the emulated registry, progress metrics and the
// files-status block.
#include "downlProject.h"

#include "app.h"
#include "osLinux.h"
#include "statSender.h"

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include "koFs.h"

#include <openssl/evp.h>

#include <stdio.h>
#include <time.h>

namespace
{
// Termination and a finished uninstall both release the wait, so uninstall() returns even if only
// one of them arrives. Neither sets a result, and uninstall() reports none.
class UninstallCb : public DownProjectCb
{
public:
  using DownProjectCb::DownProjectCb;
  void onActionTerminated() override { doneEvent.set(); }
  void onUninstallDone() override { doneEvent.set(); }
};

// A relative folder is taken from the launcher's directory, or from the current one while the
// properties are not loaded. The path is simplified so that setDownloadFolder() can tell an
// unchanged folder by comparing strings. Null is handled as an empty name.
KoPath absolute_in_launcher_dir(const char *folder)
{
  KoPath p(folder ? folder : "");
  if (!p.full()) p = KoPath::combine(app::properties ? KoPath(app::properties->launcherDir.str()) : app::current_dir, p.str());
  p.simplify();
  return p;
}

// An unset and an empty setting both mean "production", so the statistics prefix does not end in a
// bare dot.
std::string circuit_setting()
{
  const char *c = app::config ? app::config->getStr("curCircuitSel", "production") : "production";
  return c && *c ? c : "production";
}

std::string reg_key_root()
{
  return app::properties ? app::properties->regKey.str() : "Software\\Torvex\\Default";
}
} // namespace

// The result names the project's registry key, so a change to its form would cut the launcher off
// from values already stored.
std::string md5_str(const char *text)
{
  if (!text || !*text) return std::string(32, '0');
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text, strlen(text), md, &n, EVP_md5(), nullptr);
  std::string out;
  char hex[3];
  for (unsigned i = 0; i < n; i++)
  {
    // Two digits for each byte, so 10 is written "0a" and the 16 bytes of an MD5 digest give 32
    // characters.
    snprintf(hex, sizeof(hex), "%02x", md[i]);
    out += hex;
  }
  return out;
}

// The folder and the paths derived from it change together under the lock. For project "demo" and
// folder /games/zar they become /games/zar/demo.kop and /games/zar/content.
void DownloaderProject::setDownloadFolder(const char *folder)
{
  section.lock();
  const KoPath p = absolute_in_launcher_dir(folder);
  debug("Download folder is set to %s", p.c_str());
  if (!(downloadFolder.get() == p.str()))
  {
    kopPath = KoPath::combine(p, project.get());
    kopPath.setExt(".kop");
    downloadFolder.set(p);
    packsFolder = KoPath::combine(p, "content");
    debug("Packs folder is set to %s", packsFolder.c_str());
  }
  section.unlock();
}

void DownloaderProject::setProject(const char *name)
{
  section.lock();
  const std::string n = name ? name : "";
  // Both setters rebuild kopPath from the other's current value, so the project and the folder can
  // be set in either order.
  kopPath = KoPath::combine(downloadFolder.get(), n);
  kopPath.setExt(".kop");
  project.set(n);
  // The circuit is read at this moment: "demo" on "production" gives "demo.production", and a
  // later change of the setting shows only after the next call.
  statsPrefix = n + "." + circuit_setting();
  section.unlock();
}

void DownloaderProject::addCacheFolder(const char *folder)
{
  section.lock();
  cacheFolders.insert(absolute_in_launcher_dir(folder));
  section.unlock();
}

bool DownloaderProject::createFolders()
{
  debug("Creating folders...");
  const KoPath d = getDownloadFolder();
  if (!KoFs::dirExists(d) && !KoFs::createTree(d))
  {
    debug("Couldn't create download folder %s", d.c_str());
    return false;
  }
  return KoFs::dirExists(d);
}

bool DownloaderProject::kopExists()
{
  return KoFs::fileExists(getKopPath());
}

void DownloaderProject::removeCache()
{
  section.lock();
  // The folders are copied so that the lock is not held during the slow deletion. Files go first,
  // then directories; a failure is logged and the rest is still tried.
  const std::set<KoPath> folders = cacheFolders;
  section.unlock();
  for (const KoPath &folder : folders)
  {
    const std::set<KoPath> files = KoFs::findFiles(folder, "*", true);
    const std::set<KoPath> dirs = KoFs::findDirs(folder, "*", true);
    for (const KoPath &f : files)
      if (!KoFs::removeFile(f)) debug("Couldn't remove file %s", f.c_str());
    // Walking backwards removes "a/b" before "a", as a directory must be empty to go. This relies
    // on the set's order placing a parent ahead of its children.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
      if (!KoFs::removeDir(*it)) debug("Couldn't remove folder %s", it->c_str());
  }
}

void DownloaderProject::uninstall()
{
  debug("Uninstalling game in %s", getDownloadFolder().c_str());
  if (!registeredProject) return;
  UninstallCb cb(&stopEvent);
  proxy.setHandler(&cb);
  registeredProject->uninstall();
  cb.wait();
  proxy.setHandler(nullptr);
}

std::string DownloaderProject::getRegistryKey()
{
  return md5_str(project.get().c_str());
}

std::string DownloaderProject::registryKeyPath()
{
  return reg_key_root() + "\\" + getRegistryKey();
}

// The argument is an amount to add, not a new total: 300 stored and 200 passed gives 500, which is
// both written and returned.
int64_t DownloaderProject::updateTrafficStats(int64_t bytes)
{
  const std::string k = registryKeyPath(), name = project.get() + "DownloadTraffic";
  const int64_t total = os::get_reg_int64(k.c_str(), name.c_str(), 0) + bytes;
  os::set_reg_int64(k.c_str(), name.c_str(), total);
  return total;
}

void DownloaderProject::sendStats(const std::vector<StatsdStat> &stats)
{
  if (app::stat_sender) app::stat_sender->send(stats);
}

void DownloaderProject::startDeploy(bool download, bool update, bool update_kop)
{
  const std::string k = registryKeyPath(), p = project.get();
  const std::string timeName = p + "DownloadTime", trafficName = p + "DownloadTraffic", typeName = p + "DeployType";
  std::string type;
  // The start time alone marks an open deploy. The traffic value is no such sign, because
  // shutdownKoloadProject() can write it again after endDeploy() has removed it; a new deploy
  // therefore resets it to 0.
  if (os::reg_value_exists(k.c_str(), timeName.c_str()))
  {
    // A resumed deploy keeps the type it began with, whatever the present flags say, so its start
    // and its end are counted under the same name.
    type = os::get_reg_string(k.c_str(), typeName.c_str(), "unknown");
    debug("Continuing previously aborted deploy. Restored values are downloadTime: %d, downloadTraffic: %ld, deployType: %s",
          os::get_reg_int(k.c_str(), timeName.c_str(), -1), (long)os::get_reg_int64(k.c_str(), trafficName.c_str(), -1),
          type.c_str());
  }
  else
  {
    debug("This is a new deploy");
    // The first flag that is set wins: download with update_kop is a "clean_install", download
    // alone a "repair", and update overrides both.
    type = update ? "update" : update_kop ? "clean_install" : download ? "repair" : "unknown";
    os::set_reg_int(k.c_str(), timeName.c_str(), (int)time(nullptr));
    os::set_reg_int64(k.c_str(), trafficName.c_str(), 0);
    os::set_reg_string(k.c_str(), typeName.c_str(), type.c_str());
  }
  sendStats({{getStatsPrefix() + ".on_start.deploy." + type + ".occurences", 1, StatsdStat::COUNTER}});
  debug("%s start", p.c_str());
}

void DownloaderProject::endDeploy()
{
  const std::string k = registryKeyPath(), p = project.get();
  const std::string timeName = p + "DownloadTime", trafficName = p + "DownloadTraffic", typeName = p + "DeployType";
  const int start = os::get_reg_int(k.c_str(), timeName.c_str(), 0);
  const std::string type = os::get_reg_string(k.c_str(), typeName.c_str(), "unknown");
  // Without a stored start time there is no duration to report, so the statistics are skipped, but
  // the values are still deleted below.
  if (start != 0)
  {
    Kovala2DownloaderStats stats = {};
    const int64_t bytes = app::koload && app::koload->getStats(&stats) ? stats.downloadedBytes : 0;
    // The total joins this session with the earlier ones and must be taken before the values are
    // deleted.
    const int64_t total = updateTrafficStats(bytes);
    // Wall-clock time since the deploy began, including time the launcher was closed: a start at
    // 1000 and an end at 8200 give 7200 seconds, or 2 hours.
    const int duration = (int)(time(nullptr) - start);
    const std::string base = getStatsPrefix() + ".on_done.deploy." + type;
    sendStats({{base + ".time", duration, StatsdStat::TIMING}, {base + ".size", total >> 10, StatsdStat::GAUGE_INC}});
    debug("Deploy time %d sec (%g hours). Downloaded %d KiB", duration, duration / 3600.0, (int)(total >> 10));
  }
  // Removing the start time closes the deploy; the next startDeploy() then records a new one.
  os::delete_reg_value(k.c_str(), timeName.c_str());
  os::delete_reg_value(k.c_str(), trafficName.c_str());
  os::delete_reg_value(k.c_str(), typeName.c_str());
  debug("%s done", p.c_str());
}

void DownloaderProject::sendOnProgressMetrics()
{
  // The handlers call this on each network status, and all but each sixtieth are dropped here. The
  // pause is tested before the state, so a paused project is counted as paused and not as
  // downloading.
  if (netStatusCount % 60 != 0 || !registeredProject) return;
  const std::string prefix = getStatsPrefix();
  if (registeredProject->isPaused())
    sendStats({{prefix + ".on_progress.paused.occurences", 1, StatsdStat::COUNTER}});
  else if (registeredProject->getState() == KOVALA2_DL_DOWNLOADING)
    sendStats({{prefix + ".on_progress.download.speed.p2p.avg", downloadStats.p2pAvg(60) >> 10, StatsdStat::GAUGE_INC},
               {prefix + ".on_progress.download.speed.http.avg", downloadStats.httpAvg(60) >> 10, StatsdStat::GAUGE_INC},
               {prefix + ".on_progress.download.occurences", 1, StatsdStat::COUNTER}});
  else if (registeredProject->getState() == KOVALA2_DL_SEEDING)
    sendStats({{prefix + ".on_progress.seed.occurences", 1, StatsdStat::COUNTER}});
}

void DownloaderProject::saveFilesStatusBlk()
{
  const KoPath d = getDownloadFolder();
  const std::string p = project.get();
  const KoPath content = KoPath::combine(d, "content");
  if (!KoFs::dirExists(content)) KoFs::createDir(content);
  KoPath target = KoPath::combine(content, p);
  target.setExt(".blk");
  IKovala2Kop *kop = registeredProject ? registeredProject->getKop() : nullptr;
  // Without a project or its manifest nothing is written, and a status file saved earlier stays as
  // it is.
  if (!kop)
  {
    debug("Couldn't get .kop status for loadProject %s", p.c_str());
    return;
  }
  DataBlock blk(tmpmem, DataBlock::defaultHashBucketSizeExp);
  for (uint32_t i = 0; i < kop->getFileCount(); i++)
  {
    const IKovala2KopFile *f = kop->getFile(i);
    if (!f) continue;
    DataBlock *b = blk.addNewBlock("file");
    std::string path = f->getPath() ? f->getPath() : "";
    // Paths are stored with forward slashes: "res\a.bin" becomes "res/a.bin".
    for (char &c : path)
      if (c == '\\') c = '/';
    b->setStr("path", path.c_str());
    b->setInt64("size", f->getSize());
    b->setInt("status", f->getStatus());
    if (f->getTagsCount())
    {
      DataBlock *tags = b->addBlock("tags");
      for (uint32_t t = 0; t < f->getTagsCount(); t++) tags->addStr("tag", f->getTag(t));
    }
  }
  // The file entries come from kop, so it is released only after the loop has finished with them.
  kop->free();
  if (blk.saveToTextFile(target.c_str()))
    debug("%s saved", target.c_str());
  else
    debug("Couldn't save %s", target.c_str());
}
