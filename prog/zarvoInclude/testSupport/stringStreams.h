// Streams over a buffer in memory, for tests that feed a reader or take what
// a writer makes. The buffer is a std::string (StringLoad, StringSave) or
// Bytes (BytesLoad, BytesSave). Blocks are not framed: beginBlock and the
// rest do nothing, so the bytes are exactly what the code under test wrote.
//
// The load side serves at most maxPiece bytes per tryRead and keeps the size
// of every tryRead it was asked for, so a test sees how a reader pulls its
// input; read() throws LoadException when tryRead comes back short, as a
// file does at its end. The save side is seekable (writers that patch a size
// in front work) and keeps the size of every write.
#pragma once

#include <ioSys/genIo.h>
#include <testSupport/bytes.h>

#include <string>
#include <vector>

namespace testsupport
{
template<class Buf> class BasicStringLoad : public IGenLoad
{
public:
  Buf data;
  int pos = 0;
  int maxPiece = 1 << 30;
  std::vector<int> asked; // sizes passed to tryRead

  BasicStringLoad() = default;
  explicit BasicStringLoad(Buf d, int max_piece = 1 << 30) : data(std::move(d)), maxPiece(max_piece) {}

  void read(void *p, int n) override;
  int tryRead(void *p, int n) override;
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seekrel(int o) override { pos += o; }
  const char *getTargetName() override { return "mem"; }
  int beginBlock() override { return 0; }
  int beginTaggedBlock() override { return 0; }
  void endBlock() override {}
  int getBlockLength() override { return 0; }
  int getBlockRest() override { return 0; }
  int getBlockLevel() override { return 0; }
};

template<class Buf> class BasicStringSave : public IGenSave
{
public:
  Buf data;
  int pos = 0;
  std::vector<int> writes; // sizes passed to write

  void write(const void *p, int n) override;
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seektoend(int o) override { pos = (int)data.size() + o; }
  const char *getTargetName() override { return "mem"; }
  void beginBlock() override {}
  void beginTaggedBlock(int) override {}
  void endBlock() override {}
  int getBlockLevel() override { return 0; }
  void flush() override {}
};

extern template class BasicStringLoad<std::string>;
extern template class BasicStringLoad<Bytes>;
extern template class BasicStringSave<std::string>;
extern template class BasicStringSave<Bytes>;

using StringLoad = BasicStringLoad<std::string>;
using BytesLoad = BasicStringLoad<Bytes>;
using StringSave = BasicStringSave<std::string>;
using BytesSave = BasicStringSave<Bytes>;
} // namespace testsupport
