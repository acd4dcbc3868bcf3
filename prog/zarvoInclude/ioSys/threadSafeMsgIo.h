// A single-writer, single-reader message queue between two threads over one
// circular buffer. A message is one top-level block written through the
// writer's stream; the reader gets the messages published before its turn
// began, in order, through an input stream.
//
//   writer:  if (IGenSave *cb = q.startWrite()) { cb->beginTaggedBlock(tag); ...; cb->endBlock(); q.endWrite(); }
//   reader:  int n; if (IGenLoad *cb = q.startRead(n)) { while (n--) { cb->beginTaggedBlock(); ...; cb->endBlock(); }
//   q.endRead(); }
//
// The lock guards only the indices and counts; the bytes are copied outside
// it, each side in its own part of the ring. A write turn may fill all free
// space but the 8 bytes before the unread data.
#pragma once

#include <ioSys/simpleBlockIo.h>
#include <osApiWrappers/critSec.h>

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
  WinCritSec critSec;
  char *ring;
  int ringSize;
  int writeIdx = 0;
  int readIdx = 0;
  int unreadMsgs = 0;
  int readingMsgs = 0;
  bool writing = false;
  SimpleBlockSave writer;
  SimpleBlockLoad reader;
};
