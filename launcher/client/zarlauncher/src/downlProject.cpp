// DownloaderProject: state, the job thread and its decision, status texts,
// and the callback plumbing between the downloader and the running job.
#include "downlProject.h"

#include "app.h"
#include "guiState.h"

#include <coreUtil/localization.h>
#include <kernel/log.h>

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

namespace
{
// vsnprintf reports the length the whole text would need, so a longer text is cut to what the
// buffer holds: 3000 characters needed give the first 2047. A null format or a formatting error
// gives an empty string.
std::string vformat(const char *format, va_list ap)
{
  char buf[2048];
  const int n = vsnprintf(buf, sizeof(buf), format ? format : "", ap);
  if (n < 0) return std::string();
  return std::string(buf, size_t(n) < sizeof(buf) ? size_t(n) : sizeof(buf) - 1);
}
} // namespace

// ---- DownloaderAction

int DownloaderAction::wait() const
{
  // The position in this array is the answer: only index 1, the action's own event, counts as
  // finished. The application's stop and the owner's stop both give 0. ownerStop is optional and
  // therefore last, where a count of 2 leaves it out.
  const KoEvent *events[3] = {&app::stop_evt, &doneEvent, ownerStop};
  const int index = KoEvent::waitMultiple(events, ownerStop ? 3 : 2, -1);
  return index == 1 ? 1 : 0;
}

void DownloaderAction::actionDone(bool ok)
{
  // Stored before the event is set, so a thread woken by doneEvent already finds the result.
  result = ok;
  doneEvent.set();
}

// ---- ProjectCbProxy

void ProjectCbProxy::setHandler(DownProjectCb *h)
{
  // The forwarding methods hold this lock for the whole handler call. Once setHandler returns, no
  // other thread is still inside the old handler, so its owner may destroy it.
  lock.lock();
  handler = h;
  lock.unlock();
}

namespace
{
struct ProxyLock
{
  KoCriticalSection &cs;
  explicit ProxyLock(KoCriticalSection &c) : cs(c) { cs.lock(); }
  ~ProxyLock() { cs.unlock(); }
};
} // namespace

// The guard lives to the end of the scope the macro is used in, so the lock covers both the null
// test and the call. Code that must run unlocked needs the macro in a block of its own, as in
// onProjectState.
#define PROXY_FORWARD(call)                                                                                                      \
  ProxyLock guard(lock);                                                                                                         \
  if (handler) handler->call;

void ProjectCbProxy::onProjectState(int newState, int oldState)
{
  // The event is reset before the handler hears of a busy state, and set only after the handler
  // has returned from the idle one and the lock is free. A thread waiting on idleEvent thus wakes
  // when the handler's work for that change is over.
  if (newState != KOVALA2_DL_IDLE && owner) owner->idleEvent.reset();
  {
    PROXY_FORWARD(onProjectState(newState, oldState))
  }
  if (newState == KOVALA2_DL_IDLE && owner) owner->idleEvent.set();
}

void ProjectCbProxy::onProgress(float percent)
{
  PROXY_FORWARD(onProgress(percent))
}
void ProjectCbProxy::onNetworkStatus(const Kovala2DownloaderNetStatus *status)
{
  PROXY_FORWARD(onNetworkStatus(status))
}
void ProjectCbProxy::onPackComplete(const char *pack)
{
  PROXY_FORWARD(onPackComplete(pack))
}
void ProjectCbProxy::onActionTerminated()
{
  PROXY_FORWARD(onActionTerminated())
}
void ProjectCbProxy::onFilesCheckDone()
{
  PROXY_FORWARD(onFilesCheckDone())
}
void ProjectCbProxy::onDownloadDone()
{
  PROXY_FORWARD(onDownloadDone())
}
void ProjectCbProxy::onUninstallDone()
{
  PROXY_FORWARD(onUninstallDone())
}
void ProjectCbProxy::onPurifyDone()
{
  PROXY_FORWARD(onPurifyDone())
}
void ProjectCbProxy::onError(int code)
{
  PROXY_FORWARD(onError(code))
}

