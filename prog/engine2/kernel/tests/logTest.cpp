// Log lines against golden text on a frozen clock; files, filters, caps and tails.
#include <kernel/log.h>
#include <generic/zar_genSlice.h>
#include <osApiWrappers/dbgStr.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::AssertRecorder;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace
{
// Milliseconds the log sees as the current time. Stamps show seconds padded to three places and
// hundredths cut, not rounded: 12345 prints as " 12.34" and 5 as "  0.00".
int frozen_ms = 12345;
int frozen_clock()
{
  return frozen_ms;
}

std::string log_text()
{
  // Lines may still sit in the log's buffer, so they are pushed out before the file is read back.
  flush_debug_file();
  return read_file(get_log_filename());
}

// Everything after the "BUILD TIMESTAMP" header.
std::string log_body()
{
  std::string t = log_text();
  // The first blank line ends the header. Without one the whole text is returned, so a mismatch
  // shows what was really written.
  size_t p = t.find("\n\n");
  return p == std::string::npos ? t : t.substr(p + 2);
}

// Gives each test its own log file, a fixed clock, no console and empty tag filters, and puts the
// shared logging state back afterwards.
class LogTest : public testing::Test
{
protected:
  void SetUp() override
  {
    init_main_thread_id();
    debug_internal::set_time_source(frozen_clock);
    // Tests move this value, so it is reset before each one.
    frozen_ms = 12345;
    set_debug_console_handle(ZAR_NO_CONSOLE);
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, nullptr, 0);
    start_classic_debug_system((dir.path + "/log.txt").c_str());
  }
  void TearDown() override
  {
    // The files are closed here because the folder, a member, is deleted only when the fixture is
    // destroyed, after TearDown.
    close_debug_files();
    start_classic_debug_system(nullptr);
    debug_internal::set_time_source(nullptr);
    debug_setup_tags_raw(nullptr, 0, nullptr, 0, nullptr, 0);
    set_debug_console_handle(ZAR_NO_CONSOLE);
  }
  // Each test gets a new fixture object and with it a new folder, so no log file is left over from
  // another test.
  TempDir dir;
};
} // namespace

TEST_F(LogTest, LineFormatOnTheMainThread)
{
  AssertRecorder rec;
  // The location set here belongs to the next line alone: "text" carries it, with the leading
  // "../../" removed, and the following error has none.
  __log_set_ctx("../../prog/engine2/x", 10, 0, true);
  logerr("text");
  logerr("no location %d", 5);
  logmessage(LOGTAG_RSRT, "@ start up, flags=%X", 0x3fffffff);
  logmessage(65, "channel A");
  frozen_ms = 5;
  logwarn("early");
  frozen_ms = 123456;
  logremark("r");
  debug("d");
  logmessage(LOGLEVEL_FATAL, "f");
  EXPECT_EQ(log_body(), " 12.34 [E]  . prog/engine2/x,10: text\n"
                        " 12.34 [E]  no location 5\n"
                        " 12.34 RSRT @ start up, flags=3FFFFFFF\n"
                        " 12.34 A    channel A\n"
                        "  0.00 [W]  early\n"
                        "123.45 [R]  r\n"
                        "123.45 [D]  d\n"
                        "123.45 [F]  f\n");
  // Error and fatal levels logged this way only write lines; the recorder sees no assertion.
  EXPECT_TRUE(rec.entries().empty());
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(log_text().rfind("BUILD TIMESTAMP:   ", 0), 0u);
}

TEST_F(LogTest, ContinuationLinesHaveNoTimeAndDebugHasNoTag)
{
  // A call ending in an underscore leaves the line open, and the next call continues it without a
  // new stamp. Debug text adds no tag in mid-line, while errors and named tags do, hence "e1 [E]
  // e2" but "w1 d1 GRSS g".
  debug_("start ");
  debug("cont");
  logerr_("e1 ");
  logerr("e2");
  logmessage_(LOGLEVEL_WARN, "w1 ");
  debug_("d1 ");
  logmessage(LOGTAG_GRSS, "g");
  EXPECT_EQ(log_body(), " 12.34 [D]  start cont\n"
                        " 12.34 [E]  e1 [E]  e2\n"
                        " 12.34 [W]  w1 d1 GRSS g\n");
}

