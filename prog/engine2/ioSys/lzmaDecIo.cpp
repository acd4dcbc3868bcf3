// LZMA load streams over the LZMA SDK's buffer decoder.
//
// Compressed input is pulled from the source in 16 KiB pieces into the
// object's own buffer; the decoder's probability table is allocated once per
// stream from tmpmem, sized by the stream's properties. The dictionary grows
// with the output up to the size the properties declare, since five header
// bytes may declare 4 GiB. Allocation uses tryAlloc, so a damaged dictionary
// size is a data error rather than an out-of-memory fatal error.
#include <ioSys/lzmaDecIo.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <lzma/LzmaDec.h>

#include <new>
#include <string.h>

static_assert(sizeof(CLzmaDec) <= 160 && alignof(CLzmaDec) <= 8, "LzmaLoadCB::dec is too small");

static void *lzma_alloc(void *, size_t size)
{
  return tmpmem->tryAlloc(size);
}
static void lzma_free(void *, void *ptr)
{
  if (ptr) tmpmem->free(ptr);
}
static ISzAlloc lzmaAlloc = {&lzma_alloc, &lzma_free};

static CLzmaDec &dec_of(unsigned char *storage)
{
  return *reinterpret_cast<CLzmaDec *>(storage);
}

enum : SizeT
{
  DIC_FIRST = 64 << 10
};

// Doubles the dictionary, up to its declared size. Until the dictionary first
// wraps, the decoder looks back only over bytes it produced, all of which a
// grown buffer keeps, and it refuses distances beyond them.
static SRes grow_dictionary(CLzmaDec &d)
{
  SizeT next = d.dicBufSize ? d.dicBufSize * 2 : DIC_FIRST;
  if (next > d.prop.dicSize) next = d.prop.dicSize;
  Byte *dic = (Byte *)lzma_alloc(nullptr, next);
  if (!dic) return SZ_ERROR_MEM;
  if (d.dicPos) memcpy(dic, d.dic, d.dicPos);
  lzma_free(nullptr, d.dic);
  d.dic = dic;
  d.dicBufSize = next;
  return SZ_OK;
}

// LzmaDec_DecodeToBuf, but the dictionary grows where the SDK's would wrap,
// until it has its declared size.
static SRes decode_to_buf(CLzmaDec &d, Byte *dest, SizeT *dest_len, const Byte *src, SizeT *src_len, ELzmaStatus *status)
{
  SizeT out_size = *dest_len, in_size = *src_len;
  *dest_len = *src_len = 0;
  for (;;)
  {
    if (d.dicPos == d.dicBufSize)
    {
      if (d.dicBufSize < d.prop.dicSize)
      {
        SRes r = grow_dictionary(d);
        if (r != SZ_OK) return r;
      }
      else
        d.dicPos = 0;
    }
    const SizeT dic_pos = d.dicPos;
    const SizeT limit = out_size > d.dicBufSize - dic_pos ? d.dicBufSize : dic_pos + out_size;
    SizeT in_cur = in_size;
    SRes r = LzmaDec_DecodeToDic(&d, limit, src, &in_cur, LZMA_FINISH_ANY, status);
    src += in_cur, in_size -= in_cur, *src_len += in_cur;
    const SizeT out_cur = d.dicPos - dic_pos;
    memcpy(dest, d.dic + dic_pos, out_cur);
    dest += out_cur, out_size -= out_cur, *dest_len += out_cur;
    if (r != SZ_OK) return r;
    if (out_cur == 0 || out_size == 0) return SZ_OK;
  }
}

LzmaLoadCB::LzmaLoadCB() : ForwardLoadCB("7zip read error", "prog/engine2/ioSys/lzmaIoFatal")
{
  CLzmaDec *d = new (dec) CLzmaDec;
  LzmaDec_Construct(d);
}

LzmaLoadCB::~LzmaLoadCB()
{
  if (!isStarted) return;
  if (!isFinished && !allInputConsumed()) ZAR_ASSERT(isFinished || !isStarted);
  freeDecoder();
}

