// Program starts, URLs, platform queries and the localised message boxes.
#include "osLinux.h"

#include "app.h"
#include "fileManager.h"
#include "guiState.h"
#include <steam/steamapi.h>

#include "launcherFolder.h"

#include <coreUtil/localization.h>
#include <kernel/log.h>
#include <osApiWrappers/msgBox.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>
#include <util/str.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using launchertest::LauncherFolder;

namespace
{
// Waits up to five seconds for a child's file to appear and settle.
std::string waitForFile(const LauncherFolder &folder, const std::string &rel)
{
  if (testsupport::poll_until([&] { return folder.exists(rel) && folder.exists(rel + ".done"); }, 5000)) return folder.read(rel);
  return "<none>";
}

// A program that writes each of its arguments in brackets to <name>.
std::string argsRecorder(const LauncherFolder &folder, const std::string &dir, const std::string &name)
{
  const std::string out = folder.file(name);
  // Brackets make empty arguments visible: "one", "" and "two" give "[one][][two]". Without
  // arguments the redirection still creates an empty file.
  const std::string path = folder.put(dir + "/" + name + ".sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" +
                                                                    out + "'\ntouch '" + out + ".done'\n");
  // The script is run through its "#!" line, which needs the execute bit.
  chmod(path.c_str(), 0755);
  return path;
}

struct ChildSignals
{
  // A signal's disposition belongs to the whole process. Were SIGCHLD left ignored, the kernel
  // would reap children itself, and the waitpid and system calls of other tests would fail. As a
  // destructor this also runs when an ASSERT leaves the test early.
  ~ChildSignals() { signal(SIGCHLD, SIG_DFL); }
};
} // namespace

TEST(ShellExecute, ArgumentTextIsSplitAtEverySpace)
{
  LauncherFolder folder;
  ChildSignals restore;
  const std::string program = argsRecorder(folder, "bin", "args");
  struct Case
  {
    const char *arguments;
    const char *received;
  } cases[] = {
      {"one  two", "[one][][two]"},
      {"", ""},
      {"-a -b x", "[-a][-b][x]"},
  };
  for (const Case &c : cases)
  {
    // All cases share one output name, so a leftover "args.done" would end the next wait at once
    // with the previous case's answer.
    remove(folder.file("args").c_str());
    remove(folder.file("args.done").c_str());
    ASSERT_TRUE(os::shell_execute(program.c_str(), c.arguments, nullptr, 0)) << c.arguments;
    EXPECT_EQ(waitForFile(folder, "args"), c.received) << c.arguments;
  }
}

TEST(ShellExecute, SecretArgumentsStayWholeAndOutOfTheLog)
{
  LauncherFolder folder;
  ChildSignals restore;
  const std::string program = argsRecorder(folder, "bin", "secret");
  testsupport::LogRecorder log;
  // The value holds a space on purpose: split like the text of shell_execute, it would arrive as
  // "[tok][en]".
  ASSERT_TRUE(os::shell_execute_argv(program.c_str(), {"-ostrel_token", "tok en"}, nullptr, 1));
  EXPECT_EQ(waitForFile(folder, "secret"), "[-ostrel_token][tok en]");
  for (const auto &l : log.lines()) EXPECT_EQ(l.text.find("tok en"), std::string::npos) << l.text;
  EXPECT_TRUE(log.hasText("os::shell_execute: exec param: ***"));
}

TEST(ShellExecute, MissingProgramIsReportedByTheChild)
{
  LauncherFolder folder;
  ChildSignals restore;
  testsupport::LogRecorder log;
  EXPECT_FALSE(os::shell_execute("", "x", nullptr, 0));
  EXPECT_TRUE(log.hasText("os::shell_execute: no path provided"));
  // This succeeds although the program does not exist: the fork worked, and exec fails later, in
  // the child. The child can report that only through ".forked_log".
  ASSERT_TRUE(os::shell_execute("/nonexistent/program", "a", nullptr, 0));
  EXPECT_FALSE(log.withFmt("Forked a child process with PID: %d").empty());
  std::string text;
  EXPECT_TRUE(testsupport::poll_until(
      [&]
      {
        // The file may exist before its line is written, so the poll waits for text, not for the
        // file. Errno 2 in the expected line is ENOENT.
        text = folder.read(".forked_log");
        return !text.empty();
      },
      5000));
  EXPECT_EQ(text, "Error executing module /nonexistent/program, errno 2\n");
}