// The lists belong to whoever receives them: freed here when no job waits.
void ProjectCbProxy::onBrokenFiles(IKovala2Strings *files)
{
  // One lock spans the test and the handover, so the handler can't be detached in between and
  // leave the list without an owner.
  ProxyLock guard(lock);
  if (handler)
    handler->onBrokenFiles(files);
  else if (files)
    files->free();
}

void ProjectCbProxy::onFilesToDownload(IKovala2Strings *files)
{
  ProxyLock guard(lock);
  if (handler)
    handler->onFilesToDownload(files);
  else if (files)
    files->free();
}

void ProjectCbProxy::onTorrentPause(bool paused)
{
  (void)paused;
  gui::postElementProperty("pauseButton", "enable", "yes");
}

IKovala2String *ProjectCbProxy::onFileUnpack(const char *target, const char *entry, UnpackType type)
{
  ProxyLock guard(lock);
  return handler ? handler->onFileUnpack(target, entry, type) : nullptr;
}

#undef PROXY_FORWARD

// ---- HttpReq

bool HttpReq::onHttpStart(const std::string &)
{
  return !app::stop_evt.check();
}

void HttpReq::onHttpError(const std::string &, int code)
{
  // Only records the code. The wait in send() ends through onHttpEnd, so send() can return true
  // after a failed transfer and its caller has to look at transferError as well.
  transferError = code;
  debug("A curl error %d occured", code);
}

void HttpReq::onHttpEnd(const std::string &)
{
  doneEvent.set();
}

// Blocks until the request ends or the application stops; true means that it ended, not that it
// succeeded.
bool HttpReq::send(const std::string &url, const std::map<std::string, std::string> &form)
{
  KoHttp &http = KoHttp::self();
  KoHttp::Handle handle = http.createPost(url, form, this);
  if (!handle || !http.send(handle)) return false;
  const KoEvent *events[2] = {&app::stop_evt, &doneEvent};
  if (KoEvent::waitMultiple(events, 2, -1) == 1) return true;
  http.cancel(handle);
  // The request was created with this object as its listener. Returning right after the cancel
  // could let a late callback reach a destroyed object, so the wait goes on until onHttpEnd; it
  // has no timeout and relies on that call coming.
  doneEvent.wait(-1);
  return false;
}

// ---- DownloaderProject

DownloaderProject::DownloaderProject()
    : KoThread("DownloaderProject routine", false), proxy(this), downloadFolder(&section), project(&section), tag(&section)
{
  setDownloadFolder("");
  resetNetStats();
}

DownloaderProject::~DownloaderProject()
{
  // Done in the destructor's body, while the members that the job uses still exist.
  endBeforeDestruction();
}

bool DownloaderProject::stopping() const
{
  return app::stop_evt.check() || stoped();
}

void DownloaderProject::run()
{
  if (project.get().empty())
  {
    debug("No project set: the downloader has nothing to do");
    return;
  }
  // checkFiles leaves this event set, and action() would take it as a request for a forced check.
  stopJobEvent.reset();
  start(); // refused, with its line, while a job still runs
}

void DownloaderProject::checkFiles()
{
  // Has two uses: it signals the current job to stop, and it stays set past start(), where
  // action() reads it as "forced" and downloads without asking fastCheck.
  stopJobEvent.set();
  // The wait is bounded. If the job is still active afterwards, only the error text changes and no
  // new job is started.
  if (active()) wait(busyWaitMs);
  if (active())
  {
    const std::string busy = locText("kovala/err_downloader_busy");
    section.lock();
    errorText = busy;
    section.unlock();
    return;
  }
  if (project.get().empty())
  {
    debug("No project set: the downloader has nothing to check");
    return;
  }
  // Reached only when no job is active, so the resume data isn't removed under a running download.
  kovala2_remove_resume_data(getKopPath().c_str());
  start();
}

