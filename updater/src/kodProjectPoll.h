// KodProjectPoll: a project whose callback asked for polled delivery
// (usePoll). Every hooked event becomes a message in a queue, and the
// caller's poll() delivers one message per call on its own thread, with no
// lock held, so the callback may call back into the project.
//
// Progress is coalesced: at most one progress message is ever queued, with
// the newest value, behind every event queued before it. Nothing else is
// merged. Starting a main action drops every undelivered message, and so
// does destruction; a fast check's start does not.
//
// Not queued: the project's first state report and onFileUnpack, which must
// answer at once.
#pragma once

#include "kodProject.h"
#include "kodRtti.h"
#include "koCriticalSection.h"

#include <deque>
#include <memory>

class KodProjectPoll final : public KodProject
{
public:
  // One queued callback.
  class Message : public KodRtti
  {
  public:
    virtual ~Message() = default;
    // Makes the callback call the message stands for; a list it holds goes
    // to the callback.
    virtual void act(IKovala2DownloaderProjectCB &callback) = 0;
  };

  KodProjectPoll(KodLoader &loader, const std::string &name, const KoPath &folder, IKovala2DownloaderProjectCB *callback);
  ~KodProjectPoll() override;

  bool poll() override;
  // Drops every queued message undelivered.
  void clear();
  size_t queued() const;

  void onStateChanged(int newState, int oldState) override;
  void onProgress(float value) override;
  void onNewError(int code) override;
  void onNetStatus(const Kovala2DownloaderNetStatus &status) override;
  void onTerminated() override;
  void onCheckDone(KodStrings *list) override;
  void onDownloadDone() override;
  void onUninstallDone() override;
  void onPurifyDone() override;
  void onFilesToDownload(KodStrings *list) override;
  void onPackComplete(const std::string &packName) override;
  void onTorrentPause(bool paused) override;
  void resetCurrentAction() override;

private:
  void push(std::unique_ptr<Message> message);

  mutable KoCriticalSection queueLock;
  std::deque<std::unique_ptr<Message>> queue;
};
