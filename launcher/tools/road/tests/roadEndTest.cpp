// The road's end-of-run judgement: how the launcher ended and what it logged
// against the verdict.
#include "roadEnd.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace
{
// waitpid's status of an exit with code, or of a kill by signal.
int exited(int code)
{
  // The exit code sits in the second byte of the status, so exited(1) is 256; the mask keeps the
  // one byte that a process can return.
  return (code & 0xff) << 8;
}
int killed(int sig)
{
  // A kill has the signal number in the low bits and no exit code, so killed(SIGKILL) is 9, which
  // the verdict prints as "killed by signal 9".
  return sig;
}

const char CLOSED[] = "demo: closing\n";
const char END[] = "Will exit with code 0\n";
// Holds both "Will exit with code 0" and "Exit with code 0", yet must pass as a single logged
// exit: only the "Will exit" line counts.
const char ENGINE_END[] = "main window close signal received!\n" // the window's close, then the engine's quit
                          "demo: closing\nWill exit with code 0\nExit with code 0\n\n";

// Apart from the clean ends, the rows vary the exit status, the number and code of the logged exit
// lines, the closing line and the saved config. A failing verdict is one full sentence that states
// all of these, also the ones that were right.
TEST(RoadEnd, CleanEndsPassAndEveryFaultIsNamed)
{
  struct Case
  {
    // Goes into the verdict word for word after "after ", so the quotes around "Exit" belong to
    // the value.
    const char *closedBy;
    int status;
    std::string output;
    bool saved;
    const char *verdict; // "" passes
  } cases[] = {
      {"\"Exit\"", exited(0), std::string("x\n") + CLOSED + END, true, ""},
      {"its window's close request", exited(0), ENGINE_END, true, ""},
      {"you", exited(0), ENGINE_END, true, ""},
      {"Ctrl-C", exited(0), ENGINE_END, true, ""},
      // The window manager's close once logged no final line of the launcher.
      {"you", exited(0), "main window close signal received!\ndemo: closing\nExit with code 0\n", true,
       "after you the launcher exited with 0, logged its exit 0 times, ran onApplicationClose 1 times and saved config.blk"},
      {"\"Exit\"", exited(0), std::string(CLOSED) + END + END, true,
       "after \"Exit\" the launcher exited with 0, logged its exit 2 times, ran onApplicationClose 1 times and saved config.blk"},
      {"\"Exit\"", exited(1), std::string(CLOSED) + "Will exit with code 1\n", true,
       "after \"Exit\" the launcher exited with 1, logged its exit 1 times (not with code 0), ran onApplicationClose 1 times and "
       "saved config.blk"},
      {"\"Exit\"", exited(0), std::string(CLOSED) + "Will exit with code 1\n", true,
       "after \"Exit\" the launcher exited with 0, logged its exit 1 times (not with code 0), ran onApplicationClose 1 times and "
       "saved config.blk"},
      {"Ctrl-C", killed(SIGKILL), "demo: closing\n", false,
       "after Ctrl-C the launcher killed by signal 9, logged its exit 0 times, ran onApplicationClose 1 times and did not save "
       "config.blk"},
      {"\"Exit\"", exited(0), END, true,
       "after \"Exit\" the launcher exited with 0, logged its exit 1 times, ran onApplicationClose 0 times and saved config.blk"},
      {"\"Exit\"", exited(0), std::string(CLOSED) + END, false,
       "after \"Exit\" the launcher exited with 0, logged its exit 1 times, ran onApplicationClose 1 times and did not save "
       "config.blk"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.output);
    // The fourth value is the line whose occurrences are reported as runs of onApplicationClose;
    // CLOSED is that line with its newline.
    EXPECT_EQ(road_end_verdict({c.closedBy, c.status, c.output, "demo: closing", c.saved}), c.verdict);
  }
}

// The message may run over several log lines: it ends where the next stamped line begins, and its
// own line break becomes ": ". Without a complete line there is no error yet.
TEST(RoadEnd, TheLaunchersErrorAsTheWindowShowsIt)
{
  struct Case
  {
    std::string output;
    // Offset in output where the search begins. In the row with 30, the 12 characters of stamp and
    // the 18 of "Downloader error: " lie before it, so only the bare message is left and no error
    // is found.
    size_t from;
    const char *error;
  } cases[] = {
      {"  1.00 [D]  Downloading\n  2.50 [D]  Downloader error: Not enough free space\n64.6 MiB needed, 39.0 MiB free\n"
       "  2.51 [D]  An error 3 occured\n",
       0, "Not enough free space: 64.6 MiB needed, 39.0 MiB free"},
      {"  2.50 [D]  Downloader error: The manifest service failed\n  2.51 [D]  next\n", 0, "The manifest service failed"},
      {"  2.50 [D]  Downloader error: Disk error\n", 0, "Disk error"},
      // Before the step began: not this step's.
      {"  2.50 [D]  Downloader error: Disk error\n  3.00 [D]  Downloading\n", 30, ""},
      // Half written: read at the next look.
      {"  2.50 [D]  Downloader error: Not enough", 0, ""},
      {"  1.00 [D]  Downloading\n", 0, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(road_launcher_error(c.output, c.from), c.error);
  }
}
} // namespace
