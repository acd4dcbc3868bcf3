// File streams over real files in a private temporary folder.
#include <ioSys/fileIo.h>
#include <startup/zarvoHooks.h>

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace
{
struct FileIo : ::testing::Test
{
  std::string dir;
  static inline int assertCount = 0;
  static inline std::string lastAssert;
  decltype(zgs_assertion_handler) prevAssert = nullptr;

  void SetUp() override
  {
    char tmpl[] = "/tmp/fileIoTestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    assertCount = 0;
    prevAssert = zgs_assertion_handler;
    zgs_assertion_handler = [](bool, const char *, int, const char *, const char *cond, const char *, const ZarvoSafeArg *, int)
    {
      assertCount++;
      lastAssert = cond ? cond : "";
      return false;
    };
  }
  void TearDown() override
  {
    zgs_assertion_handler = prevAssert;
    nftw(
        dir.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 8, FTW_DEPTH | FTW_PHYS);
  }
  std::string path(const char *name) const { return dir + "/" + name; }
  void put(const char *name, const std::string &bytes) const { std::ofstream(path(name), std::ios::binary) << bytes; }
};

template<typename E, typename F> void expectThrow(F f, const char *msg, int ofs)
{
  try
  {
    f();
    ADD_FAILURE() << "no exception, expected " << msg;
  }
  catch (const E &e)
  {
    EXPECT_STREQ(e.excDesc, msg);
    EXPECT_EQ(e.fileOffset, ofs) << msg;
  }
}
} // namespace

TEST_F(FileIo, MissingAndUnnamedFiles)
{
  std::string missing = path("nope.bin");
  FullFileLoadCB cb(missing.c_str());
  EXPECT_EQ(cb.fileHandle, nullptr);
  EXPECT_EQ(cb.getTargetName(), missing);
  char b[4];
  EXPECT_EQ(cb.tryRead(b, 4), 0);
  expectThrow<IGenLoad::LoadException>([&] { cb.read(b, 4); }, "file not open", 0);
  expectThrow<IGenLoad::LoadException>([&] { cb.tell(); }, "file not open", 0);
  expectThrow<IGenLoad::LoadException>([&] { cb.seekto(0); }, "file not open", 0);
  cb.close(); // nothing to do

  FullFileLoadCB empty("");
  EXPECT_STREQ(empty.getTargetName(), "");
  EXPECT_EQ(empty.fileHandle, nullptr);

  std::string nodir = path("no/such/dir/out.bin");
  FullFileSaveCB sv(nodir.c_str());
  EXPECT_EQ(sv.fileHandle, nullptr);
  EXPECT_EQ(sv.getTargetName(), nodir);
  EXPECT_EQ(sv.tryWrite("x", 1), -1);
  expectThrow<IGenSave::SaveException>([&] { sv.write("x", 1); }, "file not open", 0);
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
    sv.seektoend(-4);
    EXPECT_EQ(sv.tell(), 14);
    sv.flush();
  }
  FullFileLoadCB cb(p.c_str());
  ASSERT_NE(cb.fileHandle, nullptr);
  EXPECT_EQ(cb.beginBlock(), 10);
  char b[10];
  cb.read(b, 3);
  cb.endBlock();
  EXPECT_EQ(cb.tell(), 14);
  EXPECT_EQ(cb.readInt(), 42);
  // Short read: the exact form throws at the reached position, the try form counts.
  cb.seekto(14);
  expectThrow<IGenLoad::LoadException>([&] { cb.read(b, 10); }, "read error", 18);
  cb.seekrel(-4);
  EXPECT_EQ(cb.tryRead(b, 10), 4);
  expectThrow<IGenLoad::LoadException>([&] { cb.seekrel(-100); }, "seek error", 18);
}

TEST_F(FileIo, ReopenAndWholeFileBlock)
{
  put("a.txt", std::string(100, 'a'));
  put("b.txt", "bb");
  std::string a = path("a.txt"), b = path("b.txt");
  FullFileLoadCB cb(b.c_str());
  EXPECT_TRUE(cb.open(a.c_str(), ZF_READ));
  EXPECT_EQ(cb.getTargetName(), a);
  // Reopening with its own stored name keeps that very string.
  const char *own = cb.getTargetName();
  EXPECT_TRUE(cb.open(own, ZF_READ));
  EXPECT_EQ(cb.getTargetName(), own);
  EXPECT_EQ(cb.getTargetName(), a);

  cb.seekto(30);
  cb.beginFullFileBlock();
  EXPECT_EQ(cb.getBlockRest(), 70);
  cb.endBlock();
  EXPECT_EQ(cb.tell(), 100);

  cb.beginFullFileBlock();
  EXPECT_EQ(assertCount, 0);
  cb.beginFullFileBlock(); // one is open already
  EXPECT_EQ(assertCount, 1);
  EXPECT_EQ(lastAssert, "blocks.count() == 0");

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
  EXPECT_EQ(zf_tell(h), 2);
  zf_close(h);
}