TEST(OpenUrl, OnlyWebAddressesAsOneArgument)
{
  LauncherFolder folder;
  ChildSignals restore;
  argsRecorder(folder, "path", "url");
  // Takes the place of the desktop's opener. The output path is written inside the script, so
  // after the rename it still reports to "url".
  std::filesystem::rename(folder.file("path/url.sh"), folder.file("path/xdg-open"));
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  // The test's folder comes first so that its xdg-open is found before an installed one. The old
  // entries stay because the script itself needs touch.
  setenv("PATH", (folder.file("path") + ":" + savedPath).c_str(), 1);
  for (const char *bad : {"file:///etc/passwd", "/etc/passwd", "--help", "javascript:x", "https://a.test/\nb", ""})
    EXPECT_FALSE(os::open_url(bad)) << bad;
  EXPECT_FALSE(os::open_url(nullptr));
  // The space stays inside the single argument, unlike in shell_execute, which would pass two.
  EXPECT_TRUE(os::open_url("https://a.test/x y?q=1"));
  EXPECT_EQ(waitForFile(folder, "url"), "[https://a.test/x y?q=1]");
  setenv("PATH", savedPath.c_str(), 1);
}

// A launcher in a child process on the folder: it asks, reports the answer
// on a pipe, and holds what it took until killed when hold is set.
struct LauncherProcess
{
  pid_t pid = -1;
  int answer = -1; // 1: another runs, 0: none, -1: no answer

