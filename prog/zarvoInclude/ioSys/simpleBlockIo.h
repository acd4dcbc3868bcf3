// Block-framed streams over a window of a circular byte buffer, which they do
// not own. Positions (tell()) count from the window's start across the wrap;
// a transfer that reaches the buffer's end simply continues at index 0.
// ThreadSafeMsgIo runs one of each over its ring; they work over any buffer.
#pragma once

#include <ioSys/genIo.h>

class SimpleBlockSave : public IGenSave
{
public:
  enum
  {
    MAX_BLOCKS = 32,
  };

  void setCircularBuffer(void *ptr, int size)
  {
    ring = (char *)ptr;
    ringSize = size;
  }
  // The window [start, end) in ring indices; resets the count of closed
  // top-level blocks, not the open blocks.
  void setLimits(int start, int end);

  void write(const void *ptr, int size) override;
  int tell() override;
  void seekto(int pos) override;
  void seektoend(int ofs = 0) override;
  const char *getTargetName() override { return "(msg)"; }
  void beginBlock() override;
  void beginTaggedBlock(int tag) override;
  void endBlock() override;
  int getBlockLevel() override { return blockLevel; }
  void flush() override {}

  int getClosedBlocks() const { return closedBlocks; }
  // tell() right after the last top-level block closed since setLimits.
  int getClosedEnd() const { return closedEnd; }
  // A write was refused for want of room since setLimits.
  bool overflowed() const { return overflow; }
  int getWinStart() const { return winStart; }
  int getWinLen() const { return winLen; }
  void dropOpenBlocks() { blockLevel = 0; }

protected:
  int blockStart[MAX_BLOCKS] = {};
  int blockLevel = 0;
  int closedBlocks = 0;
  char *ring = nullptr;
  int ringSize = 0;
  int winStart = 0, winEnd = 0, winLen = 0;
  int cur = 0;
  int closedEnd = 0;
  bool overflow = false;
};

class SimpleBlockLoad : public IGenLoad
{
public:
  enum
  {
    MAX_BLOCKS = 32,
  };

  void setCircularBuffer(const void *ptr, int size)
  {
    ring = (const char *)ptr;
    ringSize = size;
  }
  void setLimits(int start, int end);

  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  int tell() override;
  void seekto(int pos) override;
  void seekrel(int ofs) override;
  const char *getTargetName() override { return "(msg)"; }
  int beginBlock() override;
  int beginTaggedBlock() override;
  void endBlock() override;
  int getBlockLength() override;
  int getBlockRest() override;
  int getBlockLevel() override { return blockLevel; }

  int getWinEnd() const { return winEnd; }

protected:
  int blockStart[MAX_BLOCKS] = {};
  int blockLen[MAX_BLOCKS] = {};
  int blockLevel = 0;
  const char *ring = nullptr;
  int ringSize = 0;
  int winStart = 0, winEnd = 0, winLen = 0;
  int cur = 0;
};
