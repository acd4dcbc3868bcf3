// The launcher's application layer: it starts and stops the process-wide
// services (watchdog, file images, "config.blk", "app_properties.blk",
// language and localisation, emulated-registry values, run modes, the
// updater's session and downloader, the metrics sender and the content
// driver) and holds them in the app:: globals that the rest reaches.
#pragma once

#include <math/point2.h>
#include <util/str.h>

#include "koConfig.h"
#include "koEvent.h"
#include "koPath.h"

#include <string>
#include <utility>
#include <vector>

class DataBlock;
class DownloaderProject;
class FileManager;
class IKovala2Downloader;
class IKovala2Session;
class KoWatchdog;
class StatSender;

namespace app
{
struct AppProperties
{
  String appId;
  String language;
  String caption;
  String exePath;
  String launcherDir;
  String gameBundlePath, gameIcnsPath, gameInfoPlistPath;
  String icon;
  String regKey;
  String version;
  String bitmaskFile;
  String executePath;
  String executeArgs;
  IPoint2 size = IPoint2{0, 0};
  bool localizationLoaded = false;
  bool noLauncherBlock = false;
  bool silentUpdate = false;
  bool justUpdate = false;
  bool launchedByVexa = false;
  bool mandatoryVexaLaunch = false;
  bool checkForCopy = false;
  bool uninstall = false;
  bool joystickActive = false;
};

struct AppSettings
{
  String id;
  String version;
  int width = 0;
  int height = 0;
};

// Addresses of the outside services and the downloader's network switches,
// from the optional block "services" of "config.blk"; empty texts keep the
// library's own defaults.
struct ServiceSettings
{
  std::string kopUrl, versionUrl;
  std::string cdnConfUrl = "https://kopmaster.torvex.example/launcher/cdn_conf.php";
  std::string tracker = "udp://tracker.torvex.example:27022/announce";
  std::string retracker = "http://retracker.local/announce";
  // Empty: no metrics server, and no metrics sent.
  std::string statsdHost;
  int statsdPort = 20010;
  std::string listenInterface;
  bool portMapping = true;
  bool dht = true;
  bool lsd = true;
  bool dhtRouterSet = false;
  std::string dhtRouter;
  int portFrom = 0, portTo = 0;
  // Seconds without download progress before a download ends in error.
  int stallTimeout = 120;
  // "caCertificate" blocks: a host and a PEM file (relative to the launcher
  // folder) whose CA alone is trusted for that host.
  std::vector<std::pair<std::string, std::string>> caCertificates;
};

extern KoPath current_dir;
extern KoEvent stop_evt;
extern DataBlock *config;
extern AppProperties *properties;
extern int return_code;
// Why init returned false, in the user's words (the file missing and where
// it was looked for); empty when it did not or gave no reason.
extern std::string start_failure;
extern bool restart_on_exit;
extern bool exit_requested;
extern KoWatchdog *watchdog;
extern FileManager *file_manager;
extern StatSender *stat_sender;
extern DownloaderProject *downloader_project;
extern IKovala2Session *kovala2;
extern IKovala2Downloader *koload;
extern ServiceSettings services;

bool init(KoConfig &cmd);
void shutdown(bool save_config);
DataBlock *get_config();
DataBlock *get_properties_blk();
// The path "config.blk" is read from and saved to.
const KoPath &config_path();

// Makes every data-block load and lookup non-fatal, as the launcher runs:
// failures are logged and the operation goes on.
void make_blk_non_fatal();

// Switches the hang watchdog's counting off or on again.
void watchdog_enable(bool on);
bool watchdog_enabled();

// The real path of `program` (a relative one taken from current_dir) when it
// exists and lies inside current_dir, symbolic links resolved on both sides.
bool real_path_in_launcher_dir(const char *program, std::string &real);
} // namespace app

extern String ostrelUserId, ostrelToken;

void get_app_settings(const KoPath &settings_path, const KoPath &version_path, app::AppSettings &out);
