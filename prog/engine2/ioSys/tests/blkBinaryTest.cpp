// Binary BLK and its name tables: exact stored bytes, round trips of random
// trees in both byte orders, the older versions, rehashed name tables, and
// damaged files (refused, never read past the data; the suite runs under ASan).
#include "blkTestEnv.h"

#include "../datablk/dataBlockNM.h"
#include <util/hashNameMap.h>
#include <util/nameMap.h>
#include <testSupport/randomBlkTree.h>
#include <testSupport/stringStreams.h>

#include <random>

using testsupport::StringLoad;
using testsupport::StringSave;

namespace
{
// Builds the string byte by byte, so zeros inside it are kept and values above 127 need no casts
// at the call.
std::string bytes(std::initializer_list<int> b)
{
  std::string s;
  for (int c : b) s.push_back((char)c);
  return s;
}

// The header check of the stream loader: signature, version, body size.
bool read_binary(DataBlock &b, const std::string &file)
{
  StringLoad in(file);
  b.reset();
  try
  {
    uint32_t h[3];
    if (in.tryRead(h, 12) != 12 || memcmp(h, "\0BBF", 4) != 0) return false;
    // The version word is read in host order for both kinds of file: its top bit marks swapped
    // data and its low 16 bits hold the version. Only the body size needs swapping here.
    bool native = !(h[1] & 0x80000000u);
    uint32_t body = native ? h[2] : __builtin_bswap32(h[2]);
    bool ok = b.doLoadFromStream(in, native, (int)(h[1] & 0xFFFF));
    // A successful load must also have consumed exactly the declared body; 12 is the size of the
    // header already read.
    return ok && (uint32_t)(in.tell() - 12) == body;
  }
  catch (IGenLoad::LoadException &)
  {
    // Drops whatever was built before the stream ran out.
    b.reset();
    return false;
  }
}

std::string to_binary(const DataBlock &b, bool native)
{
  StringSave out;
  b.saveToStream(out, native);
  return out.data;
}

const testsupport::RandomBlkWords TREE_WORDS = {{"a", "b", "name", "x.y", "long_parameter_name", "n1", "n2", "n3", "~t", "dup"},
                                                {"", "x", "hello world", "quote\"d", "tab\there", "line\nbreak", "~tilde", "dup"},
                                                12};

void random_tree(DataBlock &b, std::mt19937 &rng)
{
  testsupport::random_blk_tree(b, rng, TREE_WORDS);
}
} // namespace

struct BlkBinary : BlkEnv
{
  void SetUp() override
  {
    BlkEnv::SetUp();
    launcherSwitches();
  }
};

TEST_F(BlkBinary, CompactNameTableBytes)
{
  HashNameMap m(tmpmem, 64);
  StringSave empty;
  m.saveCompact(empty, true);
  // The first two bytes form one 16-bit word: the low bits give 64 buckets, the top two bits the
  // width of the name count, which is zero without names. Two zero bytes pad the table to a
  // multiple of four.
  EXPECT_EQ(empty.data, bytes({0x40, 0x00, 0, 0}));

  const char *abc = str_dup("abc", tmpmem);
  // The name is placed by hand, so the bucket must match its hash and the count has to be raised
  // as well.
  m.buckets[blk_name_hash("abc") % 64].push_back(abc), m.num = 1;
  StringSave one;
  m.saveCompact(one, true);
  // The top bits 01 announce a one-byte name count. After it come the length 3 and the text, 2 + 1
  // + 1 + 3 = 7 bytes, padded to 8.
  EXPECT_EQ(one.data, bytes({0x40, 0x40, 0x01, 0x03, 'a', 'b', 'c', 0}));
  StringSave be;
  m.saveCompact(be, false);
  // The leading word is 0x4040, which reads the same in either byte order, so the swapped table
  // has identical bytes.
  EXPECT_EQ(be.data, bytes({0x40, 0x40, 0x01, 0x03, 'a', 'b', 'c', 0}).replace(0, 2, bytes({0x40, 0x40})));

  struct
  {
    unsigned len;
    std::string pre;
  } cases[] = {
      {127, bytes({0x7F})}, {128, bytes({0x80, 0x80})}, {0x3FFF, bytes({0xBF, 0xFF})}, {0x4000, bytes({0xC0, 0x40, 0x00})}};
  // The leading bits 0, 10 and 11 select one, two or three bytes, high byte first. 0x3FFF is the
  // last length to fit two bytes, as 0xBF 0xFF; 0x4000 becomes 0xC0 0x40 0x00.
  for (auto &c : cases)
  {
    unsigned char out[3];
    int n = HashNameMap::encodeLen(c.len, out);
    EXPECT_EQ(std::string((char *)out, n), c.pre) << c.len;
  }
}

