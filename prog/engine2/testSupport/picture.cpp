// Made pictures and the all-or-nothing file write shared by the writers.
#include <testSupport/picture.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace testsupport
{
void Picture::set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
  uint8_t *p = at(x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

namespace
{
uint32_t mix(uint32_t v)
{
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}
} // namespace

// Each pixel depends only on its cell, the seed and the options, so the same arguments give the
// same picture.
Picture made_picture(int w, int h, const MadePictureOptions &o)
{
  Picture p(w, h);
  // A block size of zero or less counts as 1, which avoids a division by zero.
  const int block = o.block > 0 ? o.block : 1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      uint32_t cell = uint32_t(x / block) * 7919u + uint32_t(y / block) * 104729u;
      uint32_t v = mix(cell ^ mix(o.seed));
      // The remainder leaves at most o.colours different values; mixing again spreads them over
      // the colour range.
      if (o.colours > 0) v = mix(v % uint32_t(o.colours) + o.seed);
      uint8_t r = uint8_t(v), g = uint8_t(v >> 8), b = uint8_t(v >> 16);
      if (o.grey) g = b = r;
      uint8_t a = 255;
      // Uses the top byte, which the colours do not; about a third of its values make the cell
      // transparent.
      if (o.alpha && (v >> 24) % 3 == 0) a = 0;
      p.set(x, y, r, g, b, a);
    }
  return p;
}

bool write_output_file(const std::string &path, const Bytes &data, std::string *err)
{
  auto fail = [&](const std::string &what, const std::string &tmp)
  {
    // Saved first, since unlink can change errno.
    int e = errno;
    if (!tmp.empty()) unlink(tmp.c_str());
    if (err) *err = what + " " + path + ": " + strerror(e);
    return false;
  };
  // The temporary file lies beside the target, so rename replaces it in one step on the same file
  // system; the process id keeps parallel runs apart.
  std::string tmp = path + ".part" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create", "");
  size_t done = 0;
  while (done < data.size())
  {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
    {
      // A write of 0 bytes sets no errno, so one is supplied for the message.
      if (n == 0) errno = EIO;
      int e = errno;
      close(fd);
      errno = e;
      return fail("cannot write", tmp);
    }
    done += size_t(n);
  }
  // Some write errors appear only at close, so it is checked before the old file is replaced.
  if (close(fd) != 0) return fail("cannot write", tmp);
  if (rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot rename onto", tmp);
  return true;
}
} // namespace testsupport
