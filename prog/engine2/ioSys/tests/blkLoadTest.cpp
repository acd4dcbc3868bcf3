// DataBlock loading by name, from streams and from text: the fallback names,
// the signatures of the first 12 bytes, the patch from the mounted images,
// the file forms of the writers, and round trips of random trees as text.
#include "blkTestEnv.h"

#include <ioSys/virtualRomFs.h>
#include <testSupport/randomBlkTree.h>
#include <testSupport/stringStreams.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>

#include <filesystem>
#include <random>

using testsupport::StringLoad;
using testsupport::StringSave;
using testsupport::TempDir;

namespace
{
// Builds headers from a mix of characters and small numbers. push_back keeps zero bytes, so {0,
// 'B', 'B', 'z'} gives four bytes, where a plain C string would end at the first.
std::string bytes(std::initializer_list<int> b)
{
  std::string s;
  for (int c : b) s.push_back((char)c);
  return s;
}
// Yields the four bytes in the host's memory order: on a little-endian machine 10 becomes 0A 00 00
// 00. Callers that need the other order swap the value first.
std::string u32(uint32_t v)
{
  return std::string((const char *)&v, 4);
}

// The data comes from the stream alone; fname only labels the messages, and its default is the
// name that the expected error lines quote.
bool load_stream(DataBlock &b, const std::string &data, const char *fname = "src.blk")
{
  StringLoad in(data);
  return b.loadFromStream(in, fname);
}

std::string binary_of(const DataBlock &b)
{
  StringSave s;
  b.saveToStream(s, true);
  return s.data;
}

// The words include an empty name, names with a space, a dot or a leading tilde, and strings with
// quotes, tabs, LF and CR. The text form has to bring all of these back unchanged.
const testsupport::RandomBlkWords TREE_WORDS = {
    {"a", "b", "name", "x.y", "long_parameter_name", "n1", "with space", "", "~t", "dup"},
    {"", "x", "hello world", "quote\"d", "tab\there", "line\nbreak", "~tilde", "cr\rhere"},
    10};

void random_tree(DataBlock &b, std::mt19937 &rng)
{
  testsupport::random_blk_tree(b, rng, TREE_WORDS);
}
} // namespace

struct BlkLoad : BlkEnv
{
  void SetUp() override
  {
    BlkEnv::SetUp();
    launcherSwitches();
  }
  // Taking entry 0 until the list is empty avoids walking a list that shrinks with each removal.
  void TearDown() override
  {
    while (vromfs_get_entries().size()) remove_vromfs(vromfs_get_entries()[0]);
    // Freed only after the unmounting above, since the mounted list holds these pointers. The
    // memory goes back to tmpmem, the allocator given to the loader in mount().
    for (auto *fs : images) tmpmem->free(fs);
    BlkEnv::TearDown();
  }
  // The ASSERT inside ends mount() alone; the calling test carries on, though it is marked as
  // failed.
  void mount(const std::vector<testsupport::VromfsFile> &files)
  {
    // img dies when mount() returns while fs is used until TearDown.
    testsupport::Bytes img = testsupport::VromfsWriter(files).image();
    VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
    ASSERT_NE(fs, nullptr);
    images.push_back(fs);
    add_vromfs(fs);
  }
  std::vector<VirtualRomFsData *> images;
};

TEST_F(BlkLoad, RandomTreesRoundTripAsText)
{
  // The fixed seed gives the same trees on each run, so the n printed on a mismatch is enough to
  // find the tree again.
  std::mt19937 rng(11);
  for (int n = 0; n < 40; n++)
  {
    DataBlock b;
    random_tree(b, rng); // a name reused with another type is refused here, with an error line
    StringSave s;
    ASSERT_TRUE(b.saveToTextStream(s));
    // Drops the error lines logged while the tree was built; otherwise the check for no errors
    // after loading would fail on a refused name.
    clearRecords();
    DataBlock r;
    ASSERT_TRUE(r.loadText(s.data.data(), (int)s.data.size(), "rt.blk")) << s.data;
    EXPECT_TRUE(r == b) << n << "\n" << s.data;
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
  }
}

