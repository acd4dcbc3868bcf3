// kodTorrent: the downloader's one door to the BitTorrent engine
// (libtorrent 2.0). Every other downloader file talks to the engine through
// the types here, which hold no libtorrent type in their declarations, so the
// engine's heavy headers stay in the adapter's own sources (kodTorrent.cpp
// and whatever includes kodTorrentLt.h).
//
// What the adapter translates:
//   - session settings go by their names (KodSettings); a name the engine no
//     longer knows, or a value of the wrong kind, is logged and skipped;
//   - listening, DHT with its bootstrap router, local peer discovery, UPnP
//     and NAT-PMP, the peer extensions, encryption and the client identity
//     are explicit switches (KodSessionConfig, KodSession) mapped onto the
//     engine's settings;
//   - alerts are copied into KodAlert records as they are popped: the
//     engine's own alerts are valid only until its next pop, while copies can
//     be queued, forged (a state change the engine missed) and kept;
//   - session totals come from the engine's session statistics.
//
// Threads: a KodSession may be called from any thread except the engine's
// own network thread (plugin hooks run there): a blocking engine call made
// from it waits for itself. Code on that thread must only read what it is
// handed and post its requests.
#pragma once

#include "koStr.h"

#include <array>
#include <memory>
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

// The 20-byte info hash that identifies a torrent; ordered byte by byte as
// unsigned values.
struct KodInfoHash
{
  std::array<uint8_t, 20> bytes{};

  bool operator<(const KodInfoHash &other) const { return bytes < other.bytes; }
  bool operator==(const KodInfoHash &other) const { return bytes == other.bytes; }
  bool isZero() const;
  std::string hex() const;
};

// One file of a torrent's layout. Indices count pad files (the engine's
// numbering); a manifest index never does.
struct KodTorrentFile
{
  std::string path; // "/" separated; the first component is the torrent's folder
  int64_t size = 0;
  bool pad = false;
  int32_t firstPiece = 0; // the piece of the first byte
  int32_t lastPiece = -1; // the piece of the last byte; below firstPiece when empty
};

// A torrent's metadata, read from the "info" dictionary of a kop file. It
// belongs to whoever made it until it is handed to a session.
class KodTorrentInfo
{
public:
  struct Impl;

  // Null, with the engine's error text, when the bytes hold no valid torrent.
  static std::unique_ptr<KodTorrentInfo> parse(const KoBytes &bytes, std::string &error);
  ~KodTorrentInfo();
  KodTorrentInfo(const KodTorrentInfo &) = delete;
  KodTorrentInfo &operator=(const KodTorrentInfo &) = delete;

  // The layout as it will land on disk (after rename).
  const std::vector<KodTorrentFile> &files() const { return layout; }
  int32_t pieceLength() const;
  int32_t pieceCount() const;
  int32_t pieceSize(int32_t piece) const;
  int64_t totalSize() const;
  KodInfoHash infoHash() const;
  // The 20-byte SHA-1 the torrent records for the piece; empty out of range.
  std::string pieceHash(int32_t piece) const;
  // Where a file lands, relative to the save path. Web seeds are still asked
  // for the original names.
  void rename(size_t index, const std::string &path);

  Impl &native() { return *impl; }

private:
  KodTorrentInfo();
  std::unique_ptr<Impl> impl;
  std::vector<KodTorrentFile> layout;
};

// What a torrent reports of itself.
struct KodTorrentStatus
{
  bool valid = false; // false: the torrent is gone, nothing below was read
  int32_t state = 0;  // KodAlert::State
  bool paused = false;
  bool hasMetadata = false;
  float progress = 0; // 0 to 1
  int64_t totalSize = 0;
  int64_t totalWanted = 0;
  int64_t totalWantedDone = 0;
  int64_t totalPayloadDownload = 0;
  int64_t totalPayloadUpload = 0;
  int32_t numPeers = 0;
  int64_t activeTime = 0; // seconds
  int64_t finishedTime = 0;
  int64_t seedingTime = 0;
  std::vector<bool> pieces; // only when asked for
};

// One peer connection of a torrent, with the engine's bit values of 1.0
// (source: tracker 0x1, DHT 0x2, PEX 0x4, LSD 0x8, resume data 0x10; flags
// as peer_info's) and its connection types (0 BitTorrent, 1 web seed, 2 HTTP
// seed).
struct KodTorrentPeer
{
  std::string address;
  uint16_t port = 0;
  int32_t payloadDownSpeed = 0;
  int32_t payloadUpSpeed = 0;
  int64_t totalDownload = 0;
  int64_t totalUpload = 0;
  uint32_t source = 0;
  uint32_t flags = 0;
  int32_t failcount = 0;
  std::string client;
  int32_t connectionType = 0;
  int32_t sendQuota = 0;
  int32_t downloadRatePeak = 0;
  int32_t rtt = 0;

