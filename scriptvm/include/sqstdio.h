// The io library: the class stream with the binary read and write methods,
// the class file, the standard streams, and loading, running and saving
// script files (plain, UTF-8 or UTF-16 text, or compiled).
#pragma once

#include <squirrel.h>

#include <stdio.h>

extern "C"
{

// Stream type tags: every stream class carries the first through its base.
#define SQSTD_STREAM_TYPE_TAG 0x80000000
#define SQSTD_FILE_TYPE_TAG 0x80000001
#define SQSTD_BLOB_TYPE_TAG 0x80000002

  typedef FILE *SQFILE;

  // The C library's calls; a seek origin of 0, 1 or 2 is from the current
  // position, the end or the start, any other fails with -1.
  SQFILE sqstd_fopen(const SQChar *path, const SQChar *mode);
  SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file);
  SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file);
  SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin);
  SQInteger sqstd_ftell(SQFILE file);
  SQInteger sqstd_fflush(SQFILE file);
  SQInteger sqstd_fclose(SQFILE file);
  SQInteger sqstd_feof(SQFILE file);

  // Pushes a file instance over an open C file (closed with it when `own`).
  // Only native code wraps a handle: scripts open files by path and mode.
  SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own);
  SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE *file);

  // Pushes the function of a script file: compiled (starting FA FA), UTF-8 with
  // its mark, UTF-16 of either order with its mark (converted to UTF-8) or
  // plain bytes. With `printerror` compile errors reach the compiler handler.
  SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar *path, SQBool printerror);
  // Loads the file and calls it with the value on top as `this`; with `retval`
  // its result is left above that value. 1 or -1.
  SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar *path, SQBool retval, SQBool printerror);
  // Writes the function on top (not popped) as a compiled script.
  SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar *path);

  // Adds the class "file", the io functions and stdout, stdin and stderr to
  // the table on top (and the class "stream" to the root table).
  SQRESULT sqstd_register_iolib(HSQUIRRELVM v);

} // extern "C"
