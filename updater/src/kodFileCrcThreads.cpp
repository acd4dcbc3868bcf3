// The threaded twin of the file checksum: a large file is cut into equal
// ranges, each read with pread and checksummed on a thread of its own (the
// first on the caller's), and the range values are joined in file order
// with crc32_combine. Anything that does not go to plan (the file changed
// size under the readers, a range could not be read, no thread could be
// started) ends in the plain pass, so the value or the failure is always
// the plain twin's.
#include "kodFileCrc.h"

#include <zlib.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t READ_CHUNK = 64 << 10;

struct Range
{
  uint64_t start = 0, length = 0;
  uLong crc = 0;
  bool ok = false;
};

void crcRange(int fd, Range &r)
{
  std::vector<unsigned char> buf(READ_CHUNK);
  uLong value = crc32(0L, Z_NULL, 0);
  for (uint64_t done = 0; done < r.length;)
  {
    const size_t want = r.length - done < buf.size() ? size_t(r.length - done) : buf.size();
    const ssize_t n = pread(fd, buf.data(), want, off_t(r.start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return; // an error, or the file got shorter
    value = crc32(value, buf.data(), uInt(n));
    done += uint64_t(n);
  }
  r.crc = value;
  r.ok = true;
}
} // namespace

bool kod_file_crc_threaded(const KoPath &path, uint32_t &crc, unsigned threads, uint64_t minRange)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || threads < 2 || minRange == 0 || uint64_t(st.st_size) < 2 * minRange)
  {
    close(fd);
    return kod_file_crc_plain(path, crc);
  }
  const uint64_t size = uint64_t(st.st_size);
  const uint64_t count = size / minRange < threads ? size / minRange : threads;
  std::vector<Range> ranges(count);
  for (uint64_t i = 0; i < count; ++i)
  {
    ranges[i].start = size * i / count;
    ranges[i].length = size * (i + 1) / count - ranges[i].start;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(count - 1);
  for (uint64_t i = 1; i < count; ++i)
  {
    try
    {
      helpers.emplace_back(crcRange, fd, std::ref(ranges[i]));
    }
    catch (const std::system_error &)
    {
      crcRange(fd, ranges[i]);
    }
  }
  crcRange(fd, ranges[0]);
  for (std::thread &t : helpers) t.join();

  bool whole = true;
  uLong value = 0;
  for (const Range &r : ranges)
  {
    whole = whole && r.ok;
    value = &r == &ranges[0] ? r.crc : crc32_combine(value, r.crc, z_off_t(r.length));
  }
  // Bytes past the size it had at the start: the file grew while it was read.
  unsigned char extra;
  if (whole && pread(fd, &extra, 1, off_t(size)) != 0) whole = false;
  close(fd);
  if (!whole) return kod_file_crc_plain(path, crc);
  crc = uint32_t(value);
  return true;
}
