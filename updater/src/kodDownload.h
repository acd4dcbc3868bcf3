// KodProject::Download: the main action that brings a project's install
// folder up to its manifest over BitTorrent, and the base of the update,
// seeding and uninstall actions.
//
// The kop file is read as a torrent whose files land directly in the install
// folder (its first path component renamed to the folder's own name, its save
// path the folder's parent). Files another installation already holds are
// copied first; the torrent is added paused with the resume data of the last
// stop, web seeds, trackers and the hand-added peers, then resumed, and the
// action's thread publishes progress and network status once a second until
// it is stopped. Everything else follows the torrent's alerts, handed over by
// the alert dispatcher (onAlert):
//   - states become project states; the first "downloading" writes the list
//     of files still to come and checks that the install tree is writable;
//   - completed files complete packs: a pack whose files are all there is
//     finished (file times, unpacking, its version file, onPackComplete)
//     once a cache flush has confirmed its data is in the files;
//   - the finished torrent, after its own flush, gets its final steps: file
//     times, unpacking, version files, clean-up of strays matching the
//     clean-up masks, the pending list and the resume file removed, then
//     onDownloadDone and Seeding;
//   - resume data, pauses and the torrent's removal set the events that the
//     stopping thread waits on, each wait bounded while stopping.
//
// Two plugins ride on every started torrent, the download statistics and
// the peer balancer (kodDownloadStats.h, kodPeerBalancer.h); the action
// keeps the statistics to count its own events and errors.
//
// Sections of kodDownload.cpp: start and run loop; network status and
// peers; pausing and stopping; alerts, completion and clean-up; packs.
//
// A torrent the session refuses ends the action with an error (0 unless an
// earlier step reported its own), so that whoever waits for it hears.
//
// Threads: init on the caller's thread; action, startTorrent and stopTorrent
// on the action's; alert handling (and everything it calls) on the alert
// dispatcher's under `lock`; pause, resume, isPaused, getNetStatus,
// getPeersInfo, connectPeers and onPackPriorityChanged on the caller's. A
// thread that waits on the events never holds `lock`. Alert handling never
// calls the engine in a way that waits for an alert.
#pragma once

#include "kodAction.h"
#include "kodSeedRetry.h"
#include "kodTorrent.h"
#include "koCriticalSection.h"
#include "koEvent.h"
#include "koStr.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdint.h>
#include <string>
#include <vector>

class KodStorage;

// The peer list handed across the boundary; released by its free().
class KodPeersInfo final : public IKovala2DownloaderPeers
{
public:
  uint32_t count() const override { return uint32_t(peers.size()); }
  const Kovala2DownloaderPeerInfo *at(uint32_t index) const override { return index < peers.size() ? &peers[index] : nullptr; }
  void free() override { delete this; }

  std::vector<Kovala2DownloaderPeerInfo> peers;

private:
  friend class KodProject::Download;
  KodPeersInfo() = default;
  ~KodPeersInfo() = default;
};

class KodProject::Download : public KodProject::Action
{
public:
  Download(KodProject &project, KodStorage &store);
  Download(KodProject &project, KodStorage &store, const std::string &name);
  ~Download() override;

  // The manifest, the files of interest and the torrent built from the kop
  // file; false when any fails.
  bool init() override;
  void onAlert(const KodAlert &alert) override;
  void connectPeers(const std::set<KodEndpoint> &peers) override;
  void pause() override;
  void resume() override;
  bool isPaused() const override;
  void onPackPriorityChanged(const std::string &packName, uint32_t priority) override;
  void getNetStatus(Kovala2DownloaderNetStatus &out) override;
  IKovala2DownloaderPeers *getPeersInfo() override;
  // "Waiting for sources: ..." while no source delivers.
  std::string statusText() const override;
  KodRtti *cast(int typeId) override;
  bool onZipArchive(const KoPath &zipPath, const std::vector<ZipEntrySize> &entries) override;
  bool onZipFile(KoZipEntry &entry, const KoPath &target, const zip_stat_t &stat, int type) override;
  void onStop() override;

