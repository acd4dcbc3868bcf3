// The size of web-seed requests, per torrent. A web seed cannot take a
// request back: an HTTP range, once asked, comes whole, pieces that peers
// brought meanwhile included. So while a BitTorrent peer can serve the
// torrent, a web seed is asked for a few pieces at a time (what it holds
// requested besides is a second of its rate), so what peers bring is not
// fetched twice, and the end of the download is not stuck behind a long
// range. Without a
// peer the session's largest web-seed request applies, so that a lone
// download still reads its web seed in long ranges.
//
// Runs on the engine's network thread (connection set-up and ticks), where
// it reads and sets the connections directly.
#include "kodTorrentLt.h"

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/torrent.hpp>

#include <algorithm>

namespace
{
// With peers about, a request spans about 256 KiB, but never more than four
// pieces nor less than one. Measured on a loopback swarm of ten with
// 256 KiB pieces: four pieces at a time left a client 8 % over the
// content, one piece 2 to 5 %, and halved the time from 99 % to done.
constexpr int FEW_BYTES = 256 << 10;
constexpr int FEW_PIECES_MAX = 4;

class WebSeedRequests final : public lt::torrent_plugin
{
public:
  WebSeedRequests(lt::torrent_handle handle, std::shared_ptr<const std::atomic<int>> largestBytes)
      : handle(std::move(handle)), largestBytes(std::move(largestBytes))
  {
  }

  // The engine's torrent and connection classes export no type
  // information: this file builds without the sanitizer's dynamic type
  // checks.
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle &pc) override
  {
    if (pc.type() != lt::connection_type::url_seed) return nullptr;
    const std::shared_ptr<lt::torrent> t = handle.native_handle();
    const std::shared_ptr<lt::peer_connection> p = pc.native_handle();
    if (t && p && t->valid_metadata()) size(*p, withPeers(*t) ? fewBlocks(*t) : largest(*t));
    return nullptr;
  }

  void tick() override
  {
    const std::shared_ptr<lt::torrent> t = handle.native_handle();
    if (!t || !t->valid_metadata()) return;
    // Any peer counts, even one with nothing for us yet: it may have soon.
    blocks = withPeers(*t) ? 0 : largest(*t);
    const int now = current(*t);
    for (lt::peer_connection *p : *t)
      if (p && !p->is_disconnecting() && p->type() == lt::connection_type::url_seed) size(*p, now);
  }

private:
  // Any peer counts, even one with nothing for us yet: it may have soon.
  static bool withPeers(lt::torrent &t)
  {
    for (lt::peer_connection *p : t)
      if (p && !p->is_disconnecting() && p->type() == lt::connection_type::bittorrent) return true;
    return false;
  }

  static int pieceBlocks(const lt::torrent &t) { return std::max(1, t.torrent_file().piece_length() / t.block_size()); }

  static int fewBlocks(const lt::torrent &t)
  {
    const int pieces = std::clamp(FEW_BYTES / std::max(1, t.torrent_file().piece_length()), 1, FEW_PIECES_MAX);
    return pieces * pieceBlocks(t);
  }

  int largest(const lt::torrent &t) const { return std::max(fewBlocks(t), largestBytes->load() / t.block_size()); }

  int current(const lt::torrent &t) const { return blocks > 0 ? blocks : fewBlocks(t); }

  // A request of `count` blocks at a time.
  static void size(lt::peer_connection &p, int count) { p.prefer_contiguous_blocks(count); }

  lt::torrent_handle handle;
  const std::shared_ptr<const std::atomic<int>> largestBytes;
  int blocks = 0; // 0: the few pieces
};
} // namespace

std::function<std::shared_ptr<lt::torrent_plugin>(const lt::torrent_handle &, lt::client_data_t)>
kod_web_seed_requests(std::shared_ptr<const std::atomic<int>> largestBytes)
{
  return [largestBytes](const lt::torrent_handle &handle, lt::client_data_t)
  { return std::shared_ptr<lt::torrent_plugin>(std::make_shared<WebSeedRequests>(handle, largestBytes)); };
}
