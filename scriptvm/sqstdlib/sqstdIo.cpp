// The io library: files of the C library as streams, the standard streams,
// and script files loaded in any of their encodings, run, and saved as
// compiled scripts.
//
// A script file is compiled (it starts FA FA), UTF-8 after its mark EF BB BF
// (its bytes go to the compiler as they are), UTF-16 of either byte order
// after its mark FF FE or FE FF (converted to UTF-8 on the way), or plain
// bytes.
#include "sqstdStream.h"

#include <string.h>

// ---- the C library's calls

SQFILE sqstd_fopen(const SQChar *path, const SQChar *mode)
{
  return fopen(path, mode);
}

SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file)
{
  return SQInteger(fread(buffer, size_t(size), size_t(count), file));
}

SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file)
{
  return SQInteger(fwrite(buffer, size_t(size), size_t(count), file));
}

SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin)
{
  int whence;
  switch (origin)
  {
    case 0:
      whence = SEEK_CUR;
      break;
    case 1:
      whence = SEEK_END;
      break;
    case 2:
      whence = SEEK_SET;
      break;
    default:
      return -1;
  }
  return fseek(file, long(offset), whence);
}

SQInteger sqstd_ftell(SQFILE file)
{
  return ftell(file);
}

SQInteger sqstd_fflush(SQFILE file)
{
  return fflush(file);
}

SQInteger sqstd_fclose(SQFILE file)
{
  return fclose(file);
}

SQInteger sqstd_feof(SQFILE file)
{
  return feof(file);
}

// ---- SQFile

SQFile::~SQFile()
{
  if (handle && ownsHandle) fclose(handle);
}

SQInteger SQFile::Read(void *buffer, SQInteger size)
{
  return size > 0 ? sqstd_fread(buffer, 1, size, handle) : 0;
}

SQInteger SQFile::Write(const void *buffer, SQInteger size)
{
  return size > 0 ? sqstd_fwrite(const_cast<void *>(buffer), 1, size, handle) : 0;
}

SQInteger SQFile::Flush()
{
  return sqstd_fflush(handle);
}

SQInteger SQFile::Tell()
{
  return sqstd_ftell(handle);
}

SQInteger SQFile::Len()
{
  const SQInteger prev = Tell();
  sqstd_fseek(handle, 0, 1);
  const SQInteger size = Tell();
  sqstd_fseek(handle, prev, 2);
  return size;
}

SQInteger SQFile::Seek(SQInteger offset, SQInteger origin)
{
  return sqstd_fseek(handle, offset, origin);
}

namespace
{
const SQUserPointer kFileTag = SQUserPointer(uintptr_t(SQSTD_FILE_TYPE_TAG));

// Wraps `handle` into the file instance at idx (its old stream goes).
void attach_file(HSQUIRRELVM v, SQInteger idx, SQFILE handle, bool own)
{
  SQUserPointer old = nullptr;
  sq_getinstanceup(v, idx, &old, kFileTag);
  delete static_cast<SQStream *>(old);
  SQStream *f = new SQFile(handle, own);
  sq_setinstanceup(v, idx, f);
  sq_setreleasehook(v, idx, sqstd_stream_release);
}

// file(path, mode). Scripts cannot wrap a C file handle: only native code
// does that, through sqstd_createfile.
SQInteger file_constructor(HSQUIRRELVM v)
{
  SQUserPointer up = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &up, kFileTag))) return SQ_ERROR;
  const SQChar *path = nullptr, *mode = nullptr;
  if (sq_gettype(v, 2) != OT_STRING || sq_gettype(v, 3) != OT_STRING) return sq_throwerror(v, "wrong parameter");
  sq_getstring(v, 2, &path);
  sq_getstring(v, 3, &mode);
  SQFILE handle = sqstd_fopen(path, mode);
  if (!handle) return sq_throwerror(v, "cannot open file");
  attach_file(v, 1, handle, true);
  return 0;
}

SQInteger file_typeof(HSQUIRRELVM v)
{
  sq_pushstring(v, "file", -1);
  return 1;
}

