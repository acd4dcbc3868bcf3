// The downloader's engine adapter over libtorrent 2.0: settings by name,
// session start-up with only the features asked for, alert copies and
// session totals.
#include "kodTorrentLt.h"
#include "koDebug.h"
#include "koEvent.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/session_stats.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <stdio.h>
#include <thread>

namespace
{
using Pack = lt::settings_pack;

// The categories the downloader reads: errors, peers, storage, trackers,
// status, performance warnings and file and piece progress. Block progress
// is left out: nothing reads it, and at full speed it would crowd the queue.
const lt::alert_category_t ALERT_MASK = lt::alert_category::error | lt::alert_category::peer | lt::alert_category::storage |
                                        lt::alert_category::tracker | lt::alert_category::status |
                                        lt::alert_category::performance_warning | lt::alert_category::file_progress |
                                        lt::alert_category::piece_progress;
// popInto() tests an alert's categories against this set. Block progress belongs to it although
// ALERT_MASK does not ask for it.
const lt::alert_category_t PROGRESS =
    lt::alert_category::file_progress | lt::alert_category::piece_progress | lt::alert_category::block_progress;

// The engine index of a setting of the given kind, or -1 with a log line.
int settingIndex(const std::string &name, int typeBase)
{
  // The engine keeps a setting's kind in the high bits of its index, which is what the mask test
  // below compares. An index of the wrong kind must not reach set_int, set_bool or set_str.
  const int index = lt::setting_by_name(name);
  if (index < 0)
  {
    KoDebug::out("libtorrent setting %s doesn't exist, skipped", name.c_str());
    return -1;
  }
  if ((index & Pack::type_mask) != typeBase)
  {
    KoDebug::out("libtorrent setting %s is of another kind, skipped", name.c_str());
    return -1;
  }
  return index;
}

// Values are stored in 64 bits while the engine takes an int: 3000000000 becomes 2147483647 here
// instead of wrapping to a negative number.
int clampInt(int64_t value)
{
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

// The largest web seed request under a download limit: half a second of
// the limit, so that one answer read whole cannot carry the rate far over
// it (the engine's default asks a web seed for 16 MiB at once), while the
// seed is asked often enough to keep up with it.
constexpr int64_t LIMITED_SEED_REQUEST_MIN = 64 << 10;
// Also the value set when the limit is zero or negative, so that lifting a limit brings the large
// requests back.
constexpr int64_t SEED_REQUEST_MAX = 16 << 20;
// Seconds of the rate a connection keeps requested. Under a download limit
// the engine grants a connection its quota for all of that at once, so a
// web seed idles for seconds and then reads seconds' worth in a burst: with
// three (the engine's default), single 10 s spans missed the limit by a
// tenth and more either way. One second keeps the flow even.
constexpr int LIMITED_REQUEST_QUEUE_TIME = 1;
constexpr int REQUEST_QUEUE_TIME = 3;
constexpr int DISK_THREADS = 2;

// Items are applied in list order and the last one wins. A download limit also sets two values
// derived from it, but a value the caller names itself has precedence in either order: named
// before the limit, its flag stops the derived one; named after, it overwrites it.
void fill(Pack &pack, const KodSettings &settings)
{
  bool requestSet = false, queueSet = false;
  for (const KodSettings::Item &item : settings.items())
  {
    if (item.name == "urlseed_max_request_bytes") requestSet = true;
    if (item.name == "request_queue_time") queueSet = true;
    if (item.name == "download_rate_limit" && item.type == KodSettings::Item::INT && !requestSet)
    {
      // A limit of 1000000 bytes a second gives requests of 500000 bytes. 100000 would give 50000
      // and is raised to 65536; 40000000 would give 20000000 and is cut to 16777216.
      const int64_t limit = item.number;
      pack.set_int(Pack::urlseed_max_request_bytes,
                   limit > 0 ? int(std::clamp(limit / 2, LIMITED_SEED_REQUEST_MIN, SEED_REQUEST_MAX)) : int(SEED_REQUEST_MAX));
    }
    if (item.name == "download_rate_limit" && item.type == KodSettings::Item::INT && !queueSet)
      pack.set_int(Pack::request_queue_time, item.number > 0 ? LIMITED_REQUEST_QUEUE_TIME : REQUEST_QUEUE_TIME);
    // The item's own kind must agree with the engine's. If settingIndex() returns -1 this item
    // alone is skipped and the rest still apply.
    switch (item.type)
    {
      case KodSettings::Item::INT:
        if (int i = settingIndex(item.name, Pack::int_type_base); i >= 0) pack.set_int(i, clampInt(item.number));
        break;
      case KodSettings::Item::BOOL:
        if (int i = settingIndex(item.name, Pack::bool_type_base); i >= 0) pack.set_bool(i, item.number != 0);
        break;
      case KodSettings::Item::TEXT:
        if (int i = settingIndex(item.name, Pack::string_type_base); i >= 0) pack.set_str(i, item.text);
        break;
    }
  }
}

// The numbers are handed over unchanged, so KodEncryption holds the engine's own values for
// policies and level; encryption() reads them back the same way.
void fill(Pack &pack, const KodEncryption &e)
{
  pack.set_int(Pack::out_enc_policy, e.outgoing);
  pack.set_int(Pack::in_enc_policy, e.incoming);
  pack.set_int(Pack::allowed_enc_level, e.level);
  pack.set_bool(Pack::prefer_rc4, e.preferRc4);
}

void copyError(KodAlert &k, const lt::error_code &error)
{
  // The value is kept without its error category, so the same number can stand for different
  // errors; the message tells them apart.
  k.errorValue = error.value();
  k.errorMessage = error.message();
}

// The engine throws when a torrent is gone; callers only see the log line.
template<class F> void guarded(const char *what, F &&f)
{
  // An exception ends f midway and the caller returns what its result held by then: filePriority()
  // gives 0, urlSeeds() the entries gathered so far.
  try
  {
    f();
  }
  catch (const std::exception &e)
  {
    KoDebug::out("libtorrent error: %s (%s)", e.what(), what);
  }
}
} // namespace

// ---- info hashes and torrents

bool KodInfoHash::isZero() const
{
  for (uint8_t b : bytes)
    if (b) return false;
  return true;
}

std::string KodInfoHash::hex() const
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(40);
  for (uint8_t b : bytes)
  {
    // The high half of the byte comes first, so 0xa7 gives "a7"; twenty bytes make the forty
    // digits reserved above.
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

KodInfoHash kod_info_hash(const lt::info_hash_t &hashes)
{
  // Manifests are v1 torrents: their best hash is the v1 hash.
  const lt::sha1_hash best = hashes.get_best();
  KodInfoHash h;
  std::copy(best.begin(), best.end(), h.bytes.begin());
  return h;
}

KodTorrent kod_torrent(const lt::torrent_handle &handle)
{
  // Copies of a KodTorrent share this one constant Impl. The engine's handle inside is a weak
  // reference: holding it does not keep the torrent in the session.
  return KodTorrent(std::make_shared<const KodTorrent::Impl>(KodTorrent::Impl{handle}));
}

lt::torrent_handle kod_torrent_handle(const KodTorrent &torrent)
{
  // An empty KodTorrent gives a default handle, on which the engine's calls throw, so callers need
  // guarded() or a validity test of their own.
  return torrent.get() ? torrent.get()->handle : lt::torrent_handle();
}

bool KodTorrent::valid() const
{
  // True at this moment only: the engine can drop the torrent right after the test. That is why
  // the operations below test valid() and still run inside guarded().
  return impl && impl->handle.is_valid();
}

KodInfoHash KodTorrent::infoHash() const
{
  if (!valid()) return {};
  return kod_info_hash(impl->handle.info_hashes());
}

KodAlert KodAlert::stateChanged(const KodTorrent &torrent, int32_t state, int32_t prevState)
{
  // Fills the same fields as popInto() does for the engine's own state change, so a handler can
  // treat both alike; the text marks this one as forced.
  KodAlert a;
  a.kind = STATE_CHANGED;
  a.torrentAlert = true;
  a.torrent = torrent;
  a.state = state;
  a.prevState = prevState;
  char text[96];
  snprintf(text, sizeof(text), "state changed to %d from %d (forced)", int(state), int(prevState));
  a.message = text;
  return a;
}

// ---- torrent metadata

struct KodTorrentInfo::Impl
{
  std::shared_ptr<lt::torrent_info> ti;
};

KodTorrentInfo::KodTorrentInfo() : impl(std::make_unique<Impl>()) {}

KodTorrentInfo::~KodTorrentInfo() = default;

std::unique_ptr<KodTorrentInfo> KodTorrentInfo::parse(const KoBytes &bytes, std::string &error)
{
  lt::error_code ec;
  auto ti =
      std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.data(), std::ptrdiff_t(bytes.size())), ec, lt::from_span);
  // error is written on this path only; after a success it keeps what the caller had in it.
  if (ec || !ti->is_valid())
  {
    error = ec ? ec.message() : "no torrent";
    return nullptr;
  }
  std::unique_ptr<KodTorrentInfo> info(new KodTorrentInfo);
  info->impl->ti = ti;
  const lt::file_storage &fs = ti->files();
  // The layout gets one entry per engine file, pad files included, in the engine's order. A
  // position in it is therefore also the engine's file index, which rename() relies on.
  info->layout.reserve(size_t(fs.num_files()));
  for (const lt::file_index_t i : fs.file_range())
  {
    KodTorrentFile f;
    f.path = fs.file_path(i);
    f.size = fs.file_size(i);
    f.pad = fs.pad_file_at(i);
    // An empty file has no byte to map, so its pieces keep their defaults. Otherwise the first and
    // last bytes are mapped: with pieces of 16384 bytes, a file of 20000 bytes that starts at
    // offset 20000 runs from piece 1 to piece 2.
    if (f.size > 0)
    {
      f.firstPiece = static_cast<int>(fs.map_file(i, 0, 1).piece);
      f.lastPiece = static_cast<int>(fs.map_file(i, f.size - 1, 1).piece);
    }
    info->layout.push_back(std::move(f));
  }
  return info;
}

