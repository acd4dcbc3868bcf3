// The class blob: bytes in the machine's memory that scripts index, iterate
// and read and write as a stream; and the bit-level conversions of numbers.
#include "sqstdStream.h"

#include <sqstdblob.h>

#include <string.h>

#include <algorithm>

// ---- SQBlob

unsigned char *SQBlob::allocate(SQInteger n)
{
  // At least one byte is requested, so an empty blob still has a buffer. release has to hand the
  // same clamped size back to sq_free.
  unsigned char *p = static_cast<unsigned char *>(sq_malloc(SQUnsignedInteger(std::max<SQInteger>(n, 1))));
  memset(p, 0, size_t(std::max<SQInteger>(n, 1)));
  return p;
}

SQBlob::SQBlob(SQInteger n) : size(n), capacity(n), buffer(allocate(n)) {}

SQBlob::~SQBlob()
{
  release();
}

void SQBlob::release()
{
  if (buffer) sq_free(buffer, SQUnsignedInteger(std::max<SQInteger>(capacity, 1)));
  buffer = nullptr;
}

// Writes at the position and extends the length when the write ends beyond it; returns n, or 0
// when n is negative or the end would overflow. With size, capacity and position all 10, writing 4
// bytes needs 14 and grows the buffer to 20, while writing 15 needs 25 and gets exactly 25.
SQInteger SQBlob::Write(const void *data, SQInteger n)
{
  SQInteger needed;
  if (n < 0 || __builtin_add_overflow(position, n, &needed)) return 0;
  if (needed > size)
  {
    if (needed > capacity)
    {
      // Doubling, unless one write more than doubles the length.
      const SQInteger newcap = needed > size * 2 ? needed : size * 2;
      unsigned char *grown = allocate(newcap);
      memcpy(grown, buffer, size_t(std::min(newcap, size)));
      // release frees by the old capacity, so capacity may change only after this call.
      release();
      buffer = grown;
      capacity = newcap;
    }
    size = needed;
  }
  if (n) memcpy(buffer + position, data, size_t(n));
  position += n;
  return n;
}

// Gives what is left when fewer than n bytes remain: at position 8 of 10, a request for 5 returns
// 2.
SQInteger SQBlob::Read(void *data, SQInteger n)
{
  if (n < 0) return 0;
  if (n > size - position) n = size - position;
  if (n <= 0) return 0;
  memcpy(data, buffer + position, size_t(n));
  position += n;
  return n;
}

// Origin 0 counts from the position, 1 from the end and 2 from the start: with length 10, offset
// -3 from origin 1 gives 7. The length itself is a valid target, where a write appends. A refused
// target leaves the position as it was.
SQInteger SQBlob::Seek(SQInteger offset, SQInteger origin)
{
  SQInteger target;
  bool overflow;
  switch (origin)
  {
    case 0:
      overflow = __builtin_add_overflow(position, offset, &target);
      break;
    case 1:
      overflow = __builtin_add_overflow(size, offset, &target);
      break;
    case 2:
      target = offset;
      overflow = false;
      break;
    default:
      return -1;
  }
  if (overflow || target < 0 || target > size) return -1;
  position = target;
  return 0;
}

// Changes the capacity, and the length only when it no longer fits: 4 bytes resized to 10 still
// have length 4, while 10 bytes resized to 4 are cut to 4 and the position is pulled back to 4 at
// most.
void SQBlob::Resize(SQInteger newcapacity)
{
  if (newcapacity == capacity) return;
  unsigned char *n = allocate(newcapacity);
  memcpy(n, buffer, size_t(std::min(newcapacity, size)));
  release();
  buffer = n;
  capacity = newcapacity;
  if (size > capacity) size = capacity;
  if (position > capacity) position = capacity;
}

// ---- blob methods

namespace
{
const SQUserPointer kBlobTag = SQUserPointer(uintptr_t(SQSTD_BLOB_TYPE_TAG));

// The blob of `this`, or null after setting the error.
SQBlob *this_blob(HSQUIRRELVM v)
{
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, kBlobTag))) return nullptr;
  // The instance holds an SQStream pointer, so the untyped pointer goes back to that type first
  // and from there down to SQBlob.
  SQStream *s = static_cast<SQStream *>(p);
  if (!s || !s->IsValid())
  {
    sq_throwerror(v, "the stream is invalid");
    return nullptr;
  }
  return static_cast<SQBlob *>(s);
}

