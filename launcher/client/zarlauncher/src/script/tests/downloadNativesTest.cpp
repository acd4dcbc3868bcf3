// The download-control, statistics and transfer-setting natives through the
// real machine: download.nut drives a real DownloaderProject whose downloader
// records what reaches it, and the local version comes from a real session.
// The last case runs the whole road: the script installs a game from the
// fake services and web seed on 127.0.0.1 and polls it to completion.
#include "scriptHost.h"

#include <downlProject.h>
#include <fakeDownloader.h>
#include <fakeServices.h>
#include <gameBuilder.h>
#include <launcherMain.h>

#include <ioSys/dataBlock.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>

#include "koDebug.h"

using scripttest::notes;
using testsupport::LogRecorder;
using Notes = std::vector<std::string>;

namespace
{
// Answers the driver's fast check at once when asked to, and goes idle when
// shut down; a check left unanswered keeps the job running.
struct RecordingProject : launchertest::FakeProject
{
  IKovala2DownloaderProjectCB *cb = nullptr; // set and used on the job thread
  // The test thread sets this and reads the counters while the job thread runs, so they are
  // atomic.
  std::atomic<bool> answerChecks{false};
  std::atomic<int> shutdowns{0}, pauses{0}, resumes{0};
  void checkFilesFast() override
  {
    // With answerChecks false nothing is called back, and the job stays in its checking state
    // until it is shut down.
    if (answerChecks && cb) cb->onFilesCheckDone();
  }
  void shutdown() override
  {
    shutdowns++;
    // The idle state is reported from within the call, so a driver waiting for the project to stop
    // gets its answer at once.
    if (cb) cb->onProjectState(KOVALA2_DL_IDLE, KOVALA2_DL_SEEDING);
  }
  // The comma expression counts the call and then gives the answer. pause says true and resume
  // false, so a test can tell that the script receives the project's own result and not a
  // constant.
  bool pause() override { return ++pauses, true; }
  bool resume() override { return ++resumes, false; }
};

struct RecordingDownloader : launchertest::FakeDownloader
{
  // registerProject hands out the address of this member. The project must therefore be shut down
  // before the downloader goes away, which TearDown sees to.
  RecordingProject rp;
  // One line per setter call, in call order. std::to_string prints a bool as 0 or 1.
  std::vector<std::string> settings;
  IKovala2DownloaderProject *registerProject(const char *, const char *, IKovala2DownloaderProjectCB *c) override
  {
    rp.cb = c;
    return &rp;
  }
  void setUTP(bool on) override { settings.push_back("utp " + std::to_string(on)); }
  void setDHT(bool on) override { settings.push_back("dht " + std::to_string(on)); }
  void setPeerExchange(bool on) override { settings.push_back("pex " + std::to_string(on)); }
  void setTrackerExchange(bool on) override { settings.push_back("tex " + std::to_string(on)); }
  void setDownloadLimit(unsigned v) override { settings.push_back("down " + std::to_string(v)); }
  void setUploadLimit(unsigned v) override { settings.push_back("up " + std::to_string(v)); }
};

class DownloadNatives : public scripttest::ScriptHost
{
protected:
  void SetUp() override
  {
    ScriptHost::SetUp();
    KoDebug::setExternalDebug(&kovala_debug_to_log);
    // Relative folders are taken from the launcher's folder: this one.
    previousDir = app::current_dir;
    previousProperties = app::properties;
    app::current_dir = folder.path();
    app::properties = nullptr;
    app::koload = &downloader;
    // The natives reach the downloader, the session and the project through these globals, so they
    // are in place before the script starts.
    app::kovala2 = kovala2_create_session(nullptr);
    app::downloader_project = new DownloaderProject();
    // A short wait keeps ARunningJobIsKeptAndStopsNoOther quick: there check_files waits for a job
    // that does not end and then reports the downloader as busy.
    app::downloader_project->busyWaitMs = 100;
    ASSERT_TRUE(startFile("download.nut"));
  }
  void TearDown() override
  {
    // The machine goes first, so no script code can reach the project while it is taken down.
    script::shutdown();
    if (DownloaderProject *dp = app::downloader_project)
    {
      // A test may leave a job waiting or seeding. It has to stop before the delete, because its
      // thread still uses the project and the downloader member.
      dp->shutdown(10000);
      delete dp;
    }
    app::downloader_project = nullptr;
    app::kovala2->free();
    app::kovala2 = nullptr;
    app::koload = nullptr;
    app::current_dir = previousDir;
    app::properties = previousProperties;
    ScriptHost::TearDown();
  }

