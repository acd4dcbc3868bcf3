// Asynchronous reads: 64 request slots over aio_read, a mask of free slots
// under one lock, and the file-layer hooks for opens, closes and read errors.
// What the page cache already holds of a request is copied at once (see
// aux_/asyncReadCached.h); only the rest goes to aio_read.
#include <osApiWrappers/asyncRead.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/aux_/asyncReadCached.h>
#include <osApiWrappers/aux_/fileHooks.h>

#include <aio.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
enum
{
  SLOT_COUNT = 64,
  CHUNK_SIZE = 2048,
};

struct AsyncSlot
{
  aiocb cb;
  int code; // -1 pending, -2 served from the cache and not yet collected, 0 idle or collected, else the error of the last request
  int cached; // bytes of the request served from the cache, ahead of what cb reads
};

AsyncSlot ovPool[SLOT_COUNT];
uint64_t free_mask = ~uint64_t(0);
bool slot_cs_inited = false;
WinCritSec &slot_cs()
{
  static WinCritSec cs;
  slot_cs_inited = true;
  return cs;
}

// The file hooks speak of FILE*; here the value they receive is the descriptor.
FILE *hook_file(int fd)
{
  return (FILE *)(intptr_t)fd;
}

bool submit(AsyncSlot &s)
{
  for (;;)
  {
    if (aio_read(&s.cb) == 0) return true;
    if (errno == EAGAIN) continue;
    if (!(zar_on_read_error_cb && zar_on_read_error_cb(hook_file(s.cb.aio_fildes), (long)s.cb.aio_offset, (int)s.cb.aio_nbytes)))
      return false;
  }
}
} // namespace

extern "C" int zfa_open_for_read(const char *name, int)
{
  int fd = name ? open(name, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0)
  {
    if (zar_on_file_not_found) zar_on_file_not_found(name);
    return 0;
  }
  if (zar_on_file_open) zar_on_file_open(name, hook_file(fd));
  return fd;
}

extern "C" void zfa_close(int fd)
{
  if (!fd) return;
  close(fd);
  if (zar_on_file_close) zar_on_file_close(hook_file(fd));
}

extern "C" int zfa_chunk_size(const char *)
{
  return CHUNK_SIZE;
}

extern "C" int zfa_file_length(int fd)
{
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  return (int)st.st_size;
}

extern "C" int zfa_alloc_asyncdata()
{
  WinAutoLock lock(slot_cs());
  if (!free_mask)
  {
    __log_set_ctx(__FILE__, __LINE__);
    debug("no more free handles");
    return -1;
  }
  int slot = __builtin_ctzll(free_mask);
  free_mask &= ~(uint64_t(1) << slot);
  return slot;
}

extern "C" void zfa_free_asyncdata(int slot)
{
  if (slot < 0 || slot >= SLOT_COUNT)
  {
    __log_set_ctx(__FILE__, __LINE__);
    debug("incorrect handle: %d", slot);
    return;
  }
  if (!slot_cs_inited) return;
  WinAutoLock lock(slot_cs());
  if (free_mask & (uint64_t(1) << slot))
  {
    __log_set_ctx(__FILE__, __LINE__);
    debug("already freed handle: %d", slot);
    return;
  }
  if (ovPool[slot].code < 0) ZAR_ASSERT_FAIL("ovPool[data_handle].code >= 0");
  free_mask |= uint64_t(1) << slot;
  ovPool[slot].code = 0;
}

extern "C" bool zfa_read_async(int fd, int slot, int offset, void *buf, int size)
{
  if (!(slot >= 0 && slot < SLOT_COUNT))
  {
    ZAR_ASSERT_FAIL("asyncdata_handle>=0 && asyncdata_handle<64");
    return false;
  }
  AsyncSlot &s = ovPool[slot];
  if (s.code < 0)
  {
    ZAR_ASSERT_FAIL("ovPool[asyncdata_handle].code >= 0");
    return false;
  }
  s.cached = zfa_aux::cached_reads() && size > 0 ? zfa_aux::read_cached(fd, buf, size, offset) : 0;
  if (s.cached == size && size > 0)
  {
    s.code = -2;
    return true;
  }
  memset(&s.cb, 0, sizeof(s.cb));
  s.cb.aio_fildes = fd;
  s.cb.aio_buf = (char *)buf + s.cached;
  s.cb.aio_nbytes = (size_t)(size - s.cached);
  s.cb.aio_offset = offset + s.cached;
  s.cb.aio_sigevent.sigev_notify = SIGEV_NONE;
  s.code = -1;
  if (submit(s)) return true;
  s.code = errno ? errno : EIO;
  return false;
}

extern "C" bool zfa_check_complete(int slot, int &bytes)
{
  if (!(slot >= 0 && slot < SLOT_COUNT))
  {
    ZAR_ASSERT_FAIL("asyncdata_handle>=0 && asyncdata_handle<64");
    bytes = -1;
    return true;
  }
  AsyncSlot &s = ovPool[slot];
  if (s.code == 0)
  {
    bytes = 0;
    return true;
  }
  if (s.code == -2)
  {
    s.code = 0;
    bytes = s.cached;
    return true;
  }
  if (s.code != -1)
  {
    // Collected before: the request's status may not be asked twice.
    bytes = s.code == ECANCELED ? 0 : -1;
    return true;
  }
  int err = aio_error(&s.cb);
  if (err == EINPROGRESS)
  {
    bytes = 0;
    return false;
  }
  ssize_t n = aio_return(&s.cb);
  s.code = err;
  if (err == 0)
  {
    bytes = (int)n + s.cached;
    return true;
  }
  if (err == ECANCELED)
  {
    bytes = 0;
    return true;
  }
  errno = err;
  if (zar_on_read_error_cb && zar_on_read_error_cb(hook_file(s.cb.aio_fildes), (long)s.cb.aio_offset, (int)s.cb.aio_nbytes))
  {
    s.code = -1;
    if (submit(s))
    {
      bytes = 0;
      return false;
    }
    s.code = err;
  }
  bytes = -1;
  return true;
}
