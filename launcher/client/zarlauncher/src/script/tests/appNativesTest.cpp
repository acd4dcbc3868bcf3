// The application, file, program, video-mode and news natives through the
// real machine: scripts call them and hand their results back with note().
#include "natives.h"
#include "scriptHost.h"

#include "../../gui/tests/guiSceneFixture.h"

#include <coreUtil/localization.h>
#include <ioSys/dataBlock.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

using scripttest::notes;

namespace
{
using Notes = std::vector<std::string>;

class AppNatives : public scripttest::ScriptHost
{
protected:
  void SetUp() override
  {
    ScriptHost::SetUp();
    props = app::AppProperties{};
    props.appId.setStr("torvex");
    props.language.setStr("English");
    app::properties = &props;
    app::current_dir = KoPath(folder.path());
  }
  void TearDown() override
  {
    ScriptHost::TearDown();
    app::properties = nullptr;
    app::current_dir = KoPath();
    signal(SIGCHLD, SIG_DFL);
  }
  // Runs `body` as the script's function "t" and answers its notes.
  Notes run(const std::string &body)
  {
    EXPECT_TRUE(start("function t() {\n" + body + "\n}\n"));
    notes().clear();
    EXPECT_TRUE(script::run_function("t"));
    return notes();
  }
  // A program that writes its arguments and its folder to <name>.
  std::string recorder(const std::string &rel, const std::string &name)
  {
    const std::string out = folder.file(name);
    const std::string path = folder.put(rel, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]' \"$a\"; done; } > '" + out +
                                                 "'\ntouch '" + out + ".done'\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string waitFor(const std::string &name)
  {
    if (testsupport::poll_until([&] { return folder.exists(name + ".done"); }, 10000)) return folder.read(name);
    return "<none>";
  }

  app::AppProperties props;
};
} // namespace

TEST_F(AppNatives, SaveFileWritesStringsOnly)
{
  folder.put("kept.txt", "old");
  const std::string longPath(600, 'a');
  EXPECT_EQ(run("note(save_file(\"n1/n2/f.txt\", \"body\").tostring())\n"
                "note(save_file(\"kept.txt\", 5).tostring())\n"
                "note(save_file(\"empty.txt\", \"\").tostring())\n"
                "note(save_file(\"" +
                longPath +
                "\", \"x\").tostring())\n"
                "note(remove_file(\"\").tostring())\n"
                "note(remove_file(\"missing.txt\").tostring())\n"
                "note(remove_file(\"empty.txt\").tostring())"),
            (Notes{"true", "false", "true", "false", "false", "false", "true"}));
  EXPECT_EQ(folder.read("n1/n2/f.txt"), "body");
  EXPECT_EQ(folder.read("kept.txt"), "old");
  EXPECT_FALSE(folder.exists("empty.txt"));
}

TEST_F(AppNatives, PathsAndProperties)
{
  EXPECT_EQ(run("note(make_full_path(\"a/\", \"b\"))\n"
                "note(make_full_path(\"a/\", \"\"))\n"
                "note(make_full_path(\"\", \"b\"))\n"
                "set_game_bundle_path(\"x\\\\y/\")\n"
                "note(get_game_bundle_path())\n"
                "note(get_current_language())\n"
                "note(get_platform())\n"
                "note(is_windows_64bit().tostring())\n"
                "note(file_exists(\"launcher.vromfs.bin/script.nut\").tostring())"),
            (Notes{"a/b", "a", "b", "x/y", "English", "linux", "false", "true"}));
}

TEST_F(AppNatives, LauncherIdIgnoresAnEmptyText)
{
  testsupport::LogRecorder log;
  run("set_launcher_id(\"\")");
  EXPECT_STREQ(props.appId.str(), "torvex");
  EXPECT_TRUE(log.withFmt("Launcher application ID was set to: %s").empty());
  run("set_launcher_id(\"other\")");
  EXPECT_STREQ(props.appId.str(), "other");
}

TEST_F(AppNatives, RestartSurvivesExit)
{
  run("restart_application()\nexit_application()");
  EXPECT_TRUE(app::exit_requested);
  EXPECT_TRUE(app::restart_on_exit);
}

TEST_F(AppNatives, ExecuteOnExitTakesOnlyProgramsOfTheLauncherFolder)
{
  const std::string game = recorder("game/run.sh", "ran");
  run("set_execute_on_exit(\"game/run.sh\", \"-a b\")");
  EXPECT_EQ(std::string(props.executePath.str()), std::filesystem::canonical(game).string());
  EXPECT_STREQ(props.executeArgs.str(), "-a b");

  testsupport::LogRecorder log;
  const std::string outside = std::filesystem::canonical(folder.path()).parent_path().string();
  for (const std::string &bad : {std::string("/bin/sh"), std::string("../x"), std::string("missing.sh"), outside})
  {
    run("set_execute_on_exit(\"" + bad + "\", \"\")");
    EXPECT_EQ(std::string(props.executePath.str()), std::filesystem::canonical(game).string()) << bad;
  }
  // A link inside the folder to a program outside it is judged by its target.
  std::filesystem::create_symlink("/bin/sh", folder.file("sh"));
  run("set_execute_on_exit(\"sh\", \"\")");
  EXPECT_EQ(std::string(props.executePath.str()), std::filesystem::canonical(game).string());
  EXPECT_EQ(
      log.withFmt("set_execute_on_exit: \"%s\" is not a program inside the launcher folder, the command stays \"%s\"").size(),
      5u);
}

TEST_F(AppNatives, TimeDiffOnADrivenClock)
{
  static int64_t now = 1000;
  natives::set_time_diff_clock([] { return now; });
  Notes got;
  for (const char *call : {"get_time_diff(false)", "get_time_diff(true)", "get_time_diff(false)"})
  {
    EXPECT_TRUE(start(std::string("function t() { note(") + call + ".tostring()) }"));
    notes().clear();
    script::run_function("t");
    got.push_back(notes().empty() ? "" : notes()[0]);
    script::shutdown();
    now += 5;
  }
  natives::set_time_diff_clock(nullptr);
  // first call 0; reset 0; five seconds after the reset 5.
  EXPECT_EQ(got, (Notes{"0", "0", "5"}));
}

TEST_F(AppNatives, ShellExecuteStartsOnlyProgramsItMayName)
{
  const std::string prog = recorder("tools/rec.sh", "rec");
  std::filesystem::create_directories(folder.file("work"));
  const std::string cwd = std::filesystem::current_path().string();
  testsupport::LogRecorder log;
  EXPECT_EQ(run("note(shell_execute(\"tools/rec.sh\", \"x y\", \"" + folder.file("work") +
                "\", 0).tostring())\n"
                "note(shell_execute(\"sh\", \"-c true\", \"\", 0).tostring())\n"
                "note(shell_execute(\"../rec.sh\", \"\", \"\", 0).tostring())"),
            (Notes{"true", "false", "false"}));
  EXPECT_EQ(waitFor("rec"), folder.file("work") + "\n[x][y]");
  EXPECT_EQ(std::filesystem::current_path().string(), cwd);
  EXPECT_EQ(
      log.withFmt("shell_execute: refused \"%s\": only absolute programs or programs inside the launcher folder are started")
          .size(),
      2u);
  // An absolute program is started as named.
  EXPECT_EQ(run("note(shell_execute(\"" + prog + "\", \"z\", \"\", 0).tostring())"), (Notes{"true"}));
}

TEST_F(AppNatives, OpenUrlOpensOnlyWebAddresses)
{
  testsupport::LogRecorder log;
  run("open_url(\"file:///etc/passwd\")\nopen_url(\"javascript:x\")");
  EXPECT_EQ(log.withFmt("os::open_url: refused \"%s\": only http and https URLs are opened").size(), 2u);
  EXPECT_TRUE(log.hasText("Opening external url via shellexecute/execv"));
  EXPECT_TRUE(log.hasText("Steam api is running: 0"));
}

TEST_F(AppNatives, DebugPrintsItsTextAsGiven)
{
  testsupport::LogRecorder log;
  run("debug(\"100% %s done\")");
  EXPECT_TRUE(log.hasText("100% %s done"));
}

// ---- video modes ----

namespace
{
class VideoModeNatives : public guitest::GuiScene
{
protected:
  void SetUp() override
  {
    fake_d3d::reset();
    natives::reset_default_resolution();
    GuiScene::SetUp();
    load("modes { id:t=\"modes\"; stale {} }\n");
  }
  void TearDown() override
  {
    GuiScene::TearDown();
    fake_d3d::reset();
    natives::reset_default_resolution();
  }
  // The "value" of each option in the drop-down.
  std::string values()
  {
    std::string out;
    for (zagui::Object *c : gui::findElement("modes")->child)
    {
      const char *v = own(c, "value");
      out += std::string(c == gui::findElement("modes")->child[0] ? "" : ",") + (v ? v : "-");
    }
    return out;
  }
};
} // namespace

TEST_F(VideoModeNatives, DefaultLooksAtTheEndsFirstAndKeepsItsChoice)
{
  fake_d3d::video_modes = {"800 x 600", "1024 x 768", "1920 x 1080"};
  EXPECT_STREQ(natives::getDefaultResolution(1000, 700), "1920 x 1080");
  EXPECT_STREQ(natives::getDefaultResolution(0, 0), "1920 x 1080");

  natives::reset_default_resolution();
  EXPECT_STREQ(natives::getDefaultResolution(5000, 5000), "");
  // Nothing chosen: the next call tries again.
  EXPECT_STREQ(natives::getDefaultResolution(900, 700), "1920 x 1080");
}

TEST_F(VideoModeNatives, OneModeIsChosenWhenItFits)
{
  fake_d3d::video_modes = {"1280 x 720"};
  EXPECT_STREQ(natives::getDefaultResolution(1300, 0), "");
  EXPECT_STREQ(natives::getDefaultResolution(1280, 720), "1280 x 720");
}

TEST_F(VideoModeNatives, ModeTextsParse)
{
  testsupport::LogRecorder log;
  struct Case
  {
    const char *text;
    int w, h;
  } cases[] = {{"1920 x 1080", 1920, 1080}, {"bad", -1, -1}, {"1 x 2 x 3", -1, -1}, {"640x 480 q", 640, 0}, {"12ab ? 7", 12, 7}};
  for (const Case &c : cases)
  {
    int w = 0, h = 0;
    natives::resolutionStrToInt(c.text, w, h);
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
  EXPECT_EQ(log.withFmt("resolutionStrToInt: warning, unexpected video mode string. Expected format: 'INT x INT'").size(), 2u);
}

TEST_F(VideoModeNatives, FillListsTheFittingModesAfterTheFixedEntries)
{
  fake_d3d::video_modes = {"800 x 600", "bad", "1920 x 1080"};
  const std::string head =
      "option { value:t=\"\"; text:t=\"\"; style:t=\"display: hide;\"; }option { value:t=\"auto\"; text:t=\"" +
      std::string(get_fake_loc_for_missing_key("auto")) + "\" }\n";
  testsupport::LogRecorder log;
  natives::fillVideoModes("modes", 0, 0);
  EXPECT_EQ(values(), ",auto,800 x 600,1920 x 1080") << "the old options are replaced";
  natives::fillVideoModes("modes", 4000, 4000);
  EXPECT_EQ(values(), ",auto");
  EXPECT_TRUE(log.hasText("Setting element modes content: " + head));
  EXPECT_TRUE(log.hasText("Available video mode: -1 x -1"));
}