int32_t KodTorrentInfo::pieceLength() const
{
  return impl->ti ? impl->ti->piece_length() : 0;
}

int32_t KodTorrentInfo::pieceCount() const
{
  return impl->ti ? impl->ti->num_pieces() : 0;
}

int32_t KodTorrentInfo::pieceSize(int32_t piece) const
{
  // The last piece may be shorter than pieceLength(): 100 bytes in pieces of 40 give sizes of 40,
  // 40 and 20. An index out of range gives 0.
  return impl->ti && piece >= 0 && piece < impl->ti->num_pieces() ? impl->ti->piece_size(lt::piece_index_t(piece)) : 0;
}

int64_t KodTorrentInfo::totalSize() const
{
  return impl->ti ? impl->ti->total_size() : 0;
}

KodInfoHash KodTorrentInfo::infoHash() const
{
  return impl->ti ? kod_info_hash(impl->ti->info_hashes()) : KodInfoHash();
}

std::string KodTorrentInfo::pieceHash(int32_t piece) const
{
  if (!impl->ti || piece < 0 || piece >= impl->ti->num_pieces()) return {};
  const lt::sha1_hash h = impl->ti->hash_for_piece(lt::piece_index_t(piece));
  // These are the twenty raw bytes of the hash, which may include zeros, not hex text.
  return std::string(h.data(), h.size());
}