  Notes run(const char *function)
  {
    // Clearing first means the result holds the notes of this one call. A failed call is recorded
    // without ending the test, and whatever was noted is still returned.
    notes().clear();
    EXPECT_TRUE(script::run_function(function)) << function;
    return notes();
  }
  DownloaderProject &dp() { return *app::downloader_project; }
  // A job that reaches the fast check of an installed game and waits there.
  void startWaitingJob()
  {
    folder.put("games/x/proj.kop", "installed");
    run("folders");
    // The script's "folders" function leaves the manifest path at "a/b", as
    // ValuesBeforeAnySetterAndAfter shows, so it is pointed back at the installed file.
    dp().setKopPath(folder.file("games/x/proj.kop"));
    // This fixture runs no update service, so the job must go on to the file check without asking
    // one.
    dp().setCheckGameUpdate(false);
    ASSERT_EQ(run("start_job"), Notes{"true"});
    // The job thread sets the status, so it is polled. answerChecks is still false, and the job
    // therefore stays at this point.
    ASSERT_TRUE(testsupport::poll_until(
        [&] { return dp().getStatusText() == DownloaderProject::locText("kovala/checking_files"); }, 30000));
  }

  RecordingDownloader downloader;
  KoPath previousDir;
  app::AppProperties *previousProperties = nullptr;
};
} // namespace

TEST_F(DownloadNatives, ValuesBeforeAnySetterAndAfter)
{
  EXPECT_EQ(run("values_before"), (Notes{"", "", "true", "false", "", "", "0", "false"}));
  const std::string games = folder.path() + "/games/x";
  // The packs folder and the manifest follow a relative download folder;
  // setting them afterwards changes nothing else.
  EXPECT_EQ(run("folders"), (Notes{games, games + "/content", games + "/proj.kop", "packs", "a/b", games}));
  // The percent signs must come back as they went in, which shows that the error text is not used
  // as a format string on its way.
  EXPECT_EQ(run("switches"), (Notes{"proj|production-rc|50% of %s", "true|false"}));
  EXPECT_EQ(dp().getErrorText(), "50% of %s");
}

TEST_F(DownloadNatives, LocalVersionFromTheManifestOfTheCurrentProject)
{
  run("folders");
  EXPECT_EQ(run("local_version"), Notes{""}) << "no manifest";
  // The manifest is bencoded: "6:1.0.17" is a string of six characters, stored under "version" in
  // the "kop" dictionary.
  folder.put("games/x/proj.kop", "d3:kopd7:version6:1.0.17ee");
  // A second manifest with a valid version lies beside the first, so 9.9 would appear if the
  // project's name were not used to pick the file.
  folder.put("games/x/other.kop", "d3:kopd7:version3:9.9ee");
  EXPECT_EQ(run("local_version"), Notes{"1.0.17"});
  // This still parses, with an empty "files" list in "kop". The missing version gives an empty
  // text, the same as a missing file.
  folder.put("games/x/proj.kop", "d3:kopd5:filesleee");
  EXPECT_EQ(run("local_version"), Notes{""}) << "no version in it";
}

TEST_F(DownloadNatives, NoProjectStartsNoJob)
{
  LogRecorder log;
  // The fixture sets no project, so the start is refused before a thread exists.
  EXPECT_EQ(run("start_job"), Notes{"false"});
  EXPECT_FALSE(dp().started());
  EXPECT_TRUE(log.hasText("No project set: the downloader has nothing to do"));
  EXPECT_EQ(run("pause_on"), Notes{"false"}) << "no project registered";
  EXPECT_EQ(downloader.rp.pauses, 0);
}

