// The scene's input queue: a ThreadSafeMsgIo whose writer can tell how much
// room is left before it opens a write, so that an event that does not fit
// goes to the host's callback instead of being cut.
//
// Records are a few bytes each and arrive by the thousand per frame, so the
// scene writes and reads them straight in the ring, framed byte for byte as
// the block streams frame a tagged block (length i32 counting the tag and
// payload, tag i32, payload), and publishes them as endWrite and endRead do.
// The generic streams stay usable for anything else sharing the queue.
#pragma once

#include <ioSys/threadSafeMsgIo.h>
#include <kernel/assertion.h>

#include <sched.h>

#include <stdint.h>
#include <string.h>

namespace zagui
{
class SceneMsgLine : public ThreadSafeMsgIo
{
public:
  enum
  {
    MAX_PAYLOAD = 16,
  };

  explicit SceneMsgLine(int size) : ThreadSafeMsgIo(size) {}

  // Bytes free from the write offset to 8 bytes short of the read offset,
  // less what an open write already holds.
  int freeRoom()
  {
    int read_ofs = consumed.load(std::memory_order_acquire);
    int room = ringSize + read_ofs - 8; // the read offset is inside the ring: no division needed
    if (room >= ringSize) room -= ringSize;
    room -= writeIdx;
    if (room < 0) room += ringSize;
    return writing ? room - writer.tell() : room;
  }

  // Whether a record may be written now: no write turn is open.
  bool canPut() const { return !writing; }

  // Frames one record and returns where its `size` payload bytes go; the
  // caller has passed the room test and canPut, fills the payload and calls
  // commitRecord, which publishes it. size is at most MAX_PAYLOAD.
  uint8_t *beginRecord(int tag, int size)
  {
    const int32_t head[2] = {size + 4, tag};
    putTotal = size + 8;
    if (ringSize - writeIdx >= putTotal)
    {
      // Away from the ring's end the record is built in place.
      memcpy(ring + writeIdx, head, 8);
      putStaged = false;
      return (uint8_t *)ring + writeIdx + 8;
    }
    memcpy(staged, head, 8);
    putStaged = true;
    return staged + 8;
  }

  void commitRecord()
  {
    if (putStaged)
    {
      const int first = ringSize - writeIdx;
      memcpy(ring + writeIdx, staged, first);
      memcpy(ring, staged + first, putTotal - first);
    }
    writeIdx += putTotal;
    if (writeIdx >= ringSize) writeIdx -= ringSize;
    writtenMsgs++;
    published.store((uint64_t(uint32_t(writeIdx)) << 32) | writtenMsgs, std::memory_order_release);
  }

  // Opens a read turn over the records published so far and returns their
  // count (0 when none or a turn is open); endRead consumes them all.
  int beginRecords()
  {
    int n = 0;
    if (!startRead(n)) return 0;
    recIdx = readIdx;
    recEnd = reader.getWinEnd();
    return n;
  }

  // The next record of the turn: its tag, with up to MAX_PAYLOAD bytes of
  // payload copied to `payload` (the rest of a longer block is skipped).
  int nextRecord(uint8_t *payload)
  {
    int32_t head[2];
    // The fixed-size copy may run past the record, so it must stay inside
    // what the writer published: the bytes after that may be being written.
    const int ahead = recEnd >= recIdx ? recEnd - recIdx : ringSize - recIdx;
    if (ahead >= 8 + MAX_PAYLOAD)
    {
      // The usual case, away from the ring's end: fixed-size copies only.
      memcpy(head, ring + recIdx, 8);
      memcpy(payload, ring + recIdx + 8, MAX_PAYLOAD);
      int size = head[0] < 4 ? 0 : head[0] - 4;
      advance(8 + size);
      return head[1];
    }
    copyOut((uint8_t *)head, 8);
    int size = head[0] < 4 ? 0 : head[0] - 4;
    copyOut(payload, size < MAX_PAYLOAD ? size : MAX_PAYLOAD);
    if (size > MAX_PAYLOAD) advance(size - MAX_PAYLOAD);
    return head[1];
  }

private:
  int recIdx = 0, recEnd = 0;
  int putTotal = 0;
  bool putStaged = false;
  uint8_t staged[8 + MAX_PAYLOAD];

  void copyOut(uint8_t *dst, int n)
  {
    int first = ringSize - recIdx;
    if (first >= n)
      memcpy(dst, ring + recIdx, n);
    else
    {
      memcpy(dst, ring + recIdx, first);
      memcpy(dst + first, ring, n - first);
    }
    advance(n);
  }
  void advance(int n)
  {
    recIdx += n;
    if (recIdx >= ringSize) recIdx %= ringSize;
  }
};

// The scene's input lock (ObjScene::inputBusy) for one scope. Nothing that
// may call back into the host runs under it.
class InputLock
{
public:
  explicit InputLock(std::atomic<bool> &busy) : busy(busy)
  {
    while (busy.exchange(true, std::memory_order_acquire))
      while (busy.load(std::memory_order_relaxed)) sched_yield();
  }
  ~InputLock() { busy.store(false, std::memory_order_release); }
  InputLock(const InputLock &) = delete;
  InputLock &operator=(const InputLock &) = delete;

private:
  std::atomic<bool> &busy;
};

// Room for a record of `payload` bytes and its 8 bytes of block framing.
inline bool checkInputBufferCapacity(ThreadSafeMsgIo *msg_line, int payload)
{
  if (!msg_line)
  {
    ZAR_ASSERT_FAIL("msg_line");
    return false;
  }
  return payload + 7 < static_cast<SceneMsgLine *>(msg_line)->freeRoom();
}
} // namespace zagui
