// Compiled scripts: a closure's prototype written through a write function,
// optionally byte-swapped for a machine of the other byte order, and read
// back into a new closure.
//
// The reader takes the whole stream into memory first, so that every count
// is checked against the bytes that are really there before anything is
// allocated for it, and the prototype tree is verified before a closure is
// made over it. It never swaps.
#include "sqClosure.h"
#include "sqCompiler.h"
#include "sqFuncProto.h"
#include "sqState.h"
#include "sqString.h"
#include "sqVm.h"

#include <string.h>

namespace
{
// Tags: four letters packed with the first in the top byte, written as words.
constexpr uint64_t SQ_CLOSURESTREAM_HEAD = 0x53514952; // SQIR
constexpr uint64_t SQ_CLOSURESTREAM_PART = 0x50415254; // PART
constexpr uint64_t SQ_CLOSURESTREAM_TAIL = 0x5441494C; // TAIL
constexpr uint16_t SQ_BYTECODE_STREAM_TAG = 0xFAFA;

const char *const kCorrupt = "invalid or corrupted closure stream";
const char *const kShortRead = "io error, read function failure, the origin stream could be corrupted/trucated";

// Process-wide switch, set by sq_endianswapenable and read by Writer for its 4-byte and 8-byte
// values. It is looked at again for each value, so changing it in the middle of a Save would mix
// both byte orders in one stream.
SQInteger g_endianswap = 0;

// ---- writing

struct Writer
{
  SQVM *v;
  SQUserPointer up;
  SQWRITEFUNC write;

