// Memory streams. MemGeneralLoadCB reads a buffer it owns (globmem);
// InPlaceMemLoadCB reads a caller's buffer without copying it;
// DynamicMemGeneralSaveCB writes into one growable buffer; MemorySaveCB and
// MemoryLoadCB write and read a chain of separately allocated chunks, so a
// large output is never moved while it grows. All name their target "(mem)".
#pragma once

#include <ioSys/baseIo.h>

#include <stdint.h>

class IMemAlloc;

// One chunk of a chain, allocated from midmem as one block with its data.
// A chunk's offset is its predecessor's offset plus its predecessor's size.
struct MemoryChainedData
{
  MemoryChainedData *next;
  int64_t size;   // capacity in data bytes
  int64_t offset; // stream position of data()[0]
  int64_t used;   // data bytes in this chunk
  char *data() { return (char *)(this + 1); }
  const char *data() const { return (const char *)(this + 1); }

  // A chunk of at least `cap` data bytes; its size is what midmem delivered.
  static MemoryChainedData *make(int64_t cap);
  // Frees a chain through midmem.
  static void deleteChain(MemoryChainedData *head);
};

class MemGeneralLoadCB : public IBaseLoad
{
public:
  MemGeneralLoadCB() = default;
  MemGeneralLoadCB(const void *data, int size);
  ~MemGeneralLoadCB() override;

  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  int tell() override;
  void seekto(int pos) override;
  void seekrel(int ofs) override;
  const char *getTargetName() override { return "(mem)"; }

  void close();
  void clear();
  void resize(int new_size);
  int size() const { return datasize; }
  const void *data() const { return dataptr; }
  // A globmem copy of the buffer for the caller; null when empty.
  void *copy() const;

protected:
  bool checkInvariant() const;

  char *dataptr = nullptr;
  int datasize = 0;
  int curptr = 0;
};

// Reads a caller's buffer, which must outlive the stream.
class InPlaceMemLoadCB : public MemGeneralLoadCB
{
public:
  InPlaceMemLoadCB(const void *data, int size)
  {
    dataptr = (char *)data;
    datasize = data ? size : 0;
    if (!datasize) dataptr = nullptr;
  }
  ~InPlaceMemLoadCB() override { dataptr = nullptr, datasize = 0; }
};

class DynamicMemGeneralSaveCB : public IBaseSave
{
public:
  DynamicMemGeneralSaveCB(IMemAlloc *allocator, int initial_size = 0, int grow_step = 64 << 10);
  ~DynamicMemGeneralSaveCB() override;

  void write(const void *ptr, int size) override;
  int tell() override;
  void seekto(int pos) override;
  void seektoend(int ofs = 0) override;
  const char *getTargetName() override { return "(mem)"; }
  void flush() override {}

  void resize(int sz);
  void setsize(int sz);
  int size() const { return datasize; }
  int capacity() const { return data_avail; }
  const void *data() const { return dataptr; }
  // A copy of the written bytes from the stream's allocator; null when none.
  void *copy() const;

protected:
  int roundUp(int sz) const { return step > 0 ? (int)(((int64_t)sz + step - 1) / step * step) : sz; }

  char *dataptr = nullptr;
  int datasize = 0;
  int data_avail = 0;
  int step = 0;
  int curptr = 0;
  IMemAlloc *mem = nullptr;
};

class MemorySaveCB : public IBaseSave
{
public:
  MemorySaveCB() = default;
  MemorySaveCB(MemoryChainedData *chain, bool own);
  explicit MemorySaveCB(int initial_capacity);
  ~MemorySaveCB() override;

  // Writes at the position; a write past the range end throws "write past
  // the end of the range" and writes nothing.
  void write(const void *ptr, int size) override;
  int tell() override { return (int)pos; }
  void seekto(int pos) override;
  void seektoend(int ofs = 0) override;
  const char *getTargetName() override { return "(mem)"; }
  void flush() override {}

  void extendMemory(long total_capacity);
  void setRange(int start, int end);
  void setMcdMinMax(int min_sz, int max_sz);
  MemoryChainedData *takeMem();
  void deleteMem();
  void setMem(MemoryChainedData *chain, bool own);
  void initDefs();

  MemoryChainedData *getMem() const { return head; }
  int64_t getCapacity() const { return totalCap; }

protected:
  void setCurrentFor(int64_t p);
  void freeChain();

  MemoryChainedData *head = nullptr, *cur = nullptr;
  int rangeStart = 0, rangeEnd = 0x7FFFFFFF;
  int64_t pos = 0;
  int64_t totalCap = 0;
  int mcdMin = 0x4000, mcdMax = 0x800000;
  bool ownMem = false;
};

class MemoryLoadCB : public IBaseLoad
{
public:
  MemoryLoadCB() = default;
  MemoryLoadCB(const MemoryChainedData *chain, bool own);
  ~MemoryLoadCB() override;

  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  int tell() override { return (int)pos; }
  void seekto(int pos) override;
  void seekrel(int ofs) override;
  const char *getTargetName() override { return "(mem)"; }

  const MemoryChainedData *takeMem();
  void deleteMem();
  void setMem(const MemoryChainedData *chain, bool own);
  void initDefs();

protected:
  int copyOut(void *ptr, int size);
  int64_t dataEnd() const;
  void setCurrentFor(int64_t p);

  const MemoryChainedData *head = nullptr, *cur = nullptr;
  int64_t pos = 0;
  bool ownMem = false;
};
