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

#include "spinGuard.h"

#include <ioSys/threadSafeMsgIo.h>
#include <kernel/assertion.h>

#include <stdint.h>
#include <string.h>

namespace zagui
{
// A record's 8 bytes of block framing read as one little-endian word.
constexpr uint64_t record_framing(uint32_t tag, uint32_t payload)
{
  return uint64_t(tag) << 32 | (payload + 4);
}

class SceneMsgLine : public ThreadSafeMsgIo
{
public:
  enum
  {
    MAX_PAYLOAD = 16,
  };

  // The slack past the ring's end takes the tail of putRecord's stores.
  explicit SceneMsgLine(int size) : ThreadSafeMsgIo(size, 16) {}

  // Bytes free from the write offset to 8 bytes short of the read offset,
  // less what an open write already holds. Outside a write it is kept as
  // the room known to the quick test below.
  int freeRoom()
  {
    int read_ofs = consumed.load(std::memory_order_acquire);
    int room = ringSize + read_ofs - 8; // the read offset is inside the ring: no division needed
    if (room >= ringSize) room -= ringSize;
    room -= writeIdx;
    if (room < 0) room += ringSize;
    if (writing) return room - writer.tell();
    knownRoom = room;
    return room;
  }

  // The room test for `payload` bytes and the open-write test in one, as
  // the entry points' quick path asks them: against the room known from the
  // last full test less the records written since, which the reader only
  // ever leaves short. An open write keeps the known room at 0, so this
  // fails then too. When it says no, the caller's general path asks the
  // full test, which looks again.
  bool hasRoomIdle(int payload) const { return payload + 7 < knownRoom; }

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
    publish(putTotal);
  }

  // Writes and publishes a record of up to 8 payload bytes, given as the
  // little-endian value `payload`; the caller has passed the room test and
  // canPut. The framing and payload go out as two 8-byte stores: the bytes
  // past a shorter record lie in the free space (the room test keeps 8 bytes
  // short of the unread data), which no one reads, or in the ring's slack.
  __attribute__((always_inline)) void putRecord(int tag, int size, uint64_t payload)
  {
    const uint64_t head = record_framing(uint32_t(tag), uint32_t(size));
    // The writer's state in locals: the stores to the ring could alias it.
    const int at = writeIdx;
    int next = at + size + 8;
    char *p = ring + at;
    memcpy(p, &head, 8);
    memcpy(p + 8, &payload, 8);
    // Last, so that the call is a jump and the common path keeps no frame.
    if (next >= ringSize) [[unlikely]]
      return wrapRecord(at, next, size);
    publishRecord(next, size);
  }

  __attribute__((always_inline)) void publishRecord(int next, int size)
  {
    const uint32_t msgs = writtenMsgs + 1;
    writeIdx = next;
    writtenMsgs = msgs;
    knownRoom -= size + 8;
    published.store((uint64_t(uint32_t(next)) << 32) | msgs, std::memory_order_release);
  }

  // A record that reached the ring's end, once a turn: what of its two
  // stores went past the end moves to the ring's start, the bytes past the
  // record itself into the free space there; then it is published.
  __attribute__((noinline, cold)) void wrapRecord(int at, int next, int size)
  {
    const int over = at + 16 - ringSize;
    if (over > 0) memcpy(ring, ring + ringSize, over);
    publishRecord(next - ringSize, size);
  }

  // A read turn's position, kept by the caller (in registers, across the
  // calls the records lead to) rather than in the queue, with the offset
  // past which a record may reach the ring's end.
  struct Cursor
  {
    int idx;
    int quickEnd;
  };

  // Opens a read turn over the records published so far and returns their
  // count (0 when none or a turn is open); endRead consumes them all.
  int beginRecords(Cursor &at)
  {
    int n = 0;
    if (!startRead(n)) return 0;
    at.idx = readIdx;
    // Below this offset any record of the table lies in one piece and ends
    // short of the ring's end: no wrap to test.
    at.quickEnd = ringSize - (8 + 10);
    return n;
  }

