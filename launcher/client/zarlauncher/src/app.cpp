// The application layer: start-up and shutdown of the launcher's services.
#include "app.h"

#include "crashHooks.h"
#include "downlProject.h"
#include "fileManager.h"
#include "localize.h"
#include "osLinux.h"
#include "statSender.h"
#include "statWebServer.h"

#include <coreUtil/localization.h>
#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <kovala2.h>

#include "koFs.h"
#include "koStr.h"
#include "koWatchdog.h"

#include <openssl/bn.h>

#include <ctype.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

String ostrelUserId, ostrelToken;

namespace app
{
KoPath current_dir;
KoEvent stop_evt;
DataBlock *config = nullptr;
AppProperties *properties = nullptr;
int return_code = 0;
std::string start_failure;
bool restart_on_exit = false;
bool exit_requested = false;
KoWatchdog *watchdog = nullptr;
FileManager *file_manager = nullptr;
StatSender *stat_sender = nullptr;
DownloaderProject *downloader_project = nullptr;
IKovala2Session *kovala2 = nullptr;
IKovala2Downloader *koload = nullptr;
ServiceSettings services;

namespace
{
const char DEFAULT_REG_KEY[] = "Software\\Torvex\\Default";
const unsigned WATCHDOG_LIMIT_SECONDS = 30;
const int THREAD_STOP_MS = 1000;
const int DEFAULT_WEB_STATUS_PORT = 23456;
// The launcher's image, relative to the launcher folder.
const char IMAGE_PATH[] = "launcher.vromfs.bin";

DataBlock properties_blk(tmpmem, DataBlock::defaultHashBucketSizeExp);
AppProperties app_properties;
KoPath config_file;
// False while a damaged "config.blk" could not be moved aside.
bool config_saveable = true;
StatSender stat_sender_object;

// What the status server reads: the content driver's current job and the
// launcher's images.
struct StatusSources final : StatWebServer::IProjectSource, StatWebServer::IPageSource
{
  IKovala2DownloaderProject *registeredProject() override
  {
    return downloader_project ? downloader_project->registeredProject : nullptr;
  }
  bool getFile(const char *name, const char *&data, int &size) override
  {
    MemGeneralLoadCB *f = file_manager ? file_manager->getFileHandle(name) : nullptr;
    if (!f) return false;
    data = (const char *)f->data();
    size = f->size();
    return true;
  }
};
StatusSources status_sources;

// The crash hooks' view of this layer.
void crash_watchdog(bool on)
{
  watchdog_enable(on);
}
void crash_error_box(const char *caption, const char *text)
{
  os::error_message(text, caption);
}
bool crash_stat()
{
  if (!stat_sender) return false;
  stat_sender->send({StatsdStat{"on_crash.occurences", 1, StatsdStat::COUNTER}});
  return true;
}
const char *crash_exe_version()
{
  static String version;
  String *v = os::get_exe_version(nullptr, '.');
  version.setStr(v->str());
  delete v;
  return version.str();
}

// Saves through a temporary file renamed over the old one, so that a failed
// write never leaves a truncated "config.blk".
bool save_blk_atomically(const DataBlock &blk, const KoPath &path)
{
  const std::string temp = path.str() + ".tmp";
  if (blk.saveToTextFile(temp.c_str()) && rename(temp.c_str(), path.c_str()) == 0) return true;
  remove(temp.c_str());
  return false;
}

// "config.blk" into `config`. A first start has none; one that does not
// load is moved aside to "config.blk.bak" before the defaults are written
// over it at exit, so that nothing the user had is lost.
void load_config()
{
  config_saveable = true;
  if (!KoFs::fileExists(config_file))
  {
    debug("No config.blk found");
    return;
  }
  if (config->load(config_file.c_str())) return;
  config->reset();
  debug("Failed to load config.blk");
  const std::string backup = config_file.str() + ".bak";
  if (rename(config_file.c_str(), backup.c_str()) == 0)
    debug("config.blk kept as %s", backup.c_str());
  else
  {
    // Saving now would replace the only copy.
    config_saveable = false;
    debug("Couldn't keep config.blk as %s", backup.c_str());
  }
}

// A port from the configuration; anything but 1 to 65535 is logged and
// gives the default.
int port_setting(const DataBlock &blk, const char *name, int def)
{
  const int port = blk.getInt(name, def);
  if (port >= 1 && port <= 65535) return port;
  debug("%s %d is not a port, using %d", name, port, def);
  return def;
}

void choose_language()
{
  const char *regKey = app_properties.regKey.str();
  const std::string cfgLang = config->getStr("language", "");
  const char *regValue = os::get_reg_string(regKey, "language", nullptr);
  const std::string regLang = regValue ? regValue : get_default_lang(properties_blk);
  if (cfgLang.empty())
  {
    debug("No language in config.blk. Using registry value");
    app_properties.language.setStr(regLang.c_str());
    return;
  }
  if (cfgLang != regLang)
  {
    debug("config.blk language %s doesn't match registry value %s. Overwriting registry with blk value", cfgLang.c_str(),
          regLang.c_str());
    os::set_reg_string(regKey, "language", cfgLang.c_str());
  }
  debug("Registry and BLK language are the same");
  app_properties.language.setStr(cfgLang.c_str());
}

void set_update_cookie()
{
  const char *regKey = app_properties.regKey.str();
  if (os::get_reg_int(regKey, "UpdateCookie", -1) != -1) return;
  // 0xFFFFFF9F = 100 * 42949672 - 1: drawing below it keeps the buckets even.
  uint32_t v = 0xFFFFFFFFu;
  BIGNUM *bn = BN_new();
  while (bn && v > 0xFFFFFF9Fu)
  {
    if (!BN_rand(bn, 32, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)) break;
    v = (uint32_t)BN_get_word(bn);
  }
  BN_free(bn);
  if (v > 0xFFFFFF9Fu) return; // no random numbers: leave the cookie for the next start
  os::set_reg_int(regKey, "UpdateCookie", int(v / 42949672u));
}

// The program of "execute" must lie inside the launcher folder.
void read_execute_option(const KoConfig &cmd)
{
  const std::string text = cmd.getStr("execute");
  if (text.empty()) return;
  const size_t space = text.find(' ');
  const std::string program = text.substr(0, space);
  app_properties.executeArgs.setStr(space == std::string::npos ? "" : text.c_str() + space + 1);
  if (program.empty()) return;
  // An absolute program stays what it is, and is then judged like any other.
  KoPath path = KoPath(program).full() ? KoPath(program) : KoPath::combine(current_dir, program);
  path.simplify();
  const KoPath rel = KoPath::relative(path, current_dir);
  bool inside = !rel.empty() && !rel.full();
  for (const KoPath &part : rel.tree())
    if (part.file() == "..") inside = false;
  if (inside)
  {
    app_properties.executePath.setStr(path.c_str());
    debug("After all we execute \"%s\" %s", path.c_str(), app_properties.executeArgs.str());
  }
  else
    debug("\"execute\" contains path \"%s\" outside folder %s", path.c_str(), current_dir.c_str());
}

void read_services(const DataBlock &cfg)
{
  const DataBlock *b = cfg.getBlockByName("services");
  if (!b) return;
  ServiceSettings &s = services;
  s.kopUrl = b->getStr("kopUrl", s.kopUrl.c_str());
  s.versionUrl = b->getStr("versionUrl", s.versionUrl.c_str());
  s.cdnConfUrl = b->getStr("cdnConfUrl", s.cdnConfUrl.c_str());
  s.tracker = b->getStr("tracker", s.tracker.c_str());
  s.retracker = b->getStr("retracker", s.retracker.c_str());
  s.statsdHost = b->getStr("statsdHost", s.statsdHost.c_str());
  s.statsdPort = port_setting(*b, "statsdPort", s.statsdPort);
  s.listenInterface = b->getStr("listenInterface", s.listenInterface.c_str());
  s.portMapping = b->getBool("portMapping", s.portMapping);
  s.dht = b->getBool("dht", s.dht);
  s.lsd = b->getBool("lsd", s.lsd);
  if (b->findParam("dhtRouter") >= 0)
  {
    s.dhtRouterSet = true;
    s.dhtRouter = b->getStr("dhtRouter", "");
  }
  const int stall = b->getInt("stallTimeout", s.stallTimeout);
  if (stall > 0)
    s.stallTimeout = stall;
  else
    debug("stallTimeout %d is no time, using %d", stall, s.stallTimeout);
  s.caCertificates.clear();
  for (int i = b->findBlock("caCertificate"); i >= 0; i = b->findBlock("caCertificate", i))
  {
    const DataBlock *ca = b->getBlock(i);
    const std::string host = ca->getStr("host", ""), file = ca->getStr("file", "");
    if (host.empty() || file.empty())
    {
      debug("services: a caCertificate block needs a host and a file");
      continue;
    }
    const KoPath pem = KoPath(file).full() ? KoPath(file) : KoPath::combine(current_dir, file);
    s.caCertificates.emplace_back(host, pem.c_str());
  }
  // Both or neither: a range with one end refused is no range.
  const int from = b->getInt("portFrom", s.portFrom), to = b->getInt("portTo", s.portTo);
  if ((from || to) && (from < 1 || to > 65535 || to < from))
    debug("portFrom %d and portTo %d are no port range, using the downloader's", from, to);
  else
    s.portFrom = from, s.portTo = to;
}

void apply_services()
{
  const ServiceSettings &s = services;
  if (!s.kopUrl.empty()) kovala2->setOptionStringSync(KOVALA2_OPT_KOP_URL, s.kopUrl.c_str());
  if (!s.versionUrl.empty()) kovala2->setOptionStringSync(KOVALA2_OPT_GAME_VERSION_URL, s.versionUrl.c_str());
  for (const auto &ca : s.caCertificates)
  {
    const char *pair[] = {ca.first.c_str(), ca.second.c_str()};
    if (kovala2->setOptionStringsSync(KOVALA2_OPT_CA_CERTIFICATE, pair, 2) != KOVALA2_OK)
      debug("services: the CA certificate %s for %s was refused", pair[1], pair[0]);
  }
  if (s.portFrom > 0 && s.portTo >= s.portFrom) koload->setLookupPorts(uint16_t(s.portFrom), uint16_t(s.portTo));
  koload->setDHT(s.dht);
  koload->setLSD(s.lsd);
  koload->setStatsUrl(s.statsdHost.c_str(), uint16_t(s.statsdPort));
  if (!s.listenInterface.empty()) koload->setListenInterface(s.listenInterface.c_str());
  koload->setPortMapping(s.portMapping);
  if (s.dhtRouterSet) koload->setDhtRouter(s.dhtRouter.c_str());
  // The speed limit holds for sources on this machine and the LAN too.
  koload->setLimitLocalPeers(true);
  koload->setStallTimeout(unsigned(s.stallTimeout));
  stat_sender_object.setServer(s.statsdHost.c_str(), uint16_t(s.statsdPort));
}

// The two passes over "app_properties.blk": the first for the registry key
// and the language, the second, final one with its "@loc:" markers replaced.
bool load_app_properties()
{
  MemGeneralLoadCB *propsStream = file_manager->getFileHandle("app_properties.blk");
  const std::string image = KoPath::combine(KoFs::getCurrentDir(), IMAGE_PATH).str();
  if (!propsStream)
  {
    debug("no app_properties.blk");
    if (file_manager->source() != FileManager::Source::NONE)
      start_failure = "app_properties.blk is missing from its image " + image;
    else if (KoFs::fileExists(KoPath(image)))
      start_failure = image + " is no launcher image: it does not load, and app_properties.blk is read from it";
    else
      start_failure = "its image " + image + " is missing: app_properties.blk is read from it";
    return false;
  }
  properties_blk.reset();
  properties_blk.loadFromStream(*propsStream, "app_properties.blk");
  app_properties.regKey.setStr(properties_blk.getStr("regKey", DEFAULT_REG_KEY));

  choose_language();
  debug("Current language is %s", app_properties.language.str());

  propsStream = file_manager->getFileHandle("app_properties.blk");
  MemGeneralLoadCB *csv = file_manager->getFileHandle("main.csv");
  IGenLoad *source = propsStream;
  InPlaceMemLoadCB *localized = nullptr;
  if (csv)
  {
    const char *lang = app_properties.language.empty() ? nullptr : app_properties.language.str();
    load_localization_table_from_csv_V2(csv, lang);
    app_properties.localizationLoaded = true;
    localized = localize_mem(propsStream);
    source = localized;
  }
  else
    app_properties.localizationLoaded = false;

  properties_blk.reset();
  bool loaded = false;
  try
  {
    loaded = properties_blk.loadFromStream(*source, "app_properties.blk");
  }
  catch (...)
  {
    delete localized;
    debug("Couldn't load app_properties.blk, exception occured");
    start_failure = "app_properties.blk in " + image + " cannot be read";
    return false;
  }
  delete localized;
  if (!loaded)
  {
    debug("Couldn't load app_properties.blk");
    start_failure = "app_properties.blk in " + image + " cannot be read: it is no valid BLK";
    return false;
  }

  return true;
}

// The version of "version.txt" in the images, up to its first blank.
void read_launcher_version()
{
  String *exeVersion = os::get_exe_version(nullptr, '.');
  app_properties.version.setStr(exeVersion->str());
  delete exeVersion;
  if (MemGeneralLoadCB *ver = file_manager->getFileHandle("version.txt"); ver && ver->size() > 0)
  {
    std::vector<char> buf(size_t(ver->size()) + 1, 0);
    memcpy(buf.data(), ver->data(), size_t(ver->size()));
    for (char &c : buf)
      if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') c = 0;
    app_properties.version.setStr(buf.data());
    debug("Launcher version %s", app_properties.version.str());
  }
}

void read_run_modes(const KoConfig &cmd)
{
  app_properties.launchedByVexa = cmd.has("vexa");
  app_properties.mandatoryVexaLaunch = os::get_reg_int(app_properties.regKey.str(), "LaunchFromVexa", 0) != 0;
  app_properties.checkForCopy = !cmd.getBool("nocheck");
  app_properties.silentUpdate = cmd.getBool("silentupdate");
  app_properties.uninstall = cmd.getBool("uninstall");
  app_properties.justUpdate = cmd.getBool("justupdate");
}
} // namespace

DataBlock *get_config()
{
  return config;
}
DataBlock *get_properties_blk()
{
  return &properties_blk;
}
const KoPath &config_path()
{
  return config_file;
}

void make_blk_non_fatal()
{
  DataBlock::fatalOnMissingFile = false;
  DataBlock::fatalOnLoadFailed = false;
  DataBlock::fatalOnBadVarType = false;
  DataBlock::fatalOnMissingVar = false;
  DataBlock::allowVarTypeChange = true;
}

void watchdog_enable(bool on)
{
  if (watchdog) watchdog->enabled = on;
}

bool watchdog_enabled()
{
  return watchdog && watchdog->enabled;
}

bool init(KoConfig &cmd)
{
  // Before anything is read: a first start or a damaged file must never end
  // the process inside a data block.
  make_blk_non_fatal();
  return_code = 0;
  crash_hook_services = {&crash_watchdog, &crash_error_box, &crash_stat, &crash_exe_version};
  watchdog = new KoWatchdog(WATCHDOG_LIMIT_SECONDS, false);
  watchdog->start();

  config_file = KoPath::combine(current_dir, "config.blk");

  start_failure.clear();
  debug("Launcher vrom path: %s", IMAGE_PATH);
  file_manager = new FileManager(IMAGE_PATH);

  config = new DataBlock(tmpmem, DataBlock::defaultHashBucketSizeExp);
  properties = &app_properties;
  load_config();
  app_properties.noLauncherBlock = config->getBlockByName("launcher") == nullptr;

  if (!load_app_properties())
  {
    return_code = 1;
    return false;
  }

  app_properties.size = properties_blk.getIPoint2("size", IPoint2{900, 700});
  app_properties.bitmaskFile.setStr("bitmask.bmp");
  app_properties.appId.setStr(properties_blk.getStr("appId", "-"));
  debug("Launcher application ID: %s", app_properties.appId.str());

  read_launcher_version();

  app_properties.caption.setStr(properties_blk.getStr("caption", ""));
  app_properties.exePath.setStr(KoPath::combine(current_dir, KoFs::getCurrentExePath().file().str()).c_str());
  app_properties.launcherDir.setStr(current_dir.c_str());
  app_properties.icon.setStr(properties_blk.getStr("icon", ""));

  read_run_modes(cmd);

  app_properties.executePath.setStr("");
  app_properties.executeArgs.setStr("");
  debug("Done initializing app properties and config");

  if (strcmp(app_properties.appId.str(), "-") != 0) reconfigure_breakpad("QuelmarchZaLauncher", app_properties.version.str());

  debug("Mandatory launch from Vexa: %d", app_properties.mandatoryVexaLaunch ? 1 : 0);
  debug("Is launched by Vexa: %d", app_properties.launchedByVexa ? 1 : 0);
  if (app_properties.mandatoryVexaLaunch && !app_properties.launchedByVexa)
  {
    debug("Note: the launcher was not launched from Vexa. It will exit and launch Vexa which in turn will relaunch this "
          "launcher.");
    watchdog->enabled = false;
    os::launch_from_vexa();
    return_code = 0;
    watchdog->enabled = true;
    return false;
  }

  if (app_properties.checkForCopy)
  {
    debug("Checking for copy...");
    if (os::is_another_instance_running())
    {
      debug("Already running instance found");
      start_failure = "another launcher runs on this folder, " + std::string(current_dir.c_str());
      return_code = 0;
      return false;
    }
  }

  set_update_cookie();

  if (app_properties.justUpdate)
  {
    debug("Just update mode on");
    return_code = 100;
    app_properties.silentUpdate = true;
    read_execute_option(cmd);
  }

  if (config->getBool("webStatusEnabled", false))
  {
    debug("Web UI enabled");
    StatWebServer::projects = &status_sources;
    StatWebServer::pages = &status_sources;
    const int port = port_setting(*config, "webStatusPort", DEFAULT_WEB_STATUS_PORT);
    debug("Web UI port %d", port);
    StatWebServer::start(port);
  }
  else
    debug("Web UI disabled");

  if (os::reg_value_exists(app_properties.regKey.str(), "StartupWithWindows"))
  {
    config->setBool("launcher/startup_with_windows", true);
    os::delete_reg_value(app_properties.regKey.str(), "StartupWithWindows");
  }

  debug("Launching Koload");
  read_services(*config);
  kovala2 = kovala2_create_session(nullptr);
  koload = kovala2_create_downloader();
  apply_services();
  stat_sender_object.setAppId(app_properties.appId.str());
  stat_sender_object.init();
  stat_sender = &stat_sender_object;
  downloader_project = new DownloaderProject();
  return true;
}

void shutdown(bool save_config)
{
  debug("Application layer shutdown started");
  // Nothing below may be cut short by the hang watchdog: the waits are
  // bounded, and "config.blk" must be saved. Its thread is asked to end now,
  // so that it has ended on its own by the time it is shut down below.
  if (watchdog)
  {
    watchdog->enabled = false;
    watchdog->stop();
  }
  if (app_properties.justUpdate && return_code != 0)
  {
    app_properties.executePath.setStr("");
    app_properties.executeArgs.setStr("");
  }

  if (downloader_project)
  {
    downloader_project->shutdown(THREAD_STOP_MS);
    downloader_project->shutdownKoloadProject();
    delete downloader_project;
    downloader_project = nullptr;
  }
  if (koload) koload->free();
  koload = nullptr;
  debug("Koload has been freed");
  if (kovala2) kovala2->free();
  kovala2 = nullptr;
  debug("Kovala2 has been freed");
  if (StatWebServer::active) StatWebServer::stop();

  if (config)
  {
    if (save_config)
    {
      debug("Saving config");
      if (!config_saveable)
        debug("Not saving config: the damaged %s could not be kept aside", config_file.c_str());
      else if (!save_blk_atomically(*config, config_file))
        debug("Couldn't save %s", config_file.c_str());
    }
    delete config;
    config = nullptr;
  }

  delete file_manager;
  file_manager = nullptr;

  if (watchdog)
  {
    watchdog->shutdown(THREAD_STOP_MS);
    delete watchdog;
    watchdog = nullptr;
  }

  if (!app_properties.executePath.empty())
  {
    std::vector<std::string> args;
    tokenize(app_properties.executeArgs.str(), args, ' ');
    const size_t shown = args.size();
    std::string logged = app_properties.executeArgs.str();
    if (!ostrelUserId.empty() && !ostrelToken.empty())
    {
      // Each value is one argument of its own; one with blanks or control
      // characters could smuggle further arguments and is not passed.
      auto plain = [](const char *s)
      {
        for (; *s; s++)
          if (isspace((unsigned char)*s) || iscntrl((unsigned char)*s)) return false;
        return true;
      };
      if (plain(ostrelUserId.str()) && plain(ostrelToken.str()))
      {
        args.insert(args.end(), {"-ostrel_user_id", ostrelUserId.str(), "-ostrel_token", ostrelToken.str()});
        if (!logged.empty()) logged += " ";
        logged += std::string("-ostrel_user_id ") + ostrelUserId.str() + " -ostrel_token ***";
      }
      else
        debug("Partner user id or token holds blanks or control characters: not passed on");
    }
    debug("Running executable after app shutdown: \"%s %s\"", app_properties.executePath.str(), logged.c_str());
    restart_on_exit = false;
    // The token goes last and is never logged.
    os::shell_execute_argv(app_properties.executePath.str(), args, nullptr, shown + 2);
  }

  stat_sender_object.shutdown();
  stat_sender = nullptr;
  debug("Application layer shutdown finished");
}

bool real_path_in_launcher_dir(const char *program, std::string &real)
{
  if (!program || !*program || current_dir.empty()) return false;
  const KoPath path = KoPath(program).full() ? KoPath(program) : KoPath::combine(current_dir, program);
  char *prog = ::realpath(path.c_str(), nullptr);
  char *dir = ::realpath(current_dir.c_str(), nullptr);
  bool inside = false;
  if (prog && dir)
  {
    const size_t n = strlen(dir);
    // The folder itself is no program; "/" holds everything.
    if (n == 1)
      inside = prog[1] != 0;
    else
      inside = strncmp(prog, dir, n) == 0 && prog[n] == '/' && prog[n + 1];
    if (inside) real = prog;
  }
  free(prog);
  free(dir);
  return inside;
}
} // namespace app

void get_app_settings(const KoPath &settings_path, const KoPath &version_path, app::AppSettings &out)
{
  app::make_blk_non_fatal();
  DataBlock blk(tmpmem, DataBlock::defaultHashBucketSizeExp);
  if (blk.load(settings_path.c_str()))
  {
    out.width = blk.getInt("width", 900);
    out.height = blk.getInt("height", 700);
    out.id.setStr(blk.getStr("id_win32", ""));
  }
  else
    debug("Couldn't read or parse %s", settings_path.c_str());
  KoBytes bytes;
  if (KoFs::loadFile(version_path, bytes))
    out.version.setStr(KoStr::trim(std::string(bytes.begin(), bytes.end())).c_str());
  else
    debug("Couldn't read %s", version_path.c_str());
}