SQInteger blob_constructor(HSQUIRRELVM v)
{
  SQInteger size = 0;
  if (sq_gettop(v) > 1) sq_getinteger(v, 2, &size);
  // Tested before the old blob is deleted, so a refused size leaves that blob in place.
  if (size < 0) return sq_throwerror(v, "cannot create blob with negative size");
  SQUserPointer old = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &old, kBlobTag))) return SQ_ERROR;
  // A constructor called again replaces the blob.
  delete static_cast<SQStream *>(old);
  SQStream *b = new SQBlob(size);
  sq_setinstanceup(v, 1, b);
  sq_setreleasehook(v, 1, sqstd_stream_release);
  return 0;
}

SQInteger blob_resize(HSQUIRRELVM v)
{
  SQBlob *self = this_blob(v);
  if (!self) return SQ_ERROR;
  SQInteger size = 0;
  sq_getinteger(v, 2, &size);
  if (size < 0) return sq_throwerror(v, "negative size");
  self->Resize(size);
  return 0;
}

template<int N> SQInteger blob_swap(HSQUIRRELVM v)
{
  SQBlob *self = this_blob(v);
  if (!self) return SQ_ERROR;
  // Bytes after the last whole unit are left out: with 7 bytes, swap4 counts one unit and the last
  // three stay as they are.
  const SQInteger units = self->Len() / N;
  if (N == 2)
    sq_endianswap16(self->Data(), units);
  else
    sq_endianswap32(self->Data(), units);
  return 0;
}

// The index at 2, checked against the length.
bool blob_index(HSQUIRRELVM v, SQBlob *self, SQInteger &idx)
{
  // idx is written only when slot 2 holds a number, which the "n" in the masks of _set and _get
  // requires.
  sq_getinteger(v, 2, &idx);
  if (idx < 0 || idx >= self->Len())
  {
    sq_throwerror(v, "index out of range");
    return false;
  }
  return true;
}

SQInteger blob_set(HSQUIRRELVM v)
{
  SQBlob *self = this_blob(v);
  SQInteger idx, val = 0;
  if (!self || !blob_index(v, self, idx)) return SQ_ERROR;
  sq_getinteger(v, 3, &val);
  // The low eight bits are stored: 300 becomes 44 and -1 becomes 255. The script gets back the
  // argument itself, not the stored byte.
  self->Data()[idx] = uint8_t(uint64_t(val));
  sq_push(v, 3);
  return 1;
}

SQInteger blob_get(HSQUIRRELVM v)
{
  SQBlob *self = this_blob(v);
  SQInteger idx;
  if (!self || !blob_index(v, self, idx)) return SQ_ERROR;
  sq_pushinteger(v, self->Data()[idx]);
  return 1;
}

SQInteger blob_typeof(HSQUIRRELVM v)
{
  sq_pushstring(v, "blob", -1);
  return 1;
}

// Maps the previous index to the next, and ends the iteration by returning no value, which the
// machine takes as null. For three bytes, null gives 0, 0 gives 1, 1 gives 2, and 2 ends it.
SQInteger blob_nexti(HSQUIRRELVM v)
{
  SQBlob *self = this_blob(v);
  if (!self) return SQ_ERROR;
  switch (sq_gettype(v, 2))
  {
    case OT_NULL:
      if (self->Len() == 0) return 0;
      sq_pushinteger(v, 0);
      return 1;
    case OT_INTEGER:
    case OT_INT64:
    case OT_FLOAT:
    {
      SQInteger i = 0;
      sq_getinteger(v, 2, &i);
      if (i < 0 || i >= self->Len() - 1) return 0;
      sq_pushinteger(v, i + 1);
      return 1;
    }
    default:
      return sq_throwerror(v, "internal error (_nexti) wrong argument type");
  }
}