TEST_F(BlkLoad, SignaturesOfTheFirstTwelveBytes)
{
  DataBlock src;
  src.addInt("v", 3);
  std::string bin = binary_of(src);
  uint32_t wrong_ver = 7;
  // Keeps the 4-byte signature, replaces bytes 4 to 7 with the version 7 and leaves the rest as
  // written.
  std::string wrong = bin.substr(0, 4) + u32(wrong_ver) + bin.substr(8);
  std::string mismatch = bin;
  // Changes the size field behind the version so that it no longer fits the body. The body itself
  // is intact, which is why that row expects v to be 3 although the load fails.
  mismatch[8] += 4;

  // The three expectations are independent: a load can fail and still leave a value, or fail
  // without an error line, as the text with a cut length does.
  struct
  {
    const char *what;
    std::string data;
    bool ok;
    int v;           // expected value of "v" (0: none)
    const char *err; // expected error line (null: none)
  } cases[] = {
      {"binary", bin, true, 3, nullptr},
      {"BOM and short text", "\xEF\xBB\xBFv:i=5", true, 5, nullptr},
      {"short text", "v:i=6", true, 6, nullptr},
      {"empty", "", true, 0, nullptr},
      {"obsolete 1.1", bytes({'b', 'l', 'k', ' ', 0, '1', '.', '1'}) + "rest", false, 0,
       "obsolete binary BLK: format 1.1, <src.blk>"},
      {"obsolete prefix only", "blk v:i=8\n", false, 0, nullptr},
      {"wrong version", wrong, false, 0, "wrong format: 7, required 3, <src.blk>"},
      {"body size mismatch (what was read stays)", mismatch, false, 3, "BLK read error: 'src.blk'"},
      {"packed without hook", bytes({0, 'B', 'B', 'z'}) + u32(10) + u32(4) + "xxxx", false, 0,
       "wrong format:  BBz, unpackHandler not installed"},
      {"text with length", bytes({0, 0, 'S', 'B'}) + u32(5) + bytes({0, 'b', 'l', 'k'}) + "v:i=9", true, 9, nullptr},
      {"text with length cut short", bytes({0, 0, 'S', 'B'}) + u32(50) + bytes({0, 'b', 'l', 'k'}) + "v:i=9", false, 0, nullptr},
      {"truncated binary", bin.substr(0, bin.size() - 3), false, 0, "BLK read error: 'src.blk'"},
  };
  for (auto &c : cases)
  {
    clearRecords();
    DataBlock b;
    // Put in before the load to show that old content is dropped, whether the load succeeds or
    // fails.
    b.addInt("stale", 1);
    bool ok = load_stream(b, c.data);
    // The continue passes over the column checks, so this row's ok and err are not compared; its
    // null err would otherwise demand an empty error list.
    if (!strcmp(c.what, "obsolete prefix only"))
    {
      // Read as text: "blk" followed by a value is a syntax error there.
      EXPECT_EQ(b.getInt("v", 0), 0);
      continue;
    }
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(b.getInt("v", 0), c.v) << c.what;
    EXPECT_EQ(b.findParam("stale"), -1) << c.what;
    if (c.err)
      EXPECT_EQ(errors(), std::vector<std::string>{c.err}) << c.what;
    else
      EXPECT_TRUE(errors().empty()) << c.what << ": " << testing::PrintToString(errors());
  }
  EXPECT_TRUE(fatals().empty());
}

namespace
{
// A stand-in for a decompressor: the "packed" bytes are the BLK bytes.
void copy_unpack(DataBlock::UnpackBuffer &dest, IGenLoad &src, int packed_size)
{
  // A plain copy fills dest exactly only if the packed and unpacked sizes are equal, which holds
  // because the test below writes n into both fields.
  EXPECT_EQ(packed_size, dest.size);
  src.read(dest.data, dest.size);
}
} // namespace

