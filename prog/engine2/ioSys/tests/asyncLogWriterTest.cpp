// The log writing its files through the asynchronous writer: order under
// batching, the append-mode reopen after close_debug_files, and the stdio path
// that stays when no writer is installed or the writer cannot open a file.
#include <ioSys/asyncLogWriter.h>

#include <kernel/log.h>
#include <osApiWrappers/dbgStr.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ftw.h>
#include <regex>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::poll_until;
using testsupport::read_file;
using testsupport::TempDir;

namespace
{
// Records what the log asks of the opener and hands the call on to `next`.
struct OpenerSpy
{
  static inline DbgStream *(*next)(const char *, bool) = nullptr;
  static inline std::vector<bool> appends;
  static inline int streams = 0;
  static DbgStream *open(const char *path, bool append)
  {
    appends.push_back(append);
    DbgStream *s = next ? next(path, append) : nullptr;
    streams += s != nullptr;
    return s;
  }
};

DbgStream *refuse_to_open(const char *, bool)
{
  return nullptr;
}

enum class Opener
{
  Async,   // install_async_log_writer
  Refused, // an opener that gives no stream: stdio takes over
  None,    // nothing installed: stdio
};

class AsyncLogWriterTest : public testing::TestWithParam<Opener>
{
protected:
  void SetUp() override
  {
    set_debug_console_handle(ZAR_NO_CONSOLE);
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, nullptr, 0);
    debug_log_stream_opener = nullptr;
    OpenerSpy::appends.clear();
    OpenerSpy::streams = 0;
    OpenerSpy::next = nullptr;
    if (GetParam() == Opener::Async)
    {
      install_async_log_writer();
      OpenerSpy::next = debug_log_stream_opener;
    }
    else if (GetParam() == Opener::Refused)
      OpenerSpy::next = refuse_to_open;
    if (GetParam() != Opener::None) debug_log_stream_opener = OpenerSpy::open;
    path = dir.path + "/logs/game.log";
  }
  void TearDown() override
  {
    close_debug_files();
    start_classic_debug_system(nullptr);
    debug_log_stream_opener = nullptr;
  }
  // Debug-level lines without time stamps carry no prefix: the file holds
  // exactly the messages.
  void start(bool append = false) { start_classic_debug_system(path.c_str(), false, false, 0, append); }
  std::string body()
  {
    flush_debug_file();
    std::string t = read_file(path);
    size_t p = t.find("\n\n");
    return p == std::string::npos ? t : t.substr(p + 2);
  }
  // Opener calls the log made and how many of them gave a stream.
  void expect_opens(std::vector<bool> appends)
  {
    if (GetParam() == Opener::None) return;
    EXPECT_EQ(OpenerSpy::appends, appends);
    EXPECT_EQ(OpenerSpy::streams, GetParam() == Opener::Async ? (int)appends.size() : 0);
  }

  TempDir dir;
  std::string path;
};

// Lines of about 100 bytes, enough of them to pass the writer's 128 KiB batch
// limit several times, so writes are batched and the caller waits for room.
std::string numbered(int from, int to)
{
  std::string s;
  const std::string pad(90, '.');
  for (int i = from; i < to; i++) s += "line " + std::to_string(i) + " " + pad + "\n";
  return s;
}
void log_numbered(int from, int to)
{
  const std::string pad(90, '.');
  for (int i = from; i < to; i++) debug("line %d %s", i, pad.c_str());
}
} // namespace

