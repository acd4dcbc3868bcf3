// Materials: values from the material script and the dump, flags, the
// static initialisation, static variant choice, parameters, textures,
// export, comparison and the stored properties record.
#include "../scriptSMat.h"
#include "../shMatRegistry.h"
#include "shMatTestDump.h"

#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <util/fastIntList.h>
#include <util/str.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaderbindump;
using namespace shtest;
using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
// Fixture whose tests share one loaded "mat_vars" dump. The dump is a member, so it is loaded
// before SetUp and unloaded after TearDown. Materials point at classes inside it, so TearDown
// releases them while those classes still exist. A test that creates a material without make()
// must pass it to hold() or release it itself.
class Materials : public ::testing::Test
{
protected:
  void SetUp() override { fake_d3d::reset(); }

  // A material of "mat_vars" held by the test.
  ScriptedShaderMaterial *make(const char *script, int desc_flags = 0)
  {
    MaterialData d;
    d.className = str_dup("mat_vars", strmem);
    d.matScript = script ? str_dup(script, strmem) : nullptr;
    d.flags = desc_flags;
    // Each id names its slot: an id of 102 found in a variable can only have come from texture
    // slot 2, since no default in the dump has that value.
    for (int i = 0; i < 16; i++) d.textures[i] = 100 + i;
    d.diffuse = Color4{0.5f, 0.25f, 0.125f, 1};
    ShaderMaterial *m = new_shader_material(d);
    EXPECT_TRUE(m);
    // A new material starts without references, so this one belongs to the fixture and is given
    // back in TearDown.
    m->addRef();
    held.push_back(m);
    return (ScriptedShaderMaterial *)m;
  }
  void TearDown() override
  {
    // Materials go before the registries close, because unregistering one afterwards only logs a
    // shutdown line.
    for (ShaderMaterial *m : held) m->delRef();
    shaders_internal::close_registries();
  }
  int key_of(ScriptedShaderMaterial *m)
  {
    // The class maps key k to code k for 0 to 33, so the code's distance from the start of the
    // array is the key itself. Keys 34 and 35 yield no code and come back as -1, so they cannot be
    // told apart here.
    const ShaderCode *c = m->find_variant();
    return c ? int(c - shBinDump.findShaderClass("mat_vars")->code.data) : -1;
  }
  static int var(const char *name) { return VariableMap::getVariableId(name); }

  LoadedDump dump{material_shape()};
  std::vector<ShaderMaterial *> held;
};

void hold(std::vector<ShaderMaterial *> &held, ShaderMaterial *m)
{
  // Null is skipped, so a failed creation does not make TearDown call delRef through a null
  // pointer.
  if (m)
  {
    m->addRef();
    held.push_back(m);
  }
}
} // namespace

