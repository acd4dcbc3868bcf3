// A localised question box shown for real on the fixture's Xvfb and answered
// with a key press from xdotool, as a user would; the GUI host's input and
// the watchdog are held off while it is open.
#include "osLinux.h"

#include "guiState.h"

#include <coreUtil/localization.h>
#include <kernel/log.h>
#include <testSupport/fixtureDisplay.h>

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <atomic>
#include <stdlib.h>
#include <string>
#include <thread>

namespace
{
// Hiding a shown window takes it off FLTK's list, so first_window() moves on until it returns null
// and the loop ends. This is the way out if no key ever arrives.
void close_all_windows(void *)
{
  while (Fl_Window *w = Fl::first_window()) w->hide();
}

std::atomic<bool> sawModal{false};
void watch_modal(void *)
{
  // Latched, never cleared here: one 0.05 s tick that finds the flag up is enough, and the box may
  // be gone by the time the test looks.
  if (gui::is_modal_window_active) sawModal = true;
  Fl::repeat_timeout(0.05, &watch_modal);
}
} // namespace

TEST(LocalizedMsgBoxOnDisplay, EscapeAnswersNoAndReturnAnswersYes)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  init_main_thread_id();
  std::string csv = "id;English\nask_text;Update now? 100%s sure\nask_caption;Launcher question\n";
  ASSERT_TRUE(load_localization_table_from_csv_V2(csv.data(), (int)csv.size(), "English"));

  for (const char *key : {"Escape", "Return"})
  {
    // The search makes up to 200 tries 0.1 s apart, about 20 s of sleep, inside the 30 s timeout,
    // which itself ends before the 45 s fallback. The && chain gives a non-zero exit code when no
    // window was found.
    const std::string answer = std::string("timeout 30 sh -c '") +
                               "for i in $(seq 1 200); do "
                               "w=$(xdotool search --name \"^Launcher question$\" 2>/dev/null | head -n1); "
                               "[ -n \"$w\" ] && break; sleep 0.1; done; "
                               "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" && sleep 0.2 && xdotool key " +
                               key + "'";
    int answerRc = -1;
    // question_message holds this thread until the box is answered, so the key press has to come
    // from another one. answerRc may be read only after the join.
    std::thread answerer([&] { answerRc = system(answer.c_str()); });
    sawModal = false;
    Fl::add_timeout(45.0, &close_all_windows);
    Fl::add_timeout(0.05, &watch_modal);
    const bool yes = os::question_message("ask_text", "ask_caption");
    // watch_modal re-arms itself on each tick and would run on into the next pass if it were not
    // removed.
    Fl::remove_timeout(&watch_modal);
    Fl::remove_timeout(&close_all_windows);
    answerer.join();
    EXPECT_EQ(answerRc, 0) << "xdotool could not answer the box";
    EXPECT_EQ(yes, std::string(key) == "Return") << key;
    EXPECT_TRUE(sawModal) << "the GUI host's input is held off while the box is open";
    EXPECT_FALSE(gui::is_modal_window_active);
  }
  shutdown_localization();
}
