// The launcher main function driven through its calls: start-up order and
// failures, the loop's timers on a driven clock, the once-only exit, the
// self-restart's command and the self-updater's checks. No display, no
// process is started.
#include "launcherCalls.h"

#include "app.h"
#include "scriptMachine.h"

#include <launcherFolder.h>

#include <ioSys/dataBlock.h>
#include <kernel/hooks.h>
#include <osApiWrappers/basePath.h>
#include <startup/globals.h>
#include <startup/inpDevDrv.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>

#include "koConfig.h"
#include "koDebug.h"
#include "koPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctype.h>
#include <dirent.h>
#include <string.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using launchertest::LauncherFolder;
namespace
{
// The stored command line as the entry leaves it, without the engine taking
// the environment over (the launcher folder changes it afterwards).
class CommandLine
{
public:
  // Takes the arguments without a program name and puts "prog" in front, so the first given
  // argument is at index 1, as in a real argv.
  explicit CommandLine(std::vector<std::string> args) : texts(std::move(args))
  {
    texts.insert(texts.begin(), "prog");
    // The pointers are taken after the insert, because inserting moves the strings and would leave
    // earlier pointers dangling. For the same reason texts must not change from here on.
    for (std::string &t : texts) ptrs.push_back(t.data());
    // Ends the array with a null as argv requires, but does not count it: for one argument, ptrs
    // holds three entries and zgs_argc is 2.
    ptrs.push_back(nullptr);
    zgs_argc = int(texts.size());
    zgs_argv = ptrs.data();
  }
  // Clears the globals before the strings they point into go away. It does not bring back a former
  // command line, so two of these objects must not overlap.
  ~CommandLine()
  {
    zgs_argc = 0;
    zgs_argv = nullptr;
  }

private:
  std::vector<std::string> texts;
  std::vector<char *> ptrs;
};

// Counts the threads of this process from /proc/self/task, which has one folder per thread. The
// calling thread is included, so 0 means that the folder could not be opened.
int thread_count()
{
  int n = 0;
  if (DIR *d = opendir("/proc/self/task"))
  {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

std::string upper(std::string s)
{
  // The cast keeps a negative char away from toupper, whose behaviour is undefined for negative
  // values other than EOF.
  for (char &c : s) c = char(toupper((unsigned char)c));
  return s;
}

// One recorded request to start a program. An empty token stands for a null one as well.
struct Exec
{
  std::string program;
  std::vector<std::string> args;
  std::string token;
};

// What the fake calls saw and answer.
struct World
{
  // Start-up and shutdown calls in the order they came. Work that repeats per turn goes into the
  // counters and scriptCycles instead, so the expected list does not depend on how long the loop
  // ran.
  std::vector<std::string> calls;
  // realApp and realScript pass the calls on to the real layers. While they are false, appInit and
  // scriptInit are the answers given in their place; video is the answer in both modes.
  bool realApp = false, appInit = true, video = true, realScript = false, scriptInit = true;
  bool startAnswer = true;
  int turns = 0, steamUpdates = 0, sleeps = 0;
  // The driven clock in microseconds. It moves only when a turn takes its next value from
  // schedule.
  int64_t now = 0;
  // The clock at each turn's work cycle; past its end the clock stands.
  std::vector<int64_t> schedule;
  // Called at the end of each fake work cycle with the turn's number, counted from 1, while
  // schedule is indexed from 0: schedule[0] is the time of turn 1.
  std::function<void(int)> onTurn;
  // The clock's value at each call of the script's scriptWorkCycle.
  std::vector<int64_t> scriptCycles;
  std::vector<Exec> execs;
  bool execAnswer = true;
  // Files the fake image holds, by name. A name that is not here makes image_file fail.
  std::map<std::string, std::string> images;
  // Message boxes as "text|caption", and those of a failed start as "start|text".
  std::vector<std::string> boxes;
  std::string exeFolder;
  // With the fake application layer, app::properties and app::config point at these two members,
  // so they must outlive the run.
  app::AppProperties props;
  DataBlock config;
};
// The fakes capture nothing and reach their state through this pointer. It is valid from SetUp to
// TearDown.
World *world = nullptr;

void note(const std::string &what)
{
  world->calls.push_back(what);
}

// Replaces the launcher's outside calls with ones that record into world and answer from it. They
// stay in place until reset_calls in TearDown.
void install_fakes()
{
  launcher_main::Calls &c = launcher_main::calls();
  c.now_usec = [] { return world->now; };
  c.sleep_usec = [](int usec)
  {
    // The loop asks for a pause of 30 ms per turn. It is checked and counted but not waited for,
    // so the tests run at full speed.
    EXPECT_EQ(usec, 30000);
    world->sleeps++;
  };
  c.exe_path = [] { return KoPath::combine(KoPath(world->exeFolder), "zarlauncher"); };
  c.app_init = [](KoConfig &cmd)
  {
    note("app::init");
    if (world->realApp) return app::init(cmd);
    // The pointers are set even when the answer is a failure, so the launcher can still read the
    // properties on its way out.
    app::properties = &world->props;
    app::config = &world->config;
    return world->appInit;
  };
  c.app_shutdown = [](bool save)
  {
    note(save ? "app::shutdown(true)" : "app::shutdown(false)");
    if (world->realApp) app::shutdown(save);
  };
  c.enable_crash_reports = []
  {
    note("enable_breakpad");
    return true;
  };
  c.shutdown_crash_reports = [] { note("shutdown_breakpad"); };
  c.steam_init = [](int id) { note("steamapi::init " + std::to_string(id)); };
  c.steam_update = [] { world->steamUpdates++; };
  c.steam_shutdown = [] { note("steamapi::shutdown"); };
  // Records class, show value and title in one line. The show value 3 in "video torvex 3 Torvex
  // Launcher" is the one run passes to ZarvoWinMain.
  c.start_video = [](const char *cls, int show, const char *title)
  { note(std::string("video ") + cls + " " + std::to_string(show) + " " + title); };
  c.video_inited = [] { return world->video; };
  c.start_devices = [](bool touch, const char *shaders) { note(std::string("devices ") + (touch ? "touch " : "") + shaders); };
  c.reset_spent_work_time = [] { note("reset_spent_work_time"); };
  c.work_cycle = []
  {
    // Counts from 0 here and from 1 for onTurn. With schedule {100000, 900000} the first cycle
    // sets the clock to 100000 and calls onTurn(1), the second sets 900000 and calls onTurn(2); a
    // third would leave the clock alone.
    const int turn = world->turns++;
    if (turn < (int)world->schedule.size()) world->now = world->schedule[turn];
    if (world->onTurn) world->onTurn(turn + 1);
  };
  c.shutdown_game = [](int flags) { note("shutdown_game " + std::to_string(flags)); };
  c.script_init = []
  {
    note("script::init");
    return world->realScript ? script::init() : world->scriptInit;
  };
  c.script_run = [](const char *name, bool *ok, DataBlock *blk)
  {
    // Kept out of calls and stored with its time, so that tests can check when the script's cycle
    // ran.
    if (strcmp(name, "scriptWorkCycle") == 0)
      world->scriptCycles.push_back(world->now);
    else
      note(std::string("run ") + name);
    if (world->realScript)
    {
      // Picks the overload that matches what the launcher passed: with a data block, with a result
      // flag alone, or with neither.
      if (blk) return script::run_function(name, ok, blk);
      return ok ? script::run_function(name, ok) : script::run_function(name);
    }
    // A failed start is reported through ok, while the return value stays true. Functions other
    // than onApplicationStart succeed.
    if (ok) *ok = strcmp(name, "onApplicationStart") != 0 || world->startAnswer;
    return true;
  };
  c.script_shutdown = []
  {
    note("script::shutdown");
    if (world->realScript) script::shutdown();
  };
  c.gui_init = [] { note("gui::init"); };
  c.gui_shutdown = [] { note("gui::shutdown"); };
  c.info_message = [](const char *text, const char *caption)
  {
    world->boxes.push_back(std::string(text) + "|" + caption);
    // The box blocks the loop for as long as the user leaves it open, so a watchdog that is still
    // counting would take the wait for a hang.
    EXPECT_FALSE(app::watchdog_enabled() && app::watchdog) << "the watchdog counts while the box is open";
  };
  c.error_message = [](const char *text, const char *caption) { world->boxes.push_back(std::string(text) + "|" + caption); };
  c.execute = [](const char *program, const std::vector<std::string> &args, const char *token)
  {
    // A null token becomes an empty string, since a std::string must not be built from a null
    // pointer.
    world->execs.push_back({program, args, token ? token : ""});
    return world->execAnswer;
  };
  c.image_file = [](const char *name, std::string &out)
  {
    // Looks up with find, because operator[] would add an empty entry and make a missing file look
    // present on the next call.
    auto it = world->images.find(name);
    if (it == world->images.end()) return false;
    out = it->second;
    return true;
  };
  c.joystick_connected = [] { return false; };
  c.start_failure_box = [](const char *text) { world->boxes.push_back(std::string("start|") + text); };
}

// Gives each test its own folder and World, with the fakes installed and the launcher's globals at
// their starting values. A test changes w, calls run, and then checks what w recorded.
class LauncherMain : public ::testing::Test
{
protected:
  void SetUp() override
  {
    world = &w;
    w.exeFolder = folder.path();
    w.props.appId.setStr("torvex");
    w.props.caption.setStr("Torvex Launcher");
    w.props.version.setStr("1.2.3");
    w.props.exePath.setStr(folder.file("zarlauncher").c_str());
    install_fakes();
    // The event belongs to the process and is left set by a finished run. It is reset here for the
    // first run, and a test that runs the launcher again has to reset it itself.
    app::stop_evt.reset();
    app::return_code = 0;
    app::exit_requested = app::restart_on_exit = false;
    ostrelUserId.setStr("");
    ostrelToken.setStr("");
  }
  void TearDown() override
  {
    // Takes the fakes out first, because they read world, which becomes null below.
    launcher_main::reset_calls();
    KoDebug::setExternalDebug(nullptr);
    zgs_post_shutdown_handler = nullptr;
    app::stop_evt.reset();
    // These may still point into w, which is destroyed together with the fixture.
    app::properties = nullptr;
    app::config = nullptr;
    app::exit_requested = app::restart_on_exit = false;
    ostrelUserId.setStr("");
    ostrelToken.setStr("");
    world = nullptr;
  }

  // Runs the main function on these arguments; the loop ends after `turns`
  // turns unless something ends it before.
  int run(std::vector<std::string> args, int turns = 1)
  {
    // A test's own onTurn is kept, and then the turns argument has no effect. The default stays in
    // w for later runs of the same test, and w.turns goes on counting: after a run of one turn the
    // next starts at turn 2, which is already past the limit, and ends after that turn.
    if (!w.onTurn)
      w.onTurn = [turns](int turn)
      {
        if (turn >= turns) app::exit_requested = true;
      };
    // Must stay alive during ZarvoWinMain, which reads the arguments through the globals this
    // object fills.
    CommandLine line(std::move(args));
    return ZarvoWinMain(3, false);
  }

  std::string marker() const { return folder.file("launcher_restart.rq"); }
  void put(const std::string &path, const std::string &text, mode_t mode = 0644) const
  {
    // The stream is a temporary, so the file is written and closed before chmod runs. The mode is
    // set separately because the one given at creation is cut by the umask.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
  }

  LauncherFolder folder;
  World w;
};

// --- Start-up order and its failures -----------------------------------------------------------

TEST_F(LauncherMain, StartsInOrderRunsAndShutsDownOnce)
{
  testsupport::LogRecorder log;
  const int code = run({"-dontrunstartapp"}, 2);
  EXPECT_EQ(code, 0);
  // No -steam_appid was given, so the id is 0. The last shutdown_game value is 0x3fffffff in
  // decimal. Crash reports are the first thing started and stay on until just before Steam is
  // stopped.
  const std::vector<std::string> expected = {
      "enable_breakpad",
      "steamapi::init 0",
      "app::init",
      "video torvex 3 Torvex Launcher",
      "devices dorovi/game",
      "script::init",
      "gui::init",
      "run onApplicationStart",
      "reset_spent_work_time",
      "run onApplicationClose",
      "script::shutdown",
      "app::shutdown(true)",
      "gui::shutdown",
      "shutdown_game 4",
      "shutdown_game 1073741823",
      "shutdown_breakpad",
      "steamapi::shutdown",
  };
  // Compares the whole list, so an added, missing, repeated or moved step fails the test.
  EXPECT_EQ(w.calls, expected);
  EXPECT_EQ(w.turns, 2);
  EXPECT_EQ(w.steamUpdates, 2);
  EXPECT_EQ(w.sleeps, 2);
  EXPECT_TRUE(log.hasText("Will exit with code 0"));
  EXPECT_TRUE(w.execs.empty());
  // The event stays set after the run, which tells the launcher's other threads to stop.
  EXPECT_TRUE(app::stop_evt.check());

  // The engine's quit path after the loop's exit finds nothing left to do.
  ASSERT_EQ(zgs_post_shutdown_handler, &launcher_post_shutdown);
  // Emptied so that a step repeated by the handler below would show up.
  w.calls.clear();
  zgs_post_shutdown_handler();
  EXPECT_TRUE(w.calls.empty());
}

TEST_F(LauncherMain, TheQuitPathRunsTheExitSequenceOnceAndTheLoopEndsWithoutASecond)
{
  w.onTurn = [](int turn)
  {
    if (turn == 1)
    {
      // The window's close: the engine runs its shutdown hooks.
      zgs_post_shutdown_handler();
      // This test sets its own onTurn, so run adds no turn limit, and this flag ends the loop.
      app::exit_requested = true;
    }
  };
  run({"-dontrunstartapp"});
  // One close call in total means the sequence ran from the handler and was skipped when the loop
  // ended.
  EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "run onApplicationClose"), 1);
  EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "app::shutdown(true)"), 1);
}