// The counts include `this`; a positive one is exact and a negative one a minimum, so the
// constructor's size may be left out.
const SQRegFunction blob_methods[] = {
    {"constructor", blob_constructor, -1, "xn"},
    {"resize", blob_resize, 2, "xn"},
    {"swap2", blob_swap<2>, 1, "x"},
    {"swap4", blob_swap<4>, 1, "x"},
    {"_set", blob_set, 3, "xnn"},
    {"_get", blob_get, 2, "xn"},
    {"_typeof", blob_typeof, 1, "x"},
    {"_nexti", blob_nexti, 2, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// ---- conversions

uint32_t low32(HSQUIRRELVM v)
{
  SQInteger i = 0;
  sq_getinteger(v, 2, &i);
  return uint32_t(uint64_t(i));
}

uint32_t float_bits(HSQUIRRELVM v)
{
  SQFloat f = 0;
  sq_getfloat(v, 2, &f);
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

SQFloat bits_float(uint32_t bits)
{
  SQFloat f;
  memcpy(&f, &bits, 4);
  return f;
}

// 0x12345678 becomes 0x78563412.
uint32_t reverse4(uint32_t x)
{
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

SQInteger blob_casti2f(HSQUIRRELVM v)
{
  sq_pushfloat(v, bits_float(low32(v)));
  return 1;
}

SQInteger blob_castf2i(HSQUIRRELVM v)
{
  // Widened from unsigned, so the result is not negative even for a negative float: -1.0 gives
  // 0xBF800000, or 3212836864. casti2f turns that back into -1.0, as it reads the low 32 bits.
  sq_pushinteger(v, SQInteger(float_bits(v)));
  return 1;
}

SQInteger blob_swap2(HSQUIRRELVM v)
{
  // (v << 8) | ((v >> 8) & 0xFF) of the signed 16-bit value, as a signed
  // 32-bit number: 0x1234 gives 0x123412.
  const int32_t x = int16_t(uint16_t(low32(v)));
  const uint32_t r = (uint32_t(x) << 8) | (uint32_t(x >> 8) & 0xFFu);
  sq_pushinteger(v, SQInteger(int32_t(r)));
  return 1;
}

SQInteger blob_swap4(HSQUIRRELVM v)
{
  sq_pushinteger(v, SQInteger(reverse4(low32(v))));
  return 1;
}

SQInteger blob_swapfloat(HSQUIRRELVM v)
{
  sq_pushfloat(v, bits_float(reverse4(float_bits(v))));
  return 1;
}

const SQRegFunction blob_funcs[] = {
    {"casti2f", blob_casti2f, 2, ".n"}, {"castf2i", blob_castf2i, 2, ".n"},     {"swap2", blob_swap2, 2, ".n"},
    {"swap4", blob_swap4, 2, ".n"},     {"swapfloat", blob_swapfloat, 2, ".n"}, {nullptr, nullptr, 0, nullptr},
};
} // namespace

// ---- the C interface

SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size)
{
  const SQInteger top = sq_gettop(v);
  sq_pushregistrytable(v);
  sq_pushstring(v, "std_blob", -1);
  if (SQ_SUCCEEDED(sq_get(v, -2)))
  {
    // From here the class is at the bottom and the call puts the new instance above it; removing
    // the class leaves just the blob for the caller. A failure on the way restores the old top and
    // returns null.
    sq_remove(v, -2);
    sq_pushroottable(v);
    sq_pushinteger(v, size);
    if (SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQFalse)))
    {
      sq_remove(v, -2);
      SQUserPointer p = nullptr;
      if (SQ_SUCCEEDED(sqstd_getblob(v, -1, &p))) return p;
    }
  }
  sq_settop(v, top);
  return nullptr;
}

// The pointer is the blob's own buffer, so it stops being valid once a resize or a growing write
// replaces that buffer.
SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer *ptr)
{
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &p, kBlobTag))) return SQ_ERROR;
  if (!p) return sq_throwerror(v, "the stream is invalid");
  *ptr = static_cast<SQBlob *>(static_cast<SQStream *>(p))->Data();
  return SQ_OK;
}

// Returns -1 for a value that is not a blob or has no stream yet, which keeps it apart from the 0
// of an empty blob.
SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx)
{
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &p, kBlobTag)) || !p) return -1;
  return static_cast<SQStream *>(p)->Len();
}

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
{
  // "std_blob" has to stay the registry key that sqstd_createblob looks up.
  return declare_stream(v, "blob", kBlobTag, "std_blob", blob_methods, blob_funcs);
}