TEST_F(BlkBinary, PlainNameTableBytesAndReload)
{
  HashNameMap m(tmpmem, 256);
  StringSave out;
  m.save(out, true);
  // Four bytes of name count, two of bucket count and 256 two-byte bucket entries make 518, padded
  // to 520.
  ASSERT_EQ(out.data.size(), 520u);
  EXPECT_EQ(out.data.substr(0, 6), bytes({0, 0, 0, 0, 0, 1}));

  DataBlock b(tmpmem, 0); // 64 buckets
  for (int i = 0; i < 300; i++) b.addInt(("n" + std::to_string(i)).c_str(), i);
  HashNameMap &src = *b.getNameMap();
  for (bool native : {true, false})
  {
    StringSave s;
    src.save(s, native);
    HashNameMap same(tmpmem, 64);
    HashNameMapBucketsConv conv;
    StringLoad in(s.data);
    ASSERT_TRUE(same.load(in, native, conv));
    EXPECT_EQ(in.tell(), (int)s.data.size());
    // With equal bucket counts the stored ids stay valid, so the converter remains empty.
    EXPECT_EQ(conv.size(), 0);
    for (int i = 0; i < 300; i++)
    {
      std::string n = "n" + std::to_string(i);
      EXPECT_EQ(same.getNameId(n.c_str()), src.getNameId(n.c_str()));
    }
    HashNameMap other(tmpmem, 128);
    StringLoad in2(s.data);
    ASSERT_TRUE(other.load(in2, native, conv));
    // Rehashing 64 stored buckets into 128 changes ids; the converter then has one entry for each
    // stored bucket and maps old ids to new ones.
    ASSERT_EQ(conv.size(), 64);
    for (int i = 0; i < 300; i++)
    {
      std::string n = "n" + std::to_string(i);
      EXPECT_EQ(conv.doConvert(src.getNameId(n.c_str())), other.getNameId(n.c_str()));
    }
  }
}

TEST_F(BlkBinary, CompactReloadWithOtherBucketCountConvertsEveryId)
{
  DataBlock b(tmpmem, 2); // 256 buckets
  for (int i = 0; i < 1000; i++) b.addInt(("p" + std::to_string(i)).c_str(), i);
  StringSave s;
  b.getNameMap()->saveCompact(s, false);
  HashNameMap m(tmpmem, 64);
  HashNameMapBucketsConv conv;
  StringLoad in(s.data);
  ASSERT_TRUE(m.loadCompact(in, false, conv));
  EXPECT_EQ(in.tell(), (int)s.data.size());
  ASSERT_EQ(conv.size(), 256);
  EXPECT_EQ(m.nameCount(), 1000);
  for (int i = 0; i < 1000; i++)
  {
    std::string n = "p" + std::to_string(i);
    EXPECT_EQ(conv.doConvert(b.getNameId(n.c_str())), m.getNameId(n.c_str()));
  }
  // Read as bucket plus 256 times place, this id asks for place 1000 in bucket 255, more than 1000
  // names can fill. It must give -1, not a wrong name.
  EXPECT_EQ(conv.doConvert(255 + 256 * 1000), -1);

  // A whole file written with 256 buckets and read into a 64-bucket tree.
  DataBlock small(tmpmem, 0);
  ASSERT_TRUE(read_binary(small, to_binary(b, true)));
  EXPECT_TRUE(small == b);
}

