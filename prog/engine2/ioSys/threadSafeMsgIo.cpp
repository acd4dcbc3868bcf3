// The message queue. Indices and counts change only under the lock (the
// writer and an empty-queue test peek at readIdx and unreadMsgs, which are
// stored atomically for that); each side copies bytes outside it, the writer between writeIdx and 8 bytes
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
  // readIdx only moves on, and the reader stores it after it has copied the
  // bytes out: a value read a moment late only leaves this turn less room.
  const int ri = __atomic_load_n(&readIdx, __ATOMIC_ACQUIRE);
  writer.setLimits(writeIdx, (ri + ringSize - 8) % ringSize);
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
    __atomic_store_n(&unreadMsgs, unreadMsgs + n, __ATOMIC_RELEASE);
    writeIdx = (writeIdx + published) % ringSize;
  }
  writer.setLimits(writeIdx, writeIdx);
  writing = false;
  if (cut) throw IGenSave::SaveException("cant write full packet", published);
}

IGenLoad *ThreadSafeMsgIo::startRead(int &msg_count)
{
  if (readingMsgs) return nullptr;
  // An empty queue is told without the lock, so that a reader polling it does
  // not hold up the writer; a message published meanwhile waits for the next
  // call, as it would have had the lock been taken a moment earlier.
  if (!__atomic_load_n(&unreadMsgs, __ATOMIC_ACQUIRE))
  {
    msg_count = 0;
    return nullptr;
  }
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
    __atomic_store_n(&unreadMsgs, unreadMsgs - readingMsgs, __ATOMIC_RELEASE);
    readingMsgs = 0;
    __atomic_store_n(&readIdx, reader.getWinEnd(), __ATOMIC_RELEASE);
  }
  reader.setLimits(readIdx, readIdx);
}
