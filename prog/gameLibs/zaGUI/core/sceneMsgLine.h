// The scene's input queue: a ThreadSafeMsgIo whose writer can tell how much
// room is left before it opens a write, so that an event that does not fit
// goes to the host's callback instead of being cut.
#pragma once

#include <ioSys/threadSafeMsgIo.h>

namespace zagui
{
class SceneMsgLine : public ThreadSafeMsgIo
{
public:
  explicit SceneMsgLine(int size) : ThreadSafeMsgIo(size) {}

  // Bytes free from the write offset to 8 bytes short of the read offset,
  // less what an open write already holds.
  int freeRoom()
  {
    int read_ofs = consumed.load(std::memory_order_acquire);
    int room = (ringSize + read_ofs - 8) % ringSize - writeIdx;
    if (room < 0) room += ringSize;
    return writing ? room - writer.tell() : room;
  }
};

// Room for a record of `payload` bytes and its 8 bytes of block framing.
bool checkInputBufferCapacity(ThreadSafeMsgIo *msg_line, int payload);
} // namespace zagui