// One whole job, from folders to seeding. Every early return leaves complete at false, as it is
// set to true only after all the steps have passed. A stop is noticed only between steps, so each
// long step is followed by a check.
void DownloaderProject::action()
{
#define STOP_CHECK()                                                                                                             \
  if (stopping()) return;

  setComplete(false);
  if (!createFolders())
  {
    debug("Couldn't complete all nested actions");
    setStatusLoc("kovala/error");
    setError("%s", formatLoc("kovala/err_access_rights", {getDownloadFolder().str()}).c_str());
    return;
  }

  // Copied so that the lock isn't held during the version comparison. A change made by the setter
  // after this point waits for the next job.
  section.lock();
  const bool rc = useReleaseCandidate;
  section.unlock();
  if (rc)
  {
    // Only a negative result keeps the present tag; an equal version moves to the candidate's tag
    // just as a newer one does.
    const int r = compareGameVersions("production-rc", "");
    if (r < 0)
      debug("Release candidate is older than production");
    else
    {
      debug(r == 0 ? "Release candidate is same as production" : "Release candidate is newer than production");
      tag.set("production-rc");
    }
    debug("Tag is set to \"%s\"", tag.get().c_str());
  }

  // A missing koload gives null here and so ends in the same error path as a refused registration.
  registeredProject =
      app::koload ? app::koload->registerProject(project.get().c_str(), getDownloadFolder().c_str(), &proxy) : nullptr;
  if (!registeredProject)
  {
    debug("Couldn't register project %s in %s", project.get().c_str(), getDownloadFolder().c_str());
    setStatusLoc("kovala/error");
    return;
  }
  registeredProject->setPacksFolder(getPacksFolder().c_str());

  const bool forced = stopJobEvent.check();
  const bool hasKop = kopExists();
  section.lock();
  const bool askUpdate = checkGameUpdate;
  section.unlock();

  // U asks for an update, D for a download, K for a new kop. No kop gives D and K; a forced check
  // gives D alone; a new game version gives U and K; otherwise D depends on fastCheck. The order
  // matters: a missing kop wins over a forced check, and newGameVersion is asked only if neither
  // applies and update checks are on.
  bool U = false, D = false, K = false;
  if (!hasKop)
  {
    setVersion();
    STOP_CHECK();
    D = K = true;
  }
  else if (forced)
  {
    setVersion();
    STOP_CHECK();
    D = true;
  }
  else if (askUpdate && newGameVersion())
  {
    STOP_CHECK();
    U = K = true;
  }
  else
  {
    setVersion();
    STOP_CHECK();
    // A passed fast check leaves all three flags false, so the job skips both update steps and
    // goes straight to completion.
    D = !fastCheck();
  }

  debug("SHOULD UPDATE: %d, SHOULD DOWNLOAD: %d, SHOULD UPDATE KOP: %d", U ? 1 : 0, D ? 1 : 0, K ? 1 : 0);
  STOP_CHECK();

  // True exactly when K is set, since K is never set without U or D. A forced check has D alone,
  // so it keeps the present kop and the cache.
  if (U || (D && K))
  {
    removeCache();
    if (!updateKop())
    {
      debug("Couldn't complete all nested actions");
      return;
    }
  }
  else if (!D)
    debug("Fast check complete, ready to game");

  if (U || D)
  {
    // Repeated because updateKop may have run since the earlier call; on the update path this is
    // the first call.
    setVersion();
    STOP_CHECK();
    deployStartTime = (int64_t)time(nullptr);
    if (!updateGame(D, U, K))
    {
      debug("Couldn't complete all nested actions");
      return;
    }
    STOP_CHECK();
  }

  // Reached only if no step failed or was stopped. Seeding needs the project to stay registered,
  // so the shutdown belongs to the other branch alone.
  setComplete(true);
  if (seedingOn)
    keepSeeding();
  else
    shutdownKoloadProject();
#undef STOP_CHECK
}

