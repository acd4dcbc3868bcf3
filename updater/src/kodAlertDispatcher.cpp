// The alert dispatcher's loop, its routing by info hash and the session's
// active-time clock.
#include "kodAlertDispatcher.h"
#include "kodProject.h"
#include "koClock.h"
#include "koDebug.h"

#include <vector>

namespace
{
// The dispatcher whose thread this is, if any.
thread_local const KodAlertDispatcher *runningHere = nullptr;

uint32_t nowMs()
{
  // Cut to 32 bits, the value wraps to 0 after about 49.7 days, so a later reading can be smaller
  // than clockStart.
  return uint32_t(KoClock::get().nowMs());
}
} // namespace

KodAlertDispatcher::KodAlertDispatcher(KodAlertSource &source) : KoThread("Alert dispatcher", false), source(source) {}

KodAlertDispatcher::~KodAlertDispatcher()
{
  endBeforeDestruction();
}

void KodAlertDispatcher::addProject(const KodInfoHash &infoHash, KodProject *project)
{
  std::lock_guard<std::mutex> g(lock);
  // A project may be registered under several hashes, which is why removal walks the whole map
  // instead of erasing one key.
  projects[infoHash] = project;
}

void KodAlertDispatcher::forceRemoveProject(KodProject *project)
{
  // A unique_lock, because the wait below must release the mutex for deliver to clear the
  // delivering mark.
  std::unique_lock<std::mutex> g(lock);
  for (auto it = projects.begin(); it != projects.end();)
    if (it->second == project)
      it = projects.erase(it);
    else
      ++it;
  // A handler on this thread may remove its own project; it cannot wait for
  // itself.
  if (runningHere != this) deliveryDone.wait(g, [&] { return delivering != project; });
}

void KodAlertDispatcher::forceAlert(KodAlert alert)
{
  std::lock_guard<std::mutex> g(lock);
  forced.push_back(std::move(alert));
}

uint64_t KodAlertDispatcher::elapsed(uint32_t now) const
{
  return now >= clockStart ? now - clockStart : uint64_t(0xFFFFFFFFu - clockStart) + now;
}

uint64_t KodAlertDispatcher::getActiveTime() const
{
  std::lock_guard<std::mutex> g(lock);
  // Adds the stretch still running without storing it, so repeated calls do not count it twice.
  return clockRunning ? clockTotal + elapsed(nowMs()) : clockTotal;
}

void KodAlertDispatcher::deliver(KodProject *project, const KodAlert &alert)
{
  // Called without the lock; the delivering mark set by dispatch is what holds back
  // forceRemoveProject meanwhile.
  project->onAlert(alert);
  {
    std::lock_guard<std::mutex> g(lock);
    delivering = nullptr;
  }
  deliveryDone.notify_all();
}

bool KodAlertDispatcher::dispatch(const KodAlert &alert)
{
  if (!alert.progressOnly) KoDebug::out("libtorrent alert: %s", alert.message.c_str());
  if (stoped()) return false;
  // Alerts not tied to a torrent are only logged; true lets the pass go on.
  if (!alert.torrentAlert) return true;

  KodProject *project = nullptr;
  if (alert.kind == KodAlert::TORRENT_REMOVED)
  {
    const bool empty = source.torrentCount() == 0;
    std::lock_guard<std::mutex> g(lock);
    // Testing clockRunning keeps a second removal alert on an empty session from adding the same
    // stretch again.
    if (empty && clockRunning)
    {
      clockTotal += elapsed(nowMs());
      clockRunning = false;
    }
    // The handle of a removed torrent leads nowhere: the alert's own hash
    // finds the project.
    auto it = projects.find(alert.removedHash);
    if (it != projects.end())
    {
      // Lookup and mark share one locked section. A concurrent forceRemoveProject therefore either
      // erases the entry first, and nothing is delivered, or sees the mark and waits.
      project = delivering = it->second;
      projects.erase(it);
      KoDebug::out("Removed torrent handler");
    }
  }
  else
  {
    if (alert.kind == KodAlert::TORRENT_ADDED)
    {
      std::lock_guard<std::mutex> g(lock);
      // Only the first torrent sets the start; further ones join the running stretch.
      if (!clockRunning)
      {
        clockStart = nowMs();
        clockRunning = true;
      }
    }
    if (!alert.torrent.valid())
    {
      KoDebug::out("Torrent handle with no handlers associated");
      return !stoped();
    }
    const KodInfoHash hash = alert.torrent.infoHash();
    std::lock_guard<std::mutex> g(lock);
    auto it = projects.find(hash);
    if (it != projects.end()) project = delivering = it->second;
  }
  if (project) deliver(project, alert);
  return !stoped();
}

void KodAlertDispatcher::action()
{
  // Lets forceRemoveProject recognise a call made from inside a handler, where waiting would block
  // this thread forever.
  runningHere = this;
  if (stoped()) return;
  std::vector<KodAlert> list;
  source.waitForAlert(50);
  while (!stoped())
  {
    list.clear();
    source.popAlerts(list);
    {
      std::lock_guard<std::mutex> g(lock);
      list.insert(list.begin(), std::make_move_iterator(forced.begin()), std::make_move_iterator(forced.end()));
      // Moving leaves emptied alerts in the queue, so it is cleared under the same lock. An alert
      // forced during this pass waits for the next one.
      forced.clear();
    }
    // At a stop the alerts not handed on yet are dropped with the list.
    for (const KodAlert &alert : list)
      if (!dispatch(alert)) break;
    if (stoped()) break;
    source.waitForAlert(50);
  }
  list.clear();
}