  LauncherProcess(const std::string &folder, bool hold)
  {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0)
    {
      close(fds[0]);
      // Set after the fork, so only the child's copy changes and the test process keeps its own
      // folder.
      app::current_dir = KoPath(folder.c_str());
      const char a = os::is_another_instance_running() ? '1' : '0';
      // The byte is sent once the question is answered, so when the parent's constructor returns,
      // a holding child already has its lock.
      if (write(fds[1], &a, 1) != 1) _exit(2);
      // The loop is needed because pause returns after any handled signal.
      if (hold)
        for (;;) pause();
      // _exit skips the exit handlers and buffered output inherited from the test process, which
      // would otherwise run or appear twice.
      _exit(0);
    }
    // Must come before the read: while the parent keeps a write end open, a child that died
    // unanswered would leave read blocked instead of ending it with answer at -1.
    close(fds[1]);
    char a = 0;
    if (pid > 0 && read(fds[0], &a, 1) == 1) answer = a - '0';
    close(fds[0]);
  }
  // Ends it as a crash would: no code of it runs.
  void kill9()
  {
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting for the end matters as much as the signal: once it returns, the child's descriptors
    // are closed and its lock is gone, so the next launcher can be started at once.
    waitpid(pid, &status, 0);
  }
  int wait()
  {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

TEST(OsLayer, OneLauncherAFolderAndAKilledOneBlocksNoNext)
{
  const std::string folder = (std::filesystem::temp_directory_path() / ("instance" + std::to_string(getpid()))).string();
  const std::string other = folder + "-other";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(other);
  LauncherProcess first(folder, true);
  // A failed fork leaves pid at -1, and kill with -1 addresses every process it may signal, so the
  // test must end here.
  ASSERT_GT(first.pid, 0);
  EXPECT_EQ(first.answer, 0);
  LauncherProcess second(folder, false);
  EXPECT_EQ(second.answer, 1);
  second.wait();
  // Another folder is another install.
  LauncherProcess elsewhere(other, false);
  EXPECT_EQ(elsewhere.answer, 0);
  elsewhere.wait();
  first.kill9();
  // The file outlives its holder, so its mere presence must not count as a running launcher; the
  // next one still answers 0.
  EXPECT_TRUE(std::filesystem::exists(folder + "/zarlauncher.lock"));
  LauncherProcess next(folder, true);
  EXPECT_EQ(next.answer, 0);
  // The lock is the kernel's, as another program sees it: held while the
  // launcher lives, free once it is killed.
  EXPECT_EQ(system(("exec 3<\"" + folder + "/zarlauncher.lock\"; flock -n 3 || exit 1").c_str()), 256);
  next.kill9();
  EXPECT_EQ(system(("exec 3<\"" + folder + "/zarlauncher.lock\"; flock -n 3 || exit 1").c_str()), 0);
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(other);
}

TEST(OsLayer, PlatformAnswers)
{
  std::vector<std::string> pieces;
  // Results are appended to what the vector holds: an empty field is kept, null text adds nothing,
  // and "c" follows the first call's three pieces.
  tokenize("a,,b", pieces, ',');
  tokenize(nullptr, pieces, ',');
  tokenize("c", pieces, ',');
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b", "c"}));

  String *v = os::get_exe_version(nullptr, '.');
  EXPECT_STREQ(v->str(), "0.0.0.0");
  // The returned String belongs to the caller.
  delete v;
  EXPECT_STREQ(os::get_platform_string(), "linux");

  // Big-picture mode is the Steam layer's answer: without a running client
  // the environment alone never makes it.
  for (const char *tenfoot : {"1", "0", ""})
  {
    setenv("SteamTenfoot", tenfoot, 1);
    EXPECT_EQ(os::is_steamos(), steamapi::is_big_picture_active()) << tenfoot;
    EXPECT_FALSE(os::is_steamos()) << tenfoot;
  }
  unsetenv("SteamTenfoot");
}

namespace
{
// What the latest box was given, plus a count of boxes. The dialog hook is a plain function
// pointer without captures, so it passes its findings through these variables.
struct Shown
{
  std::string text, caption, b0, b1;
  bool modal = false;
  int calls = 0;
} shown;
// Index of the button the next box pretends was pressed: 0 is b0, 1 is b1.
int answer = 1;

int recordingDialog(const char *text, const char *caption, const char *b0, const char *b1, const char *)
{
  // A box may have fewer buttons, and a std::string cannot be assigned from null, so a null label
  // is kept as "".
  shown.text = text, shown.caption = caption, shown.b0 = b0 ? b0 : "", shown.b1 = b1 ? b1 : "";
  // Sampled during the call, because the flag is down again by the time the caller gets its
  // answer.
  shown.modal = gui::is_modal_window_active;
  shown.calls++;
  return answer;
}
} // namespace

TEST(MessageBoxes, TextsComeFromTheOverrideThenTheTable)
{
  LauncherFolder folder;
  // Only q_text is overridden, so one box shows both sources: its text from here, its caption from
  // the table.
  folder.asset("loc_override.blk", "q_text:t=\"Overridden question\"\n");
  std::string csv = "id;English\nq_text;Table question\nq_caption;Table caption\n";
  ASSERT_TRUE(load_localization_table_from_csv_V2(csv.data(), (int)csv.size(), "English"));
  app::file_manager = new FileManager("launcher.vromfs.bin");
  // Makes this thread the main one, which the worker check further down relies on.
  init_main_thread_id();
  os_message_box_dialog_t previous = os_message_box_set_dialog(&recordingDialog);
  shown = {};

  answer = 1;
  EXPECT_TRUE(os::question_message("q_text", "q_caption"));
  EXPECT_EQ(shown.text, "Overridden question");
  EXPECT_EQ(shown.caption, "Table caption");
  // "No" is button 0 and "Yes" button 1, so answer 1 must make question_message true and 0 false.
  EXPECT_EQ(shown.b0, "No");
  EXPECT_EQ(shown.b1, "Yes");
  EXPECT_TRUE(shown.modal);
  EXPECT_FALSE(gui::is_modal_window_active);
  answer = 0;
  EXPECT_FALSE(os::question_message("q_text", "q_caption"));

  os::info_message("missing_key", "q_caption");
  EXPECT_EQ(shown.text, get_fake_loc_for_missing_key("missing_key"));
  const int calls = shown.calls;
  testsupport::LogRecorder log;
  os::info_message(nullptr, "q_caption");
  EXPECT_EQ(shown.calls, calls);
  EXPECT_TRUE(log.hasText("Warning: could not get localized string \"\" for English language"));

  // Boxes block the main thread; elsewhere nothing is shown.
  bool fromWorker = true;
  // Starts as true so that the false can only come from the call. The join ends the worker before
  // its result is read.
  std::thread([&] { fromWorker = os::question_message("q_text", "q_caption"); }).join();
  EXPECT_FALSE(fromWorker);
  EXPECT_EQ(shown.calls, calls);

  // The hook, file manager and localisation table are global, so each is put back or cleared for
  // the tests that follow.
  os_message_box_set_dialog(previous);
  delete app::file_manager;
  app::file_manager = nullptr;
  shutdown_localization();
}

TEST(ShellExecute, WorkingFolderIsTheChildsAlone)
{
  LauncherFolder folder;
  ChildSignals restore;
  testsupport::LogRecorder log;
  // A bad working folder fails the call itself, though /bin/true could run, and is logged in this
  // process. A missing program, by contrast, is noticed only in the child.
  EXPECT_FALSE(os::shell_execute("/bin/true", "", folder.file("missing").c_str(), 0));
  EXPECT_FALSE(log.withFmt("os::shell_execute: Failed to change working directory to %s, error %d").empty());
  const std::string program = argsRecorder(folder, "bin", "wd");
  std::filesystem::create_directories(folder.file("work"));
  ASSERT_TRUE(os::shell_execute(program.c_str(), "x", folder.file("work").c_str(), 0));
  EXPECT_TRUE(log.hasText("os::shell_execute: Changed working directory to " + folder.file("work")));
  // The child runs there; the launcher stays where its relative paths point.
  EXPECT_EQ(std::filesystem::current_path().string(), folder.path());
  EXPECT_EQ(waitForFile(folder, "wd"), "[x]");
  // Reports its own working folder instead of its arguments; pwd ends its line, hence the "\n" in
  // the expected text.
  const std::string pwd =
      folder.put("bin/pwd.sh", "#!/bin/sh\npwd > '" + folder.file("pwd") + "'\ntouch '" + folder.file("pwd.done") + "'\n");
  chmod(pwd.c_str(), 0755);
  ASSERT_TRUE(os::shell_execute(pwd.c_str(), "", folder.file("work").c_str(), 0));
  EXPECT_EQ(waitForFile(folder, "pwd"), folder.file("work") + "\n");
  EXPECT_EQ(std::filesystem::current_path().string(), folder.path());
}