// ---- texts

std::string DownloaderProject::locText(const char *key)
{
  // Falls back in two steps: an absent entry or an entry without text gives the substitute for a
  // missing key, and if that is null too, an empty string.
  if (LocalizedTextEntry *e = key ? get_optional_localized_text_id(key, false) : nullptr)
    if (const char *t = get_localized_text(e)) return t;
  const char *fake = get_fake_loc_for_missing_key(key);
  return fake ? fake : "";
}

std::string DownloaderProject::formatLoc(const char *key, const std::vector<std::string> &args)
{
  // A translated text is data, never a format: only its "%s" take the
  // arguments, every other '%' stays as it is.
  const std::string text = locText(key);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); i++)
  {
    // With the argument "/games", "100% of %s" becomes "100% of /games". A "%s" beyond the last
    // argument stays as written, and inserted text isn't scanned again, so a "%s" inside an
    // argument is harmless to the count.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && next < args.size())
    {
      out += args[next++];
      i++;
    }
    else
      out += text[i];
  }
  return out;
}

void DownloaderProject::setStatus(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  // Formatted before the lock is taken and logged after it is released, so readers of the status
  // wait only for the assignment.
  const std::string text = vformat(format, ap);
  va_end(ap);
  section.lock();
  statusText = text;
  section.unlock();
  debug("Downloader status: %s", text.c_str());
}

void DownloaderProject::setStatusLoc(const char *key)
{
  // The text is passed as an argument and not as the format, because a translation may contain
  // '%'.
  setStatus("%s", locText(key).c_str());
}

void DownloaderProject::setError(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  const std::string text = vformat(format, ap);
  va_end(ap);
  section.lock();
  errorText = text;
  section.unlock();
  debug("Downloader error: %s", text.c_str());
}

void DownloaderProject::setErrorLoc(const char *key)
{
  setError("%s", locText(key).c_str());
}

void DownloaderProject::setErrorText(const std::string &text)
{
  setError("%s", text.c_str());
}

void DownloaderProject::setProgress(int percent)
{
  section.lock();
  // Clamped to 0..100: -5 is stored as 0 and 130 as 100.
  progress = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  section.unlock();
}

void DownloaderProject::setComplete(bool done)
{
  // Progress and status are written before the flag, so a reader that sees complete finds them
  // already updated. Both helpers take section themselves, so they are called outside the lock.
  if (done)
  {
    setProgress(100);
    setStatusLoc("kovala/download_complete");
  }
  section.lock();
  complete = done;
  section.unlock();
}

void DownloaderProject::setNetStatus(const Kovala2DownloaderNetStatus *s)
{
  // Built aside and stored in one assignment, so a reader never gets a mix of old and new figures.
  // A null status stores the defaults, which is how resetNetStats works.
  NetStats n;
  if (s)
  {
    // The cast makes the addition 64-bit, so two large speeds can't overflow the sum.
    n.downSpeedTotal = getSpeedStr((int64_t)s->p2pDownloadSpeed + s->httpDownloadSpeed);
    n.downSpeedP2p = getSpeedStr(s->p2pDownloadSpeed);
    n.downSpeedHttp = getSpeedStr(s->httpDownloadSpeed);
    n.upSpeedTotal = getSpeedStr(s->uploadSpeed);
    n.p2pSeeds = s->p2pPeers;
    n.httpSeeds = s->httpPeers;
  }
  section.lock();
  netStats = n;
  section.unlock();
}

void DownloaderProject::resetNetStats()
{
  setNetStatus(nullptr);
}

std::string DownloaderProject::getSpeedStr(int64_t v)
{
  if (v <= 0) return "0";
  char buf[64];
  // A unit is used once the value exceeds half of it: 600 gives "0.6KB/s", while 512 is exactly
  // half and gives "512B/s". What reaches the last branch is at most 512, so the cast to int loses
  // nothing.
  if (v / 1048576.0 > 0.5)
    snprintf(buf, sizeof(buf), "%.1fMB/s", v / 1048576.0);
  else if (v / 1024.0 > 0.5)
    snprintf(buf, sizeof(buf), "%.1fKB/s", v / 1024.0);
  else
    snprintf(buf, sizeof(buf), "%dB/s", (int)v);
  return buf;
}

