// Input-pulling inflate: zlib's inflate that asks a callback for more
// compressed bytes whenever its input runs dry, so one call can fill the
// whole output buffer while the compressed data arrives in pieces.
#pragma once

#include <zlib.h>

// Supplies input: sets strm->next_in / strm->avail_in (at least 1 byte) and
// returns non-zero, or returns 0 when no input is available now. It touches
// nothing else of the stream and must keep its buffer valid until inflateEx
// returns; unconsumed bytes stay described by next_in / avail_in.
typedef int (*inflate_fetch_cb)(void *ctx, void *strm);

// Same codes and stream life as inflate(), with these differences:
//  - a call that starts with avail_in 0 asks `fetch` first; without input it
//    returns Z_BUF_ERROR at once, without running the decoder;
//  - whenever decoding needs input and has none, `fetch` is asked and decoding
//    resumes; only inside a stored block, whose bytes are copied in runs, the
//    call ends with Z_OK and what it produced so far when the input at hand
//    runs out (the next call fetches and continues).
extern "C" int inflateEx(z_stream *strm, int flush, inflate_fetch_cb fetch, void *ctx);
