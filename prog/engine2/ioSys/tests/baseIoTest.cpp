/*
 * Checks the block framing that the stream base classes add on top of raw reads and writes: a
 * 4-byte length word, then the payload, with a tag counted as payload. An in-memory saver and
 * loader supply only the byte transfer and the seeking. Most tests write blocks with the saver,
 * then hand its buffer to the loader, so both the stored bytes and the reading side are checked.
 * The error cases also use hand-made bytes and compare messages, codes and offsets.
 */
#include <ioSys/baseIo.h>

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

namespace
{
// A seekable in-memory stream pair, just enough to drive the framing.
struct VecSave : IBaseSave
{
  std::vector<unsigned char> buf;
  int pos = 0;
  void write(const void *p, int n) override
  {
    // Grows only when the write passes the end, so patching a length word earlier in the buffer
    // keeps the bytes after it.
    if (pos + n > (int)buf.size()) buf.resize(pos + n);
    memcpy(buf.data() + pos, p, n);
    pos += n;
  }
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seektoend(int ofs) override { pos = (int)buf.size() + ofs; }
  const char *getTargetName() override { return ""; }
  void flush() override {}
};

struct VecLoad : IBaseLoad
{
  std::vector<unsigned char> buf;
  int pos = 0;
  explicit VecLoad(std::vector<unsigned char> b) : buf(std::move(b)) {}
  void read(void *p, int n) override
  {
    if (tryRead(p, n) != n) throw LoadException("read error", pos);
  }
  int tryRead(void *p, int n) override
  {
    // A position beyond the end, which seekto lets through, yields 0 bytes instead of a negative
    // count.
    int k = pos >= (int)buf.size() ? 0 : std::min(n, (int)buf.size() - pos);
    memcpy(p, buf.data() + pos, k);
    pos += k;
    return k;
  }
  int tell() override { return pos; }
  void seekto(int p) override { pos = p; }
  void seekrel(int o) override { pos += o; }
  const char *getTargetName() override { return ""; }
};

int word_at(const std::vector<unsigned char> &b, int ofs)
{
  int v;
  memcpy(&v, b.data() + ofs, 4);
  return v;
}
} // namespace

TEST(BlockFraming, PlainTaggedAndNestedBlocksOnTheWire)
{
  VecSave s;
  s.beginBlock();
  s.write("0123456789", 10);
  s.endBlock();
  EXPECT_EQ(s.tell(), 14);
  EXPECT_EQ(word_at(s.buf, 0), 10);

  s.beginTaggedBlock(7);
  s.endBlock();
  // An empty tagged block still has length 4, the tag itself, which follows its length word at 18.
  EXPECT_EQ(word_at(s.buf, 14), 4);
  EXPECT_EQ(word_at(s.buf, 18), 7);

  s.beginBlock();
  s.writeInt(1);
  s.beginBlock();
  EXPECT_EQ(s.getBlockLevel(), 2);
  s.writeInt(2);
  s.endBlock();
  s.endBlock();
  EXPECT_EQ(s.getBlockLevel(), 0);
  EXPECT_EQ(word_at(s.buf, 22), 12); // 4 bytes + inner length word + 4 bytes
  // The outer length word is at 22 and its integer at 26, so the inner length word is at 30.
  EXPECT_EQ(word_at(s.buf, 30), 4);
  EXPECT_EQ(s.tell(), (int)s.buf.size());

  VecLoad l(s.buf);
  EXPECT_EQ(l.beginBlock(), 10);
  char c[3];
  l.read(c, 3);
  EXPECT_EQ(l.getBlockRest(), 7);
  l.endBlock();
  EXPECT_EQ(l.tell(), 14);

  EXPECT_EQ(l.beginTaggedBlock(), 7);
  EXPECT_EQ(l.getBlockLength(), 4);
  EXPECT_EQ(l.getBlockRest(), 0);
  l.endBlock();

  EXPECT_EQ(l.beginBlock(), 12);
  EXPECT_EQ(l.readInt(), 1);
  EXPECT_EQ(l.beginBlock(), 4);
  EXPECT_EQ(l.getBlockLevel(), 2);
  l.endBlock();
  l.endBlock();
  EXPECT_EQ(l.tell(), (int)s.buf.size());
  EXPECT_EQ(l.getBlockLevel(), 0);
}

