// A single-writer, single-reader message queue between two threads over one
// circular buffer. A message is one top-level block written through the
// writer's stream; the reader gets the messages published before its turn
// began, in order, through an input stream.
//
//   writer:  if (IGenSave *cb = q.startWrite()) { cb->beginTaggedBlock(tag); ...; cb->endBlock(); q.endWrite(); }
//   reader:  int n; if (IGenLoad *cb = q.startRead(n)) { while (n--) { cb->beginTaggedBlock(); ...; cb->endBlock(); }
//   q.endRead(); }
//
// Each side publishes what it finished with one atomic store: the writer the
// ring index after its last whole message together with the number of
// messages written so far, the reader the index up to which it consumed.
// The bytes are copied outside any shared state, each side in its own part
// of the ring. A write turn may fill all free space but the 8 bytes before
// the unread data.
#pragma once

#include <ioSys/simpleBlockIo.h>

#include <atomic>
#include <stdint.h>

class ThreadSafeMsgIo
{
public:
  explicit ThreadSafeMsgIo(int size);
  virtual ~ThreadSafeMsgIo();
  ThreadSafeMsgIo(const ThreadSafeMsgIo &) = delete;
  ThreadSafeMsgIo &operator=(const ThreadSafeMsgIo &) = delete;

  // The writer, or null while a write turn is open.
  IGenSave *startWrite();
  // Closes the blocks left open and publishes the top-level blocks of the
  // turn. When a write did not fit, the message it belonged to is dropped,
  // the complete ones before it are published, the turn is closed and
  // "cant write full packet" is thrown: no part of a message is ever read.
  void endWrite();
  // The reader and the number of messages it may read, or null (with the
  // count 0 when nothing is queued; unchanged while a read turn is open).
  IGenLoad *startRead(int &msg_count);
  // Consumes every message of the turn, read or not.
  void endRead();

  int getRingSize() const { return ringSize; }

protected:
  // A ring with `tail_slack` bytes allocated past its end, which the ring
  // never uses: room for a writer of its own to store whole words there.
  ThreadSafeMsgIo(int size, int tail_slack);

  char *ring;
  int ringSize;
  // Each side's state, and each published word, on cache lines of their
  // own: the two threads never write to a line the other reads on every turn.
  // Published by the writer: its writeIdx in the high 32 bits, writtenMsgs in the low.
  alignas(64) std::atomic<uint64_t> published{0};
  // Published by the reader: its readIdx.
  alignas(64) std::atomic<int> consumed{0};
  // The writer's own: where the next message goes, messages written so far.
  alignas(64) int writeIdx = 0;
  uint32_t writtenMsgs = 0;
  bool writing = false;
  // Bytes known free past writeIdx, never more than there are: a writer of
  // its own (SceneMsgLine) spends it record by record and reloads the
  // consumed index only when it runs short; startWrite and endWrite, which
  // do not keep it, clear it.
  int knownRoom = 0;
  SimpleBlockSave writer;
  // The reader's own: where the unread data starts, messages consumed so far.
  alignas(64) int readIdx = 0;
  uint32_t readMsgs = 0;
  int readingMsgs = 0;
  SimpleBlockLoad reader;
};
