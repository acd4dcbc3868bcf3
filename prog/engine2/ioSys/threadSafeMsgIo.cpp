// The message queue. Each side keeps its own index and count and publishes
// them with one store once its bytes are in place (the writer) or copied out
// (the reader); the other side loads them when its turn begins. The writer
// copies between writeIdx and 8 bytes before the consumed index, the reader
// between readIdx and the index it saw published. The 8-byte gap keeps a full
// ring from looking empty.
#include <ioSys/threadSafeMsgIo.h>

#include <memory/memAlloc.h>

ThreadSafeMsgIo::ThreadSafeMsgIo(int size) : ThreadSafeMsgIo(size, 0) {}

ThreadSafeMsgIo::ThreadSafeMsgIo(int size, int tail_slack)
    : ring((char *)midmem->alloc((size > 0 ? size : 1) + tail_slack)), ringSize(size)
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
  // The consumed index only moves on, and is published after the bytes were
  // copied out: a value read a moment late only leaves this turn less room.
  const int ri = consumed.load(std::memory_order_acquire);
  writer.setLimits(writeIdx, (ri + ringSize - 8) % ringSize);
  writing = true;
  // No room is known while a write is open: a quick room test fails by itself.
  knownRoom = 0;
  return &writer;
}

void ThreadSafeMsgIo::endWrite()
{
  if (!writing) return;
  const bool cut = writer.overflowed();
  int published_bytes = 0;
  if (cut)
    writer.dropOpenBlocks(); // the message that did not fit goes; those before it stay
  else
    while (writer.getBlockLevel()) writer.endBlock();
  if (int n = writer.getClosedBlocks())
  {
    published_bytes = cut ? writer.getClosedEnd() : writer.tell();
    writeIdx = (writeIdx + published_bytes) % ringSize;
    writtenMsgs += uint32_t(n);
    published.store((uint64_t(uint32_t(writeIdx)) << 32) | writtenMsgs, std::memory_order_release);
  }
  writer.setLimits(writeIdx, writeIdx);
  writing = false;
  knownRoom = 0;
  if (cut) throw IGenSave::SaveException("cant write full packet", published_bytes);
}

IGenLoad *ThreadSafeMsgIo::startRead(int &msg_count)
{
  if (readingMsgs) return nullptr;
  // A message published after this load waits for the next call.
  const uint64_t p = published.load(std::memory_order_acquire);
  const int unread = int(uint32_t(p) - readMsgs);
  msg_count = unread;
  if (!unread) return nullptr;
  readingMsgs = unread;
  reader.setLimits(readIdx, int(p >> 32));
  return &reader;
}

void ThreadSafeMsgIo::endRead()
{
  if (!readingMsgs) return;
  while (reader.getBlockLevel()) reader.endBlock();
  readMsgs += uint32_t(readingMsgs);
  readingMsgs = 0;
  readIdx = reader.getWinEnd();
  consumed.store(readIdx, std::memory_order_release);
  reader.setLimits(readIdx, readIdx);
}