void KodTorrentInfo::rename(size_t index, const std::string &path)
{
  // The engine's metadata and the layout are renamed together so that they agree. addTorrent()
  // hands this same metadata object to the engine, so names set before it are the ones the torrent
  // starts with.
  if (!impl->ti || index >= layout.size()) return;
  impl->ti->rename_file(lt::file_index_t(int(index)), path);
  layout[index].path = path;
}

// ---- torrent operations

KodTorrentStatus KodTorrent::status(bool withPieces) const
{
  KodTorrentStatus out;
  if (!valid()) return out;
  guarded("status",
          [&]
          {
            // The first flag makes the engine fill torrent_file, from which the metadata fields
            // come. The piece bitfield is requested on demand, as it grows with the torrent.
            lt::status_flags_t flags = lt::torrent_handle::query_torrent_file;
            if (withPieces) flags |= lt::torrent_handle::query_pieces;
            const lt::torrent_status st = impl->handle.status(flags);
            out.state = int32_t(st.state);
            out.paused = bool(st.flags & lt::torrent_flags::paused);
            out.progress = st.progress;
            // torrent_file is a weak pointer and is empty while the torrent has no metadata;
            // hasMetadata and totalSize then keep their defaults.
            if (const std::shared_ptr<const lt::torrent_info> ti = st.torrent_file.lock())
            {
              out.hasMetadata = true;
              out.totalSize = ti->total_size();
            }
            out.totalWanted = st.total_wanted;
            out.totalWantedDone = st.total_wanted_done;
            out.totalPayloadDownload = st.total_payload_download;
            out.totalPayloadUpload = st.total_payload_upload;
            out.numPeers = st.num_peers;
            out.activeTime = st.active_duration.count();
            out.finishedTime = st.finished_duration.count();
            out.seedingTime = st.seeding_duration.count();
            if (withPieces)
            {
              out.pieces.resize(size_t(st.pieces.size()));
              for (int i = 0; i < st.pieces.size(); ++i) out.pieces[size_t(i)] = st.pieces.get_bit(lt::piece_index_t(i));
            }
            // Set last, so that an exception anywhere above leaves valid at its default, even if
            // some fields are already filled.
            out.valid = true;
          });
  return out;
}

