// KodProject::Action: the base of every piece of work a project does (fast
// check, download, update, seeding, uninstall, purify), and the shared work
// of several of them: the files of interest, the previous-manifest diff and
// the zip walk. KodActionFactory: what makes the actions of each kind.
//
// Life cycle: the project creates an action, initialises it on the caller's
// thread (init) and starts it; a failed init ends it unstarted. The action
// is a thread held by shared pointers (KoThread::startShared): its run holds
// one reference, the project's slot another, and whoever reaches it through
// the project holds one for the call, so it ends (on whichever thread lets it
// go last) only when none can reach it any more.
//
// Contract with the project: the body polls stoped() often enough to end
// within the project's 3000 ms wait; states go through onState, errors
// through onError, everything else through the project's hooks; an ending
// caused by a stop request or a failure calls onStop() before action()
// returns; postAction() reports completion (onMainActionDone or
// onFastCheckDone), after every ending.
//
// Threads: init on the caller's thread; onAlert on the alert dispatcher's;
// pause, isPaused, connectPeers and onPackPriorityChanged on the caller's;
// resume on the caller's or the fast check's; the rest on the action's own.
// The stop request may come from any thread at any time.
#pragma once

#include "kodBitset.h"
#include "kodFiles.h"
#include "kodKop.h"
#include "kodProject.h"
#include "kodRtti.h"
#include "koThread.h"

#include <memory>
#include <set>
#include <string>
#include <zip.h>

class KodProject::Action : public KoThread, public KodRtti, public std::enable_shared_from_this<KodProject::Action>
{
public:
  Action(KodProject &project, const std::string &name);
  ~Action() override;

  // Starts the thread with the run's own reference (never KoThread::start).
  bool start();

  // The manifest, then the files of interest; false when either fails.
  virtual bool init();
  // The files of interest of the manifest already held.
  bool initFilesOfInterest();
  // The previous manifest (the project's old kop path, else the "_old" copy
  // beside the kop file).
  bool loadOldKop(KodKop &oldKop);
  // Marks the files of interest that are new or whose hash changed since the
  // previous manifest; oldKop receives that manifest when given.
  bool diffFromOldKop(KodBitset &bitset, KodKop *oldKop);
  // Hands every entry of the archive to onZipFile; true when all were
  // handled. Entry names must be safe relative names and targets must lie in
  // the install folder: either failing ends the walk like a refusal.
  bool processZip(const KoPath &zipPath, int type);
  // Nothing runs from the install folder that must be ended on this
  // platform.
  bool killExecutedFromTargetFolder() { return true; }

  virtual void onAlert(const KodAlert &alert);
  virtual void connectPeers(const std::set<KodEndpoint> &peers);
  virtual void pause();
  virtual void resume();
  virtual bool isPaused() const;
  virtual void onPackPriorityChanged(const std::string &packName, uint32_t priority);
  // The transfer figures of a download action (cast to KOD_TYPE_DOWNLOAD);
  // the base has none: zeros and no list.
  virtual void getNetStatus(Kovala2DownloaderNetStatus &out);
  virtual IKovala2DownloaderPeers *getPeersInfo();
  // What the action waits for, for the user; empty while it runs as it
  // should.
  virtual std::string statusText() const { return {}; }
  KodRtti *cast(int typeId) override;
  // What processZip learned of one file entry before the first is handled.
  struct ZipEntrySize
  {
    std::string name;
    uint64_t size = 0;   // unpacked
    uint64_t packed = 0; // as stored
  };
  // The whole archive, every name checked, before its first entry is
  // handled; false refuses it. The base takes any.
  virtual bool onZipArchive(const KoPath &zipPath, const std::vector<ZipEntrySize> &entries);
  // One entry of processZip; false stops the walk.
  virtual bool onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type);
  // An ending caused by a stop request or a failure.
  virtual void onStop();

  KodProject &getProject() const { return project; }
  const std::shared_ptr<KodKop> &getKop() const { return kop; }
  const KodBitset &getFilesOfInterest() const { return filesOfInterest; }

protected:
  // Whether the file falls under the project's pack selection: in a pack
  // with an enabled tag, or in no pack unless only pack files are wanted.
  static bool packRule(const KodKop::File &file, const KoStrISet &enabledTags, bool onlyPackFiles);

  KodProject &project;
  // The manifest this action works on; kept while the project reloads its
  // own.
  std::shared_ptr<KodKop> kop;
  KodBitset filesOfInterest;
};

class KodActionFactory
{
public:
  virtual ~KodActionFactory() = default;
  // A new action of the kind for the project, or null when none can be made.
  // `keep` holds the paths a purify keeps, as the caller gave them.
  virtual std::shared_ptr<KodProject::Action> create(KodProject &project, KodActionKind kind, const std::set<KoPath> &keep) = 0;
};

// The thread name of an action kind.
const char *kod_action_name(KodActionKind kind);
// The factory of the library's own actions.
KodActionFactory &kod_builtin_actions();
