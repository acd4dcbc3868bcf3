// Temporary launcher folders for the launcher's tests.
#include "launcherFolder.h"

#include "app.h"
#include "launcherMain.h"
#include "osLinux.h"

#include <ioSys/virtualRomFs.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/vromfsWriter.h>
#include <osApiWrappers/basePath.h>

#include "koDebug.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace launchertest
{
// Turns a temporary folder into the launcher's working folder and points the process's settings at
// it. The current folder, the environment and app::services belong to the whole process, so two of
// these objects should not be alive at once unless they are nested. The constructor saves the
// folder and XDG_CONFIG_HOME for the destructor to put back, while app::services is simply set
// anew each time. The remaining methods write and read files below the folder, as a loose assets
// folder or as a packed image under the same name.
LauncherFolder::LauncherFolder()
{
  char cwd[4096];
  if (!getcwd(cwd, sizeof(cwd))) throw std::runtime_error("no current folder");
  previousDir = cwd;
  // hadXdg keeps a variable that was unset apart from one that was empty, so the destructor can
  // restore either.
  if (const char *x = getenv("XDG_CONFIG_HOME")) hadXdg = true, previousXdg = x;
  std::filesystem::create_directories(dir.path + "/xdg");
  setenv("XDG_CONFIG_HOME", (dir.path + "/xdg").c_str(), 1);
  if (chdir(dir.path.c_str()) != 0) throw std::runtime_error("cannot enter " + dir.path);
  // LAUNCHER_TEST_LOG=<file> keeps the engine log of a run for a look.
  static const bool logged =
      getenv("LAUNCHER_TEST_LOG") && (start_classic_debug_system(getenv("LAUNCHER_TEST_LOG"), true, false, 0, true), true);
  (void)logged;
  KoDebug::setExternalDebug(&kovala_debug_to_log);
  os::reset_registry();
  // As the process entry leaves it: relative names are found from the current folder.
  static const bool basePath = zd_add_base_path("") >= 0;
  (void)basePath;
  app::make_blk_non_fatal();
  // Nothing of a test may reach outside this machine, not even a name lookup.
  app::services = app::ServiceSettings();
  app::services.cdnConfUrl = "http://127.0.0.1:9/launcher/cdn_conf.php";
  app::services.tracker.clear();
  app::services.retracker.clear();
  app::services.listenInterface = "127.0.0.1";
  app::services.portMapping = false;
  app::services.dht = app::services.lsd = false;
  app::services.dhtRouterSet = true;
  app::services.dhtRouter.clear();
  app::current_dir = KoPath(dir.path);
}

LauncherFolder::~LauncherFolder()
{
  os::reset_registry();
  // Runs before the members are destroyed, so the process has left the folder by the time dir
  // ends. A destructor cannot usefully throw, and going on in the wrong folder would mislead later
  // tests, hence the abort.
  if (chdir(previousDir.c_str()) != 0) abort();
  if (hadXdg)
    setenv("XDG_CONFIG_HOME", previousXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// Creates missing parent folders, replaces an existing file and returns the full path.
std::string LauncherFolder::put(const std::string &rel, const std::string &content) const
{
  const std::string p = file(rel);
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

const char *const LauncherFolder::WINDOW_PROPERTIES =
    "appId:t=\"torvex\"\ncaption:t=\"Torvex Launcher\"\nshaders:t=\"dorovi/gui\"\n"
    "video{resolution:t=\"320 x 240\"}\n";

bool LauncherFolder::putWindowImage(const std::vector<std::pair<std::string, std::string>> &files, std::string *err,
                                    bool effects) const
{
  testsupport::Bytes dump;
  // A failed dump returns before anything on disk is touched.
  if (!(effects ? testsupport::build_gui_fx_shader_dump(dump, err) : testsupport::build_gui_shader_dump(dump, err))) return false;
  testsupport::VromfsWriter image;
  // The caller's own properties take the place of the default ones.
  bool ownProps = false;
  for (const auto &f : files) ownProps = ownProps || f.first == "app_properties.blk";
  if (!ownProps) image.add("dorovi/app_properties.blk", WINDOW_PROPERTIES);
  // A name such as "script.nut" is stored as "dorovi/script.nut", the entry that
  // unmount_launcher_image looks for.
  for (const auto &f : files) image.add("dorovi/" + f.first, f.second);
  // Under every level name: the driver picks the level. The images keep
  // their names in lower case.
  for (const char *level : {"ps20", "ps2b", "ps2a", "ps30", "ps40", "ps41", "ps50"})
    image.add(std::string("dorovi/guigl.") + level + ".shdump.bin", std::string(dump.begin(), dump.end()));
  // The loose assets folder has the same name, and a file cannot be written over a folder. Assets
  // put there before are lost.
  std::filesystem::remove_all(file("launcher.vromfs.bin"));
  dir.put("launcher.vromfs.bin", image.image());
  return true;
}

std::string LauncherFolder::asset(const std::string &name, const std::string &content) const
{
  return put("launcher.vromfs.bin/" + name, content);
}

// A missing file reads as "", just like an empty one; exists tells them apart.
std::string LauncherFolder::read(const std::string &rel) const
{
  std::ifstream in(file(rel), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool LauncherFolder::exists(const std::string &rel) const
{
  return std::filesystem::exists(file(rel));
}

std::string LauncherFolder::servicesBlock(const std::string &kop_url, const std::string &version_url, const std::string &cdn_url,
                                          int statsd_port)
{
  // Gives a process its own ten ports: for process 1234 the remainder 234 gives 41000 + 4680 =
  // 45680, so 45680 to 45689. Processes whose numbers differ by a multiple of 500 share a range.
  const int base = 41000 + (getpid() % 500) * 20;
  std::ostringstream s;
  s << "services{\n"
    << "  kopUrl:t=\"" << kop_url << "\"\n"
    << "  versionUrl:t=\"" << version_url << "\"\n"
    << "  cdnConfUrl:t=\"" << cdn_url << "\"\n"
    << "  tracker:t=\"\"\n  retracker:t=\"\"\n"
    << "  statsdHost:t=\"127.0.0.1\"\n  statsdPort:i=" << statsd_port << "\n"
    << "  listenInterface:t=\"127.0.0.1\"\n  portMapping:b=no\n  dht:b=no\n  lsd:b=no\n  dhtRouter:t=\"\"\n"
    << "  portFrom:i=" << base << "\n  portTo:i=" << base + 9 << "\n"
    << "}\n";
  return s.str();
}
void unmount_launcher_image()
{
  VirtualRomFsData *fs = nullptr;
  // The image may be mounted more than once, so the lookup repeats until no mount has the script.
  // An image without "dorovi/script.nut" is not found and stays.
  while (vromfs_get_file_data("dorovi/script.nut", &fs).data() && fs)
  {
    // Unmounted before its memory is freed, or later lookups would read freed memory.
    remove_vromfs(fs);
    midmem->free(fs);
  }
}
} // namespace launchertest
