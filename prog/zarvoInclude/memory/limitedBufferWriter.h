// A bounded writer over a caller's character buffer. Once the room is used up
// it writes nothing more; a cut text is always terminated.
#pragma once

#include <stdarg.h>

class LimitedBufferWriter
{
public:
  LimitedBufferWriter(char *buf, int size) : pos(buf), left(size) {}

  void append(const char *text, int len);
  void avprintf(const char *fmt, va_list ap);
  void aprintf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

  char *pos;
  int left;
};
