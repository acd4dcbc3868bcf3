// The polled project: one message class per hooked callback, the queue and
// its delivery.
#include "kodProjectPoll.h"
#include "koDebug.h"

#include <mutex>
#include <utility>

namespace
{
using Guard = std::lock_guard<const KoCriticalSection>;
using Callback = IKovala2DownloaderProjectCB;
using Message = KodProjectPoll::Message;

// A message with a list owns it until act() hands it over.
struct StringsOwner
{
  explicit StringsOwner(KodStrings *list) : list(list) {}
  ~StringsOwner()
  {
    if (list) list->free();
  }
  StringsOwner(const StringsOwner &) = delete;
  StringsOwner &operator=(const StringsOwner &) = delete;
  // Leaves null behind, so the destructor does not free a list the callback now owns.
  KodStrings *take() { return std::exchange(list, nullptr); }
  KodStrings *list;
};

class PollMessageStatus final : public Message
{
public:
  // Both values are captured when the event occurs; by delivery the project may be in another
  // state.
  PollMessageStatus(int newState, int oldState) : newState(newState), oldState(oldState) {}
  void act(Callback &cb) override { cb.onProjectState(newState, oldState); }

private:
  const int32_t newState, oldState;
};

class PollMessageProgress final : public Message
{
public:
  explicit PollMessageProgress(float value) : value(value) {}
  void act(Callback &cb) override { cb.onProgress(value); }
  // Lets onProgress recognise queued progress messages through the base class; the other messages
  // here do not override cast.
  KodRtti *cast(int typeId) override { return typeId == KOD_TYPE_POLL_PROGRESS ? this : nullptr; }

private:
  const float value;
};

class PollMessageNetStatus final : public Message
{
public:
  explicit PollMessageNetStatus(const Kovala2DownloaderNetStatus &status) : status(status) {}
  void act(Callback &cb) override { cb.onNetworkStatus(&status); }

private:
  // A copy, because the reference given to the hook need not outlive that call. The callback gets
  // a pointer into this message, which poll() destroys right after act().
  const Kovala2DownloaderNetStatus status;
};

class PollMessageTerminated final : public Message
{
public:
  void act(Callback &cb) override { cb.onActionTerminated(); }
};

class PollMessageCheckDone final : public Message
{
public:
  explicit PollMessageCheckDone(KodStrings *list) : broken(list) {}
  void act(Callback &cb) override
  {
    // Tested before take(), which empties the owner. Null means nothing is broken; a list, even an
    // empty one, goes to onBrokenFiles.
    if (broken.list)
      cb.onBrokenFiles(broken.take());
    else
      cb.onFilesCheckDone();
  }

private:
  StringsOwner broken;
};

class PollMessageDownloadDone final : public Message
{
public:
  void act(Callback &cb) override { cb.onDownloadDone(); }
};

class PollMessageUninstallDone final : public Message
{
public:
  void act(Callback &cb) override { cb.onUninstallDone(); }
};

class PollMessagePurifyDone final : public Message
{
public:
  void act(Callback &cb) override { cb.onPurifyDone(); }
};

class PollMessageFilesToDownload final : public Message
{
public:
  explicit PollMessageFilesToDownload(KodStrings *list) : files(list) {}
  void act(Callback &cb) override { cb.onFilesToDownload(files.take()); }

private:
  StringsOwner files;
};

class PollMessageError final : public Message
{
public:
  explicit PollMessageError(int code) : code(code) {}
  void act(Callback &cb) override { cb.onError(code); }

private:
  const int32_t code;
};

class PollMessagePackComplete final : public Message
{
public:
  explicit PollMessagePackComplete(const std::string &pack) : pack(pack) {}
  void act(Callback &cb) override { cb.onPackComplete(pack.c_str()); }

private:
  const std::string pack;
};

class PollMessageTorrentPause final : public Message
{
public:
  explicit PollMessageTorrentPause(bool paused) : paused(paused) {}
  void act(Callback &cb) override { cb.onTorrentPause(paused); }

private:
  const bool paused;
};
} // namespace

KodProjectPoll::KodProjectPoll(KodLoader &loader, const std::string &name, const KoPath &folder,
                               IKovala2DownloaderProjectCB *callback)
    : KodProject(loader, name, folder, callback)
{
}

