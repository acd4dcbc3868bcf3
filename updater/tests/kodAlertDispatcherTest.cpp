// The alert dispatcher: routing by info hash to the projects' running
// actions, forced alerts ahead of the session's, what is dropped and what is
// logged, a stop in the middle of a pass, the active-time clock on a driven
// clock, and a real session's torrents reaching their projects.
#include "kodAlertDispatcher.h"
#include "kodFiles.h"
#include "kodKop.h"
#include "kodTorrentLt.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/downloaderKit.h"
#include "support/kopFixture.h"
#include "support/manualClock.h"

#include <gtest/gtest.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <tuple>
#include <string>
#include <vector>

namespace
{
using Kind = KodActionKind;

// Alerts the test hands over batch by batch; the dispatcher's waits end
// only when a batch is there or the source is closed.
class ScriptedSource final : public KodAlertSource
{
public:
  void push(std::vector<KodAlert> batch)
  {
    {
      std::lock_guard<std::mutex> g(lock);
      batches.push_back(std::move(batch));
    }
    changed.notify_all();
  }
  void close()
  {
    {
      std::lock_guard<std::mutex> g(lock);
      closed = true;
    }
    changed.notify_all();
  }
  bool waitForAlert(int) override
  {
    std::unique_lock<std::mutex> g(lock);
    changed.wait(g, [&] { return closed || !batches.empty(); });
    return !batches.empty();
  }
  void popAlerts(std::vector<KodAlert> &out) override
  {
    std::lock_guard<std::mutex> g(lock);
    if (batches.empty()) return;
    for (KodAlert &a : batches.front()) out.push_back(std::move(a));
    batches.pop_front();
  }
  size_t torrentCount() override { return torrents; }

  std::atomic<size_t> torrents{0};

private:
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<KodAlert>> batches;
  bool closed = false;
};

KodAlert alertOf(KodAlert::Kind kind, const KodTorrent &torrent, const std::string &message, bool progressOnly = false)
{
  KodAlert a;
  a.kind = kind;
  a.torrentAlert = true;
  a.torrent = torrent;
  a.message = progressOnly ? "" : message;
  a.progressOnly = progressOnly;
  return a;
}

KodAlert removedAlert(const KodInfoHash &hash)
{
  KodAlert a = alertOf(KodAlert::TORRENT_REMOVED, KodTorrent(), "removed");
  a.removedHash = hash;
  return a;
}

// The kinds and texts an action was handed, as "<kind>:<message>".
std::vector<std::string> received(const std::shared_ptr<kotest::FakeAction> &action)
{
  std::vector<std::string> out;
  for (const KodAlert &a : action->alerts()) out.push_back(std::to_string(int(a.kind)) + ":" + a.message);
  return out;
}

// Torrents made from real trees and kept paused in a session that nobody
// else drains, so their handles stay valid while the scripted alerts name
// them.
class Torrents
{
public:
  explicit Torrents(const std::string &dir)
  {
    KodSessionConfig config;
    config.listenInterface = "127.0.0.1";
    std::tie(config.portFrom, config.portTo) = kotest::testPorts();
    session = std::make_unique<KodSession>(config);
    for (const char *name : {"alpha", "beta", "gamma"})
    {
      const std::string bytes = kotest::kopBytes(kotest::makeTorrentInfo(dir, name, {{"file.bin", std::string(name) + "!"}}),
                                                 kotest::kopDict(name, "1", 2));
      lt::add_torrent_params atp;
      atp.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.data(), long(bytes.size())), lt::from_span);
      atp.save_path = dir;
      atp.flags = lt::torrent_flags::paused;
      torrents.push_back(kod_torrent(kod_lt_session(*session).add_torrent(atp)));
      KodKop kop;
      kod_parse_kop_from_buf(KoBytes(bytes.begin(), bytes.end()), kop);
      kopHashes.push_back(kop.infoHash);
    }
  }
  std::unique_ptr<KodSession> session;
  std::vector<KodTorrent> torrents;
  std::vector<KoBytes> kopHashes;
};

class KodAlertDispatcherTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    loader.setActionFactory(&factory);
    for (const char *name : {"one", "two"})
    {
      auto *p = static_cast<KodProject *>(loader.registerProject(name, env.path(name).c_str(), &cb));
      p->download();
      projects.push_back(p);
      actions.push_back(factory.last());
    }
    ASSERT_TRUE(kotest::eventually([&] { return journal.count("Files download run") == 2; }));
    dispatcher.start();
  }
  void TearDown() override { stopDispatcher(); }
  void stopDispatcher()
  {
    dispatcher.stop();
    source.close();
    dispatcher.shutdown(5000);
  }
  // Pushes a batch and waits until the dispatcher has handed it on: a
  // non-torrent alert at its end is logged once the rest is through.
  void pass(std::vector<KodAlert> batch)
  {
    KodAlert marker;
    marker.message = "end of pass " + std::to_string(++passes);
    batch.push_back(marker);
    source.push(std::move(batch));
    ASSERT_TRUE(kotest::eventually([&] { return log.has("libtorrent alert: " + marker.message); }));
  }

  KoLogCapture log;
  int passes = 0;
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::FakeFactory factory{journal};
  kotest::RecordingCb cb{journal};
  KodLoader loader;
  Torrents torrents{env.path("trees")};
  std::vector<KodProject *> projects;
  std::vector<std::shared_ptr<kotest::FakeAction>> actions;
  ScriptedSource source;
  KodAlertDispatcher dispatcher{source};
};
} // namespace

TEST_F(KodAlertDispatcherTest, RoutesTorrentAlertsByInfoHash)
{
  const KodTorrent &a = torrents.torrents[0], &b = torrents.torrents[1], &c = torrents.torrents[2];
  // The adapter files a torrent under the hash of the manifest's "info".
  const KodInfoHash hashA = a.infoHash();
  EXPECT_EQ(KoBytes(hashA.bytes.begin(), hashA.bytes.end()), torrents.kopHashes[0]);
  EXPECT_FALSE(a.infoHash() == b.infoHash());

  dispatcher.addProject(a.infoHash(), projects[0]);
  dispatcher.addProject(b.infoHash(), projects[1]);
  KodAlert notTorrent;
  notTorrent.message = "listening";
  pass({alertOf(KodAlert::STATE_CHANGED, b, "b state"), alertOf(KodAlert::TORRENT_PAUSED, a, "a paused"),
        alertOf(KodAlert::FILE_COMPLETED, a, "a file", true), alertOf(KodAlert::OTHER, c, "c unknown"),
        alertOf(KodAlert::OTHER, KodTorrent(), "no handle"), notTorrent});
  EXPECT_EQ(received(actions[0]), (std::vector<std::string>{"3:a paused", "9:"}));
  EXPECT_EQ(received(actions[1]), (std::vector<std::string>{"5:b state"}));
  // Everything is logged but progress; nothing else happens to the rest.
  for (const char *line : {"libtorrent alert: b state", "libtorrent alert: c unknown", "libtorrent alert: listening",
                           "Torrent handle with no handlers associated"})
    EXPECT_TRUE(log.has(line)) << line;
  EXPECT_FALSE(log.has("libtorrent alert: "));

  // A new entry for a hash replaces the old one; removing a project takes
  // all of its entries, and removing one without entries changes nothing.
  dispatcher.addProject(b.infoHash(), projects[0]);
  dispatcher.addProject(c.infoHash(), projects[0]);
  dispatcher.forceRemoveProject(projects[1]);
  pass({alertOf(KodAlert::TORRENT_RESUMED, b, "b resumed")});
  EXPECT_EQ(received(actions[0]).back(), "4:b resumed");
  EXPECT_EQ(received(actions[1]).size(), 1u);
  dispatcher.forceRemoveProject(projects[0]);
  pass({alertOf(KodAlert::TORRENT_RESUMED, a, "a resumed"), alertOf(KodAlert::TORRENT_RESUMED, b, "b again")});
  EXPECT_EQ(received(actions[0]).back(), "4:b resumed");
}