TEST_F(Materials, ScriptValuesAndFlags)
{
  ScriptedShaderMaterial *plain = make(nullptr);
  const ShaderMaterialProperties &p = plain->getProps();
  EXPECT_FLOAT_EQ(p.stvar[0].r, 2.5f);
  EXPECT_EQ(p.stvar[1].i, 7);
  EXPECT_FLOAT_EQ(p.stvar[2].c4[2], 0.3f);
  EXPECT_EQ(p.stvar[3].r, 0.f);       // public: never the default
  EXPECT_EQ(p.stvar[4].texId, 102);   // the static initialisation's slot 2
  EXPECT_EQ(p.stvar[5].c4[1], 0.25f); // its diffuse colour
  EXPECT_EQ(p.stvar[6].texId, 4);     // the dump's default id
  EXPECT_EQ(p.lighting, 0);
  EXPECT_EQ(plain->get_flags(), 0);
  EXPECT_EQ(plain->get_lightmap_id(), -1);

  // Names and values are matched without regard to case: "Lighting = VltMap" gives lighting 2.
  // Spaces around the equals sign are optional. The 0x20 in the description flags is the source of
  // the two-sided bit, and the script adds the real two-sided one.
  ScriptedShaderMaterial *m = make("scale = 0.5\ncount=3\ncolor = 1, 0, 0.5, 1\npub = 4\nLighting = VltMap\nother_tex = "
                                   "9\ndiffuse_tex = 1\nreal_two_sided=yes",
                                   0x20);
  const ShaderMaterialProperties &q = m->getProps();
  EXPECT_FLOAT_EQ(q.stvar[0].r, 0.5f);
  EXPECT_EQ(q.stvar[1].i, 3);
  EXPECT_FLOAT_EQ(q.stvar[2].c4[2], 0.5f);
  EXPECT_EQ(q.stvar[3].r, 0.f);
  EXPECT_EQ(q.stvar[6].texId, 4); // texture variables are not read from the script
  EXPECT_EQ(q.stvar[4].texId, 102);
  EXPECT_EQ(q.lighting, 2);
  EXPECT_EQ(m->get_flags(), SHFLG_VLTMAP | SHFLG_2SIDED | SHFLG_REAL2SIDED);
  // The second argument is the mask of bits to change. Although 0xF covers four bits, only the
  // two-sided pair reacts: setting all of them adds no lightmap bit, and clearing all of them
  // keeps the vltmap bit.
  m->set_flags(0xF, 0xF);
  EXPECT_EQ(m->get_flags(), SHFLG_VLTMAP | SHFLG_2SIDED | SHFLG_REAL2SIDED); // the lighting bits stay
  m->set_flags(0, 0xF);
  EXPECT_EQ(m->get_flags(), SHFLG_VLTMAP);

  EXPECT_EQ(make("lighting=lightmap")->get_flags(), SHFLG_LIGHTMAP);
  EXPECT_EQ(make("lighting=something")->get_flags(), 0);
}

TEST_F(Materials, CreationByNameAndItsErrors)
{
  LogRecorder log({LOGLEVEL_ERR});
  EXPECT_EQ(new_shader_material_by_name_optional("absent"), nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(new_shader_material_by_name("absent"), nullptr);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (Lines{"Shader 'absent' not found in bin dump"}));
  MaterialData d;
  log.clear();
  EXPECT_EQ(new_shader_material(d), nullptr);
  // This call fails like the one before it but adds no line, so the log below holds one message
  // for two null results.
  EXPECT_EQ(new_shader_material(d, false, false), nullptr);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (Lines{"NULL material in new_shader_material()"}));

  ShaderMaterial *m = new_shader_material_by_name("tex_quad", "scale=4");
  ASSERT_TRUE(m);
  hold(held, m);
  EXPECT_STREQ(m->getShaderClassName(), "tex_quad");
  // The single reference is the one taken by hold(), which shows that creation by name hands out a
  // material with a count of zero.
  EXPECT_EQ(m->getRefCount(), 1);
  EXPECT_EQ(m->getVPRArrayStartIndex(), 10);
  float scale = 0;
  EXPECT_TRUE(m->getRealVariable(var("scale"), scale));
  EXPECT_EQ(scale, 4.f);
  int live = 0;
  // Freed slots stay in the table as null, so live materials have to be counted rather than read
  // from the table's size. The failed creations above must not have left an entry.
  for (ShaderMaterial *r : shaders_internal::shader_mats) live += r != nullptr;
  EXPECT_EQ(live, 1);
}

