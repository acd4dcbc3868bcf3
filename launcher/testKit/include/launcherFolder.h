// Test support: a temporary launcher folder made the current folder (the
// emulated registry and the launcher image are found there), with the
// installed-projects store under it (XDG_CONFIG_HOME), the loose assets
// folder "launcher.vromfs.bin/" and a "config.blk". Restores the previous
// folder and environment when it ends.
#pragma once

#include <testSupport/tempDir.h>

#include <string>
#include <utility>
#include <vector>

namespace launchertest
{
class LauncherFolder
{
public:
  LauncherFolder();
  ~LauncherFolder();
  LauncherFolder(const LauncherFolder &) = delete;
  LauncherFolder &operator=(const LauncherFolder &) = delete;

  const std::string &path() const { return dir.path; }
  std::string file(const std::string &rel) const { return dir.path + "/" + rel; }
  std::string put(const std::string &rel, const std::string &content) const;
  // An asset of the loose assets folder.
  std::string asset(const std::string &name, const std::string &content) const;
  std::string read(const std::string &rel) const;
  bool exists(const std::string &rel) const;
  // "launcher.vromfs.bin" for the real window: the "torvex" application
  // properties (caption "Torvex Launcher", a 320 x 240 window) unless
  // `files` has its own "app_properties.blk", the GUI shader dump (with
  // `effects`, the one that has the effects' classes too) under every level
  // name and `files` under "dorovi/".
  static const char *const WINDOW_PROPERTIES;
  bool putWindowImage(const std::vector<std::pair<std::string, std::string>> &files, std::string *err,
                      bool effects = false) const;

  // A "services" block keeping everything on 127.0.0.1, for config.blk.
  static std::string servicesBlock(const std::string &kop_url, const std::string &version_url, const std::string &cdn_url,
                                   int statsd_port);

  testsupport::TempDir dir;

private:
  std::string previousDir, previousXdg;
  bool hadXdg = false;
};

// The application layer and its file manager leave the launcher image
// mounted for the process: drops every mount that holds the image.
void unmount_launcher_image();
} // namespace launchertest
