// The synchronous file layer. One handle type serves real files and files
// inside the mounted read-only images; plain reads look in the images and
// under the base paths in a fixed order, writes touch only the real file system.
#pragma once

#include <osApiWrappers/aux_/fileHooks.h>
#include <util/zarvoSafeArg.h>

#include <stdarg.h>
#include <stdint.h>

// Null: no file. Even: a real file's FILE*. Odd: an image reader with its low bit set.
typedef void *file_ptr_t;

enum
{
  ZF_READ = 1,
  ZF_WRITE = 2,
  ZF_RDWR = 3,
  ZF_CREATE = 4, // with ZF_RDWR: create or truncate
  ZF_APPEND = 8,
  ZF_IGNORE_MISSING = 0x10, // no not-found hook
  ZF_VROMFS_ONLY = 0x20,    // with plain ZF_READ: the images only
};

enum
{
  ZF_MAX_IMAGE_READERS = 128,
};

struct FileStat
{
  int64_t size, atime, mtime, ctime; // times in seconds, -1 when unknown
};

extern "C"
{
  file_ptr_t zf_open(const char *name, int flags);
  int zf_close(file_ptr_t h);
  int zf_flush(file_ptr_t h);
  int zf_read(file_ptr_t h, void *buf, int n);
  int zf_write(file_ptr_t h, const void *data, int n);
  int zf_vprintf(file_ptr_t h, const char *fmt, va_list ap);
  int zf_cprintf(file_ptr_t h, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  int zf_printf(file_ptr_t h, const char *fmt, const ZarvoSafeArg *args, int count);
  char *zf_gets(char *buf, int size, file_ptr_t h);
  int zf_seek_to(file_ptr_t h, int offset);
  int zf_seek_rel(file_ptr_t h, int offset);
  int zf_seek_end(file_ptr_t h, int offset);
  int zf_tell(file_ptr_t h);
  int zf_length(file_ptr_t h);
  int zf_stat(const char *name, FileStat *st);
  int zf_fstat(file_ptr_t h, FileStat *st);
  // Creates a unique file from a template ending in "XXXXXX" (rewritten in place).
  file_ptr_t zf_mkstemp(char *tmpl);
}

// Typed-argument front end of zf_printf.
template<typename... A> inline int zf_printf_args(file_ptr_t h, const char *fmt, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return zf_printf(h, fmt, nullptr, 0);
  else
  {
    const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
    return zf_printf(h, fmt, args, (int)sizeof...(A));
  }
}
