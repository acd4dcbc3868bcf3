// Natives of download control and network statistics over the content
// driver (app::downloader_project) and the downloader (app::koload).
//
// Each is one read or write of the driver's values under its lock, or one
// call of its operations; the jobs run on the driver's thread and the script
// polls. A text is copied out of the lock before it reaches resultStr, so
// the lock is never held while logging or allocating for the script.
#include "natives.h"

#include <app.h>
#include <downlProject.h>

#include <kernel/log.h>
#include <kovala2.h>

#include <stdio.h>
#include <string>

namespace
{
// The application layer makes the driver before scripts run; without one a
// native answers its neutral value.
DownloaderProject *driver(const char *name)
{
  if (!app::downloader_project) ::debug("script native %s: no downloader project", name);
  return app::downloader_project;
}

IKovala2Downloader *downloader(const char *name)
{
  if (!app::koload) ::debug("script native %s: no downloader", name);
  return app::koload;
}

const char *result(const std::string &text)
{
  return natives::set_result(text.c_str());
}

const char *count_text(int n)
{
  char buf[16];
  snprintf(buf, sizeof(buf), "%d", n);
  return natives::set_result(buf);
}

DownloaderProject::NetStats net_stats(const char *name)
{
  DownloaderProject *dp = driver(name);
  return dp ? dp->getNetStats() : DownloaderProject::NetStats();
}
} // namespace

// ---- folders, project and tag

void natives::setDownloadFolder(const char *path)
{
  if (DownloaderProject *dp = driver("set_download_folder")) dp->setDownloadFolder(path);
}
const char *natives::getDownloadFolder()
{
  DownloaderProject *dp = driver("get_download_folder");
  return result(dp ? dp->getDownloadFolder().str() : "");
}
void natives::setPacksFolder(const char *path)
{
  const KoPath folder(path);
  if (DownloaderProject *dp = driver("set_packs_folder")) dp->setPacksFolder(folder);
}
const char *natives::getPacksFolder()
{
  DownloaderProject *dp = driver("get_packs_folder");
  return result(dp ? dp->getPacksFolder().str() : "");
}
void natives::setKopPath(const char *path)
{
  const KoPath kop(path);
  if (DownloaderProject *dp = driver("set_kop_path")) dp->setKopPath(kop);
}
const char *natives::getKopPath()
{
  DownloaderProject *dp = driver("get_kop_path");
  return result(dp ? dp->getKopPath().str() : "");
}
void natives::addCacheFolder(const char *path)
{
  if (DownloaderProject *dp = driver("add_cache_folder")) dp->addCacheFolder(path);
}
void natives::setProject(const char *name)
{
  if (DownloaderProject *dp = driver("set_project")) dp->setProject(name);
}
const char *natives::getProject()
{
  DownloaderProject *dp = driver("get_project");
  return result(dp ? dp->getProject() : "");
}
void natives::setTag(const char *tag)
{
  const std::string t(tag);
  if (DownloaderProject *dp = driver("set_tag")) dp->setTag(t);
}
const char *natives::getTag()
{
  DownloaderProject *dp = driver("get_tag");
  return result(dp ? dp->getTag() : "");
}

// ---- switches read by the next job

void natives::setUseReleaseCandidate(bool on)
{
  if (DownloaderProject *dp = driver("set_use_release_candidate")) dp->setUseReleaseCandidate(on);
}
bool natives::getUseReleaseCandidate()
{
  DownloaderProject *dp = driver("get_use_release_candidate");
  return dp && dp->getUseReleaseCandidate();
}
void natives::setCheckGameUpdate(bool on)
{
  if (DownloaderProject *dp = driver("set_check_game_update")) dp->setCheckGameUpdate(on);
}
bool natives::getCheckGameUpdate()
{
  DownloaderProject *dp = driver("get_check_game_update");
  return dp ? dp->getCheckGameUpdate() : true;
}
void natives::setSeedingOn(bool on)
{
  if (DownloaderProject *dp = driver("set_seeding_on")) dp->seedingOn = on;
}

// ---- what the jobs report