TEST_F(LogTest, WorkerThreadsAreAnnouncedOnceAndTagged)
{
  debug("main first");
  auto worker = [](const char *name)
  {
    debug_set_thread_name(name);
    logerr("from %s", name);
    logerr("again");
  };
  // Each worker is joined before the next starts, so the order of the lines is fixed and one
  // expression can match the whole body.
  std::thread(worker, "alpha").join();
  std::thread(worker, "beta").join();
  debug("main last");

  std::string body = log_body();
  std::smatch m;
  // The back-references \1 and \2 demand that a worker's lines carry the same hexadecimal number
  // as its announcement. The announcement appears once, though each worker logs twice.
  std::regex re(" 12\\.34 \\[D\\]  main first\n"
                "---\\$([0-9A-F]{2}) alpha ---\n"
                " 12\\.34 \\[E\\]  \\$\\1 from alpha\n"
                " 12\\.34 \\[E\\]  \\$\\1 again\n"
                "---\\$([0-9A-F]{2}) beta ---\n"
                " 12\\.34 \\[E\\]  \\$\\2 from beta\n"
                " 12\\.34 \\[E\\]  \\$\\2 again\n"
                " 12\\.34 \\[D\\]  main last\n");
  ASSERT_TRUE(std::regex_match(body, m, re)) << body;
  // Numbers are handed out in sequence and not reused: beta gets the one after alpha's although
  // alpha's thread has already ended.
  EXPECT_EQ(std::stoi(m[2].str(), nullptr, 16), std::stoi(m[1].str(), nullptr, 16) + 1);

  // Without thread tags a worker's line carries none.
  debug_enable_thread_ids(false);
  std::thread([] { debug("quiet"); }).join();
  debug_enable_thread_ids(true);
  EXPECT_NE(log_body().find(" 12.34 [D]  quiet\n"), std::string::npos);
}

TEST_F(LogTest, LocationIsStrippedAndUsedOnce)
{
  __log_set_ctx("../../prog/a", 5, 0, true);
  debug("one");
  debug("two");
  // logerr_ctx below reports its own place in this source file, even though another location was
  // set just before it.
  __log_set_ctx("./\\x/y.cpp", 7);
  logerr_ctx("three");
  DEBUG_CP();
  __debug_cp("../z.cpp", 3);
  std::string body = log_body();
  // The 56 characters are 28 for the first line, 16 for the second and 12 for the stamp and tag of
  // the third. The comparison stops there because this file's own path follows.
  EXPECT_EQ(body.substr(0, 56), " 12.34 [D]  . prog/a,5: one\n"
                                " 12.34 [D]  two\n"
                                " 12.34 [E]  ");
  // The search ends at the comma, so the test still holds when lines in this file move.
  EXPECT_NE(body.find(". prog/engine2/kernel/tests/logTest.cpp,"), std::string::npos) << body;
  EXPECT_NE(body.find("three\n"), std::string::npos);
  EXPECT_NE(body.find(" 12.34 [D]  cp: prog/engine2/kernel/tests/logTest.cpp,"), std::string::npos);
  EXPECT_NE(body.find(" 12.34 [D]  cp: z.cpp,3\n"), std::string::npos);
}

