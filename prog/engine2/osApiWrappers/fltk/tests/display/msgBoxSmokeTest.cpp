// Shows one real message box on the fixture's Xvfb and answers it with a key
// press from xdotool, as a user would.
#include <osApiWrappers/msgBox.h>

#include <testSupport/fixtureDisplay.h>

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <stdlib.h>
#include <string>
#include <thread>

namespace
{
// Ends a box that nobody answered, so the test fails instead of hanging.
void close_all_windows(void *)
{
  while (Fl_Window *w = Fl::first_window()) w->hide();
}
} // namespace

TEST(MsgBoxOnDisplay, ReturnPressesTheDefaultButton)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";

  // Waits for the box by its caption, focuses it and presses Return (FLTK's
  // shortcut for the second button, "Yes" here). Every wait is bounded.
  const std::string answer = "timeout 30 sh -c '"
                             "for i in $(seq 1 200); do "
                             "w=$(xdotool search --name \"^Smoke caption$\" 2>/dev/null | head -n1); "
                             "[ -n \"$w\" ] && break; sleep 0.1; done; "
                             "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" && sleep 0.2 && xdotool key Return'";
  int answerRc = -1;
  std::thread answerer([&] { answerRc = system(answer.c_str()); });

  Fl::add_timeout(45.0, &close_all_windows);
  int result = os_message_box("Smoke text, shown as is: 100%s", "Smoke caption", GUI_MB_YES_NO);
  Fl::remove_timeout(&close_all_windows);
  answerer.join();

  EXPECT_EQ(answerRc, 0) << "xdotool could not answer the box";
  EXPECT_EQ(result, GUI_MB_BUTTON_1) << "Return should press \"Yes\"";
}
