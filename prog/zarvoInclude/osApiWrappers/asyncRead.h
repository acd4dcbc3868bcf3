// Asynchronous reads of real files over POSIX asynchronous I/O: a file is a
// plain descriptor (0: no file) and each request uses one of 64 slots. A slot
// belongs to one thread between allocation and freeing; its owner polls until
// completion before freeing it and keeps the buffer alive until then.
#pragma once

extern "C"
{
  int zfa_open_for_read(const char *name, int reserved = 0);
  void zfa_close(int fd);
  int zfa_chunk_size(const char *name);
  int zfa_file_length(int fd);

  // The lowest free slot, or -1 ("no more free handles") when all 64 are taken.
  int zfa_alloc_asyncdata();
  void zfa_free_asyncdata(int slot);

  bool zfa_read_async(int fd, int slot, int offset, void *buf, int size);
  // True once the request is over: `bytes` is the count read, 0 when nothing
  // was pending or the request was cancelled, -1 after a read error.
  bool zfa_check_complete(int slot, int &bytes);
}
