// Global shader variables from data blocks (editable and read-only trees):
// types, groups, multipliers, texture lookups; and the texture-load context.
#include <shaders/shTexLoadCtx.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>
#include <ioSys/roDataBlock.h>
#include <memory/memAlloc.h>
#include <util/str.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpSample.h>
#include <testSupport/stringStreams.h>

#include <gtest/gtest.h>

#include <string.h>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace shaderbindump;
namespace sg = ShaderGlobal;

namespace
{
// Gives each test a freshly built and loaded dump, so values set by one test do not carry over to
// the next. The loaded dump is the global one that the ShaderGlobal calls work on.
class VarsFromBlk : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The image is kept in a member because the dump is relocated in place and keeps pointing into
    // it. It must not be resized or replaced while the dump is loaded.
    image = testsupport::shdump::build({});
    ASSERT_TRUE(shBinDump.loadData(image.data(), (int)image.size(), true));
    // The ids are looked up after the load, since the names come from the dump.
    level = VariableMap::getVariableId("level"), mode = VariableMap::getVariableId("mode");
    tint = VariableMap::getVariableId("tint"), font = VariableMap::getVariableId("fontTex");
  }
  void TearDown() override
  {
    // Textures are dropped from the variables first, while the dump that holds those variables is
    // still loaded.
    sg::reset_textures();
    shBinDump.clear();
  }
  // Parses block text and fails the test on a syntax error, so a mistyped case does not pass as an
  // empty block.
  static DataBlock blk(const char *text)
  {
    DataBlock b;
    EXPECT_TRUE(b.loadText(text, (int)strlen(text)));
    return b;
  }
  void expect_tint(float r, float g, float b, float a)
  {
    const Color4 c = sg::get_color4_fast(tint);
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
  }
  std::vector<uint8_t> image;
  int level, mode, tint, font;
};

// Lays out a read-only image of a root and its sub-blocks (one level), the
// values of wide parameters after the names.
struct RoParam
{
  std::string name;
  int type;
  std::vector<uint32_t> words; // one word inline, more stored behind
  std::string str = {};        // a string's value
};
// A sub-block has parameters but no blocks of its own, so the images built here are at most two
// levels deep.
struct RoBlockDesc
{
  std::string name;
  std::vector<RoParam> params;
};