TEST_F(BlkBinary, CompactNameTableLimits)
{
  struct
  {
    std::string data;
    bool ok;
  } cases[] = {
      {bytes({0x40, 0xC0, 0x00, 0x00, 0x20, 0x00}), true},    // 0x200000 names: accepted, then short read
      {bytes({0x40, 0xC0, 0x01, 0x00, 0x20, 0x00}), false},   // 0x200001
      {bytes({0x41, 0x40, 0x01, 0x01, 'a', 0, 0, 0}), false}, // 65 buckets
      {bytes({0x00, 0x40, 0x01, 0x01, 'a', 0, 0, 0}), false}, // 0 buckets
      {bytes({0x40, 0x40, 0x01, 0x05, 'a', 'b'}), false},     // name cut short
  };
  for (auto &c : cases)
  {
    // A fresh map and converter for each row, so a refused table cannot affect the next one.
    HashNameMap m(tmpmem, 64);
    HashNameMapBucketsConv conv;
    StringLoad in(c.data);
    // A false return counts as refusal and an exception as acceptance, so the row with the cut
    // name demands a refusal by return value, not by a throw.
    bool ok;
    try
    {
      ok = m.loadCompact(in, true, conv);
    }
    catch (IGenLoad::LoadException &)
    {
      ok = true; // past the count check: the stream ran out
    }
    EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.data);
  }
}

TEST_F(BlkBinary, ExampleTreeLayout)
{
  // The saved file is 64 bytes: header at 0, name table at 12, string table at 24, root record at
  // 32 and the record of block b at 48.
  DataBlock b(tmpmem, 0);
  b.addStr("a", "x");
  DataBlock *sub = b.addNewBlock("b");
  sub->addInt("c", 5);
  sub->addBool("d", true);
  std::string f = to_binary(b, true);
  ASSERT_GE(f.size(), 12u);
  EXPECT_EQ(f.substr(0, 4), bytes({0, 0x42, 0x42, 0x46}));
  uint32_t ver, body;
  memcpy(&ver, &f[4], 4), memcpy(&body, &f[8], 4);
  // The mask keeps the byte-order bit and the version number; the bits between them are left
  // unchecked.
  EXPECT_EQ(ver & 0x8000FFFF, 3u);
  EXPECT_EQ(body, f.size() - 12);
  // Name table: 64 buckets, 4 names, each 1 byte long: 2 + 1 + 8 = 11, padded to 12.
  EXPECT_EQ(f.substr(12, 3), bytes({0x40, 0x40, 0x04}));
  // The string table holds one string: after a four-byte word come the count 1, the length 1 and
  // the text, then one zero of padding.
  EXPECT_EQ(f.substr(24, 8), bytes({0x02, 0, 0, 0x40, 0x01, 0x01, 'x', 0}));
  uint32_t rec[4];
  memcpy(rec, &f[32], 16);
  // The low half counts parameters and the high half sub-blocks, one of each here.
  EXPECT_EQ(rec[0], 0x00010001u);
  // A parameter word carries the name id in its low 24 bits and the type above them, 1 for a
  // string. The value follows separately, here string index 0.
  EXPECT_EQ(rec[1], (uint32_t)b.getNameId("a") | 1u << 24);
  EXPECT_EQ(rec[2], 0u);
  EXPECT_EQ(rec[3], (uint32_t)b.getNameId("b"));
  uint32_t sub_rec[4];
  ASSERT_EQ(f.size(), 48u + 16u);
  memcpy(sub_rec, &f[48], 16);
  EXPECT_EQ(sub_rec[0], 2u);
  EXPECT_EQ(sub_rec[1], (uint32_t)b.getNameId("c") | 2u << 24);
  // A boolean is kept in the top bit of its own parameter word, so only c has a value word, placed
  // after both parameter words.
  EXPECT_EQ(sub_rec[2], (uint32_t)b.getNameId("d") | 9u << 24 | 0x80000000u);
  EXPECT_EQ(sub_rec[3], 5u);

  std::string be = to_binary(b, false);
  ASSERT_EQ(be.size(), f.size());
  memcpy(&ver, &be[4], 4);
  EXPECT_EQ(ver & 0x8000FFFF, 0x80000003u);
  // The body is 64 - 12 = 52 bytes, stored high byte first in the swapped file.
  EXPECT_EQ(be.substr(8, 4), bytes({0, 0, 0, 52}));
  DataBlock r1, r2;
  ASSERT_TRUE(read_binary(r1, f));
  ASSERT_TRUE(read_binary(r2, be));
  EXPECT_TRUE(r1 == b);
  EXPECT_TRUE(r2 == b);
}