TEST_F(Materials, StaticVariantKeys)
{
  struct Case
  {
    const char *script;
    int flags, key;
  };
  // Most scripts set scale to 0 because its default of 2.5 would already add 2 to the key. The
  // default colour has a mean of 0.2 and adds nothing. Alpha is left out of the mean: 0.3, 0.6 and
  // 0.59 average about 0.497 and give 0, while counting the alpha of 1 would give about 0.62 and
  // key 18.
  const Case cases[] = {
      {"scale=0.9", 0, 0},                     // below every threshold
      {"scale=1", 0, 1},                       // equal to a threshold: the next index
      {"scale=2.5", 0, 2},                     // not below the last
      {"scale=0\nlighting=vltmap", 0, 6},      // lighting 2 x3
      {"scale=0", 0x20, 9},                    // two-sided x9
      {"scale=0\ncolor=0.3,0.6,0.9,1", 0, 18}, // mean 0.6 >= 0.5
      {"scale=0\ncolor=0.3,0.6,0.59,1", 0, 0}, // mean just under 0.5
  };
  for (const Case &c : cases) EXPECT_EQ(key_of(make(c.script, c.flags)), c.key) << c.script;

  ScriptedShaderMaterial *m = make("scale=0");
  // A changed parameter must lead to a new choice: 1.5 lies between the thresholds 1 and 2.5, so
  // the key moves from 0 to 1.
  ASSERT_TRUE(m->set_real_param(var("scale"), 1.5f));
  EXPECT_EQ(key_of(m), 1);
  const ShaderClass *cls = shBinDump.findShaderClass("mat_vars");
  // The lookups above marked code 1. Code 3 needs lightmap lighting with a scale below 1, which no
  // case has asked for yet, so it must be unmarked.
  EXPECT_TRUE(cls->code[1].codeFlags & 0x8000); // marked as used
  EXPECT_FALSE(cls->code[3].codeFlags & 0x8000);

  // Key 34 is deliberately empty: nothing, silently.
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_DEBUG});
  FatalRecorder fatals;
  ScriptedShaderMaterial *empty = make("scale=0.5\nlighting=lightmap\ncolor=1,1,1,1", 0x20); // 0 + 3 + 9 + 18 = 30
  ASSERT_TRUE(empty->set_real_param(var("scale"), 1.f));
  EXPECT_EQ(key_of(empty), 31);
  EXPECT_TRUE(empty->set_real_param(var("scale"), 9.f)); // 2 + 3 + 9 + 18 = 32
  EXPECT_EQ(key_of(empty), 32);
  ScriptedShaderMaterial *none = make("scale=1\nlighting=vltmap\ncolor=1,1,1,1", 0x20); // 1 + 6 + 9 + 18 = 34
  // The map holds 0xFFFE for this key, which means an intended gap: no code and no element, and
  // neither a fatal message nor a log line.
  EXPECT_EQ(none->find_variant(), nullptr);
  EXPECT_EQ(none->make_elem(), nullptr);
  EXPECT_TRUE(fatals.empty());
  EXPECT_TRUE(log.empty());

  // Key 35 has no code: the class description once, then the fatal text, once per key.
  ScriptedShaderMaterial *bad = make("scale=2.5\nlighting=vltmap\ncolor=1,1,1,1", 0x20);
  // The key is 2 + 6 + 9 + 18 = 35, whose map entry is 0xFFFF. Both lookups return null, but the
  // second must stay quiet.
  EXPECT_EQ(bad->find_variant(), nullptr);
  EXPECT_EQ(bad->find_variant(), nullptr);
  EXPECT_EQ(fatals.messages(), (Lines{"static variant 35 not found (shader mat_vars)"}));
  int headers = 0;
  // Adds 1 for each line that begins with the header text; rfind with position 0 is a prefix test.
  for (const std::string &t : log.texts(LOGLEVEL_DEBUG)) headers += t.rfind("--- shader[", 0) == 0;
  EXPECT_EQ(headers, 1);
}

