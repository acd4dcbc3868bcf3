// File streams over real files in a private temporary folder.
#include <ioSys/fileIo.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/streamChecks.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>

namespace
{
// GoogleTest builds a fresh fixture for each test, so neither the files in dir nor the entries in
// checks carry over.
struct FileIo : ::testing::Test
{
  testsupport::TempDir dir;
  testsupport::AssertRecorder checks;

  std::string path(const char *name) const { return dir.file(name); }
};
} // namespace

TEST_F(FileIo, MissingAndUnnamedFiles)
{
  // Nothing is put at this path. The stream still keeps the name, and its null handle is how a
  // failed open shows.
  std::string missing = path("nope.bin");
  FullFileLoadCB cb(missing.c_str());
  EXPECT_EQ(cb.fileHandle, nullptr);
  EXPECT_EQ(cb.getTargetName(), missing);
  char b[4];
  EXPECT_EQ(cb.tryRead(b, 4), 0);
  EXPECT_LOAD_THROW(cb.read(b, 4), "file not open", 0);
  EXPECT_LOAD_THROW(cb.tell(), "file not open", 0);
  EXPECT_LOAD_THROW(cb.seekto(0), "file not open", 0);
  cb.close(); // nothing to do

  FullFileLoadCB empty("");
  EXPECT_STREQ(empty.getTargetName(), "");
  EXPECT_EQ(empty.fileHandle, nullptr);

  std::string nodir = path("no/such/dir/out.bin");
  FullFileSaveCB sv(nodir.c_str());
  EXPECT_EQ(sv.fileHandle, nullptr);
  EXPECT_EQ(sv.getTargetName(), nodir);
  // The try forms differ without a handle: tryWrite gives -1, while tryRead above gives 0.
  EXPECT_EQ(sv.tryWrite("x", 1), -1);
  EXPECT_SAVE_THROW(sv.write("x", 1), "file not open", 0);
  sv.flush();
  sv.close();
}

TEST_F(FileIo, WriteBlocksThenReadThemBack)
{
  std::string p = path("data.bin");
  {
    FullFileSaveCB sv(p.c_str());
    ASSERT_NE(sv.fileHandle, nullptr);
    sv.beginBlock();
    sv.write("0123456789", 10);
    sv.endBlock();
    sv.writeInt(42);
    // The block takes a 4-byte length and 10 bytes of data, the int 4 more, 18 in all, so four
    // bytes before the end is 14.
    sv.seektoend(-4);
    EXPECT_EQ(sv.tell(), 14);
    sv.flush();
  }
  FullFileLoadCB cb(p.c_str());
  ASSERT_NE(cb.fileHandle, nullptr);
  EXPECT_EQ(cb.beginBlock(), 10);
  char b[10];
  cb.read(b, 3);
  // Only 3 of the 10 bytes were read; endBlock skips the other 7, otherwise readInt would start
  // inside the block.
  cb.endBlock();
  EXPECT_EQ(cb.tell(), 14);
  EXPECT_EQ(cb.readInt(), 42);
  // Short read: the exact form throws at the reached position, the try form counts.
  cb.seekto(14);
  // Four bytes are left from 14. The failed read consumes them and stops at 18, which is why
  // seekrel(-4) then returns to 14.
  EXPECT_LOAD_THROW(cb.read(b, 10), "read error", 18);
  cb.seekrel(-4);
  EXPECT_EQ(cb.tryRead(b, 10), 4);
  EXPECT_LOAD_THROW(cb.seekrel(-100), "seek error", 18);
}

TEST_F(FileIo, ReopenAndWholeFileBlock)
{
  dir.put("a.txt", std::string(100, 'a'));
  dir.put("b.txt", "bb");
  std::string a = path("a.txt"), b = path("b.txt");
  FullFileLoadCB cb(b.c_str());
  EXPECT_TRUE(cb.open(a.c_str(), ZF_READ));
  EXPECT_EQ(cb.getTargetName(), a);
  // Reopening with its own stored name keeps that very string.
  const char *own = cb.getTargetName();
  EXPECT_TRUE(cb.open(own, ZF_READ));
  // Both sides are const char pointers, so this compares addresses; the line after it compares the
  // text.
  EXPECT_EQ(cb.getTargetName(), own);
  EXPECT_EQ(cb.getTargetName(), a);

  cb.seekto(30);
  cb.beginFullFileBlock();
  // Counted from position 30 to the end of the 100-byte file.
  EXPECT_EQ(cb.getBlockRest(), 70);
  cb.endBlock();
  EXPECT_EQ(cb.tell(), 100);

  cb.beginFullFileBlock();
  EXPECT_TRUE(checks.empty());
  cb.beginFullFileBlock(); // one is open already
  EXPECT_EQ(checks.conds(), std::vector<std::string>{"blocks.count() == 0"});

  // The failed open also drops the previous file and its name, even with a block still open.
  EXPECT_FALSE(cb.open(nullptr, ZF_READ));
  EXPECT_STREQ(cb.getTargetName(), "");
  EXPECT_EQ(cb.fileHandle, nullptr);

  // The general streams leave the caller's handle open.
  file_ptr_t h = zf_open(b.c_str(), ZF_READ);
  ASSERT_NE(h, nullptr);
  {
    LFileGeneralLoadCB g(h);
    char two[2];
    g.read(two, 2);
    EXPECT_EQ(memcmp(two, "bb", 2), 0);
  }
  // The stream read through the caller's handle, so the handle's own position moved by the two
  // bytes.
  EXPECT_EQ(zf_tell(h), 2);
  zf_close(h);
}
