// A download project: its boundary operations, the two action slots, state
// and error, the hooks that reach the callback, and the reports of ending
// actions.
#include "kodProject.h"
#include "kodAction.h"
#include "kodAlertDispatcher.h"
#include "kodFiles.h"
#include "kodLoader.h"
#include "koDebug.h"

#include <mutex>

namespace
{
using Guard = std::lock_guard<const KoCriticalSection>;
} // namespace

// Started by the project's constructor. It works from the folder alone and needs no kop.
void KodProject::ClearObsolete::action()
{
  kod_clear_obsolete(folder);
  kod_remove_unzip_leftovers(folder);
}

// The callback must not be null: it is called here without a test, before the caller has the
// project pointer. The kop file sits in the project folder under the project's name, so "game"
// gives game.kop.
KodProject::KodProject(KodLoader &loader, const std::string &name, const KoPath &folder, IKovala2DownloaderProjectCB *callback)
    : callback(callback), loader(loader), name(name), folder(folder), folderIsFat32(kod_is_fat32(folder)),
      kopPath(KoPath::combine(folder, name).setExt("kop")), clearObsolete(folder)
{
  clearObsolete.start();
  // The first report goes straight to the callback, polled or not.
  callback->onProjectState(KOVALA2_DL_IDLE, KOVALA2_DL_IDLE);
}

// The order matters: running actions end first, then actions that left their slots but may still
// be in their last report are awaited, and the dispatcher forgets the project last. The weak
// pointers are locked under the guard, but the waiting is done outside it, because a report takes
// the same lock.
KodProject::~KodProject()
{
  shutdownAllActions();
  // An action leaves its slot in its last report, which still runs on its
  // thread: the project waits for that thread too.
  std::shared_ptr<Action> main, check;
  {
    Guard g(lock);
    main = lastMain.lock();
    check = lastFastCheck.lock();
  }
  if (check) check->shutdown(3000);
  if (main) main->shutdown(3000);
  detachFromDispatcher();
}

void KodProject::detachFromDispatcher()
{
  // The dispatcher received the raw project pointer in onTorrentStart, so it has to drop it before
  // the project's memory goes. Without a dispatcher there is nothing to undo.
  if (KodAlertDispatcher *dispatcher = loader.getAlertDispatcher()) dispatcher->forceRemoveProject(this);
}

// ---- hooks

void KodProject::onStateChanged(int newState, int oldState)
{
  callback->onProjectState(newState, oldState);
}

void KodProject::onProgress(float value)
{
  callback->onProgress(value);
}

void KodProject::onNewError(int code)
{
  callback->onError(code);
}

void KodProject::onNetStatus(const Kovala2DownloaderNetStatus &status)
{
  callback->onNetworkStatus(&status);
}

void KodProject::onTerminated()
{
  callback->onActionTerminated();
}

void KodProject::onCheckDone(KodStrings *list)
{
  // A null list means no broken files. The caller hears exactly one of the two calls, and a list
  // that is empty but not null still goes to onBrokenFiles.
  if (list)
    callback->onBrokenFiles(list);
  else
    callback->onFilesCheckDone();
}

void KodProject::onDownloadDone()
{
  callback->onDownloadDone();
}

void KodProject::onUninstallDone()
{
  callback->onUninstallDone();
}

void KodProject::onPurifyDone()
{
  callback->onPurifyDone();
}

void KodProject::onFilesToDownload(KodStrings *list)
{
  // Unlike in onCheckDone, a null list is dropped without a report.
  if (list) callback->onFilesToDownload(list);
}

void KodProject::onPackComplete(const std::string &packName)
{
  callback->onPackComplete(packName.c_str());
}

void KodProject::onTorrentPause(bool paused)
{
  callback->onTorrentPause(paused);
}

void KodProject::resetCurrentAction()
{
  Guard g(lock);
  current.reset();
}

// ---- state, error and reports

int KodProject::getState() const
{
  Guard g(lock);
  return state;
}