  // A write function that answers anything but n has failed. The error is raised here, so callers
  // only hand the false upwards. For an empty string n is 0, and the write function must then
  // answer 0.
  bool raw(const void *p, SQInteger n)
  {
    if (write(up, const_cast<void *>(p), n) != n)
    {
      v->Raise_Error("io error (write function failure)");
      return false;
    }
    return true;
  }
  bool u8(uint8_t b) { return raw(&b, 1); }
  bool u32(uint32_t x)
  {
    if (g_endianswap) sq_endianswap32(&x, 1);
    return raw(&x, 4);
  }
  // With the swap switch on, each 4-byte half is reversed in place.
  bool u64(uint64_t x)
  {
    if (g_endianswap) sq_endianswap32(&x, 2);
    return raw(&x, 8);
  }
  bool word(SQInteger x) { return u64(uint64_t(x)); }
  // An object is a 4-byte type followed by its payload: nothing for null, 8 bytes for both integer
  // types, 4 for a float, and an 8-byte length plus the characters for a string. "abc" therefore
  // takes 4 + 8 + 3 = 15 bytes, with no terminator. Any other type raises an error and ends the
  // Save.
  bool object(const SQObjectPtr &o)
  {
    switch (sq_type(o))
    {
      case OT_NULL:
        return u32(OT_NULL);
      case OT_INTEGER:
        return u32(OT_INTEGER) && u64(uint64_t(_integer(o)));
      case OT_INT64:
        return u32(OT_INT64) && u64(uint64_t(_int64(o)));
      case OT_FLOAT:
      {
        // The float travels as its bit pattern so that u32 can swap it like any other 4-byte
        // value.
        uint32_t bits;
        memcpy(&bits, &_float(o), 4);
        return u32(OT_FLOAT) && u32(bits);
      }
      case OT_STRING:
        return u32(OT_STRING) && u64(uint64_t(_string(o)->_len)) && raw(_stringval(o), _string(o)->_len);
      default:
        v->Raise_Error("cannot serialize a %s", GetTypeName(o));
        return false;
    }
  }
};

// ---- reading

bool take(SQVM *v, SQStreamCursor &in, void *dst, SQUnsignedInteger n)
{
  // The length is compared before anything moves, so a failed read leaves both the cursor and the
  // destination as they were. The subtraction below can then not go below zero.
  if (n > in.left)
  {
    v->Raise_Error("%s", kShortRead);
    return false;
  }
  if (n) memcpy(dst, in.at, n);
  in.at += n;
  in.left -= n;
  return true;
}

bool read_u64(SQVM *v, SQStreamCursor &in, uint64_t &x)
{
  return take(v, in, &x, 8);
}

bool check_tag(SQVM *v, SQStreamCursor &in, uint64_t tag)
{
  uint64_t t;
  if (!read_u64(v, in, t)) return false;
  if (t != tag)
  {
    v->Raise_Error("%s", kCorrupt);
    return false;
  }
  return true;
}

// Mirror of Writer::object. The output is assigned only after the payload has been read, so a
// short stream does not leave half a value behind.
bool read_object(SQVM *v, SQStreamCursor &in, SQObjectPtr &o)
{
  uint32_t type;
  if (!take(v, in, &type, 4)) return false;
  switch (type)
  {
    case OT_NULL:
      o.Null();
      return true;
    case OT_INTEGER:
    case OT_INT64:
    {
      uint64_t x;
      if (!read_u64(v, in, x)) return false;
      // Both integer types share one payload and differ only in the type word. The conversion back
      // from unsigned restores negative numbers: -1 is written as all ones and comes back as -1.
      if (type == OT_INTEGER)
        o = SQInteger(x);
      else
        o = SQInt64(x);
      return true;
    }
    case OT_FLOAT:
    {
      SQFloat f;
      if (!take(v, in, &f, 4)) return false;
      o = f;
      return true;
    }
    case OT_STRING:
    {
      uint64_t len;
      if (!read_u64(v, in, len)) return false;
      // The length is tested against the bytes left before the string is created, so a length
      // larger than the stream does not reach the allocation. The characters are taken straight
      // from the buffer, which is why the cursor is advanced by hand here and not by take.
      if (len > in.left)
      {
        v->Raise_Error("%s", kShortRead);
        return false;
      }
      o = SQString::Create(_ss(v), reinterpret_cast<const SQChar *>(in.at), SQInteger(len));
      in.at += len;
      in.left -= len;
      return true;
    }
    default:
    {
      const SQChar *name = IdType2Name(SQObjectType(type));
      v->Raise_Error("cannot serialize a %s", name ? name : "");
      return false;
    }
  }
}

// Reads a count and checks that `each` bytes per record fit in what is left;
// the sum of all such needs accumulates in `need`.
bool read_count(SQVM *v, SQStreamCursor &in, SQUnsignedInteger each, SQUnsignedInteger &need, SQInteger &count)
{
  // The count must also fit a signed integer, since the callers use it as one. The total in need
  // carries over from one count to the next: starting at 74, a count of 3 literals at 4 bytes adds
  // 12, and at least 86 bytes must be left. Early checks are loose because the counts not yet read
  // are still part of what is left; after the eighth count only the records themselves remain.
  uint64_t n;
  if (!read_u64(v, in, n)) return false;
  SQUnsignedInteger bytes;
  if (n > uint64_t(INT64_MAX) || __builtin_mul_overflow(SQUnsignedInteger(n), each, &bytes) ||
      __builtin_add_overflow(need, bytes, &need) || need > in.left)
  {
    v->Raise_Error("%s", kShortRead);
    return false;
  }
  count = SQInteger(n);
  return true;
}

// The fewest bytes of one prototype record: its separators, counts, two null
// names, the stack size and the two flags.
constexpr SQUnsignedInteger kMinProtoBytes = 10 * 8 + 8 * 8 + 2 * 4 + 8 + 2;
} // namespace

// ---- the byte-swap helpers and switch

void sq_endianswapenable(SQInteger enable)
{
  // Affects writing only. A stream written with the switch on is refused when read back on the
  // same machine, because the reader compares the start tag without swapping.
  g_endianswap = enable;
}

SQInteger sq_getendianswapenabled()
{
  return g_endianswap;
}

void sq_swapbytes(unsigned char *a, unsigned char *b)
{
  const unsigned char t = *a;
  *a = *b;
  *b = t;
}

void sq_endianswap16(void *buf, SQInteger count)
{
  unsigned char *p = static_cast<unsigned char *>(buf);
  for (SQInteger i = 0; i < count; i++, p += 2) sq_swapbytes(p, p + 1);
}

// Works byte by byte, so the buffer needs no alignment, but it must hold 4 * count bytes.
// 0x11223344 becomes 0x44332211. An 8-byte value passed as count 2 keeps its two halves in place.
void sq_endianswap32(void *buf, SQInteger count)
{
  unsigned char *p = static_cast<unsigned char *>(buf);
  for (SQInteger i = 0; i < count; i++, p += 4)
  {
    sq_swapbytes(p, p + 3);
    sq_swapbytes(p + 1, p + 2);
  }
}

// ---- prototypes

