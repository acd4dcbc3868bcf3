// KodAlertDispatcher: the one thread ("Alert dispatcher") that drains the
// BitTorrent session's alerts and hands each torrent alert to the project
// whose torrent raised it, found by the torrent's info hash. Download
// actions may queue alerts of their own making (forceAlert), delivered
// ahead of the session's in the next pass. It also measures how long the
// session has held at least one torrent: the clock runs from a torrent added
// to an empty session until a removal leaves it empty again.
//
// Alerts are the adapter's copies (KodAlert); the dispatcher owns each from
// the moment it is popped or queued until it was handed on, or dropped at a
// stop. A project never keeps one.
//
// The lock guards the project map, the forced queue and the clock; it is
// never held while a project handles an alert, so a handler may register,
// unregister or force alerts. forceRemoveProject waits until an alert that
// is being handed to the project has been handled (unless the handler
// itself asks), so a project that is going away is never entered afterwards.
//
// The downloader owns the dispatcher: it is started with the session and
// shut down (then released) before the session goes.
#pragma once

#include "kodTorrent.h"
#include "koThread.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdint.h>

class KodProject;

class KodAlertDispatcher final : public KoThread
{
public:
  explicit KodAlertDispatcher(KodAlertSource &source);
  ~KodAlertDispatcher() override;

  // Replaces an entry for the same hash.
  void addProject(const KodInfoHash &infoHash, KodProject *project);
  // Removes every entry of the project.
  void forceRemoveProject(KodProject *project);
  void forceAlert(KodAlert alert);
  // Milliseconds during which the session held a torrent.
  uint64_t getActiveTime() const;

protected:
  void action() override;

private:
  // One alert of a pass: false when a stop was requested before it was
  // handed on.
  bool dispatch(const KodAlert &alert);
  void deliver(KodProject *project, const KodAlert &alert);
  uint64_t elapsed(uint32_t now) const;

  KodAlertSource &source;
  mutable std::mutex lock;
  std::map<KodInfoHash, KodProject *> projects;
  std::deque<KodAlert> forced;
  bool clockRunning = false;
  uint32_t clockStart = 0;
  uint64_t clockTotal = 0;
  // The project an alert is being handed to; set under the lock with the
  // lookup that found it.
  KodProject *delivering = nullptr;
  std::condition_variable deliveryDone;
};
