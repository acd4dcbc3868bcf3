// The zf_ file layer over C library streams and image readers.
//
// Image readers come from a fixed pool, so opening a file inside an image
// allocates nothing; a reader over an image in memory copies straight from the
// image's bytes, one over an image read on demand reads through its own stream
// of the image file.
#include <osApiWrappers/files.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/aux_/vromfsLookup.h>
#include <kernel/assertion.h>
#include <kernel/log.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One open file inside an image. pos stays between 0 and size; size also marks the slot as taken,
// so an empty file with size 0 still owns its slot. With file null the bytes come from data,
// otherwise from file, where the contents begin at offset base. critSec guards taking and
// releasing slots, not the reads, so one handle must not be used by two threads at once.
struct RomFileReader
{
  const char *data = nullptr;
  int32_t size = -1; // -1: free
  int32_t pos = 0;
  FILE *file = nullptr;
  int32_t base = 0;

  static RomFileReader pool[ZF_MAX_IMAGE_READERS];
  static WinCritSec critSec;
};
RomFileReader RomFileReader::pool[ZF_MAX_IMAGE_READERS];
WinCritSec RomFileReader::critSec;

// Image handles carry a set lowest bit. Streams and pool slots sit at aligned addresses where that
// bit is clear, so it tells the two kinds apart.
inline bool is_reader(file_ptr_t h)
{
  return ((uintptr_t)h & 1) != 0;
}

// The reader behind an odd handle, or null for one that is not in the pool.
RomFileReader *reader(file_ptr_t h)
{
  uintptr_t a = (uintptr_t)h & ~(uintptr_t)1;
  uintptr_t lo = (uintptr_t)&RomFileReader::pool[0], hi = (uintptr_t)&RomFileReader::pool[ZF_MAX_IMAGE_READERS];
  // The remainder test refuses an address inside a slot. A closed slot has size -1, so an old
  // handle gives null until the slot is taken again.
  if (a < lo || a >= hi || (a - lo) % sizeof(RomFileReader)) return nullptr;
  RomFileReader *r = (RomFileReader *)a;
  return r->size >= 0 ? r : nullptr;
}

inline FILE *stream(file_ptr_t h)
{
  return (FILE *)h;
}

file_ptr_t open_in_image(const VromfsFileInfo &info)
{
  // Held from the search until the slot is filled, or two threads could claim the same one.
  WinAutoLock lock(RomFileReader::critSec);
  for (RomFileReader &r : RomFileReader::pool)
  {
    if (r.size >= 0) continue;
    if (info.packFileName)
    {
      FILE *f = fopen(info.packFileName, "rb");
      if (!f) return nullptr;
      if (fseek(f, (long)info.packOffset, SEEK_SET) != 0)
      {
        fclose(f);
        return nullptr;
      }
      r.data = nullptr;
      r.file = f;
      r.base = (int32_t)info.packOffset;
    }
    else
    {
      r.data = info.data;
      r.file = nullptr;
      r.base = 0;
    }
    // Set after the image file has been opened and positioned, so a failure above leaves the slot
    // free.
    r.size = (int32_t)info.size;
    r.pos = 0;
    return (file_ptr_t)((uintptr_t)&r | 1);
  }
  return nullptr;
}

// Returns null so that zf_open can end with it directly. ZF_IGNORE_MISSING silences the hook but
// does not change the result.
file_ptr_t not_found(const char *name, int flags)
{
  if (!(flags & ZF_IGNORE_MISSING))
    if (auto hook = zar_on_file_not_found) hook(name);
  return nullptr;
}

bool find_in_images(const char *name, VromfsFileInfo &info)
{
  IVromfsLookup *v = zar_get_vromfs_lookup();
  return v && v->findFile(name, &info);
}

// Simplifies the caller's buffer in place, so the open hook sees the path that was really opened.
FILE *open_real(char *path, const char *mode)
{
  zd_simplify_fname_c(path);
  FILE *f = fopen(path, mode);
  if (f)
    if (auto hook = zar_on_file_open) hook(path, f);
  return f;
}

