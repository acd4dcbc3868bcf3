// Fuzz target of the compiled-script reader: the bytes are read as a closure
// stream. A stream that loads is written back, which must give the bytes it
// was read from, and, when its code is hang-free by construction
// (sqHangFree.h), run once, so that the verifier's word is put to the test.
#include "fuzzTarget.h"
#include "sqHangFree.h"

#include <squirrel.h>

#include <sqVm.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

namespace
{
struct Input
{
  const uint8_t *data;
  size_t size, pos;
};

// All or nothing, as the strictest read function does.
SQInteger read_input(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
  Input *in = static_cast<Input *>(up);
  if (size <= 0 || size_t(size) > in->size - in->pos) return -1;
  memcpy(buf, in->data + in->pos, size_t(size));
  in->pos += size_t(size);
  return size;
}

SQInteger write_string(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
  static_cast<std::string *>(up)->append(static_cast<const char *>(buf), size_t(size));
  return size;
}
} // namespace

ZARVO_FUZZ_TARGET(sqClosureStream)
{
  HSQUIRRELVM v = sq_open(64);
  Input in{data, size, 0};
  if (SQ_SUCCEEDED(sq_readclosure(v, read_input, &in)))
  {
    std::string again;
    if (SQ_FAILED(sq_writeclosure(v, write_string, &again))) zfuzz::fail("a loaded closure cannot be written");
    if (again.size() > size || memcmp(again.data(), data, again.size()) != 0)
      zfuzz::fail("a loaded closure writes other bytes than it was read from");
    if (zfuzz::sq_hang_free(_funcproto(_closure(v->Top())->_function)))
    {
      sq_pushroottable(v);
      sq_call(v, 1, SQFalse, SQFalse);
    }
  }
  sq_close(v);
  return 0;
}