// The state changes under the lock, but the hook runs after it is released, so a callback may call
// back into the project. With force, a repeat is reported too, with the same state as new and old.
void KodProject::onState(int newState, bool force)
{
  int old;
  {
    Guard g(lock);
    if (!force && newState == state) return;
    old = state;
    state = newState;
  }
  onStateChanged(newState, old);
}

void KodProject::onError(int code)
{
  {
    Guard g(lock);
    // A repeated code is reported once, until clearError or the end of a main action resets it.
    if (code == error) return;
    error = code;
  }
  onNewError(code);
}

void KodProject::clearError()
{
  Guard g(lock);
  error = KOVALA2_DL_NO_ERROR;
  errorDesc.clear();
}

int KodProject::getError() const
{
  Guard g(lock);
  return error;
}

std::string KodProject::getErrorDescText() const
{
  Guard g(lock);
  return errorDesc;
}

void KodProject::setErrorDesc(const std::string &text)
{
  Guard g(lock);
  errorDesc = text;
}

void KodProject::appendErrorDesc(const std::string &text)
{
  Guard g(lock);
  errorDesc += text;
}

const char *KodProject::getErrorDesc()
{
  Guard g(lock);
  // The caller gets a pointer into a separate copy, so later changes to the text don't disturb it.
  // It holds until the next getErrorDesc call or the end of the project.
  errorDescOut = errorDesc;
  return errorDescOut.c_str();
}

const char *KodProject::getStatusText()
{
  // The action is asked before the lock is taken, and the shared pointer keeps it alive meanwhile.
  // Without a main action the text is empty. The returned pointer holds until the next call.
  const std::shared_ptr<Action> main = currentAction();
  const std::string text = main ? main->statusText() : std::string();
  Guard g(lock);
  statusTextOut = text;
  return statusTextOut.c_str();
}

void KodProject::onTerminate(Action *action)
{
  KoDebug::out("Current action terminated for some reason");
  {
    Guard g(lock);
    // A newer action in the slot stays there; the termination is reported either way.
    if (current.get() == action) current.reset();
  }
  onTerminated();
}

void KodProject::onMainActionDone(Action *action)
{
  int old;
  {
    Guard g(lock);
    // A stopped action has left its slot already; one that a newer action
    // replaced has nothing left to report.
    if (current && current.get() != action)
    {
      KoDebug::out("Report of a replaced action \"%s\" ignored", action->getName().c_str());
      return;
    }
    KoDebug::out("Current action done");
    // Slot, state and error change in one locked step, so no other thread sees an idle project
    // with its slot still filled. A finished download reports idle with downloading as the old
    // state; a project that was already idle reports nothing.
    current.reset();
    old = state;
    state = KOVALA2_DL_IDLE;
    // The code goes, so that the next action's error is reported again; its
    // text stays readable until an action starts or the caller stops one.
    error = KOVALA2_DL_NO_ERROR;
  }
  // The report is the last touch of the project: the action has left its
  // slot, so a caller woken by it may destroy the project at once.
  if (old != KOVALA2_DL_IDLE) onStateChanged(KOVALA2_DL_IDLE, old);
}

void KodProject::onFastCheckDone(Action *action)
{
  int old, restored;
  std::shared_ptr<Action> main;
  {
    Guard g(lock);
    if (fastCheck && fastCheck.get() != action)
    {
      KoDebug::out("Report of a replaced action \"%s\" ignored", action->getName().c_str());
      return;
    }
    KoDebug::out("Fast check done");
    fastCheck.reset();
    old = state;
    // Goes back to the state checkFilesFast saved before it started the check, so a main action's
    // state reappears.
    restored = state = savedState;
  }
  if (restored != old) onStateChanged(restored, old);
  clearError();
  {
    Guard g(lock);
    main = current;
  }
  // Undoes the pause made by checkFilesFast. It runs outside the lock, on a shared pointer taken
  // under it.
  if (main) main->resume();
}

