// The pack peers' plain read: one file range into memory with pread, as a
// loader without a read-ahead reader takes it.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench
{
// Fills `range` from file offset `start`; false when the file is shorter or
// cannot be read.
inline bool read_range(const std::string &path, uint32_t start, std::vector<char> &range)
{
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = true;
  for (uint32_t at = 0; ok && at < range.size();)
  {
    const ssize_t n = pread(fd, range.data() + at, range.size() - at, start + at);
    ok = n > 0;
    if (ok) at += uint32_t(n);
  }
  close(fd);
  return ok;
}
} // namespace bench