// A launcher folder without what the start reads: the reason, naming the
// file and where it was looked for, on standard error and in the box.
TEST_F(LauncherMain, AFailedStartSaysWhyOnStandardErrorAndInABox)
{
  const std::string image = folder.file("launcher.vromfs.bin");
  // Each case builds its state of the image with make, and why is the exact reason expected both
  // on standard error and in the box.
  struct Case
  {
    const char *name;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"no image", [] {}, "its image " + image + " is missing: app_properties.blk is read from it"},
      {"no image file", [&] { put(image, "no image"); },
       image + " is no launcher image: it does not load, and app_properties.blk is read from it"},
      {"no properties",
       [&]
       {
         mkdir(image.c_str(), 0755);
         put(image + "/main.csv", "id;English\n");
       },
       "app_properties.blk is missing from its image " + image},
      {"broken properties",
       [&]
       {
         mkdir(image.c_str(), 0755);
         put(image + "/app_properties.blk", "appId:t=\"torvex\"\nvideo{\n");
       },
       "app_properties.blk in " + image + " cannot be read: it is no valid BLK"},
  };
  // The real app::init has to run here, since it is what reads the image.
  w.realApp = true;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // Cases leave either a plain file or a folder under this name. Without the removal, mkdir
    // would fail on the file of the case before. A missing path is no error.
    std::filesystem::remove_all(image);
    c.make();
    w.boxes.clear();
    app::stop_evt.reset();
    // Capturing starts before the run and ends with GetCapturedStderr. The two must stay paired
    // within one pass, as a second capture cannot begin while one is open.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"-nocheck"}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zarlauncher: " + c.why + "\n"), std::string::npos) << err;
    EXPECT_EQ(w.boxes, std::vector<std::string>{"start|" + c.why});
  }
  std::filesystem::remove_all(image);
}

