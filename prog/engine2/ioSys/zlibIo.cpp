// zlib streams: the pulling reader (plain and buffered), the deflating writer
// and the one-call compressor.
//
// The reader hands inflateEx its fetchInput callback, so one decoder pass can
// fill the caller's whole buffer while compressed bytes arrive from the source
// in 16 KiB pieces. A pass may still come back short in the middle of the data
// (a stored block whose piece ran out, or a piece that held only headers), so
// every read repeats passes until it has what it asked for, the data ends or
// the decoder fails. Codec failures are logged with the source's name; the
// caller learns of them as -1 from tryRead or as LoadException from read.
#include <ioSys/zlibIo.h>
#include <ioSys/inflateEx.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <new>
#include <string.h>

voidpf zcalloc(voidpf, unsigned items, unsigned size)
{
  return memalloc_default((unsigned)(items * size));
}

void zcfree(voidpf, voidpf ptr)
{
  memfree_default(ptr);
}

static void reset_zstream(z_stream &s)
{
  memset(&s, 0, sizeof(s));
  s.zalloc = &zcalloc;
  s.zfree = &zcfree;
  s.opaque = tmpmem;
}

// ---------------------------------------------------------------------------
// ZlibLoadCB
// ---------------------------------------------------------------------------

ZlibLoadCB::ZlibLoadCB() : ForwardLoadCB("ZLIB read error", "prog/engine2/ioSys/zlibIoFatal")
{
  reset_zstream(strm);
}

ZlibLoadCB::~ZlibLoadCB()
{
  if (isStarted && !isFinished)
  {
    ZAR_ASSERT(isFinished || !isStarted);
    ceaseReading();
  }
}

void ZlibLoadCB::open(IGenLoad &src, int in_size, bool raw_)
{
  attach(src, in_size);
  raw = raw_;
  reset_zstream(strm);
}

void ZlibLoadCB::close()
{
  if (isStarted && !isFinished)
  {
    ZAR_ASSERT(isFinished || !isStarted);
    ceaseReading();
  }
  detach();
}

bool ZlibLoadCB::endDecoder()
{
  int r = inflateEnd(&strm);
  if (r != Z_OK) logerr("zlib error %d in %s\nsource: '%s'\n", r, "inflateEnd", getTargetName());
  return r == Z_OK;
}

bool ZlibLoadCB::ceaseReading()
{
  if (isFinished || !isStarted) return true;
  // The decoder ends first: a source that fails to seek must not leave it
  // for the destructor, which may run after the source is gone.
  const int unconsumed = (int)strm.avail_in;
  bool ok = endDecoder();
  isFinished = true;
  if (!loadCb) return ok;
  try
  {
    // With an open length the source goes back over what was fetched but not
    // consumed; otherwise it skips what was never fetched.
    if (openLength)
      loadCb->seekrel(-unconsumed);
    else
      loadCb->seekrel((int)inBufLeft);
  }
  catch (const IGenLoad::LoadException &)
  {
    // The compressed length ran past the end of the source: a failed read.
    logerr("zlib data runs past the end of its source '%s'", getTargetName());
    return false;
  }
  return ok;
}

void ZlibLoadCB::failRead()
{
  if (isStarted && !isFinished) endDecoder();
  isFinished = true;
}

int ZlibLoadCB::fetchInput(void *handle, void *strm_)
{
  ZlibLoadCB &zcrd = *(ZlibLoadCB *)handle;
  int sz = (int)zcrd.inBufLeft;
  ZAR_ASSERT_RETURN(sz >= 0, 0);
  if (sz == 0 || !zcrd.loadCb) return 0;
  sz = zcrd.loadCb->tryRead(zcrd.inBuf, sz < IN_BUF_SIZE ? sz : (int)IN_BUF_SIZE);
  if (sz <= 0) return 0; // the source ran dry early: the decoder reports it
  z_stream *s = (z_stream *)strm_;
  s->next_in = zcrd.inBuf;
  s->avail_in = (uInt)sz;
  zcrd.inBufLeft -= sz;
  return sz;
}

int ZlibLoadCB::inflatePass(void *ptr, int size)
{
  if (size <= 0) return 0;
  if (isFinished) return -1;
  if (!isStarted)
  {
    int r = raw ? inflateInit2(&strm, -15) : inflateInit(&strm);
    if (r != Z_OK)
    {
      logerr("zlib error %d in %s\nsource: '%s'\n", r, "inflateInit", getTargetName());
      return -1;
    }
    isStarted = true;
  }

  strm.next_out = (Bytef *)ptr;
  strm.avail_out = (uInt)size;
  int r = inflateEx(&strm, Z_SYNC_FLUSH, &fetchInput, this);
  if (r == Z_OK || r == Z_STREAM_END)
  {
    int produced = size - (int)strm.avail_out;
    if (r == Z_STREAM_END && !ceaseReading()) return -1;
    return produced;
  }
  logerr("zlib error %d (%s) in %s\nsource: '%s'\n", r, strm.msg ? strm.msg : zError(r), "inflate", getTargetName());
  return -1;
}