  static constexpr uint32_t UTP = 0x20000;
};

// A handle to one torrent of a session; it stays safe to hold after the
// torrent is gone (valid() turns false). Copies share the handle. Every
// operation is safe from any thread but the engine's own; none throws: on a
// torrent that is gone they do nothing and answer zeros.
class KodTorrent
{
public:
  struct Impl;

  KodTorrent() = default;
  explicit KodTorrent(std::shared_ptr<const Impl> impl) : impl(std::move(impl)) {}

  // Whether the torrent is still in its session. Never blocks.
  bool valid() const;
  // The torrent's info hash; zero when the handle is not valid. Never blocks.
  KodInfoHash infoHash() const;
  const Impl *get() const { return impl.get(); }

  // These wait for the engine's thread.
  KodTorrentStatus status(bool withPieces) const;
  int filePriority(int index) const;
  std::vector<KodTorrentPeer> peers() const;
  bool needSaveResumeData() const;
  // These only post a request.
  void setFilePriority(int index, int priority) const;
  // An immediate pause: connections are closed at once.
  void pause() const;
  void resume() const;
  // The answer comes as SAVE_RESUME_DATA or SAVE_RESUME_DATA_FAILED.
  void saveResumeData() const;
  // Every write the engine accepted so far reaches the files, then
  // CACHE_FLUSHED is posted.
  void flushCache() const;
  void addUrlSeed(const std::string &url) const;
  void removeUrlSeed(const std::string &url) const;
  // The web seeds the torrent holds (an action's call: it waits for the
  // engine's thread).
  std::vector<std::string> urlSeeds() const;
  void addTracker(const std::string &url) const;
  // Drops every connection and the peer list, the engine's bans with it;
  // peers come again from trackers, the DHT and connectPeer.
  void clearPeers() const;
  // Announces to every tracker (and the DHT) now.
  void reannounce() const;
  // address in host byte order.
  void connectPeer(uint32_t address, uint16_t port) const;

private:
  std::shared_ptr<const Impl> impl;
};

// What a session needs to add a torrent.
struct KodAddTorrent
{
  std::unique_ptr<KodTorrentInfo> info;
  std::string savePath;
  // Bencoded fast-resume data; empty for none. The torrent's layout, save
  // path, web seeds and file priorities are this record's, never the
  // resume data's.
  KoBytes resumeData;
  bool paused = true; // not auto-managed either way
  // Per torrent file, from the start; empty: the engine's default for all.
  std::vector<int> filePriorities;
  // Set by addTorrent when the resume data cannot be read or belongs to
  // another torrent and was left out: why, in the engine's words.
  std::string resumeRejected;
  // With resume data: the wanted pieces it does not claim are looked for on
  // disk first (what was written after it was saved), and addTorrent sets
  // claimedOnDisk to how many were found whole there.
  bool checkUnclaimed = false;
  int claimedOnDisk = 0;
};

// A copy of one engine alert, with what the downloader reads from it.
struct KodAlert
{
  enum Kind : int
  {
    OTHER,
    TORRENT_ADDED,   // added to the session
    TORRENT_REMOVED, // removed; the handle is no longer valid
    TORRENT_PAUSED,
    TORRENT_RESUMED,
    STATE_CHANGED,           // state, prevState
    SAVE_RESUME_DATA,        // resumeData
    SAVE_RESUME_DATA_FAILED, // errorValue, errorMessage
    FASTRESUME_REJECTED,     // errorValue, errorMessage, filePath
    FILE_COMPLETED,          // fileIndex
    FILE_ERROR,              // errorValue, errorMessage, filePath
    CACHE_FLUSHED,
    URL_SEED_FAILED, // url, errorMessage: a web seed's request failed
    PEER_BANNED,     // peerAddress, peerPort: the engine banned a source for bad data
    PEER_ERROR,      // peerAddress, peerPort, errorValue, errorMessage: a connection failed
  };

  // Torrent states, as the engine numbers them.
  enum State : int
  {
    QUEUED_FOR_CHECKING = 0,
    CHECKING_FILES = 1,
    DOWNLOADING_METADATA = 2,
    DOWNLOADING = 3,
    FINISHED = 4,
    SEEDING = 5,
    ALLOCATING = 6,
    CHECKING_RESUME_DATA = 7,
  };

  Kind kind = OTHER;
  // The alert concerns one torrent.
  bool torrentAlert = false;
  // Only progress categories (file, piece and block progress): too frequent
  // to log.
  bool progressOnly = false;
  std::string message; // the engine's text; empty for progress-only alerts
  KodTorrent torrent;
  // The info hash the alert itself carries for a removed torrent, whose
  // handle no longer leads anywhere; zero for the other kinds.
  KodInfoHash removedHash;
  int32_t state = 0;
  int32_t prevState = 0;
  int32_t fileIndex = -1; // a torrent file index, pad files counted
  int32_t errorValue = 0;
  std::string errorMessage;
  std::string filePath;
  std::string url;         // the web seed of URL_SEED_FAILED
  std::string peerAddress; // of PEER_BANNED and PEER_ERROR
  uint16_t peerPort = 0;
  KoBytes resumeData; // bencoded fast-resume data

