// KodProject: one registered download project (a name, an install folder and
// that folder's kop manifest) behind IKovala2DownloaderProject.
//
// All work runs in actions (kodAction.h): at most one main action (download,
// update, seeding, uninstall, purify) and at most one fast check, which runs
// while the main action is paused. The project keeps the state and the last
// error, hands every event to the caller's callback through the hooks below
// (KodProjectPoll queues them instead), and holds the pack selection and the
// options the actions read.
//
// Ownership and threads. The downloader owns the project. Public operations
// come from the caller's thread; hooks and reports from the action threads,
// the alert dispatcher's thread and the caller's own thread. Actions and the
// manifest are held by shared pointers: the project's slots hold one
// reference, and every thread that reaches an action or the manifest through
// the project (the caller pausing or asking for statistics, the alert thread,
// a status page) takes a reference of its own for the call, so an action that
// ends meanwhile stays whole until the last of them lets go. The project's
// lock guards its fields only; no callback runs under it.
//
// Sections: boundary operations (kodProject.cpp), pack selection and options
// (kodProjectPacks.cpp).
#pragma once

#include "kodBitset.h"
#include "kodKop.h"
#include "kodStrings.h"
#include "kodTorrent.h"
#include "koCriticalSection.h"
#include "koPath.h"
#include "koStr.h"
#include "koThread.h"
#include "kovala2Downloader.h"

#include <map>
#include <memory>
#include <set>
#include <stdint.h>
#include <string>

class KodLoader;

// A TCP peer the caller added by hand: an IPv4 address and a port, ordered
// by address value, then port.
struct KodEndpoint
{
  uint32_t address = 0; // host byte order
  uint16_t port = 0;

  bool operator<(const KodEndpoint &other) const
  {
    return address != other.address ? address < other.address : port < other.port;
  }
  bool operator==(const KodEndpoint &other) const { return address == other.address && port == other.port; }
  std::string addressText() const;
};

using KodPackPriorities = std::map<std::string, uint32_t, KoStrILess>;

// The actions a project starts (KodActionFactory makes them).
enum class KodActionKind : int
{
  DOWNLOAD,   // "Files download"
  UPDATE,     // "Files update"
  SEED,       // "Forced seeding"
  UNINSTALL,  // "Uninstall"
  PURIFY,     // "Purify"
  FAST_CHECK, // "Fast files check"
};

class KodProject : public IKovala2DownloaderProject
{
public:
  class Action;
  class Download;
  class Update;
  class Seed;
  class CheckFast;
  class Uninstall;
  class Purify;

  KodProject(KodLoader &loader, const std::string &name, const KoPath &folder, IKovala2DownloaderProjectCB *callback);
  virtual ~KodProject();
  KodProject(const KodProject &) = delete;
  KodProject &operator=(const KodProject &) = delete;

  // ---- IKovala2DownloaderProject
  int getState() const override;
  bool getNetStatus(Kovala2DownloaderNetStatus *out) const override;
  IKovala2DownloaderPeers *getPeersInfo() const override;
  IKovala2Kop *getKop() override;
  bool poll() override { return false; }
  void stop() override;
  void shutdown() override { shutdownAllActions(); }
  bool pause() override;
  bool resume() override;
  bool isPaused() const override;
  void checkFilesFast() override;
  void download() override;
  void update() override;
  void seed() override;
  void uninstall() override;
  void purify(const char **keepPaths, unsigned count) override;
  void setPacksFolder(const char *folder) override;
  void enablePack(const char *name) override;
  void enableAllPacks() override;
  void setPackPriority(const char *name, unsigned priority) override;
  void downloadOnlyChangedFiles() override;
  void downloadOnlyPackFiles() override;
  void forceWin32Platform() override;
  void setOldKopPath(const char *path) override;
  void ignoreRunningProcess(const char *name) override;
  void useSamePacks(IKovala2DownloaderProject *other) override;
  void addCleanupMask(const char *mask) override;
  void addCleanupIgnoreMask(const char *mask) override;
  // The text stays valid until the next call.
  const char *getErrorDesc() override;
  // The main action's status text; valid until the next call.
  const char *getStatusText() override;

  // ---- hooks: each calls the callback at once on the calling thread; a list
  // handed over belongs to the callback from then on.
  virtual void onStateChanged(int newState, int oldState);
  virtual void onProgress(float value);
  virtual void onNewError(int code);
  virtual void onNetStatus(const Kovala2DownloaderNetStatus &status);
  virtual void onTerminated();
  // A list of broken files, or null for none.
  virtual void onCheckDone(KodStrings *list);
  virtual void onDownloadDone();
  virtual void onUninstallDone();
  virtual void onPurifyDone();
  // Nothing for a null list.
  virtual void onFilesToDownload(KodStrings *list);
  virtual void onPackComplete(const std::string &packName);
  virtual void onTorrentPause(bool paused);
  // Forgets the main action.
  virtual void resetCurrentAction();

