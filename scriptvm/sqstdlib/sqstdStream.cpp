// The class stream: binary reads and writes of numbers and blobs, seeking
// and the state queries, shared by blobs and files through their common
// base; and the registration of stream classes.
#include "sqstdStream.h"
#include "sqstdFloat.h"

#include <sqstdblob.h>

#include <string.h>

namespace
{
// The stream of `this`, or null after setting the error.
SQStream *this_stream(HSQUIRRELVM v)
{
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, SQUserPointer(uintptr_t(SQSTD_STREAM_TYPE_TAG))))) return nullptr;
  SQStream *s = static_cast<SQStream *>(p);
  if (!s || !s->IsValid())
  {
    sq_throwerror(v, "the stream is invalid");
    return nullptr;
  }
  return s;
}

SQInteger stream_readblob(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  SQInteger size = 0;
  sq_getinteger(v, 2, &size);
  if (size < 0) return sq_throwerror(v, "negative size");
  // Never more than the stream holds.
  const SQInteger len = self->Len();
  if (size > len) size = len;
  SQChar *data = sq_getscratchpad(v, size);
  const SQInteger got = size > 0 ? self->Read(data, size) : 0;
  if (got < 1) return sq_throwerror(v, "no data left to read");
  SQUserPointer blob = sqstd_createblob(v, got);
  if (!blob) return SQ_ERROR;
  memcpy(blob, data, size_t(got));
  return 1;
}

template<typename T> bool read_value(SQStream *s, T &out)
{
  return s->Read(&out, sizeof(T)) == SQInteger(sizeof(T));
}

SQInteger stream_readn(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  SQInteger format = 0;
  sq_getinteger(v, 2, &format);
  bool ok;
  switch (format)
  {
    case 'b':
    {
      uint8_t x;
      ok = read_value(self, x);
      if (ok) sq_pushinteger(v, x);
      break;
    }
    case 'c':
    {
      int8_t x;
      ok = read_value(self, x);
      if (ok) sq_pushinteger(v, x);
      break;
    }
    case 's':
    {
      int16_t x;
      ok = read_value(self, x);
      if (ok) sq_pushinteger(v, x);
      break;
    }
    case 'w':
    {
      uint16_t x;
      ok = read_value(self, x);
      if (ok) sq_pushinteger(v, x);
      break;
    }
    case 'i':
    {
      int32_t x;
      ok = read_value(self, x);
      if (ok) sq_pushinteger(v, x);
      break;
    }
    case 'l':
    {
      int64_t x;
      ok = read_value(self, x);
      if (ok) sq_pushinteger(v, SQInteger(x));
      break;
    }
    case 'f':
    {
      float x;
      ok = read_value(self, x);
      if (ok) sq_pushfloat(v, x);
      break;
    }
    case 'd':
    {
      double x;
      ok = read_value(self, x);
      if (ok) sq_pushfloat(v, sqstd_to_float(x));
      break;
    }
    default:
      return sq_throwerror(v, "invalid format");
  }
  if (!ok) return sq_throwerror(v, "io error");
  return 1;
}

SQInteger stream_writeblob(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  SQUserPointer data = nullptr;
  if (SQ_FAILED(sqstd_getblob(v, 2, &data))) return sq_throwerror(v, "invalid parameter");
  const SQInteger size = sqstd_getblobsize(v, 2);
  if (self->Write(data, size) != size) return sq_throwerror(v, "io error");
  sq_pushinteger(v, size);
  return 1;
}

template<typename T> SQInteger write_value(HSQUIRRELVM v, SQStream *s, T x)
{
  if (s->Write(&x, sizeof(T)) != SQInteger(sizeof(T))) return sq_throwerror(v, "io error");
  return 0;
}

SQInteger stream_writen(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  SQInteger format = 0, i = 0;
  SQFloat f = 0;
  sq_getinteger(v, 3, &format);
  sq_getinteger(v, 2, &i);
  sq_getfloat(v, 2, &f);
  const uint64_t bits = uint64_t(i);
  switch (format)
  {
    case 'b':
    case 'c':
      return write_value(v, self, uint8_t(bits));
    case 's':
    case 'w':
      return write_value(v, self, uint16_t(bits));
    case 'i':
      return write_value(v, self, uint32_t(bits));
    case 'l':
      return write_value(v, self, bits);
    case 'f':
      return write_value(v, self, f);
    case 'd':
      return write_value(v, self, double(f));
    default:
      return sq_throwerror(v, "invalid format");
  }
}