TEST_F(KodAlertDispatcherTest, RemovalsRouteByTheAlertsOwnHashOnce)
{
  const KodInfoHash hash = torrents.torrents[0].infoHash();
  dispatcher.addProject(hash, projects[0]);
  pass({removedAlert(hash), removedAlert(hash)});
  EXPECT_EQ(received(actions[0]), std::vector<std::string>{"2:removed"});
  EXPECT_TRUE(log.has("Removed torrent handler"));
}

TEST_F(KodAlertDispatcherTest, ForcedAlertsComeFirstInTheirOrder)
{
  const KodTorrent &a = torrents.torrents[0];
  dispatcher.addProject(a.infoHash(), projects[0]);
  // The dispatcher waits for the next batch: both forced alerts are queued
  // before it takes the batch.
  dispatcher.forceAlert(KodAlert::stateChanged(a, KodAlert::FINISHED, KodAlert::DOWNLOADING));
  dispatcher.forceAlert(KodAlert::stateChanged(a, KodAlert::SEEDING, KodAlert::FINISHED));
  dispatcher.forceAlert(KodAlert()); // not a torrent alert: nobody's
  pass({alertOf(KodAlert::TORRENT_PAUSED, a, "session")});
  const std::vector<KodAlert> got = actions[0]->alerts();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].state, KodAlert::FINISHED);
  EXPECT_EQ(got[0].prevState, KodAlert::DOWNLOADING);
  EXPECT_EQ(got[1].state, KodAlert::SEEDING);
  EXPECT_EQ(got[2].message, "session");
}

TEST_F(KodAlertDispatcherTest, AStopDropsTheRestOfThePass)
{
  const KodTorrent &a = torrents.torrents[0];
  // An action whose handling of an alert asks the dispatcher to stop.
  factory.scripts[Kind::UPDATE].alertHook = [&](const KodAlert &) { dispatcher.stop(); };
  projects[0]->update();
  ASSERT_TRUE(journal.waitFor("Files update run"));
  std::shared_ptr<kotest::FakeAction> update = factory.last();
  dispatcher.addProject(a.infoHash(), projects[0]);
  source.push({alertOf(KodAlert::TORRENT_PAUSED, a, "first"), alertOf(KodAlert::TORRENT_RESUMED, a, "second"),
               alertOf(KodAlert::TORRENT_PAUSED, a, "third")});
  ASSERT_TRUE(dispatcher.wait(10000));
  EXPECT_EQ(received(update), std::vector<std::string>{"3:first"});
}

// The clock runs from a torrent added to an empty session until a removal
// leaves it empty, on the library clock.
TEST(KodAlertDispatcherClockTest, ActiveTimeFollowsAddedAndLastRemovedTorrents)
{
  kotest::ManualClock clock;
  ScriptedSource source;
  KodAlertDispatcher dispatcher(source);
  dispatcher.start();
  KoLogCapture log;
  int batches = 0;
  auto step = [&](std::vector<KodAlert> batch)
  {
    // A non-torrent alert at the end tells when the batch is through.
    KodAlert done;
    done.message = "batch " + std::to_string(++batches);
    batch.push_back(done);
    source.push(std::move(batch));
    ASSERT_TRUE(kotest::eventually([&] { return log.has("libtorrent alert: " + done.message); }));
  };
  EXPECT_EQ(dispatcher.getActiveTime(), 0u);
  clock.advance(500);
  EXPECT_EQ(dispatcher.getActiveTime(), 0u);

  source.torrents = 1;
  step({alertOf(KodAlert::TORRENT_ADDED, KodTorrent(), "added")});
  clock.advance(1500);
  EXPECT_EQ(dispatcher.getActiveTime(), 1500u);
  // A second torrent, then a removal that leaves one: the clock runs on.
  source.torrents = 2;
  step({alertOf(KodAlert::TORRENT_ADDED, KodTorrent(), "added")});
  source.torrents = 1;
  step({removedAlert(KodInfoHash())});
  clock.advance(1000);
  EXPECT_EQ(dispatcher.getActiveTime(), 2500u);
  // The last one goes: the clock stops and stays.
  source.torrents = 0;
  step({removedAlert(KodInfoHash())});
  clock.advance(4000);
  EXPECT_EQ(dispatcher.getActiveTime(), 2500u);
  EXPECT_EQ(dispatcher.getActiveTime(), 2500u);
  // A new torrent starts it again from the total.
  source.torrents = 1;
  step({alertOf(KodAlert::TORRENT_ADDED, KodTorrent(), "added")});
  clock.advance(250);
  EXPECT_EQ(dispatcher.getActiveTime(), 2750u);

  dispatcher.stop();
  source.close();
  dispatcher.shutdown(1000);
}