KodProjectPoll::~KodProjectPoll()
{
  // The actions' last reports, and an alert being handed over, still come
  // through this object's hooks.
  shutdownAllActions();
  // This cannot be left to the base destructor: by then the queue is gone and hook calls no longer
  // reach the overrides here.
  detachFromDispatcher();
  // Last, since the two steps above can still queue messages.
  clear();
}

void KodProjectPoll::push(std::unique_ptr<Message> message)
{
  Guard g(queueLock);
  queue.push_back(std::move(message));
}

// Returns whether more is waiting, not whether something was delivered: with two messages queued,
// the first call delivers and returns true, the second delivers and returns false.
bool KodProjectPoll::poll()
{
  std::unique_ptr<Message> message;
  {
    Guard g(queueLock);
    if (queue.empty()) return false;
    // Taken out of the queue before act(), so a callback that leads to clear() cannot destroy the
    // message being delivered.
    message = std::move(queue.front());
    queue.pop_front();
  }
  message->act(*callback);
  message.reset();
  Guard g(queueLock);
  return !queue.empty();
}

void KodProjectPoll::clear()
{
  // Declared outside the guarded block: the messages are destroyed, and their lists freed, after
  // the lock is released.
  std::deque<std::unique_ptr<Message>> dropped;
  {
    Guard g(queueLock);
    dropped.swap(queue);
  }
}

size_t KodProjectPoll::queued() const
{
  Guard g(queueLock);
  return queue.size();
}

void KodProjectPoll::onStateChanged(int newState, int oldState)
{
  push(std::make_unique<PollMessageStatus>(newState, oldState));
}

void KodProjectPoll::onProgress(float value)
{
  std::unique_ptr<Message> next = std::make_unique<PollMessageProgress>(value);
  // Declared before the guard and so destroyed after it: the removed messages are freed without
  // the lock.
  std::deque<std::unique_ptr<Message>> superseded;
  Guard g(queueLock);
  // With progress 10 and a state change queued, progress 20 leaves the state change, then progress
  // 20. Removal and append share one lock, so two reporting threads cannot leave two progress
  // messages.
  for (auto it = queue.begin(); it != queue.end();)
    if ((*it)->cast(KOD_TYPE_POLL_PROGRESS))
    {
      superseded.push_back(std::move(*it));
      it = queue.erase(it);
    }
    else
      ++it;
  queue.push_back(std::move(next));
}

void KodProjectPoll::onNewError(int code)
{
  push(std::make_unique<PollMessageError>(code));
}

void KodProjectPoll::onNetStatus(const Kovala2DownloaderNetStatus &status)
{
  push(std::make_unique<PollMessageNetStatus>(status));
}

void KodProjectPoll::onTerminated()
{
  push(std::make_unique<PollMessageTerminated>());
}

void KodProjectPoll::onCheckDone(KodStrings *list)
{
  // Null is queued as well, as it stands for a check without broken files; onFilesToDownload drops
  // null instead.
  push(std::make_unique<PollMessageCheckDone>(list));
}

void KodProjectPoll::onDownloadDone()
{
  push(std::make_unique<PollMessageDownloadDone>());
}

void KodProjectPoll::onUninstallDone()
{
  push(std::make_unique<PollMessageUninstallDone>());
}

void KodProjectPoll::onPurifyDone()
{
  push(std::make_unique<PollMessagePurifyDone>());
}

void KodProjectPoll::onFilesToDownload(KodStrings *list)
{
  if (list) push(std::make_unique<PollMessageFilesToDownload>(list));
}

void KodProjectPoll::onPackComplete(const std::string &packName)
{
  push(std::make_unique<PollMessagePackComplete>(packName));
}

void KodProjectPoll::onTorrentPause(bool paused)
{
  push(std::make_unique<PollMessageTorrentPause>(paused));
}

void KodProjectPoll::resetCurrentAction()
{
  // Cleared first, so events of the previous main action are not delivered as the new one's. The
  // queue does not tell actions apart: reports of a fast check still waiting go too.
  clear();
  KodProject::resetCurrentAction();
}