int seek_reader(RomFileReader &r, int64_t np)
{
  // Seeking to size itself is allowed and means end of file; anything beyond fails and leaves pos
  // alone. For a stream, base 1000 and np 20 give file offset 1020.
  if (np < 0 || np > r.size) return -1;
  r.pos = (int32_t)np;
  if (r.file) return fseek(r.file, (long)r.base + r.pos, SEEK_SET);
  return 0;
}

void fill_stat(FileStat *st, const struct stat &s)
{
  st->size = s.st_size;
  st->atime = s.st_atime;
  st->mtime = s.st_mtime;
  st->ctime = s.st_ctime;
}
} // namespace

extern "C" file_ptr_t zf_open(const char *name, int flags)
{
  if (!name || !*name) return nullptr;
  // Images are considered for plain reads alone; other modes go straight to the disk, even with
  // ZF_VROMFS_ONLY.
  const bool plain_read = (flags & 7) == ZF_READ, images_only = (flags & ZF_VROMFS_ONLY) != 0;
  bool images_after = false;
  VromfsFileInfo info;
  if (plain_read)
  {
    if (vromfs_first_priority)
    {
      bool found = find_in_images(name, info);
      // An image file wins at once if it has first priority or the caller accepts nothing else.
      // Otherwise the disk gets its turn first.
      if (found && (info.firstPriority == 1 || images_only)) return open_in_image(info);
      if (!found && images_only) return not_found(name, flags);
      images_after = found; // an image that yields to the disk is asked again afterwards
    }
    else if (images_only)
      return find_in_images(name, info) ? open_in_image(info) : not_found(name, flags);
    else
      images_after = true;
  }

  // A refusal is reported like a missing file, and it also ends the search before the later
  // fallback to the images.
  if (auto hook = zar_on_file_pre_open)
    if (!hook(name)) return not_found(name, flags);
  // The longest modes, such as "a+b", take three characters and a terminator, which exactly fills
  // the array.
  char mode[4] = {};
  if (flags & ZF_APPEND)
    strcpy(mode, (flags & ZF_READ) ? "a+" : "a");
  else
    switch (flags & 3)
    {
      case ZF_WRITE:
        strcpy(mode, "w");
        break;
      case ZF_RDWR:
        // "w+" creates the file or empties an existing one, while "r+" keeps the contents and
        // fails if the file is missing.
        strcpy(mode, (flags & ZF_CREATE) ? "w+" : "r+");
        break;
      case ZF_READ:
        strcpy(mode, "r");
        break;
      default:
        logerr("cannot open '%s', expected ZF_READ or ZF_WRITE or ZF_RDWR or ZF_APPEND in flags", name);
        return nullptr;
    }
  strcat(mode, "b");

  char path[ZARVO_MAX_PATH];
  if (name[0] == '/')
  {
    snprintf(path, sizeof(path), "%s", name);
    if (FILE *f = open_real(path, mode)) return f;
  }
  // The first base path where fopen succeeds decides, which for writing modes also decides where a
  // new file is created.
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++)
  {
    snprintf(path, sizeof(path), "%s%s", zf_base_path[i], name);
    if (FILE *f = open_real(path, mode)) return f;
  }

  if (images_after && find_in_images(name, info)) return open_in_image(info);
  return not_found(name, flags);
}

extern "C" int zf_close(file_ptr_t h)
{
  if (!h) return -1;
  if (is_reader(h))
  {
    FILE *f = nullptr;
    {
      WinAutoLock lock(RomFileReader::critSec);
      RomFileReader *r = reader(h);
      if (!r) return 0;
      // The stream is remembered and closed after the lock is released, so neither the close hook
      // nor fclose runs while other threads wait for a slot. The nested zf_close takes the plain
      // stream branch.
      f = r->file;
      *r = RomFileReader();
    }
    if (f) zf_close(f);
    return 0;
  }
  // The hook runs before fclose because it is handed the stream, which is invalid afterwards.
  if (auto hook = zar_on_file_close) hook(stream(h));
  return fclose(stream(h));
}

extern "C" int zf_flush(file_ptr_t h)
{
  if (!h || is_reader(h)) return 0;
  return fflush(stream(h));
}