TEST_F(Materials, ParametersByVariableId)
{
  ScriptedShaderMaterial *m = make(nullptr);
  AssertRecorder asserts;
  // An unknown id, a wrong type and a variable the class lacks are ordinary refusals: the setters
  // return false, and the assertion recorder must still be empty at the end of this group.
  EXPECT_FALSE(m->set_int_param(-1, 3));
  EXPECT_FALSE(m->set_int_param(var("scale"), 3));  // a real
  EXPECT_FALSE(m->set_real_param(var("level"), 3)); // a global the class lacks
  EXPECT_FALSE(m->hasVariable(var("level")));
  EXPECT_TRUE(m->hasVariable(var("count")));
  int count = 0;
  EXPECT_TRUE(m->getIntVariable(var("count"), count));
  EXPECT_EQ(count, 7);
  EXPECT_TRUE(m->set_color4_param(var("color"), Color4{1, 2, 3, 4}));
  Color4 c{};
  EXPECT_TRUE(m->getColor4Variable(var("color"), c));
  EXPECT_EQ(c.a, 4.f);
  EXPECT_TRUE(m->set_texture_param(var("other_tex"), 77));
  TEXTUREID t = -1;
  EXPECT_TRUE(m->getTextureVariable(var("other_tex"), t));
  EXPECT_EQ(t, 77);
  EXPECT_FALSE(m->getTextureVariable(var("level"), t));
  EXPECT_TRUE(asserts.empty());

  // num_material_passes is absent from this dump; with its id the count follows.
  numMaterialPassesVarId = var("count");
  // While the global id points at "count", setting that variable must also update matPassNum. The
  // id is global state, so it goes back to -1 afterwards, or later tests would treat "count" as
  // the pass count.
  EXPECT_TRUE(m->set_int_param(var("count"), 5));
  EXPECT_EQ(m->getProps().matPassNum, 5);
  numMaterialPassesVarId = -1;

  // Valid slots are 0 to 15, so 16 and -1 both read as BAD_TEXTUREID. Writing slot 16 must leave
  // the count at 16.
  EXPECT_EQ(m->get_texture(16), BAD_TEXTUREID);
  EXPECT_EQ(m->get_texture(-1), BAD_TEXTUREID);
  m->set_texture(16, 5);
  m->set_texture(3, 5);
  EXPECT_EQ(m->get_texture(3), 5);
  EXPECT_EQ(m->get_num_textures(), 16);

  // A clone takes over the current parameter values, not the defaults, but starts without an
  // element even though it compares equal. It has its own reference count and is held separately.
  ShaderMaterial *copy = m->clone();
  hold(held, copy);
  Color4 cc{};
  EXPECT_TRUE(copy->getColor4Variable(var("color"), cc));
  EXPECT_EQ(cc.g, 2.f);
  EXPECT_EQ(((ScriptedShaderMaterial *)copy)->getElem(), nullptr);
  EXPECT_TRUE(shader_mats_are_equal(m, copy));
}

TEST_F(Materials, TexturesAndExport)
{
  ScriptedShaderMaterial *m = make(nullptr);
  FastIntList used;
  m->gatherUsedTex(used);
  // Variables 102 and 4, then the sixteen slots 100..115.
  ASSERT_EQ(used.size(), 17);
  // The list is sorted and free of duplicates. Id 102 occurs in both variable 4 and slot 2 but
  // counts once, so 4 and the ids 100 to 115 make 17 entries.
  EXPECT_EQ(used[0], 4);
  EXPECT_EQ(used[16], 115);

  LogRecorder log({LOGLEVEL_DEBUG});
  // Both holders of the id change, the variable and slot 2. The result is true only when a slot
  // held the id, so a false result does not mean that nothing was replaced.
  EXPECT_TRUE(m->replaceTexture(102, 500));
  EXPECT_EQ(m->getProps().stvar[4].texId, 500);
  EXPECT_EQ(m->get_texture(2), 500);
  EXPECT_TRUE(log.hasText("ScriptedShaderMaterial: replaced stvar 4, id#102->500"));
  EXPECT_FALSE(m->replaceTexture(4, 9)); // only a variable held it
  EXPECT_EQ(m->getProps().stvar[6].texId, 9);
  log.clear();
  // Replacing an id by itself still reports that a slot holds it, but logs nothing because no
  // value changes.
  EXPECT_TRUE(m->replaceTexture(100, 100));
  EXPECT_TRUE(log.empty());

  ShaderMatData d;
  m->getMatData(d);
  EXPECT_STREQ(d.sclassName, "mat_vars");
  ASSERT_EQ(d.stvar.size(), 7);
  EXPECT_EQ(d.stvar[4].texId, 500);
  EXPECT_EQ(d.textures[2], 500);
  EXPECT_EQ(d.diffuse.g, 0.25f);
  // The export is a copy: the material keeps its ids.
  EXPECT_EQ(m->getProps().stvar[4].texId, 500);
  EXPECT_EQ(m->getProps().stvar[6].texId, 9);
}

