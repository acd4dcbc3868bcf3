// Read-only data blocks: images made by a small writer here, loaded, looked
// up and copied into a DataBlock; damaged images are refused without any
// read outside the image.
#include <testSupport/stringStreams.h>
#include "blkTestEnv.h"

#include <memory/memAlloc.h>
#include <ioSys/roDataBlock.h>

using testsupport::StringLoad;

namespace
{
// Lays out an image: root at 0, then the blocks of each level, the name
// table and the values.
struct RoImage
{
  std::string img;
  template<typename T> uint32_t put(const T &v, size_t align = 8)
  {
    while (img.size() % align) img.push_back(0);
    uint32_t at = (uint32_t)img.size();
    img.append((const char *)&v, sizeof(T));
    return at;
  }
  void at32(uint32_t ofs, uint32_t v) { memcpy(&img[ofs], &v, 4); }
  uint32_t reserve(size_t n)
  {
    while (img.size() % 8) img.push_back(0);
    uint32_t at = (uint32_t)img.size();
    img.append(n, '\0');
    return at;
  }
};

// root { i:i=7 s:t="str" p:p3=1,2,3 flag:b=yes  sub { v:i=1 } sub { v:i=2 } } with names sorted.
std::string example_image()
{
  RoImage w;
  uint32_t root = w.reserve(48), subs = w.reserve(96);
  uint32_t nm = w.reserve(16);
  const char *names[] = {"flag", "i", "p", "s", "sub", "v"};
  uint32_t ents = w.reserve(6 * 8);
  for (int k = 0; k < 6; k++)
  {
    uint32_t at = (uint32_t)w.img.size();
    w.img.append(names[k], strlen(names[k]) + 1);
    w.at32(ents + k * 8, at);
  }
  w.at32(nm, ents), w.at32(nm + 4, 6);
  uint32_t str = (uint32_t)w.img.size();
  w.img.append("str", 4);
  float p3[3] = {1, 2, 3};
  uint32_t pt = w.put(p3, 4);
  uint32_t rp = w.reserve(4 * 8);
  auto param = [&](uint32_t at, uint32_t v, int name, int type)
  {
    w.at32(at, v);
    uint32_t nt = (uint32_t)name | (uint32_t)type << 16;
    w.at32(at + 4, nt);
  };
  param(rp, 7, 1, DataBlock::TYPE_INT);
  param(rp + 8, str - nm, 3, DataBlock::TYPE_STRING);
  param(rp + 16, pt - nm, 2, DataBlock::TYPE_POINT3);
  param(rp + 24, 1, 0, DataBlock::TYPE_BOOL);
  uint32_t sp = w.reserve(16);
  param(sp, 1, 5, DataBlock::TYPE_INT);
  param(sp + 8, 2, 5, DataBlock::TYPE_INT);
  auto block = [&](uint32_t at, uint32_t pofs, uint32_t pcnt, uint32_t bofs, uint32_t bcnt, int name_id)
  {
    w.at32(at, pofs), w.at32(at + 4, pcnt), w.at32(at + 16, bofs), w.at32(at + 20, bcnt);
    w.at32(at + 32, nm), w.at32(at + 40, (uint32_t)name_id);
  };
  block(root, rp, 4, subs, 2, -1);
  block(subs, sp, 1, 0, 0, 4);
  block(subs + 48, sp + 8, 1, 0, 0, 4);
  return w.img;
}

RoDataBlock *load_image(const std::string &img, int size = -2)
{
  std::string s = img;
  if (size == -2)
  {
    uint32_t n = (uint32_t)img.size();
    s = std::string((const char *)&n, 4) + img;
    size = -1;
  }
  StringLoad in(s);
  return RoDataBlock::load(in, size);
}
} // namespace

using RoBlock = BlkEnv;

TEST_F(RoBlock, LoadsLooksUpAndCopies)
{
  RoDataBlock *r = load_image(example_image());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->paramCount(), 4);
  EXPECT_EQ(r->blockCount(), 2);
  EXPECT_EQ(r->getNameId("flag"), 0);
  EXPECT_EQ(r->getNameId("v"), 5);
  EXPECT_EQ(r->getNameId("p"), 2);
  EXPECT_EQ(r->getNameId("q"), -1); // between stored names
  EXPECT_EQ(r->getNameId("a"), -1);
  EXPECT_EQ(r->getNameId("z"), -1);
  int sub = r->getNameId("sub");
  const RoDataBlock *s0 = r->getBlockByName(sub);
  ASSERT_NE(s0, nullptr);
  EXPECT_EQ(r->getBlockByName(sub, 0), &r->blocks[1]);
  EXPECT_EQ(r->getBlockByName(sub, 1), nullptr);
  EXPECT_EQ(s0->findParam(5), 0);
  EXPECT_EQ(s0->findParam(5, 0), -1);
  EXPECT_EQ(r->findParam(-1), -1);
  EXPECT_STREQ(s0->getBlockName(), "sub");

  DataBlock b;
  b.addInt("old", 1);
  b.setFrom(*r);
  EXPECT_EQ(b.getInt("i", 0), 7);
  EXPECT_STREQ(b.getStr("s", nullptr), "str");
  EXPECT_EQ(b.getPoint3("p", Point3{}).z, 3.f);
  EXPECT_TRUE(b.getBool("flag", false));
  EXPECT_EQ(b.findParam("old"), -1);
  ASSERT_EQ(b.blockCount(), 2);
  EXPECT_EQ(b.getBlock(1)->getInt("v", 0), 2);
  tmpmem->free(r);

  // With an explicit size nothing is read before the image.
  std::string img = example_image();
  RoDataBlock *r2 = load_image(img, (int)img.size());
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->getNameId("s"), 3);
  tmpmem->free(r2);
}