// The real thing: a loopback session's own alerts about two torrents reach
// the two projects that started them, and a removed torrent's alert reaches
// its project once.
TEST(KodAlertDispatcherSessionTest, RealTorrentsReachTheirProjects)
{
  kotest::DownloaderEnv env;
  kotest::Journal journal;
  kotest::FakeFactory factory{journal};
  kotest::RecordingCb cb{journal};
  KoLogCapture log;
  KodLoader loader;
  kotest::quiet(loader);
  loader.setActionFactory(&factory);
  std::vector<KodProject *> projects;
  std::vector<std::shared_ptr<kotest::FakeAction>> actions;
  for (const char *name : {"one", "two"})
  {
    auto *p = static_cast<KodProject *>(loader.registerProject(name, env.path(name).c_str(), &cb));
    p->download();
    projects.push_back(p);
    actions.push_back(factory.last());
  }
  KodSession *session = loader.getSession();
  lt::session &native = kod_lt_session(*session);
  std::vector<lt::torrent_handle> handles;
  for (const char *name : {"alpha", "beta"})
  {
    const std::string bytes =
        kotest::kopBytes(kotest::makeTorrentInfo(env.path("trees"), name, {{"file.bin", std::string(4000, name[0])}}),
                         kotest::kopDict(name, "1", 2));
    lt::add_torrent_params atp;
    atp.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.data(), long(bytes.size())), lt::from_span);
    atp.save_path = env.path("trees");
    atp.flags = lt::torrent_flags::paused;
    handles.push_back(native.add_torrent(atp));
    projects[handles.size() - 1]->onTorrentStart(kod_torrent(handles.back()).infoHash());
  }

  // Only "alpha" runs: its checking and seeding reach project one alone.
  handles[0].resume();
  auto kinds = [](const std::shared_ptr<kotest::FakeAction> &action, KodAlert::Kind kind)
  {
    size_t n = 0;
    for (const KodAlert &a : action->alerts()) n += a.kind == kind;
    return n;
  };
  auto reached = [&](const std::shared_ptr<kotest::FakeAction> &action, int state)
  {
    for (const KodAlert &a : action->alerts())
      if (a.kind == KodAlert::STATE_CHANGED && a.state == state) return true;
    return false;
  };
  ASSERT_TRUE(kotest::eventually([&] { return reached(actions[0], KodAlert::SEEDING); }));
  EXPECT_GE(kinds(actions[0], KodAlert::TORRENT_RESUMED), 1u);
  for (const KodAlert &a : actions[0]->alerts())
    EXPECT_TRUE(a.torrent.infoHash() == kod_torrent(handles[0]).infoHash() || a.kind == KodAlert::TORRENT_REMOVED);
  EXPECT_FALSE(reached(actions[1], KodAlert::SEEDING));

  native.remove_torrent(handles[0]);
  ASSERT_TRUE(kotest::eventually([&] { return kinds(actions[0], KodAlert::TORRENT_REMOVED) == 1; }));
  EXPECT_TRUE(log.has("Removed torrent handler"));
  EXPECT_GT(loader.getAlertDispatcher()->getActiveTime(), 0u);

  // "beta" next, for project two.
  handles[1].resume();
  ASSERT_TRUE(kotest::eventually([&] { return reached(actions[1], KodAlert::SEEDING); }));
  native.remove_torrent(handles[1]);
  ASSERT_TRUE(kotest::eventually([&] { return kinds(actions[1], KodAlert::TORRENT_REMOVED) == 1; }));
  EXPECT_EQ(kinds(actions[0], KodAlert::TORRENT_REMOVED), 1u);
}