SQInteger stream_seek(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  SQInteger offset = 0, origin = 'b';
  sq_getinteger(v, 2, &offset);
  if (sq_gettop(v) > 2) sq_getinteger(v, 3, &origin);
  SQInteger o;
  switch (origin)
  {
    case 'b':
      o = 2;
      break;
    case 'c':
      o = 0;
      break;
    case 'e':
      o = 1;
      break;
    default:
      return sq_throwerror(v, "invalid origin");
  }
  sq_pushinteger(v, self->Seek(offset, o));
  return 1;
}

SQInteger stream_tell(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  sq_pushinteger(v, self->Tell());
  return 1;
}

SQInteger stream_len(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  sq_pushinteger(v, self->Len());
  return 1;
}

SQInteger stream_eos(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  if (!self->EOS()) return 0;
  sq_pushinteger(v, 1);
  return 1;
}

SQInteger stream_flush(HSQUIRRELVM v)
{
  SQStream *self = this_stream(v);
  if (!self) return SQ_ERROR;
  if (self->Flush() != 0) return 0;
  sq_pushinteger(v, 1);
  return 1;
}

const SQRegFunction stream_methods[] = {
    {"readblob", stream_readblob, 2, "xn"},
    {"readn", stream_readn, 2, "xn"},
    {"writeblob", stream_writeblob, -2, "xx"},
    {"writen", stream_writen, 3, "xnn"},
    {"seek", stream_seek, -2, "xnn"},
    {"tell", stream_tell, 1, "x"},
    {"len", stream_len, 1, "x"},
    {"eos", stream_eos, 1, "x"},
    {"flush", stream_flush, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// The base class, once per registry; also the root table's "stream".
void init_streamclass(HSQUIRRELVM v)
{
  const SQInteger top = sq_gettop(v);
  sq_pushregistrytable(v);
  sq_pushstring(v, "std_stream", -1);
  if (SQ_FAILED(sq_get(v, -2)))
  {
    sq_pushstring(v, "std_stream", -1);
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, SQUserPointer(uintptr_t(SQSTD_STREAM_TYPE_TAG)));
    sqstd_register_list(v, stream_methods, false);
    sq_pushroottable(v);
    sq_pushstring(v, "stream", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_poptop(v);
    sq_newslot(v, -3, SQFalse);
  }
  sq_settop(v, top);
}
} // namespace

SQInteger sqstd_stream_release(SQUserPointer p, SQInteger)
{
  delete static_cast<SQStream *>(p);
  return 1;
}

void sqstd_register_list(HSQUIRRELVM v, const SQRegFunction *list, bool named)
{
  for (const SQRegFunction *f = list; f->name; f++)
  {
    sq_pushstring(v, f->name, -1);
    sq_newclosure(v, f->f, 0);
    sq_setparamscheck(v, f->nparamscheck, f->typemask);
    if (named) sq_setnativeclosurename(v, -1, f->name);
    sq_newslot(v, -3, SQFalse);
  }
}

SQRESULT declare_stream(HSQUIRRELVM v, const SQChar *name, SQUserPointer typetag, const SQChar *regname,
                        const SQRegFunction *methods, const SQRegFunction *globals)
{
  if (sq_gettype(v, -1) != OT_TABLE) return sq_throwerror(v, "table expected");
  const SQInteger top = sq_gettop(v);
  init_streamclass(v);
  sq_pushregistrytable(v);
  sq_pushstring(v, regname, -1);
  sq_pushstring(v, "std_stream", -1);
  if (SQ_FAILED(sq_get(v, -3)))
  {
    sq_settop(v, top);
    return SQ_ERROR;
  }
  sq_newclass(v, SQTrue);
  sq_settypetag(v, -1, typetag);
  sqstd_register_list(v, methods, true);
  sq_newslot(v, -3, SQFalse);
  sq_poptop(v);
  sqstd_register_list(v, globals, true);
  sq_pushstring(v, name, -1);
  sq_pushregistrytable(v);
  sq_pushstring(v, regname, -1);
  sq_get(v, -2);
  sq_remove(v, -2);
  sq_newslot(v, -3, SQFalse);
  sq_settop(v, top);
  return SQ_OK;
}