int KodTorrent::filePriority(int index) const
{
  // 0 also comes back for a torrent that is gone, and it is the engine's priority for a file that
  // is not to be downloaded, so the two cases look the same to the caller.
  int priority = 0;
  if (valid())
    guarded("file_priority", [&] { priority = int(static_cast<uint8_t>(impl->handle.file_priority(lt::file_index_t(index)))); });
  return priority;
}

void KodTorrent::setFilePriority(int index, int priority) const
{
  if (valid())
    guarded("file_priority",
            [&] { impl->handle.file_priority(lt::file_index_t(index), lt::download_priority_t(uint8_t(priority))); });
}

std::vector<KodTorrentPeer> KodTorrent::peers() const
{
  std::vector<KodTorrentPeer> out;
  if (!valid()) return out;
  guarded("get_peer_info",
          [&]
          {
            std::vector<lt::peer_info> list;
            impl->handle.get_peer_info(list);
            for (const lt::peer_info &p : list)
            {
              KodTorrentPeer k;
              k.address = p.ip.address().to_string();
              k.port = p.ip.port();
              k.payloadDownSpeed = p.payload_down_speed;
              k.payloadUpSpeed = p.payload_up_speed;
              k.totalDownload = p.total_download;
              k.totalUpload = p.total_upload;
              k.source = static_cast<uint8_t>(p.source);
              k.flags = static_cast<uint32_t>(p.flags);
              k.failcount = p.failcount;
              k.client = p.client;
              // The engine's bits are mapped to fixed numbers, 1 for a web seed and 2 for an HTTP
              // seed. Other connections keep the default.
              if (p.connection_type & lt::peer_info::web_seed)
                k.connectionType = 1;
              else if (p.connection_type & lt::peer_info::http_seed)
                k.connectionType = 2;
              k.sendQuota = p.send_quota;
              k.downloadRatePeak = p.download_rate_peak;
              k.rtt = p.rtt;
              out.push_back(std::move(k));
            }
          });
  return out;
}

bool KodTorrent::needSaveResumeData() const
{
  // A torrent that is gone, or a call that throws, answers false: there is nothing left to save.
  bool need = false;
  if (valid()) guarded("need_save_resume_data", [&] { need = impl->handle.need_save_resume_data(); });
  return need;
}

void KodTorrent::pause() const
{
  // This only asks for the pause; the TORRENT_PAUSED alert tells when the torrent has reached it.
  if (valid()) guarded("pause", [&] { impl->handle.pause(); });
}

void KodTorrent::resume() const
{
  if (valid()) guarded("resume", [&] { impl->handle.resume(); });
}

void KodTorrent::saveResumeData() const
{
  // The data does not come back from this call. popInto() later delivers either SAVE_RESUME_DATA
  // with the bytes or SAVE_RESUME_DATA_FAILED with the error, so whoever waits must accept both.
  if (valid()) guarded("save_resume_data", [&] { impl->handle.save_resume_data(); });
}

void KodTorrent::flushCache() const
{
  // Returns before the data is on disk; CACHE_FLUSHED reports the end of the flush.
  if (valid()) guarded("flush_cache", [&] { impl->handle.flush_cache(); });
}

void KodTorrent::addUrlSeed(const std::string &url) const
{
  if (valid()) guarded("add_url_seed", [&] { impl->handle.add_url_seed(url); });
}

void KodTorrent::removeUrlSeed(const std::string &url) const
{
  if (valid()) guarded("remove_url_seed", [&] { impl->handle.remove_url_seed(url); });
}

std::vector<std::string> KodTorrent::urlSeeds() const
{
  std::vector<std::string> out;
  if (valid())
    guarded("url_seeds",
            [&]
            {
              for (const std::string &u : impl->handle.url_seeds()) out.push_back(u);
            });
  return out;
}

void KodTorrent::addTracker(const std::string &url) const
{
  if (valid()) guarded("add_tracker", [&] { impl->handle.add_tracker(lt::announce_entry(url)); });
}

void KodTorrent::clearPeers() const
{
  if (!valid()) return;
  lt::torrent_handle handle = impl->handle; // the engine's call is not const
  guarded("clear_peers", [&] { handle.clear_peers(); });
}

void KodTorrent::reannounce() const
{
  if (!valid()) return;
  // The tracker and DHT announces are guarded separately, so an exception in the first does not
  // skip the second.
  guarded("force_reannounce", [&] { impl->handle.force_reannounce(); });
  lt::torrent_handle handle = impl->handle; // the engine's call is not const
  guarded("force_dht_announce", [&] { handle.force_dht_announce(); });
}

void KodTorrent::connectPeer(uint32_t address, uint16_t port) const
{
  if (valid()) guarded("connect_peer", [&] { impl->handle.connect_peer(lt::tcp::endpoint(lt::address_v4(address), port)); });
}

