// The updater's whole road without a window: app::init in a temporary
// launcher folder reads its configuration and properties and starts the
// session, the downloader and the metrics sender; DownloaderProject installs
// a fixture game from the fake manifest service and web seed on 127.0.0.1,
// then updates it to a second version; app::shutdown saves "config.blk".
#include "app.h"
#include "downlProject.h"
#include "gameResPatch.h"
#include "launcherMain.h"

#include "koDebug.h"
#include "osLinux.h"
#include "statSender.h"

#include "fakeServices.h"
#include "gameBuilder.h"
#include "launcherFolder.h"

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>

#include <gtest/gtest.h>

#include <libtorrent/entry.hpp>

#include <errno.h>
#include <functional>
#include <string.h>

using namespace launchertest;

namespace
{
// The tests call this again after the install to compare hashes, so noise() has to give the same
// bytes for the same name and size.
std::vector<GameFile> version1()
{
  return {
      {"bin/game.bin", noise("game.bin", 40000)}, {"data/base.dat", noise("base.dat", 70000)}, {"data/readme.txt", "read me\n"}};
}

// Against version 1 this keeps game.bin and readme.txt, changes both the bytes and the size of
// base.dat, and adds new.dat. An update therefore meets a kept, a changed and a new file; no file
// is removed.
std::vector<GameFile> version2()
{
  return {{"bin/game.bin", noise("game.bin", 40000)},
          {"data/base.dat", noise("base.dat v2", 72000)},
          {"data/new.dat", noise("new.dat", 30000)},
          {"data/readme.txt", "read me\n"}};
}

::testing::AssertionResult installed(const std::string &folder, const std::vector<GameFile> &files)
{
  // Checks the listed files and stops at the first that differs. Extra files in the folder go
  // unnoticed.
  for (const GameFile &f : files)
    if (fileSha1(folder + "/" + f.path) != sha1Hex(f.content)) return ::testing::AssertionFailure() << f.path << " differs";
  return ::testing::AssertionSuccess();
}

// Holds the local services and the launcher folder for one test. SetUp does not start the app:
// each test calls initApp itself, so it can first change a reply or put files in the folder. The
// app's state is global to the process, which is why TearDown shuts it down.
class HeadlessRoad : public ::testing::Test
{
protected:
  void SetUp() override
  {
    KoDebug::setExternalDebug(&kovala_debug_to_log);
    // The event is global and TearDown sets it, so it has to be clear before the next app starts.
    app::stop_evt.reset();
    origin1 = folder.dir.file("origin1");
    origin2 = folder.dir.file("origin2");
    // buildGame fills the origin folder that the web seed serves and returns the manifest's bytes,
    // which the tests later compare with the installed proj.kop.
    kop1 = buildGame(origin1, "proj", "1.0", version1());
    kop2 = buildGame(origin2, "proj", "2.0", version2());
    services = std::make_unique<FakeServices>(origin1);
    services->publishGame("1.0", kop1);
    // Needs the running services for the seed's address. The reply is kept in a member so that a
    // test that breaks the configuration can put the good one back.
    cdnGood = R"({"status":"OK","trackers":[],"seeds":[{"tier":1,"url":")" + services->seedUrl() +
              R"("}],"speed_min":0,"speed_good":0})";
    services->cdnReply(cdnGood);
    // The caption goes through the localization table: "@loc:caption@" finds the row "caption" of
    // main.csv, whose English text is "Test Launcher".
    folder.asset("app_properties.blk", "appId:t=\"proj_launcher\"\ncaption:t=\"@loc:caption@\"\nregKey:t=\"Software\\Test\"\n");
    folder.asset("main.csv", "id;English\ncaption;Test Launcher\nkovala/download_complete;Complete\n"
                             "kovala/err_cdn_conf;No download configuration from %s\n"
                             "kovala/err_write_kop;Cannot write the manifest %s: %s\n");
    // The launcher's version is the text before the space, so this reads as "1.2.3".
    folder.asset("version.txt", "1.2.3 build\n");
    // The language names the column of main.csv to use. The services block takes the addresses and
    // the metrics port of the local servers, so it can be written only once they exist.
    folder.put("config.blk",
               "language:t=\"English\"\nlauncher{}\n" +
                   LauncherFolder::servicesBlock(services->kopUrl(), services->versionUrl(), services->cdnUrl(), statsd.port()));
  }

  void TearDown() override
  {
    // The stop event is set before the shutdown and cleared after it. A test that has already shut
    // the app down gets here too, so a second shutdown must be harmless.
    app::stop_evt.set();
    app::shutdown(true);
    app::stop_evt.reset();
  }

  bool initApp()
  {
    const char *argv[] = {"launcher", "-nocheck"};
    KoConfig cmd;
    cmd.parseCommandLine(argv, 2, 1);
    if (!app::init(cmd)) return false;
    app::watchdog_enable(false);
    return true;
  }

  std::string install() const { return folder.file("games/proj"); }

  // A failed ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop their test as well. Seeding is off because a seeding job stays active after
  // completion, and the wait below needs the job to end.
  void installVersion1(DownloaderProject &dp)
  {
    dp.setDownloadFolder("games/proj");
    dp.setProject("proj");
    dp.seedingOn = false;
    dp.run();
    ASSERT_TRUE(testsupport::poll_until([&] { return dp.isComplete() && !dp.active(); }, 90000))
        << "status: " << dp.getStatusText() << ", error: " << dp.getErrorText();
  }

  // Members are destroyed in reverse order, so the services go first and the folder last. TearDown
  // runs before that, while the app can still reach them.
  LauncherFolder folder;
  StatsdReceiver statsd;
  std::string origin1, origin2, kop1, kop2, cdnGood;
  std::unique_ptr<FakeServices> services;
};
} // namespace

