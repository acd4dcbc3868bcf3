// The driver's video, started once for every GL benchmark of this program
// that needs it (on the display of scripts/xvfbFixture.sh, see bench.sh).
#pragma once

#include <3d/drv3d.h>
#include <testSupport/fixtureDisplay.h>

inline bool driver_video_started()
{
  static const bool ok = []
  {
    if (testsupport::use_fixture_display().empty()) return false;
    void *wnd = nullptr;
    bool windowed = true;
    return d3d::init_driver() && d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "bench", nullptr);
  }();
  return ok;
}