extern "C" int zf_read(file_ptr_t h, void *buf, int n)
{
  if (!h) return -1;
  if (is_reader(h))
  {
    RomFileReader *r = reader(h);
    if (!r) return -1;
    if (n <= 0 || r->pos >= r->size) return 0;
    // Limits the read to this file: size 100, pos 90 and n 20 give 10. Without it, an on-demand
    // reader would run on into whatever follows in the image.
    int count = n < r->size - r->pos ? n : r->size - r->pos;
    if (!r->file)
    {
      memcpy(buf, r->data + r->pos, (size_t)count);
      r->pos += count;
      return count;
    }
    int got = (int)fread(buf, 1, (size_t)count, r->file);
    // Taken from the stream's real position, so pos stays in step with it after a short read.
    r->pos = (int32_t)(ftell(r->file) - r->base);
    return got;
  }
  if (n <= 0) return 0;
  FILE *f = stream(h);
  // A short read that is not end of file goes to the error hook. If the hook returns true, the
  // whole block is read again from its start: 30 bytes got with the stream at 130 give offset 100.
  // The loop ends on a full read, at end of file, or when the hook is absent or declines.
  for (;;)
  {
    int got = (int)fread(buf, 1, (size_t)n, f);
    if (got == n || feof(f)) return got;
    auto hook = zar_on_read_error_cb;
    if (!hook) return got;
    long off = ftell(f) - got;
    if (!hook(f, off, n)) return got;
    clearerr(f);
    fseek(f, off, SEEK_SET);
  }
}

extern "C" int zf_write(file_ptr_t h, const void *data, int n)
{
  if (!h) return -1;
  // Image files are read-only, so writing to one reports 0 bytes, not an error.
  if (is_reader(h) || n <= 0) return 0;
  return (int)fwrite(data, 1, (size_t)n, stream(h));
}

extern "C" int zf_vprintf(file_ptr_t h, const char *fmt, va_list ap)
{
  if (!h) return -1;
  if (is_reader(h)) return 0;
  return vfprintf(stream(h), fmt, ap);
}

extern "C" int zf_cprintf(file_ptr_t h, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int r = zf_vprintf(h, fmt, ap);
  va_end(ap);
  return r;
}

extern "C" int zf_printf(file_ptr_t h, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (!h) return -1;
  if (is_reader(h)) return 0;
  return ZarvoSafeArg::fprint_fmt(stream(h), fmt, args, count);
}

extern "C" char *zf_gets(char *buf, int size, file_ptr_t h)
{
  if (!h || !buf || size < 1) return nullptr;
  if (!is_reader(h)) return fgets(buf, size, stream(h));
  RomFileReader *r = reader(h);
  if (!r || r->pos >= r->size) return nullptr;
  if (!r->file)
  {
    // One byte is kept for the terminator. For "ab\ncd" and size 10, take is 5 and len is 2: buf
    // gets "ab", and pos moves by 3 to pass the line break, which is not copied. An empty line
    // gives an empty string; null means the end.
    int avail = r->size - r->pos, take = size - 1 < avail ? size - 1 : avail;
    const char *src = r->data + r->pos;
    const char *nl = (const char *)memchr(src, '\n', (size_t)take);
    int len = nl ? int(nl - src) : take;
    memcpy(buf, src, (size_t)len);
    buf[len] = 0;
    r->pos += len + (nl ? 1 : 0);
    return buf;
  }
  if (!fgets(buf, size, r->file)) return nullptr;
  long at = ftell(r->file) - r->base;
  // With size 100, pos 95 and the stream now at 103, the text is cut at buf[5], pos becomes 100
  // and the stream is moved back to match.
  if (at > r->size)
  {
    // The line ran on into the next file of the image.
    buf[r->size - r->pos] = 0;
    r->pos = r->size;
    fseek(r->file, (long)r->base + r->size, SEEK_SET);
  }
  else
    r->pos = (int32_t)at;
  return buf;
}

extern "C" int zf_seek_to(file_ptr_t h, int offset)
{
  if (!h) return -1;
  if (is_reader(h))
  {
    RomFileReader *r = reader(h);
    return r ? seek_reader(*r, offset) : -1;
  }
  return fseek(stream(h), offset, SEEK_SET);
}

