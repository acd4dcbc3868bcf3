// A project's life cycle with fake actions: reports of stopped and completed
// actions, the shutdown order when another action starts, failed starts and
// error 4, the fast check pausing and resuming the main action, the pause
// rules, actions and manifests that outlive their slots while reached, and
// the kill of an action that ignores its stop.
#include "kodProject.h"
#include "kodAction.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/manualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Kind = KodActionKind;

class KodProjectTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    loader->setActionFactory(&factory);
    folder = env.path("game");
    project = static_cast<KodProject *>(loader->registerProject("proj", folder.c_str(), &cb));
    ASSERT_NE(project, nullptr);
    journal.clear();
  }
  std::string kop() const { return folder + "/proj.kop"; }

  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::FakeFactory factory{journal};
  kotest::RecordingCb cb{journal};
  std::unique_ptr<KodLoader> loader = std::make_unique<KodLoader>();
  KodProject *project = nullptr;
  std::string folder;
};
} // namespace

TEST_F(KodProjectTest, StoppedActionReportsTerminationThenIdle)
{
  factory.scripts[Kind::DOWNLOAD].states = {KOVALA2_DL_PREPARING, KOVALA2_DL_DOWNLOADING};
  project->download();
  ASSERT_TRUE(journal.waitFor("cb state 4 2"));
  EXPECT_EQ(project->getState(), KOVALA2_DL_DOWNLOADING);
  project->onError(KOVALA2_DL_ERROR_DISK);
  project->setErrorDesc("a file");

  project->stop();
  // The stop clears the error at once; the action's own ending reports the
  // rest.
  EXPECT_EQ(project->getError(), KOVALA2_DL_NO_ERROR);
  ASSERT_TRUE(journal.waitFor("Files download destroyed"));
  EXPECT_TRUE(journal.inOrder({"Files download init", "Files download run", "cb state 2 0", "cb state 4 2", "cb error 5",
                               "Files download stopping", "cb terminated", "Files download post", "cb state 0 4"}));
  EXPECT_EQ(project->getState(), KOVALA2_DL_IDLE);
  EXPECT_EQ(project->currentAction(), nullptr);
  EXPECT_STREQ(project->getErrorDesc(), "");
}

TEST_F(KodProjectTest, CompletedActionReportsIdleAndClearsTheError)
{
  factory.scripts[Kind::UNINSTALL] = {.states = {KOVALA2_DL_CHECKING}, .progress = {50}, .finish = true};
  project->uninstall();
  ASSERT_TRUE(journal.waitFor("Uninstall destroyed"));
  EXPECT_TRUE(journal.inOrder({"Uninstall run", "cb state 1 0", "cb progress 50", "Uninstall post", "cb state 0 1"}));
  EXPECT_EQ(journal.count("cb terminated"), 0u);
  EXPECT_EQ(project->getError(), KOVALA2_DL_NO_ERROR);

  // An action that never left Idle reports no state at its end.
  journal.clear();
  factory.scripts[Kind::PURIFY] = {.finish = true};
  project->purify(nullptr, 3);
  ASSERT_TRUE(journal.waitFor("Purify destroyed"));
  EXPECT_EQ(journal.count("cb state 0 0"), 0u);
}