TEST_F(LogTest, TagFiltersAndPromotion)
{
  // The three lists are, in order, the levels let through exclusively, the levels dropped and the
  // levels promoted. Level -1 is not printed under either of the first two filters.
  const int only_err[] = {LOGLEVEL_ERR};
  debug_setup_tags_raw(only_err, 1, nullptr, 0, nullptr, 0);
  debug("dropped");
  logerr("kept 1");
  logmessage(-1, "never");
  const int no_debug[] = {LOGLEVEL_DEBUG};
  debug_setup_tags_raw(nullptr, 0, no_debug, 1, nullptr, 0);
  debug("dropped too");
  logwarn("kept 2");
  logmessage(LOGTAG_RSRT, "kept 3");
  logmessage(-1, "never");
  // The slice form; entries past the ones copied keep their values.
  int two[] = {LOGLEVEL_WARN, LOGLEVEL_REMARK};
  // Both slices view the same array, one starting at its second entry. After the two calls below
  // both slots hold the remark level, so warnings pass again.
  GenSlice<int> ign(two, 2), one(two + 1, 1);
  debug_setup_tags(nullptr, &ign, nullptr);
  debug_setup_tags(nullptr, &one, nullptr);
  logwarn("kept 4"); // slot 0 now holds the remark level
  logremark("dropped, twice over");
  debug("kept 5");
  debug_setup_tags(nullptr, nullptr, nullptr);

  // The callback captures nothing and can reach the vector only because it is static. Being
  // static, it also outlives the test, hence the clear for repeated runs.
  static std::vector<int> promoted;
  promoted.clear();
  zgs_on_promoted_log_tag = [](int level, const char *, const ZarvoSafeArg *, int)
  {
    promoted.push_back(level);
    // Returning false does not suppress the line: "promoted" is still expected in the log.
    return false;
  };
  const int promote[] = {LOGTAG_RSRT};
  debug_setup_tags_raw(nullptr, 0, nullptr, 0, promote, 1);
  logmessage(LOGTAG_RSRT, "promoted");
  logerr("plain");
  // The hook is global, so it is removed before other tests log.
  zgs_on_promoted_log_tag = nullptr;

  EXPECT_EQ(log_body(), " 12.34 [E]  kept 1\n"
                        " 12.34 [W]  kept 2\n"
                        " 12.34 RSRT kept 3\n"
                        " 12.34 [W]  kept 4\n"
                        " 12.34 [D]  kept 5\n"
                        " 12.34 RSRT promoted\n"
                        " 12.34 [E]  plain\n");
  EXPECT_EQ(promoted, std::vector<int>{LOGTAG_RSRT});
}

TEST_F(LogTest, LongMessagesAreWholeUpToTheCap)
{
  // With stamps off a debug line has no prefix at all, so sizes can be computed from the message
  // and its newline alone.
  debug_enable_timestamps(false);
  std::string mid(20000, 'm');
  debug("%s", mid.c_str());
  std::string huge(2000000, 'h');
  // A different first letter shows that a long message loses its end and not its beginning.
  huge[0] = 'H';
  debug("%s", huge.c_str());
  std::string body = log_body();
  // The cap counts the text without its newline: 20000 + 1 + 1048576 + 1 = 1068578 bytes.
  ASSERT_EQ(body.size(), mid.size() + 1 + (1u << 20) + 1);
  EXPECT_EQ(body.substr(0, mid.size() + 1), mid + "\n");
  EXPECT_EQ(body.substr(mid.size() + 1), "H" + std::string((1u << 20) - 1, 'h') + "\n");

  // Through a va_list the length is unknown up front: the cap is 128 KiB.
  start_classic_debug_system((dir.path + "/va.txt").c_str(), false);
  cdebug("%s", mid.c_str());
  cdebug("%s", huge.c_str());
  body = log_body();
  // Here the same sum is 20000 + 1 + 131072 + 1 = 151074 bytes.
  ASSERT_EQ(body.size(), mid.size() + 1 + (128u << 10) + 1);
  EXPECT_EQ(body.substr(0, mid.size() + 1), mid + "\n");
  EXPECT_EQ(body.substr(mid.size() + 1, 4), "Hhhh");
}

TEST_F(LogTest, ZeroCharacterEndsTheMessageButNotTheLog)
{
  AssertRecorder rec;
  // The %c puts a zero character after "ab". "def" is lost, but the newline is still written, so
  // the next message starts its own line.
  logerr("ab%cdef", 0);
  logerr("next");
  EXPECT_EQ(log_body(), " 12.34 [E]  ab\n 12.34 [E]  next\n");
  EXPECT_TRUE(rec.entries().empty());
}

TEST_F(LogTest, ConsoleCopyGetsEveryLine)
{
  FILE *con = tmpfile();
  set_debug_console_handle(con);
  logerr("to both");
  // The console is detached before the stream is closed, so no later line is written to a closed
  // handle.
  set_debug_console_handle(ZAR_NO_CONSOLE);
  // A stream opened for update must be repositioned between writing and reading.
  rewind(con);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, con);
  fclose(con);
  // The file opens on the first message, and its header is copied too.
  EXPECT_EQ(std::string(buf, n),
            std::string("BUILD TIMESTAMP:   ") + zarvo_exe_build_date + " " + zarvo_exe_build_time + "\n\n 12.34 [E]  to both\n");
}

