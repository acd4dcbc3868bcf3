// The shared part of the decompressing load streams: exact reads and skips
// over the decoder's passes, the buffered reader and the refused operations.
#include <ioSys/aux_/forwardLoadCB.h>

#include <kernel/assertion.h>

#include <string.h>

void ForwardLoadCB::attach(IGenLoad &src, int in_size)
{
  ZAR_ASSERT(!loadCb && "already opened?");
  ZAR_ASSERT(in_size > 0);
  loadCb = &src;
  inBufLeft = in_size;
  // Decided here: what is left of an open length falls below the mark as it is read.
  openLength = in_size > OPEN_LENGTH;
  isFinished = isStarted = false;
  if (outBuf) outBuf->rdPos = outBuf->totalOut = 0;
}

void ForwardLoadCB::detach()
{
  loadCb = nullptr;
  inBufLeft = 0;
  isFinished = isStarted = openLength = false;
  if (outBuf) outBuf->rdPos = outBuf->totalOut = 0;
}

int ForwardLoadCB::readPasses(void *ptr, int size)
{
  int total = 0;
  while (total < size)
  {
    int r = readPass((char *)ptr + total, size - total);
    if (r < 0) return total ? total : -1;
    if (r == 0) break;
    total += r;
    if (isFinished) break;
  }
  return total;
}

void ForwardLoadCB::read(void *ptr, int size)
{
  if (readPasses(ptr, size) != size)
  {
    failRead();
    throw LoadException(readError, -1);
  }
}

void ForwardLoadCB::readBuffered(void *ptr, int size)
{
  if (size <= 0) return;
  ReadBuffer &b = *outBuf;
  unsigned avail = b.totalOut - b.rdPos;
  if ((unsigned)size <= avail)
  {
    memcpy(ptr, b.data + b.rdPos, (size_t)size);
    b.rdPos += (unsigned)size;
    return;
  }
  if (avail)
  {
    memcpy(ptr, b.data + b.rdPos, avail);
    ptr = (char *)ptr + avail;
    size -= (int)avail;
  }
  b.rdPos = b.totalOut = 0;

  if (size <= ReadBuffer::MAX_BUFFERED_READ)
  {
    // Passes until the buffer is full or the data ends: output a decoder held
    // back at the end of its input comes with a further pass.
    int r = readPasses(b.data, ReadBuffer::SIZE);
    b.totalOut = r < 0 ? 0 : (unsigned)r;
    if (b.totalOut < (unsigned)size)
    {
      b.totalOut = 0;
      failRead();
      throw LoadException(readError, -1);
    }
    memcpy(ptr, b.data, (size_t)size);
    b.rdPos = (unsigned)size;
    return;
  }
  // Large reads go straight into the caller's buffer.
  ForwardLoadCB::read(ptr, size);
}

void ForwardLoadCB::seekrel(int ofs)
{
  if (ofs < 0)
  {
    refuse();
    return;
  }
  char scratch[4096];
  while (ofs > 0)
  {
    int n = ofs < (int)sizeof(scratch) ? ofs : (int)sizeof(scratch);
    read(scratch, n);
    ofs -= n;
  }
}

const char *ForwardLoadCB::getTargetName()
{
  return loadCb ? loadCb->getTargetName() : "";
}

void ForwardLoadCB::refuse() const
{
  if (zar_assertion_failed(false, fatalFile, 4, "issueFatal", "0 && \"restricted by design\"", nullptr, nullptr, 0))
    zar_assertion_stop();
}

int ForwardLoadCB::tell()
{
  refuse();
  return 0;
}
void ForwardLoadCB::seekto(int)
{
  refuse();
}
int ForwardLoadCB::beginBlock()
{
  refuse();
  return 0;
}
int ForwardLoadCB::beginTaggedBlock()
{
  refuse();
  return 0;
}
void ForwardLoadCB::endBlock()
{
  refuse();
}
int ForwardLoadCB::getBlockLength()
{
  refuse();
  return 0;
}
int ForwardLoadCB::getBlockRest()
{
  refuse();
  return 0;
}
int ForwardLoadCB::getBlockLevel()
{
  refuse();
  return 0;
}