TEST_F(KodProjectTest, StartingAnActionShutsTheRunningOnesDown)
{
  KoLogCapture log;
  factory.scripts[Kind::DOWNLOAD].states = {KOVALA2_DL_DOWNLOADING};
  factory.scripts[Kind::FAST_CHECK] = {};
  project->download();
  ASSERT_TRUE(journal.waitFor("cb state 4 0"));
  project->checkFilesFast();
  ASSERT_TRUE(journal.waitFor("Fast files check run"));

  project->update();
  ASSERT_TRUE(journal.waitFor("Files update run"));
  // Fast check first (its report resumes the main action), then the main
  // action, each ended before the new one is made.
  EXPECT_TRUE(
      journal.inOrder({"Fast files check stopping", "Fast files check post", "Files download resume", "Files download stopping",
                       "Files download post", "cb state 0 4", "Files update init", "Files update run"}));
  EXPECT_TRUE(log.has("Shutdowning project..."));
  EXPECT_TRUE(log.has("Fast check action \"Fast files check\" seems active, shutting it down"));
  EXPECT_TRUE(log.has("Current action \"Files download\" seems active, shutting it down"));
  EXPECT_TRUE(journal.waitFor("Files download destroyed"));
  EXPECT_TRUE(journal.waitFor("Fast files check destroyed"));
  EXPECT_EQ(project->currentAction()->getName(), "Files update");
  EXPECT_EQ(project->fastCheckAction(), nullptr);

  // purify hands over its paths, merged as paths.
  const char *keep[] = {"a/b/", nullptr, "a/b", "/abs/x"};
  project->purify(keep, 4);
  EXPECT_EQ(factory.lastKeep(), (std::set<KoPath>{KoPath("a/b"), KoPath("/abs/x")}));
}

// A start that cannot make or initialise its action (a missing or broken
// manifest) reports error 4 once and starts no thread.
TEST_F(KodProjectTest, FailedStartsReportTheManifestErrorOnce)
{
  for (Kind kind : {Kind::DOWNLOAD, Kind::UPDATE, Kind::SEED, Kind::UNINSTALL, Kind::PURIFY, Kind::FAST_CHECK})
    factory.scripts[kind].baseInit = true;
  const std::vector<std::function<void()>> starts = {
      [&] { project->download(); },  [&] { project->update(); },           [&] { project->seed(); },
      [&] { project->uninstall(); }, [&] { project->purify(nullptr, 0); }, [&] { project->checkFilesFast(); }};
  struct Case
  {
    const char *what;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"no manifest", [] {}},
      {"a broken manifest",
       [&]
       {
         ASSERT_TRUE(KoFs::createTree(KoPath(folder)));
         ASSERT_TRUE(KoFs::saveFile(KoPath(kop()), std::string("d4:kopi1ee")));
       }},
      {"no action made",
       [&] { factory.refused = {Kind::DOWNLOAD, Kind::UPDATE, Kind::SEED, Kind::UNINSTALL, Kind::PURIFY, Kind::FAST_CHECK}; }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    c.prepare();
    for (const auto &start : starts)
    {
      journal.clear();
      start();
      EXPECT_EQ(journal.count("cb error 4"), 1u);
      start(); // the error is already 4
      EXPECT_EQ(journal.count("cb error 4"), 1u);
      for (const std::string &l : journal.lines()) EXPECT_EQ(l.find(" run"), std::string::npos) << l;
      EXPECT_EQ(project->currentAction(), nullptr);
      EXPECT_EQ(project->fastCheckAction(), nullptr);
      EXPECT_EQ(project->getState(), KOVALA2_DL_IDLE);
      project->stop(); // only clears the error
      EXPECT_EQ(project->getError(), KOVALA2_DL_NO_ERROR);
    }
  }
  // Every action made was dropped unstarted.
  for (const auto &weak : factory.made()) EXPECT_TRUE(weak.expired());
}

