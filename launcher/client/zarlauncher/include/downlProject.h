// DownloaderProject: the launcher's driver of the content downloader. One
// object (app::downloader_project) holds what the scripts show about the
// game's installation (project, tag, folders, version, status and error
// texts, progress, completion, speed texts) and runs each job on its own
// thread, "DownloaderProject routine": register the project, decide between
// download, update and a plain check, fetch the manifest, configure the CDN
// seeds, run the downloader's action and then keep seeding or shut down.
//
// Locks: ProjectCbProxy's lock is taken before `section`, never the other
// way round; `section` is held only while values are copied in or out.
#pragma once

#include "downloadStats.h"

#include <kovala2.h>

#include "koCriticalSection.h"
#include "koEvent.h"
#include "koHttp.h"
#include "koPath.h"
#include "koThread.h"

#include <atomic>
#include <map>
#include <set>
#include <stdint.h>
#include <string>
#include <vector>

class DownloaderProject;
struct StatsdStat;

// A value with the lock that guards it.
template<class T> class CritHolder
{
public:
  explicit CritHolder(KoCriticalSection *cs, T v = T()) : value(std::move(v)), section(cs) {}
  T get() const
  {
    section->lock();
    T copy = value;
    section->unlock();
    return copy;
  }
  void set(const T &v)
  {
    section->lock();
    value = v;
    section->unlock();
  }

private:
  T value;
  KoCriticalSection *section;
};

// The waitable end of one job step.
class DownloaderAction
{
public:
  // Besides the application's stop, the wait ends on `stop` (the driver
  // thread's own stop request) when given.
  explicit DownloaderAction(const KoEvent *stop = nullptr) : ownerStop(stop) {}
  virtual ~DownloaderAction() = default;
  // 0 when the application (or the driver thread) is stopping, 1 when done.
  virtual int wait() const;
  void actionDone(bool ok);

  std::atomic<bool> result{false};
  KoEvent doneEvent;

protected:
  const KoEvent *ownerStop;
};

// A job's handler: every callback does nothing unless overridden.
class DownProjectCb : public IKovala2DownloaderProjectCB, public DownloaderAction
{
public:
  using DownloaderAction::DownloaderAction;
  virtual ~DownProjectCb() = default;
  void onProjectState(int, int) override {}
  void onProgress(float) override {}
  void onNetworkStatus(const Kovala2DownloaderNetStatus *) override {}
  void onPackComplete(const char *) override {}
  void onActionTerminated() override {}
  void onBrokenFiles(IKovala2Strings *files) override
  {
    if (files) files->free();
  }
  void onFilesCheckDone() override {}
  void onDownloadDone() override {}
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int) override {}
  void onTorrentPause(bool) override {}
  void onFilesToDownload(IKovala2Strings *files) override
  {
    if (files) files->free();
  }
};

// What the downloader calls: forwards every callback, under its lock, to the
// handler of the job now waiting, and drops it when none waits.
class ProjectCbProxy : public IKovala2DownloaderProjectCB
{
public:
  explicit ProjectCbProxy(DownloaderProject *owner) : owner(owner) {}
  ~ProjectCbProxy() = default;
  void setHandler(DownProjectCb *h);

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

private:
  DownloaderProject *owner;
  DownProjectCb *handler = nullptr;
  KoCriticalSection lock;
};

// A form POST whose end the caller waits for; the reply goes to onHttpResponse.
class HttpReq : public IHttpCallback
{
public:
  virtual ~HttpReq() = default;
  bool onHttpStart(const std::string &url) override;
  void onHttpError(const std::string &url, int code) override;
  void onHttpEnd(const std::string &url) override;
  void onHttpProgress(const std::string &, int) override {}
  // True when the request ran to its end; false without a request or when
  // the application stopped it.
  bool send(const std::string &url, const std::map<std::string, std::string> &form);

  KoEvent doneEvent;
  // The last transfer error of the request (libcurl's code), 0 for none.
  std::atomic<int> transferError{0};
};

// The CDN configuration: trackers, tiered HTTP seeds and balancer speeds.
class CdnConf : public HttpReq
{
public:
  CdnConf(const std::string &tracker, const std::string &retracker);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;
  // The reply's content, as onHttpResponse applies it.
  void apply(const std::string &url, const KoBytes &body);

  std::map<int, std::set<std::string>> seedTiers;
  std::set<std::string> highbandSeeds;
  std::set<std::string> trackers;
  // Whether the service answered with a configuration ("status" "OK").
  bool configured = false;
  // Why the answer gave no configuration, for the log and the error.
  std::string refusal;
  int32_t speedMin = 1024000;
  int32_t speedGood = 2097152;
};

