// The console copy and call-stack text.
#include <osApiWrappers/dbgStr.h>
#include <osApiWrappers/stackHlp.h>

#include <gtest/gtest.h>
#include <string>

namespace
{
// Takes a plain function pointer, so a lambda passed here must not capture. The console is
// detached before the file is read and closed, so later output cannot reach a closed file.
std::string capture(void (*fn)())
{
  FILE *f = tmpfile();
  set_debug_console_handle(f);
  fn();
  set_debug_console_handle(ZAR_NO_CONSOLE);
  // The position after the last write is the number of bytes written. The rewind then also permits
  // the switch from writing to reading.
  std::string out((size_t)ftell(f), 0);
  rewind(f);
  out.resize(fread(out.data(), 1, out.size(), f));
  fclose(f);
  return out;
}
} // namespace

TEST(DebugOutput, ConsoleCopy)
{
  EXPECT_EQ(get_debug_console_handle(), ZAR_NO_CONSOLE);
  out_debug_str("dropped without a console");
  EXPECT_EQ(capture(
                []
                {
                  out_debug_str("one ");
                  out_debug_str_fmt("%d-%s", 2, "three");
                }),
            "one 2-three");
  std::string long_text = capture([] { out_debug_str_fmt("%s", std::string(5000, 'z').c_str()); });
  // Formatted output is cut to 1023 characters, which with the terminator make 1024 bytes.
  EXPECT_EQ(long_text, std::string(1023, 'z'));
}

TEST(StackHelpers, CaptureAndText)
{
  void *frames[64];
  // The end mark in the first slot stops the count at 0, so the uninitialised rest is not read.
  frames[0] = ZAR_STACK_END;
  EXPECT_STREQ(stackhlp_get_call_stack(frames, 64), "Call stack (0 frames):\n");
  EXPECT_STREQ(stackhlp_get_call_stack(frames, 0), "Call stack (0 frames):\n");

  int n = stackhlp_fill_stack(frames, 64);
  ASSERT_GT(n, 1);
  // A spare slot must remain after the captured frames, or frames[n] below would lie outside the
  // array.
  ASSERT_LT(n, 64);
  EXPECT_EQ(frames[n], ZAR_STACK_END);
  std::string text = stackhlp_get_call_stack(frames, 64);
  EXPECT_EQ(text.rfind("Call stack (" + std::to_string(n) + " frames):\n  ", 0), 0u) << text;
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // One line for each frame plus the heading. This needs the whole text to fit the shared buffer,
  // since lines that do not fit are dropped.
  EXPECT_EQ(lines, n + 1);

  // The exact capture reports failure with -1 but still fills in end marks, so the array reads as
  // an empty stack.
  EXPECT_EQ(stackhlp_fill_stack_exact(frames, 4, nullptr), -1);
  EXPECT_EQ(frames[0], ZAR_STACK_END);
  EXPECT_EQ(stackhlp_get_bp(), 0u);
}
