// The libtorrent side of the downloader's engine adapter (kodTorrent.h):
// what its handles hold. Only the adapter's sources include this header;
// every other downloader file uses kodTorrent.h alone.
#pragma once

#include "kodTorrent.h"

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

struct KodTorrent::Impl
{
  lt::torrent_handle handle;
};

// Wraps an engine handle.
KodTorrent kod_torrent(const lt::torrent_handle &handle);
// The engine handle of a torrent; an invalid one for an empty KodTorrent.
lt::torrent_handle kod_torrent_handle(const KodTorrent &torrent);
// The info hash the downloader files a torrent under.
KodInfoHash kod_info_hash(const lt::info_hash_t &hashes);
// The engine session behind a KodSession.
lt::session &kod_lt_session(KodSession &session);
