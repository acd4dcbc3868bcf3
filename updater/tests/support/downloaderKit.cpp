// Test support for the downloader: environment, loopback downloaders,
// journal, recording callback, fake actions and version 1 manifests.
#include "downloaderKit.h"
#include "kopFixture.h"
#include "koFs.h"
#include "koSystem.h"
#include "kodStrings.h"

#include <gtest/gtest.h>

#include <libtorrent/entry.hpp>

#include <chrono>
#include <functional>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace kotest
{
// ---- environment

DownloaderEnv::DownloaderEnv()
{
  const char *old = getenv("XDG_CONFIG_HOME");
  // Kept apart from the value, so that the destructor can tell a variable that was unset from one
  // that was set but empty.
  hadXdg = old != nullptr;
  // Copied now, because the setenv below may invalidate the pointer getenv returned.
  if (old) oldXdg = old;
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
}

// The environment belongs to the whole process, so two of these objects must end in the reverse
// order of their making, or the wrong value is left behind.
DownloaderEnv::~DownloaderEnv()
{
  if (hadXdg)
    setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

std::pair<uint16_t, uint16_t> testPorts()
{
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  // One of 4000 blocks of eight ports between 20000 and 51999: a remainder of 5 gives 20040 to
  // 20047. Two names can still fall into the same block. Outside a running test the name is
  // "none".
  const uint16_t from = uint16_t(20000 + (std::hash<std::string>()(name) % 4000) * 8);
  return {from, uint16_t(from + 7)};
}

void quiet(KodLoader &loader)
{
  const auto [from, to] = testPorts();
  loader.setLookupPorts(from, to);
  loader.setListenInterface("127.0.0.1");
  loader.setDHT(false);
  loader.setLSD(false);
  loader.setPortMapping(false);
  loader.setDhtRouter("");
}

// Runs the condition on the calling thread, so it must do its own locking for state that other
// threads change. It is tested before the deadline, so it runs at least once, even with ms at 0,
// and once more after the last sleep.
bool eventually(const std::function<bool()> &condition, int ms)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > end) return false;
    KoSystem::sleep(2);
  }
  return true;
}

// ---- journal

void Journal::add(const std::string &line)
{
  {
    // The lock is let go before the notify, so a woken waiter need not block on it again.
    std::lock_guard<std::mutex> g(lock);
    list.push_back(line);
  }
  changed.notify_all();
}

std::vector<std::string> Journal::lines() const
{
  std::lock_guard<std::mutex> g(lock);
  return list;
}