TEST_F(BlkBinary, RandomTreesRoundTripInBothByteOrders)
{
  // A fixed seed makes a failing tree reproducible from the number printed with it.
  std::mt19937 rng(7);
  for (int n = 0; n < 40; n++)
  {
    // The setting varies the bucket count: 0 gives 64 and 2 gives 256. Whatever count the default
    // tree below has, at least one of these differs from it, so some loads must convert ids.
    DataBlock b(tmpmem, n % 3);
    random_tree(b, rng);
    for (bool native : {true, false})
    {
      DataBlock r;
      ASSERT_TRUE(read_binary(r, to_binary(b, native))) << n;
      EXPECT_TRUE(r == b) << n << " native=" << native;
    }
  }
  EXPECT_TRUE(fatals().empty());
}

TEST_F(BlkBinary, SharedStringsAndSubBlockSaves)
{
  DataBlock b;
  b.addStr("s1", "same");
  b.addStr("s2", "same");
  b.addInt("rootOnly", 1);
  DataBlock *sub = b.addNewBlock("sub");
  sub->addStr("s3", "same");
  sub->addNewBlock("inner")->addInt("v", 2);
  std::string f = to_binary(b, true);
  // Three parameters share one stored copy, so the first and the last match are at the same place.
  EXPECT_EQ(f.find("same"), f.rfind("same"));

  std::string sf = to_binary(*sub, true);
  // Saving a sub-block stores only the names its own subtree uses, not those of the whole tree.
  EXPECT_EQ(sf.find("rootOnly"), std::string::npos);
  DataBlock r;
  ASSERT_TRUE(read_binary(r, sf));
  EXPECT_EQ(r.paramCount(), 1);
  EXPECT_STREQ(r.getStr("s3", nullptr), "same");
  EXPECT_EQ(r.getBlockByName("inner")->getInt("v", 0), 2);

  DataBlock none;
  none.addInt("i", 1);
  std::string nf = to_binary(none, true);
  uint32_t w;
  // The one-letter name takes 2 + 1 + 1 + 1 = 5 bytes, padded to 8. The string table after it is a
  // single zero word, since the tree has no strings.
  memcpy(&w, &nf[12 + 8], 4); // after a 1-name table of 8 bytes
  EXPECT_EQ(w, 0u);
}

// A sub-block without a name (addNewBlock(nullptr), or copied from a
// read-only block without one) goes out with the name id -1 and reads back
// unnamed through the load entry point.
TEST_F(BlkBinary, UnnamedSubBlocksReadBack)
{
  DataBlock b;
  DataBlock *unnamed = b.addNewBlock((const char *)nullptr);
  unnamed->addInt("v", 1);
  unnamed->addNewBlock("inner")->addNewBlock((const char *)nullptr)->addStr("s", "deep");
  b.addNewBlock("named")->addBool("on", true);
  for (bool native : {true, false})
  {
    SCOPED_TRACE(native ? "native" : "swapped");
    std::string f = to_binary(b, native);
    StringLoad in(f);
    DataBlock r;
    // This entry point gets the whole file and handles the header itself, unlike read_binary,
    // which parses it first.
    ASSERT_TRUE(r.loadFromStream(in, "unnamed.blk"));
    EXPECT_TRUE(r == b);
    EXPECT_EQ(r.getBlock(0)->getBlockName(), nullptr);
    EXPECT_STREQ(r.getBlock(0)->getBlock(0)->getBlock(0)->getStr("s", nullptr), "deep");
  }
  // The unnamed block saved on its own, as a root, keeps its unnamed child.
  StringLoad in(to_binary(*unnamed->getBlock(0), true));
  DataBlock r;
  ASSERT_TRUE(r.loadFromStream(in, "inner.blk"));
  ASSERT_EQ(r.blockCount(), 1);
  EXPECT_EQ(r.getBlock(0)->getBlockName(), nullptr);
  EXPECT_TRUE(quiet());
}

