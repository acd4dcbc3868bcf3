// The cached-read path of the asynchronous reads (see
// osApiWrappers/aux_/asyncReadCached.h): preadv2 with RWF_NOWAIT copies
// what the page cache holds and refuses, instead of waiting, at the first
// page that would need the disk.
#include <osApiWrappers/aux_/asyncReadCached.h>

#include <atomic>
#include <errno.h>
#include <sys/uio.h>

namespace
{
std::atomic<bool> cached_on{true};
} // namespace

void zfa_aux::set_cached_reads(bool on)
{
  cached_on.store(on, std::memory_order_relaxed);
}

bool zfa_aux::cached_reads()
{
  return cached_on.load(std::memory_order_relaxed);
}

int zfa_aux::read_cached(int fd, void *buf, int size, int offset)
{
  int done = 0;
  while (done < size)
  {
    iovec v = {(char *)buf + done, (size_t)(size - done)};
    ssize_t n = preadv2(fd, &v, 1, (off_t)offset + done, RWF_NOWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; // not cached (EAGAIN), not supported, or the end of the file
    done += (int)n;
  }
  return done;
}