TEST_F(LogTest, CloseAndReopenAppends)
{
  debug("before");
  // Closing adds a line of write statistics. The path is remembered, so the next message reopens
  // the file and adds a separator.
  close_debug_files();
  debug("after");
  std::string t = log_text();
  EXPECT_EQ(t.find("BUILD TIMESTAMP"), 0u);
  EXPECT_EQ(t.find("BUILD TIMESTAMP", 1), std::string::npos) << "no second header";
  // A dot does not match a newline in this regex grammar, so (.|\n)* is used to run across the
  // header.
  std::regex re("(.|\n)* 12\\.34 \\[D\\]  before\n 12\\.34 \\[D\\]  max log write time -?[0-9]+ us, average [0-9]+ us in 1 "
                "calls\n\n-------\n\n 12\\.34 \\[D\\]  after\n");
  EXPECT_TRUE(std::regex_match(t, re)) << t;
}

TEST_F(LogTest, AppendingStartKeepsTheOldFile)
{
  std::string path = dir.path + "/app.txt";
  write_file(path, "old content\n");
  start_classic_debug_system(path.c_str(), true, false, 0, true);
  debug("new");
  // The whole text is checked here, because log_body would cut at the blank line after the old
  // content and not after the header.
  std::string t = log_text();
  EXPECT_EQ(t.rfind("old content\n\n-------\n\nBUILD TIMESTAMP:   ", 0), 0u) << t;
  EXPECT_NE(t.find("\n\n 12.34 [D]  new\n"), std::string::npos) << t;

  // Without appending, an existing file is replaced.
  start_classic_debug_system(path.c_str());
  debug("fresh");
  EXPECT_EQ(log_body(), " 12.34 [D]  fresh\n");
}

TEST_F(LogTest, FolderPathGivesADatedFileName)
{
  std::string folder = dir.path + "/logs/";
  time_t before = time(nullptr);
  start_classic_debug_system(folder.c_str());
  debug("dated");
  std::string name = get_log_filename();
  std::smatch m;
  // Six groups hold the date and time and the seventh the process id. Only the year and the id are
  // compared by value; the others are checked for their digit count.
  ASSERT_TRUE(std::regex_match(
      name, m, std::regex(dir.path + "/logs/(\\d{4})_(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d)__(\\d+)\\.txt")))
      << name;
  EXPECT_EQ(std::stoi(m[7].str()), (int)getpid());
  struct tm lt;
  localtime_r(&before, &lt);
  EXPECT_EQ(std::stoi(m[1].str()), lt.tm_year + 1900);
  EXPECT_EQ(std::string(get_log_directory()), dir.path + "/logs/");
  EXPECT_NE(log_body().find("dated"), std::string::npos);
}

TEST_F(LogTest, OverlongDatedNameIsReported)
{
  AssertRecorder rec;
  // A 500-character folder makes the dated name too long for its buffer. Exactly one assertion is
  // expected, and the file name is left empty.
  std::string folder = dir.path + "/" + std::string(500, 'd') + "/";
  start_classic_debug_system(folder.c_str());
  EXPECT_EQ(rec.conds(), std::vector<std::string>{"(unsigned)sprintf_result_len_ < (unsigned)sizeof(fn_storage)-1"});
  EXPECT_STREQ(get_log_filename(), "");
  debug("goes to the console only");
}

TEST_F(LogTest, TailIsAMultipleOf128)
{
  debug_enable_timestamps(false);
  debug("x");
  size_t have = log_text().size();
  // The filler is sized so that, with its newline, the file is exactly 5000 bytes whatever the
  // length of the header.
  debug("%s", std::string(5000 - have - 1, 't').c_str());
  std::string t = log_text();
  ASSERT_EQ(t.size(), 5000u);
  char buf[1000];
  // 896 is 7 * 128, the largest multiple that fits in 1000. It is the length that is rounded: the
  // tail starts at byte 4104, which is not a multiple of 128.
  ASSERT_EQ(tail_debug_file(buf, sizeof(buf)), 896);
  EXPECT_EQ(std::string(buf, 896), t.substr(5000 - 896));
  // A buffer smaller than one block of 128 gets nothing.
  EXPECT_EQ(tail_debug_file(buf, 100), 0);
  AssertRecorder rec;
  EXPECT_EQ(get_nearest_crypted_len(0, 3), 0);
  EXPECT_EQ(rec.conds(), std::vector<std::string>{"max_len > 0"});
}