// Returns the cached kop, or parses the file when there is none or it lists no files. Parsing runs
// without the lock, so two threads may both parse. On failure the result is null, and only a
// refusal text is stored; setting the error code is left to the caller.
std::shared_ptr<KodKop> KodProject::initKop()
{
  {
    Guard g(lock);
    if (kop && !kop->files.empty()) return kop;
  }
  auto fresh = std::make_shared<KodKop>();
  if (!kod_parse_kop(kopPath, *fresh))
  {
    if (!fresh->refusal.empty()) setErrorDesc(fresh->refusal);
    return nullptr;
  }
  Guard g(lock);
  // Another thread may have stored its kop during the parsing. The first one with files wins, so
  // callers share one object.
  if (!kop || kop->files.empty()) kop = fresh;
  return kop;
}

IKovala2Kop *KodProject::getKop()
{
  const std::shared_ptr<KodKop> k = initKop();
  if (!k) return nullptr;
  // Each call makes a new view and the project keeps no pointer to it, so releasing it falls to
  // the caller.
  KodKopStatus *view = new KodKopStatus;
  view->init(*k);
  return view;
}

IKovala2String *KodProject::onFileUnpack(const KoPath &target, const KoPath &entry, int type)
{
  return callback->onFileUnpack(target.c_str(), entry.c_str(), IKovala2DownloaderProjectCB::UnpackType(type));
}

KoPath KodProject::getOldKopPath() const
{
  Guard g(lock);
  return oldKopPath;
}

std::shared_ptr<KodProject::Action> KodProject::currentAction() const
{
  Guard g(lock);
  // The copy keeps the action alive after its slot is cleared, which lets callers use it without
  // holding the lock.
  return current;
}

std::shared_ptr<KodProject::Action> KodProject::fastCheckAction() const
{
  Guard g(lock);
  return fastCheck;
}

// ---- what reaches the running actions

void KodProject::onTorrentStart(const KodInfoHash &infoHash)
{
  if (KodAlertDispatcher *dispatcher = loader.getAlertDispatcher()) dispatcher->addProject(infoHash, this);
}

void KodProject::onAlert(const KodAlert &alert)
{
  // Alerts go to the main action alone; with an empty slot they are dropped.
  if (const std::shared_ptr<Action> main = currentAction()) main->onAlert(alert);
}

void KodProject::connectPeers(const std::set<KodEndpoint> &peers)
{
  if (const std::shared_ptr<Action> main = currentAction()) main->connectPeers(peers);
}

bool KodProject::getNetStatus(Kovala2DownloaderNetStatus *out) const
{
  const std::shared_ptr<Action> main = currentAction();
  // On any of these failures the caller's structure is left untouched.
  if (!out || !main || !main->cast(KOD_TYPE_DOWNLOAD)) return false;
  main->getNetStatus(*out);
  return true;
}

IKovala2DownloaderPeers *KodProject::getPeersInfo() const
{
  const std::shared_ptr<Action> main = currentAction();
  if (!main || !main->cast(KOD_TYPE_DOWNLOAD)) return nullptr;
  return main->getPeersInfo();
}

bool KodProject::pause()
{
  std::shared_ptr<Action> main;
  {
    Guard g(lock);
    // State and slot are tested under one lock, so the action returned belongs to the state that
    // was checked. The pause itself is made outside, as it may report back.
    if (!current || state != KOVALA2_DL_DOWNLOADING) return false;
    main = current;
  }
  main->pause();
  return true;
}

bool KodProject::resume()
{
  const std::shared_ptr<Action> main = currentAction();
  if (!main) return false;
  // True means that a main action got the request, not that it had been paused.
  main->resume();
  return true;
}

bool KodProject::isPaused() const
{
  const std::shared_ptr<Action> main = currentAction();
  return main && main->isPaused();
}

// ---- starting and stopping actions

void KodProject::stop()
{
  std::shared_ptr<Action> check, main;
  {
    Guard g(lock);
    check = fastCheck;
    main = current;
  }
  // Both are called outside the lock, because a stopping action may report and take it. The slots
  // are not cleared here.
  if (check) check->stop();
  if (main) main->stop();
  // Comes last, so that an error set while the actions were stopping is cleared too.
  clearError();
}