  // Fast-resume data for the torrent: the file of the last stop, checked
  // against the files of interest. False leaves out empty.
  virtual bool getResumeInfo(KoBytes &out);
  // The engine state the torrent is taken to have had before it was added.
  virtual int getResumeStatus() const { return KodAlert::CHECKING_FILES; }

  // Manifest index <-> torrent file index (pad files count only in the
  // latter); an index out of range maps to 0 with a log line.
  unsigned storageIdxToKopIdx(int index) const;
  unsigned kopIdxToStorageIdx(unsigned index) const;
  // The downloader's balancer speeds, held under its download limit.
  uint32_t getBalancerMinSpeed() const;
  uint32_t getBalancerDesiredSpeed() const;
  void deleteTorrentResume(bool log);
  // Counts the error and reports it to the project.
  void onError(int code);

  // ---- pausing and stopping
  void pauseTorrent(bool wait);
  void saveTorrentResume(bool wait);
  void stopTorrent();
  void flushCache();

  KodTorrent handle() const;
  bool forcedSeeding() const { return forcedSeedingFlag; }

  // ---- per-torrent plugins: the peer balancer (kodPeerBalancer.h) and the
  // download statistics (kodDownloadStats.h)
  class SpeedStats;
  class PeerBalancer;
  class Stats;
  // Each builds its plugin from the downloader's settings and the action's
  // manifest.
  static std::shared_ptr<PeerBalancer> getPeerBalancer(const KodTorrent &torrent, Download *action);
  static std::shared_ptr<Stats> getStats(const KodTorrent &torrent, Download *action);
  // The statistics, then the balancer; the action keeps the statistics.
  void attachPlugins(const KodTorrent &torrent);
  // Counts the event in the download statistics; false while they do not
  // run yet.
  bool statsCounter(const std::string &name);
  // The error's metric word, or "error.metric_lost" for a code without one.
  void countError(int code);

protected:
  void action() override;
  void postAction() override;

  // ---- start
  bool startTorrent();
  // False (error 1 reported) when a wanted file's folder leads out of the
  // install folder; linked files are moved aside.
  bool confineFiles();
  // False (error 2 reported, its text the bytes needed and free) when the
  // install folder's file system cannot take what is still to be written:
  // the wanted files less what of them is in place, and what their archives
  // unpack. Checked before anything is fetched or copied.
  bool checkFreeSpace();
  // The bytes still to be written, as checkFreeSpace counts them.
  uint64_t bytesToWrite() const;
  void prepareToDownload();
  bool tryStorageFile(unsigned index, const KoPath &path, bool &copying);
  void removeReadOnlyFromFiles();
  static void removeReadOnlyFromFile(const KoPath &path);
  // Priority 0 for the files not of interest (and a pad file only they
  // need), the engine's default for the others.
  std::vector<int> skippedFiles() const;
  void manageFilesOnStart();
  void forcePeersConnection(const std::set<KodEndpoint> &peers);
  void fillNetworkStatus(const KodTorrentStatus &status);
  // Once a second: web seeds that failed come back after their wait; after
  // a ban and 3 s without progress the banned come back (recoverSources);
  // after 5 s without progress the status text says what the download
  // waits for; and a download that made no progress for the stall time ends
  // with error 8 (false then: the action stops).
  bool watchSources(const KodTorrent &t, const KodTorrentStatus &st);
  // After a ban and no progress since: the torrent's peer list (the
  // engine's bans with it) goes, trackers are asked again, and the banned
  // sources not given up come back, hand-added peers and web seeds alike.
  void recoverSources(const KodTorrent &t, int64_t now);
  // The web seed a connection's endpoint belongs to; empty for a peer.
  // seedLock held.
  std::string webSeedAt(const std::string &address, uint16_t port) const;
  // Adds a web seed to the torrent and to the back-off; seedLock not held.
  void addWebSeed(const KodTorrent &t, const std::string &url);
  // What each source does, for the waiting text.
  std::string sourcesState(const std::vector<KodTorrentPeer> &peers) const;
  std::string triedSources() const;
  // Resume data while downloading, by default every 30 s or 64 MiB; what a
  // kill leaves written after the last save is found on disk at the next
  // start, so that it loses only the pieces in flight.
  void saveResumePeriodically(const KodTorrentStatus &st);

