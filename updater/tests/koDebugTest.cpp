// The library log: sinks, line ends, thread prefix and raw blocks.
#include "koDebug.h"
#include "koLogCapture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdio.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::mutex redirectMutex;
// A sink is a plain function pointer and cannot capture anything, so its record is global. It
// outlives a test, and whoever uses it has to clear it first.
std::vector<std::string> redirected;
void redirectSink(const char *text)
{
  std::lock_guard<std::mutex> g(redirectMutex);
  redirected.push_back(text);
}
// Does nothing; the swap test needs only its address.
void otherSink(const char *) {}

// A sink that logs again: the recursive log lock must let it through.
void reentrantSink(const char *text)
{
  // The text check ends the recursion: the nested call brings "inner" and a line end back to this
  // sink, and neither logs again.
  if (std::string(text) == "outer") KoDebug::out("inner");
}
} // namespace

TEST(KoDebugTest, LineAndLineEndGoToSinksInSeparateCalls)
{
  KoLogCapture log;
  redirected.clear();
  KoDebug::redirectDebug(&redirectSink);
  KoDebug::out("%s", "abc");
  // The redirect sink is library-wide, so it is taken out again before the next test.
  KoDebug::redirectDebug(nullptr);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"abc", "\n"}));
  EXPECT_EQ(redirected, (std::vector<std::string>{"abc", "\n"}));

  log.clear();
  KoDebug::appendNewLineExternal = false;
  KoDebug::out("x=%d", 42);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"x=42"}));
}

TEST(KoDebugTest, EmptyTextEmitsNothing)
{
  KoLogCapture log;
  // The formatted result decides, not the format string: when it is empty, no line end is sent
  // either.
  KoDebug::out("%s", "");
  KoDebug::push("%s", "");
  KoDebug::out(nullptr);
  EXPECT_TRUE(log.calls().empty());
}

TEST(KoDebugTest, NoSinkDropsTheLine)
{
  KoLogCapture log;
  KoDebugSink prev = KoDebug::setExternalDebug(nullptr);
  KoDebug::out("dropped");
  KoDebug::outTab("dropped", 7);
  // Puts back the capture's sink, which was the one installed before.
  KoDebug::setExternalDebug(prev);
  EXPECT_TRUE(log.calls().empty());
}

TEST(KoDebugTest, LongLineIsFormattedWhole)
{
  KoLogCapture log;
  std::string big(5000, 'q');
  KoDebug::out("<%s>", big.c_str());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "<" + big + ">");
}

TEST(KoDebugTest, ThreadPrefix)
{
  KoLogCapture log;
  KoDebug::debugThreads = true;
  unsigned long id = 0;
  std::thread t(
      [&]
      {
        // pthread_self() names the calling thread, so the id must be read inside the worker.
        id = (unsigned long)pthread_self();
        KoDebug::push("from %s", "worker");
      });
  // The join must come before id is read below; it orders the worker's write before that read.
  t.join();
  char expected[128];
  snprintf(expected, sizeof(expected), "[Thread %lx] from worker", id);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{expected}));
}

TEST(KoDebugTest, SinkSwapReturnsPrevious)
{
  KoLogCapture log;
  KoDebugSink prev = KoDebug::setExternalDebug(&otherSink);
  EXPECT_NE(prev, nullptr);
  EXPECT_EQ(KoDebug::setExternalDebug(prev), &otherSink);
  // Expects that no redirect sink is installed, so every test that sets one has to remove it.
  EXPECT_EQ(KoDebug::redirectDebug(&redirectSink), nullptr);
  EXPECT_EQ(KoDebug::redirectDebug(nullptr), &redirectSink);
}

TEST(KoDebugTest, SinkMayLogAgain)
{
  KoLogCapture log;
  KoDebug::redirectDebug(&reentrantSink);
  KoDebug::out("outer");
  KoDebug::redirectDebug(nullptr);
  // The redirect sink runs before the capture's sink. While it handles "outer" it logs "inner",
  // which thus reaches the capture first.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"inner", "outer"}));
}

TEST(KoDebugTest, OutTabFlattensBytes)
{
  KoLogCapture log;
  // Tab, CR, LF, 0xC3 and the zero each become one space, while 127 is kept. The cast is needed
  // because 0xC3 does not fit a signed char inside braces.
  const char raw[] = {'a', '\t', 'b', '\r', '\n', 'c', char(0xC3), '\0', 'd', 127};
  KoDebug::outTab(raw, sizeof(raw));
  // The line end travels in the same call for a short block.
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"a b  c  d\x7f\n"}));

  log.clear();
  KoDebug::appendNewLineExternal = false;
  KoDebug::outTab("xy", 2);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"xy"}));

  log.clear();
  KoDebug::outTab("xy", 0);
  EXPECT_TRUE(log.calls().empty());
}

TEST(KoDebugTest, OutTabCutsAt1024Bytes)
{
  KoLogCapture log;
  std::string block(2000, 'z');
  // Index 1023 is the last byte kept and 1024 the first one cut, so the line end must turn into a
  // space and "Q" must not show up.
  block[1023] = '\n';
  block[1024] = 'Q';
  KoDebug::outTab(block.data(), unsigned(block.size()));
  std::string expected(1024, 'z');
  expected[1023] = ' ';
  EXPECT_EQ(log.calls(), (std::vector<std::string>{expected, "\n"}));

  // Exactly 1024 bytes is a full block too; with the flag off the line end
  // call carries an empty text.
  log.clear();
  KoDebug::appendNewLineExternal = false;
  KoDebug::outTab(block.data(), 1024);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{expected, ""}));
}

TEST(KoDebugTest, ConcurrentLinesDoNotInterleave)
{
  KoLogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(
        [t]
        {
          for (int i = 0; i < 200; ++i) KoDebug::out("t%d line %d", t, i);
        });
  for (std::thread &t : threads) t.join();
  std::vector<std::string> calls = log.calls();
  // 4 threads times 200 lines times 2 calls, text and line end. Were the two calls not kept
  // together, the strict alternation checked below would break.
  ASSERT_EQ(calls.size(), 1600u);
  for (size_t i = 0; i < calls.size(); i += 2)
  {
    EXPECT_EQ(calls[i][0], 't');
    EXPECT_EQ(calls[i + 1], "\n");
  }
}