TEST_F(LauncherMain, EachFailedStepLogsItsLineAndCodeAndStopsWhatStarted)
{
  // set makes one step fail, and lastStarted is the last call noted before the launcher gives up.
  // The video check itself leaves no note, so that case names the start_video call before it.
  struct Case
  {
    const char *name;
    std::function<void(World &)> set;
    const char *line;
    int code;
    const char *lastStarted;
  } cases[] = {
      {"app", [](World &x) { x.appInit = false; }, "Native init application failed", 7, "app::init"},
      {"video", [](World &x) { x.video = false; }, "ERROR: zarvo_init_video() failed. Unsupported video card and/or drivers", -1,
       "video torvex 3 Torvex Launcher"},
      {"script", [](World &x) { x.scriptInit = false; }, "Init script machine failed", 7, "script::init"},
      {"start", [](World &x) { x.startAnswer = false; }, "Script function onApplicationStart() failed", 7,
       "run onApplicationStart"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    w.calls.clear();
    w.boxes.clear();
    // Puts the former case's failure back to success, so that one step fails at a time.
    w.appInit = w.video = w.scriptInit = w.startAnswer = true;
    c.set(w);
    app::stop_evt.reset();
    // A value no step sets by itself shows where the exit code comes from: three of the cases
    // return this 7 unchanged, while a failed video start replaces it with -1.
    app::return_code = 7;
    testsupport::LogRecorder log;
    EXPECT_EQ(run({}), c.code);
    EXPECT_TRUE(log.hasText(c.line));
    EXPECT_TRUE(log.hasText("Exit app with code " + std::to_string(c.code)));
    EXPECT_EQ(w.turns, 0);
    // Everything after the failed step is left out; what started is stopped.
    auto failed = std::find(w.calls.begin(), w.calls.end(), c.lastStarted);
    ASSERT_NE(failed, w.calls.end());
    // Starts one past the failed step, so it holds just the clean-up calls.
    const std::vector<std::string> after(failed + 1, w.calls.end());
    // The script has not started successfully in any of these cases, so its close handler must not
    // run.
    EXPECT_EQ(std::count(after.begin(), after.end(), "run onApplicationClose"), 0);
    // Counts both forms, because the test requires one shutdown of the application layer whether
    // or not it saves.
    EXPECT_EQ(std::count(after.begin(), after.end(), "app::shutdown(true)") +
                  std::count(after.begin(), after.end(), "app::shutdown(false)"),
              1);
    EXPECT_EQ(after.back(), "steamapi::shutdown");
    EXPECT_EQ(after[after.size() - 2], "shutdown_breakpad");
    // The GUI is initialised after the script machine, so of these four cases only the failing
    // onApplicationStart gets far enough to need its shutdown.
    EXPECT_EQ(std::count(after.begin(), after.end(), "gui::shutdown"), strcmp(c.name, "start") == 0 ? 1 : 0);
    // Code -1 marks the video case, the one failure here that is also shown in a box.
    EXPECT_EQ(w.boxes,
              c.code == -1 ? std::vector<std::string>{"err_video_driver|err_video_driver_caption"} : std::vector<std::string>{});
  }
}

// With the real application layer and script machine: each failure returns
// with no thread of the launcher's left behind.
TEST_F(LauncherMain, AFailedStartLeavesOnlyTheMainThread)
{
  w.realApp = w.realScript = true;
  // props tells whether app_properties.blk is written, and video is the fake driver's answer. The
  // last two cases reach the same log line by different ways: a start function that returns false,
  // and none at all.
  struct Case
  {
    const char *name;
    const char *script; // null: none in the images
    bool props, video;
    const char *line;
  } cases[] = {
      {"no properties", "function onApplicationStart(c) { return true }", false, true, "Native init application failed"},
      {"no driver", "function onApplicationStart(c) { return true }", true, false,
       "ERROR: zarvo_init_video() failed. Unsupported video card and/or drivers"},
      {"no script", nullptr, true, true, "Init script machine failed"},
      {"start fails", "function onApplicationStart(c) { return false }", true, true,
       "Script function onApplicationStart() failed"},
      {"no start", "function other() {}", true, true, "Script function onApplicationStart() failed"},
  };
  // The C library keeps one helper thread for the process once a timer
  // wants it; it is counted in from the first run on.
  int before = -1;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so files of the case before must go. A leftover script.nut would
    // let the "no script" case start.
    unlink(folder.file("launcher.vromfs.bin/app_properties.blk").c_str());
    unlink(folder.file("launcher.vromfs.bin/script.nut").c_str());
    if (c.props) folder.asset("app_properties.blk", "appId:t=\"torvex\"\ncaption:t=\"Torvex\"\n");
    if (c.script) folder.asset("script.nut", c.script);
    w.video = c.video;
    app::stop_evt.reset();
    testsupport::LogRecorder log;
    const int code = run({"-nocheck", "-dontrunstartapp"});
    EXPECT_TRUE(log.hasText(c.line));
    EXPECT_TRUE(log.hasText("Exit app with code " + std::to_string(code)));
    // Taken after the first run rather than before it, so that the helper thread is part of the
    // baseline.
    if (before < 0) before = thread_count();
    // The main thread and at most that one helper. A launcher thread left over from the first run
    // would otherwise become part of the baseline unnoticed.
    EXPECT_LE(before, 2);
    // A joined thread can stay listed for a moment after its join returns.
    EXPECT_TRUE(testsupport::poll_until([&] { return thread_count() <= before; }, 2000));
    // Asks for the exact number, while the wait above also accepts a lower one.
    EXPECT_EQ(thread_count(), before);
    EXPECT_EQ(app::watchdog, nullptr);
    EXPECT_EQ(app::downloader_project, nullptr);
  }
}

