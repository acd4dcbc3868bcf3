// The blob library: the class blob (a growable block of bytes that is also a
// stream) and the bit-level conversions of numbers.
#pragma once

#include <squirrel.h>

extern "C"
{

  // Pushes a new blob of `size` zero bytes and returns its bytes; null (the
  // stack as it was) when it could not be made.
  SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);
  SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer *ptr);
  SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);
  // Adds the class "blob" and the conversions to the table on top.
  SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);

} // extern "C"