extern "C" int zf_seek_rel(file_ptr_t h, int offset)
{
  if (!h) return -1;
  if (is_reader(h))
  {
    RomFileReader *r = reader(h);
    // Widened to 64 bits so that a large offset cannot overflow before seek_reader checks the
    // range.
    return r ? seek_reader(*r, (int64_t)r->pos + offset) : -1;
  }
  return fseek(stream(h), offset, SEEK_CUR);
}

extern "C" int zf_seek_end(file_ptr_t h, int offset)
{
  if (!h) return -1;
  if (is_reader(h))
  {
    RomFileReader *r = reader(h);
    // The offset is added to size, so -10 in a file of 100 bytes goes to 90, and a positive offset
    // fails.
    return r ? seek_reader(*r, (int64_t)r->size + offset) : -1;
  }
  return fseek(stream(h), offset, SEEK_END);
}

extern "C" int zf_tell(file_ptr_t h)
{
  if (!h) return -1;
  if (is_reader(h))
  {
    RomFileReader *r = reader(h);
    return r ? r->pos : -1;
  }
  return (int)ftell(stream(h));
}

extern "C" int zf_length(file_ptr_t h)
{
  if (!h) return -1;
  if (is_reader(h))
  {
    RomFileReader *r = reader(h);
    return r ? r->size : -1;
  }
  FILE *f = stream(h);
  // The length is found by moving to the end and back, so the stream must not be used by another
  // thread meanwhile.
  long cur = ftell(f);
  fseek(f, 0, SEEK_END);
  long len = ftell(f);
  fseek(f, cur, SEEK_SET);
  return (int)len;
}

// vromfs_first_priority alone decides whether images are asked before or after the disk. The
// pre-open and not-found hooks are not called.
extern "C" int zf_stat(const char *name, FileStat *st)
{
  if (!name || !st) return -1;
  VromfsFileInfo info;
  auto from_image = [&]()
  {
    st->size = info.size;
    // The lookup supplies just a modification time, so the other two are marked unknown with -1.
    st->atime = st->ctime = -1;
    st->mtime = info.mtime;
    return 0;
  };
  if (vromfs_first_priority && find_in_images(name, info)) return from_image();

  char fn[ZARVO_MAX_PATH];
  struct stat s;
  if (name[0] == '/')
  {
    snprintf(fn, sizeof(fn), "%s", name);
    zd_simplify_fname_c(fn);
    if (stat(fn, &s) == 0) return fill_stat(st, s), 0;
  }
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++)
  {
    const char *p = name;
    if (zf_base_path[i][0])
    {
      int sprintf_result_len_ = snprintf(fn, sizeof(fn), "%s%s", zf_base_path[i], name);
      ZAR_ASSERT((unsigned)sprintf_result_len_ < (unsigned)sizeof(fn));
      zd_simplify_fname_c(fn);
      p = fn;
    }
    if (stat(p, &s) == 0) return fill_stat(st, s), 0;
  }
  if (!vromfs_first_priority && find_in_images(name, info)) return from_image();
  return -1;
}

extern "C" int zf_fstat(file_ptr_t h, FileStat *st)
{
  if (!h || !st) return -1;
  if (is_reader(h))
  {
    RomFileReader *r = reader(h);
    if (!r) return -1;
    st->size = r->size;
    // A reader keeps no times, so even the modification time that zf_stat reports by name is -1
    // here.
    st->atime = st->mtime = st->ctime = -1;
    return 0;
  }
  struct stat s;
  if (fstat(fileno(stream(h)), &s) != 0) return -1;
  fill_stat(st, s);
  return 0;
}

// mkstemp replaces the trailing XXXXXX of tmpl, so the buffer must be writable; afterwards it
// holds the real name, which the open hook receives.
extern "C" file_ptr_t zf_mkstemp(char *tmpl)
{
  if (!tmpl) return nullptr;
  int fd = mkstemp(tmpl);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "w+b");
  // Until fdopen succeeds, nothing else owns the descriptor, so it has to be closed here.
  if (!f)
  {
    close(fd);
    return nullptr;
  }
  if (auto hook = zar_on_file_open) hook(tmpl, f);
  return f;
}