TEST_F(HeadlessRoad, InstallsTheGame)
{
  testsupport::LogRecorder log;
  ASSERT_TRUE(initApp());
  EXPECT_EQ(app::return_code, 0);
  EXPECT_STREQ(app::properties->caption.str(), "Test Launcher");
  EXPECT_STREQ(app::properties->version.str(), "1.2.3");
  EXPECT_STREQ(app::properties->regKey.str(), "Software\\Test");

  DownloaderProject &dp = *app::downloader_project;
  ASSERT_NO_FATAL_FAILURE(installVersion1(dp));
  EXPECT_EQ(dp.getKopPath().str(), install() + "/proj.kop");
  // With no manifest in the folder the job is a download and not an update, and it fetches the
  // manifest too.
  EXPECT_TRUE(log.hasText("SHOULD UPDATE: 0, SHOULD DOWNLOAD: 1, SHOULD UPDATE KOP: 1"));
  EXPECT_TRUE(log.hasText("No previous .kop file found, assuming it is a clean install"));
  EXPECT_TRUE(log.hasText("This is a new deploy"));
  EXPECT_TRUE(log.hasText("proj done"));
  EXPECT_TRUE(installed(install(), version1()));
  EXPECT_EQ(dp.getVersion(), "1.0");
  EXPECT_EQ(dp.getProgress(), 100);
  EXPECT_EQ(dp.getStatusText(), "Complete");
  EXPECT_EQ(services->forms("/launcher/cdn_conf.php").at(0).at("proj"), "proj");
  // No tag was set for the project, so the field is left out of the request rather than sent
  // empty.
  EXPECT_EQ(services->forms("/launcher/cdn_conf.php").at(0).count("tag"), 0u);
  EXPECT_GT(services->count("/seed/"), 0u);

  // The deploy was recorded in the registry and closed at completion.
  const std::string key = std::string("Software\\Test\\") + md5_str("proj");
  // Both values are gone after completion, while the project's key, named by the MD5 of "proj",
  // can still be found in registry.blk.
  EXPECT_FALSE(os::reg_value_exists(key.c_str(), "projDownloadTime"));
  EXPECT_FALSE(os::reg_value_exists(key.c_str(), "projDeployType"));
  EXPECT_NE(folder.read("registry.blk").find(md5_str("proj")), std::string::npos);
  EXPECT_TRUE(folder.exists("games/proj/content/proj.blk"));
  // Metrics arrive on their own time, so this waits up to five seconds. The ending ":1|c" is the
  // statsd form of a counter raised by one.
  EXPECT_TRUE(statsd.waitFor("production.launcher.linux.proj.production.on_start.deploy.clean_install.occurences:1|c", 5000));
  EXPECT_TRUE(statsd.has("production.launcher.linux.proj.production.on_done.deploy.clean_install.occurences:1|c"));
}