  // ---- alerts, completion and clean-up (under lock)
  void onStateChanged(int32_t state);
  void notifyDownload();
  KodStrings *getBrokenFiles();
  bool checkWritableTree();
  void torrentComplete();
  bool torrentCompleteAction();
  bool unzip(unsigned index, const KoPath &path);
  void cleanupAfterDownload();
  void cleanupFolder(const KoPath &dir, const std::set<KoPath> &keep, std::set<KoPath> *visited);

  // ---- packs (under lock, but onPackPriorityChanged)
  void fileCompleteAction(int torrentIndex);
  void cacheFlushedAction();
  bool packCompleteAction(const std::string &name);
  bool setFileTime(unsigned index, const KoPath &path);
  // Whether the manifest file belongs to the pack ("-": the base content).
  bool inPack(const KodKop::File &file, const std::string &pack) const;
  // The version file of an enabled pack; empty for a name that is no safe
  // file name.
  KoPath versionPath(const KoPath &packsFolder, const std::string &pack) const;
  bool piecesPresent(const std::vector<bool> &pieces, const KodTorrentFile &file) const;

  KodStorage &store;
  std::unique_ptr<KodTorrentInfo> torrentInfo; // until given to the session
  // The layout on disk: paths under the install folder's own name.
  std::vector<KodTorrentFile> storage;
  int32_t pieceCount = 0;

  std::atomic<bool> forcedSeedingFlag{false};
  bool finishHandled = false;
  bool torrentCompletePending = false;
  // The last engine state handled; a repeat is ignored.
  int32_t lastTorrentState = -1;

  mutable std::mutex handleLock; // guards torrentHandle
  KodTorrent torrentHandle;
  mutable std::mutex statusLock; // guards netStatus
  Kovala2DownloaderNetStatus netStatus{};

  KoEvent resumeSaved;
  KoEvent removed;
  KoEvent pauseEvent;
  KoEvent resumed; // the torrent reported it runs again

  KoStrISet donePacks;
  KoStrISet flushPendingPacks;
  KoStrISet latePacks;

  // Serialises the alert handling.
  KoCriticalSection lock;
  int32_t unzipErrorCode = KOVALA2_DL_ERROR_UNZIP;
  // Set while the clean-up lists what archives unpack to.
  std::set<KoPath> *archiveListing = nullptr;
  // Archives (manifest indices) unpacked by this action: a pack's final
  // steps and the torrent's unpack each archive once between them.
  std::set<unsigned> unzipped;
  // What the archive being unpacked has written so far.
  std::vector<KoPath> unpackedNow;

  mutable std::mutex seedLock; // guards seedRetry, seedEndpoints, waitingText
  KodSeedRetry seedRetry;
  // Where each web seed may connect from, "ip:port": its peer errors and
  // bans come by endpoint.
  std::map<std::string, std::set<std::string>> seedEndpoints;
  std::string waitingText;
  int64_t lastRecoveryMs = 0; // the action's thread alone
  int idleRecoveries = 0;     // since the last progress
  int64_t lastProgressMs = 0; // the action's thread alone
  int64_t lastWantedDone = -1;
  int64_t lastResumeMs = 0; // the action's thread alone
  int64_t lastResumeBytes = 0;

  mutable std::mutex statsLock; // guards stats
  std::shared_ptr<Stats> stats;
};
