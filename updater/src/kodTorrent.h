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

// A handle to one torrent of a session; it stays safe to hold after the
// torrent is gone (valid() turns false). Copies share the handle.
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

private:
  std::shared_ptr<const Impl> impl;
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

  // Payload bytes moved since the session started. Asks the engine for fresh
  // figures and waits up to waitMs for them to reach a popAlerts() (the
  // alert thread's); the last figures known otherwise.
  void totals(int64_t &downloaded, int64_t &uploaded, int waitMs);

  bool waitForAlert(int ms) override;
  void popAlerts(std::vector<KodAlert> &out) override;
  size_t torrentCount() override;

  Impl &native() { return *impl; }

private:
  std::unique_ptr<Impl> impl;
};
