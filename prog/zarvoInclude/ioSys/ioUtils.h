// Stream copy helpers: zero filling, stream to stream and file to stream, in
// 32 KiB pieces through a buffer on the stack. A source that runs short
// throws (the input stream's own exception, or "read error" for a file); no
// byte that was not read is ever written.
#pragma once

#include <ioSys/genIo.h>

// Writes `count` zero bytes; nothing for 0 or less.
void write_zeros(IGenSave &cwr, int count);
void copy_stream_to_stream(IGenLoad &from, IGenSave &to, int size);
// From an open file (file_ptr_t of the file layer), `size` bytes, or the
// whole file (zf_length) from its current position.
void copy_file_to_stream(void *fp, IGenSave &to, int size);
void copy_file_to_stream(void *fp, IGenSave &to);
// Opens the file, copies it whole and closes it; "file not found" when it
// cannot be opened.
void copy_file_to_stream(const char *fname, IGenSave &to);