  // A state change made up by the downloader, for a torrent whose own alert
  // was missed.
  static KodAlert stateChanged(const KodTorrent &torrent, int32_t state, int32_t prevState);
};

// Session settings by name, applied in the order given.
class KodSettings
{
public:
  struct Item
  {
    enum Type
    {
      INT,
      BOOL,
      TEXT
    };
    std::string name;
    Type type = INT;
    int64_t number = 0;
    std::string text;
  };

  KodSettings &setInt(const std::string &name, int64_t value);
  KodSettings &setBool(const std::string &name, bool value);
  KodSettings &setText(const std::string &name, const std::string &value);
  const std::vector<Item> &items() const { return list; }
  bool empty() const { return list.empty(); }

private:
  std::vector<Item> list;
};

// Encryption of peer connections.
struct KodEncryption
{
  enum Policy : int
  {
    FORCED = 0,
    ENABLED = 1,
    DISABLED = 2
  };
  enum Level : int
  {
    PLAINTEXT = 1,
    RC4 = 2,
    BOTH = 3
  };
  int32_t outgoing = ENABLED;
  int32_t incoming = ENABLED;
  int32_t level = BOTH;
  bool preferRc4 = false;
};

// Everything a session starts with. It starts with no engine feature and no
// extension beyond what is asked for here.
struct KodSessionConfig
{
  std::string userAgent;
  std::string clientId; // two letters of the peer id
  int version[4] = {0, 0, 0, 0};
  std::string listenInterface = "0.0.0.0";
  uint16_t portFrom = 0;
  uint16_t portTo = 0;
  KodSettings settings;
  KodEncryption encryption;
  bool dht = false;
  std::string dhtRouter; // "host:port"; empty for none
  bool lsd = false;
  bool portMapping = false; // UPnP and NAT-PMP
  bool peerExchange = false;
  bool metadataExchange = false;
  bool trackerExchange = false;
  bool smartBan = false;
  // Peers on the local network (loopback included) count under the rate
  // limits like any other; the engine exempts them otherwise.
  bool limitLocalPeers = false;
};

// Where the alert dispatcher takes its alerts from: the session, or a test's
// script.
class KodAlertSource
{
public:
  virtual ~KodAlertSource() = default;
  // Waits up to ms for an alert to be pending; true when one is.
  virtual bool waitForAlert(int ms) = 0;
  // Appends copies of every pending alert, oldest first.
  virtual void popAlerts(std::vector<KodAlert> &out) = 0;
  virtual size_t torrentCount() = 0;
};

class KodSession final : public KodAlertSource
{
public:
  struct Impl;

  explicit KodSession(const KodSessionConfig &config);
  // Waits until the engine has shut down.
  ~KodSession() override;
  KodSession(const KodSession &) = delete;
  KodSession &operator=(const KodSession &) = delete;

  void apply(const KodSettings &settings);
  void setDht(bool on, const std::string &router);
  void setLsd(bool on);
  KodEncryption encryption() const;
  void setEncryption(const KodEncryption &encryption);

  // The engine's current values, by setting name; 0, false or empty for a
  // name it does not know.
  int64_t intSetting(const std::string &name) const;
  bool boolSetting(const std::string &name) const;
  std::string textSetting(const std::string &name) const;
  // The port the session listens on; 0 while it does not.
  uint16_t listenPort() const;

  // Adds the torrent the record describes (taking its info); an invalid
  // handle, with the engine's error text, when it cannot, also when the
  // session holds the torrent already.
  KodTorrent addTorrent(KodAddTorrent &params, std::string &error);
  // Removes the torrent and keeps its files; TORRENT_REMOVED follows.
  void removeTorrent(const KodTorrent &torrent);

  // Payload bytes moved since the session started. Asks the engine for fresh
  // figures and waits up to waitMs for them to reach a popAlerts() (the
  // alert thread's); the last figures known otherwise. On the alert thread
  // itself (a handler asking) the figures are popped here, and the other
  // alerts popped with them come first at that thread's next popAlerts().
  // sampledUs, when given, gets the engine's time (microseconds of its
  // steady clock) at which it read the figures.
  void totals(int64_t &downloaded, int64_t &uploaded, int waitMs, int64_t *sampledUs = nullptr);

  bool waitForAlert(int ms) override;
  void popAlerts(std::vector<KodAlert> &out) override;
  size_t torrentCount() override;

  Impl &native() { return *impl; }

private:
  std::unique_ptr<Impl> impl;
};
