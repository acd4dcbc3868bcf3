// An output stream that keeps only the count of bytes written and a checksum,
// so a target can take any amount of decompressed data.
#pragma once

#include <ioSys/genIo.h>

#include <stdint.h>

namespace zfuzz
{
struct CountingSave : IGenSave
{
  int64_t total = 0;
  uint32_t sum = 0;
  void write(const void *ptr, int size) override
  {
    for (int i = 0; i < size; i++) sum = sum * 31u + ((const unsigned char *)ptr)[i];
    total += size;
  }
  int tell() override { return (int)total; }
  void seekto(int) override {}
  void seektoend(int) override {}
  const char *getTargetName() override { return "(count)"; }
  void beginBlock() override {}
  void beginTaggedBlock(int) override {}
  void endBlock() override {}
  int getBlockLevel() override { return 0; }
  void flush() override {}
};
} // namespace zfuzz
