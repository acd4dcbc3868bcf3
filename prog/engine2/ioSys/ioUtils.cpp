// Stream copies in pieces of at most 32 KiB. Every read count is checked: a
// short read ends the copy with an exception after the bytes it did read
// were written.
#include <ioSys/ioUtils.h>

#include <osApiWrappers/files.h>

#include <string.h>

namespace
{
enum
{
  PIECE = 32768,
};
} // namespace

void write_zeros(IGenSave &cwr, int count)
{
  if (count <= 0) return;
  char zeros[PIECE];
  memset(zeros, 0, sizeof(zeros));
  for (; count > 0; count -= PIECE) cwr.write(zeros, count < PIECE ? count : PIECE);
}

void copy_stream_to_stream(IGenLoad &from, IGenSave &to, int size)
{
  char buf[PIECE];
  for (; size > 0; size -= PIECE)
  {
    int n = size < PIECE ? size : PIECE;
    from.read(buf, n);
    to.write(buf, n);
  }
}

void copy_file_to_stream(void *fp, IGenSave &to, int size)
{
  char buf[PIECE];
  for (; size > 0; size -= PIECE)
  {
    int n = size < PIECE ? size : PIECE;
    int got = zf_read(fp, buf, n);
    if (got > 0) to.write(buf, got);
    if (got != n) throw IGenLoad::LoadException("read error", fp ? zf_tell(fp) : 0);
  }
}

void copy_file_to_stream(void *fp, IGenSave &to)
{
  copy_file_to_stream(fp, to, zf_length(fp));
}

void copy_file_to_stream(const char *fname, IGenSave &to)
{
  file_ptr_t fp = zf_open(fname, ZF_READ);
  if (!fp) throw IGenSave::SaveException("file not found", 0);
  try
  {
    copy_file_to_stream(fp, to, zf_length(fp));
  }
  catch (...)
  {
    zf_close(fp);
    throw;
  }
  zf_close(fp);
}