// --- Arguments ------------------------------------------------------------------------------------

TEST_F(LauncherMain, PartnerValuesAreTakenAndTheTokenNeverShown)
{
  testsupport::LogRecorder log;
  setenv(launcher_main::TOKEN_ENV, "fromEnv", 1);
  // After the token a switch that would take it as its value.
  run({"/viewer_id=first", "-dontrunstartapp", "/viewer_id=second", "/onetime_token=s3cret", "-copy_log_to_stdout"});
  // When the same partner value is given twice, the last one counts.
  EXPECT_STREQ(ostrelUserId.str(), "second");
  // A token on the command line wins over the one in the environment.
  EXPECT_STREQ(ostrelToken.str(), "s3cret");
  // The variable is removed even though its value was not used, since programs started later would
  // inherit it.
  EXPECT_EQ(getenv(launcher_main::TOKEN_ENV), nullptr);
  // The token's argument is logged with its value blanked, while the user id is logged in full.
  EXPECT_TRUE(log.hasText("Command line argument: /onetime_token= "));
  EXPECT_TRUE(log.hasText("Command line argument: /viewer_id=first "));
  // Searches all recorded lines for both tokens, so printing either of them anywhere during the
  // run fails the test.
  for (const auto &l : log.lines())
  {
    EXPECT_EQ(l.text.find("s3cret"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find("fromEnv"), std::string::npos) << l.text;
  }

  // The token of a restart comes from the environment alone.
  ostrelToken.setStr("");
  // The run above removed the variable, so it has to be set again.
  setenv(launcher_main::TOKEN_ENV, "fromEnv", 1);
  app::stop_evt.reset();
  // An empty value is taken as given: it replaces the id "second" of the run before.
  run({"/viewer_id=", "-dontrunstartapp"});
  EXPECT_STREQ(ostrelUserId.str(), "");
  EXPECT_STREQ(ostrelToken.str(), "fromEnv");
  EXPECT_EQ(getenv(launcher_main::TOKEN_ENV), nullptr);
}

TEST_F(LauncherMain, PartnerArgumentsNeverReachTheParser)
{
  // The count of 6 includes the null entry. Of the six, the null is dropped and the two partner
  // arguments leave one empty string between them, which gives prog, -log_dir, "" and -x.
  char *argv[] = {(char *)"prog", (char *)"-log_dir", (char *)"/onetime_token=t", (char *)"/viewer_id=u", nullptr, (char *)"-x"};
  const std::vector<const char *> args = launcher_main::arguments_without_partner_values(6, argv);
  ASSERT_EQ(args.size(), 4u);
  EXPECT_STREQ(args[1], "-log_dir");
  EXPECT_STREQ(args[2], "");
  EXPECT_STREQ(args[3], "-x");
  testsupport::LogRecorder log;
  // Sends the parser's messages to the recorded log. Without it the check for an empty log below
  // would prove nothing.
  KoDebug::setExternalDebug(&kovala_debug_to_log);
  KoConfig cfg;
  cfg.parseCommandLine(args.data(), int(args.size()), 1);
  // The empty string left in the token's place becomes the value of -log_dir, so neither the token
  // nor the following -x is taken for a folder.
  EXPECT_EQ(cfg.getStr("log_dir"), "");
  EXPECT_TRUE(log.empty());
}

TEST_F(LauncherMain, BasePathsFollowTheCommandLineBeforeTheEmptyOne)
{
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string here = cwd;
  // The path table belongs to the process, so entries from earlier must go before the order can be
  // checked.
  zd_clear_base_paths();
  {
    // Started in /a/b, this gives /a/b/sub/dir/, /abs/x/y/ and /a/up/, followed by the empty path.
    // The -addpath: without a folder adds nothing.
    CommandLine line({"-addpath:sub/dir", "-addpath:", "-addpath:/abs/./x//y", "-other", "-addpath:../up"});
    zarvo_init_base_path();
  }
  std::vector<std::string> paths;
  // The table ends at its first null entry, or at its full size when there is none.
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++) paths.push_back(zf_base_path[i]);
  // Cuts after the last slash and keeps it: /a/b becomes /a/.
  const std::string parent = here.substr(0, here.rfind('/') + 1);
  EXPECT_EQ(paths, (std::vector<std::string>{here + "/sub/dir/", "/abs/x/y/", parent + "up/", ""}));
  // Leaves the table with the empty path alone, so the folders named above do not affect lookups
  // in later tests.
  zd_clear_base_paths();
  zd_add_base_path("");
}