bool SQFunctionProto::Save(SQVM *v, SQUserPointer up, SQWRITEFUNC write)
{
  // The order of everything written here is the stream format: SQFunctionProto::Load reads the
  // same fields in the same order, so the two must change together. A nested prototype is a full
  // record of its own, separators included. On failure the bytes already handed to the write
  // function stay written.
  Writer w{v, up, write};
  const SQInteger part = SQInteger(SQ_CLOSURESTREAM_PART);
  if (!w.word(part) || !w.object(_sourcename) || !w.object(_name) || !w.word(part)) return false;
  // All eight counts come before the first array, because Load needs them together to size the
  // prototype in a single Create call.
  if (!w.word(_nliterals) || !w.word(_nparameters) || !w.word(_noutervalues) || !w.word(_nlocalvarinfos) ||
      !w.word(_nlineinfos) || !w.word(_ndefaultparams) || !w.word(_ninstructions) || !w.word(_nfunctions))
    return false;
  if (!w.word(part)) return false;
  for (SQInteger i = 0; i < _nliterals; i++)
    if (!w.object(_literals[i])) return false;
  if (!w.word(part)) return false;
  for (SQInteger i = 0; i < _nparameters; i++)
    if (!w.object(_parameters[i])) return false;
  if (!w.word(part)) return false;
  for (SQInteger i = 0; i < _noutervalues; i++)
    if (!w.word(_outervalues[i].kind) || !w.object(_outervalues[i].src) || !w.object(_outervalues[i].name)) return false;
  if (!w.word(part)) return false;
  for (SQInteger i = 0; i < _nlocalvarinfos; i++)
  {
    const SQLocalVarInfo &lvi = _localvarinfos[i];
    if (!w.object(lvi.name) || !w.word(SQInteger(lvi.slot)) || !w.word(SQInteger(lvi.firstOp)) || !w.word(SQInteger(lvi.lastOp)))
      return false;
  }
  if (!w.word(part)) return false;
  for (SQInteger i = 0; i < _nlineinfos; i++)
    if (!w.word(_lineinfos[i].line) || !w.word(_lineinfos[i].op)) return false;
  if (!w.word(part)) return false;
  for (SQInteger i = 0; i < _ndefaultparams; i++)
    if (!w.word(_defaultparams[i])) return false;
  if (!w.word(part)) return false;
  for (SQInteger i = 0; i < _ninstructions; i++)
  {
    const SQInstruction &in = _instructions[i];
    // The four one-byte fields go out as raw bytes between the two 4-byte ones, so a swap touches
    // W and X but not the order of op, A, B and C. One instruction takes 12 bytes in the stream.
    const uint8_t mid[4] = {uint8_t(in.op), in.A, in.B, in.C};
    if (!w.u32(uint32_t(in.W)) || !w.raw(mid, 4) || !w.u32(in.X)) return false;
  }
  if (!w.word(part)) return false;
  for (SQInteger i = 0; i < _nfunctions; i++)
    if (!_funcproto(_functions[i])->Save(v, up, write)) return false;
  return w.word(_stacksize) && w.u8(_bgenerator ? 1 : 0) && w.u8(_varparams ? 1 : 0);
}

