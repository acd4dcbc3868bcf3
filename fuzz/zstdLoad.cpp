// The zstd load paths. The first byte picks one: bit 0 clear, the stream
// decoder z321_inflate_d from an input stream into a counting output; set,
// the one-shot z321_inflate into a 64 KiB buffer. The rest is the frame.
#include "countingSave.h"
#include "fuzzTarget.h"

#include <ioSys/memIo.h>
#include <ioSys/zstdIo.h>

#include <memory>

ZARVO_FUZZ_TARGET(zstdLoad)
{
  zfuzz::setup_engine();
  if (size < 1) return 0;
  const int in_size = (int)size - 1;
  if (data[0] & 1)
  {
    std::unique_ptr<char[]> out(new char[65536]);
    volatile size_t r = z321_inflate(out.get(), 65536, data + 1, (size_t)in_size);
    (void)r;
    return 0;
  }
  InPlaceMemLoadCB src(data + 1, in_size);
  zfuzz::CountingSave dest;
  try
  {
    int r = z321_inflate_d(dest, src, in_size);
    if (r >= 0 && r != dest.total) zfuzz::fail("the count returned is not the count written");
  }
  catch (IGenLoad::LoadException &)
  {
  }
  if (src.tell() > in_size) zfuzz::fail("the source read past the compressed data");
  return 0;
}
