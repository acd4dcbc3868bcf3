// The zlib load streams. The first byte picks the reader: bit 0 raw deflate,
// bit 1 the buffered reader (exact reads that throw) instead of tryRead,
// bit 2 an open compressed length (above OPEN_LENGTH) ended by ceaseReading,
// bits 3-5 the read size. The rest is the compressed data. Deflate expands
// at most 1032 times, so a stream that hands out more is a fault.
#include "fuzzTarget.h"

#include <ioSys/memIo.h>
#include <ioSys/zlibIo.h>

#include <memory>
#include <stdint.h>

ZARVO_FUZZ_TARGET(zlibLoad)
{
  zfuzz::setup_engine();
  if (size < 1) return 0;
  const int mode = data[0];
  const int in_size = (int)size - 1;
  static const int read_sizes[8] = {1, 3, 64, 700, 2048, 2049, 4096, 65536};
  const int piece = read_sizes[(mode >> 3) & 7];
  const int64_t most = 1032 * (int64_t)in_size + 64;

  InPlaceMemLoadCB src(data + 1, in_size);
  const bool buffered = mode & 2;
  std::unique_ptr<ZlibLoadCB> z(buffered ? new BufferedZlibLoadCB : new ZlibLoadCB);
  z->open(src, mode & 4 ? INT32_MAX : in_size, mode & 1);
  std::unique_ptr<char[]> buf(new char[piece]);
  int64_t total = 0;
  try
  {
    for (;;)
    {
      int got;
      if (buffered)
        z->read(buf.get(), piece), got = piece;
      else
        got = z->tryRead(buf.get(), piece);
      if (got <= 0) break;
      total += got;
      if (total > most) zfuzz::fail("more output than deflate can encode");
    }
    if (mode & 4) z->ceaseReading();
  }
  catch (IGenLoad::LoadException &)
  {
  }
  if (src.tell() > in_size) zfuzz::fail("the source read past the compressed data");
  z->close();
  return 0;
}