TEST_F(HeadlessRoad, UpdatesTheInstalledGame)
{
  testsupport::LogRecorder log;
  ASSERT_TRUE(initApp());
  DownloaderProject &dp = *app::downloader_project;
  ASSERT_NO_FATAL_FAILURE(installVersion1(dp));

  // Version 2: the manifest service reports it, the driver updates. The
  // downloader never takes back a web seed that a torrent was given, so the
  // update's torrent is served by a second seed of the CDN.
  log.clear();
  // The replies are switched before run(), so the new job sees the second version's files,
  // manifest and seeds from its start.
  services->seedRoot(origin2);
  services->publishGame("2.0", kop2);
  services->cdnReply(R"({"status":"OK","seeds":[{"url":")" + services->seedUrl() + R"("},{"url":")" + services->url("/seed2/") +
                     R"("}]})");
  dp.run();
  // Waits for the end of the job and not for success, so a failed update is reported by the checks
  // below with its status and error instead of as a timeout.
  ASSERT_TRUE(testsupport::poll_until([&] { return !dp.active(); }, 90000));
  EXPECT_TRUE(log.hasText("SHOULD UPDATE: 1, SHOULD DOWNLOAD: 0, SHOULD UPDATE KOP: 1"));
  // The replaced manifest stays beside the new one as proj_old.kop, byte for byte.
  EXPECT_EQ(folder.read("games/proj/proj_old.kop"), kop1);
  EXPECT_EQ(folder.read("games/proj/proj.kop"), kop2);
  ASSERT_TRUE(dp.isComplete()) << "status: " << dp.getStatusText() << ", error: " << dp.getErrorText();
  EXPECT_TRUE(installed(install(), version2()));
  EXPECT_EQ(dp.getVersion(), "2.0");
  EXPECT_TRUE(statsd.waitFor("production.launcher.linux.proj.production.on_done.deploy.update.occurences:1|c", 5000));
}

TEST_F(HeadlessRoad, ShutdownSavesTheConfiguration)
{
  ASSERT_TRUE(initApp());
  app::config->setStr("language", "German");
  // Does the same steps as TearDown, which will run them once more on an app that is already down.
  app::stop_evt.set();
  app::shutdown(true);
  app::stop_evt.reset();
  EXPECT_EQ(app::downloader_project, nullptr);
  EXPECT_EQ(app::koload, nullptr);
  EXPECT_EQ(app::kovala2, nullptr);
  // Loaded afresh from disk, so the changed language proves the save, and the services block
  // proves that settings the test did not touch were written back.
  DataBlock saved;
  ASSERT_TRUE(saved.load(folder.file("config.blk").c_str()));
  EXPECT_STREQ(saved.getStr("language", ""), "German");
  EXPECT_NE(saved.getBlockByName("services"), nullptr);
  EXPECT_FALSE(folder.exists("config.blk.tmp"));
}

