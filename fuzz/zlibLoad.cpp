// The zlib load streams. The first byte picks the reader: bit 0 raw deflate,
// bit 1 the buffered reader (exact reads that throw) instead of tryRead,
// bit 2 an open compressed length ended by ceaseReading (INT32_MAX, or with
// bit 6 just above OPEN_LENGTH), bits 3-5 the read size, bit 6 without bit 2
// a compressed length that runs 4096 bytes past the end of the source. The
// rest is the compressed data. Deflate expands at most 1032 times, so a
// stream that hands out more is a fault.
#include "fuzzTarget.h"
#include "openLengthSource.h"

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

  const bool open = mode & 4;
  zfuzz::OpenLengthSource src(data + 1, in_size, open);
  const bool buffered = mode & 2;
  std::unique_ptr<ZlibLoadCB> z(buffered ? new BufferedZlibLoadCB : new ZlibLoadCB);
  const int length = open ? (mode & 64 ? ZlibLoadCB::OPEN_LENGTH + 1 : INT32_MAX) : mode & 64 ? in_size + 4096 : in_size;
  z->open(src, length, mode & 1);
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
    if (open) z->ceaseReading();
  }
  catch (IGenLoad::LoadException &)
  {
  }
  if (src.tell() > in_size) zfuzz::fail("the source read past the compressed data");
  z->close();
  return 0;
}