TEST_F(DownloadNatives, ARunningJobIsKeptAndStopsNoOther)
{
  LogRecorder log;
  // The ASSERTs in the helper return from the helper alone. This wrapper makes such a failure end
  // the test too.
  ASSERT_NO_FATAL_FAILURE(startWaitingJob());
  // The answer is true although no second thread starts, since a job is running.
  EXPECT_EQ(run("start_job"), Notes{"true"});
  EXPECT_TRUE(log.hasText("Couldn't start \"DownloaderProject routine\" thread because thread is still active"));
  EXPECT_EQ(log.withFmt("Fast checking files in %s...").size(), 1u) << "still one job";

  EXPECT_EQ(run("pause_on"), Notes{"true"});
  EXPECT_EQ(run("pause_off"), Notes{"false"}) << "the project's own answer";
  EXPECT_EQ(downloader.rp.pauses, 1);
  EXPECT_EQ(downloader.rp.resumes, 1);

  // The check does not end on the job's stop request: check_files gives up.
  run("check");
  EXPECT_EQ(dp().getErrorText(), DownloaderProject::locText("kovala/err_downloader_busy"));
  EXPECT_TRUE(dp().active());
}

TEST_F(DownloadNatives, SeedingDecidesWhatFollowsCompletion)
{
  // With the check answered at once, the job reaches completion without any transfer.
  downloader.rp.answerChecks = true;
  folder.put("games/x/proj.kop", "installed");
  run("folders");
  dp().setKopPath(folder.file("games/x/proj.kop"));
  dp().setCheckGameUpdate(false);

  run("seeding_off");
  ASSERT_EQ(run("start_job"), Notes{"true"});
  // Without seeding the job ends by itself: it shuts the project down once and drops its
  // registration.
  ASSERT_TRUE(testsupport::poll_until([&] { return dp().done(); }, 30000));
  EXPECT_TRUE(dp().isComplete());
  EXPECT_EQ(downloader.rp.shutdowns, 1);
  EXPECT_EQ(dp().registeredProject, nullptr);

  LogRecorder log;
  run("seeding_on");
  ASSERT_EQ(run("start_job"), Notes{"true"});
  ASSERT_TRUE(testsupport::poll_until([&] { return log.hasText("Keep seeding..."); }, 30000));
  EXPECT_TRUE(dp().active()) << "the job stays to seed";
  // The count is still the 1 from the first job, so the seeding job has not shut its project down.
  // TearDown ends it.
  EXPECT_EQ(downloader.rp.shutdowns, 1);
}

TEST_F(DownloadNatives, SpeedAndSeedTexts)
{
  // The texts are, in order, the total download speed, its p2p and http parts, the upload speed
  // and the peers as p2p+http=sum.
  EXPECT_EQ(run("speeds"), (Notes{"0", "0", "0", "0", "0+0=0"}));
  const struct
  {
    int32_t speed;
    // A unit is left only above 512 of it: 512 stays "512B/s", while 513 / 1024 = 0.501 gives
    // "0.5KB/s". Likewise 524288 is exactly 512 KB and stays in KB, and one byte more gives
    // "0.5MB/s".
    const char *text;
  } cases[] = {{0, "0"},         {300, "300B/s"},       {512, "512B/s"},     {513, "0.5KB/s"},
               {600, "0.6KB/s"}, {524288, "512.0KB/s"}, {524289, "0.5MB/s"}, {2097152, "2.0MB/s"}};
  for (const auto &c : cases)
  {
    Kovala2DownloaderNetStatus s = {};
    s.p2pDownloadSpeed = c.speed;
    s.uploadSpeed = c.speed;
    s.p2pPeers = 3;
    s.httpPeers = 2;
    dp().setNetStatus(&s);
    EXPECT_EQ(run("speeds"), (Notes{c.text, c.text, "0", c.text, "3+2=5"})) << c.speed;
  }
  Kovala2DownloaderNetStatus s = {};
  s.p2pDownloadSpeed = 600;
  // The parts add up to exactly 2097152 bytes, so the total reads "2.0MB/s". The http part of
  // 2096552 is 1.9994 MB and rounds to the same text.
  s.httpDownloadSpeed = 2097152 - 600;
  dp().setNetStatus(&s);
  EXPECT_EQ(run("speeds"), (Notes{"2.0MB/s", "0.6KB/s", "2.0MB/s", "0", "0+0=0"}));
}