TEST_F(HeadlessRoad, ABadManifestKeepsTheInstalledOne)
{
  testsupport::LogRecorder log;
  ASSERT_TRUE(initApp());
  // The manifest alone, without any game file, is enough for the job to count as an update from
  // 1.0.
  folder.put("games/proj/proj.kop", kop1);
  DownloaderProject &dp = *app::downloader_project;
  dp.setDownloadFolder("games/proj");
  dp.setProject("proj");
  dp.seedingOn = false;
  // A newer version is announced, but its manifest is not bencode.
  services->publishGame("2.0", "this is not a manifest");
  dp.run();
  ASSERT_TRUE(testsupport::poll_until([&] { return !dp.active(); }, 60000));
  EXPECT_TRUE(log.hasText("SHOULD UPDATE: 1, SHOULD DOWNLOAD: 0, SHOULD UPDATE KOP: 1"));
  EXPECT_EQ(dp.getErrorText(), DownloaderProject::locText("kovala/err_kop_format"));
  EXPECT_EQ(dp.getStatusText(), DownloaderProject::locText("kovala/error"));
  EXPECT_FALSE(dp.isComplete());
  EXPECT_EQ(folder.read("games/proj/proj.kop"), kop1);
  // The old manifest is set aside only when a new one takes its place, so a rejected one leaves no
  // proj_old.kop.
  EXPECT_FALSE(folder.exists("games/proj/proj_old.kop"));

  // A refused manifest request: the same, with the service's error.
  services->publishGame("2.0", kop2);
  services->kopStatusWord("ERROR");
  dp.run();
  ASSERT_TRUE(testsupport::poll_until([&] { return !dp.active(); }, 60000));
  EXPECT_EQ(dp.getErrorText(), DownloaderProject::locText("kovala/err_kop_error"));
  EXPECT_EQ(folder.read("games/proj/proj.kop"), kop1);

  // A new manifest that cannot be written: the error names the file and
  // the system's reason.
  services->publishGame("2.0", kop2);
  // Putting a file below proj.kop.new turns that path into a directory, so opening it for writing
  // fails with EISDIR. The expected text is the err_write_kop row of main.csv with the path and
  // the system's message filled in.
  folder.put("games/proj/proj.kop.new/in-the-way", "");
  dp.run();
  ASSERT_TRUE(testsupport::poll_until([&] { return !dp.active(); }, 60000));
  EXPECT_EQ(dp.getErrorText(), "Cannot write the manifest " + folder.file("games/proj/proj.kop.new") + ": " + strerror(EISDIR));
  EXPECT_EQ(folder.read("games/proj/proj.kop"), kop1);
}

// A CDN configuration that cannot be read ends the job at once, nothing
// fetched; once the service answers again, the next job installs.
TEST_F(HeadlessRoad, ACdnFailureEndsTheJobAndTheNextJobInstallsOnceItAnswers)
{
  testsupport::LogRecorder log;
  // Set before initApp, so no request of this app can have received the good configuration.
  services->cdnReply("{ not json");
  ASSERT_TRUE(initApp());
  DownloaderProject &dp = *app::downloader_project;
  dp.setDownloadFolder("games/proj");
  dp.setProject("proj");
  dp.seedingOn = false;
  dp.run();
  ASSERT_TRUE(testsupport::poll_until([&] { return !dp.active(); }, 30000));
  EXPECT_TRUE(log.hasText(std::string("Couldn't parse answer of ") + services->cdnUrl()));
  EXPECT_FALSE(dp.isComplete());
  EXPECT_EQ(dp.getStatusText(), DownloaderProject::locText("kovala/error"));
  EXPECT_NE(dp.getErrorText().find(services->cdnUrl()), std::string::npos) << dp.getErrorText();
  EXPECT_EQ(services->seedBytes(), 0u);

  // The same DownloaderProject object runs again, so the error and status of the failed job must
  // not block the next one.
  services->cdnReply(cdnGood);
  dp.run();
  ASSERT_TRUE(testsupport::poll_until([&] { return !dp.active(); }, 90000));
  EXPECT_TRUE(dp.isComplete()) << "status: " << dp.getStatusText() << ", error: " << dp.getErrorText();
  EXPECT_TRUE(installed(folder.file("games/proj"), version1()));
}

TEST_F(HeadlessRoad, CheckFilesEndsSeedingAndRunsAFullCheck)
{
  testsupport::LogRecorder log;
  ASSERT_TRUE(initApp());
  DownloaderProject &dp = *app::downloader_project;
  dp.setDownloadFolder("games/proj");
  dp.setProject("proj");
  // Seeding is left at its default here, so completion does not end the job. The waits of this
  // test therefore look at isComplete() and not at active().
  dp.run();
  ASSERT_TRUE(testsupport::poll_until([&] { return dp.isComplete(); }, 90000)) << dp.getStatusText();
  ASSERT_TRUE(testsupport::poll_until([&] { return log.hasText("Keep seeding..."); }, 5000));
  EXPECT_TRUE(dp.active()) << "the job stays while the downloader seeds";

  // Cleared so that the flags awaited below can come only from the job that checkFiles starts.
  log.clear();
  dp.checkFiles();
  EXPECT_TRUE(dp.getErrorText().empty()) << dp.getErrorText();
  // A full check shows as a download without an update and without a manifest request. Seeing this
  // line first shows that the new job has started before its completion is polled.
  ASSERT_TRUE(
      testsupport::poll_until([&] { return log.hasText("SHOULD UPDATE: 0, SHOULD DOWNLOAD: 1, SHOULD UPDATE KOP: 0"); }, 10000));
  ASSERT_TRUE(testsupport::poll_until([&] { return dp.isComplete(); }, 90000)) << dp.getStatusText() << " " << dp.getErrorText();
  EXPECT_TRUE(installed(install(), version1()));
  EXPECT_EQ(services->count("/koitem/get_kop.php"), 1u) << "a full check keeps the manifest";
}