void LzmaLoadCB::freeDecoder()
{
  LzmaDec_Free(&dec_of(dec), &lzmaAlloc);
  LzmaDec_Construct(&dec_of(dec));
}

void LzmaLoadCB::open(IGenLoad &src, int in_size)
{
  if (isStarted) freeDecoder(); // reopened without close()
  attach(src, in_size);
  decodeFailed = false;
  inBufSize = inBufPos = 0;
  memset(inBuf, 0, sizeof(inBuf));
}

void LzmaLoadCB::close()
{
  if (isStarted)
  {
    if (!isFinished && !allInputConsumed()) ZAR_ASSERT(isFinished || !isStarted);
    freeDecoder();
  }
  detach();
  inBufSize = inBufPos = 0;
  decodeFailed = false;
}

void LzmaLoadCB::ceaseReading()
{
  if (isFinished || !isStarted) return;
  // The decoder goes first: a seek that throws must not leave it for a later
  // open() to overwrite.
  const int64_t unconsumed = inBufSize - inBufPos;
  freeDecoder();
  inBufPos = inBufSize = 0;
  isFinished = true;
  isStarted = false;
  if (loadCb)
  {
    if (openLength)
      loadCb->seekrel((int)-unconsumed);
    else
      loadCb->seekrel((int)inBufLeft);
  }
}

int LzmaLoadCB::readPass(void *ptr, int size)
{
  if (size <= 0) return 0;
  ZAR_ASSERT_RETURN(!isFinished, 0);
  if (decodeFailed || !loadCb) return 0;

  CLzmaDec &d = dec_of(dec);
  if (!isStarted)
  {
    // The properties byte and the dictionary size. A short source is damage
    // like any other, so it is not allowed to throw out of tryRead.
    unsigned char props[LZMA_PROPS_SIZE];
    int got = 0;
    while (got < LZMA_PROPS_SIZE && inBufLeft - got > 0)
    {
      int n = loadCb->tryRead(props + got, LZMA_PROPS_SIZE - got);
      if (n <= 0) break;
      got += n;
    }
    inBufLeft -= got;
    SRes r = got == LZMA_PROPS_SIZE ? LzmaDec_AllocateProbs(&d, props, LZMA_PROPS_SIZE, &lzmaAlloc) : SZ_ERROR_INPUT_EOF;
    if (r != SZ_OK)
    {
      logerr("7zip error %d in %s\nsource: '%s'\n", r, "LzmaDec_Allocate", getTargetName());
      decodeFailed = true;
      return 0;
    }
    LzmaDec_Init(&d);
    d.dicBufSize = 0; // no dictionary yet: the first decoding pass makes it
    isStarted = true;
  }

  unsigned char *out = (unsigned char *)ptr;
  int produced = 0;
  for (;;)
  {
    if (inBufPos == inBufSize)
    {
      inBufPos = 0;
      int want = inBufLeft < IN_BUF_SIZE ? (int)inBufLeft : (int)IN_BUF_SIZE;
      int n = want > 0 ? loadCb->tryRead(inBuf, want) : 0;
      if (n < 0) n = 0;
      inBufLeft -= n;
      inBufSize = n;
      if (want > 0 && n == 0) return produced; // the source ended early
    }

    SizeT out_len = (SizeT)(size - produced), in_len = (SizeT)(inBufSize - inBufPos);
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    SRes r = decode_to_buf(d, out + produced, &out_len, inBuf + inBufPos, &in_len, &status);
    if (r != SZ_OK)
    {
      logerr("7zip error %d status %d in %s\nsource: '%s'\n", r, (int)status, "LzmaDec_DecodeToBuf", getTargetName());
      decodeFailed = true;
      return 0;
    }
    inBufPos += (int64_t)in_len;
    produced += (int)out_len;
    if (produced == size || allInputConsumed()) return produced;
    // Past an end marker the decoder takes and gives nothing more, even with
    // compressed bytes left: end the pass instead of spinning on them.
    if (in_len == 0 && out_len == 0) return produced;
  }
}

int LzmaLoadCB::tryRead(void *ptr, int size)
{
  return readPass(ptr, size);
}