TEST_F(LogTest, WallClockStamps)
{
  debug_internal::set_time_source(nullptr);
  const struct
  {
    int precision;
    const char *re;
  } cases[] = {{0, "[ 0-9]\\d:\\d\\d:\\d\\d"},
               {-3, "[ 0-9]\\d:\\d\\d:\\d\\d\\.\\d"},
               {1, "[ 0-9]\\d:\\d\\d:\\d\\d\\.\\d"},
               {2, "[ 0-9]\\d:\\d\\d:\\d\\d\\.\\d\\d"},
               {5, "[ 0-9]\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"}};
  for (auto &c : cases)
  {
    // Each restart replaces wall.txt, so the body holds just this round's line.
    start_classic_debug_system((dir.path + "/wall.txt").c_str(), true, true, c.precision);
    time_t now = time(nullptr);
    logwarn("w");
    std::string body = log_body();
    EXPECT_TRUE(std::regex_match(body, std::regex(std::string(c.re) + " \\[W\\]  w\n"))) << c.precision << ": " << body;
    struct tm lt;
    localtime_r(&now, &lt);
    int h = std::stoi(body.substr(0, 2));
    // The hour may change between reading the clock and logging, so the next one is accepted too,
    // with 23 wrapping to 0.
    EXPECT_TRUE(h == lt.tm_hour || h == (lt.tm_hour + 1) % 24) << body;
  }
  start_classic_debug_system((dir.path + "/plain.txt").c_str(), true, false);
  debug_internal::set_time_source(frozen_clock);
  debug("plain again");
  EXPECT_EQ(log_body(), " 12.34 [D]  plain again\n");
}

TEST_F(LogTest, WithoutAFileLinesGoToTheConsoleInShortForm)
{
  FILE *con = tmpfile();
  set_debug_console_handle(con);
  // With no file, lines lose their stamps, debug lines lose their tag, and so does RSRT; errors,
  // warnings and remarks keep their letter.
  start_classic_debug_system(nullptr);
  logerr("e");
  logwarn("w");
  debug("d");
  logremark("r");
  logmessage(LOGTAG_RSRT, "tag");
  debug_("no ");
  debug("newline");
  set_debug_console_handle(ZAR_NO_CONSOLE);
  rewind(con);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, con);
  fclose(con);
  EXPECT_EQ(std::string(buf, n), "[E] e\n[W] w\nd\n[R] r\ntag\nno newline\n");
}

