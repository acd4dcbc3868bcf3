// Block framing of the seekable streams: a block is a 32-bit length word in
// machine byte order followed by that many bytes; a tagged block's content
// starts with its 4-byte tag. No padding, no terminator.
#include <ioSys/baseIo.h>

void IBaseSave::beginBlock()
{
  int zero = 0;
  write(&zero, (int)sizeof(zero));
  blocks.push_back(tell(), 8);
}

void IBaseSave::beginTaggedBlock(int tag)
{
  int zero = 0;
  write(&zero, (int)sizeof(zero));
  blocks.push_back(tell(), 8);
  write(&tag, (int)sizeof(tag));
}

void IBaseSave::endBlock()
{
  if (!blocks.size()) throw SaveException("block not begun", tell());
  int start = blocks.back();
  int end = tell();
  int len = end - start;
  seekto(start - 4);
  write(&len, (int)sizeof(len));
  seekto(end);
  blocks.pop_back();
}

int IBaseLoad::beginBlock()
{
  int len = 0;
  read(&len, (int)sizeof(len));
  if (len < 0) throw LoadException("bad block header", tell());
  blocks.push_back(Block{tell(), len}, 8);
  return len;
}

int IBaseLoad::beginTaggedBlock()
{
  beginBlock();
  int tag = 0;
  read(&tag, (int)sizeof(tag));
  return tag;
}

void IBaseLoad::endBlock()
{
  if (!blocks.size()) throw LoadException("endBlock without beginBlock", tell());
  const Block &b = blocks.back();
  seekto(b.start + b.length);
  blocks.pop_back();
}

int IBaseLoad::getBlockLength()
{
  if (!blocks.size()) throw LoadException("block not begun", tell());
  return blocks.back().length;
}

int IBaseLoad::getBlockRest()
{
  if (!blocks.size()) throw LoadException("block not begun", tell());
  const Block &b = blocks.back();
  return b.start + b.length - tell();
}
