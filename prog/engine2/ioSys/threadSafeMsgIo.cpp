// The message queue. Indices and counts change only under the lock; each
// side copies bytes outside it, the writer between writeIdx and 8 bytes
// before readIdx, the reader between readIdx and the writeIdx it saw when
// its turn began. The 8-byte gap keeps a full ring from looking empty.
#include <ioSys/threadSafeMsgIo.h>

#include <memory/memAlloc.h>

ThreadSafeMsgIo::ThreadSafeMsgIo(int size) : ring((char *)midmem->alloc(size > 0 ? size : 1)), ringSize(size)
{
  writer.setCircularBuffer(ring, ringSize);
  writer.setLimits(0, 0);
  reader.setCircularBuffer(ring, ringSize);
  reader.setLimits(0, 0);
}

ThreadSafeMsgIo::~ThreadSafeMsgIo()
{
  midmem->free(ring);
}

IGenSave *ThreadSafeMsgIo::startWrite()
{
  if (writing) return nullptr;
  {
    WinAutoLock lock(critSec);
    writer.setLimits(writeIdx, (readIdx + ringSize - 8) % ringSize);
  }
  writing = true;
  return &writer;
}

void ThreadSafeMsgIo::endWrite()
{
  if (!writing) return;
  const bool cut = writer.overflowed();
  int published = 0;
  if (cut)
    writer.dropOpenBlocks(); // the message that did not fit goes; those before it stay
  else
    while (writer.getBlockLevel()) writer.endBlock();
  if (int n = writer.getClosedBlocks())
  {
    published = cut ? writer.getClosedEnd() : writer.tell();
    WinAutoLock lock(critSec);
    unreadMsgs += n;
    writeIdx = (writeIdx + published) % ringSize;
  }
  writer.setLimits(writeIdx, writeIdx);
  writing = false;
  if (cut) throw IGenSave::SaveException("cant write full packet", published);
}

IGenLoad *ThreadSafeMsgIo::startRead(int &msg_count)
{
  if (readingMsgs) return nullptr;
  WinAutoLock lock(critSec);
  msg_count = unreadMsgs;
  if (!unreadMsgs) return nullptr;
  readingMsgs = unreadMsgs;
  reader.setLimits(readIdx, writeIdx);
  return &reader;
}

void ThreadSafeMsgIo::endRead()
{
  if (!readingMsgs) return;
  while (reader.getBlockLevel()) reader.endBlock();
  {
    WinAutoLock lock(critSec);
    unreadMsgs -= readingMsgs;
    readingMsgs = 0;
    readIdx = reader.getWinEnd();
  }
  reader.setLimits(readIdx, readIdx);
}