TEST_F(LogTest, FatalLinesGoToAPrivateFatalFileThatIsNeverFollowed)
{
  // A path holding ':' keeps its fatal file beside it.
  std::string path = dir.path + "/run:1.txt";
  start_classic_debug_system(path.c_str());
  logmessage(LOGLEVEL_FATAL, "boom %d", 1);
  logerr("not fatal");
  std::string fatal = path + ".fatal";
  // The fatal file is read without a flush, so the line must already be on disk. It has no header,
  // and the ordinary error is absent.
  EXPECT_EQ(read_file(fatal), " 12.34 [F]  boom 1\n");
  struct stat st;
  ASSERT_EQ(stat(fatal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A planted link under the fatal name is not followed.
  start_classic_debug_system(path.c_str()); // deletes the old fatal file
  std::string victim = dir.path + "/victim";
  write_file(victim, "keep");
  // symlink fails if the name exists, so this also checks that the restart removed the earlier
  // fatal file.
  ASSERT_EQ(symlink(victim.c_str(), fatal.c_str()), 0);
  logmessage(LOGLEVEL_FATAL, "planted");
  EXPECT_EQ(read_file(victim), "keep");
  // The message still reaches the main log when the fatal file cannot be used.
  EXPECT_NE(log_body().find("planted"), std::string::npos);
}

TEST_F(LogTest, ScrambledLogRoundTrips)
{
  unsigned char key[128];
  // Multiplying by an odd number makes all 128 bytes differ, so applying the key at a wrong offset
  // would not restore the text.
  for (int i = 0; i < 128; i++) key[i] = (unsigned char)(i * 7 + 1);
  debug_set_builtin_crypt_key(key);
  std::string folder = dir.path + "/c/#";
  start_classic_debug_system(folder.c_str());
  debug("secret line");
  std::string name = get_log_filename();
  EXPECT_EQ(name.substr(name.size() - 5), ".clog");
  std::string raw = log_text();
  EXPECT_EQ(raw.find("secret"), std::string::npos);
  // XOR undoes itself. The key byte depends on the position in the file modulo 128, counted from
  // the header's first byte.
  for (size_t i = 0; i < raw.size(); i++) raw[i] ^= (char)key[i % 128];
  EXPECT_EQ(raw.rfind("BUILD TIMESTAMP:   ", 0), 0u);
  EXPECT_NE(raw.find("\n\n 12.34 [D]  secret line\n"), std::string::npos);

  // The tail starts at a key boundary.
  char buf[4096];
  int n = tail_debug_file(buf, sizeof(buf));
  // Equal remainders mean that the skipped part, raw.size() - n, is a multiple of 128, so the tail
  // can be decoded from key byte 0.
  EXPECT_EQ(n % 128, (int)(raw.size() % 128));
  EXPECT_LE(n, (int)raw.size());

  unsigned char zero[128] = {};
  crypt_debug_setup(zero, 0);
  start_classic_debug_system((dir.path + "/plain.txt").c_str());
  debug("plain");
  EXPECT_EQ(log_body(), " 12.34 [D]  plain\n");
}

TEST(LogMainThread, Identity)
{
  init_main_thread_id();
  EXPECT_TRUE(is_main_thread());
  EXPECT_EQ(get_main_thread_id(), get_current_thread_id());
  // Starts as true so that the check fails if the thread does not store its answer.
  bool other = true;
  std::thread([&] { other = is_main_thread(); }).join();
  EXPECT_FALSE(other);
}

TEST(LogDemoMode, IdleTimeout)
{
  zarvo_force_demo_mode(true, 0);
  EXPECT_TRUE(zarvo_is_demo_mode());
  EXPECT_FALSE(zarvo_demo_check_idle_timeout()) << "a zero time-out never expires";
  zarvo_force_demo_mode(true, 1);
  usleep(5000);
  EXPECT_TRUE(zarvo_demo_check_idle_timeout());
  zarvo_force_demo_mode(true, 1000000);
  EXPECT_FALSE(zarvo_demo_check_idle_timeout());
  // With demo mode off, even an elapsed time-out does not count.
  zarvo_force_demo_mode(false, 1);
  usleep(5000);
  EXPECT_FALSE(zarvo_demo_check_idle_timeout());
}

// Threads of other libraries may have small stacks (CivetWeb's workers have
// 100 KiB): a line, to a file or to the console, fits in one.
TEST_F(LogTest, ALineFitsInASmallThreadStack)
{
  auto on_small_stack = [](void *(*body)(void *))
  {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 100 << 10);
    pthread_t t;
    // A failed ASSERT returns from this lambda only, which also keeps the join from using a thread
    // that was not created.
    ASSERT_EQ(pthread_create(&t, &attr, body, nullptr), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
  };
  on_small_stack(
      [](void *) -> void *
      {
        // A line that needs more than the 102400 bytes of stack would crash the test program, not
        // fail an expectation.
        debug("to the file %d", 1);
        return nullptr;
      });
  EXPECT_NE(log_text().find("to the file 1"), std::string::npos);

  FILE *con = tmpfile();
  set_debug_console_handle(con);
  start_classic_debug_system(nullptr);
  on_small_stack(
      [](void *) -> void *
      {
        logwarn("to the console %s", "w");
        return nullptr;
      });
  set_debug_console_handle(ZAR_NO_CONSOLE);
  rewind(con);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, con);
  fclose(con);
  // The console form carries no thread announcement or thread tag, although a worker wrote the
  // line.
  EXPECT_EQ(std::string(buf, n), "[W] to the console w\n");
}
