// Natives of download control and network statistics over the content
// driver. They answer neutral values for now.
#include "natives.h"

using natives::not_available;

void natives::setDownloadFolder(const char *)
{
  not_available("set_download_folder");
}
const char *natives::getDownloadFolder()
{
  return not_available("get_download_folder"), "";
}
void natives::setPacksFolder(const char *)
{
  not_available("set_packs_folder");
}
const char *natives::getPacksFolder()
{
  return not_available("get_packs_folder"), "";
}
void natives::setKopPath(const char *)
{
  not_available("set_kop_path");
}
const char *natives::getKopPath()
{
  return not_available("get_kop_path"), "";
}
void natives::addCacheFolder(const char *)
{
  not_available("add_cache_folder");
}
void natives::setProject(const char *)
{
  not_available("set_project");
}
const char *natives::getProject()
{
  return not_available("get_project"), "";
}
void natives::setTag(const char *)
{
  not_available("set_tag");
}
const char *natives::getTag()
{
  return not_available("get_tag"), "";
}
void natives::setUseReleaseCandidate(bool)
{
  not_available("set_use_release_candidate");
}
bool natives::getUseReleaseCandidate()
{
  return not_available("get_use_release_candidate"), false;
}
void natives::setCheckGameUpdate(bool)
{
  not_available("set_check_game_update");
}
bool natives::getCheckGameUpdate()
{
  return not_available("get_check_game_update"), false;
}
const char *natives::getVersion()
{
  return not_available("get_version"), "";
}
const char *natives::getStatus()
{
  return not_available("get_status"), "";
}
void natives::setError(const char *)
{
  not_available("set_error");
}
const char *natives::getError()
{
  return not_available("get_error"), "";
}
int natives::getProgress()
{
  return not_available("get_progress"), 0;
}
bool natives::getComplete()
{
  return not_available("get_complete"), false;
}
bool natives::startDownloaderProject()
{
  return not_available("start_downloader_project"), false;
}
void natives::checkFiles()
{
  not_available("check_files");
}
bool natives::pauseDownload(bool)
{
  return not_available("pause_download"), false;
}
void natives::setSeedingOn(bool)
{
  not_available("set_seeding_on");
}
const char *natives::getLocalGameVersion()
{
  return not_available("get_local_game_version"), "";
}
const char *natives::getDownSpeedP2p()
{
  return not_available("get_down_speed_p2p"), "";
}
const char *natives::getDownSpeedHttp()
{
  return not_available("get_down_speed_http"), "";
}
const char *natives::getDownSpeedTotal()
{
  return not_available("get_down_speed_total"), "";
}
const char *natives::getUpSpeedTotal()
{
  return not_available("get_up_speed_total"), "";
}
const char *natives::getP2pSeeds()
{
  return not_available("get_p2p_seeds"), "";
}
const char *natives::getHttpSeeds()
{
  return not_available("get_http_seeds"), "";
}
const char *natives::getSeedsTotal()
{
  return not_available("get_seeds_total"), "";
}
void natives::setUtp(bool)
{
  not_available("set_utp");
}
void natives::setUploadLimit(unsigned)
{
  not_available("set_upload_limit");
}
void natives::setDownloadLimit(unsigned)
{
  not_available("set_download_limit");
}
void natives::setDht(bool)
{
  not_available("set_dht");
}
void natives::setPeerExchange(bool)
{
  not_available("set_peer_exchange");
}
void natives::setTrackerExchange(bool)
{
  not_available("set_tracker_exchange");
}