TEST_F(LauncherMain, ARootFolderThatCannotBeEnteredIsAFailedCheck)
{
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  {
    // Collects the failed check so the test can look at it and go on. The inner block ends the
    // recording before the second, successful change of folder.
    testsupport::AssertRecorder asserts;
    CommandLine line({"-rootdir:" + folder.file("missing")});
    zarvo_change_root_directory();
    const auto entries = asserts.entries();
    ASSERT_EQ(entries.size(), 1u);
    // This is the text of the checked expression, so rewording the condition in the launcher
    // changes the expected value here too.
    EXPECT_EQ(entries[0].cond, "chdir(new_root) == 0");
    EXPECT_EQ(entries[0].func, "zarvo_change_root_directory");
  }
  mkdir(folder.file("root").c_str(), 0755);
  {
    CommandLine line({"-rootdir:" + folder.file("root")});
    zarvo_change_root_directory();
  }
  char now[4096];
  ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
  EXPECT_EQ(std::string(now), folder.file("root"));
  // The current folder is shared by the whole process. Going back keeps later tests from starting
  // inside a folder that is removed with this fixture.
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(LauncherMain, TheSteamIdComesFromTheCommandLine)
{
  // The id is a separate argument after the switch. Without the switch the launcher passes 0, as
  // the start-up order test shows.
  run({"-dontrunstartapp", "-steam_appid", "480"});
  EXPECT_NE(std::find(w.calls.begin(), w.calls.end(), "steamapi::init 480"), w.calls.end());
}

// --- The loop ------------------------------------------------------------------------------------

TEST_F(LauncherMain, TheScriptCycleRunsEachWholeSecond)
{
  // The clock starts at 0. At 999999 the second is not full yet, at 1000000 the script runs;
  // 1500000 and 1999999 are less than a second later and are skipped, 2000000 runs again, and
  // 2999999 does not.
  w.schedule = {100000, 900000, 999999, 1000000, 1500000, 1999999, 2000000, 2999999};
  run({"-dontrunstartapp"}, (int)w.schedule.size());
  EXPECT_EQ(w.scriptCycles, (std::vector<int64_t>{1000000, 2000000}));
  EXPECT_FALSE(w.props.joystickActive);
}

TEST_F(LauncherMain, AMarkerAfterThreeSecondsAsksAndRestartsWithThePartnerValues)
{
  // The marker exists from turn 1, but the checks at 1000000 and 2999999 come before three seconds
  // have passed. Turn 3 at 3000000 finds it and ends the loop, so the fourth value is never used.
  w.schedule = {1000000, 2999999, 3000000, 3500000};
  w.onTurn = [this](int turn)
  {
    // Left by the self-updater while the launcher runs.
    if (turn == 1) put(marker(), "");
  };
  testsupport::LogRecorder log;
  run({"-dontrunstartapp", "/viewer_id=u1", "/onetime_token=t1"});
  EXPECT_EQ(w.turns, 3);
  EXPECT_EQ(w.boxes, (std::vector<std::string>{"launcher_update_ready|Torvex Launcher"}));
  EXPECT_TRUE(app::restart_on_exit);
  EXPECT_FALSE(folder.exists("launcher_restart.rq"));
  EXPECT_TRUE(log.hasText("File \"" + marker() + "\" was removed successfully"));
  EXPECT_TRUE(log.hasText("Restarting launcher!"));
  ASSERT_EQ(w.execs.size(), 1u);
  EXPECT_EQ(w.execs[0].program, folder.file("zarlauncher"));
  // The user id is passed as an argument. The token goes separately, for the environment, and must
  // not appear among the arguments.
  EXPECT_EQ(w.execs[0].args, (std::vector<std::string>{"/viewer_id=u1"}));
  EXPECT_EQ(w.execs[0].token, "t1");
  // The restart comes after everything has stopped.
  EXPECT_EQ(w.calls.back(), "steamapi::shutdown");
}

TEST_F(LauncherMain, AMarkerThatCannotBeRemovedEndsTheRunWithoutRestart)
{
  // A folder of that name: found, but no file to remove.
  mkdir(marker().c_str(), 0755);
  // The content matters: an empty folder could be deleted by a plain remove, while one with a file
  // in it cannot.
  put(marker() + "/x", "");
  w.schedule = {3000000};
  testsupport::LogRecorder log;
  run({"-dontrunstartapp", "/viewer_id=u1", "/onetime_token=t1"}, 5);
  // The run was allowed five turns, so it was the failed removal that ended it.
  EXPECT_EQ(w.turns, 1);
  // The user is asked before the removal is tried, so the box appears even though no restart
  // follows.
  EXPECT_EQ(w.boxes.size(), 1u);
  EXPECT_TRUE(log.hasText("Failed to remove \"" + marker() + "\" file"));
  EXPECT_FALSE(app::restart_on_exit);
  EXPECT_TRUE(w.execs.empty());
}

TEST_F(LauncherMain, ARequestedExitEndsAfterTheTurn)
{
  w.onTurn = [](int turn)
  {
    if (turn == 2) app::exit_requested = true;
  };
  run({"-dontrunstartapp"}, 100);
  EXPECT_EQ(w.turns, 2);
  // The turn in which the exit is requested is finished, with its pause and its Steam update,
  // before the loop ends.
  EXPECT_EQ(w.sleeps, 2);
  EXPECT_EQ(w.steamUpdates, 2);
  EXPECT_TRUE(w.execs.empty());
}

// --- Restart -----------------------------------------------------------------------------------

TEST_F(LauncherMain, TheRestartPassesTheUserIdOnlyWhenBothValuesAreKnown)
{
  struct Case
  {
    const char *id, *token;
    std::vector<std::string> args;
    const char *env;
  } cases[] = {
      {"u1", "t1", {"/viewer_id=u1"}, "t1"},
      {"", "t1", {}, ""},
      {"u1", "", {}, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.id) + "/" + c.token);
    w.execs.clear();
    app::stop_evt.reset();
    // Sets the same flags that an accepted marker leads to, so the command can be checked without
    // a marker file or a clock schedule.
    w.onTurn = [](int)
    {
      app::restart_on_exit = true;
      app::exit_requested = true;
    };
    run({"-dontrunstartapp", std::string("/viewer_id=") + c.id, std::string("/onetime_token=") + c.token});
    ASSERT_EQ(w.execs.size(), 1u);
    // With one of the two values missing, the other is dropped as well, but the restart itself
    // still takes place.
    EXPECT_EQ(w.execs[0].args, c.args);
    EXPECT_EQ(w.execs[0].token, c.env);
  }
}

