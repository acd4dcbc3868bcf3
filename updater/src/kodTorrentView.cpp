// The plugins' view of a libtorrent torrent, read on the engine's network
// thread, and the engine plugin that ticks them. See kodTorrentView.h.
//
// Connections and their web seed addresses are read from the engine's own
// torrent object: its public peer list knows no addresses of web seeds.
// The web seed list and the seed changes go through the handle: made on the
// engine's own thread, the engine runs such a call in place (it dispatches
// it, and the wait that follows finds it done), so nothing waits here.
#include "kodTorrentView.h"
#include "kodTorrentLt.h"
#include "koDebug.h"

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection.hpp>
#include <libtorrent/torrent.hpp>
#include <libtorrent/web_connection_base.hpp>

#include <algorithm>

namespace
{
template<class F> void guarded(const char *what, F &&f)
{
  try
  {
    f();
  }
  catch (const std::exception &e)
  {
    KoDebug::out("libtorrent error: %s (%s)", e.what(), what);
  }
}

class LtTorrentView final : public KodTorrentView
{
public:
  explicit LtTorrentView(lt::torrent_handle handle) : handle(std::move(handle)) {}

  // The engine's torrent and connection classes export no type
  // information: the sanitizer's dynamic type checks cannot reach them.
  __attribute__((no_sanitize("vptr"))) int32_t state() override
  {
    const std::shared_ptr<lt::torrent> t = handle.native_handle();
    return t ? int32_t(t->state()) : -1;
  }

  __attribute__((no_sanitize("vptr"))) bool paused() override
  {
    const std::shared_ptr<lt::torrent> t = handle.native_handle();
    return t && t->is_torrent_paused();
  }

  __attribute__((no_sanitize("vptr"))) std::vector<KodTorrentConnection> connections() override
  {
    std::vector<KodTorrentConnection> out;
    const std::shared_ptr<lt::torrent> t = handle.native_handle();
    if (!t) return out;
    std::vector<std::string> listed;
    for (lt::peer_connection *p : *t)
    {
      if (!p || p->is_disconnecting()) continue;
      KodTorrentConnection c;
      if (p->type() == lt::connection_type::url_seed)
      {
        c.urlSeed = true;
        c.url = static_cast<const lt::web_connection_base *>(p)->url();
        // A connection of a folder torrent ends its seed's address with the
        // "/" the list lacks: it is named as listed.
        if (listed.empty()) listed = webSeeds();
        if (std::find(listed.begin(), listed.end(), c.url) == listed.end() && !c.url.empty() && c.url.back() == '/')
        {
          const std::string bare = c.url.substr(0, c.url.size() - 1);
          if (std::find(listed.begin(), listed.end(), bare) != listed.end()) c.url = bare;
        }
      }
      const int rate = p->statistics().download_payload_rate();
      c.payloadDownRate = rate > 0 ? uint32_t(rate) : 0;
      out.push_back(std::move(c));
    }
    return out;
  }

  std::vector<std::string> webSeeds() override
  {
    std::vector<std::string> out;
    guarded("url_seeds",
            [&]
            {
              for (const std::string &s : handle.url_seeds()) out.push_back(s);
            });
    return out;
  }

  void addUrlSeed(const std::string &url) override
  {
    guarded("add_url_seed", [&] { handle.add_url_seed(url); });
  }

  void removeUrlSeed(const std::string &url) override
  {
    guarded("remove_url_seed", [&] { handle.remove_url_seed(url); });
  }

private:
  lt::torrent_handle handle;
};

class TickerPlugin final : public lt::torrent_plugin
{
public:
  explicit TickerPlugin(std::shared_ptr<KodTorrentTicker> ticker) : ticker(std::move(ticker)) {}
  void tick() override { ticker->tick(); }
  bool on_pause() override
  {
    ticker->paused();
    return false; // the engine pauses the torrent itself
  }

private:
  std::shared_ptr<KodTorrentTicker> ticker;
};
} // namespace

std::shared_ptr<KodTorrentView> kod_torrent_view(const KodTorrent &torrent)
{
  if (!torrent.get()) return nullptr;
  return std::make_shared<LtTorrentView>(kod_torrent_handle(torrent));
}

void kod_add_plugin(const KodTorrent &torrent, std::shared_ptr<KodTorrentTicker> ticker)
{
  if (!torrent.valid() || !ticker) return;
  lt::torrent_handle handle = kod_torrent_handle(torrent);
  guarded("add_extension",
          [&]
          {
            handle.add_extension([ticker](const lt::torrent_handle &, lt::client_data_t)
                                 { return std::shared_ptr<lt::torrent_plugin>(std::make_shared<TickerPlugin>(ticker)); });
          });
}