void KodProject::shutdownAllActions()
{
  KoDebug::out("Shutdowning project...");
  std::shared_ptr<Action> check, main;
  {
    Guard g(lock);
    check = fastCheck;
    main = current;
  }
  // Each one's own report runs before its shutdown returns (on this thread
  // when it has to be killed); the fast check's resumes the main action.
  if (check)
  {
    KoDebug::out("Fast check action \"%s\" seems active, shutting it down", check->getName().c_str());
    check->shutdown(3000);
  }
  if (main)
  {
    KoDebug::out("Current action \"%s\" seems active, shutting it down", main->getName().c_str());
    main->shutdown(3000);
  }
  Guard g(lock);
  // An action that never ran or could not be ended leaves its slot here.
  if (fastCheck == check) fastCheck.reset();
  if (current == main) current.reset();
  // Makes the next initKop read the file again instead of using the old contents.
  kop.reset();
}

void KodProject::failedStart()
{
  {
    Guard g(lock);
    // If the action's init already reported this code, the caller doesn't hear it twice.
    if (error == KOVALA2_DL_ERROR_KOP) return;
    error = KOVALA2_DL_ERROR_KOP;
  }
  onNewError(KOVALA2_DL_ERROR_KOP);
}

void KodProject::startMainAction(KodActionKind kind, const std::set<KoPath> &keep)
{
  // Earlier actions must end first, since their reports would otherwise touch the slot and state
  // of the new one. This also drops the cached kop.
  shutdownAllActions();
  resetCurrentAction();
  setErrorDesc("");
  enableAllPacksIfWanted();
  std::shared_ptr<Action> action = loader.getActionFactory().create(*this, kind, keep);
  {
    Guard g(lock);
    // The slot is filled before init and start, because alerts and reports find the action through
    // it. An action that finished quickly would otherwise report first and then be put in the
    // slot, with no report left to clear it.
    current = action;
    lastMain = action;
  }
  // A missing action, a failed init and a failed start all end in the same kop error.
  if (action && action->init() && action->start()) return;
  {
    Guard g(lock);
    if (current == action) current.reset();
  }
  // Gives up this reference before the error callback runs, as the caller may start something else
  // from there.
  action.reset();
  failedStart();
}

void KodProject::download()
{
  startMainAction(KodActionKind::DOWNLOAD, {});
}

void KodProject::update()
{
  startMainAction(KodActionKind::UPDATE, {});
}

void KodProject::seed()
{
  startMainAction(KodActionKind::SEED, {});
}

void KodProject::uninstall()
{
  startMainAction(KodActionKind::UNINSTALL, {});
}

void KodProject::purify(const char **keepPaths, unsigned count)
{
  std::set<KoPath> keep;
  // A null array means nothing to keep, and null entries are skipped. The set merges duplicates:
  // "a", null, "a" with a count of 3 keeps one path.
  if (keepPaths)
    for (unsigned i = 0; i < count; ++i)
      if (keepPaths[i]) keep.insert(KoPath(keepPaths[i]));
  startMainAction(KodActionKind::PURIFY, keep);
}

void KodProject::checkFilesFast()
{
  const std::shared_ptr<Action> previous = fastCheckAction();
  // Only an earlier fast check is ended; the main action stays in its slot and is paused further
  // down.
  if (previous) previous->shutdown(3000);
  {
    Guard g(lock);
    if (fastCheck == previous) fastCheck.reset();
    // Forces the check to work from a freshly read kop.
    kop.reset();
  }
  enableAllPacksIfWanted();
  std::shared_ptr<Action> check = loader.getActionFactory().create(*this, KodActionKind::FAST_CHECK, {});
  {
    Guard g(lock);
    fastCheck = check;
    lastFastCheck = check;
  }
  if (check && check->init())
  {
    // Done after init has succeeded, so a check that can't be prepared leaves the main action
    // running.
    if (const std::shared_ptr<Action> main = currentAction()) main->pause();
    {
      Guard g(lock);
      // Taken after the pause and before the start: the check may change the state once it runs,
      // and onFastCheckDone needs the value from before.
      savedState = state;
    }
    if (check->start()) return;
  }
  {
    Guard g(lock);
    // Reached when the check is missing or when init or start failed; a newer check in the slot is
    // left there.
    if (fastCheck == check) fastCheck.reset();
  }
  check.reset();
  failedStart();
}
