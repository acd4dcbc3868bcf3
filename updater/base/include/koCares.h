// DNS pre-resolution through c-ares.
//
// When the session has been given its own name servers, each transfer
// resolves its host through them instead of the system resolver and hands
// the addresses to libcurl as pre-resolved "host:port:address" entries.
#pragma once

#include <set>
#include <string>

struct curl_slist;

// Resolves the IPv4 addresses of each URL's host through `servers` (c-ares
// server strings: an address, optionally with a port) and returns libcurl's
// pre-resolved list, which the caller frees with curl_slist_free_all. Null
// when either set is empty, c-ares is unusable, the server list is refused or
// nothing was found; a failed lookup logs "<url>: <c-ares error>".
// The port of an entry is the URL's explicit port, otherwise the TCP port of
// its scheme ("https" without one), 443 for an unknown scheme. Blocks the
// calling thread until every lookup has ended; safe to call from several
// threads at once.
struct curl_slist *dns_resolve_cares(const std::set<std::string> &urls, const std::set<std::string> &servers);