bool SQFunctionProto::Load(SQVM *v, SQStreamCursor &in, SQObjectPtr &ret, SQInteger depth)
{
  // The depth starts at 0 in SQClosure::Load and grows by one per nested function, which bounds
  // the recursion of this reader whatever the stream contains.
  if (depth > SQ_MAX_NESTING)
  {
    v->Raise_Error("%s", kCorrupt);
    return false;
  }
  SQObjectPtr sourcename, name;
  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART) || !read_object(v, in, sourcename) || !read_object(v, in, name) ||
      !check_tag(v, in, SQ_CLOSURESTREAM_PART))
    return false;
  // Each count against the least its records take in the stream; together
  // they, the separators and the tail of this record must fit in what is left.
  SQUnsignedInteger need = 8 * 8 + 8 + 2;
  SQInteger nliterals, nparameters, noutervalues, nlocalvarinfos, nlineinfos, ndefaultparams, ninstructions, nfunctions;
  // The sizes are those of the smallest possible record. A literal or parameter may be a bare null
  // of 4 bytes, an outer value is an 8-byte kind and two nulls, a local variable is a null name
  // and three words, and a nested function takes at least kMinProtoBytes, which is 162.
  if (!read_count(v, in, 4, need, nliterals) || !read_count(v, in, 4, need, nparameters) ||
      !read_count(v, in, 8 + 4 + 4, need, noutervalues) || !read_count(v, in, 4 + 3 * 8, need, nlocalvarinfos) ||
      !read_count(v, in, 16, need, nlineinfos) || !read_count(v, in, 8, need, ndefaultparams) ||
      !read_count(v, in, sizeof(SQInstruction), need, ninstructions) || !read_count(v, in, kMinProtoBytes, need, nfunctions))
    return false;
  // Create takes its counts in another order than the stream stores them: functions come third
  // here but last in the stream. Passing them in reading order would still compile, since they are
  // all the same type.
  SQFunctionProto *f =
      Create(nliterals, nparameters, nfunctions, noutervalues, nlineinfos, nlocalvarinfos, ndefaultparams, ninstructions);
  // Holds the prototype from here on, so that every early return below releases it together with
  // whatever has been read into it.
  SQObjectPtr proto(f);
  f->_sourcename = sourcename;
  f->_name = name;

  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART)) return false;
  for (SQInteger i = 0; i < nliterals; i++)
    if (!read_object(v, in, f->_literals[i])) return false;
  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART)) return false;
  for (SQInteger i = 0; i < nparameters; i++)
    if (!read_object(v, in, f->_parameters[i])) return false;
  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART)) return false;
  for (SQInteger i = 0; i < noutervalues; i++)
  {
    uint64_t kind;
    if (!read_u64(v, in, kind)) return false;
    // An unknown kind is kept as one, for the verifier to refuse.
    f->_outervalues[i].kind = SQOuterType(kind <= SQ_OUTER_OUTER ? int32_t(kind) : -1);
    if (!read_object(v, in, f->_outervalues[i].src) || !read_object(v, in, f->_outervalues[i].name)) return false;
  }
  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART)) return false;
  for (SQInteger i = 0; i < nlocalvarinfos; i++)
  {
    SQLocalVarInfo &lvi = f->_localvarinfos[i];
    uint64_t slot, first, last;
    if (!read_object(v, in, lvi.name) || !read_u64(v, in, slot) || !read_u64(v, in, first) || !read_u64(v, in, last))
      return false;
    lvi.slot = slot;
    lvi.firstOp = first;
    lvi.lastOp = last;
  }
  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART)) return false;
  for (SQInteger i = 0; i < nlineinfos; i++)
  {
    uint64_t line, op;
    if (!read_u64(v, in, line) || !read_u64(v, in, op)) return false;
    f->_lineinfos[i].line = SQInteger(line);
    f->_lineinfos[i].op = SQInteger(op);
  }
  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART)) return false;
  for (SQInteger i = 0; i < ndefaultparams; i++)
  {
    uint64_t slot;
    if (!read_u64(v, in, slot)) return false;
    f->_defaultparams[i] = SQInteger(slot);
  }
  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART)) return false;
  for (SQInteger i = 0; i < ninstructions; i++)
  {
    SQInstruction &ins = f->_instructions[i];
    uint8_t mid[4];
    uint32_t w, x;
    // Read field by field in the order Save wrote them. The opcode byte is stored as it comes; its
    // check is left to sq_verify_proto, which runs once the outermost prototype is complete.
    if (!take(v, in, &w, 4) || !take(v, in, mid, 4) || !take(v, in, &x, 4)) return false;
    ins.W = int32_t(w);
    ins.op = SQOpcode(mid[0]);
    ins.A = mid[1];
    ins.B = mid[2];
    ins.C = mid[3];
    ins.X = x;
  }
  if (!check_tag(v, in, SQ_CLOSURESTREAM_PART)) return false;
  for (SQInteger i = 0; i < nfunctions; i++)
    if (!Load(v, in, f->_functions[i], depth + 1)) return false;
  uint64_t stacksize;
  uint8_t flags[2];
  if (!read_u64(v, in, stacksize) || !take(v, in, flags, 2)) return false;
  // The bound keeps the stack size from turning negative in the cast below. Save writes the flags
  // as 0 or 1, so any other value means the stream is not at the place it should be.
  if (stacksize > uint64_t(INT64_MAX) || flags[0] > 1 || flags[1] > 1)
  {
    v->Raise_Error("%s", kCorrupt);
    return false;
  }
  f->_stacksize = SQInteger(stacksize);
  f->_bgenerator = flags[0] != 0;
  f->_varparams = flags[1] != 0;
  // The caller's pointer is set only here, so a failed load does not hand out a partly filled
  // prototype.
  ret = proto;
  return true;
}