int ZlibLoadCB::readPass(void *ptr, int size)
{
  // A pass of 0 bytes that did not end the data consumed headers only: go on.
  int r;
  do {
    r = inflatePass(ptr, size);
  } while (r == 0 && !isFinished && size > 0);
  return r;
}

int ZlibLoadCB::tryRead(void *ptr, int size)
{
  return readPasses(ptr, size);
}

// ---------------------------------------------------------------------------
// Deflating side
// ---------------------------------------------------------------------------

ZLibPacker::ZLibPacker(int level, bool raw)
{
  reset_zstream(strm);
  int r = raw ? deflateInit2(&strm, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) : deflateInit(&strm, level);
  if (r != Z_OK) ZAR_FATAL("zlib error %d in %s", r, "deflateInit");
}

ZLibPacker::~ZLibPacker()
{
  // Z_DATA_ERROR only says that an unfinished stream was dropped, which the
  // owner has already been told about.
  int r = deflateEnd(&strm);
  if (r != Z_OK && r != Z_DATA_ERROR) ZAR_FATAL("zlib error %d in %s", r, "deflateEnd");
}

ZLibGeneralWriter::ZLibGeneralWriter(IGenSave &dest, int level, bool raw) : ZLibPacker(level, raw), cb(&dest)
{
  buf = (unsigned char *)tmpmem->alloc(BUF_SIZE);
}

ZLibGeneralWriter::~ZLibGeneralWriter()
{
  tmpmem->free(buf);
}

void ZLibGeneralWriter::pack(const void *data, unsigned size, bool finish)
{
  totalIn += size;
  strm.next_in = (Bytef *)data;
  strm.avail_in = size;
  for (;;)
  {
    if (!strm.avail_in && !finish) return;
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    do {
      strm.next_out = buf;
      strm.avail_out = BUF_SIZE;
      int r = deflate(&strm, flush);
      if (r != Z_OK && r != Z_STREAM_END) ZAR_FATAL("zlib error %d in %s", r, "deflate");
      unsigned produced = BUF_SIZE - strm.avail_out;
      if (produced)
      {
        cb->write(buf, (int)produced);
        totalOut += produced;
      }
      if (r == Z_STREAM_END) return;
    } while (strm.avail_out == 0);
  }
}

ZlibSaveCB::ZlibSaveCB(IGenSave &dest, int level, bool raw) : cb(&dest)
{
  writer = new (defaultmem->alloc(sizeof(ZLibGeneralWriter))) ZLibGeneralWriter(dest, level, raw);
}

ZlibSaveCB::~ZlibSaveCB()
{
  ZAR_ASSERT(isFinished);
  writer->~ZLibGeneralWriter();
  memfree_anywhere(writer);
}

void ZlibSaveCB::write(const void *ptr, int size)
{
  ZAR_ASSERT_RETURN(!isFinished);
  if (size > 0) writer->pack(ptr, (unsigned)size, false);
}

void ZlibSaveCB::finish()
{
  writer->pack(nullptr, 0, true);
  isFinished = true;
}

float ZlibSaveCB::getCompressionRatio()
{
  return writer->totalIn ? (float)writer->totalOut / (float)writer->totalIn : 0.f;
}

const char *ZlibSaveCB::getTargetName()
{
  return cb->getTargetName();
}

void ZlibSaveCB::issueFatal()
{
  if (zar_assertion_failed(false, "prog/engine2/ioSys/zlibIoFatal", 5, "issueFatal", "0 && \"restricted by design\"", nullptr,
                           nullptr, 0))
    zar_assertion_stop();
}

int ZlibSaveCB::tell()
{
  issueFatal();
  return 0;
}
void ZlibSaveCB::seekto(int)
{
  issueFatal();
}
void ZlibSaveCB::seektoend(int)
{
  issueFatal();
}
void ZlibSaveCB::beginBlock()
{
  issueFatal();
}
void ZlibSaveCB::beginTaggedBlock(int)
{
  issueFatal();
}
void ZlibSaveCB::endBlock()
{
  issueFatal();
}
int ZlibSaveCB::getBlockLevel()
{
  issueFatal();
  return 0;
}

int zlib_compress_data(IGenSave &dest, int level, IGenLoad &src, int size)
{
  if (size <= 0) return 0;
  struct ReadBuf
  {
    unsigned char *p = (unsigned char *)defaultmem->alloc(65536);
    ~ReadBuf() { memfree_anywhere(p); }
  } rb;
  ZLibGeneralWriter w(dest, level, false);
  while (size > 0)
  {
    int n = src.tryRead(rb.p, size < 65536 ? size : 65536);
    if (n <= 0)
    {
      w.pack(nullptr, 0, true);
      break;
    }
    size -= n;
    w.pack(rb.p, (unsigned)n, size == 0);
  }
  return (int)w.totalOut;
}
