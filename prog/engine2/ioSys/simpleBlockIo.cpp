// Streams over a window of a circular buffer. A window of length 0 is empty;
// callers never hand one spanning the whole ring.
#include <ioSys/simpleBlockIo.h>

#include <string.h>

namespace
{
// An end before the start means the window wraps: start 90 and end 10 in a ring of 100 give -80 +
// 100 = 20.
int win_len(int start, int end, int ring_size)
{
  int len = end - start;
  return len < 0 ? len + ring_size : len;
}
} // namespace

void SimpleBlockSave::setLimits(int start, int end)
{
  winStart = start;
  winEnd = end;
  winLen = win_len(start, end, ringSize);
  cur = start;
  closedBlocks = 0;
  closedEnd = 0;
  overflow = false;
}

int SimpleBlockSave::tell()
{
  // Turns the ring index into an offset from the window's start: with start 90 in a ring of 100,
  // index 5 is offset 15.
  return cur < winStart ? cur - winStart + ringSize : cur - winStart;
}

void SimpleBlockSave::write(const void *ptr, int size)
{
  if (size <= 0) return;
  // Checked before any copying, so a refused write leaves the ring and the position unchanged.
  if (tell() + size > winLen)
  {
    overflow = true;
    throw SaveException("cant write full packet", tell());
  }
  // Splits the copy at the ring's end: at index 95 of 100, 8 bytes go as 5 there and 3 at the
  // front. Without a wrap the second copy has length 0.
  int first = ringSize - cur;
  if (first > size) first = size;
  memcpy(ring + cur, ptr, first);
  memcpy(ring, (const char *)ptr + first, size - first);
  cur += size;
  if (cur >= ringSize) cur -= ringSize;
}

void SimpleBlockSave::seekto(int pos)
{
  // winLen itself is allowed, since endBlock must be able to return to the end of a full window.
  if (pos < 0 || pos > winLen) throw SaveException("seek out of range", tell());
  cur = winStart + pos;
  if (cur >= ringSize) cur -= ringSize;
}

void SimpleBlockSave::seektoend(int)
{
  throw SaveException("seek to end not supported", tell());
}

void SimpleBlockSave::beginBlock()
{
  if (blockLevel >= MAX_BLOCKS) throw SaveException("too much nested blocks", tell());
  int zero = 0;
  write(&zero, (int)sizeof(zero));
  blockStart[blockLevel++] = tell();
}

void SimpleBlockSave::beginTaggedBlock(int tag)
{
  // The tag goes after the recorded start, so it counts in the block's length.
  beginBlock();
  write(&tag, (int)sizeof(tag));
}

void SimpleBlockSave::endBlock()
{
  if (!blockLevel) throw SaveException("block not begun", tell());
  int end = tell();
  int start = blockStart[blockLevel - 1];
  int len = end - start;
  // Goes back to the word that beginBlock reserved, patches it and returns, since write moves the
  // position.
  seekto(start - 4);
  write(&len, (int)sizeof(len));
  seekto(end);
  // Only closing the outermost block updates the counters; nested ends leave closedEnd alone.
  if (!--blockLevel)
  {
    closedBlocks++;
    closedEnd = end;
  }
}

void SimpleBlockLoad::setLimits(int start, int end)
{
  winStart = start;
  winEnd = end;
  winLen = win_len(start, end, ringSize);
  cur = start;
}

int SimpleBlockLoad::tell()
{
  return cur < winStart ? cur - winStart + ringSize : cur - winStart;
}

int SimpleBlockLoad::tryRead(void *ptr, int size)
{
  int left = winLen - tell();
  if (size > left) size = left;
  if (size <= 0) return 0;
  int first = ringSize - cur;
  if (first > size) first = size;
  memcpy(ptr, ring + cur, first);
  memcpy((char *)ptr + first, ring, size - first);
  cur += size;
  if (cur >= ringSize) cur -= ringSize;
  return size;
}

void SimpleBlockLoad::read(void *ptr, int size)
{
  if (tryRead(ptr, size) < size) throw LoadException("read error", tell());
}

void SimpleBlockLoad::seekto(int pos)
{
  if (pos < 0 || pos > winLen) throw LoadException("seek out of range", tell());
  cur = winStart + pos;
  if (cur >= ringSize) cur -= ringSize;
}

void SimpleBlockLoad::seekrel(int ofs)
{
  seekto(tell() + ofs);
}

int SimpleBlockLoad::beginBlock()
{
  if (blockLevel >= MAX_BLOCKS) throw LoadException("too much nested blocks", tell());
  int len = 0;
  read(&len, (int)sizeof(len));
  if (len < 0) throw LoadException("bad block header", tell());
  blockStart[blockLevel] = tell();
  blockLen[blockLevel] = len;
  // Raised only after the length passed its check, so a bad header opens no block.
  blockLevel++;
  return len;
}

int SimpleBlockLoad::beginTaggedBlock()
{
  beginBlock();
  int tag = 0;
  read(&tag, (int)sizeof(tag));
  return tag;
}

void SimpleBlockLoad::endBlock()
{
  if (!blockLevel) throw LoadException("endBlock without beginBlock", tell());
  // Seeks from the recorded start, so unread bytes are skipped and reading past the block is
  // undone. The level drops only if the seek succeeds.
  seekto(blockStart[blockLevel - 1] + blockLen[blockLevel - 1]);
  blockLevel--;
}

int SimpleBlockLoad::getBlockLength()
{
  if (!blockLevel) throw LoadException("block not begun", tell());
  return blockLen[blockLevel - 1];
}

int SimpleBlockLoad::getBlockRest()
{
  if (!blockLevel) throw LoadException("block not begun", tell());
  return blockStart[blockLevel - 1] + blockLen[blockLevel - 1] - tell();
}
