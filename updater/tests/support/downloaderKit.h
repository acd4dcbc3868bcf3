// Test support for the downloader: a temporary folder that is also the
// user configuration folder of the store, downloaders kept to loopback,
// a journal of callbacks and action events in one order, fake actions made
// by a fake factory, and version 1 manifests written from a list.
//
//   kotest::DownloaderEnv env;               // temp dir + XDG_CONFIG_HOME
//   KodLoader loader;                        // made after env
//   kotest::quiet(loader);                   // 127.0.0.1, the test's ports, no DHT...
//   kotest::Journal journal;
//   kotest::FakeFactory factory(journal);
//   loader.setActionFactory(&factory);
//   kotest::RecordingCb cb(journal);
//   auto *p = loader.registerProject("proj", env.dir.c_str(), &cb);
#pragma once

#include "kodAction.h"
#include "kodLoader.h"
#include "kodProject.h"
#include "tempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

namespace kotest
{
// A temporary folder, and "XDG_CONFIG_HOME" inside it for the object's life.
class DownloaderEnv
{
public:
  DownloaderEnv();
  ~DownloaderEnv();
  DownloaderEnv(const DownloaderEnv &) = delete;
  DownloaderEnv &operator=(const DownloaderEnv &) = delete;

  std::string path(const std::string &relative) const { return folder.at(relative); }
  TempFolder folder{"koddl"};
  const std::string dir = folder.path;

private:
  bool hadXdg = false;
  std::string oldXdg;
};

// The test's own block of listen ports, derived from its name.
std::pair<uint16_t, uint16_t> testPorts();
// Keeps a downloader's session on 127.0.0.1 with the test's ports, without
// DHT, local discovery, UPnP, NAT-PMP or a DHT router.
void quiet(KodLoader &loader);

// Waits (bounded, on the real clock) for another thread to make it true.
bool eventually(const std::function<bool()> &condition, int ms = 10000);

// Lines from every thread, in the order they happened.
class Journal
{
public:
  void add(const std::string &line);
  std::vector<std::string> lines() const;
  // Whether the lines hold `wanted` in this order, others between them; the
  // failure shows the lines.
  ::testing::AssertionResult inOrder(const std::vector<std::string> &wanted) const;
  size_t count(const std::string &line) const;
  bool waitFor(const std::string &line, int ms = 10000) const;
  void clear();

private:
  mutable std::mutex lock;
  mutable std::condition_variable changed;
  std::vector<std::string> list;
};

// A callback that writes each call into the journal as "cb <call> <args>".
class RecordingCb : public IKovala2DownloaderProjectCB
{
public:
  explicit RecordingCb(Journal &journal, bool poll = false) : journal(journal), polled(poll) {}

  void onProjectState(int newState, int oldState) override;
  void onProgress(float percent) override;
  void onNetworkStatus(const Kovala2DownloaderNetStatus *status) override;
  void onPackComplete(const char *pack) override;
  void onActionTerminated() override;
  void onBrokenFiles(IKovala2Strings *files) override;
  void onFilesCheckDone() override;
  void onDownloadDone() override;
  void onUninstallDone() override;
  void onPurifyDone() override;
  void onError(int code) override;
  void onTorrentPause(bool paused) override;
  void onFilesToDownload(IKovala2Strings *files) override;
  IKovala2String *onFileUnpack(const char *target, const char *entry, UnpackType type) override;
  bool usePoll() const override { return polled; }

  // Answers onFileUnpack: the replacement target, or null to keep it.
  std::function<IKovala2String *(const std::string &target, const std::string &entry)> unpack;
  // Called inside every callback, after its line.
  std::function<void(const std::string &line)> inside;

private:
  void note(const std::string &line);
  static std::string listText(IKovala2Strings *files);

  Journal &journal;
  const bool polled;
};

// What a fake action does.
struct FakeScript
{
  // Run the action base's init (manifest and files of interest); otherwise
  // init just succeeds.
  bool baseInit = false;
  bool failInit = false;
  // Answers cast(KOD_TYPE_DOWNLOAD).
  bool download = false;
  // Reported by the body as it starts.
  std::vector<int> states = {};
  std::vector<float> progress = {};
  // Return at once after the reports (a completed action); otherwise run
  // until stopped, then report the stop.
  bool finish = false;
  // Never look at the stop request: only a kill ends it.
  bool ignoreStop = false;
  // Called with every alert the action is handed, after it was recorded.
  std::function<void(const KodAlert &)> alertHook = {};
};

// A test action: follows its script, writes its events into the journal as
// "<thread name> <event>", and reports its end the way every action must.
class FakeAction final : public KodProject::Action
{
public:
  FakeAction(KodProject &project, KodActionKind kind, const FakeScript &script, Journal &journal);
  ~FakeAction() override;

  bool init() override;
  void onAlert(const KodAlert &alert) override;
  void connectPeers(const std::set<KodEndpoint> &peers) override;
  void pause() override;
  void resume() override;
  bool isPaused() const override { return paused; }
  void onPackPriorityChanged(const std::string &packName, uint32_t priority) override;
  void getNetStatus(Kovala2DownloaderNetStatus &out) override;
  KodRtti *cast(int typeId) override;

  std::vector<KodAlert> alerts() const;
  std::atomic<bool> paused{false};

protected:
  void action() override;
  void postAction() override;

private:
  void note(const std::string &event);
  __attribute__((noinline)) void report();
  __attribute__((noinline)) void runUntilStopped();

  const KodActionKind kind;
  const FakeScript script;
  Journal &journal;
  mutable std::mutex alertLock;
  std::vector<KodAlert> received;
};

// Makes fake actions by the scripts given per kind; remembers every action
// it made.
class FakeFactory final : public KodActionFactory
{
public:
  explicit FakeFactory(Journal &journal) : journal(journal) {}

  std::shared_ptr<KodProject::Action> create(KodProject &project, KodActionKind kind, const std::set<KoPath> &keep) override;

  std::map<KodActionKind, FakeScript> scripts;
  // Refuse to make actions of these kinds.
  std::set<KodActionKind> refused;

  std::vector<std::weak_ptr<FakeAction>> made() const;
  std::set<KoPath> lastKeep() const;
  // The newest action made that is still alive.
  std::shared_ptr<FakeAction> last() const;

private:
  Journal &journal;
  mutable std::mutex lock;
  std::vector<std::weak_ptr<FakeAction>> actions;
  std::set<KoPath> keep;
};

struct KopEntry
{
  std::string path;
  std::string hash; // any text
  int64_t size = 1;
};
// Writes a version 1 manifest (no "info": a zero info hash) and returns
// whether it could.
bool writeKopV1(const std::string &file, const std::string &project, const std::string &version,
                const std::vector<KopEntry> &files);
} // namespace kotest
