// Stopping a CivetWeb server without waiting out its listener.
//
// CivetWeb's listening thread sees a stop request only when its poll wakes,
// which without traffic takes up to two seconds. The status server and the
// tests' fake services both stop through here.
#pragma once

struct mg_context;

// mg_stop, with connections to the server's IPv4 loopback port while it
// stops so that the listener wakes at once. A server without such a port is
// stopped plainly.
void stop_civetweb_promptly(mg_context *ctx);
