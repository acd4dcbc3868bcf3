// The updater library's content downloader, as the launcher sees it.
//
// A downloader owns one BitTorrent session and a set of registered projects;
// a project is a name, an install folder and that folder's kop manifest, and
// runs at most one main action at a time (download, update, seeding,
// uninstall, purify) plus a fast check beside a paused main action. What it
// does is reported through the caller's IKovala2DownloaderProjectCB.
//
// Only C strings, plain records and interface pointers cross this boundary.
// Result objects (IKovala2Kop, IKovala2DownloaderPeers, the string lists given
// to callbacks, IKovala2String) belong to whoever receives them and are
// released by their own free(); projects belong to the downloader. There are
// no virtual destructors: nothing is ever deleted through these types, and
// the slot order is the contract with callers outside the library.
#pragma once

#include "kovala2Results.h"

#include <stdint.h>

// Project states: onProjectState(new, old) and getState().
enum : int
{
  KOVALA2_DL_IDLE = 0,        // no action runs; every action returns here
  KOVALA2_DL_CHECKING = 1,    // installed files are verified against the manifest
  KOVALA2_DL_PREPARING = 2,   // the download prepares its torrent
  KOVALA2_DL_COPYING = 3,     // a file is copied from another installation
  KOVALA2_DL_DOWNLOADING = 4, // the torrent downloads
  KOVALA2_DL_FINISHED = 5,    // every wanted piece is there
  KOVALA2_DL_SEEDING = 6,     // complete and uploading
  KOVALA2_DL_OTHER = 7,       // any other engine state
};

// Error codes given to onError(); a project's current error is
// KOVALA2_DL_NO_ERROR when there is none and again after every action.
enum : int
{
  KOVALA2_DL_NO_ERROR = -1,
  KOVALA2_DL_ERROR_UNKNOWN = 0,
  KOVALA2_DL_ERROR_ACCESS = 1,  // the install folder or a file in it cannot be written
  KOVALA2_DL_ERROR_SPACE = 2,   // not enough free disk space
  KOVALA2_DL_ERROR_RUNNING = 3, // a program started from the install folder cannot be stopped
  KOVALA2_DL_ERROR_KOP = 4,     // the manifest cannot be loaded or is invalid
  KOVALA2_DL_ERROR_DISK = 5,    // a disk read or write failed
  KOVALA2_DL_ERROR_UNZIP = 6,   // unpacking a zip-packed file failed
  KOVALA2_DL_ERROR_LOCKED = 7,  // a file is locked
  KOVALA2_DL_ERROR_NETWORK = 8,
};

// Whole-downloader statistics since the BitTorrent session started.
struct Kovala2DownloaderStats
{
  int64_t downloadedBytes; // payload
  int64_t uploadedBytes;   // payload
  int64_t activeTime;      // seconds during which the session held a torrent
};

// The network status of one project's torrent. Speeds are payload bytes per
// second; times are seconds.
struct Kovala2DownloaderNetStatus
{
  float progress; // 0 to 1
  bool paused;
  int64_t totalSize;  // all files of the torrent
  int64_t toDownload; // wanted bytes not downloaded yet
  int64_t wanted;     // bytes of the selected files
  int64_t downloaded;
  int64_t uploaded;
  int32_t numPeers;
  int32_t p2pPeers;
  int32_t httpPeers; // web seeds and HTTP seeds
  int32_t uploadSpeed;
  int32_t p2pDownloadSpeed;
  int32_t httpDownloadSpeed;
  int32_t eta; // toDownload over both download rates; -1 with no rate or no peer
  int32_t activeTime;
  int32_t finishedTime;
  int32_t seedingTime;
};

// One peer of a project's torrent.
struct Kovala2DownloaderPeerInfo
{
  char ip[32]; // NUL-terminated
  int32_t port;
  int32_t downloadSpeed;
  int32_t uploadSpeed;
  int64_t downloaded;
  int64_t uploaded;
  // How the peer was found.
  bool fromTracker;
  bool fromDht;
  bool fromPex;
  bool fromLsd;
  bool fromResumeData;
  // Connection state.
  bool choked;          // we choke it
  bool remoteChoked;    // it chokes us
  bool localConnection; // we opened the connection
  bool queued;
  bool connecting;
  bool handshake;
  bool onParole;
  bool snubbed;
  bool holepunched;
  bool seed;
  int32_t failcount;
  char client[512]; // NUL-terminated
  int32_t protocol; // 0 TCP, 1 uTP, 2 web seed (BEP 19), 3 HTTP seed (BEP 17)
  int32_t sendQuota;
  int32_t downloadRatePeak;
  int32_t roundTripTime; // milliseconds
};

class IKovala2DownloaderPeers
{
public:
  virtual uint32_t count() const = 0;
  // Null past the end.
  virtual const Kovala2DownloaderPeerInfo *at(uint32_t index) const = 0;
  virtual void free() = 0;

protected:
  ~IKovala2DownloaderPeers() = default;
};