TEST(BlockFraming, EndBlockRepositionsAfterOverRead)
{
  VecSave s;
  s.beginBlock();
  s.write("ab", 2);
  s.endBlock();
  s.write("xyz", 3);
  VecLoad l(s.buf);
  l.beginBlock();
  char c[5];
  l.read(c, 5); // 3 bytes past the block
  // The payload starts at 4 and ends at 6; five bytes read leave the position at 9, and 6 - 9 =
  // -3.
  EXPECT_EQ(l.getBlockRest(), -3);
  l.endBlock();
  EXPECT_EQ(l.tell(), 6);
}

TEST(BlockFraming, DeepNestingGrowsTheStack)
{
  VecSave s;
  for (int i = 0; i < 40; i++) s.beginBlock();
  EXPECT_EQ(s.getBlockLevel(), 40);
  for (int i = 0; i < 40; i++) s.endBlock();
  VecLoad l(s.buf);
  // Each block holds just the length words of those inside it: 39 * 4 = 156 for the outermost, 0
  // for the innermost.
  for (int i = 0; i < 40; i++) EXPECT_EQ(l.beginBlock(), (39 - i) * 4);
  for (int i = 0; i < 40; i++) l.endBlock();
  EXPECT_EQ(l.tell(), 160);
}

TEST(BlockFraming, ErrorsThrowWithTheirMessagesAndPositions)
{
  VecSave s;
  s.write("abc", 3);
  try
  {
    s.endBlock();
    FAIL();
  }
  catch (const IGenSave::SaveException &e)
  {
    EXPECT_STREQ(e.excDesc, "block not begun");
    EXPECT_EQ(e.excCode, 1);
    EXPECT_EQ(e.fileOffset, 3);
  }

  // Read as a little-endian integer, the first four bytes are negative. The reported offset is 4
  // because the header was consumed before the check.
  unsigned char bad[8] = {0, 0, 0, 0x80, 1, 2, 3, 4};
  VecLoad l(std::vector<unsigned char>(bad, bad + 8));
  try
  {
    l.beginBlock();
    FAIL();
  }
  catch (const IGenLoad::LoadException &e)
  {
    EXPECT_STREQ(e.excDesc, "bad block header");
    EXPECT_EQ(e.excCode, 2);
    EXPECT_EQ(e.fileOffset, 4);
  }
  EXPECT_EQ(l.getBlockLevel(), 0);

  struct Case
  {
    void (*op)(IBaseLoad &);
    const char *msg;
  } cases[] = {
      {[](IBaseLoad &x) { x.endBlock(); }, "endBlock without beginBlock"},
      {[](IBaseLoad &x) { x.getBlockLength(); }, "block not begun"},
      {[](IBaseLoad &x) { x.getBlockRest(); }, "block not begun"},
  };
  for (auto &c : cases)
  {
    // An empty stream with no block open, so each call must fail on the nesting level alone.
    VecLoad e({});
    try
    {
      c.op(e);
      ADD_FAILURE() << c.msg;
    }
    catch (const IGenLoad::LoadException &ex)
    {
      EXPECT_STREQ(ex.excDesc, c.msg);
    }
  }

  // A truncated tag leaves the new block open; a truncated length word leaves none.
  unsigned char part[6] = {4, 0, 0, 0, 9, 9};
  // The length word is whole, but only two of the tag's four bytes follow it.
  VecLoad t(std::vector<unsigned char>(part, part + 6));
  EXPECT_THROW(t.beginTaggedBlock(), IGenLoad::LoadException);
  EXPECT_EQ(t.getBlockLevel(), 1);
  VecLoad t2(std::vector<unsigned char>(part, part + 2));
  EXPECT_THROW(t2.beginBlock(), IGenLoad::LoadException);
  EXPECT_EQ(t2.getBlockLevel(), 0);
}

TEST(BlockFraming, DefaultTryWriteReturnsSize)
{
  VecSave s;
  // VecSave does not override tryWrite, so this runs the base version, which must reach write for
  // the buffer to fill.
  EXPECT_EQ(s.tryWrite("abcd", 4), 4);
  EXPECT_EQ(s.buf.size(), 4u);
}
