// The bounded writer behind the statistics report.
#include <memory/limitedBufferWriter.h>

#include <stdio.h>
#include <string.h>

void LimitedBufferWriter::append(const char *text, int len)
{
  if (left <= 0 || len <= 0) return;
  if (len < left)
  {
    memcpy(pos, text, (size_t)len);
    pos += len;
    left -= len;
    return;
  }
  memcpy(pos, text, (size_t)(left - 1));
  pos[left - 1] = 0;
  pos += left - 1;
  left = 0;
}

void LimitedBufferWriter::avprintf(const char *fmt, va_list ap)
{
  if (left <= 0) return;
  int n = vsnprintf(pos, (size_t)left, fmt, ap);
  if (n < 0)
  {
    pos[left - 1] = 0;
    left = 0;
    return;
  }
  // A cut write leaves `left` at zero or below, which stops further writes.
  int adv = n < left ? n : left;
  pos += adv;
  left -= n;
}

void LimitedBufferWriter::aprintf(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  avprintf(fmt, ap);
  va_end(ap);
}
