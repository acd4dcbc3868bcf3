// The bounded reader of effect parameter blobs.
#include <commonFx/fxBlobReader.h>

#include <gameRes/paramScript.h>
#include <kernel/log.h>

#include <string.h>

// A null pointer or non-positive length becomes an empty blob, so the first word read fails in
// need() without touching data.
FxBlobReader::FxBlobReader(const char *data, int len, const char *what)
    : data(data), len(data && len > 0 ? len : 0), what(what ? what : "?")
{
}

// Only the first failure is logged; the flag then sticks, so a caller may read many fields and
// test once at the end.
bool FxBlobReader::fail(const char *why)
{
  if (!failed) logerr("fx blob %s: %s at offset %d of %d", what, why, at, len);
  failed = true;
  return false;
}

bool FxBlobReader::need(int n)
{
  if (failed) return false;
  // Comparing with the bytes left, not at + n with len, keeps a huge n from overflowing the sum.
  if (n < 0 || n > len - at) return fail("field past the end");
  return true;
}

// Bytes are joined lowest first, whatever the alignment: 01 02 00 00 gives 513.
uint32_t FxBlobReader::readWord()
{
  if (!need(4)) return 0;
  const unsigned char *p = (const unsigned char *)data + at;
  at += 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t FxBlobReader::readInt()
{
  return (int32_t)readWord();
}

float FxBlobReader::readReal()
{
  const uint32_t w = readWord();
  float f;
  memcpy(&f, &w, 4);
  return f;
}

bool FxBlobReader::readBool()
{
  return readWord() != 0;
}

void *FxBlobReader::readRef(BaseParamScriptLoadCB *cb)
{
  // Read even without a callback, so later fields keep their offsets.
  const int32_t n = readInt();
  return ok() && cb ? cb->getReference(n) : nullptr;
}

bool FxBlobReader::readBytes(void *dst, int n)
{
  if (!need(n)) return false;
  memcpy(dst, data + at, n);
  at += n;
  return true;
}

bool FxBlobReader::skip(int n)
{
  if (!need(n)) return false;
  at += n;
  return true;
}

bool FxBlobReader::readVersion(int expected, const char *file, int line, const char *func)
{
  const int32_t v = readInt();
  if (failed) return false;
  if (v == expected) return true;
  // Effects are decoration: a blob of another version leaves its effect
  // inert rather than stopping the program.
  logerr("unsupported version %d (expected %d)\nin %s:%d, %s()", v, expected, file, line, func);
  failed = true;
  return false;
}

bool FxBlobReader::readCount(int elem_size, int &count)
{
  count = 0;
  const int32_t n = readInt();
  if (failed) return false;
  if (n < 0) return fail("negative count");
  // The 64-bit product cannot wrap: with 10 bytes left and 4-byte elements, 2 passes and 3 fails.
  if (elem_size > 0 && (int64_t)n * elem_size > (int64_t)left()) return fail("count past the end");
  count = n;
  return true;
}
