// LZMA behind the input stream interface. LzmaLoadCB reads LZMA data of known
// compressed length out of another input stream and hands out the
// decompressed bytes; BufferedLzmaLoadCB adds a small output buffer for many
// small reads. The data is the properties byte, the little-endian 32-bit
// dictionary size and the coded bytes, with or without an end marker; the
// compressed length given to open() counts all of it. There is no writer.
// Like the zlib streams these are strictly sequential (ForwardLoadCB).
//
// Damaged or truncated data is never fatal: the decoder's complaint goes to
// the log and read throws LoadException "7zip read error".
#pragma once

#include <ioSys/aux_/forwardLoadCB.h>

#include <stdint.h>

class LzmaLoadCB : public ForwardLoadCB
{
public:
  LzmaLoadCB();
  ~LzmaLoadCB() override;

  void open(IGenLoad &src, int in_size);
  // Ends decoding and leaves the source after the compressed data; with an
  // open length it moves the source back over the fetched bytes the decoder
  // did not consume.
  void ceaseReading();
  // Detaches from the source; a reader that consumed all its compressed input
  // may be closed without ceaseReading().
  void close();

  // One decoding pass: the count, possibly short; 0 on damaged data.
  int tryRead(void *ptr, int size) override;

protected:
  enum
  {
    DEC_STORAGE = 160 // room for the SDK's CLzmaDec, kept out of this header
  };

  bool decodeFailed = false; // damaged data: the decoder is not asked again
  alignas(8) unsigned char dec[DEC_STORAGE];
  int64_t inBufSize = 0, inBufPos = 0;

  int readPass(void *ptr, int size) override;
  void freeDecoder();
  bool allInputConsumed() const { return inBufLeft == 0 && inBufPos == inBufSize; }
};

using BufferedLzmaLoadCB = BufferedLoadCB<LzmaLoadCB>;
