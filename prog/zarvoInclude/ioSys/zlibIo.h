// zlib behind the stream interfaces. ZlibLoadCB reads a zlib (or raw deflate)
// stream of known compressed length out of another input stream and hands out
// the decompressed bytes; BufferedZlibLoadCB adds a small output buffer for
// many small reads; ZlibSaveCB deflates everything written to it into another
// output stream. Compressed streams are strictly sequential: block framing,
// absolute positioning and position queries are refused.
//
// Damaged or truncated data is never fatal: the codec's complaint goes to the
// log, tryRead yields -1 and read throws LoadException "ZLIB read error".
#pragma once

#include <ioSys/genIo.h>

#include <zlib.h>

class ZlibLoadCB : public IGenLoad
{
public:
  // Compressed lengths above this are open: read until the deflate data ends,
  // then ceaseReading() puts the source right behind it.
  static constexpr int OPEN_LENGTH = 0x70000000;

  ZlibLoadCB();
  ~ZlibLoadCB() override;
  ZlibLoadCB(const ZlibLoadCB &) = delete;
  ZlibLoadCB &operator=(const ZlibLoadCB &) = delete;

  // Attaches `src` with the number of compressed bytes that belong to this
  // stream; `raw` selects raw deflate (no zlib header and trailer).
  void open(IGenLoad &src, int in_size, bool raw = false);
  // Ends decompression and leaves the source after the compressed data; false
  // when the decoder could not be ended cleanly.
  bool ceaseReading();
  // Detaches from the source; the reader may be opened again.
  void close();

  void read(void *ptr, int size) override;
  // Up to `size` bytes; -1 when nothing could be read (finished or damaged).
  int tryRead(void *ptr, int size) override;
  // Forward only: decompresses and discards.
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

  // The input callback handed to inflateEx: pulls the next piece from the source.
  static int fetchInput(void *handle, void *strm);
  static void issueFatal();

protected:
  enum
  {
    IN_BUF_SIZE = 16384
  };

  bool isFinished = false; // decoder ended: data end, ceaseReading or a failed exact read
  bool isStarted = false;  // decoder initialised (lazily, on the first read)
  bool raw = false;
  bool openLength = false; // opened with a length above OPEN_LENGTH
  IGenLoad *loadCb = nullptr;
  int inBufLeft = 0; // compressed bytes the source may still be asked for
  z_stream strm;
  unsigned char inBuf[IN_BUF_SIZE];

  // One decoder pass into ptr: the bytes produced (0 possible), or -1.
  int tryReadImpl(void *ptr, int size);
  // Passes until `size` bytes came, the data ended or a pass failed.
  int readPasses(void *ptr, int size);
  // Marks the reader finished after a failed exact read and frees the decoder.
  void failRead();
  bool endDecoder();
};

class BufferedZlibLoadCB : public ZlibLoadCB
{
public:
  ~BufferedZlibLoadCB() override;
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
