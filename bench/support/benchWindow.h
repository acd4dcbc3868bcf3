// The window a GL benchmark draws into: the fixture's display, the settings
// block with the resolution, the 3D driver and a windowed video mode.
#pragma once

#include <3d/drv3d.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <testSupport/fixtureDisplay.h>

#include <string>

namespace bench
{
// False without a display or when the driver does not start. `settings`
// stays installed as the settings block and must outlive the run.
inline bool open_bench_window(DataBlock &settings, const char *resolution)
{
  if (testsupport::use_fixture_display().empty()) return false;
  const std::string config = std::string("video{resolution:t=\"") + resolution + "\";}";
  settings.loadText(config.c_str(), (int)config.size());
  zgs_set_settings(&settings);
  void *wnd = nullptr;
  bool windowed = true;
  return d3d::init_driver() && d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "bench", nullptr);
}
} // namespace bench