TEST_F(DownloadNatives, TransferSettingsReachTheDownloaderUnchanged)
{
  run("transfer_settings");
  // Neighbouring switches get opposite values, so a swapped pair would show. 4294967295 is the
  // largest 32-bit unsigned value and must arrive without being clamped or turned negative.
  EXPECT_EQ(downloader.settings, (Notes{"utp 0", "dht 1", "pex 0", "tex 1", "down 0", "up 4294967295"}));
}

// ---- the whole road on 127.0.0.1

namespace
{
class DownloadNativesRoad : public scripttest::ScriptHost
{
protected:
  void TearDown() override
  {
    script::shutdown();
    // The event is set before the shutdown so that background work sees the stop. It is global, so
    // it is reset afterwards for the next test.
    app::stop_evt.set();
    app::shutdown(false);
    app::stop_evt.reset();
    ScriptHost::TearDown();
  }
};
} // namespace

TEST_F(DownloadNativesRoad, AScriptInstallsTheGameAndPollsItToCompletion)
{
  using namespace launchertest;
  KoDebug::setExternalDebug(&kovala_debug_to_log);
  app::stop_evt.reset();
  const std::vector<GameFile> game = {{"bin/game.bin", noise("game.bin", 40000)}, {"data/readme.txt", "read me\n"}};
  const std::string origin = folder.dir.file("origin");
  const std::string kop = buildGame(origin, "proj", "1.0", game);
  StatsdReceiver statsd;
  FakeServices services(origin);
  services.publishGame("1.0", kop);
  // The reply lists no trackers and one seed, so the game's data comes from the local web seed.
  services.cdnReply(R"({"status":"OK","trackers":[],"seeds":[{"tier":1,"url":")" + services.seedUrl() + R"("}]})");
  folder.asset("app_properties.blk", "appId:t=\"proj_launcher\"\nregKey:t=\"Software\\Test\"\n");
  folder.asset("script.nut", scripttest::read_script("download.nut"));
  folder.put("config.blk", "launcher{}\n" + LauncherFolder::servicesBlock(services.kopUrl(), services.versionUrl(),
                                                                          services.cdnUrl(), statsd.port()));
  // Parsing starts at index 1, which skips the program name.
  const char *argv[] = {"launcher", "-nocheck"};
  KoConfig cmd;
  cmd.parseCommandLine(argv, 2, 1);
  ASSERT_TRUE(app::init(cmd));
  app::watchdog_enable(false);
  // The hook has to be set before script::init, which registers the natives and runs the top
  // level. The plus sign turns the lambda into a plain function pointer for bind.
  script::after_register_natives = []
  {
    natives::bind(
        "note", +[](const char *s) { notes().push_back(s); });
  };
  ASSERT_TRUE(script::init());

  DataBlock blk;
  bool started = false;
  ASSERT_TRUE(script::run_function("onApplicationStart", &started, &blk));
  EXPECT_TRUE(started);
  EXPECT_EQ(notes(), Notes{"true"});
  bool complete = false;
  // Each poll runs one work cycle of the script. The call's success and its result are tested
  // separately, because a failed call must not count as completion.
  ASSERT_TRUE(testsupport::poll_until([&] { return script::run_function("scriptWorkCycle", &complete) && complete; }, 120000))
      << "status: " << app::downloader_project->getStatusText() << ", error: " << app::downloader_project->getErrorText();
  // The "true" from the start is still the sole note, so the work cycles added none.
  EXPECT_EQ(notes(), Notes{"true"}) << "progress stayed in range";
  // The installed files are compared by hash with the content the game was built from, so
  // completion alone does not pass the test.
  for (const GameFile &f : game) EXPECT_EQ(fileSha1(folder.file("games/proj/" + f.path)), sha1Hex(f.content)) << f.path;
  EXPECT_TRUE(testsupport::poll_until([] { return app::downloader_project->done(); }, 30000)) << "seeding off ends the job";
}