const SQRegFunction file_methods[] = {
    {"constructor", file_constructor, 3, "x"},
    {"_typeof", file_typeof, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// ---- reading script files

// Bytes of an open file, a block at a time.
struct FileBytes
{
  explicit FileBytes(SQFILE f) : file(f) {}
  // The next byte, or -1 at the end.
  int next()
  {
    if (pos == len)
    {
      len = size_t(sqstd_fread(buf, 1, sizeof(buf), file));
      pos = 0;
      if (len == 0) return -1;
    }
    return buf[pos++];
  }
  SQFILE file;
  unsigned char buf[4096];
  size_t pos = 0, len = 0;
};

// A zero byte of the text is not its end: the compiler refuses it.
SQInteger lex_char(int b)
{
  if (b < 0) return 0;
  if (b == 0) return SQ_LEXFEED_NUL;
  return SQInteger(static_cast<signed char>(b));
}

SQInteger lex_bytes(SQUserPointer up)
{
  return lex_char(static_cast<FileBytes *>(up)->next());
}

// UTF-16 code units converted to UTF-8 bytes. A surrogate without its pair
// becomes U+FFFD; an odd last byte ends the text.
struct Utf16Text
{
  Utf16Text(SQFILE f, bool big) : bytes(f), bigEndian(big) {}

  int unit()
  {
    if (havePushed)
    {
      havePushed = false;
      return pushed;
    }
    const int a = bytes.next();
    if (a < 0) return -1;
    const int b = bytes.next();
    if (b < 0) return -1;
    return bigEndian ? (a << 8) | b : (b << 8) | a;
  }

  // The next byte of the UTF-8 form, or -1 at the end.
  int next()
  {
    if (at < count) return out[at++];
    int u = unit();
    if (u < 0) return -1;
    uint32_t cp = uint32_t(u);
    if (u >= 0xD800 && u <= 0xDBFF)
    {
      const int low = unit();
      if (low >= 0xDC00 && low <= 0xDFFF)
        cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
      else
      {
        cp = 0xFFFD;
        if (low >= 0)
        {
          pushed = low;
          havePushed = true;
        }
      }
    }
    else if (u >= 0xDC00 && u <= 0xDFFF)
      cp = 0xFFFD;
    encode(cp);
    return out[at++];
  }

  void encode(uint32_t cp)
  {
    at = 0;
    if (cp < 0x80)
    {
      out[0] = uint8_t(cp);
      count = 1;
    }
    else if (cp < 0x800)
    {
      out[0] = uint8_t(0xC0 | (cp >> 6));
      out[1] = uint8_t(0x80 | (cp & 0x3F));
      count = 2;
    }
    else if (cp < 0x10000)
    {
      out[0] = uint8_t(0xE0 | (cp >> 12));
      out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
      out[2] = uint8_t(0x80 | (cp & 0x3F));
      count = 3;
    }
    else
    {
      out[0] = uint8_t(0xF0 | (cp >> 18));
      out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
      out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
      out[3] = uint8_t(0x80 | (cp & 0x3F));
      count = 4;
    }
  }

  FileBytes bytes;
  bool bigEndian;
  int pushed = 0;
  bool havePushed = false;
  uint8_t out[4] = {};
  int count = 0, at = 0;
};

SQInteger lex_utf16(SQUserPointer up)
{
  return lex_char(static_cast<Utf16Text *>(up)->next());
}

// The read function of compiled scripts: as many bytes as there are, -1
// when none are.
SQInteger read_file(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
  const SQInteger n = sqstd_fread(buf, 1, size, static_cast<SQFILE>(up));
  return n > 0 ? n : -1;
}

SQInteger write_file(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
  return sqstd_fwrite(buf, 1, size, static_cast<SQFILE>(up));
}

// ---- io functions

SQInteger io_loadfile(HSQUIRRELVM v)
{
  const SQChar *path = nullptr;
  SQBool printerror = SQFalse;
  sq_getstring(v, 2, &path);
  if (sq_gettop(v) > 2) sq_getbool(v, 3, &printerror);
  return SQ_SUCCEEDED(sqstd_loadfile(v, path, printerror)) ? 1 : SQ_ERROR;
}

SQInteger io_dofile(HSQUIRRELVM v)
{
  const SQChar *path = nullptr;
  SQBool printerror = SQFalse;
  sq_getstring(v, 2, &path);
  if (sq_gettop(v) > 2) sq_getbool(v, 3, &printerror);
  sq_push(v, 1);
  return SQ_SUCCEEDED(sqstd_dofile(v, path, SQTrue, printerror)) ? 1 : SQ_ERROR;
}

SQInteger io_writeclosuretofile(HSQUIRRELVM v)
{
  const SQChar *path = nullptr;
  sq_getstring(v, 2, &path);
  sq_push(v, 3);
  return SQ_SUCCEEDED(sqstd_writeclosuretofile(v, path)) ? 1 : SQ_ERROR;
}

const SQRegFunction io_funcs[] = {
    {"loadfile", io_loadfile, -2, ".sb"},
    {"dofile", io_dofile, -2, ".sb"},
    {"writeclosuretofile", io_writeclosuretofile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

// ---- the C interface

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own)
{
  const SQInteger top = sq_gettop(v);
  sq_pushregistrytable(v);
  sq_pushstring(v, "std_file", -1);
  if (SQ_SUCCEEDED(sq_get(v, -2)) && SQ_SUCCEEDED(sq_createinstance(v, -1)))
  {
    attach_file(v, -1, file, own != 0);
    sq_remove(v, -2);
    sq_remove(v, -2);
    return SQ_OK;
  }
  sq_settop(v, top);
  return SQ_OK;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE *file)
{
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &p, kFileTag)) || !p) return sq_throwerror(v, "not a file");
  *file = static_cast<SQFile *>(static_cast<SQStream *>(p))->handle;
  return SQ_OK;
}

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar *path, SQBool printerror)
{
  SQFILE file = sqstd_fopen(path, "rb");
  if (!file) return sq_throwerror(v, "cannot open the file");
  unsigned char mark[3] = {0, 0, 0};
  SQRESULT ret;
  // Fewer than two bytes leave the mark zero: plain text.
  if (sqstd_fread(mark, 1, 2, file) != 2) mark[0] = mark[1] = 0;
  if (mark[0] == 0xFA && mark[1] == 0xFA)
  {
    sqstd_fseek(file, 0, 2);
    ret = sq_readclosure(v, read_file, file);
  }
  else if (mark[0] == 0xFF && mark[1] == 0xFE)
  {
    Utf16Text text(file, false);
    ret = sq_compile(v, lex_utf16, &text, path, printerror);
  }
  else if (mark[0] == 0xFE && mark[1] == 0xFF)
  {
    Utf16Text text(file, true);
    ret = sq_compile(v, lex_utf16, &text, path, printerror);
  }
  else if (mark[0] == 0xEF && mark[1] == 0xBB)
  {
    if (sqstd_fread(mark + 2, 1, 1, file) != 1)
      ret = sq_throwerror(v, "io error");
    else if (mark[2] != 0xBF)
      ret = sq_throwerror(v, "Unrecognozed ecoding");
    else
    {
      FileBytes bytes(file);
      ret = sq_compile(v, lex_bytes, &bytes, path, printerror);
    }
  }
  else
  {
    // Plain bytes from the start (also a file of fewer than two bytes).
    sqstd_fseek(file, 0, 2);
    FileBytes bytes(file);
    ret = sq_compile(v, lex_bytes, &bytes, path, printerror);
  }
  sqstd_fclose(file);
  return ret;
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar *path, SQBool retval, SQBool printerror)
{
  if (SQ_FAILED(sqstd_loadfile(v, path, printerror))) return SQ_ERROR;
  sq_push(v, -2);
  if (SQ_SUCCEEDED(sq_call(v, 1, retval, SQTrue)))
  {
    sq_remove(v, retval ? -2 : -1);
    return 1;
  }
  sq_poptop(v);
  return SQ_ERROR;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar *path)
{
  SQFILE file = sqstd_fopen(path, "wb+");
  if (!file) return sq_throwerror(v, "cannot open the file");
  const SQRESULT ret = sq_writeclosure(v, write_file, file);
  sqstd_fclose(file);
  return ret;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
{
  const SQInteger top = sq_gettop(v);
  if (SQ_FAILED(declare_stream(v, "file", kFileTag, "std_file", file_methods, io_funcs))) return SQ_ERROR;
  const struct
  {
    const SQChar *name;
    SQFILE file;
  } standard[] = {{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}};
  for (const auto &s : standard)
  {
    sq_pushstring(v, s.name, -1);
    sqstd_createfile(v, s.file, SQFalse);
    if (sq_gettop(v) == top + 2)
      sq_newslot(v, -3, SQFalse);
    else
      sq_settop(v, top);
  }
  sq_settop(v, top);
  return SQ_OK;
}