// ---- settings

KodSettings &KodSettings::setInt(const std::string &name, int64_t value)
{
  // Appended without looking for an earlier item of the same name. Both stay in the list, and
  // fill() lets the later one win.
  list.push_back({name, Item::INT, value, {}});
  return *this;
}

KodSettings &KodSettings::setBool(const std::string &name, bool value)
{
  list.push_back({name, Item::BOOL, value ? 1 : 0, {}});
  return *this;
}

KodSettings &KodSettings::setText(const std::string &name, const std::string &value)
{
  list.push_back({name, Item::TEXT, 0, value});
  return *this;
}

// ---- session

struct KodSession::Impl
{
  std::unique_ptr<lt::session> session;
  // These three are written by the thread that pops alerts and read by whichever thread calls
  // totals(), hence atomic. Each is atomic by itself, not the three as one sample.
  std::atomic<int64_t> downloaded{0};
  std::atomic<int64_t> uploaded{0};
  std::atomic<int64_t> sampledUs{0};
  KoEvent statsArrived;
  // Positions of the two counters in the engine's statistics, -1 until looked up or when the
  // engine does not know the name.
  int recvPayload = -1;
  int sentPayload = -1;
  // The thread that pops the alerts (the dispatcher's), and the alerts it
  // popped while it waited for figures itself: handed out first at its next
  // popAlerts.
  std::atomic<std::thread::id> popper{};
  // Needs no lock: totals() adds to it only after finding that it runs on the popper thread, and
  // popAlerts() empties it on the thread it has just recorded as popper.
  std::vector<KodAlert> held;

  void popInto(std::vector<KodAlert> &out);
};

lt::session &kod_lt_session(KodSession &session)
{
  return *session.native().session;
}

KodSession::KodSession(const KodSessionConfig &config) : impl(std::make_unique<Impl>())
{
  Pack pack;
  pack.set_str(Pack::user_agent, config.userAgent);
  pack.set_str(Pack::peer_fingerprint, lt::generate_fingerprint(config.clientId, config.version[0], config.version[1],
                                                                config.version[2], config.version[3]));
  pack.set_int(Pack::alert_mask, int(static_cast<uint32_t>(ALERT_MASK)));
  // The engine takes one port per interface and tries the next ones when it
  // is taken: a range is its first port and the number of retries.
  char listen[96];
  snprintf(listen, sizeof(listen), "%s:%u", config.listenInterface.c_str(), unsigned(config.portFrom));
  pack.set_str(Pack::listen_interfaces, listen);
  // Ports 6881 to 6889 give the first port and 8 retries, nine ports in all. An end at or below
  // the start means a single port and no retry.
  pack.set_int(Pack::max_retry_port_bind, config.portTo > config.portFrom ? config.portTo - config.portFrom : 0);
  pack.set_bool(Pack::enable_dht, config.dht);
  pack.set_str(Pack::dht_bootstrap_nodes, config.dhtRouter);
  pack.set_bool(Pack::enable_lsd, config.lsd);
  pack.set_bool(Pack::enable_upnp, config.portMapping);
  pack.set_bool(Pack::enable_natpmp, config.portMapping);
  // Two disk threads, not the engine's ten: pieces from a web seed arrive
  // in file order, so the threads write the same file, and every buffered
  // write takes the file's lock, on which the waiting threads spin. Ten of
  // them doubled a download's processor time; one cannot keep up with
  // loopback. A configured aio_threads still wins.
  pack.set_int(Pack::aio_threads, DISK_THREADS);
  // The caller's settings go in last, so an item named there replaces whatever was put in the pack
  // above, the encryption values included.
  fill(pack, config.encryption);
  fill(pack, config.settings);

  // No default extensions: only those asked for below.
  lt::session_params params(std::move(pack), std::vector<std::shared_ptr<lt::plugin>>{});
  impl->session = std::make_unique<lt::session>(std::move(params));
  // The engine consults an extension when a torrent is added, so they are registered here, before
  // a torrent can exist in the session.
  if (config.peerExchange) impl->session->add_extension(&lt::create_ut_pex_plugin);
  if (config.metadataExchange) impl->session->add_extension(&lt::create_ut_metadata_plugin);
  if (config.trackerExchange) KoDebug::out("libtorrent tracker exchange doesn't exist, skipped");
  if (config.smartBan) impl->session->add_extension(&lt::create_smart_ban_plugin);
  if (config.limitLocalPeers)
  {
    // Every address in the global class alone: the engine's default filter
    // puts local networks in a class the rate limits do not reach.
    const uint32_t global = 1u << static_cast<uint32_t>(lt::session::global_peer_class_id);
    lt::ip_filter filter;
    // The value of a range is a bit mask of peer classes, hence the shift by the class id above. A
    // range cannot span both address families, so IPv4 and IPv6 get a rule each.
    filter.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
    filter.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
    impl->session->set_peer_class_filter(filter);
  }

  // Looked up once, as the positions do not change while the program runs. For an unknown name the
  // index is negative, popInto() skips the counter, and the total stays at 0.
  impl->recvPayload = lt::find_metric_idx("net.recv_payload_bytes");
  impl->sentPayload = lt::find_metric_idx("net.sent_payload_bytes");
}

