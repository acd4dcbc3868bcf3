// Small in-memory streams and an assertion recorder for the compressed and
// asynchronous stream tests. MemSource can hand out its bytes in short pieces
// and logs every tryRead size, so a test sees how a reader pulls its input.
#pragma once

#include <ioSys/genIo.h>
#include <startup/zarvoHooks.h>

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

struct MemSource : IGenLoad
{
  std::vector<unsigned char> data;
  int pos = 0;
  int maxPiece = 1 << 30; // at most this many bytes per tryRead
  std::vector<int> asked; // sizes passed to tryRead

  explicit MemSource(std::vector<unsigned char> d, int max_piece = 1 << 30) : data(std::move(d)), maxPiece(max_piece) {}

  void read(void *p, int n) override
  {
    if (tryRead(p, n) != n) throw LoadException("read error", pos);
  }
  int tryRead(void *p, int n) override
  {
    asked.push_back(n);
    int k = std::max(0, std::min({n, maxPiece, (int)data.size() - pos}));
    memcpy(p, data.data() + pos, (size_t)k);
    pos += k;
    return k;
  }
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seekrel(int o) override { pos += o; }
  const char *getTargetName() override { return "mem:source"; }
  int beginBlock() override { return 0; }
  int beginTaggedBlock() override { return 0; }
  void endBlock() override {}
  int getBlockLength() override { return 0; }
  int getBlockRest() override { return 0; }
  int getBlockLevel() override { return 0; }
};

struct MemSink : IGenSave
{
  std::vector<unsigned char> data;
  std::vector<int> writes; // sizes passed to write
  void write(const void *p, int n) override
  {
    writes.push_back(n);
    data.insert(data.end(), (const unsigned char *)p, (const unsigned char *)p + n);
  }
  int tell() override { return (int)data.size(); }
  void seekto(int) override {}
  void seektoend(int) override {}
  const char *getTargetName() override { return "mem:sink"; }
  void beginBlock() override {}
  void beginTaggedBlock(int) override {}
  void endBlock() override {}
  int getBlockLevel() override { return 0; }
  void flush() override {}
};

// Records failed checks (file, function, condition, message) and lets the code go on.
struct AssertLog
{
  struct Entry
  {
    std::string file, func, cond, fmt;
  };
  AssertLog()
  {
    prev = zgs_assertion_handler;
    entries().clear();
    zgs_assertion_handler = &record;
  }
  ~AssertLog() { zgs_assertion_handler = prev; }
  AssertLog(const AssertLog &) = delete;

  static std::vector<Entry> &entries()
  {
    static std::vector<Entry> e;
    return e;
  }
  std::vector<std::string> conds() const
  {
    std::vector<std::string> r;
    for (auto &e : entries()) r.push_back(e.cond);
    return r;
  }
  void clear() { entries().clear(); }

private:
  static bool record(bool, const char *file, int, const char *func, const char *cond, const char *fmt, const ZarvoSafeArg *, int)
  {
    entries().push_back({file ? file : "", func ? func : "", cond ? cond : "", fmt ? fmt : ""});
    return false;
  }
  decltype(zgs_assertion_handler) prev;
};