// Versions 1 and 2 keep each value beside its parameter word.
TEST_F(BlkBinary, HandBuiltVersion1And2Files)
{
  // Copies the value in host order, so these hand-built files are read as native ones.
  auto u32 = [](uint32_t v) { return std::string((const char *)&v, 4); };
  auto list = [&](std::vector<std::string> items)
  {
    // Lengths and texts are gathered separately because all lengths come before the first text.
    // For a, sub and v that is 4 + 6 + 5 = 15 bytes, padded to 16.
    std::string s = u32((uint32_t)items.size()), t;
    for (auto &i : items)
    {
      uint16_t l = (uint16_t)i.size();
      s.append((const char *)&l, 2);
      t += i;
    }
    s += t;
    while ((s.size() - 4) % 4) s.push_back(0);
    return s;
  };
  auto file = [&](int ver, const std::string &body) { return bytes({0, 0x42, 0x42, 0x46}) + u32(ver) + u32(body.size()) + body; };

  // v1: names [a, sub, v], strings [hello]; root a = "hello", a = 42, sub { v = "" }.
  std::string rec1 = u32(2 | 1 << 16) + u32(0 | 1u << 24) + u32(0) + u32(0 | 2u << 24) + u32(42) + u32(1) + u32(1 | 0 << 16) +
                     u32(2 | 1u << 24) + u32(0xFFFFFFFFu);
  DataBlock b1;
  ASSERT_TRUE(read_binary(b1, file(1, list({"a", "sub", "v"}) + list({"hello"}) + rec1)));
  ASSERT_EQ(b1.paramCount(), 2);
  // Both root parameters use name id 0, so they are told apart by index instead of by name.
  EXPECT_STREQ(b1.getStr(0), "hello");
  EXPECT_EQ(b1.getInt(1), 42);
  ASSERT_NE(b1.getBlockByName("sub"), nullptr);
  // The index 0xFFFFFFFF marks an empty string: the result is an empty text, not the null default.
  EXPECT_STREQ(b1.getBlockByName("sub")->getStr("v", nullptr), "");

  // v2: the plain hashed table with the tree's own bucket count.
  DataBlock names(tmpmem, 0);
  // Ids in a hashed table depend on the bucket, so they are taken from the map and not assumed to
  // run from 0.
  int ida = names.getNameMap()->addNameId("a"), idb = names.getNameMap()->addNameId("blk");
  StringSave tbl;
  names.getNameMap()->save(tbl, true);
  // The value is given with an explicit length because it begins with zero bytes. It is the
  // little-endian form of 1.5.
  std::string rec2 = u32(1 | 1 << 16) + u32((uint32_t)ida | 3u << 24) + std::string("\0\0\xc0\x3f", 4) + u32(idb) + u32(0);
  DataBlock b2(tmpmem, 0);
  ASSERT_TRUE(read_binary(b2, file(2, tbl.data + list({}) + rec2)));
  EXPECT_EQ(b2.getReal("a", 0), 1.5f);
  EXPECT_NE(b2.getBlockByName("blk"), nullptr);
  // Read into 256 buckets the stored ids are converted.
  DataBlock b3(tmpmem, 2);
  ASSERT_TRUE(read_binary(b3, file(2, tbl.data + list({}) + rec2)));
  EXPECT_TRUE(b3 == b2);

  // A string index other than the empty marker past the list fails.
  std::string bad = u32(1) + u32(0 | 1u << 24) + u32(1);
  // The list holds one string, so index 0 is its only valid index and this record uses 1.
  DataBlock b4;
  EXPECT_FALSE(read_binary(b4, file(1, list({"a"}) + list({"s"}) + bad)));
  EXPECT_FALSE(b4.isValid());
}

TEST_F(BlkBinary, DamagedFilesAreRefused)
{
  DataBlock b(tmpmem, 0);
  b.addStr("s", "text");
  b.addStr("t", "more");
  b.addTm("m", TMatrix::IDENT);
  b.addNewBlock("k")->addInt64("i", 5);
  std::string f = to_binary(b, true);

  // Every truncation fails (the body size no longer matches, or reads run out).
  for (size_t n = 12; n < f.size(); n++)
  {
    std::string t = f.substr(0, n);
    DataBlock r;
    EXPECT_FALSE(read_binary(r, t)) << n;
  }

  // The string index equal to the string count.
  int idx_at = (int)f.find("text") + 4; // the last string of the sorted table
  while (idx_at % 4) idx_at++;
  idx_at += 4 + 4 * 4; // counts and four parameter words: then s's index 1
  std::string bad = f;
  bad[idx_at] = 2;
  DataBlock r;
  EXPECT_FALSE(read_binary(r, bad));

  // Random byte damage never reads out of bounds.
  std::mt19937 rng(3);
  for (int n = 0; n < 500; n++)
  {
    std::string d = f;
    // Changes one to four bytes, all behind the header, so the damage reaches the tables and
    // records instead of failing at the signature.
    for (int k = 0, m = 1 + rng() % 4; k < m; k++) d[12 + rng() % (d.size() - 12)] = (char)rng();
    DataBlock x;
    // The result is ignored, since a changed value can still form a readable tree.
    read_binary(x, d);
  }
}

