// zstd one-shot calls and the stream-to-stream packer and unpacker.
//
// Every buffer comes from tmpmem and is held by a guard, so a stream that
// throws in the middle of a frame leaks nothing.
#include <ioSys/zstdIo.h>
#include <ioSys/genIo.h>
#include <memory/memAlloc.h>
#include <kernel/log.h>

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <stdint.h>

namespace
{
enum
{
  DEFLATE_LEVEL = 11,
  MIN_STREAM_BUF = 16384,
};

struct TmpBuf
{
  void *p = nullptr;
  explicit TmpBuf(size_t n) : p(n ? tmpmem->alloc(n) : nullptr) {}
  ~TmpBuf()
  {
    if (p) tmpmem->free(p);
  }
  TmpBuf(const TmpBuf &) = delete;
  TmpBuf &operator=(const TmpBuf &) = delete;
  char *c() const { return (char *)p; }
};

struct CStreamGuard
{
  ZSTD_CStream *s = ZSTD_createCStream();
  ~CStreamGuard() { ZSTD_freeCStream(s); }
};
struct DStreamGuard
{
  ZSTD_DStream *s = ZSTD_createDStream();
  ~DStreamGuard() { ZSTD_freeDStream(s); }
};

int fail(size_t code)
{
  logerr("err=%08X %s", (unsigned)code, ZSTD_getErrorName(code));
  return (int)(uint32_t)code;
}

const size_t SRC_ENDED = (size_t) - (intptr_t)ZSTD_error_srcSize_wrong;
} // namespace

size_t z321_deflate(void *dst, size_t dstSize, const void *src, size_t srcSize, int level)
{
  return ZSTD_compress(dst, dstSize, src, srcSize, level);
}

size_t z321_inflate(void *dst, size_t dstSize, const void *src, size_t srcSize)
{
  return ZSTD_decompress(dst, dstSize, src, srcSize);
}

int z321_deflate_d(IGenSave &dest, IGenLoad &src, int size, size_t oneShotLimit)
{
  if (size < 0) return fail(SRC_ENDED);
  if ((uint64_t)size < (uint64_t)oneShotLimit)
  {
    // Sized for the worst case, so data that do not shrink still make a frame.
    const size_t bound = ZSTD_compressBound((size_t)size);
    TmpBuf in((size_t)size), out(bound);
    if (size) src.read(in.p, size);
    size_t r = ZSTD_compress(out.p, bound, in.p, (size_t)size, DEFLATE_LEVEL);
    if (ZSTD_isError(r)) return fail(r);
    dest.write(out.p, (int)r);
    return (int)r;
  }

  CStreamGuard cs;
  size_t r = ZSTD_initCStream(cs.s, DEFLATE_LEVEL);
  if (ZSTD_isError(r)) return fail(r);
  // The input buffer is bounded: streaming exists so that a large source is not held whole.
  const size_t in_cap = std::min<size_t>((size_t)size, std::max<size_t>({(size_t)MIN_STREAM_BUF, r, ZSTD_CStreamInSize()}));
  const size_t out_cap = ZSTD_CStreamOutSize();
  TmpBuf in(std::max<size_t>(in_cap, 1)), out(out_cap);

  int64_t left = size, written = 0;
  auto refill = [&](ZSTD_inBuffer &ib) -> bool
  {
    int n = src.tryRead(in.p, (int)std::min<int64_t>(left, (int64_t)in_cap));
    if (n <= 0) return false;
    ib = {in.p, (size_t)n, 0};
    left -= n;
    return true;
  };
  ZSTD_inBuffer ib = {in.p, 0, 0};
  ZSTD_outBuffer ob = {out.p, out_cap, 0};
  if (left > 0 && !refill(ib)) return fail(SRC_ENDED);
  for (;;)
  {
    r = ZSTD_compressStream(cs.s, &ob, &ib);
    if (ZSTD_isError(r)) return fail(r);
    if (ib.pos == ib.size && left > 0 && !refill(ib)) return fail(SRC_ENDED);
    const bool all_in = left == 0 && ib.pos == ib.size;
    if ((ob.pos == ob.size || all_in) && ob.pos)
    {
      dest.write(out.p, (int)ob.pos);
      written += (int64_t)ob.pos;
      ob.pos = 0;
    }
    if (all_in) break;
  }
  do {
    r = ZSTD_endStream(cs.s, &ob);
    if (ZSTD_isError(r)) return fail(r);
    if (ob.pos)
    {
      dest.write(out.p, (int)ob.pos);
      written += (int64_t)ob.pos;
      ob.pos = 0;
    }
  } while (r != 0);
  return (int)written;
}

int z321_inflate_d(IGenSave &dest, IGenLoad &src, int size)
{
  DStreamGuard ds;
  size_t r = ZSTD_initDStream(ds.s);
  if (ZSTD_isError(r)) return fail(r);
  if (size <= 0) return fail(SRC_ENDED);
  const size_t in_cap = std::min<size_t>((size_t)size, std::max<size_t>((size_t)MIN_STREAM_BUF, r));
  const size_t out_cap = ZSTD_DStreamOutSize();
  TmpBuf in(in_cap), out(out_cap);

  int64_t left = size, written = 0;
  ZSTD_inBuffer ib = {in.p, 0, 0};
  ZSTD_outBuffer ob = {out.p, out_cap, 0};
  auto flush = [&]
  {
    if (!ob.pos) return;
    dest.write(out.p, (int)ob.pos);
    written += (int64_t)ob.pos;
    ob.pos = 0;
  };
  for (;;)
  {
    if (ib.pos == ib.size)
    {
      // Out of input with the frame unfinished: the limit or the source ended it.
      if (left == 0) return fail(SRC_ENDED);
      int n = src.tryRead(in.p, (int)std::min<int64_t>(left, (int64_t)in_cap));
      if (n <= 0) return fail(SRC_ENDED);
      ib = {in.p, (size_t)n, 0};
      left -= n;
    }
    const size_t in_before = ib.pos, out_before = ob.pos;
    r = ZSTD_decompressStream(ds.s, &ob, &ib);
    if (ZSTD_isError(r)) return fail(r);
    if (r == 0)
    {
      flush();
      return (int)written;
    }
    if (ob.pos == ob.size)
      flush();
    else if (ib.pos == in_before && ob.pos == out_before && ib.pos != ib.size)
      return fail(SRC_ENDED); // no progress with input at hand: never spin
  }
}