TEST_F(Materials, EqualityAndInfo)
{
  ScriptedShaderMaterial *a = make(nullptr), *b = make(nullptr);
  EXPECT_TRUE(a->getProps().isEqual(b->getProps()));
  b->set_texture_param(var("other_tex"), 55); // texture variables do not count
  EXPECT_TRUE(a->getProps().isEqual(b->getProps()));
  EXPECT_TRUE(shader_mats_are_equal(a, b));
  b->set_real_param(var("scale"), 1);
  EXPECT_FALSE(a->getProps().isEqual(b->getProps()));

  // These are plain property blocks without a reference count, so they are released with
  // memfree_anywhere instead of delRef.
  ShaderMaterialProperties *p = ShaderMaterialProperties::create(shBinDump.findShaderClass("mat_vars"), MaterialData());
  ShaderMaterialProperties *q = ShaderMaterialProperties::create(shBinDump.findShaderClass("mat_vars"), MaterialData());
  q->diffuse.r = -0.f;
  EXPECT_FALSE(p->isEqual(*q)); // -0.0 and 0.0 differ in their bits
  memfree_anywhere(q);
  // Without a class there are no variable names to print, so getInfo must fall back to a marker
  // and list the values in brackets instead of reading the class.
  p->sclass = nullptr;
  const std::string none = p->getInfo().str();
  EXPECT_EQ(none.rfind("<sclass==null>-1='(null)' -1='(null)' -1='(null)' lm=-1 f=0 l=0 lmcu=3 lmcui=0 [(", 0), 0u) << none;
  EXPECT_EQ(none.substr(none.size() - 7), " pow=0]");
  memfree_anywhere(p);

  const std::string info = a->getInfo().str();
  EXPECT_EQ(
      info.rfind("'mat_vars' 100='(null)' 101='(null)' 102='(null)' lm=-1 f=0 l=0 lmcu=3 lmcui=0 scale=(2.5000) count=(7) ", 0),
      0u)
      << info;
  EXPECT_NE(info.find("diffuse_tex=(102) "), std::string::npos);
}