std::string DownloaderProject::getTimeStr(int64_t s)
{
  if (s < 0) return "\xE2\x88\x9E"; // U+221E
  // Shows the largest nonzero unit and the one right below it, dropping the rest: 90061 seconds
  // give "1d:1h" and 90 give "1m:30s". If the lower unit is zero it is left out, so 86700, a day
  // and five minutes, gives just "1d".
  const int64_t days = s / 86400, hours = s % 86400 / 3600, minutes = s % 3600 / 60, seconds = s % 60;
  char buf[64];
  auto two = [&](int64_t a, const char *ua, int64_t b, const char *ub)
  {
    if (b)
      snprintf(buf, sizeof(buf), "%d%s:%d%s", (int)a, ua, (int)b, ub);
    else
      snprintf(buf, sizeof(buf), "%d%s", (int)a, ua);
  };
  if (days)
    two(days, "d", hours, "h");
  else if (hours)
    two(hours, "h", minutes, "m");
  else if (minutes)
    two(minutes, "m", seconds, "s");
  else
    snprintf(buf, sizeof(buf), "%ds", (int)seconds);
  return buf;
}

std::string DownloaderProject::statusLine(const Kovala2DownloaderNetStatus &s)
{
  // Speeds adding up to 2097152 with an eta of 90 end the line in "2.0MB/s, ETA: 1m:30s".
  return locText("kovala/downloading") + " " + getSpeedStr((int64_t)s.p2pDownloadSpeed + s.httpDownloadSpeed) +
         ", ETA: " + getTimeStr(s.eta);
}

// ---- guarded reads

KoPath DownloaderProject::getKopPath() const
{
  section.lock();
  KoPath p = kopPath;
  section.unlock();
  return p;
}

KoPath DownloaderProject::getPacksFolder() const
{
  section.lock();
  KoPath p = packsFolder;
  section.unlock();
  return p;
}

void DownloaderProject::setPacksFolder(const KoPath &folder)
{
  section.lock();
  packsFolder = folder;
  section.unlock();
}

void DownloaderProject::setKopPath(const KoPath &path)
{
  section.lock();
  kopPath = path;
  section.unlock();
}

// The copy is made under the lock and returned after it, so each getter gives a consistent
// snapshot of its own field. Two getters called in a row may still show different moments of the
// job.
#define GUARDED_GET(Type, name, field)                                                                                           \
  Type DownloaderProject::name() const                                                                                           \
  {                                                                                                                              \
    section.lock();                                                                                                              \
    Type v = field;                                                                                                              \
    section.unlock();                                                                                                            \
    return v;                                                                                                                    \
  }
GUARDED_GET(std::string, getVersion, version)
GUARDED_GET(std::string, getStatusText, statusText)
GUARDED_GET(std::string, getErrorText, errorText)
GUARDED_GET(int, getProgress, progress)
GUARDED_GET(bool, isComplete, complete)
GUARDED_GET(DownloaderProject::NetStats, getNetStats, netStats)
GUARDED_GET(std::string, getStatsPrefix, statsPrefix)
GUARDED_GET(bool, getUseReleaseCandidate, useReleaseCandidate)
GUARDED_GET(bool, getCheckGameUpdate, checkGameUpdate)
#undef GUARDED_GET

void DownloaderProject::setUseReleaseCandidate(bool on)
{
  section.lock();
  useReleaseCandidate = on;
  section.unlock();
}

void DownloaderProject::setCheckGameUpdate(bool on)
{
  // action() copies this flag once per job; a change after that copy takes effect in the next job.
  section.lock();
  checkGameUpdate = on;
  section.unlock();
}