KodSession::~KodSession()
{
  // session is the first member of Impl and would otherwise be destroyed last, after the event and
  // the held alerts. Its destructor waits for the engine to shut down, so this may take a while.
  impl->session.reset();
}

void KodSession::apply(const KodSettings &settings)
{
  // The pack holds just the settings named here, and the engine leaves the others as they are. A
  // download limit still brings its two derived values along.
  Pack pack;
  fill(pack, settings);
  impl->session->apply_settings(std::move(pack));
}

void KodSession::setDht(bool on, const std::string &router)
{
  Pack pack;
  // The router goes in the same pack as the switch, so the bootstrap nodes are known when the DHT
  // starts. Switching it off leaves the stored router alone.
  if (on) pack.set_str(Pack::dht_bootstrap_nodes, router);
  pack.set_bool(Pack::enable_dht, on);
  impl->session->apply_settings(std::move(pack));
}

void KodSession::setLsd(bool on)
{
  Pack pack;
  pack.set_bool(Pack::enable_lsd, on);
  impl->session->apply_settings(std::move(pack));
}

KodEncryption KodSession::encryption() const
{
  const Pack pack = impl->session->get_settings();
  KodEncryption e;
  e.outgoing = pack.get_int(Pack::out_enc_policy);
  e.incoming = pack.get_int(Pack::in_enc_policy);
  e.level = pack.get_int(Pack::allowed_enc_level);
  e.preferRc4 = pack.get_bool(Pack::prefer_rc4);
  return e;
}

void KodSession::setEncryption(const KodEncryption &encryption)
{
  Pack pack;
  fill(pack, encryption);
  impl->session->apply_settings(std::move(pack));
}

int64_t KodSession::intSetting(const std::string &name) const
{
  const int i = settingIndex(name, Pack::int_type_base);
  // An unknown name, or one of another kind, gives 0, which a caller cannot tell from a real 0;
  // the log line from settingIndex() is the sole difference.
  return i < 0 ? 0 : impl->session->get_settings().get_int(i);
}

bool KodSession::boolSetting(const std::string &name) const
{
  const int i = settingIndex(name, Pack::bool_type_base);
  return i < 0 ? false : impl->session->get_settings().get_bool(i);
}

std::string KodSession::textSetting(const std::string &name) const
{
  const int i = settingIndex(name, Pack::string_type_base);
  return i < 0 ? std::string() : impl->session->get_settings().get_str(i);
}

uint16_t KodSession::listenPort() const
{
  return impl->session->listen_port();
}

void KodSession::totals(int64_t &downloaded, int64_t &uploaded, int waitMs, int64_t *sampledUs)
{
  // Reset before the request is posted: the other way round, figures arriving in between would
  // have their signal wiped, and the wait below would run to its end.
  impl->statsArrived.reset();
  impl->session->post_session_stats();
  // With waitMs at 0 neither branch runs: the figures are requested for later and the last known
  // ones are returned at once.
  if (waitMs > 0 && impl->popper.load() == std::this_thread::get_id())
  {
    // Called from a handler on the alert thread: nobody else pops the
    // figures' alert, so it is popped here and the alerts that come with it
    // wait for the thread's next pass.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!impl->statsArrived.check())
    {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // wait_for_alert returns for whatever alert comes first and popInto() takes all that are
      // queued, so several rounds may pass before the figures arrive. The remaining time is worked
      // out anew in each round to keep the total within waitMs.
      if (impl->session->wait_for_alert(left)) impl->popInto(impl->held);
    }
  }
  else if (waitMs > 0)
    impl->statsArrived.wait(waitMs);
  // After a timeout these are the figures of an earlier sample, or 0 if there was none yet;
  // sampledUs lets the caller see whether the sample is a new one.
  downloaded = impl->downloaded;
  uploaded = impl->uploaded;
  if (sampledUs) *sampledUs = impl->sampledUs;
}