TEST_F(Materials, StoredRecordIsPatchedInPlace)
{
  // A block: the 168-byte record, the class name, two variable records.
  std::vector<uint8_t> block(256, 0);
  auto put32 = [&](size_t at, int32_t v) { memcpy(&block[at], &v, 4); };
  const float diffuse[4] = {1, 0.5f, 0.25f, 1};
  memcpy(&block[0], diffuse, 16);
  put32(68, 200); // class name offset
  memcpy(&block[200], "golden", 7);
  // The stored slots are indices into the id table given to patchData. Slot 0 has index 1 and
  // becomes ids[1] = 41, and the rest are -1 apart from slot 1.
  for (int i = 0; i < 16; i++) put32(80 + 4 * i, i == 0 ? 1 : i == 1 ? 7 : -1);
  // Two variable records of 16 bytes start right after the 168-byte record and end at 200, exactly
  // where the class name begins.
  put32(144, 168); // variables
  put32(148, 2);
  block[160] = 0xFF; // lightmap -1
  block[161] = 3;
  const float scale = 6;
  // This value does not survive: the class's static initialisation writes the diffuse colour over
  // variable 0, so its second component is later 0.5.
  memcpy(&block[168], &scale, 4);
  const int ids[] = {40, 41};
  // Patching rewrites the block itself, so the refused and mismatched cases need a copy taken
  // before the first call.
  const std::vector<uint8_t> orig = block;

  ShaderMaterialProperties *p = (ShaderMaterialProperties *)block.data();
  ASSERT_TRUE(p->patchData(block.data(), GenSlice<const int>(ids, 2), (int64_t)block.size()));
  EXPECT_STREQ(p->sclass->name.p, "golden");
  EXPECT_EQ(p->textures[0], 41);
  EXPECT_EQ(p->textures[1], BAD_TEXTUREID); // index 7 is outside the table
  ASSERT_EQ(p->stvar.size(), 2);
  // The variables are used where they lie in the block, so the block must outlive the patched
  // properties.
  EXPECT_EQ(p->stvar.data(), (ShaderVarValue *)&block[168]);
  // The static initialisation: texture slot 0 into variable 1, the diffuse colour into variable 0.
  EXPECT_EQ(p->stvar[1].texId, 41);
  EXPECT_EQ(p->stvar[0].c4[1], 0.5f);
  ScriptedShaderMaterial *m = ScriptedShaderMaterial::create(*p);
  hold(held, m);
  EXPECT_EQ(m->getProps().stvar[1].texId, 41);

  // Offsets that leave the block are refused before anything is set.
  std::vector<uint8_t> bad = orig;
  memcpy(&bad[144], "\xF0\x00\x00\x00\x02\x00\x00\x00", 8); // 240 + 32 > 256
  EXPECT_FALSE(((ShaderMaterialProperties *)bad.data())->patchData(bad.data(), {}, (int64_t)bad.size()));
  bad = orig;
  // The name offset becomes 0x100 = 256, equal to the block size, so even the first character
  // would lie outside.
  memcpy(&bad[68], "\x00\x01\x00\x00", 4);
  EXPECT_FALSE(((ShaderMaterialProperties *)bad.data())->patchData(bad.data(), {}, (int64_t)bad.size()));
  // Records over the record itself: the static initialisation would write its class pointer.
  bad = orig;
  // Offset 0x38 is 56, so the two records would span bytes 56 to 87. That is inside the block but
  // on top of the 168-byte record, so a bounds check alone would let it through.
  memcpy(&bad[144], "\x38\x00\x00\x00", 4);
  EXPECT_FALSE(((ShaderMaterialProperties *)bad.data())->patchData(bad.data(), {}, (int64_t)bad.size()));

  // A class the dump lacks is fatal; a count that differs is an error line without initialisation.
  std::vector<uint8_t> other = orig;
  memcpy(&other[200], "nothere", 8);
  {
    FatalRecorder fatals;
    EXPECT_FALSE(((ShaderMaterialProperties *)other.data())->patchData(other.data(), {}, (int64_t)other.size()));
    EXPECT_EQ(fatals.messages(), (Lines{"shader <nothere> not found!"}));
  }
  other = orig;
  // The class has two variables and the block now claims one. Patching still succeeds, but the
  // mismatch is logged.
  memcpy(&other[148], "\x01\x00\x00\x00", 4);
  LogRecorder log({LOGLEVEL_ERR});
  ASSERT_TRUE(((ShaderMaterialProperties *)other.data())->patchData(other.data(), {}, (int64_t)other.size()));
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (Lines{"golden: props.sclass->localVars.v.count()=2 != 1=props.stvar.count()"}));
}

TEST_F(Materials, ChannelsOfTheStaticVariant)
{
  ScriptedShaderMaterial *m = make("scale=1"); // code 1
  struct Cb : ShaderChannelsEnumCB
  {
    void enum_shader_channel(int u, int ui, int t, int vbu, int vbui, int aux) override
    {
      got.push_back({u, ui, t, vbu, vbui, aux});
    }
    std::vector<std::vector<int>> got;
  } cb;
  // Code 1 stores its second channel as usage 4, index 1. The lightmap channel set here replaces
  // that pair with 3 and 2 in the enumeration, while the remaining four values pass through
  // unchanged.
  m->set_lightmap_channel(3, 2);
  int flags = 0;
  ASSERT_TRUE(m->enum_channels(cb, flags));
  EXPECT_EQ(flags, 0x1004); // bit 0 without 0x1000: bits 0-2 become 4
  EXPECT_EQ(cb.got, (std::vector<std::vector<int>>{{0, 0, 0x20000, 0, 0, 0}, {3, 2, 0x10000, 3, 1, 7}}));

  // A channel matches on its type and its buffer usage and index. One entry is too few for the two
  // channels required, and in the second list the last index is 0 where code 1 wants 1.
  const CompiledShaderChannelId ok[] = {{0x20000, 0, 0}, {0x10000, 3, 1}};
  EXPECT_TRUE(m->checkChannels(ok, 2));
  EXPECT_FALSE(m->checkChannels(ok, 1));
  const CompiledShaderChannelId other[] = {{0x20000, 0, 0}, {0x10000, 3, 0}};
  EXPECT_FALSE(m->checkChannels(other, 2));
}

