// Video start-up without a display: the fatal error, before anything is made,
// after a line on stderr that says why (the fatal error goes to the log only).
#include <3d/drv3d.h>

#include <kernel/hooks.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

TEST(VideoStart, NoDisplayIsFatalAndSaysWhy)
{
  const struct
  {
    const char *display;
    const char *said;
  } cases[] = {
      {nullptr, "cannot connect to X server: DISPLAY is not set"},
      {":999", "cannot connect to X server at DISPLAY=\":999\""},
  };
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          if (c.display)
            setenv("DISPLAY", c.display, 1);
          else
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
        testing::ExitedWithCode(1), std::string(c.said) + "\nfatal: cannot connect to X server");
}