bool KodSession::waitForAlert(int ms)
{
  // The alert stays in the engine's queue; popAlerts() has to be called to take it out.
  return impl->session->wait_for_alert(lt::milliseconds(ms)) != nullptr;
}

KodTorrent KodSession::addTorrent(KodAddTorrent &params, std::string &error)
{
  if (!params.info)
  {
    error = "no torrent";
    return KodTorrent();
  }
  lt::add_torrent_params atp;
  if (!params.resumeData.empty())
  {
    lt::error_code ec;
    atp = lt::read_resume_data(lt::span<const char>(params.resumeData.data(), std::ptrdiff_t(params.resumeData.size())), ec);
    if (ec)
    {
      // Unreadable resume data does not fail the call. The torrent is added without it, and the
      // caller learns the reason from resumeRejected.
      params.resumeRejected = ec.message();
      // Back to blank parameters, so that nothing read before the error remains in them.
      atp = lt::add_torrent_params();
    }
  }
  const std::shared_ptr<lt::torrent_info> ti = params.info->native().ti;
  // Resume data of another torrent: the engine would refuse the torrent
  // itself, while it only has to check the files.
  if (atp.info_hashes.has_v1() && atp.info_hashes != ti->info_hashes())
  {
    params.resumeRejected = "mismatching info-hash";
    atp = lt::add_torrent_params();
  }
  atp.ti = ti;
  atp.save_path = params.savePath;
  // Seeds, priorities and renames recorded in the resume data are dropped: priorities come from
  // params, and file names from the metadata object, which rename() has already changed.
  atp.url_seeds.clear();
  atp.file_priorities.clear();
  for (int priority : params.filePriorities) atp.file_priorities.push_back(lt::download_priority_t(uint8_t(priority)));
  atp.renamed_files.clear();
  // Pieces are claimed only on top of resume data that was accepted. Without it the engine checks
  // the files itself.
  if (params.checkUnclaimed && !params.resumeData.empty() && params.resumeRejected.empty())
    params.claimedOnDisk = kod_claim_pieces_on_disk(*ti, atp);
  // A torrent of the session already belongs to another project: sharing
  // its handle would let two actions pause, stop and remove each other's.
  atp.flags = lt::torrent_flags::duplicate_is_error | (params.paused ? lt::torrent_flags::paused : lt::torrent_flags_t{});
  lt::error_code ec;
  // The flags above were assigned, not added to, which drops the engine's defaults.
  // Auto-management is among them, so the engine's own queue does not pause or resume this
  // torrent.
  lt::torrent_handle handle = impl->session->add_torrent(std::move(atp), ec);
  // Released whether or not the add succeeded, so params.info is empty after the call. On success
  // the torrent keeps the metadata alive through its own shared pointer.
  params.info.reset();
  if (ec)
  {
    error = ec.message();
    return KodTorrent();
  }
  return kod_torrent(handle);
}

void KodSession::removeTorrent(const KodTorrent &torrent)
{
  const lt::torrent_handle handle = kod_torrent_handle(torrent);
  // No delete option is passed, so the files stay on disk. For a torrent that is already gone the
  // engine throws, which ends as a log line. TORRENT_REMOVED reports the removal.
  guarded("remove_torrent", [&] { impl->session->remove_torrent(handle); });
}

size_t KodSession::torrentCount()
{
  return impl->session->get_torrents().size();
}

void KodSession::popAlerts(std::vector<KodAlert> &out)
{
  // Recorded at every call, so totals() can tell whether it runs on this thread and has to pop for
  // itself.
  impl->popper = std::this_thread::get_id();
  // The held alerts were popped earlier, so they go out ahead of the new ones to keep the engine's
  // order.
  out.insert(out.end(), std::make_move_iterator(impl->held.begin()), std::make_move_iterator(impl->held.end()));
  impl->held.clear();
  impl->popInto(out);
}

