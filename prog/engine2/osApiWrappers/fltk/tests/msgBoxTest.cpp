// The message box's button sets and results, through a recording dialog.
#include <osApiWrappers/msgBox.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

using testsupport::LogRecorder;

namespace
{
// Checks how the message box turns a flag word into button labels and a dialog answer into a
// result, without opening a window. The fixture swaps in a recording dialog before a test and puts
// the previous one back afterwards. The recorder and the tests share one global record: a test
// sets the answer to give, calls the box, then reads what the dialog received. The last test runs
// outside the fixture, so it goes through the real FLTK dialog.
struct Shown
{
  int calls = 0;
  std::string text, caption, buttons;
  int answer = 0;
};
Shown shown;

int record_dialog(const char *text, const char *caption, const char *b0, const char *b1, const char *b2)
{
  shown.calls++;
  shown.text = text;
  shown.caption = caption;
  shown.buttons.clear();
  // An absent button is recorded as "-", so two buttons give "No|Yes|-|" and a missing label
  // cannot pass for an empty one.
  for (const char *b : {b0, b1, b2}) shown.buttons += std::string(b ? b : "-") + "|";
  return shown.answer;
}

struct MsgBox : testing::Test
{
  os_message_box_dialog_t prev = nullptr;
  void SetUp() override
  {
    // A fresh record per test keeps the call count meaningful; the test for missing arguments
    // expects it to be 0.
    shown = Shown();
    prev = os_message_box_set_dialog(&record_dialog);
  }
  void TearDown() override { os_message_box_set_dialog(prev); }
};
} // namespace

TEST_F(MsgBox, ButtonSetsAndResults)
{
  struct Case
  {
    int flags;
    const char *buttons;
    // In a two-button set the answer 2 has no button and falls back to the result of button 0.
    int results[3]; // for the answers 0, 1, 2
  };
  const Case cases[] = {
      {0, "OK|-|-|", {1, 1, 1}},
      {1, "Cancel|OK|-|", {2, 1, 2}},
      {2, "No|Yes|-|", {2, 1, 2}},
      {3, "Cancel|Retry|-|", {2, 1, 2}},
      {4, "Retry|Abort|Ignore|", {2, 1, 3}},
      {5, "No|Yes|Cancel|", {2, 1, 3}},
      {6, "Try|Cancel|Continue|", {2, 1, 3}},
      {7, "OK|-|-|", {1, 1, 1}},
      {15, "OK|-|-|", {1, 1, 1}},
      {0x12, "No|Yes|-|", {2, 1, 2}}, // only the low four bits choose
      {0x104, "Retry|Abort|Ignore|", {2, 1, 3}},
  };
  for (const Case &c : cases)
    for (int answer = 0; answer < 3; answer++)
    {
      shown.answer = answer;
      EXPECT_EQ(os_message_box("text", "caption", c.flags), c.results[answer]) << "flags " << c.flags << " answer " << answer;
      EXPECT_EQ(shown.buttons, c.buttons) << "flags " << c.flags;
    }
}

TEST_F(MsgBox, TextGoesThroughLiterallyAndIsLogged)
{
  LogRecorder log({LOGLEVEL_DEBUG});
  shown.answer = 1;
  EXPECT_EQ(os_message_box("100%s done %d%%", "Title", 2), 1);
  EXPECT_EQ(shown.text, "100%s done %d%%");
  EXPECT_EQ(shown.caption, "Title");
  EXPECT_TRUE(log.hasText("os_message_box(100%s done %d%%, Title, 2)"));
}

TEST_F(MsgBox, MissingTextOrCaptionFails)
{
  LogRecorder log({LOGLEVEL_DEBUG});
  EXPECT_EQ(os_message_box(nullptr, "caption", 0), GUI_MB_FAIL);
  EXPECT_EQ(os_message_box("text", nullptr, 2), GUI_MB_FAIL);
  EXPECT_EQ(shown.calls, 0);
  auto lines = log.withFmt("%s no text or caption");
  // Stops the test here on a wrong count, before lines[0] is read.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "os_message_box no text or caption");
}

// FLTK itself ends the process when its display does not open; the box
// fails and the program goes on.
TEST(MsgBoxNoDisplay, FailsAndTheProgramGoesOn)
{
  const char *display = getenv("DISPLAY");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = display ? display : "";
  setenv("DISPLAY", ":65535", 1);
  LogRecorder log({LOGLEVEL_DEBUG});
  EXPECT_EQ(os_message_box("text", "caption", 0), GUI_MB_FAIL);
  EXPECT_TRUE(log.hasText("os_message_box: no display to show it on"));
  if (display)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}