class DownloaderProject : public KoThread
{
public:
  struct NetStats
  {
    std::string downSpeedTotal = "0", downSpeedP2p = "0", downSpeedHttp = "0", upSpeedTotal = "0";
    int32_t p2pSeeds = 0, httpSeeds = 0;
  };

  DownloaderProject();
  ~DownloaderProject() override;

  // ---- jobs
  void run();
  void checkFiles();

  // ---- texts and figures for the scripts
  void setStatus(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void setStatusLoc(const char *key);
  void setError(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void setErrorLoc(const char *key);
  // The text as given: a script's text is never a format.
  void setErrorText(const std::string &text);
  void setProgress(int percent);
  void setComplete(bool done);
  void setNetStatus(const Kovala2DownloaderNetStatus *status);
  void resetNetStats();
  static std::string getSpeedStr(int64_t bytes_per_second);
  static std::string getTimeStr(int64_t seconds);
  // The localised text of a key (the placeholder for a missing one).
  static std::string locText(const char *key);
  // That text with its "%s" replaced by the arguments in turn.
  static std::string formatLoc(const char *key, const std::vector<std::string> &args);

  // ---- version checks and manifest
  static int compareStrVersion(const char *a, const char *b);
  int compareGameVersions(const char *tag_a, const char *tag_b);
  bool newGameVersion();
  void setVersion();
  bool fastCheck();
  bool updateKop();

  // ---- CDN set-up, download and seeding
  bool setupKoload();
  // Set by setupKoload: why the CDN configuration cannot be used (not
  // fetched, refused, or naming no HTTP seed); empty when it can.
  std::string cdnProblem;
  bool updateGame(bool download, bool update, bool update_kop);
  bool keepSeeding();
  void shutdownKoloadProject();

  // ---- folders, cache, uninstall, deploy accounting, metrics
  void setDownloadFolder(const char *folder);
  void setProject(const char *name);
  void addCacheFolder(const char *folder);
  bool createFolders();
  bool kopExists();
  void removeCache();
  void uninstall();
  std::string getRegistryKey();
  int64_t updateTrafficStats(int64_t bytes);
  void startDeploy(bool download, bool update, bool update_kop);
  void endDeploy();
  void sendOnProgressMetrics();
  void saveFilesStatusBlk();

  // ---- read by the scripts and the status page
  KoPath getDownloadFolder() const { return downloadFolder.get(); }
  KoPath getKopPath() const;
  KoPath getPacksFolder() const;
  void setPacksFolder(const KoPath &folder);
  void setKopPath(const KoPath &path);
  std::string getProject() const { return project.get(); }
  std::string getTag() const { return tag.get(); }
  void setTag(const std::string &t) { tag.set(t); }
  std::string getVersion() const;
  std::string getStatusText() const;
  std::string getErrorText() const;
  int getProgress() const;
  bool isComplete() const;
  NetStats getNetStats() const;
  void setUseReleaseCandidate(bool on);
  bool getUseReleaseCandidate() const;
  void setCheckGameUpdate(bool on);
  bool getCheckGameUpdate() const;
  std::string getStatsPrefix() const;
  bool isIdle() const { return idleEvent.check(); }

  IKovala2DownloaderProject *registeredProject = nullptr;
  KoEvent idleEvent;
  std::atomic<bool> seedingOn{true};
  DownloadStats downloadStats;
  int32_t netStatusCount = 0;
  ProjectCbProxy proxy;
  mutable KoCriticalSection section;
  KoEvent stopJobEvent;
  // How long shutdownKoloadProject waits for the project to go idle, and
  // checkFiles for a running job to end.
  int idleWaitMs = 30000;
  int busyWaitMs = 2000;

protected:
  void action() override;

private:
  friend class UpdateCb;
  friend class SeedingCb;
  friend class FastCheckCb;
  friend class UninstallCb;
  friend class DownloadKop;

  bool stopping() const;
  void sendStats(const std::vector<StatsdStat> &stats);
  std::string registryKeyPath();
  std::string statusLine(const Kovala2DownloaderNetStatus &status);

  CritHolder<KoPath> downloadFolder;
  KoPath packsFolder;
  KoPath kopPath;
  std::set<KoPath> cacheFolders;
  CritHolder<std::string> project;
  CritHolder<std::string> tag;
  bool useReleaseCandidate = false;
  std::string version;
  std::string statusText;
  std::string errorText;
  int progress = 0;
  bool complete = false;
  NetStats netStats;
  bool checkGameUpdate = true;
  std::string statsPrefix;
  std::atomic<int64_t> deployStartTime{0};
};

// The MD5 digest of a text's bytes as 32 lower-case hexadecimal digits; 32
// "0" for a null or empty text.
std::string md5_str(const char *text);