// --- Self-updater --------------------------------------------------------------------------------

TEST_F(LauncherMain, TheSelfUpdaterStartsOnlyWhenItIsTheOneOfTheImages)
{
  // Checks the helper against the known SHA-256 of empty input first, because the cases below
  // compute their expected digests with the same helper.
  EXPECT_EQ(launcher_main::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string updater = folder.file("torvex_selfupdater");
  const std::string body = "#!/bin/sh\nexit 0\n";
  // An empty digest means the image holds no digest file. The accepted cases show the allowed
  // forms: a digest followed by the file's name, and one in upper case after an empty line.
  struct Case
  {
    const char *name;
    mode_t mode;
    std::string digest;
    bool started;
  } cases[] = {
      {"good", 0644, launcher_main::sha256_hex(body) + "  torvex_selfupdater\n", true},
      {"upper case", 0744, "\n" + upper(launcher_main::sha256_hex(body)), true},
      {"bad digest", 0644, launcher_main::sha256_hex("other"), false},
      {"no digest", 0644, "", false},
      {"group-writable", 0664, launcher_main::sha256_hex(body), false},
      {"other-writable", 0646, launcher_main::sha256_hex(body), false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // Writes the file anew for each case and sets its mode again, because a successful start adds
    // an execute bit to the same file.
    put(updater, body, c.mode);
    w.images.clear();
    if (!c.digest.empty()) w.images["torvex_selfupdater.sha256"] = c.digest;
    w.execs.clear();
    app::stop_evt.reset();
    testsupport::LogRecorder log;
    run({});
    EXPECT_TRUE(log.hasText("Will launch startapp now."));
    // The warning must appear exactly when the updater was not started.
    EXPECT_EQ(log.hasText("Warning: failed to run startapp. Launcher self update is unavailable"), !c.started);
    struct stat st;
    ASSERT_EQ(stat(updater.c_str(), &st), 0);
    if (!c.started)
    {
      EXPECT_TRUE(w.execs.empty());
      // A refused file keeps its mode: 0664 stays 0664, so the execute bit is added only after the
      // checks have passed.
      EXPECT_EQ(st.st_mode & 0777, c.mode);
      continue;
    }
    // Only the owner's execute bit is added.
    EXPECT_EQ(st.st_mode & 0777, c.mode | 0100);
    ASSERT_EQ(w.execs.size(), 1u);
    EXPECT_EQ(w.execs[0].program, updater);
    // The application id and version come from the properties filled in by SetUp.
    EXPECT_EQ(w.execs[0].args, (std::vector<std::string>{"-notify_user_about_failure", "-appid", "torvex", "-localversion",
                                                         "1.2.3", "-execpath", "launcher"}));
    // The self-updater is started without a token.
    EXPECT_EQ(w.execs[0].token, "");
  }
}

TEST_F(LauncherMain, AMissingOrForeignSelfUpdaterIsAWarningAndTheLauncherRunsOn)
{
  // With a digest present, the missing program file is what stops the start.
  w.images["torvex_selfupdater.sha256"] = launcher_main::sha256_hex("");
  testsupport::LogRecorder log;
  // A self-updater that cannot start does not count as a failed start: the loop runs both turns
  // and the exit code is 0.
  EXPECT_EQ(run({}, 2), 0);
  EXPECT_TRUE(log.hasText("Couldn't get file attributes of " + folder.file("torvex_selfupdater")));
  EXPECT_TRUE(log.hasText("Warning: failed to run startapp. Launcher self update is unavailable"));
  EXPECT_EQ(w.turns, 2);

  std::string why;
  // Giving a file to another user needs root, so without it this part is skipped.
  if (geteuid() == 0)
  {
    // A file of another user, as root can make one.
    put(folder.file("foreign"), "");
    ASSERT_EQ(chown(folder.file("foreign").c_str(), 65534, 65534), 0);
    // The file is empty and the digest is that of empty input, so the content matches and the
    // owner is the reason for the refusal.
    EXPECT_FALSE(launcher_main::self_updater_trusted(folder.file("foreign").c_str(), launcher_main::sha256_hex(""), why));
    EXPECT_EQ(why, "is owned by another user");
  }
  // For root the link leads to the foreign file, for other users to nothing. It must be refused in
  // both situations.
  symlink(folder.file("foreign").c_str(), folder.file("link").c_str());
  EXPECT_FALSE(launcher_main::self_updater_trusted(folder.file("link").c_str(), launcher_main::sha256_hex(""), why));
}

TEST_F(LauncherMain, TheMarkerOfAFormerRunGoesWhenTheSelfUpdaterStartsAndStaysWithoutIt)
{
  // No schedule is set, so the clock stays at 0 and the loop never reaches its three-second marker
  // check. What happens to the file is therefore decided at start-up.
  put(marker(), "");
  testsupport::LogRecorder log;
  run({"-dontrunstartapp"});
  EXPECT_TRUE(folder.exists("launcher_restart.rq"));
  EXPECT_FALSE(log.hasText("Will launch startapp now."));

  app::stop_evt.reset();
  // The folder holds no self-updater, so its start fails here. The old marker is removed all the
  // same, because that happens before the attempt.
  run({});
  EXPECT_FALSE(folder.exists("launcher_restart.rq"));
  EXPECT_TRUE(log.hasText("Removed file: " + marker()));
}

// --- The updater's log ---------------------------------------------------------------------------

TEST_F(LauncherMain, UpdaterLinesBecomeOneLogMessageEach)
{
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  kovala_debug_to_log("one line\n");
  kovala_debug_to_log("\n");
  kovala_debug_to_log("");
  kovala_debug_to_log(nullptr);
  // Shows that the text is not used as a format string: the percent signs reach the log as they
  // are, and no arguments are read for them.
  kovala_debug_to_log("%s %d");
  // The lone newline, the empty text and the null leave no message. A newline at the end of a real
  // line is kept.
  EXPECT_EQ(log.texts(LOGLEVEL_DEBUG), (std::vector<std::string>{"one line\n", "%s %d"}));
}
} // namespace

// --- The joystick procedure -----------------------------------------------------------------------

TEST(LauncherJoystick, MakesTheCompositeOnceAndClearsTheFlagAtShutdown)
{
  // Set to true beforehand, so that startup has to write the flag for it to match a machine
  // without a joystick.
  app::AppProperties props;
  props.joystickActive = true;
  app::properties = &props;
  LauncherJoystickRestartProc &proc = launcher_joystick_restart_proc();
  EXPECT_EQ(&proc, &launcher_joystick_restart_proc());
  EXPECT_STREQ(proc.procname(), "LauncherJoystick");
  EXPECT_EQ(proc.flags, 5);
  EXPECT_EQ(proc.priority, 100);

  // The rest of the test relies on starting without a driver, as startup leaves an existing one in
  // place.
  ASSERT_EQ(global_cls_drv_joy, nullptr);
  proc.startup();
  ASSERT_NE(global_cls_drv_joy, nullptr);
  // The two globals have different pointer types, so their addresses are compared as void
  // pointers.
  EXPECT_EQ((void *)global_cls_drv_joy, (void *)global_cls_composite_drv_joy);
  // No pad on this machine's test run is taken for granted: the flag follows the default joystick.
  HumanInput::IGenJoystick *joy = global_cls_drv_joy->getDefaultJoystick();
  // The driver may have no default joystick, so a null one counts as not connected.
  EXPECT_EQ(props.joystickActive, joy && joy->isConnected());

  // A driver already there stays.
  HumanInput::IGenJoystickClassDrv *first = global_cls_drv_joy;
  proc.startup();
  EXPECT_EQ(global_cls_drv_joy, first);

  // Set again by hand, so that the check below shows shutdown clearing it whatever startup found.
  props.joystickActive = true;
  proc.shutdown();
  EXPECT_EQ(global_cls_drv_joy, nullptr);
  EXPECT_EQ(global_cls_composite_drv_joy, nullptr);
  EXPECT_FALSE(props.joystickActive);
  // By now both driver pointers are null, and a repeated shutdown has to return without using
  // them.
  proc.shutdown();
  // The properties are a local of this test, so the global pointer must not outlive them.
  app::properties = nullptr;
}