TEST_F(BlkBinary, PlainFormLimitsAndFlatIndex)
{
  // The total count is passed apart from the lengths, so a table can contradict itself. All names
  // go into a single bucket.
  auto plain = [](uint32_t count, std::vector<uint16_t> lens)
  {
    std::string s((const char *)&count, 4);
    uint16_t b = 1, n = (uint16_t)lens.size();
    s.append((const char *)&b, 2).append((const char *)&n, 2);
    for (uint16_t l : lens) s.append((const char *)&l, 2);
    for (uint16_t l : lens) s.append(l, 'n');
    return s;
  };
  struct
  {
    uint32_t count;
    std::vector<uint16_t> lens;
    bool ok;
  } cases[] = {{1, {32766}, true}, {1, {32767}, false}, {65536, {}, false}, {1, {1, 2}, false}};
  // The rows accept a name of 32766 bytes and refuse one of 32767, refuse a total of 65536, and
  // refuse a total of 1 when the bucket lists two names.
  for (auto &c : cases)
  {
    HashNameMap m(tmpmem, 1);
    HashNameMapBucketsConv conv;
    StringLoad in(plain(c.count, c.lens));
    bool ok;
    try
    {
      ok = m.load(in, true, conv);
    }
    catch (IGenLoad::LoadException &)
    {
      ok = true; // past the checks: the stream ran out
    }
    EXPECT_EQ(ok, c.ok) << c.count << " " << c.lens.size();
  }

  // A name stored in the wrong bucket is refused only when checking is on.
  HashNameMap one(tmpmem, 2);
  const char *odd = nullptr;
  for (const char *s : {"a", "b", "c", "d"})
    if (blk_name_hash(s) % 2 == 1) odd = s;
  // Guards the setup: a name that belongs in bucket 1 is needed so that storing it in bucket 0 is
  // wrong.
  ASSERT_NE(odd, nullptr);
  one.buckets[0].push_back(str_dup(odd, tmpmem)), one.num = 1;
  StringSave s;
  one.save(s, true);
  HashNameMap r(tmpmem, 2);
  HashNameMapBucketsConv conv;
  StringLoad in1(s.data);
  EXPECT_TRUE(r.load(in1, true, conv));
  HashNameMap::hashValueCheckingOnLoad = true;
  StringLoad in2(s.data);
  EXPECT_FALSE(r.load(in2, true, conv));
  // The switch is static and so shared by all maps; left on, it would change how later tests load.
  HashNameMap::hashValueCheckingOnLoad = false;

  HashNameMapLikeBaseMap flat(tmpmem, 64);
  for (const char *n : {"alpha", "beta", "gamma", "delta"})
  {
    const char *c = str_dup(n, tmpmem);
    flat.buckets[blk_name_hash(n) % 64].push_back(c), flat.num++;
  }
  StringSave fs;
  // The lookups below return positions in the list written here, so the save has to come first.
  flat.saveAsBaseMapAndIndex(fs, true);
  NameMap list;
  StringLoad fin(fs.data);
  ASSERT_TRUE(list.load(fin, true));
  EXPECT_EQ(fin.tell(), (int)fs.data.size());
  // Each name read back at position k must also be found at k in the hashed map. Unknown names and
  // null give -1.
  for (int k = 0; k < 4; k++) EXPECT_EQ(flat.getNameIdLikeBaseMap(list.getName(k)), k);
  EXPECT_EQ(flat.getNameIdLikeBaseMap("omega"), -1);
  EXPECT_EQ(flat.getNameIdLikeBaseMap(nullptr), -1);
}
