// The plain file checksum and the switch between the twins. See
// kodFileCrc.h.
#include "kodFileCrc.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Small enough that the bytes the kernel copies in are still in the core's
// cache when crc32 reads them.
constexpr size_t READ_CHUNK = 64 << 10;

unsigned defaultThreads()
{
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(cores, 4u);
}

std::atomic<unsigned> crcThreads{defaultThreads()};
std::atomic<uint64_t> crcMinRange{uint64_t(2) << 20};
} // namespace

void kod_set_crc_threads(unsigned threads, uint64_t minRange)
{
  crcThreads = threads == 0 ? 1 : threads;
  crcMinRange = minRange == 0 ? 1 : minRange;
}

unsigned kod_crc_threads()
{
  return crcThreads;
}

uint64_t kod_crc_min_range()
{
  return crcMinRange;
}

bool kod_file_crc(const KoPath &path, uint32_t &crc)
{
  const unsigned threads = crcThreads;
  if (threads > 1) return kod_file_crc_threaded(path, crc, threads, crcMinRange);
  return kod_file_crc_plain(path, crc);
}

bool kod_file_crc_plain(const KoPath &path, uint32_t &crc)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char> buf(READ_CHUNK);
  uLong value = crc32(0L, Z_NULL, 0);
  bool ok = true;
  for (;;)
  {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
    {
      ok = n == 0;
      break;
    }
    value = crc32(value, buf.data(), uInt(n));
  }
  close(fd);
  crc = uint32_t(value);
  return ok;
}