::testing::AssertionResult Journal::inOrder(const std::vector<std::string> &wanted) const
{
  // One pass, matching each wanted line at its earliest place: wanted {a, b} in lines a, x, b
  // takes at from 0 to 1 to 2. A line wanted twice must be there twice, and an empty list
  // succeeds.
  size_t at = 0;
  const std::vector<std::string> all = lines();
  for (const std::string &l : all)
    if (at < wanted.size() && l == wanted[at]) ++at;
  if (at == wanted.size()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  // The first line not found after those before it; it may still show in the list at an earlier
  // place.
  failure << "missing \"" << wanted[at] << "\" in:";
  for (const std::string &l : all) failure << "\n  " << l;
  return failure;
}

size_t Journal::count(const std::string &line) const
{
  size_t n = 0;
  for (const std::string &l : lines()) n += l == line;
  return n;
}

// A line that is already in the list counts, so this returns at once for an old one; to wait for a
// repeat, call clear() before causing it.
bool Journal::waitFor(const std::string &line, int ms) const
{
  std::unique_lock<std::mutex> g(lock);
  return changed.wait_for(g, std::chrono::milliseconds(ms),
                          [&]
                          {
                            // Reads the list directly: the wait holds the lock while this runs,
                            // and lines() would try to take it a second time.
                            for (const std::string &l : list)
                              if (l == line) return true;
                            return false;
                          });
}

void Journal::clear()
{
  std::lock_guard<std::mutex> g(lock);
  list.clear();
}

// ---- recording callback

void RecordingCb::note(const std::string &line)
{
  journal.add(line);
  // Runs on the thread that made the callback, with the journal's lock released, so the hook may
  // read or wait on the journal.
  if (inside) inside(line);
}

// Joins the entries with commas, as in "a,b", and leaves freeing the list to the caller.
std::string RecordingCb::listText(IKovala2Strings *files)
{
  std::string text;
  for (uint32_t i = 0; i < files->count(); ++i) text += std::string(i ? "," : "") + files->get(i);
  return text;
}

void RecordingCb::onProjectState(int newState, int oldState)
{
  note("cb state " + std::to_string(newState) + " " + std::to_string(oldState));
}

void RecordingCb::onProgress(float percent)
{
  char text[32];
  // %g drops trailing zeros, so 50 is written "cb progress 50" and 12.5 "cb progress 12.5"; wanted
  // lines must be spelled that way.
  snprintf(text, sizeof(text), "cb progress %g", double(percent));
  note(text);
}

void RecordingCb::onNetworkStatus(const Kovala2DownloaderNetStatus *status)
{
  note("cb net " + std::to_string(status->numPeers));
}

void RecordingCb::onPackComplete(const char *pack)
{
  note(std::string("cb pack ") + pack);
}

void RecordingCb::onActionTerminated()
{
  note("cb terminated");
}

void RecordingCb::onBrokenFiles(IKovala2Strings *files)
{
  // The text is copied out before the list is freed, and the hook in note() runs only after that.
  const std::string text = listText(files);
  files->free();
  note("cb broken " + text);
}

void RecordingCb::onFilesCheckDone()
{
  note("cb check done");
}

void RecordingCb::onDownloadDone()
{
  note("cb download done");
}

void RecordingCb::onUninstallDone()
{
  note("cb uninstall done");
}

void RecordingCb::onPurifyDone()
{
  note("cb purify done");
}

void RecordingCb::onError(int code)
{
  note("cb error " + std::to_string(code));
}

void RecordingCb::onTorrentPause(bool paused)
{
  note(std::string("cb pause ") + (paused ? "1" : "0"));
}

void RecordingCb::onFilesToDownload(IKovala2Strings *files)
{
  const std::string text = listText(files);
  files->free();
  note("cb to download " + text);
}

IKovala2String *RecordingCb::onFileUnpack(const char *target, const char *entry, UnpackType type)
{
  note(std::string("cb unpack ") + entry + " " + std::to_string(int(type)));
  // With no unpack function set, null is returned and the target stays as it is. The journal line
  // holds the entry and type but not the target.
  return unpack ? unpack(target, entry) : nullptr;
}

// ---- fake actions

FakeAction::FakeAction(KodProject &project, KodActionKind kind, const FakeScript &script, Journal &journal)
    : Action(project, kod_action_name(kind)), kind(kind), script(script), journal(journal)
{
}

FakeAction::~FakeAction()
{
  // Must be called here and not left to the base: once this destructor is done, the script, the
  // alert list and the overrides that the thread uses are gone.
  endBeforeDestruction();
  note("destroyed");
}

void FakeAction::note(const std::string &event)
{
  journal.add(getName() + " " + event);
}

bool FakeAction::init()
{
  note("init");
  // failInit wins over baseInit, and the "init" line is written in either case.
  if (script.failInit) return false;
  return script.baseInit ? Action::init() : true;
}

// A kill unwinds the frames it cuts short without their epilogues, and the
// address sanitizer then finds their guarded locals' shadow still in place:
// the frames a kill may cut keep no guarded locals (usleep's are the C
// library's), and the work with locals runs in calls that have returned.
void FakeAction::action()
{
  report();
  // Tested before finish, so a script with both set still loops until it is killed.
  if (script.ignoreStop)
    for (;;) usleep(5000); // a cancellation point: a kill ends it here
  if (!script.finish) runUntilStopped();
}

void FakeAction::report()
{
  note("run");
  // All states go out before any progress, each in script order. "run" is written first, so seeing
  // that line does not mean the reports have been made.
  for (int s : script.states) project.onState(s);
  for (float p : script.progress) project.onProgress(p);
}

void FakeAction::runUntilStopped()
{
  stopEvent.wait(-1);
  // Written before onStop(), so this line precedes whatever that call adds to the journal.
  note("stopping");
  onStop();
}

void FakeAction::postAction()
{
  note("post");
  // A fast check reports its end through its own project call; every other kind shares the main
  // one.
  if (kind == KodActionKind::FAST_CHECK)
    project.onFastCheckDone(this);
  else
    project.onMainActionDone(this);
}

void FakeAction::onAlert(const KodAlert &alert)
{
  {
    // Held only for the push, so that alertHook may call alerts() without blocking on a lock its
    // own thread holds.
    std::lock_guard<std::mutex> g(alertLock);
    received.push_back(alert);
  }
  note("alert " + std::to_string(int(alert.kind)));
  if (script.alertHook) script.alertHook(alert);
}

std::vector<KodAlert> FakeAction::alerts() const
{
  std::lock_guard<std::mutex> g(alertLock);
  return received;
}

void FakeAction::connectPeers(const std::set<KodEndpoint> &peers)
{
  std::string text;
  // The peers come in the set's order, not the order they were found in; an empty set writes just
  // "peers".
  for (const KodEndpoint &e : peers) text += " " + e.addressText() + ":" + std::to_string(e.port);
  note("peers" + text);
}

void FakeAction::pause()
{
  // Set before the line is written, so a test that has waited for "pause" finds isPaused() true;
  // resume() keeps the same order.
  paused = true;
  note("pause");
}

void FakeAction::resume()
{
  paused = false;
  note("resume");
}

void FakeAction::onPackPriorityChanged(const std::string &packName, uint32_t priority)
{
  note("priority " + packName + " " + std::to_string(priority));
}

void FakeAction::getNetStatus(Kovala2DownloaderNetStatus &out)
{
  out = Kovala2DownloaderNetStatus{};
  // A fixed count to recognise: when this status reaches RecordingCb, the line is "cb net 7".
  out.numPeers = 7;
}

KodRtti *FakeAction::cast(int typeId)
{
  return typeId == KOD_TYPE_DOWNLOAD && script.download ? this : nullptr;
}

std::shared_ptr<KodProject::Action> FakeFactory::create(KodProject &project, KodActionKind kind,
                                                        const std::set<KoPath> &keepPaths)
{
  std::lock_guard<std::mutex> g(lock);
  // Stored before the refusal test, so lastKeep() tells of the latest request even when no action
  // was made for it.
  keep = keepPaths;
  if (refused.count(kind)) return nullptr;
  auto it = scripts.find(kind);
  // A kind without a script gets the default one: init succeeds and the action runs until stopped.
  // The action keeps its own copy, so later changes to scripts affect only actions made
  // afterwards.
  auto action = std::make_shared<FakeAction>(project, kind, it == scripts.end() ? FakeScript() : it->second, journal);
  // Held weakly, so the factory does not put off an action's destruction and its "destroyed" line.
  actions.push_back(action);
  return action;
}

// Actions that are gone stay in the list as expired pointers, so its size counts all that were
// made.
std::vector<std::weak_ptr<FakeAction>> FakeFactory::made() const
{
  std::lock_guard<std::mutex> g(lock);
  return actions;
}

std::set<KoPath> FakeFactory::lastKeep() const
{
  std::lock_guard<std::mutex> g(lock);
  return keep;
}

// The result shares ownership: while a test holds it, the action is not destroyed.
std::shared_ptr<FakeAction> FakeFactory::last() const
{
  std::lock_guard<std::mutex> g(lock);
  return actions.empty() ? nullptr : actions.back().lock();
}

// ---- manifests

bool writeKopV1(const std::string &file, const std::string &project, const std::string &version,
                const std::vector<KopEntry> &files)
{
  lt::entry kop = kopDict(project, version, 0);
  lt::entry::list_type list;
  // Entries are written in the given order, with no check for duplicates, so a test can describe
  // odd manifests too.
  for (const KopEntry &f : files)
  {
    lt::entry e(lt::entry::dictionary_t);
    e["path"] = f.path;
    e["hash"] = f.hash;
    e["size"] = lt::entry::integer_type(f.size);
    list.push_back(e);
  }
  kop["files"] = list;
  const KoPath path(file);
  // Creates the folder only when it is not there; false means that either this or the save failed.
  if (!KoFs::dirExists(path.base()) && !KoFs::createTree(path.base())) return false;
  return KoFs::saveFile(path, kopBytes(lt::entry(), kop));
}
} // namespace kotest