// Builds the image front to back: the root header at offset 0, sub-block headers, the name table
// and its strings, then each block's parameters with their values. Headers are reserved first and
// filled in last, once the offsets they hold are known.
std::string ro_image(const std::vector<RoParam> &root, const std::vector<RoBlockDesc> &subs)
{
  std::vector<std::string> names;
  for (const RoParam &p : root) names.push_back(p.name);
  for (const RoBlockDesc &b : subs)
  {
    names.push_back(b.name);
    for (const RoParam &p : b.params) names.push_back(p.name);
  }
  // A name's id is its position in this sorted list without duplicates, so a name used in several
  // blocks, such as "mode" in the root and in "off", has one id.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  auto id = [&](const std::string &n) { return (uint32_t)(std::find(names.begin(), names.end(), n) - names.begin()); };

  std::string img;
  // Pads to a multiple of 8, appends n zero bytes and returns their offset; at size 13 the new
  // area starts at 16. Fields that nobody writes later therefore stay zero.
  auto reserve = [&](size_t n)
  {
    while (img.size() % 8) img.push_back(0);
    const uint32_t at = (uint32_t)img.size();
    img.append(n, '\0');
    return at;
  };
  // Works from an offset and finds the address anew each time, because every append may move the
  // string's buffer and leave an older pointer dangling.
  auto at32 = [&](uint32_t ofs, uint32_t v) { memcpy(&img[ofs], &v, 4); };
  const uint32_t rootAt = reserve(48), subAt = reserve(48 * subs.size());
  const uint32_t nm = reserve(16), ents = reserve(8 * names.size());
  for (size_t k = 0; k < names.size(); k++)
  {
    // Name strings are located from the start of the image, unlike the parameter values further
    // down, whose offsets count from the name table.
    at32(ents + (uint32_t)k * 8, (uint32_t)img.size());
    img.append(names[k].c_str(), names[k].size() + 1);
  }
  at32(nm, ents), at32(nm + 4, (uint32_t)names.size());
  auto params = [&](const std::vector<RoParam> &ps)
  {
    // The whole parameter array is reserved before any value is appended, so its 8-byte entries
    // stay together and the wide values follow behind.
    const uint32_t at = reserve(8 * ps.size());
    for (size_t i = 0; i < ps.size(); i++)
    {
      uint32_t v = ps[i].words.empty() ? 0 : ps[i].words[0];
      if (ps[i].type == DataBlock::TYPE_STRING)
      {
        // A string's entry holds its distance from the name table. It is taken before the append,
        // when the image size is exactly where the string will start.
        v = (uint32_t)img.size() - nm;
        img.append(ps[i].str.c_str(), ps[i].str.size() + 1);
      }
      else if (ps[i].words.size() > 1)
      {
        // Values wider than a word, such as a four-component point, are stored at an 8-byte
        // boundary and the entry keeps only their offset. A single word stays inside the entry
        // itself.
        const uint32_t val = reserve(4 * ps[i].words.size());
        memcpy(&img[val], ps[i].words.data(), 4 * ps[i].words.size());
        v = val - nm;
      }
      at32(at + (uint32_t)i * 8, v);
      // The second word of an entry holds the name id in its low 16 bits and the type above them,
      // so id 3 with type 2 would be 0x20003.
      at32(at + (uint32_t)i * 8 + 4, id(ps[i].name) | (uint32_t)ps[i].type << 16);
    }
    return at;
  };
  // Fills a 48-byte block header: offset and count of parameters, offset and count of sub-blocks,
  // the name table and the name id. The words not written here keep the zeros from reserve.
  auto block = [&](uint32_t at, uint32_t pofs, size_t pcnt, uint32_t bofs, size_t bcnt, int name_id)
  {
    at32(at, pofs), at32(at + 4, (uint32_t)pcnt), at32(at + 16, bofs), at32(at + 20, (uint32_t)bcnt);
    at32(at + 32, nm), at32(at + 40, (uint32_t)name_id);
  };
  // The root has no name and gets id -1. Its parameters are appended while the arguments are
  // evaluated, before the header is written.
  block(rootAt, params(root), root.size(), subs.empty() ? 0 : subAt, subs.size(), -1);
  for (size_t i = 0; i < subs.size(); i++)
    block(subAt + 48 * (uint32_t)i, params(subs[i].params), subs[i].params.size(), 0, 0, (int)id(subs[i].name));
  return img;
}

// Turns each error logged during the load into a test failure. The caller owns the result and
// gives it back with a single tmpmem->free.
RoDataBlock *load_ro(const std::string &img)
{
  testsupport::StringLoad in(img);
  testsupport::LogRecorder logs({LOGLEVEL_ERR});
  RoDataBlock *r = RoDataBlock::load(in, (int)img.size());
  for (const std::string &l : logs.texts(LOGLEVEL_ERR)) ADD_FAILURE() << l;
  return r;
}

// Makes a small fake texture for every record it serves (the default
// factory, as the file factory is in the launcher).
struct FakeFactory : TextureFactory
{
  int made = 0;
  bool changeTextureQuality(TEXTUREID, int) override { return true; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return true; }
  // The comma operator counts the call first and then returns the new 4x4 texture.
  BaseTexture *createTexture(TEXTUREID) override { return made++, d3d::create_tex(nullptr, 4, 4, 0, 1, "t"); }
  void releaseTexture(BaseTexture *tex, TEXTUREID) override { tex->destroy(); }
};

uint32_t fbits(float f)
{
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}
} // namespace

