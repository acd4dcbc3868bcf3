// Video start-up without a display: the fatal error, before anything is made.
#include <3d/drv3d.h>

#include <kernel/hooks.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

TEST(VideoStart, NoDisplayIsFatal)
{
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        zgs_fatal_handler = [](const char *msg, const char *, const char *, int)
        {
          fprintf(stderr, "fatal: %s\n", msg);
          return true;
        };
        void *wnd = nullptr;
        bool windowed = true;
        d3d::init_driver();
        d3d::init_video(nullptr, nullptr, windowed, nullptr, 0, wnd, nullptr, nullptr, "no display", nullptr);
        exit(5);
      },
      testing::ExitedWithCode(1), "fatal: cannot connect to X server");
}