// Implemented by the caller. Callbacks of a project with direct delivery come
// on the downloader's own threads, never on the one that started the action.
class IKovala2DownloaderProjectCB
{
public:
  // How an unpackable manifest file (a zip archive) is unpacked; set by the
  // file's "bin", "exe" and "sign" tags.
  enum UnpackType : int
  {
    UnpackNone = 0,
    UnpackBin = 1,  // entries become plain files
    UnpackExe = 2,  // entries become executable files
    UnpackSign = 3, // entries become plain files
  };

  virtual void onProjectState(int newState, int oldState) = 0;
  virtual void onProgress(float percent) = 0; // 0 to 100
  // The record is valid during the call only.
  virtual void onNetworkStatus(const Kovala2DownloaderNetStatus *status) = 0;
  virtual void onPackComplete(const char *pack) = 0;
  virtual void onActionTerminated() = 0;
  // The check or purify action found failures; the callee frees the list.
  virtual void onBrokenFiles(IKovala2Strings *files) = 0;
  virtual void onFilesCheckDone() = 0;
  virtual void onDownloadDone() = 0;
  virtual void onUninstallDone() = 0;
  virtual void onPurifyDone() = 0;
  virtual void onError(int code) = 0;
  virtual void onTorrentPause(bool paused) = 0;
  // The manifest paths the update is about to download; the callee frees the list.
  virtual void onFilesToDownload(IKovala2Strings *files) = 0;
  // Asked for each zip entry before it is unpacked to `target` (a full path);
  // a returned text replaces the destination (the library frees it), null
  // keeps it.
  virtual IKovala2String *onFileUnpack(const char *target, const char *entry, UnpackType type)
  {
    (void)target, (void)entry, (void)type;
    return nullptr;
  }
  // True queues every callback for delivery by the project's poll().
  virtual bool usePoll() const { return false; }

protected:
  ~IKovala2DownloaderProjectCB() = default;
};

// A read-only copy of one file of a manifest.
class IKovala2KopFile
{
public:
  virtual const char *getPath() const = 0;
  virtual const char *getHash() const = 0; // 40 lower-case hexadecimal digits
  virtual int64_t getSize() const = 0;
  virtual uint32_t getTagsCount() const = 0;
  // Tags in case-insensitive ascending order; null past the end.
  virtual const char *getTag(uint32_t index) const = 0;
  virtual bool isUnpackable() const = 0;
  virtual IKovala2DownloaderProjectCB::UnpackType getUnpackType() const = 0;
  // Whether the file carries the tag "pack_" + pack, in any letter case.
  virtual bool isInPack(const char *pack) const = 0;
  virtual int getStatus() const = 0;

protected:
  ~IKovala2KopFile() = default;
};

// A read-only copy of a project's manifest; it shares nothing with the
// project and stays valid until its free().
class IKovala2Kop
{
public:
  virtual const char *getProject() const = 0;
  virtual const char *getVersion() const = 0;
  virtual int getPieceSize() const = 0;
  virtual uint32_t getFileCount() const = 0;
  // Owned by the view; null past the end.
  virtual const IKovala2KopFile *getFile(uint32_t index) const = 0;
  virtual void free() = 0;

protected:
  ~IKovala2Kop() = default;
};

// A registered project; the downloader owns it and destroys it in its own
// free().
class IKovala2DownloaderProject
{
public:
  virtual int getState() const = 0;
  // False when out is null or no download action runs.
  virtual bool getNetStatus(Kovala2DownloaderNetStatus *out) const = 0;
  // The running download's peers, or null; the caller frees the list.
  virtual IKovala2DownloaderPeers *getPeersInfo() const = 0;
  // The manifest (loaded first when needed), or null; the caller frees it.
  virtual IKovala2Kop *getKop() = 0;
  // Delivers at most one queued callback; true while more remain.
  virtual bool poll() = 0;
  virtual void stop() = 0;
  virtual void shutdown() = 0;
  virtual bool pause() = 0;
  virtual bool resume() = 0;
  virtual bool isPaused() const = 0;
  virtual void checkFilesFast() = 0;
  virtual void download() = 0;
  virtual void update() = 0;
  virtual void seed() = 0;
  virtual void uninstall() = 0;
  // Removes every file of the install folder that neither the manifest nor
  // one of the given paths names.
  virtual void purify(const char **keepPaths, unsigned count) = 0;
  virtual void setPacksFolder(const char *folder) = 0;
  virtual void enablePack(const char *name) = 0;
  virtual void enableAllPacks() = 0;
  virtual void setPackPriority(const char *name, unsigned priority) = 0;
  virtual void downloadOnlyChangedFiles() = 0;
  virtual void downloadOnlyPackFiles() = 0;
  virtual void forceWin32Platform() = 0;
  virtual void setOldKopPath(const char *path) = 0;
  virtual void ignoreRunningProcess(const char *name) = 0;
  virtual void useSamePacks(IKovala2DownloaderProject *other) = 0;
  virtual void addCleanupMask(const char *mask) = 0;
  virtual void addCleanupIgnoreMask(const char *mask) = 0;
  // Detail of the last error, empty when none; valid until the project changes it.
  virtual const char *getErrorDesc() = 0;
  // What the running download waits for, in words for the user (such as
  // "Waiting for sources: web seed ... Connection refused, 0 peers"); empty
  // while its sources deliver or no download runs. Valid until the next call.
  virtual const char *getStatusText() = 0;

protected:
  ~IKovala2DownloaderProject() = default;
};