// The result orders the first tag's version against the second's: candidate 1.1 over production
// 1.0 gives 1, equal versions give 0, and 1.1 under 1.2 gives -1. A missing candidate gives -1 and
// a missing production version 0, so neither reads as a newer candidate.
TEST_F(HeadlessRoad, ReleaseCandidateTagFollowsTheVersions)
{
  ASSERT_TRUE(initApp());
  DownloaderProject &dp = *app::downloader_project;
  dp.setProject("proj");
  struct Case
  {
    const char *production, *candidate;
    int result;
    const char *log;
  } cases[] = {
      {"1.0", "1.1", 1, "Project proj tag production-rc version 1.1"},
      {"1.1", "1.1", 0, nullptr},
      {"1.2", "1.1", -1, nullptr},
      {"1.0", nullptr, -1, "Couldn't get version for project proj tag production-rc"},
      {nullptr, "1.1", 0, "Couldn't get version for project proj tag "},
  };
  for (const Case &c : cases)
  {
    services->tagVersion("", c.production ? c.production : "NOITEM");
    services->tagVersion("production-rc", c.candidate ? c.candidate : "NOITEM");
    // A new recorder for each case keeps a line logged by an earlier case from matching.
    testsupport::LogRecorder log;
    EXPECT_EQ(dp.compareGameVersions("production-rc", ""), c.result) << (c.production ? c.production : "-");
    if (c.log)
    {
      EXPECT_TRUE(log.hasText(c.log)) << c.log;
    }
  }
  testsupport::LogRecorder log;
  // An empty tag and a null one count as the same tag, and the call ends with -1 without a
  // comparison.
  EXPECT_EQ(dp.compareGameVersions("", nullptr), -1);
  EXPECT_TRUE(log.hasText("Tags are equal for project proj, nothing to compare"));
}

TEST_F(HeadlessRoad, ResourcePatchesOfTheManifestReachThePatcher)
{
  struct Call
  {
    std::string root, mount, patch;
    int progressAfter;
  };
  // Static so that the lambda below can use it without a capture, which it needs to convert to a
  // plain function pointer. It outlives the test run, hence the clear().
  static std::vector<Call> calls;
  calls.clear();
  game_res_patcher_t previous = set_game_res_patcher(
      [](IGameResPatchProgressBar *progress, const char *root, const char *mount, const void *patch, size_t size, bool dryRun,
         const char *cache, const char *packs)
      {
        EXPECT_FALSE(dryRun);
        EXPECT_STREQ(cache, "grp_hdr.vromfs.bin");
        EXPECT_STREQ(packs, "resPacks.blk");
        // The bar's 999 must read back as 99 from getProgress(), one short of the 100 of a
        // finished job.
        progress->setStage(1);
        progress->setProgress(999);
        calls.push_back({root, mount, std::string((const char *)patch, size), app::downloader_project->getProgress()});
        return true;
      });
  // The callback receives the manifest as an untyped lt::entry and edits it before the bytes are
  // returned. Of the first patch's folders "res" exists, the empty name is passed over and
  // "missing" is logged; the second patch has no bytes and is skipped although its folder exists.
  // That leaves one call.
  const std::string kop =
      buildGame(origin2, "proj", "2.0", version2(), 16384,
                [](void *k)
                {
                  lt::entry &kopDict = *static_cast<lt::entry *>(k);
                  lt::entry one(lt::entry::dictionary_t);
                  one["patch"] = "PATCH-A";
                  one["folders"] = lt::entry::list_type{lt::entry("res"), lt::entry(""), lt::entry("missing")};
                  lt::entry skipped(lt::entry::dictionary_t);
                  skipped["patch"] = "";
                  skipped["folders"] = lt::entry::list_type{lt::entry("res")};
                  kopDict["respatch"] = lt::entry::list_type{one, skipped};
                });
  folder.put("games/proj/proj.kop", kop1);
  // The placeholder file makes the folder "res" exist, as a patch is applied only to folders that
  // are there.
  folder.put("games/proj/res/.keep", "");
  testsupport::LogRecorder log;
  ASSERT_TRUE(initApp());
  DownloaderProject &dp = *app::downloader_project;
  dp.setDownloadFolder("games/proj");
  dp.setProject("proj");
  dp.seedingOn = false;
  services->publishGame("2.0", kop);
  dp.run();
  // The patches are applied before the update starts, whatever it makes of them.
  ASSERT_TRUE(testsupport::poll_until([&] { return log.hasText("Updating game in " + install()); }, 60000));
  // The patcher is global to the process, so the previous one is put back as soon as the log shows
  // that patching is over.
  set_game_res_patcher(previous);
  ASSERT_EQ(calls.size(), 1u) << "one call per existing folder of each patch";
  EXPECT_EQ(calls[0].root, install());
  EXPECT_EQ(calls[0].mount, "res");
  EXPECT_EQ(calls[0].patch, "PATCH-A");
  EXPECT_EQ(calls[0].progressAfter, 99);
  EXPECT_TRUE(log.hasText("Resource patch target " + install() + "/missing doesn't exist"));
  EXPECT_TRUE(log.hasText("Downloader status: " + DownloaderProject::locText("kovala/patch_gameres")));
}

