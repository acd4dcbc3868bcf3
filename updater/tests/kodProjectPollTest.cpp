// Polled delivery: one callback per poll on the polling thread, in queue
// order, progress coalesced behind the other events, lists handed over or
// dropped with their messages, and a main action's start discarding what
// nobody polled.
#include "kodProjectPoll.h"
#include "kodAction.h"
#include "koResults.h"
#include "support/downloaderKit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
class KodProjectPollTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    loader.setActionFactory(&factory);
    project =
        dynamic_cast<KodProjectPoll *>(static_cast<KodProject *>(loader.registerProject("proj", env.path("game").c_str(), &cb)));
    ASSERT_NE(project, nullptr);
  }
  // Polls until the queue is empty; the results of each call.
  std::vector<bool> drain()
  {
    std::vector<bool> results;
    for (int i = 0; i < 100; ++i)
    {
      const size_t before = project->queued();
      results.push_back(project->poll());
      if (before == 0 || !results.back()) break;
    }
    return results;
  }
  static KodStrings *list(std::vector<std::string> texts) { return new KodStrings(std::move(texts)); }

  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::FakeFactory factory{journal};
  kotest::RecordingCb cb{journal, true};
  KodLoader loader;
  KodProjectPoll *project = nullptr;
};
} // namespace

TEST_F(KodProjectPollTest, OneCallbackPerPollInQueueOrder)
{
  // The first report does not wait for a poll.
  EXPECT_EQ(journal.lines(), std::vector<std::string>{"cb state 0 0"});
  journal.clear();
  EXPECT_FALSE(project->poll());
  EXPECT_TRUE(journal.lines().empty());

  project->onState(KOVALA2_DL_CHECKING);
  project->onError(KOVALA2_DL_ERROR_DISK);
  project->onTorrentPause(true);
  EXPECT_TRUE(journal.lines().empty());
  EXPECT_TRUE(project->poll());
  EXPECT_TRUE(project->poll());
  EXPECT_FALSE(project->poll());
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"cb state 1 0", "cb error 5", "cb pause 1"}));

  // Every hook queues its callback.
  journal.clear();
  Kovala2DownloaderNetStatus status{};
  status.numPeers = 3;
  project->onNetStatus(status);
  status.numPeers = 4; // the message holds a copy
  project->onTerminated();
  project->onCheckDone(nullptr);
  project->onCheckDone(list({"a.bin", "b.bin"}));
  project->onDownloadDone();
  project->onUninstallDone();
  project->onPurifyDone();
  project->onFilesToDownload(nullptr);
  project->onFilesToDownload(list({"c.bin"}));
  project->onPackComplete("maps");
  project->onTorrentPause(false);
  EXPECT_EQ(project->queued(), 10u);
  drain();
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"cb net 3", "cb terminated", "cb check done", "cb broken a.bin,b.bin",
                                                       "cb download done", "cb uninstall done", "cb purify done",
                                                       "cb to download c.bin", "cb pack maps", "cb pause 0"}));
}

TEST_F(KodProjectPollTest, ProgressIsCoalescedBehindTheOtherEvents)
{
  journal.clear();
  project->onProgress(10);
  project->onState(KOVALA2_DL_DOWNLOADING);
  for (int i = 1; i <= 10; ++i) project->onProgress(float(i * 5));
  project->onError(KOVALA2_DL_ERROR_NETWORK);
  project->onProgress(60);
  project->onState(KOVALA2_DL_FINISHED);
  EXPECT_EQ(project->queued(), 4u);
  EXPECT_EQ(drain(), (std::vector<bool>{true, true, true, false}));
  // The last progress moved behind the error queued before it; the state
  // queued after it stays after it.
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"cb state 4 0", "cb error 8", "cb progress 60", "cb state 5 4"}));
}

TEST_F(KodProjectPollTest, TheCallbackMayCallBackIntoTheProject)
{
  journal.clear();
  project->onState(KOVALA2_DL_CHECKING);
  project->onState(KOVALA2_DL_IDLE);
  // Delivered with no lock held: polling again from inside delivers the
  // next one.
  bool inner = false;
  cb.inside = [&](const std::string &line)
  {
    if (line == "cb state 1 0") inner = project->poll();
  };
  EXPECT_FALSE(project->poll());
  cb.inside = nullptr;
  EXPECT_FALSE(inner);
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"cb state 1 0", "cb state 0 1"}));
}

// An action's reports wait for the poller's thread; starting a main action
// drops what nobody polled, a fast check's start does not.
TEST_F(KodProjectPollTest, ActionReportsReachThePollingThread)
{
  factory.scripts[KodActionKind::DOWNLOAD] = {.states = {KOVALA2_DL_PREPARING}, .progress = {25, 50}};
  project->download();
  ASSERT_TRUE(kotest::eventually([&] { return project->queued() == 2; }));
  EXPECT_EQ(journal.count("cb state 2 0"), 0u);

  // Unpacking asks the callback directly, on the unpacking thread.
  cb.unpack = [](const std::string &, const std::string &) -> IKovala2String * { return new KoSessionString("/x"); };
  std::thread unpacker(
      [&]
      {
        IKovala2String *s = project->onFileUnpack(KoPath("/game/a"), KoPath("a"), 1);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->string(), "/x");
        s->free();
      });
  unpacker.join();
  EXPECT_EQ(journal.count("cb unpack a 1"), 1u);

  factory.scripts[KodActionKind::FAST_CHECK] = {.finish = true};
  project->checkFilesFast();
  ASSERT_TRUE(journal.waitFor("Fast files check destroyed"));
  EXPECT_GE(project->queued(), 2u);

  const std::thread::id poller = std::this_thread::get_id();
  std::vector<std::thread::id> seen;
  cb.inside = [&](const std::string &) { seen.push_back(std::this_thread::get_id()); };
  drain();
  cb.inside = nullptr;
  EXPECT_TRUE(journal.inOrder({"cb state 2 0", "cb progress 50"}));
  for (const std::thread::id &id : seen) EXPECT_EQ(id, poller);

  // Reports queued, then a new main action: they are dropped, including the
  // ones of the action it shut down.
  journal.clear();
  project->onState(KOVALA2_DL_CHECKING);
  project->onCheckDone(list({"left.bin"}));
  project->update();
  ASSERT_TRUE(journal.waitFor("Files update run"));
  drain();
  EXPECT_EQ(journal.count("cb state 1 2"), 0u);
  EXPECT_EQ(journal.count("cb terminated"), 0u);
  EXPECT_EQ(journal.count("cb broken left.bin"), 0u);

  // Undelivered messages, and their lists, go with the project.
  project->onFilesToDownload(list({"never.bin"}));
  project->onCheckDone(list({"never.bin"}));
}