const char *natives::getVersion()
{
  DownloaderProject *dp = driver("get_version");
  return result(dp ? dp->getVersion() : "");
}
const char *natives::getStatus()
{
  DownloaderProject *dp = driver("get_status");
  return result(dp ? dp->getStatusText() : "");
}
void natives::setError(const char *text)
{
  const std::string t(text);
  if (DownloaderProject *dp = driver("set_error")) dp->setErrorText(t);
}
const char *natives::getError()
{
  DownloaderProject *dp = driver("get_error");
  return result(dp ? dp->getErrorText() : "");
}
int natives::getProgress()
{
  DownloaderProject *dp = driver("get_progress");
  return dp ? dp->getProgress() : 0;
}
bool natives::getComplete()
{
  DownloaderProject *dp = driver("get_complete");
  return dp && dp->isComplete();
}

// ---- jobs

// False when no project is set: the driver then starts nothing. While a job
// runs the driver refuses a second one with its line and this still answers
// true, the job the script asked for being under way.
bool natives::startDownloaderProject()
{
  if (!app::downloader_project) app::downloader_project = new DownloaderProject();
  DownloaderProject *dp = app::downloader_project;
  const bool hasProject = !dp->getProject().empty();
  dp->run();
  return hasProject;
}
void natives::checkFiles()
{
  if (app::downloader_project) app::downloader_project->checkFiles();
}
bool natives::pauseDownload(bool pause)
{
  DownloaderProject *dp = driver("pause_download");
  IKovala2DownloaderProject *project = dp ? dp->registeredProject : nullptr;
  if (!project)
  {
    ::debug("pause_download: no download project registered yet");
    return false;
  }
  return pause ? project->pause() : project->resume();
}

const char *natives::getLocalGameVersion()
{
  DownloaderProject *dp = driver("get_local_game_version");
  if (!dp || !app::kovala2) return set_result("");
  // Two copies: neither text may share the other's buffer.
  const std::string folder = dp->getDownloadFolder().str();
  const std::string project = dp->getProject();
  IKovala2Binary *out = nullptr;
  const Kovala2Status status = app::kovala2->item()->getLocalVersionSync(folder.c_str(), project.c_str(), &out);
  std::string version;
  if (status == KOVALA2_OK && out)
  {
    if (out->data() && out->size()) version.assign(out->data(), out->size());
    out->free();
  }
  return result(version);
}

// ---- network statistics: one snapshot of the record, formatted outside the lock

const char *natives::getDownSpeedP2p()
{
  return result(net_stats("get_down_speed_p2p").downSpeedP2p);
}
const char *natives::getDownSpeedHttp()
{
  return result(net_stats("get_down_speed_http").downSpeedHttp);
}
const char *natives::getDownSpeedTotal()
{
  return result(net_stats("get_down_speed_total").downSpeedTotal);
}
const char *natives::getUpSpeedTotal()
{
  return result(net_stats("get_up_speed_total").upSpeedTotal);
}
const char *natives::getP2pSeeds()
{
  return count_text(net_stats("get_p2p_seeds").p2pSeeds);
}
const char *natives::getHttpSeeds()
{
  return count_text(net_stats("get_http_seeds").httpSeeds);
}
const char *natives::getSeedsTotal()
{
  // One snapshot: both counts from the same publication.
  const DownloaderProject::NetStats n = net_stats("get_seeds_total");
  return count_text(n.p2pSeeds + n.httpSeeds);
}

// ---- transfer settings: handed to the downloader as they are

void natives::setUtp(bool on)
{
  if (IKovala2Downloader *d = downloader("set_utp")) d->setUTP(on);
}
void natives::setUploadLimit(unsigned limit)
{
  if (IKovala2Downloader *d = downloader("set_upload_limit")) d->setUploadLimit(limit);
}
void natives::setDownloadLimit(unsigned limit)
{
  if (IKovala2Downloader *d = downloader("set_download_limit")) d->setDownloadLimit(limit);
}
void natives::setDht(bool on)
{
  if (IKovala2Downloader *d = downloader("set_dht")) d->setDHT(on);
}
void natives::setPeerExchange(bool on)
{
  if (IKovala2Downloader *d = downloader("set_peer_exchange")) d->setPeerExchange(on);
}
void natives::setTrackerExchange(bool on)
{
  if (IKovala2Downloader *d = downloader("set_tracker_exchange")) d->setTrackerExchange(on);
}
