// LZMA behind the input stream interface. LzmaLoadCB reads LZMA data of known
// compressed length out of another input stream and hands out the
// decompressed bytes; BufferedLzmaLoadCB adds a small output buffer for many
// small reads. The data is the properties byte, the little-endian 32-bit
// dictionary size and the coded bytes, with or without an end marker; the
// compressed length given to open() counts all of it. There is no writer.
// Like the zlib streams these are strictly sequential: block framing,
// absolute positioning and position queries are refused.
//
// Damaged or truncated data is never fatal: the decoder's complaint goes to
// the log and read throws LoadException "7zip read error".
#pragma once

#include <ioSys/genIo.h>

#include <stdint.h>

class LzmaLoadCB : public IGenLoad
{
public:
  // Compressed lengths above this are open: ceaseReading() then moves the
  // source back over the fetched bytes the decoder did not consume.
  static constexpr int64_t OPEN_LENGTH = 0x70000000;

  LzmaLoadCB();
  ~LzmaLoadCB() override;
  LzmaLoadCB(const LzmaLoadCB &) = delete;
  LzmaLoadCB &operator=(const LzmaLoadCB &) = delete;

  void open(IGenLoad &src, int in_size);
  // Ends decoding and leaves the source after the compressed data.
  void ceaseReading();
  // Detaches from the source; a reader that consumed all its compressed input
  // may be closed without ceaseReading().
  void close();

  void read(void *ptr, int size) override;
  // One decoding pass: the count, possibly short.
  int tryRead(void *ptr, int size) override;
  int tryReadImpl(void *ptr, int size);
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

  static void issueFatal();

protected:
  enum
  {
    IN_BUF_SIZE = 16384,
    DEC_STORAGE = 160 // room for the SDK's CLzmaDec, kept out of this header
  };

  bool isFinished = false, isStarted = false;
  bool decodeFailed = false; // damaged data: the decoder is not asked again
  bool openLength = false;   // opened with a length above OPEN_LENGTH
  IGenLoad *loadCb = nullptr;
  int64_t inBufLeft = 0; // compressed bytes the source may still be asked for
  alignas(8) unsigned char dec[DEC_STORAGE];
  unsigned char inBuf[IN_BUF_SIZE];
  int64_t inBufSize = 0, inBufPos = 0;

  void freeDecoder();
  bool allInputConsumed() const { return inBufLeft == 0 && inBufPos == inBufSize; }
};

class BufferedLzmaLoadCB : public LzmaLoadCB
{
public:
  ~BufferedLzmaLoadCB() override;
  // Reads of up to 2048 bytes are served from a 4 KiB buffer; larger ones
  // bypass it.
  void read(void *ptr, int size) override;

protected:
  enum
  {
    BUF_SIZE = 4096,
    MAX_BUFFERED_READ = 2048
  };
  unsigned char buf[BUF_SIZE];
  unsigned rdPos = 0, totalOut = 0;
};
