// The cached-read path of the asynchronous reads: a request whose bytes are
// all in the page cache is served at once on the caller's thread, with no
// hand-off to the system's read thread and no wait for it; the rest of a
// request goes on to the asynchronous read as before. On by default; the
// switch lets a test run both paths on the same requests.
#pragma once

namespace zfa_aux
{
void set_cached_reads(bool on);
bool cached_reads();

// Reads what the page cache holds of [offset, offset + size) without
// waiting for the disk: the bytes read from the start (0 when the first
// page is not cached or the system cannot tell), never an error.
int read_cached(int fd, void *buf, int size, int offset);
} // namespace zfa_aux