void KodSession::Impl::popInto(std::vector<KodAlert> &out)
{
  std::vector<lt::alert *> alerts;
  session->pop_alerts(&alerts);
  // Everything is copied now: the engine reuses the alerts' memory at its
  // next pop.
  for (const lt::alert *a : alerts)
  {
    if (const auto *s = lt::alert_cast<lt::session_stats_alert>(a))
    {
      // Statistics alerts end here and are not passed on to the caller. The event is set after the
      // figures are stored, so a thread woken in totals() reads the new ones.
      const auto counters = s->counters();
      if (recvPayload >= 0 && recvPayload < int(counters.size())) downloaded = counters[recvPayload];
      if (sentPayload >= 0 && sentPayload < int(counters.size())) uploaded = counters[sentPayload];
      // Time on the engine's clock, not the time of day: fit for the span between two samples, not
      // for a date.
      sampledUs = std::chrono::duration_cast<std::chrono::microseconds>(s->timestamp().time_since_epoch()).count();
      statsArrived.set();
      continue;
    }
    KodAlert k;
    const lt::alert_category_t category = a->category();
    // True when the alert has a category and none outside PROGRESS. Such alerts come in large
    // numbers, so the cost of building their text is saved and message stays empty.
    k.progressOnly = category != lt::alert_category_t{} && !(category & ~PROGRESS);
    if (!k.progressOnly) k.message = a->message();
    // torrent_alert is a base class of many alerts, so it takes a dynamic_cast; alert_cast matches
    // one exact alert type.
    if (const auto *t = dynamic_cast<const lt::torrent_alert *>(a))
    {
      k.torrentAlert = true;
      k.torrent = kod_torrent(t->handle);
    }
    // An alert that matches no branch still goes out, with its default kind and its message. A
    // failed add does too, with the error filled in but without TORRENT_ADDED.
    if (const auto *x = lt::alert_cast<lt::add_torrent_alert>(a))
    {
      if (x->error)
        copyError(k, x->error);
      else
        k.kind = KodAlert::TORRENT_ADDED;
    }
    else if (const auto *x = lt::alert_cast<lt::torrent_removed_alert>(a))
    {
      k.kind = KodAlert::TORRENT_REMOVED;
      // The handle may be invalid by now, in which case infoHash() gives zeros, so the hash is
      // taken from the alert.
      k.removedHash = kod_info_hash(x->info_hashes);
    }
    else if (lt::alert_cast<lt::torrent_paused_alert>(a))
      k.kind = KodAlert::TORRENT_PAUSED;
    else if (lt::alert_cast<lt::torrent_resumed_alert>(a))
      k.kind = KodAlert::TORRENT_RESUMED;
    else if (const auto *x = lt::alert_cast<lt::state_changed_alert>(a))
    {
      k.kind = KodAlert::STATE_CHANGED;
      k.state = int32_t(x->state);
      k.prevState = int32_t(x->prev_state);
    }
    else if (const auto *x = lt::alert_cast<lt::save_resume_data_alert>(a))
    {
      k.kind = KodAlert::SAVE_RESUME_DATA;
      // Encoded in the form that read_resume_data() in addTorrent() takes back.
      k.resumeData = lt::write_resume_data_buf(x->params);
    }
    else if (const auto *x = lt::alert_cast<lt::save_resume_data_failed_alert>(a))
    {
      k.kind = KodAlert::SAVE_RESUME_DATA_FAILED;
      copyError(k, x->error);
    }
    else if (const auto *x = lt::alert_cast<lt::fastresume_rejected_alert>(a))
    {
      k.kind = KodAlert::FASTRESUME_REJECTED;
      copyError(k, x->error);
      k.filePath = x->file_path();
    }
    else if (const auto *x = lt::alert_cast<lt::file_completed_alert>(a))
    {
      k.kind = KodAlert::FILE_COMPLETED;
      k.fileIndex = int32_t(static_cast<int>(x->index));
    }
    else if (const auto *x = lt::alert_cast<lt::file_error_alert>(a))
    {
      k.kind = KodAlert::FILE_ERROR;
      copyError(k, x->error);
      k.filePath = x->filename();
    }
    else if (lt::alert_cast<lt::cache_flushed_alert>(a))
      k.kind = KodAlert::CACHE_FLUSHED;
    else if (const auto *x = lt::alert_cast<lt::url_seed_alert>(a))
    {
      k.kind = KodAlert::URL_SEED_FAILED;
      k.url = x->server_url();
      k.errorValue = x->error.value();
      // A seed can fail with an error code or with a message the server sent; the code's text is
      // preferred. If both are empty, the alert's whole text is used.
      k.errorMessage = x->error ? x->error.message() : std::string(x->error_message());
      if (k.errorMessage.empty()) k.errorMessage = x->message();
    }
    else if (const auto *x = lt::alert_cast<lt::peer_ban_alert>(a))
    {
      // The alert names the peer by address and port, which are copied as they are; telling
      // whether they belong to a web seed is left to the receiver.
      k.kind = KodAlert::PEER_BANNED;
      k.peerAddress = x->endpoint.address().to_string();
      k.peerPort = x->endpoint.port();
    }
    else if (const auto *x = lt::alert_cast<lt::peer_error_alert>(a))
    {
      k.kind = KodAlert::PEER_ERROR;
      k.peerAddress = x->endpoint.address().to_string();
      k.peerPort = x->endpoint.port();
      copyError(k, x->error);
    }
    out.push_back(std::move(k));
  }
}