TEST_F(VarsFromBlk, TypesGroupsAndMultipliers)
{
  // The colour case works out as 128 / 255 = 0.50196, doubled to 1.00392: nothing is clamped at 1,
  // and alpha stays 1 because the multiplier leaves it alone. A p3 value gets alpha 1. A disabled
  // top block also silences its sub-blocks, while a disabled sub-block leaves its sibling active.
  struct Case
  {
    const char *text;
    float tint[4];
  } cases[] = {
      {"tint:c=255,128,0,255\n__mul_tint:r=2", {2, 1.0039216f, 0, 1}},
      {"tint:c=255,128,0,255", {1, 0.5019608f, 0, 1}},
      {"tint:p3=0.5,0.25,1", {0.5f, 0.25f, 1, 1}},
      {"tint:p4=1,2,3,4\ntint:p4=5,6,7,8", {5, 6, 7, 8}}, // the later value
      {"tint:p2=9,9", {1, 2, 3, 4}},                      // skipped: unchanged
      {"__enable_group:b=no\ntint:p3=9,9,9\nsub{tint:p3=9,9,9\n}", {1, 2, 3, 4}},
      {"sub{__enable_group:b=no\ntint:p3=9,9,9\n}\nother{tint:p3=3,3,3\n}", {3, 3, 3, 1}},
  };
  for (const Case &c : cases)
  {
    // Each case starts from 1, 2, 3, 4, so a skipped parameter shows as exactly these values and
    // not as the result of the case before.
    sg::set_color4(tint, 1, 2, 3, 4);
    sg::set_vars_from_blk(blk(c.text), false, false);
    SCOPED_TRACE(c.text);
    expect_tint(c.tint[0], c.tint[1], c.tint[2], c.tint[3]);
  }

  // Ints, reals and bools by the parameter's type; unknown names and a
  // material variable's name are skipped without a failed check.
  testsupport::AssertRecorder asserts;
  sg::set_vars_from_blk(blk("mode:i=5\nlevel:r=0.25\nabsent:i=1\nscale:r=3\nsub{mode:b=yes\n}"), false, false);
  EXPECT_EQ(sg::get_int_fast(mode), 1) << "the sub-block's bool, after the top block";
  EXPECT_FLOAT_EQ(sg::get_real_fast(level), 0.25f);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(VarsFromBlk, TexturesByStarredNameThenPlainAddedOnlyAtTheTop)
{
  fake_d3d::reset();
  FakeFactory factory;
  // The factory below is a local object, so the earlier one is remembered and put back at the end;
  // otherwise the texture manager would keep a pointer to a dead object.
  TextureFactory *prev_factory = get_default_tex_factory();
  set_default_tex_factory(&factory);
  // "gui/a" is registered both plain and with a star, "gui/b" only plain, which gives one case for
  // the preferred name and one for the fallback.
  const TEXTUREID plain = add_managed_texture("gui/a"), starred = add_managed_texture("gui/a*");
  const TEXTUREID only_plain = add_managed_texture("gui/b");
  testsupport::LogRecorder logs({LOGLEVEL_WARN, LOGLEVEL_DEBUG});

  // The second argument turns texture strings on and the third allows missing textures to be
  // added. With the second off, the third has no effect.
  sg::set_vars_from_blk(blk("fontTex:t=\"gui/a\""), false, true);
  EXPECT_EQ(sg::get_tex_fast(font), BAD_TEXTUREID) << "strings skipped without texture loading";
  sg::set_vars_from_blk(blk("fontTex:t=\"gui/a\""), true, false);
  EXPECT_EQ(sg::get_tex_fast(font), starred);
  EXPECT_NE(starred, plain);
  sg::set_vars_from_blk(blk("fontTex:t=\"gui/b\""), true, false);
  EXPECT_EQ(sg::get_tex_fast(font), only_plain);
  EXPECT_TRUE(
      logs.hasText("set tex <gui/b> to globvar <fontTex>, " + std::to_string(starred) + "->" + std::to_string(only_plain)));

  // Missing: cleared, warned, not added in a sub-block even when allowed.
  logs.clear();
  sg::set_vars_from_blk(blk("sub{fontTex:t=\"gui/new\"\n}"), true, true);
  EXPECT_EQ(sg::get_tex_fast(font), BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_id("gui/new"), BAD_TEXTUREID);
  EXPECT_EQ(logs.texts(LOGLEVEL_WARN),
            std::vector<std::string>{"cannot set neigher <gui/new*> nor <gui/new> tex to var <fontTex> - texture is missing"});
  // At the top level the missing texture is registered and set. For a name that matches no
  // variable, the texture is not even registered.
  sg::set_vars_from_blk(blk("fontTex:t=\"gui/new\"\nnoSuchVar:t=\"gui/x\""), true, true);
  const TEXTUREID added = get_managed_texture_id("gui/new");
  EXPECT_NE(added, BAD_TEXTUREID);
  EXPECT_EQ(sg::get_tex_fast(font), added);
  EXPECT_EQ(get_managed_texture_id("gui/x"), BAD_TEXTUREID) << "no variable, nothing added";
  // The variables let go of their textures before the names are unregistered, and every
  // unregistration is expected to succeed.
  sg::reset_textures();
  for (TEXTUREID t : {plain, starred, only_plain, added}) EXPECT_TRUE(unregister_managed_tex(t));
  set_default_tex_factory(prev_factory);
}

TEST_F(VarsFromBlk, ReadOnlyTreesSetNumbersAndColoursOnly)
{
  const uint32_t E = DataBlock::TYPE_E3DCOLOR;
  sg::set_color4(tint, 0, 0, 0, 0);
  sg::set_int(mode, 0);
  // The packed colour holds alpha, red, green and blue from the high byte down, so 0xFFFF8000 is
  // the same 255, 128, 0, 255 as in the text case, and doubling it gives the same result. The
  // string for fontTex is there to show that read-only trees leave textures alone.
  std::string img = ro_image({{"tint", (int)E, {0xFFFF8000u}},
                              {"__mul_tint", DataBlock::TYPE_REAL, {fbits(2)}},
                              {"mode", DataBlock::TYPE_INT, {7}},
                              {"fontTex", DataBlock::TYPE_STRING, {}, "gui/a"}},
                             {{"sub", {{"level", DataBlock::TYPE_REAL, {fbits(0.5f)}}}},
                              {"off", {{"__enable_group", DataBlock::TYPE_BOOL, {0}}, {"mode", DataBlock::TYPE_INT, {9}}}}});
  RoDataBlock *ro = load_ro(img);
  ASSERT_NE(ro, nullptr);
  sg::set_vars_from_blk(*ro);
  expect_tint(2, 1.0039216f, 0, 1);
  EXPECT_EQ(sg::get_int_fast(mode), 7) << "the disabled sub-block is skipped";
  EXPECT_FLOAT_EQ(sg::get_real_fast(level), 0.5f);
  EXPECT_EQ(sg::get_tex_fast(font), BAD_TEXTUREID);
  tmpmem->free(ro);

  // A multiplier of another type is ignored; "__enable_group" only counts as a bool.
  img = ro_image({{"__enable_group", DataBlock::TYPE_INT, {0}},
                  {"tint", (int)E, {0xFFFF8000u}},
                  {"__mul_tint", DataBlock::TYPE_INT, {2}},
                  {"tint", DataBlock::TYPE_POINT4, {fbits(1), fbits(2), fbits(3), fbits(4)}}},
                 {});
  ro = load_ro(img);
  ASSERT_NE(ro, nullptr);
  sg::set_color4(tint, 0, 0, 0, 0);
  sg::set_vars_from_blk(*ro);
  expect_tint(1, 2, 3, 4);
  tmpmem->free(ro);
}

TEST(TexLoadCtx, PerThreadContextAndTheHook)
{
  String storage;
  const char *name = "tex/a";
  // With no hook installed the same pointer comes back, not a copy, and the storage string is not
  // touched.
  EXPECT_EQ(IShaderMatVdataTexLoadCtrl::preprocess_tex_name(name, storage), name);
  EXPECT_EQ(storage.length(), 0);

  zarvo_set_sm_tex_load_ctx_type(0x88B7A117u);
  zarvo_set_sm_tex_load_ctx_name("fx/smoke");
  // Starting from 1 makes sure the 0 really was written by the thread. That thread sees the
  // default type although this one has just set its own, and join comes before the value is read.
  unsigned other = 1;
  std::thread([&] { other = zarvo_get_sm_tex_load_ctx_type(); }).join();
  EXPECT_EQ(other, 0u);

  struct Hook : IShaderMatVdataTexLoadCtrl
  {
    const char *transformTexName(const char *tex, unsigned type, const char *ctx, String &st) override
    {
      // The new name is written into the caller's string, so the returned pointer is good only
      // while that string lives unchanged. A null context name is printed as "-".
      st = String(0, "%s@%x@%s", tex, type, ctx ? ctx : "-");
      return st.str();
    }
  } hook;
  zarvo_sm_tex_load_controller = &hook;
  EXPECT_STREQ(IShaderMatVdataTexLoadCtrl::preprocess_tex_name(name, storage), "tex/a@88b7a117@fx/smoke");
  // Resetting brings back type 0 and a null name, which the hook shows as "@0@-".
  zarvo_reset_sm_tex_load_ctx();
  EXPECT_STREQ(IShaderMatVdataTexLoadCtrl::preprocess_tex_name(name, storage), "tex/a@0@-");
  // The controller is a global pointer to the local hook, so it is cleared before the hook goes
  // out of scope.
  zarvo_sm_tex_load_controller = nullptr;
}
