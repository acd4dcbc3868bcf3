// Screen capture and event queries on the fixture's Xvfb with Mesa: a back
// buffer cleared in two colours, its top half apart, read back top row
// first in BGRA order; fences that the GPU passes; gamma on Xvfb, where
// XRandR may offer no ramp, changing nothing that is not put back.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <glDrvCmd.h>
#include <linux_main.h>

#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/videoModes.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/settingsBlock.h>

#include <dlfcn.h>
#include <link.h>
#include <string.h>

using namespace drv3d_gl3;

namespace
{
struct Capture : testing::Test
{
  testsupport::SettingsBlock settings{"video{resolution:t=\"640 x 480\";}"};
  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    void *main_wnd = nullptr;
    bool windowed = true;
    ASSERT_TRUE(d3d::init_driver() &&
                d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "capture test", nullptr))
        << d3d::get_last_error();
    testsupport::pin_loaded_libraries();
  }
  void TearDown() override
  {
    if (d3d::is_inited()) d3d::release_driver();
  }
};
} // namespace

TEST_F(Capture, BackBufferTopRowFirstInBgra)
{
  ASSERT_EQ(scr_wd, 640);
  ASSERT_EQ(scr_ht, 480);
  glViewport(0, 0, 640, 480);
  glDisable(GL_DEPTH_TEST);
  glClearColor(1, 0, 0, 1); // red below
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 240, 640, 240); // GL counts from the bottom: the top half
  glClearColor(0, 0, 1, 1);    // blue above
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  int w = 0, h = 0, stride = 0;
  const unsigned char *p = d3d::capture_screen(w, h, stride);
  ASSERT_NE(p, nullptr) << d3d::get_last_error();
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(stride, 2560);
  const unsigned char blue[4] = {255, 0, 0, 255}, red[4] = {0, 0, 255, 255};
  EXPECT_EQ(memcmp(p, blue, 4), 0) << "top left";
  EXPECT_EQ(memcmp(p + 239 * 2560 + 639 * 4, blue, 4), 0) << "last row of the top half";
  EXPECT_EQ(memcmp(p + 240 * 2560, red, 4), 0) << "first row of the bottom half";
  EXPECT_EQ(memcmp(p + 1228800 - 4, red, 4), 0) << "bottom right";

  int format = -1;
  const unsigned char *second = d3d::fast_capture_screen(w, h, stride, format);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(format, 0);
  EXPECT_EQ(memcmp(second, blue, 4), 0);
  d3d::end_fast_capture_screen();
}

TEST_F(Capture, FencesPassAndGammaIsHarmless)
{
  D3dEventQuery *q = d3d::create_event_query();
  EXPECT_TRUE(d3d::get_event_query_status(q, false));
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(d3d::issue_event_query(q));
  EXPECT_TRUE(d3d::get_event_query_status(q, true)) << "a flushing call waits for the GPU to pass";
  ASSERT_TRUE(d3d::issue_event_query(q));
  glFinish();
  EXPECT_TRUE(d3d::get_event_query_status(q, false));
  d3d::release_event_query(q);

  DynTab<String> modes;
  d3d::get_video_modes_list(modes);
  EXPECT_GT(modes.size(), 0);
  // Whatever Xvfb offers, the ramps from before come back at release.
  set_gamma(1.0f);
  EXPECT_FLOAT_EQ(get_current_gamma(), 1.0f);
}
