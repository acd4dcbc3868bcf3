// The clipboard against another X client on the fixture's Xvfb: xclip reads
// what we set and offers text we paste; a silent owner is given up after 1 s.
#include <osApiWrappers/clipboard.h>
#include <osApiWrappers/x11Window.h>

#include <osApiWrappers/process.h>
#include <kernel/refTime.h>

#include <testSupport/drivenClock.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/pollUntil.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
// Runs a shell command on a thread while the main thread pumps the event
// loop (so we can answer it); returns its output.
std::string run_pumping(const std::string &cmd)
{
  std::atomic<bool> done{false};
  std::string out;
  std::thread t(
      [&]
      {
        if (FILE *p = popen(cmd.c_str(), "r"))
        {
          char buf[256];
          size_t n;
          while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
          pclose(p);
        }
        done = true;
      });
  EXPECT_TRUE(testsupport::poll_until(
      [&]
      {
        workcycle_internal::idle_loop();
        return done.load();
      }))
      << cmd;
  t.join();
  return out;
}

Window owner_of_clipboard(Display *d)
{
  return XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
}

struct Clipboard : testing::Test
{
  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    ASSERT_TRUE(x11_open_main_window("clipboard test"));
  }
  void TearDown() override { x11_close_main_window(); }
};
} // namespace

TEST_F(Clipboard, XclipReadsOurTextAndWeReadItBack)
{
  const std::string text = "clip \xC3\xBC\xE2\x82\xAC text";
  EXPECT_TRUE(clipboard::set_clipboard_utf8_text(text.c_str()));
  EXPECT_EQ(run_pumping("timeout 10 xclip -o -selection clipboard"), text);
  EXPECT_EQ(run_pumping("timeout 10 xclip -o -selection primary"), text);
  for (int i = 0; i < 2; i++)
  {
    char buf[64] = {};
    ASSERT_TRUE(clipboard::get_clipboard_utf8_text(buf, sizeof(buf)));
    EXPECT_EQ(buf, text);
  }
  char small[5];
  ASSERT_TRUE(clipboard::get_clipboard_utf8_text(small, sizeof(small)));
  EXPECT_STREQ(small, "clip");
  char b[4];
  EXPECT_FALSE(clipboard::get_clipboard_ansi_text(b, 4));
}

TEST_F(Clipboard, TextOfferedByXclipIsPasted)
{
  clipboard::set_clipboard_utf8_text("ours");
  Display *d = workcycle_internal::get_root_display();
  Window self = *(Window *)win32_get_main_wnd();
  std::thread offer([] { system("printf 'from xclip \\303\\251' | timeout 10 xclip -quiet -i -selection clipboard -loops 1"); });
  ASSERT_TRUE(testsupport::poll_until(
      [&]
      {
        workcycle_internal::idle_loop();
        return owner_of_clipboard(d) != self;
      }))
      << "xclip did not take the selection";
  char buf[64] = {};
  EXPECT_TRUE(clipboard::get_clipboard_utf8_text(buf, sizeof(buf)));
  EXPECT_STREQ(buf, "from xclip \xC3\xA9");
  offer.join();
}

TEST_F(Clipboard, SilentOwnerGivesFalseAndKeepsTheSelection)
{
  // Another client that takes the selection and never answers a request.
  Display *other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  Window silent = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
  XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), silent, CurrentTime);
  XSync(other, False);

  Display *d = workcycle_internal::get_root_display();
  ASSERT_EQ(owner_of_clipboard(d), silent);
  char buf[16] = "unchanged";
  // The second of waiting passes on a clock that moves 10 ms at each look.
  int ms = 0;
  {
    testsupport::DrivenClock clock;
    clock.stepEachRead(10 * 100000);
    const int t0 = get_time_msec();
    EXPECT_FALSE(clipboard::get_clipboard_utf8_text(buf, sizeof(buf)));
    ms = get_time_msec() - t0;
  }
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 2000);
  EXPECT_EQ(owner_of_clipboard(d), silent) << "the read must not take the clipboard over";
  XDestroyWindow(other, silent);
  XCloseDisplay(other);
}
