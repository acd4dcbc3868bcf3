// The 3D driver with its window on the Xvfb fixture's display, for the tests
// that draw through the real driver. The calls report through gtest; a test
// calls them through ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <testSupport/settingsBlock.h>

namespace testsupport
{
// Takes the fixture's display, starts the driver and opens its window, sized
// by the installed settings' video resolution and captioned `title`; then
// pins the loaded libraries (fixtureDisplay.h says why).
void open_driver_window(const char *title);
// Releases the driver, when it is up.
void close_driver_window();

// A fixture whose every test runs in a fresh window of the driver, with
// `settings` installed for the test. A test's own TearDown frees what it
// keeps in the driver, then calls this one.
class DriverWindowTest : public testing::Test
{
protected:
  explicit DriverWindowTest(const char *window_title, const char *settings_text = "video{resolution:t=\"800 x 600\";}");
  void SetUp() override;
  void TearDown() override;

  SettingsBlock settings;

private:
  const char *title;
};
} // namespace testsupport