TEST_F(KodProjectTest, FastCheckPausesAndResumesTheMainAction)
{
  factory.scripts[Kind::DOWNLOAD].states = {KOVALA2_DL_DOWNLOADING};
  factory.scripts[Kind::FAST_CHECK] = {.states = {KOVALA2_DL_CHECKING}, .finish = true};
  project->download();
  ASSERT_TRUE(journal.waitFor("cb state 4 0"));
  std::shared_ptr<KodProject::Action> main = project->currentAction();

  project->checkFilesFast();
  ASSERT_TRUE(journal.waitFor("Files download resume"));
  // The saved state comes back with a report of its own, then the main
  // action resumes.
  EXPECT_TRUE(journal.inOrder({"Files download pause", "Fast files check run", "cb state 1 4", "Fast files check post",
                               "cb state 4 1", "Files download resume"}));
  EXPECT_EQ(project->currentAction(), main);
  EXPECT_EQ(project->getState(), KOVALA2_DL_DOWNLOADING);
  ASSERT_TRUE(journal.waitFor("Fast files check destroyed"));

  // A fast check that leaves the state alone restores nothing.
  journal.clear();
  factory.scripts[Kind::FAST_CHECK] = {.finish = true};
  project->checkFilesFast();
  ASSERT_TRUE(journal.waitFor("Files download resume"));
  EXPECT_EQ(journal.count("cb state 4 4"), 0u);
  ASSERT_TRUE(journal.waitFor("Fast files check destroyed"));

  // A second fast check replaces the first: the first one's end resumes the
  // main action, the second pauses it again and resumes it at its own end.
  journal.clear();
  factory.scripts[Kind::FAST_CHECK] = {};
  project->checkFilesFast();
  ASSERT_TRUE(journal.waitFor("Fast files check run"));
  project->checkFilesFast();
  EXPECT_TRUE(journal.inOrder({"Files download pause", "Fast files check stopping", "cb terminated", "Fast files check post",
                               "Files download resume", "Files download pause"}));
  // The terminated fast check left the main action in its slot.
  EXPECT_EQ(project->currentAction(), main);
  project->fastCheckAction()->stop();
  ASSERT_TRUE(kotest::eventually([&] { return journal.count("Fast files check destroyed") == 2; }));
  EXPECT_EQ(project->fastCheckAction(), nullptr);
  EXPECT_EQ(journal.count("Files download resume"), 2u);
  EXPECT_FALSE(main->isPaused());
}

TEST_F(KodProjectTest, PauseResumeAndStatusFollowTheMainAction)
{
  Kovala2DownloaderNetStatus status{};
  EXPECT_FALSE(project->pause());
  EXPECT_FALSE(project->resume());
  EXPECT_FALSE(project->isPaused());
  EXPECT_FALSE(project->getNetStatus(&status));
  EXPECT_EQ(project->getPeersInfo(), nullptr);

  factory.scripts[Kind::UPDATE] = {.states = {KOVALA2_DL_CHECKING}};
  project->update();
  ASSERT_TRUE(journal.waitFor("cb state 1 0"));
  // Not downloading: nothing to pause; resuming works in any state.
  EXPECT_FALSE(project->pause());
  EXPECT_EQ(journal.count("Files update pause"), 0u);
  EXPECT_TRUE(project->resume());
  EXPECT_EQ(journal.count("Files update resume"), 1u);
  // Not a download action: no status.
  EXPECT_FALSE(project->getNetStatus(&status));

  project->onState(KOVALA2_DL_DOWNLOADING);
  EXPECT_TRUE(project->pause());
  EXPECT_TRUE(project->isPaused());
  EXPECT_TRUE(project->resume());
  EXPECT_FALSE(project->isPaused());

  factory.scripts[Kind::DOWNLOAD] = {.download = true};
  project->download();
  ASSERT_TRUE(journal.waitFor("Files download run"));
  EXPECT_FALSE(project->getNetStatus(nullptr));
  ASSERT_TRUE(project->getNetStatus(&status));
  EXPECT_EQ(status.numPeers, 7);
}