// ---- closures

bool SQClosure::Save(SQVM *v, SQUserPointer up, SQWRITEFUNC write)
{
  Writer w{v, up, write};
  return w.word(SQInteger(SQ_CLOSURESTREAM_HEAD)) && w.word(sizeof(SQChar)) && _funcproto(_function)->Save(v, up, write) &&
         w.word(SQInteger(SQ_CLOSURESTREAM_TAIL));
}

bool SQClosure::Load(SQVM *v, SQStreamCursor &in, SQObjectPtr &ret)
{
  uint64_t charsize;
  if (!check_tag(v, in, SQ_CLOSURESTREAM_HEAD) || !read_u64(v, in, charsize)) return false;
  if (charsize != sizeof(SQChar))
  {
    v->Raise_Error("%s", kCorrupt);
    return false;
  }
  SQObjectPtr proto;
  // The end tag directly after the outermost prototype shows that the reader has stayed in step.
  // Bytes behind it are not looked at.
  if (!SQFunctionProto::Load(v, in, proto, 0) || !check_tag(v, in, SQ_CLOSURESTREAM_TAIL)) return false;
  const char *why = nullptr;
  // Verification has to come before Create: the loader has checked sizes and tags, but not whether
  // the instructions and indices make sense together.
  if (!sq_verify_proto(_funcproto(proto), nullptr, &why))
  {
    v->Raise_Error("%s", kCorrupt);
    return false;
  }
  SQFunctionProto *f = _funcproto(proto);
  SQClosure *c = Create(_ss(v), f);
  ret = c;
  // Captured values are not stored: each outer value starts as null.
  c->_outervalues.resize(SQUnsignedInteger(f->_noutervalues));
  return true;
}

// ---- the C interface

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up)
{
  SQObjectPtr o = v->GetUp(-1);
  if (sq_type(o) != OT_CLOSURE)
  {
    SQObjectPtr oval = v->PrintObjVal(o);
    v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", IdType2Name(OT_CLOSURE), _stringval(oval));
    return SQ_ERROR;
  }
  // The stream tag's two bytes are equal: it is never swapped.
  uint16_t tag = SQ_BYTECODE_STREAM_TAG;
  if (writef(up, &tag, 2) != 2) return sq_throwerror(v, "io error");
  return _closure(o)->Save(v, up, writef) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up)
{
  // Pull the whole stream. A read function may serve a request in part or
  // refuse one it cannot fill; halving the request finds what is left.
  sqvector<uint8_t> data;
  // Requests start at 4096 bytes, double after each one that is filled, up to 1 MB, and halve
  // after each one that is refused. With 5000 bytes and a reader that refuses what it cannot fill,
  // 4096 is served, 8192 down to 1024 are refused, 512 is served, and so on until a request for a
  // single byte fails.
  SQInteger chunk = 4096;
  for (;;)
  {
    const SQUnsignedInteger at = data.size();
    // Reserving twice the needed size keeps the number of moves small as the stream grows. The
    // address passed to readf is taken after the resize, since that may move the buffer.
    if (at + SQUnsignedInteger(chunk) > data.capacity()) data.reserve(2 * (at + SQUnsignedInteger(chunk)));
    data.resize(at + SQUnsignedInteger(chunk));
    const SQInteger got = readf(up, &data[at], chunk);
    if (got > 0 && got <= chunk)
    {
      data.resize(at + SQUnsignedInteger(got));
      if (got == chunk && chunk < (SQInteger(1) << 20)) chunk *= 2;
      continue;
    }
    data.resize(at);
    // A refused request for one byte is the only end of the loop, so the read function is drained:
    // anything that follows the closure in the same source is consumed too.
    if (chunk == 1) break;
    chunk /= 2;
  }
  if (data.size() < 2) return sq_throwerror(v, "io error");
  if (data[0] != 0xFA || data[1] != 0xFA) return sq_throwerror(v, "invalid stream");
  SQStreamCursor in;
  // The cursor points into data and starts behind the two tag bytes, so data must stay alive and
  // unchanged until Load has returned.
  in.at = data._vals + 2;
  in.left = data.size() - 2;
  SQObjectPtr closure;
  if (!SQClosure::Load(v, in, closure)) return SQ_ERROR;
  v->Push(closure);
  return SQ_OK;
}