  // The next record of the turn: its tag, with its payload at `payload`,
  // in the ring itself when the record lies in one piece and is just as
  // long as its tag's layout, as the entry points write them (the reader
  // then reads only the record's own bytes). Otherwise up to MAX_PAYLOAD
  // bytes are copied to `scratch`, zero past what the record holds, and
  // the rest of a longer block is skipped.
  __attribute__((always_inline)) int nextRecord(Cursor &at, const uint8_t *&payload, uint8_t *scratch)
  {
    const int idx = at.idx;
    if (idx < at.quickEnd) [[likely]]
    {
      const char *p = ring + idx;
      uint64_t head;
      memcpy(&head, p, 8);
      const uint32_t tag = uint32_t(head >> 32);
      // The length word and the tag at once against the tag's own framing;
      // the table's high half is its index, so a tag past it cannot match.
      if (head == record_heads[tag & 15]) [[likely]]
      {
        payload = (const uint8_t *)p + 8;
        at.idx = idx + 4 + int(uint32_t(head));
        return int(tag);
      }
    }
    payload = scratch;
    // Through a copy: the caller's cursor never has its address taken and
    // stays in a register across the calls its records lead to.
    Cursor copy = at;
    const int tag = copyRecord(copy, scratch);
    at = copy;
    return tag;
  }

  // The framing of each tag's record as it lies in the ring: the length
  // word (tag and payload) in the low half, the tag in the high. By the
  // tag's low 4 bits; 12 to 15 hold what no framed record is.
  static constexpr uint64_t record_heads[16] = {record_framing(0, 6),
                                                record_framing(1, 6),
                                                record_framing(2, 6),
                                                record_framing(3, 8),
                                                record_framing(4, 4),
                                                record_framing(5, 4),
                                                record_framing(6, 6),
                                                record_framing(7, 6),
                                                record_framing(8, 10),
                                                record_framing(9, 10),
                                                record_framing(10, 10),
                                                record_framing(11, 10),
                                                0,
                                                0,
                                                0,
                                                0};

private:
  int putTotal = 0;
  bool putStaged = false;
  uint8_t staged[8 + MAX_PAYLOAD];

  __attribute__((always_inline)) void publish(int total)
  {
    writeIdx += total;
    if (writeIdx >= ringSize) writeIdx -= ringSize;
    writtenMsgs++;
    knownRoom -= total;
    published.store((uint64_t(uint32_t(writeIdx)) << 32) | writtenMsgs, std::memory_order_release);
  }

  // A record across the ring's end, short for its tag, or of an unknown tag.
  __attribute__((noinline)) int copyRecord(Cursor &at, uint8_t *payload)
  {
    int32_t head[2];
    copyOut(at, (uint8_t *)head, 8);
    const int size = head[0] < 4 ? 0 : head[0] - 4;
    const int take = size < MAX_PAYLOAD ? size : MAX_PAYLOAD;
    copyOut(at, payload, take);
    memset(payload + take, 0, MAX_PAYLOAD - take);
    if (size > MAX_PAYLOAD) advance(at, size - MAX_PAYLOAD);
    return head[1];
  }

  void copyOut(Cursor &at, uint8_t *dst, int n)
  {
    int first = ringSize - at.idx;
    if (first >= n)
      memcpy(dst, ring + at.idx, n);
    else
    {
      memcpy(dst, ring + at.idx, first);
      memcpy(dst + first, ring, n - first);
    }
    advance(at, n);
  }
  void advance(Cursor &at, int n)
  {
    at.idx += n;
    if (at.idx >= ringSize) at.idx %= ringSize;
  }
};

// Whether the entry points may take their quick path (sceneInputQueue.cpp);
// tests turn it off to hold the general path against it.
extern bool input_quick_path;
// Whether act's reader answers records of an idle scene inline
// (sceneFramePasses.cpp); tests turn it off to hold it against the calls.
extern bool input_reader_inline;

// The scene's input lock (ObjScene::inputBusy) for one scope. Nothing that
// may call back into the host runs under it.
using InputLock = SpinGuard;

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
