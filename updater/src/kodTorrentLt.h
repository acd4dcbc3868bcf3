// The libtorrent side of the downloader's engine adapter (kodTorrent.h):
// what its handles hold. Only the adapter's sources include this header;
// every other downloader file uses kodTorrent.h alone.
#pragma once

#include "kodTorrent.h"

#include <libtorrent/add_torrent_params.hpp>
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
// Claims in the resume data's pieces the wanted ones (of files of priority
// other than 0, or of all files without priorities) that it leaves out but
// whose written bytes under its save path match the torrent's hashes;
// returns how many it claimed.
int kod_claim_pieces_on_disk(const lt::torrent_info &ti, lt::add_torrent_params &atp);