  // ---- for the actions, the downloader and the alert dispatcher
  // A change of state (or the same state again with force) reaches the hook.
  void onState(int newState, bool force = false);
  // A new code reaches the hook; the same code again does not.
  void onError(int code);
  void clearError();
  int getError() const;
  // The manifest, parsed from the kop file when none with files is loaded;
  // null when it cannot be parsed.
  std::shared_ptr<KodKop> initKop();
  // Reports of an ending action. A report from an action that another one
  // has replaced in its slot is ignored.
  void onTerminate(Action *action);
  void onMainActionDone(Action *action);
  void onFastCheckDone(Action *action);
  // The caller's destination for a zip entry, or null to keep `target`.
  // Always asked directly, also by a polled project.
  IKovala2String *onFileUnpack(const KoPath &target, const KoPath &entry, int type);
  void onTorrentStart(const KodInfoHash &infoHash);
  void onAlert(const KodAlert &alert);
  void connectPeers(const std::set<KodEndpoint> &peers);
  // Stops the fast check and the main action, waiting for each, and drops
  // the manifest.
  void shutdownAllActions();

  const std::string &getName() const { return name; }
  const KoPath &getFolder() const { return folder; }
  const KoPath &getKopPath() const { return kopPath; }
  bool isFolderFat32() const { return folderIsFat32; }
  KodLoader &getLoader() const { return loader; }
  KoPath getOldKopPath() const;
  std::shared_ptr<Action> currentAction() const;
  std::shared_ptr<Action> fastCheckAction() const;
  std::string getErrorDescText() const;
  void setErrorDesc(const std::string &text);
  void appendErrorDesc(const std::string &text);

  // ---- pack selection and options (snapshots for the actions)
  void doEnableAllPacks();
  KoPath getPacksFolder() const;
  KoStrISet getEnabledPacks() const;
  KoStrISet getEnabledPackTags() const;
  KodPackPriorities getPackPriorities() const;
  bool allPacks() const;
  bool onlyChanged() const;
  bool onlyPacks() const;
  std::set<KoPath> getIgnoredProcesses() const;
  std::set<std::string> getCleanupMasks() const;
  std::set<std::string> getCleanupIgnoreMasks() const;

protected:
  // Leaves the alert dispatcher, waiting for an alert it is handing over;
  // destructors call it once no action runs any more.
  void detachFromDispatcher();

  IKovala2DownloaderProjectCB *const callback;

private:
  enum class Slot
  {
    MAIN,
    FAST_CHECK
  };
  class ClearObsolete final : public KoThread
  {
  public:
    explicit ClearObsolete(const KoPath &folder) : KoThread("Clear .obsolete", false), folder(folder) {}
    ~ClearObsolete() override { endBeforeDestruction(); }

  protected:
    void action() override;

  private:
    const KoPath folder;
  };

  void startMainAction(KodActionKind kind, const std::set<KoPath> &keep);
  void failedStart();
  void enableAllPacksIfWanted();

  KodLoader &loader;
  const std::string name;
  const KoPath folder;
  const bool folderIsFat32;
  const KoPath kopPath;

  mutable KoCriticalSection lock;
  std::shared_ptr<KodKop> kop; // null until loaded
  KoPath oldKopPath;
  int32_t state = KOVALA2_DL_IDLE;
  int32_t savedState = KOVALA2_DL_IDLE;
  int32_t error = KOVALA2_DL_NO_ERROR;
  std::string errorDesc;
  std::string errorDescOut;  // what getErrorDesc handed out last
  std::string statusTextOut; // what getStatusText handed out last
  std::shared_ptr<Action> current;
  std::shared_ptr<Action> fastCheck;
  // The last of each started, until it is gone: its thread may outlive its
  // slot.
  std::weak_ptr<Action> lastMain;
  std::weak_ptr<Action> lastFastCheck;

  KoPath packsFolder;
  KoStrISet enabledPacks;
  KoStrISet enabledPackTags;
  KodPackPriorities packPriorities;
  bool allPacksEnabled = false;
  bool onlyChangedFiles = false;
  bool onlyPackFiles = false;
  std::set<KoPath> ignoredProcesses;
  std::set<std::string> cleanupMasks;
  std::set<std::string> cleanupIgnoreMasks;

  ClearObsolete clearObsolete;
};