TEST_P(AsyncLogWriterTest, LinesLandInOrderAndTheReopenAppendsAfterClose)
{
  start();
  log_numbered(0, 4000);
  EXPECT_EQ(body(), numbered(0, 4000));
  expect_opens({false});

  // Closing writes the write-time report and leaves the file complete on disk.
  close_debug_files();
  const std::string closed = read_file(path);
  ASSERT_TRUE(closed.find("BUILD TIMESTAMP:   ") == 0) << closed.substr(0, 80);
  const std::string head = closed.substr(0, closed.find("\n\n") + 2);
  ASSERT_EQ(closed.substr(head.size(), numbered(0, 4000).size()), numbered(0, 4000));
  EXPECT_TRUE(std::regex_match(closed.substr(head.size() + numbered(0, 4000).size()),
                               std::regex("max log write time -?\\d+ us, average \\d+ us in 4000 calls\n")))
      << closed.substr(head.size() + numbered(0, 4000).size());

  // The next line reopens in append mode: a separator, no second header.
  log_numbered(4000, 6000);
  flush_debug_file();
  EXPECT_EQ(read_file(path), closed + "\n-------\n\n" + numbered(4000, 6000));
  expect_opens({false, true});

  // A second close and reopen appends again.
  close_debug_files();
  const std::string closed2 = read_file(path);
  ASSERT_EQ(closed2.compare(0, closed.size(), closed), 0);
  debug("last");
  flush_debug_file();
  EXPECT_EQ(read_file(path), closed2 + "\n-------\n\nlast\n");
  expect_opens({false, true, true});
}

TEST_P(AsyncLogWriterTest, AnAppendingStartKeepsTheEarlierFile)
{
  ASSERT_EQ(mkdir((dir.path + "/logs").c_str(), 0755), 0);
  std::ofstream(path, std::ios::binary) << "earlier run\n";
  start(true);
  debug("this run");
  flush_debug_file();
  const std::string header = std::string("BUILD TIMESTAMP:   ") + zarvo_exe_build_date + " " + zarvo_exe_build_time + "\n\n";
  EXPECT_EQ(read_file(path), "earlier run\n\n-------\n\n" + header + "this run\n");
  expect_opens({true});
}

TEST_P(AsyncLogWriterTest, LinesFromThreadsStayWholeAndInOrder)
{
  start();
  debug("started"); // the file opens on the first message, before other threads log
  constexpr int THREADS = 4, LINES = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back(
        [t]
        {
          const std::string pad(60, 'a' + t);
          for (int i = 0; i < LINES; i++) debug("t%d %d %s", t, i, pad.c_str());
        });
  for (auto &th : threads) th.join();

  std::istringstream in(body());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "started");
  int next[THREADS] = {};
  const std::regex form("t(\\d) (\\d+) ([a-d]{60})");
  while (std::getline(in, line))
  {
    if (line.rfind("---$", 0) == 0) continue; // a thread's first-line announcement
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    int t = std::stoi(m[1]);
    ASSERT_EQ(std::stoi(m[2]), next[t]) << line;
    ASSERT_EQ(m[3].str(), std::string(60, 'a' + t)) << line;
    next[t]++;
  }
  for (int t = 0; t < THREADS; t++) EXPECT_EQ(next[t], LINES) << "thread " << t;
}

// A program that ends without closing the log still leaves every line in the
// file, as it would through stdio.
TEST(AsyncLogWriter, LinesStillCollectingAtExitReachTheFile)
{
  TempDir dir;
  const std::string path = dir.path + "/exit.log";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
    set_debug_console_handle(ZAR_NO_CONSOLE);
    install_async_log_writer();
    start_classic_debug_system(path.c_str(), false);
    log_numbered(0, 4000);
    exit(0);
  }
  int status = -1;
  if (!poll_until([&] { return waitpid(pid, &status, WNOHANG) != 0; }, 20000) || !WIFEXITED(status))
  {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the child did not exit";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string t = read_file(path);
  EXPECT_EQ(t.substr(t.find("\n\n") + 2), numbered(0, 4000));
}

INSTANTIATE_TEST_SUITE_P(Openers, AsyncLogWriterTest, testing::Values(Opener::Async, Opener::Refused, Opener::None),
                         [](const testing::TestParamInfo<Opener> &i) {
                           return i.param == Opener::Async ? "Async" : i.param == Opener::Refused ? "Refused" : "Stdio";
                         });