// Whoever reaches an action or the manifest through the project keeps it
// whole after the project let it go.
TEST_F(KodProjectTest, ActionsAndManifestsOutliveTheirSlotsWhileReached)
{
  ASSERT_TRUE(kotest::writeKopV1(kop(), "proj", "1", {{"a", "h1"}}));
  factory.scripts[Kind::DOWNLOAD] = {.baseInit = true, .states = {KOVALA2_DL_DOWNLOADING}};
  factory.scripts[Kind::FAST_CHECK] = {.baseInit = true, .finish = true};
  project->download();
  ASSERT_TRUE(journal.waitFor("cb state 4 0"));
  std::shared_ptr<KodProject::Action> held = project->currentAction();
  std::shared_ptr<KodKop> manifest = held->getKop();
  IKovala2Kop *view = project->getKop();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getFileCount(), 1u);
  view->free();

  // A new manifest is read by the next fast check, which reloads; the
  // paused main action keeps the one it started with.
  ASSERT_TRUE(kotest::writeKopV1(kop(), "proj", "2", {{"a", "h2"}, {"b", "hb"}}));
  project->checkFilesFast();
  ASSERT_TRUE(journal.waitFor("Fast files check destroyed"));
  view = project->getKop();
  EXPECT_EQ(view->getFileCount(), 2u);
  EXPECT_STREQ(view->getVersion(), "2");
  view->free();
  EXPECT_EQ(held->getKop(), manifest);
  EXPECT_EQ(manifest->files.size(), 1u);

  project->stop();
  ASSERT_TRUE(journal.waitFor("cb state 0 4"));
  ASSERT_TRUE(kotest::eventually([&] { return held.use_count() == 1; }));
  EXPECT_EQ(project->currentAction(), nullptr);
  // The ended action is still whole for its last holder.
  EXPECT_EQ(journal.count("Files download destroyed"), 0u);
  held->pause();
  held->onPackPriorityChanged("maps", 3);
  EXPECT_TRUE(held->isPaused());
  held.reset();
  EXPECT_EQ(journal.count("Files download destroyed"), 1u);

  // With the actions shut down the manifest is dropped, and read again on
  // demand.
  project->shutdown();
  ASSERT_TRUE(KoFs::removeFile(KoPath(kop())));
  EXPECT_EQ(project->getKop(), nullptr);
}

// The clock comes first: every wait on it must have ended before it goes.
TEST(KodProjectKillTest, ShutdownKillsAnActionThatIgnoresItsStop)
{
  kotest::ManualClock clock;
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::FakeFactory factory{journal};
  kotest::RecordingCb cb{journal};
  KoLogCapture log;
  KodLoader loader;
  loader.setActionFactory(&factory);
  auto *project = static_cast<KodProject *>(loader.registerProject("proj", env.path("game").c_str(), &cb));
  factory.scripts[Kind::SEED] = {.states = {KOVALA2_DL_SEEDING}, .ignoreStop = true};
  project->seed();
  ASSERT_TRUE(journal.waitFor("cb state 6 0"));

  std::thread caller([&] { project->shutdown(); });
  // The shutdown waits its 3000 ms on the library clock, beside the store's
  // idle loader.
  ASSERT_TRUE(clock.settle(2));
  EXPECT_EQ(journal.count("Forced seeding post"), 0u);
  clock.advance(3000);
  caller.join();
  // Killed: its report ran on the caller's thread before shutdown returned.
  EXPECT_TRUE(log.has("Kill thread \"Forced seeding\""));
  EXPECT_TRUE(journal.inOrder({"Forced seeding post", "cb state 0 6", "Forced seeding destroyed"}));
  EXPECT_EQ(journal.count("Forced seeding stopping"), 0u);
  EXPECT_EQ(project->currentAction(), nullptr);
}

TEST_F(KodProjectTest, FreeingTheDownloaderEndsRunningActions)
{
  factory.scripts[Kind::DOWNLOAD].states = {KOVALA2_DL_DOWNLOADING};
  project->download();
  ASSERT_TRUE(journal.waitFor("cb state 4 0"));
  loader.reset();
  EXPECT_TRUE(journal.inOrder({"Files download stopping", "cb terminated", "Files download post", "cb state 0 4"}));
  EXPECT_TRUE(kotest::eventually([&] { return journal.count("Files download destroyed") == 1; }));
}
