// The engine's two stream interfaces. Every data format is read through
// IGenLoad and written through IGenSave, so it never knows whether the bytes
// come from a file, memory, a ring buffer or a decompressor. Both carry a
// nesting block framing (a length word in front of each block's content);
// failures are thrown as LoadException / SaveException.
#pragma once

#include <kernel/zarvoException.h>

class IGenLoad
{
public:
  struct LoadException : ZarvoException
  {
    int fileOffset;
    LoadException(const char *desc, int file_ofs) : ZarvoException(2, desc), fileOffset(file_ofs) {}
  };

  virtual ~IGenLoad() {}

  // Reads exactly `size` bytes or throws LoadException.
  virtual void read(void *ptr, int size) = 0;
  // Reads up to `size` bytes; returns the count read (0 at the end). Never throws.
  virtual int tryRead(void *ptr, int size) = 0;
  virtual int tell() = 0;
  virtual void seekto(int pos) = 0;
  virtual void seekrel(int ofs) = 0;
  // A name for the source; "" when there is none, never null.
  virtual const char *getTargetName() = 0;

  // Enters the next block and returns its content length.
  virtual int beginBlock() = 0;
  // Enters the next tagged block and returns its tag.
  virtual int beginTaggedBlock() = 0;
  // Leaves the innermost block: the stream stands right behind it.
  virtual void endBlock() = 0;
  virtual int getBlockLength() = 0;
  // Bytes from the current position to the end of the innermost block.
  virtual int getBlockRest() = 0;
  virtual int getBlockLevel() = 0;

  template<typename T> void readExact(T &v) { read(&v, (int)sizeof(T)); }
  int readInt()
  {
    int v;
    read(&v, (int)sizeof(v));
    return v;
  }
};

class IGenSave
{
public:
  struct SaveException : ZarvoException
  {
    int fileOffset;
    SaveException(const char *desc, int file_ofs) : ZarvoException(1, desc), fileOffset(file_ofs) {}
  };

  virtual ~IGenSave() {}

  // Writes all `size` bytes or throws SaveException.
  virtual void write(const void *ptr, int size) = 0;
  // Unlike tryRead this one may throw: it is write() plus the size.
  virtual int tryWrite(const void *ptr, int size)
  {
    write(ptr, size);
    return size;
  }
  virtual int tell() = 0;
  virtual void seekto(int pos) = 0;
  virtual void seektoend(int ofs = 0) = 0;
  virtual const char *getTargetName() = 0;

  virtual void beginBlock() = 0;
  virtual void beginTaggedBlock(int tag) = 0;
  virtual void endBlock() = 0;
  virtual int getBlockLevel() = 0;
  virtual void flush() = 0;

  template<typename T> void writeExact(const T &v) { write(&v, (int)sizeof(T)); }
  void writeInt(int v) { write(&v, (int)sizeof(v)); }
};
