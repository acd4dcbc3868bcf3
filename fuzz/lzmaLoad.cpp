// The LZMA load streams. The first byte picks the reader: bit 0 the buffered
// reader (exact reads that throw) instead of tryRead, bit 1 an open
// compressed length ended by ceaseReading (INT32_MAX, or with bit 5 just
// above OPEN_LENGTH), bits 2-4 the read size, bit 6 without bit 1 a
// compressed length 4096 bytes past the end of the source, so that
// ceaseReading's seek throws; the reader is then opened again over the
// source, as a caller that lost the throw would, and must leak nothing. The
// rest is the properties byte, the dictionary size and the coded data.
// Output past 64 MiB is not read: the input would have to be huge to carry
// it.
#include "fuzzTarget.h"
#include "openLengthSource.h"

#include <ioSys/lzmaDecIo.h>
#include <ioSys/memIo.h>

#include <memory>
#include <stdint.h>

ZARVO_FUZZ_TARGET(lzmaLoad)
{
  zfuzz::setup_engine();
  if (size < 1) return 0;
  const int mode = data[0];
  const int in_size = (int)size - 1;
  static const int read_sizes[8] = {1, 3, 64, 700, 2048, 2049, 4096, 65536};
  const int piece = read_sizes[(mode >> 2) & 7];

  const bool open = mode & 2;
  zfuzz::OpenLengthSource src(data + 1, in_size, open);
  const bool buffered = mode & 1;
  std::unique_ptr<LzmaLoadCB> z(buffered ? new BufferedLzmaLoadCB : new LzmaLoadCB);
  const bool past = !open && (mode & 64);
  z->open(src, open ? (mode & 32 ? (int)LzmaLoadCB::OPEN_LENGTH + 1 : INT32_MAX) : past ? in_size + 4096 : in_size);
  std::unique_ptr<char[]> buf(new char[piece]);
  int64_t total = 0;
  try
  {
    while (total < (64 << 20))
    {
      int got;
      if (buffered)
        z->read(buf.get(), piece), got = piece;
      else
        got = z->tryRead(buf.get(), piece);
      if (got <= 0) break;
      total += got;
    }
    if (open || past) z->ceaseReading();
  }
  catch (IGenLoad::LoadException &)
  {
  }
  if (src.tell() > in_size) zfuzz::fail("the source read past the compressed data");
  if (past)
  {
    src.seekto(0);
    z->open(src, in_size);
    try
    {
      z->tryRead(buf.get(), piece);
      z->ceaseReading();
    }
    catch (IGenLoad::LoadException &)
    {
    }
  }
  z->close();
  return 0;
}