TEST_F(BlkLoad, PackedFormsThroughTheUnpackHook)
{
  DataBlock src;
  src.addInt("v", 4);
  std::string bin = binary_of(src);
  uint32_t n = (uint32_t)bin.size();
  DataBlock::unpackHandler = &copy_unpack;
  DataBlock le, be;
  bool ok_le = load_stream(le, bytes({0, 'B', 'B', 'z'}) + u32(n) + u32(n) + bin);
  // The signature ending in 'Z' takes its sizes in big-endian order, the one ending in 'z' in
  // little-endian. With n = 16 the bytes are 00 00 00 10 here and 10 00 00 00 above.
  bool ok_be = load_stream(be, bytes({0, 'B', 'B', 'Z'}) + u32(__builtin_bswap32(n)) + u32(__builtin_bswap32(n)) + bin);
  // The hook is static, so it is reset before the first ASSERT: a failing one returns at once and
  // would leave the hook set for later tests.
  DataBlock::unpackHandler = nullptr;
  ASSERT_TRUE(ok_le);
  ASSERT_TRUE(ok_be);
  EXPECT_EQ(le.getInt("v", 0), 4);
  EXPECT_EQ(be.getInt("v", 0), 4);
}

TEST_F(BlkLoad, FallbackNamesAndBinaryByContent)
{
  TempDir dir;
  dir.put("a.blk", "x:i=1\r\n");
  DataBlock bin_src;
  bin_src.addStr("kind", "binary");
  dir.put("b.bin", binary_of(bin_src));
  // Text under a .bin name, the reverse of b.bin: the content decides how a file is read, not its
  // extension.
  dir.put("c.blk.bin", "y:i=2");
  dir.put("empty.blk", "");

  DataBlock a, b, c, e;
  ASSERT_TRUE(a.load((dir.path + "/a").c_str()));
  EXPECT_EQ(a.getInt("x", 0), 1);
  // The resolved name is that of the file found, with the added extension, not the name asked for.
  EXPECT_EQ(a.resolveFilename(), dir.path + "/a.blk");
  ASSERT_TRUE(b.load((dir.path + "/b").c_str()));
  EXPECT_STREQ(b.getStr("kind", nullptr), "binary");
  ASSERT_TRUE(c.load((dir.path + "/c").c_str()));
  EXPECT_EQ(c.getInt("y", 0), 2);
  ASSERT_TRUE(e.load((dir.path + "/empty").c_str()));
  EXPECT_EQ(e.paramCount(), 0);

  clearRecords();
  DataBlock m;
  EXPECT_FALSE(m.load((dir.path + "/missing").c_str()));
  EXPECT_EQ(errors(), std::vector<std::string>{"BLK not found: '" + dir.path + "/missing'"});
  EXPECT_FALSE(m.isValid());
  clearRecords();
  EXPECT_FALSE(m.load(""));
  EXPECT_EQ(errors(), std::vector<std::string>{"invalid BLK filename: ''"});
  clearRecords();
  // A silent block still returns false for the missing file but logs nothing.
  m.setSilent(true);
  EXPECT_FALSE(m.load((dir.path + "/missing").c_str()));
  EXPECT_TRUE(errors().empty());
}