TEST_F(HeadlessRoad, APatchImageReachesTheLauncherPatcherAndTheUpdateGoesOn)
{
  // Here "respatch" is a plain string and not a list of patches, and no test patcher is set, so
  // the bytes go to the launcher's own. The string has 12 characters, which is the sz=12 looked
  // for in the log.
  const std::string kop = buildGame(origin2, "proj", "2.0", version2(), 16384,
                                    [](void *k) { (*static_cast<lt::entry *>(k))["respatch"] = "NOT-AN-IMAGE"; });
  testsupport::LogRecorder log;
  ASSERT_TRUE(initApp());
  DownloaderProject &dp = *app::downloader_project;
  ASSERT_NO_FATAL_FAILURE(installVersion1(dp));
  services->seedRoot(origin2);
  services->publishGame("2.0", kop);
  dp.run();
  ASSERT_TRUE(testsupport::poll_until([&] { return dp.isComplete() && !dp.active(); }, 90000)) << dp.getErrorText();
  // The launcher's own patcher refuses bytes that are no header image and
  // leaves the packs to the download.
  const auto lines = log.withFmt("failed to load new VROMFS ptr=%p sz=%d");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("sz=12"), std::string::npos) << lines[0].text;
  EXPECT_TRUE(installed(install(), version2()));
}

TEST_F(HeadlessRoad, AnInstalledGameIsCheckedWithoutAskingForUpdates)
{
  testsupport::LogRecorder log;
  ASSERT_TRUE(initApp());
  DownloaderProject &dp = *app::downloader_project;
  ASSERT_NO_FATAL_FAILURE(installVersion1(dp));
  log.clear();
  // The install has already asked for the version, so the count is taken here and must be
  // unchanged after the second run.
  const size_t versionQueries = services->count("/koitem/get_version.php");
  dp.setCheckGameUpdate(false);
  dp.run();
  ASSERT_TRUE(testsupport::poll_until([&] { return !dp.active(); }, 90000));
  EXPECT_TRUE(log.hasText("Fast checking files in " + install() + "..."));
  EXPECT_EQ(services->count("/koitem/get_version.php"), versionQueries);
  EXPECT_TRUE(dp.isComplete()) << dp.getStatusText() << " " << dp.getErrorText();
  EXPECT_TRUE(installed(install(), version1()));
  // With update checks off and the game installed, none of the three flags is set and the fast
  // check alone completes the job.
  EXPECT_TRUE(log.hasText("SHOULD UPDATE: 0, SHOULD DOWNLOAD: 0, SHOULD UPDATE KOP: 0"));
  EXPECT_TRUE(log.hasText("Fast check complete, ready to game"));
}
