// The binder and its minidump writer: products and configuration, dumps on
// request with their assertion records and uploader command lines, and
// crashes of a helper program whose dumps a minidump reader parses.
#include <breakpad/binder.h>

#include "minidumpWriter.h"
#include "support/minidumpReader.h"

#include <kernel/log.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using testsupport::poll_until;
using testsupport::read_file;
using testsupport::TempDir;

namespace
{
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> dumps_in(const std::string &dir)
{
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str()))
  {
    while (dirent *e = readdir(d))
      if (strstr(e->d_name, ".dmp")) out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

// Waits (bounded) for a file another process writes whole.
std::string wait_for_file(const std::string &path)
{
  return poll_until([&] { return access(path.c_str(), F_OK) == 0; }) ? read_file(path) : "";
}

// An uploader that writes its command line, one argument a line, to
// <args>.<dump file name>.
std::string fake_uploader(const TempDir &dir, const std::string &args)
{
  const std::string path =
      dir.put("uploader.sh", "#!/bin/sh\n"
                             "out='" +
                                 args +
                                 "'; prev=''\n"
                                 "for a in \"$@\"; do\n"
                                 "  [ \"$prev\" = --dump_path ] && out=\"$out.${a##*/}\"\n"
                                 "  prev=\"$a\"\n"
                                 "done\n"
                                 "printf '%s\\n' \"$0\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::string base_name(const std::string &path)
{
  return path.substr(path.rfind('/') + 1);
}

struct Calls
{
  static std::vector<std::string> seen;
  static void post(const breakpad::CrashInfo &ci)
  {
    seen.push_back(std::string("post ") + (ci.message ? ci.message : "-") + " req=" + std::to_string(ci.requested) +
                   " written=" + std::to_string(ci.written));
  }
  static void unlessSilent(const breakpad::CrashInfo &) { seen.push_back("unless-silent"); }
};
std::vector<std::string> Calls::seen;

struct Binder : testing::Test
{
  void SetUp() override
  {
    Calls::seen.clear();
    config.dump_dir = dir.file("dumps").c_str();
    mkdir(config.dump_dir.str(), 0755);
    config.uploader = fake_uploader(dir, argsFile).c_str();
    config.url = "https://crash.test/submit";
    config.user_agent = "QM";
    config.log_file = "/logs/run.log";
    config.post_dump_cb = Calls::post;
    config.post_dump_unless_silent_cb = Calls::unlessSilent;
    product.name = "QuelmarchZaLauncher";
    product.version = "1.0.2.3";
    product.build_id = "2021Jan15123456";
    product.startup_time = "1600000000";
  }
  void TearDown() override { breakpad::shutdown(); }

  // Dumps on request and returns the uploader's arguments for that dump.
  std::vector<std::string> dumpAndUpload(const breakpad::CrashInfo &ci)
  {
    const std::vector<std::string> before = dumps_in(config.dump_dir.str());
    breakpad::dump(ci);
    for (const std::string &d : dumps_in(config.dump_dir.str()))
      if (std::find(before.begin(), before.end(), d) == before.end())
        return lines_of(wait_for_file(argsFile + "." + base_name(d)));
    return {};
  }

  TempDir dir;
  std::string argsFile = dir.file("args.txt");
  breakpad::Product product{false};
  breakpad::Configuration config;
};
} // namespace

TEST(BinderProduct, DefaultsAndTheBuildId)
{
  const char *date = zarvo_exe_build_date, *time = zarvo_exe_build_time;
  zarvo_exe_build_date = "Jan 15 2021";
  zarvo_exe_build_time = "12:34:56";
  breakpad::Product p;
  zarvo_exe_build_date = date, zarvo_exe_build_time = time;
  EXPECT_STREQ(p.version, "0.0.0.0");
  EXPECT_STREQ(p.name, "Unknown");
  EXPECT_STREQ(p.build_id, "2021Jan15123456");
  EXPECT_STREQ(p.release_channel, "dev");
  EXPECT_STREQ(p.comments, "");
  const long long started = atoll(p.startup_time);
  EXPECT_LE(std::abs(started - (long long)::time(nullptr)), 5);

  breakpad::Product none(false);
  for (const String *s : {&none.version, &none.name, &none.build_id, &none.startup_time, &none.release_channel, &none.comments})
    EXPECT_TRUE(s->empty());
}

TEST_F(Binder, LiveCopiesChangeOnlyAfterInit)
{
  // Before init nothing happens.
  EXPECT_FALSE(breakpad::is_enabled());
  EXPECT_EQ(breakpad::get_configuration(), nullptr);
  breakpad::add_file_to_report("/x");
  breakpad::configure(product);
  breakpad::dump(breakpad::CrashInfo{});
  EXPECT_TRUE(dumps_in(config.dump_dir.str()).empty());

  breakpad::init(product, config);
  ASSERT_TRUE(breakpad::is_enabled());
  config.url = "changed later"; // the binder keeps its own copy
  EXPECT_STREQ(breakpad::get_configuration()->url, "https://crash.test/submit");

  breakpad::add_file_to_report("/a.log");
  breakpad::add_file_to_report("/a.log");
  breakpad::add_file_to_report("");
  breakpad::add_file_to_report("/b.log");
  breakpad::remove_file_from_report("/a.log");
  const DynTab<String> &files = breakpad::get_configuration()->files;
  ASSERT_EQ(files.size(), 2);
  EXPECT_STREQ(files[0], "/a.log");
  EXPECT_STREQ(files[1], "/b.log");

  // Only the product strings given replace the live ones.
  breakpad::Product v(false);
  v.version = "2.0.0.0";
  breakpad::configure(v);
  const std::vector<std::string> args = dumpAndUpload(breakpad::CrashInfo{});
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(args[2], "2.0.0.0");
  EXPECT_EQ(args[4], "QuelmarchZaLauncher");
  // A dump asked for without a time gets the time it was asked at.
  EXPECT_LE(std::abs(atoll(args[16].c_str()) - (long long)time(nullptr)), 5);

  // A second init while initialised is a failed check.
  testsupport::AssertRecorder rec;
  breakpad::init(product, config);
  EXPECT_EQ(rec.conds(), std::vector<std::string>{"!context && !handler"});

  breakpad::shutdown();
  EXPECT_FALSE(breakpad::is_enabled());
  breakpad::shutdown(); // again: nothing
  breakpad::init(product, config);
  EXPECT_TRUE(breakpad::is_enabled());
}

TEST_F(Binder, RequestedDumpsCarryTheAssertionAndStartTheUploader)
{
  config.files.push_back(String("/logs/extra.txt", midmem));
  breakpad::init(product, config);
  breakpad::CrashInfo ci{};
  ci.message = "prog/engine2/ioSys/blk.cpp,42: bad block, really";
  ci.file = "prog/engine2/ioSys/blk.cpp";
  ci.line = 42;
  ci.crash_type = "fatal";
  ci.time = 1700000000;
  const std::vector<std::string> args = dumpAndUpload(ci);
  // The dump call returned: the program goes on.
  const std::vector<std::string> dumps = dumps_in(config.dump_dir.str());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(args, (std::vector<std::string>{config.uploader.str(),
                                            "--Version",
                                            "1.0.2.3",
                                            "--ProductName",
                                            "QuelmarchZaLauncher",
                                            "--BuildID",
                                            "2021Jan15123456",
                                            "--StartupTime",
                                            "1600000000",
                                            "--ReleaseChannel",
                                            "",
                                            "--Comments",
                                            "",
                                            "--Hang",
                                            "0",
                                            "--CrashTime",
                                            "1700000000",
                                            "--log",
                                            "/logs/run.log",
                                            "--silent",
                                            "0",
                                            "--dump_path",
                                            dumps[0],
                                            "--url",
                                            "https://crash.test/submit",
                                            "--useragent",
                                            "QM",
                                            "--crashtype",
                                            "fatal",
                                            "--file",
                                            "/logs/extra.txt"}));
  EXPECT_EQ(Calls::seen, (std::vector<std::string>{"unless-silent", "post " + std::string(ci.message) + " req=1 written=1"}));

  const mdtest::Dump d = mdtest::read_dump(read_file(dumps[0]));
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.exceptionCode, 0xFFFFFFFFu); // requested
  ASSERT_TRUE(d.hasAssertion);
  EXPECT_EQ(d.assertionExpression, "blk.cpp,42: bad block, really");
  EXPECT_EQ(d.assertionFile, "prog/engine2/ioSys/blk.cpp");
  EXPECT_EQ(d.assertionLine, 42u);
  EXPECT_EQ(d.arch, 9);
  EXPECT_EQ(d.platform, 0x8201u);
  EXPECT_NE(d.os.find("Linux"), std::string::npos);
  // The asking thread with its registers and stack.
  bool self = false;
  for (const mdtest::Thread &t : d.threads)
    if (t.id == uint32_t(gettid()))
    {
      self = true;
      EXPECT_EQ(t.context.size(), 1232u);
      EXPECT_FALSE(t.stack.empty());
      EXPECT_GE(mdtest::Dump::rsp(t.context), t.stackStart);
    }
  EXPECT_TRUE(self);
  bool me = false;
  for (const mdtest::Module &m : d.modules) me |= m.name.find("progGameLibsBreakpadBinder_tests") != std::string::npos;
  EXPECT_TRUE(me);
}

TEST_F(Binder, AssertionRecordsAndCommandLineVariants)
{
  config.stats_host = "stats.test";
  config.system_id = "sys-1";
  config.crash_type = "default-type";
  config.silent = 1;
  config.files.push_back(String("/f1", midmem));
  config.files.push_back(String("/f2", midmem));
  breakpad::init(product, config);

  struct Case
  {
    const char *message, *file, *expression;
  } cases[] = {
      {"no comma here", nullptr, "no comma here"},
      {"C:\\src\\x.cpp,7: y", nullptr, "x.cpp,7: y"},
      {"plain, then a/path", nullptr, "plain, then a/path"},
      {nullptr, "only/a/file.cpp", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.message ? c.message : "(none)");
    breakpad::CrashInfo ci{};
    ci.message = c.message, ci.file = c.file, ci.product_name = "Other", ci.hang = 1;
    const std::vector<std::string> args = dumpAndUpload(ci);
    const std::vector<std::string> dumps = dumps_in(config.dump_dir.str());
    ASSERT_EQ(dumps.size(), 1u);
    const mdtest::Dump d = mdtest::read_dump(read_file(dumps[0]));
    ASSERT_EQ(d.error, "");
    ASSERT_TRUE(d.hasAssertion);
    EXPECT_EQ(d.assertionExpression, c.expression);
    ASSERT_EQ(args.size(), 37u);
    EXPECT_EQ(args[4], "Other");
    EXPECT_EQ(args[14], "1");
    EXPECT_EQ(args[20], "1");
    EXPECT_EQ(std::vector<std::string>(args.begin() + 25, args.end()),
              (std::vector<std::string>{"--useragent", "QM", "--statshost", "stats.test", "--crashtype", "default-type",
                                        "--systemid", "sys-1", "--file", "/f1", "--file", "/f2"}));
    for (const std::string &d : dumps) remove(d.c_str());
  }
  // Silent: the callback "unless silent" is never called.
  for (const std::string &s : Calls::seen) EXPECT_NE(s, "unless-silent");
  EXPECT_EQ(Calls::seen.size(), 4u);

  // Neither message nor file: no assertion record at all.
  breakpad::dump(breakpad::CrashInfo{});
  const mdtest::Dump d = mdtest::read_dump(read_file(dumps_in(config.dump_dir.str()).back()));
  ASSERT_EQ(d.error, "");
  EXPECT_FALSE(d.hasAssertion);
}

TEST_F(Binder, FilesPastTheArgumentLimitAreLeftOut)
{
  breakpad::init(product, config);
  for (int i = 0; i < 200; i++) breakpad::add_file_to_report(("/f" + std::to_string(i)).c_str());
  const std::vector<std::string> args = dumpAndUpload(breakpad::CrashInfo{});
  // 29 arguments before the files, then whole pairs up to 255.
  ASSERT_EQ(args.size(), 29u + 2 * 113);
  EXPECT_EQ(args[args.size() - 2], "--file");
  EXPECT_EQ(args.back(), "/f112");
}

TEST_F(Binder, AnUploaderThatCannotStartLeavesTheCallerGoingOn)
{
  config.uploader = dir.file("no-such-uploader").c_str();
  breakpad::init(product, config);
  breakpad::CrashInfo ci{};
  ci.message = "m";
  breakpad::dump(ci);
  EXPECT_EQ(Calls::seen.size(), 2u);
  EXPECT_EQ(dumps_in(config.dump_dir.str()).size(), 1u);
}

namespace
{
// Runs the crash helper; its wait status, or -1 when it hangs.
int run_helper(const std::string &dumps, const std::string &uploader, const char *mode, const std::string &notes)
{
  const pid_t pid = fork();
  if (pid == 0)
  {
    // A sanitizer build leaves the crash signals to the program, so the
    // signal that ends the helper is the crash's own.
    const char *asan = getenv("ASAN_OPTIONS");
    const std::string opts = std::string(asan ? asan : "") + ":handle_segv=0:handle_abort=0:handle_sigill=0";
    setenv("ASAN_OPTIONS", opts.c_str(), 1);
    execl(CRASH_HELPER_PATH, CRASH_HELPER_PATH, dumps.c_str(), uploader.c_str(), mode, notes.c_str(), (char *)nullptr);
    _exit(99);
  }
  int status = 0;
  if (!poll_until([&] { return waitpid(pid, &status, WNOHANG) != 0; }, 60000))
  {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return status;
}
} // namespace

TEST(BinderCrash, ACrashLeavesAMinidumpAndStartsTheUploader)
{
  for (const char *mode : {"segv", "abort", "thread"})
  {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string dumps = dir.file("dumps"), args = dir.file("args.txt"), notes = dir.file("notes.txt");
    mkdir(dumps.c_str(), 0755);
    const int status = run_helper(dumps, fake_uploader(dir, args), mode, notes);
    ASSERT_NE(status, -1);
    // The crash still ends the process, by its own signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), strcmp(mode, "abort") == 0 ? SIGABRT : SIGSEGV);

    // The helper asked for a dump first, then crashed.
    const std::vector<std::string> found = dumps_in(dumps);
    ASSERT_EQ(found.size(), 2u);
    std::string crashDump;
    for (const std::string &f : found)
      if (mdtest::read_dump(read_file(f)).exceptionCode != 0xFFFFFFFFu) crashDump = f;
    ASSERT_NE(crashDump, "");
    const std::vector<std::string> upload = lines_of(wait_for_file(args + "." + base_name(crashDump)));
    ASSERT_EQ(upload.size(), 31u);
    EXPECT_EQ(upload[21], "--dump_path");
    EXPECT_EQ(upload[22], crashDump);
    EXPECT_EQ(upload[4], "CrashHelper");
    EXPECT_NE(upload[16], "0"); // the crash time
    EXPECT_EQ(upload[29], "--file");
    EXPECT_EQ(upload[30], notes);

    // The record was zero again after the requested dump; the filter
    // completed the crash's.
    const std::vector<std::string> seen = lines_of(read_file(notes));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rfind("post message=first time=", 0), 0u) << seen[0];
    EXPECT_NE(seen[0].find("requested=1 written=1"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], "pre message=Exception time=" + upload[16] + " requested=0 written=0");
    EXPECT_EQ(seen[2], "post message=Exception time=" + upload[16] + " requested=0 written=1");

    const mdtest::Dump d = mdtest::read_dump(read_file(crashDump));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.exceptionCode, uint32_t(strcmp(mode, "abort") == 0 ? SIGABRT : SIGSEGV));
    EXPECT_FALSE(d.hasAssertion);
    EXPECT_GE(d.threads.size(), strcmp(mode, "thread") == 0 ? 3u : 2u);
    bool crashed = false;
    for (const mdtest::Thread &t : d.threads)
      if (t.id == d.exceptionThread)
      {
        crashed = true;
        EXPECT_EQ(t.context, d.exceptionContext);
        EXPECT_NE(mdtest::Dump::rip(t.context), 0u);
        EXPECT_GT(t.stack.size(), 128u);
      }
    EXPECT_TRUE(crashed);
    bool helper = false, libc = false;
    for (const mdtest::Module &m : d.modules)
    {
      helper |= m.name == CRASH_HELPER_PATH;
      libc |= m.name.find("libc.so") != std::string::npos;
      if (m.name == CRASH_HELPER_PATH)
      {
        EXPECT_EQ(m.cv.substr(0, 4), "LEpB"); // "BpEL" little-endian, then the build id
      }
    }
    EXPECT_TRUE(helper);
    EXPECT_TRUE(libc);
  }
}

TEST(MinidumpWriter, DescriptorNamesEveryDumpAnew)
{
  minidump::MinidumpDescriptor d("/tmp/x");
  const std::string first = d.path();
  d.updatePath();
  EXPECT_NE(first, d.path());
  EXPECT_EQ(first.rfind("/tmp/x/", 0), 0u);
  EXPECT_EQ(first.size(), std::string("/tmp/x/").size() + 36 + 4);
  EXPECT_EQ(first.substr(first.size() - 4), ".dmp");
}