TEST_F(BlkLoad, PatchesComeFromTheImagesOnly)
{
  mount({{"cfg.blk", "a:i=1\r\nkeep:t=\"yes\"\r\n"},
         {"cfg.blk.patch", "\"@override:a\":i=2\r\nadded:i=3\r\n"},
         {"bad.blk", "a:i=1\r\n"},
         {"bad.blk.patch", "broken{\r\n"}});
  DataBlock b;
  // "cfg" resolves to cfg.blk, then cfg.blk.patch is applied over it: the override turns a from 1
  // into 2, added is appended and keep is untouched.
  ASSERT_TRUE(b.load("cfg"));
  EXPECT_EQ(b.getInt("a", 0), 2);
  EXPECT_EQ(b.getInt("added", 0), 3);
  EXPECT_STREQ(b.getStr("keep", nullptr), "yes");
  EXPECT_STREQ(b.resolveFilename(), "cfg.blk");

  clearRecords();
  DataBlock bad;
  EXPECT_FALSE(bad.load("bad.blk"));
  // A broken patch makes the load return false, yet the values of the base file remain.
  EXPECT_EQ(bad.getInt("a", 0), 1);
  std::vector<std::string> errs = errors();
  ASSERT_FALSE(errs.empty());
  EXPECT_EQ(errs.back(), "failed to patch BLK after loading with: bad.blk.patch");

  TempDir dir;
  std::string disk = dir.put("d.blk", "a:i=1\r\n");
  dir.put("d.blk.patch", "a:i=99\r\n");
  DataBlock d;
  ASSERT_TRUE(d.load(disk.c_str()));
  // The count is the telling check: without @override, a patch line would add a second a, and a
  // lookup by name could still give 1.
  EXPECT_EQ(d.paramCount(), 1);
  EXPECT_EQ(d.getInt("a", 0), 1);
}

TEST_F(BlkLoad, TextInMemoryAndPatchText)
{
  DataBlock b;
  ASSERT_TRUE(b.loadText("a:i=1\r\nb:i=5\r\n", 14, "orig.blk"));
  const char *patch = "\"@override:a\":i=2\r\n";
  Tab<char> t(tmpmem);
  t.append((int)strlen(patch), patch);
  // With this name the text is applied to the tree already loaded instead of replacing it, so b
  // survives and the file name stays orig.blk.
  ASSERT_TRUE(b.loadText(t, ".patch"));
  EXPECT_EQ(b.getInt("a", 0), 2);
  EXPECT_EQ(b.getInt("b", 0), 5);
  EXPECT_STREQ(b.resolveFilename(), "orig.blk");

  // With length 0 the "x" is not read; the load succeeds and leaves an empty tree.
  EXPECT_TRUE(b.loadText("x", 0, "whatever"));
  EXPECT_EQ(b.paramCount(), 0);

  // Without a name, the block is labelled with "BLK", a line feed and the text itself.
  ASSERT_TRUE(b.loadText("c:i=1", 5, nullptr));
  EXPECT_STREQ(b.resolveFilename(), "BLK\nc:i=1");
  // Text after a NUL byte is not parsed.
  ASSERT_TRUE(b.loadText(std::string("c:i=1\0d:i=2", 11).data(), 11, "nul.blk"));
  EXPECT_EQ(b.findParam("d"), -1);
}

TEST_F(BlkLoad, WritersToFiles)
{
  TempDir dir;
  DataBlock b;
  std::mt19937 rng(5);
  random_tree(b, rng);
  // Guarantees at least one string parameter whatever the generator produced.
  b.addStr("s", "text");
  std::string tf = dir.path + "/t.blk", bf = dir.path + "/b.bin", be = dir.path + "/be.bin";
  ASSERT_TRUE(b.saveToTextFile(tf.c_str()));
  ASSERT_TRUE(b.saveToBinaryFile(bf.c_str()));
  ASSERT_TRUE(b.saveToBinaryFile(be.c_str(), false));
  for (const std::string &f : {tf, bf, be})
  {
    DataBlock r;
    ASSERT_TRUE(r.load(f.c_str())) << f;
    EXPECT_TRUE(r == b) << f;
  }
  EXPECT_FALSE(b.saveToTextFile((dir.path + "/no/such/dir/t.blk").c_str()));
  EXPECT_FALSE(b.saveToBinaryFile((dir.path + "/no/such/dir/b.bin").c_str()));
  // The failed writers must not create missing parent directories either.
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/no"));
}
