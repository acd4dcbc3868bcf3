// zlib behind the stream interfaces. ZlibLoadCB reads a zlib (or raw deflate)
// stream of known compressed length out of another input stream and hands out
// the decompressed bytes; BufferedZlibLoadCB adds a small output buffer for
// many small reads; ZlibSaveCB deflates everything written to it into another
// output stream. Compressed streams are strictly sequential: block framing,
// absolute positioning and position queries are refused (ForwardLoadCB).
//
// Damaged or truncated data is never fatal: the codec's complaint goes to the
// log, tryRead yields -1 and read throws LoadException "ZLIB read error".
#pragma once

#include <ioSys/aux_/forwardLoadCB.h>
#include <ioSys/genIo.h>

#include <zlib.h>

class ZlibLoadCB : public ForwardLoadCB
{
public:
  ZlibLoadCB();
  ~ZlibLoadCB() override;

  // Attaches `src` with the number of compressed bytes that belong to this
  // stream; `raw` selects raw deflate (no zlib header and trailer).
  void open(IGenLoad &src, int in_size, bool raw = false);
  // Ends decompression and leaves the source after the compressed data; false
  // when the decoder could not be ended cleanly.
  bool ceaseReading();
  // Detaches from the source; the reader may be opened again.
  void close();

  // Up to `size` bytes; -1 when nothing could be read (finished or damaged).
  int tryRead(void *ptr, int size) override;

  // The input callback handed to inflateEx: pulls the next piece from the source.
  static int fetchInput(void *handle, void *strm);

protected:
  bool raw = false;
  z_stream strm;

  // Decoder passes until one gives bytes or the data ends; -1 when one failed.
  int readPass(void *ptr, int size) override;
  // One inflateEx call into ptr: the bytes produced (0 possible), or -1.
  int inflatePass(void *ptr, int size);
  // Frees the decoder as well.
  void failRead() override;
  bool endDecoder();
};

using BufferedZlibLoadCB = BufferedLoadCB<ZlibLoadCB>;

// Holds a deflating z_stream; ends it on destruction.
class ZLibPacker
{
public:
  ZLibPacker(int level, bool raw);
  ~ZLibPacker();
  ZLibPacker(const ZLibPacker &) = delete;
  ZLibPacker &operator=(const ZLibPacker &) = delete;

protected:
  z_stream strm;
};

// Deflates into an output stream through a 64 KiB window.
class ZLibGeneralWriter : public ZLibPacker
{
public:
  ZLibGeneralWriter(IGenSave &dest, int level, bool raw);
  ~ZLibGeneralWriter();

  // Deflates `size` bytes and writes all output produced; with `finish` ends
  // the zlib stream.
  void pack(const void *data, unsigned size, bool finish);

  IGenSave &target() { return *cb; }
  unsigned totalIn = 0, totalOut = 0;

private:
  enum
  {
    BUF_SIZE = 65536
  };
  unsigned char *buf;
  IGenSave *cb;
};

class ZlibSaveCB : public IGenSave
{
public:
  ZlibSaveCB(IGenSave &dest, int level, bool raw = false);
  ~ZlibSaveCB() override;
  ZlibSaveCB(const ZlibSaveCB &) = delete;
  ZlibSaveCB &operator=(const ZlibSaveCB &) = delete;

  void write(const void *ptr, int size) override;
  // Ends the zlib stream; nothing may be written after it.
  void finish();
  // Compressed size over uncompressed size; 0 before anything was written.
  float getCompressionRatio();
  const char *getTargetName() override;
  void flush() override {}

  int tell() override;
  void seekto(int pos) override;
  void seektoend(int ofs = 0) override;
  void beginBlock() override;
  void beginTaggedBlock(int tag) override;
  void endBlock() override;
  int getBlockLevel() override;

  static void issueFatal();

protected:
  IGenSave *cb;
  ZLibGeneralWriter *writer;
  bool isFinished = false;
};

// Reads `size` bytes from `src` and writes them zlib-compressed to `dest`;
// returns the number of compressed bytes written. A source that runs dry
// early ends the zlib stream with what it delivered.
int zlib_compress_data(IGenSave &dest, int level, IGenLoad &src, int size);

// zlib's allocation hooks, on the engine's default allocator.
voidpf zcalloc(voidpf opaque, unsigned items, unsigned size);
void zcfree(voidpf opaque, voidpf ptr);
