// The driver's window for display tests: one start-up, so every such test
// opens it alike and says why it could not.
#include <testSupport/driverWindow.h>

#include <3d/drv3d.h>
#include <testSupport/fixtureDisplay.h>

namespace testsupport
{
void open_driver_window(const char *title)
{
  ASSERT_FALSE(use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  void *main_wnd = nullptr;
  bool windowed = true;
  ASSERT_TRUE(d3d::init_driver() &&
              d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, title, nullptr))
      << d3d::get_last_error();
  pin_loaded_libraries();
}

void close_driver_window()
{
  if (d3d::is_inited()) d3d::release_driver();
}

DriverWindowTest::DriverWindowTest(const char *window_title, const char *settings_text)
    : settings(settings_text), title(window_title)
{
}

void DriverWindowTest::SetUp()
{
  ASSERT_NO_FATAL_FAILURE(open_driver_window(title));
}

void DriverWindowTest::TearDown()
{
  close_driver_window();
}
} // namespace testsupport
