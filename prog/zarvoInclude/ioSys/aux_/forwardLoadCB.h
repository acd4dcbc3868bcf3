// What every decompressing load stream shares: it pulls a compressed piece of
// known (or open) length out of another input stream and hands out the
// decoded bytes strictly in order. Skipping forward decodes and discards;
// absolute positioning, position queries and block framing are refused as
// restricted by design. A decoder supplies one decoding pass (readPass); the
// exact read, the skip and the buffered reader are built on it here.
//
// Not an interface of its own: include the decoder's header (ioSys/zlibIo.h,
// ioSys/lzmaDecIo.h).
#pragma once

#include <ioSys/genIo.h>

#include <stdint.h>

class ForwardLoadCB : public IGenLoad
{
public:
  // Compressed lengths above this are open: the decoder reads until its data
  // ends, and ceaseReading() puts the source right behind it.
  static constexpr int OPEN_LENGTH = 0x70000000;

  ForwardLoadCB(const ForwardLoadCB &) = delete;
  ForwardLoadCB &operator=(const ForwardLoadCB &) = delete;

  // Exactly `size` bytes, or the decoder's read error as LoadException; the
  // reader is finished after a failed read.
  void read(void *ptr, int size) override;
  // Forward only: decodes and discards.
  void seekrel(int ofs) override;
  const char *getTargetName() override;

  int tell() override;
  void seekto(int pos) override;
  int beginBlock() override;
  int beginTaggedBlock() override;
  void endBlock() override;
  int getBlockLength() override;
  int getBlockRest() override;
  int getBlockLevel() override;

protected:
  enum
  {
    IN_BUF_SIZE = 16384
  };

  // `read_error` is the LoadException text of a failed read; `fatal_file` the
  // file name under which refused operations are reported.
  ForwardLoadCB(const char *read_error, const char *fatal_file) : readError(read_error), fatalFile(fatal_file) {}

  // One decoding pass into ptr: the bytes produced (0 when nothing more comes
  // now), or -1 when the decoder failed.
  virtual int readPass(void *ptr, int size) = 0;
  // Marks the reader finished after a failed exact read.
  virtual void failRead() { isFinished = true; }

  // Passes until `size` bytes came, a pass gave nothing, the reader finished
  // or a pass failed: the count, or -1 when the first pass failed.
  int readPasses(void *ptr, int size);
  // Attaches the source for `in_size` compressed bytes, open above OPEN_LENGTH.
  void attach(IGenLoad &src, int in_size);
  void detach();
  // Reports a refused operation.
  void refuse() const;

  // The output buffer of BufferedLoadCB: reads of up to MAX_BUFFERED_READ
  // bytes are served from it, larger ones bypass it.
  struct ReadBuffer
  {
    enum
    {
      SIZE = 4096,
      MAX_BUFFERED_READ = 2048
    };
    unsigned char data[SIZE];
    unsigned rdPos = 0, totalOut = 0;
  };
  // Serves a read through `outBuf`, which the buffered reader has set.
  void readBuffered(void *ptr, int size);
  // Emptied whenever a source is attached or detached.
  ReadBuffer *outBuf = nullptr;

  bool isFinished = false; // decoder ended: data end, ceaseReading or a failed exact read
  bool isStarted = false;  // decoder initialised (lazily, on the first read)
  bool openLength = false; // opened with a length above OPEN_LENGTH
  IGenLoad *loadCb = nullptr;
  int64_t inBufLeft = 0; // compressed bytes the source may still be asked for
  unsigned char inBuf[IN_BUF_SIZE];

private:
  const char *readError, *fatalFile;
};

// A decoder's load stream with a small output buffer for many small reads.
template<class Decoder> class BufferedLoadCB : public Decoder
{
public:
  BufferedLoadCB() { this->outBuf = &buf; }
  void read(void *ptr, int size) override { this->readBuffered(ptr, size); }

private:
  typename Decoder::ReadBuffer buf;
};