TEST_F(Materials, VariablesMismatchReportedOnce)
{
  const ShaderClass *cls = shBinDump.findShaderClass("mat_vars");
  ShaderMaterialProperties *p = ShaderMaterialProperties::create(cls, MaterialData());
  // Shortens the view to the first two of seven values without touching the allocation, so p is
  // still freed as a whole.
  p->stvar = GenSlice<ShaderVarValue>(p->stvar.data(), 2); // as from a class with fewer variables
  enable_assert_on_shader_mat_vars(true);
  AssertRecorder asserts;
  // Both materials are built from the same short properties, yet just one report is expected.
  ScriptedShaderMaterial *a = ScriptedShaderMaterial::create(*p);
  ScriptedShaderMaterial *b = ScriptedShaderMaterial::create(*p);
  hold(held, a);
  hold(held, b);
  // The materials hold their own values, so the source can be freed before they are read.
  memfree_anywhere(p);
  EXPECT_EQ(asserts.reports(), (Lines{"0 | Variables mismatch in 'mat_vars'"}));
  EXPECT_EQ(a->getProps().stvar.size(), 7);
  EXPECT_EQ(a->getProps().stvar[0].r, 2.5f);              // kept
  EXPECT_EQ(a->getProps().stvar[4].texId, BAD_TEXTUREID); // slot 2 of a description without textures
  EXPECT_EQ(a->getProps().stvar[6].texId, BAD_TEXTUREID); // texture variables reset
  // The switch is global and would otherwise stay on for later tests.
  enable_assert_on_shader_mat_vars(false);
}

TEST(MaterialInit, TextureSlotsBeyondSixteenAreSkipped)
{
  fake_d3d::reset();
  Shape s = material_shape();
  // An init word carries the slot number from bit 8 up. The shape is altered before it is loaded,
  // which is why this test builds its own dump instead of using the fixture's.
  s.classDescs[0].staticInit = {4, 16 | 20 << 8, 5, 58};        // slot 20 of 16
  s.classDescs[1].codes[0].initCode = {0, 16 | 17 << 8};        // the element's own initialisation
  s.classDescs[1].codes[0].stVarMap.push_back(5000u << 16 | 1); // past the element's data
  LoadedDump dump(s);
  AssertRecorder asserts;
  ShaderMaterial *m = new_shader_material_by_name("mat_vars");
  ASSERT_TRUE(m);
  m->addRef();
  EXPECT_EQ(((ScriptedShaderMaterial *)m)->getProps().stvar[4].texId, 3); // the dump's default stays
  EXPECT_EQ(asserts.conds(), (Lines{"0 && \"unsupported\""}));
  asserts.clear();
  ShaderMaterial *q = new_shader_material_by_name("tex_quad");
  q->addRef();
  ASSERT_TRUE(q->make_elem(false, nullptr));
  // The first report is the same slot check as above, now for slot 17. The second comes from the
  // offset 5000, far beyond the element's 64 bytes.
  EXPECT_EQ(asserts.conds(), (Lines{"0 && \"unsupported\"", "0"}));
  q->delRef();
  m->delRef();
  // The local dump is unloaded when the test returns, so materials and registries have to be gone
  // by this point.
  shaders_internal::close_registries();
}