TEST_F(RoBlock, EmptyRootAndOneName)
{
  RoImage w;
  uint32_t root = w.reserve(48), nm = w.reserve(16), ents = w.reserve(8);
  uint32_t name = (uint32_t)w.img.size();
  w.img.append("only", 5);
  w.at32(ents, name), w.at32(nm, ents), w.at32(nm + 4, 1);
  w.at32(root + 32, nm), w.at32(root + 40, (uint32_t)-1);
  RoDataBlock *r = load_image(w.img);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->params, nullptr);
  EXPECT_EQ(r->blocks, nullptr);
  EXPECT_EQ(r->findParam(0), -1);
  EXPECT_EQ(r->getBlockByName(0), nullptr);
  EXPECT_EQ(r->getNameId("only"), 0);
  EXPECT_EQ(r->getNameId("other"), -1);
  tmpmem->free(r);
  EXPECT_EQ(RoDataBlock::emptyBlock.getNameId("x"), -1);
}

TEST_F(RoBlock, DamagedImagesAreRefused)
{
  std::string good = example_image();
  struct
  {
    const char *what;
    uint32_t ofs, value;
  } cases[] = {
      {"param array past the end", 0, 0xFFFFFF00u},
      {"param count too large", 4, 100000},
      {"sub-blocks before their parent", 16, 0},
      {"sub-block count too large", 20, 1000},
      {"no name table", 32, 0xFFFFFFFFu},
      {"name table past the end", 32, 0x7FFFFF00u},
      {"sub-block with another name table", 48 + 32, 8},
      {"sub-block name id out of range", 48 + 40, 77},
  };
  for (auto &c : cases)
  {
    std::string bad = good;
    memcpy(&bad[c.ofs], &c.value, 4);
    EXPECT_EQ(load_image(bad), nullptr) << c.what;
  }
  // A string value whose offset leaves the image, and a truncated stream.
  RoDataBlock *r = load_image(good);
  ASSERT_NE(r, nullptr);
  uint32_t str_param = (uint32_t)((char *)&r->params[1] - (char *)r);
  tmpmem->free(r);
  std::string bad = good;
  uint32_t far = 0x100000;
  memcpy(&bad[str_param], &far, 4);
  EXPECT_EQ(load_image(bad), nullptr);
  EXPECT_EQ(load_image(good.substr(0, 40), 40), nullptr);
  StringLoad cut(good.substr(0, 100));
  EXPECT_THROW(RoDataBlock::load(cut, (int)good.size()), IGenLoad::LoadException);
}

// Values and names are only read, so they may share bytes; a value inside a
// region that load() rewrites, or reads through a rewritten record, may not.
TEST_F(RoBlock, ValuesShareOnlyBytesThatStayAsStored)
{
  const std::string good = example_image();
  uint32_t params, nm;
  memcpy(&params, &good[0], 4);
  memcpy(&nm, &good[32], 4);
  auto with_string_at = [&](size_t at)
  {
    std::string img = good;
    uint32_t v = (uint32_t)(at - nm);
    memcpy(&img[params + 8], &v, 4); // the value word of s
    return img;
  };

  RoDataBlock *r = load_image(with_string_at(good.find("sub")));
  ASSERT_NE(r, nullptr);
  DataBlock b;
  b.setFrom(*r);
  EXPECT_STREQ(b.getStr("s", nullptr), "sub");
  tmpmem->free(r);

  clearRecords();
  EXPECT_EQ(load_image(with_string_at(params + 1)), nullptr) << "inside the parameter array";
  EXPECT_EQ(load_image(with_string_at(nm + 9)), nullptr) << "inside the name map's head";
  EXPECT_EQ(load_image(with_string_at(44)), nullptr) << "inside the root record";
  EXPECT_EQ(errors().size(), 3u);
}

// The size word comes with the image: one that promises almost 2 GiB in front
// of a few bytes must not reserve that much before the stream runs dry.
TEST_F(RoBlock, ASizeBeyondTheStreamCostsOnlyWhatTheStreamHolds)
{
  uint32_t huge = 0x7FFFFFF0u;
  StringLoad in(std::string((const char *)&huge, 4) + example_image());
  const int64_t peak = (int64_t)zar_get_mem_stat_snapshot().bytesMax;
  EXPECT_THROW(RoDataBlock::load(in), IGenLoad::LoadException);
  EXPECT_LT((int64_t)zar_get_mem_stat_snapshot().bytesMax, peak + (64 << 20));
}