// The downloader. Texts are C strings; a null or empty one where text is
// required makes an operation do nothing. Settings given before the BitTorrent
// session exists are applied when it is created.
class IKovala2Downloader
{
public:
  // Shuts down projects, store, alert thread and session, and releases the downloader.
  virtual void free() = 0;
  // False when out is null or no session exists yet.
  virtual bool getStats(Kovala2DownloaderStats *out) = 0;
  // A CDN web seed; a tier of 0 or less counts as 1.
  virtual void addHttpSeed(const char *url, int tier) = 0;
  virtual void addHighbandHttpSeed(const char *url) = 0;
  // A seed in the forced tier, offered before every other.
  virtual void forceHttpSeed(const char *url) = 0;
  virtual void setLookupPorts(uint16_t from, uint16_t to) = 0;
  virtual void setTrackers(const char **urls, unsigned count) = 0;
  virtual void setBalancerSpeeds(unsigned minSpeed, unsigned desiredSpeed) = 0; // bytes per second
  virtual void setBalancerForeignCdnTimeout(unsigned seconds) = 0;
  virtual void setBalancerFirstForeignCheckTimeout(unsigned seconds) = 0; // 0 means 60
  virtual void setSilentMode(bool on) = 0;
  virtual void setSilentModeSettings(unsigned downloadLimit, unsigned connectionsLimit) = 0;
  virtual void addPeer(const char *host, int port) = 0;
  virtual void setDHT(bool on) = 0;
  virtual void setLSD(bool on) = 0;
  virtual void setPeerExchange(bool on) = 0;
  virtual void setTorrentExchange(bool on) = 0;
  virtual void setTrackerExchange(bool on) = 0;
  virtual void setUTP(bool on) = 0;
  virtual void setIncomingEncryption(bool on) = 0; // true forces encryption
  virtual void setOutcomingEncryption(bool on) = 0;
  virtual void setEncryptionLevel(int level) = 0; // 1 plaintext, 2 RC4, 3 both
  virtual void setPreferRc4(bool on) = 0;
  virtual void setDownloadLimit(unsigned bytesPerSecond) = 0; // 0 for none
  virtual void setUploadLimit(unsigned bytesPerSecond) = 0;
  virtual void setStatsCircuit(const char *circuit) = 0; // null or empty: "production"
  virtual void setStatsUrl(const char *host, uint16_t port) = 0;
  // The project of this name and install folder, created on the first call
  // (later calls keep the first callback); null when an argument is missing.
  virtual IKovala2DownloaderProject *registerProject(const char *name, const char *folder, IKovala2DownloaderProjectCB *cb) = 0;
  // Embedding switches, given before the BitTorrent session exists.
  // The address the session listens on; null or empty for every interface.
  virtual void setListenInterface(const char *address) = 0;
  virtual void setPortMapping(bool on) = 0; // UPnP and NAT-PMP
  // The DHT bootstrap router's host (its port is 6881); null or empty for none.
  virtual void setDhtRouter(const char *host) = 0;
  // Rate limits reach peers on local networks too (sources on loopback or the LAN).
  virtual void setLimitLocalPeers(bool on) = 0;
  // A download with no working source or no progress for this long ends
  // with KOVALA2_DL_ERROR_NETWORK; 0 restores the default of 120 s.
  virtual void setStallTimeout(unsigned seconds) = 0;
  // A web seed that failed this many times in a row is given up; 0 restores
  // the default of 5.
  virtual void setWebSeedRetries(unsigned failures) = 0;
  // Caps on one archive being unpacked: the unpacked bytes of all its
  // entries (default 16 GiB) and, per entry, unpacked size over packed size
  // (default 200); 0 keeps a cap's default.
  virtual void setArchiveLimits(uint64_t maxUnpackedBytes, unsigned maxRatio) = 0;

protected:
  ~IKovala2Downloader() = default;
};

// Creates a downloader; it never returns null. Release it with its free().
extern "C" IKovala2Downloader *kovala2_create_downloader();

// Removes the resume data a download keeps beside its manifest (the
// manifest's path as the project was given it), so that the next download
// looks at the installed files again; false when it remains.
extern "C" bool kovala2_remove_resume_data(const char *kopPath);
