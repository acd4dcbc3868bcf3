// Streams over a std::string for the data-block format tests: a seekable
// sink (the binary writer patches its body size) and a source whose short
// reads throw like a file's.
#pragma once

#include <ioSys/genIo.h>

#include <string.h>
#include <string>

// Keep a whole stream in a std::string with one byte position, so tests can write and read without
// files. StrSave overwrites at the position and grows the string only when a write passes its end,
// which lets a writer seek back and then go on from seektoend. StrLoad builds read on tryRead,
// which clamps the count. Block calls do nothing or return 0.
struct StrSave : IGenSave
{
  std::string s;
  int pos = 0;
  void write(const void *p, int n) override
  {
    if ((size_t)pos + n > s.size()) s.resize(pos + n);
    memcpy(&s[pos], p, n);
    pos += n;
  }
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seektoend(int o) override { pos = (int)s.size() + o; }
  const char *getTargetName() override { return "str"; }
  void beginBlock() override {}
  void beginTaggedBlock(int) override {}
  void endBlock() override {}
  int getBlockLevel() override { return 0; }
  void flush() override {}
};

struct StrLoad : IGenLoad
{
  std::string s;
  int pos = 0;
  explicit StrLoad(std::string d) : s(std::move(d)) {}
  void read(void *p, int n) override
  {
    // tryRead has already moved pos past the bytes it got, so the exception carries the position
    // after the partial read.
    if (tryRead(p, n) != n) throw LoadException("read error", pos);
  }
  int tryRead(void *p, int n) override
  {
    // With 10 bytes and pos 8, a request for 4 gives 2.
    int k = n < 0 ? 0 : std::min(n, std::max(0, (int)s.size() - pos));
    if (k) memcpy(p, s.data() + pos, k);
    pos += k;
    return k;
  }
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seekrel(int o) override { pos += o; }
  const char *getTargetName() override { return "str"; }
  int beginBlock() override { return 0; }
  int beginTaggedBlock() override { return 0; }
  void endBlock() override {}
  int getBlockLength() override { return 0; }
  int getBlockRest() override { return 0; }
  int getBlockLevel() override { return 0; }
};
