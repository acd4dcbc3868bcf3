// The texture and effect resource factories over real packs: texture
// records (named and DDSx) becoming managed textures, effect records finding
// their class and resolving their references, reference counts and freeing.
#include "gameResFixture.h"

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/textureGameRes.h>
#include <ioSys/memIo.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxBlobWriter.h>

#include <string.h>

#include <deque>

using namespace gamerestest;
using namespace testsupport;
using gameresprivate::scanGameResPack;

namespace
{
// Class id that the texture records here carry in their packs. TearDown also uses it to find the
// factory that SetUp registered and take it out again.
constexpr unsigned TEX = 0xFA2D34B4u;

// An effect that asks for the references its blob lists and keeps what came
// back: version 1, a count, then that many reference numbers.
struct RefFx final : BaseParamScript
{
  // The answers in the order of the blob's list, nulls included, so got[i] belongs to the i-th
  // listed number. Each entry that is not none is a reference this effect must give back.
  std::vector<void *> got;
  // Objects alive, shared by all tests of the program. TearDown expects 0, so an effect that one
  // test leaves behind is noticed at the end of that same test.
  static int live;
  RefFx() { live++; }
  ~RefFx() override
  {
    // Destroying an effect lowers the counts of what it referenced. The reference test relies on
    // this when it sees the count of "wood" fall from 2 to 1.
    releaseAll();
    live--;
  }
  void releaseAll()
  {
    // An entry may be a texture id in the shape of a pointer as well as a real resource, hence the
    // release call that takes both.
    for (void *r : got)
      if (!gameres_ptr_is_none((GameResource *)r)) release_gameres_or_texres((GameResource *)r);
    // With the list emptied, the destructor can run after a repeated load without giving a
    // reference back twice.
    got.clear();
  }
  BaseParamScript *clone() override { return nullptr; }
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override
  {
    // A second load on the same object first returns what the earlier one took; otherwise those
    // references would be overwritten and never released.
    releaseAll();
    // Version and count take 8 bytes. A blob of exactly 8 bytes with count 0 is a valid effect
    // without references.
    if (len < 8) return false;
    int n = 0;
    memcpy(&n, data + 4, 4);
    // Bounded by the count and by the bytes present: number i lies at 8 + 4 * i. With a count of 5
    // but a length of 20, i = 2 ends at 20 and is read, while i = 3 would end at 24 and stops the
    // loop.
    for (int i = 0; i < n && 8 + 4 * i + 4 <= len; i++)
    {
      int idx = 0;
      memcpy(&idx, data + 8 + 4 * i, 4);
      // Stored even when null, so that later positions don't shift and a test can tell which
      // reference failed.
      got.push_back(cb->getReference(idx));
    }
    return true;
  }
  void setParam(unsigned, void *) override {}
  void *getParam(unsigned, void *) override { return nullptr; }
  bool isSubOf(unsigned id) override { return id == 0x1867A06Bu; }
};
int RefFx::live = 0;

struct RefFxFactory final : ParamScriptFactory
{
  // The pointer is kept, not the text, so the string must outlive the factory. Literals do; the
  // test with generated names keeps its strings in a container for this reason.
  const char *name;
  // When false, isSubOf refuses every id, which gives a factory that has a class name but doesn't
  // count as one for effects.
  bool effect;
  // Calls of destroyFactory and createObject. The tests read them to see which factory served a
  // record and how often.
  int destroyed = 0, made = 0;
  RefFxFactory(const char *n, bool e = true) : name(n), effect(e) {}
  BaseParamScript *createObject() override
  {
    made++;
    return new RefFx;
  }
  // Counts and doesn't delete: the factories here are fixture members, locals or container
  // elements, never heap objects of their own.
  void destroyFactory() override { destroyed++; }
  const char *getClassName() override { return name; }
  bool isSubOf(unsigned id) override { return effect && id == 0x1867A06Bu; }
};

// Writes the layout that RefFx::loadParamsData reads: the version, the number of references, then
// the references. ref_blob({0, 1}) holds a count of 2 followed by 0 and 1; ref_blob({}) is an
// effect that asks for nothing.
Bytes ref_blob(std::initializer_list<int> refs)
{
  FxBlobWriter w;
  w.version(1).i32((int)refs.size());
  for (int r : refs) w.ref(r);
  return w.data();
}

// A 4 x 4 image whose 64 payload bytes are all alike. The test looks at names, ids and counts, so
// the picture itself doesn't matter.
Bytes small_ddsx()
{
  DdsxDesc d;
  d.w = d.h = 4;
  return write_ddsx(d, Bytes(64, 0x5A));
}

// Named textures nobody made yet get the default factory, as the file
// texture factory is in the program; this one makes nothing.
struct NoTexFactory final : TextureFactory
{
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  // Named textures therefore exist as ids and reference counts without an actual texture behind
  // them, which is all that the tests of named records look at.
  BaseTexture *createTexture(TEXTUREID) override { return nullptr; }
  void releaseTexture(BaseTexture *, TEXTUREID) override {}
};

// Swaps the recording effect factory of the base fixture for the real texture and effect
// factories, and makes the class "RefFx" known to them. Everything it changes is global, so
// TearDown has to undo each step for the tests that follow.
class FxResTest : public GameResTest
{
protected:
  void SetUp() override
  {
    GameResTest::SetUp();
    // Kept for TearDown, because the default factory is shared by the whole program.
    prevTexFactory = get_default_tex_factory();
    set_default_tex_factory(&noTex);
    remove_factory(&fx); // the real effect factory takes its class id
    register_texture_gameres_factory();
    // Adding a second factory under a class id already taken is fatal and leaves the first in
    // place, so this has to come after fx was removed.
    register_effect_gameres_factory();
    // Serves the records of class "RefFx" until a reset of the game resources. A test that resets
    // and then loads effects again has to register a factory anew.
    ASSERT_TRUE(register_effect_factory(&refFx));
    // In version 2 a resource pointer may carry a texture id, which the tests read back with
    // gameres_ptr_tex_id.
    set_gameres_sys_ver(2);
  }
  void TearDown() override
  {
    // The shared cleanup runs while the texture and effect factories are still registered; they
    // leave the registry afterwards.
    GameResTest::TearDown();
    remove_factory(find_gameres_factory(TEX));
    remove_factory(find_gameres_factory(FX));
    // noTex is a member and dies with the fixture, so the global pointer to it must be replaced
    // before that.
    set_default_tex_factory(prevTexFactory);
    // Checked last, when the cleanup has run: effects that a test released but didn't free must be
    // gone by now as well.
    EXPECT_EQ(RefFx::live, 0);
  }
  GameResource *loadOne(const GrpPackWriter &w, const char *name, unsigned cls)
  {
    scanGameResPack(pack("p.grp", w).c_str());
    return get_game_resource_ex(gameres_handle(name), cls);
  }
  // Members, so that they outlive the body of each test and are still there while TearDown cleans
  // up. notFx has a valid name but refuses to be an effect class.
  RefFxFactory refFx{"RefFx"}, notFx{"NotFx", false};
  NoTexFactory noTex;
  TextureFactory *prevTexFactory = nullptr;
};

// True when at least one recorded line contains the part. It takes the recorder as an argument
// because debug lines are caught by a recorder of the test's own, not by the fixture's logs.
bool logged(const LogRecorder &r, const std::string &part)
{
  for (const auto &l : r.lines())
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}

// Four records in one pack, two good and two damaged. Resource and texture names differ, so
// finding a texture under its own name shows that the name came out of the record.
TEST_F(FxResTest, NamedTextureRecordsTakeTheirPaddingAndMustFitTheRecord)
{
  struct Case
  {
    const char *res, *tex;
    Bytes rec;
    bool ok;
  } cases[] = {
      {"t5", "abcde", tex_record_named("abcde"), true}, // 3 pad bytes
      {"t8", "abcdefgh", tex_record_named("abcdefgh"), true},
      {"cut", "vwxyz",
       []
       {
         Bytes b = tex_record_named("vwxyz");
         // Five letters are padded by 3 bytes to 8. The name itself is still complete here, yet
         // the record must be refused because it ends before its padding does.
         b.resize(b.size() - 3); // its padding missing
         return b;
       }(),
       false},
      {"long", "klmn",
       []
       {
         Bytes b = tex_record_named("klmn");
         // Bytes 4 to 7 hold the name's length. It now claims 40 although 4 letters follow, so
         // trusting it would read past the record.
         put32(b, 4, 40); // a length past the record
         return b;
       }(),
       false},
  };
  GrpPackWriter w;
  for (const Case &c : cases) w.addRes(c.res, TEX, string_of(c.rec));
  scanGameResPack(pack("p.grp", w).c_str());
  // Scanning a pack registers no textures; that happens when a resource of the pack is first
  // fetched.
  for (const Case &c : cases) EXPECT_EQ(get_managed_texture_id(c.tex), BAD_TEXTUREID);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.res);
    GameResource *r = get_game_resource_ex(gameres_handle(c.res), TEX);
    if (!c.ok)
    {
      EXPECT_TRUE(gameres_ptr_is_none(r));
      // One error for each bad record, naming the resource and not the texture.
      EXPECT_EQ(countLines(std::string("Error loading Texture resource ") + c.res), 1);
      // A refused record must not leave a registered texture name behind.
      EXPECT_EQ(get_managed_texture_id(c.tex), BAD_TEXTUREID);
      continue;
    }
    const TEXTUREID id = gameres_ptr_tex_id(r);
    ASSERT_GT(id, 0);
    EXPECT_STREQ(get_managed_texture_name(id), c.tex);
    EXPECT_EQ(get_managed_texture_refcount(id, 2), 2); // the record's and ours
    release_game_resource(r);
    EXPECT_EQ(get_managed_texture_refcount(id, 2), 1);
  }
  // A record holds its named texture while the texture is used elsewhere.
  const TEXTUREID t5 = get_managed_texture_id("abcde");
  // Each good texture is down to its record's reference here. This call raises "abcde" to 2, so
  // the freeing has to leave it alone, while "abcdefgh" at 1 loses its record and drops to 0.
  acquire_managed_tex(t5);
  free_unused_game_resources();
  EXPECT_EQ(get_managed_texture_refcount(t5, 2), 2);
  // Zero and not -1: a named texture stays registered after its record is freed, unlike the
  // texture of a DDSx record in the next test.
  EXPECT_EQ(get_managed_texture_refcount(get_managed_texture_id("abcdefgh"), 2), 0);
  // Back to the record's reference alone, so the next freeing may take the record and bring the
  // count to 0.
  release_managed_tex(t5);
  free_unused_game_resources();
  EXPECT_EQ(get_managed_texture_refcount(t5, 2), 0);
}

TEST_F(FxResTest, DdsxRecordBecomesDtxTextureWhateverTheDriverRead)
{
  const Bytes ddsx = small_ddsx();
  // The record around the bytes is well formed, so the failure has to come from the image inside
  // it.
  Bytes junk = tex_record_ddsx(bytes_of("not a DDSx image"));
  GrpPackWriter w;
  w.addRes("img", TEX, string_of(tex_record_ddsx(ddsx)));
  w.addRes("junk", TEX, string_of(junk));
  scanGameResPack(pack("p.grp", w).c_str());

  GameResource *r = get_game_resource_ex(gameres_handle("img"), TEX);
  const TEXTUREID id = gameres_ptr_tex_id(r);
  ASSERT_GT(id, 0);
  char name[32];
  // The texture gets its name from the real resource id, not from the resource name: real id 3
  // gives "dtx:3".
  snprintf(name, sizeof(name), "dtx:%d", get_real_game_res_id(id_of("img")));
  EXPECT_EQ(get_managed_texture_id(name), id);
  // noTex would return null here, so a texture that is not null shows that the record's own image
  // was used.
  EXPECT_NE(acquire_managed_tex(id), nullptr);
  release_managed_tex(id);
  // Just the reference of the get above. A named record would add one of its own, as the count of
  // 2 in the previous test shows.
  EXPECT_EQ(get_managed_texture_refcount(id, 2), 1);

  EXPECT_TRUE(gameres_ptr_is_none(get_game_resource_ex(gameres_handle("junk"), TEX)));
  EXPECT_EQ(countLines("Error loading Texture resource junk"), 1);

  // Unused and its pack unreferenced: the texture is unregistered.
  release_game_resource(r);
  free_unused_game_resources();
  // -1 tells that the id is no longer managed at all; a registered texture without users would
  // give 0.
  EXPECT_EQ(get_managed_texture_refcount(id, 2), -1);
  EXPECT_EQ(get_managed_texture_id(name), BAD_TEXTUREID);
}

// Works on a pool of its own, apart from the registry that the effect records use, so emptying it
// doesn't disturb refFx.
TEST_F(FxResTest, RegistryRefusesNullUnnamedAndCaseDuplicatesAndFindsNamesIgnoringCase)
{
  ParamScriptsPool pool(tmpmem);
  RefFxFactory flow("FlowPs"), unnamed(nullptr), shout("FLOWPS"), other("Other");
  // The refusals are logged at debug level, which the fixture's recorder isn't set up to keep.
  LogRecorder dbg({LOGLEVEL_DEBUG});
  EXPECT_FALSE(pool.registerFactory(nullptr));
  EXPECT_FALSE(pool.registerFactory(&unnamed));
  EXPECT_TRUE(logged(dbg, "no class name for factory"));
  EXPECT_TRUE(pool.registerFactory(&flow));
  // The same object again counts as success but adds no entry: the count below is 2, for flow and
  // other.
  EXPECT_TRUE(pool.registerFactory(&flow));
  EXPECT_TRUE(logged(dbg, "factory 'FlowPs' is already registered"));
  // A different object whose name differs in case alone is refused, and the first one stays, as
  // the lookup of "flowps" confirms.
  EXPECT_FALSE(pool.registerFactory(&shout));
  EXPECT_TRUE(logged(dbg, "duplicate class name 'FLOWPS' for factories"));
  EXPECT_TRUE(pool.registerFactory(&other));
  EXPECT_EQ(pool.factoryCount(), 2);
  EXPECT_EQ(pool.getFactoryByName("flowps"), &flow);
  EXPECT_EQ(pool.getFactoryByName("nothing"), nullptr);
  // Tells each factory once, also flow, which was registered twice. The factories are declared
  // after the pool and so are destroyed before it; emptying it here leaves it no pointers to dead
  // objects.
  pool.unloadAll();
  EXPECT_EQ(pool.factoryCount(), 0);
  EXPECT_EQ(flow.destroyed, 1);
  EXPECT_EQ(other.destroyed, 1);
}

TEST_F(FxResTest, EffectRecordsFindTheirClassIgnoringCaseOrStayNull)
{
  // Makes the name "NotFx" findable, so that its record fails because the factory is no effect
  // class and not because the name is unknown.
  ASSERT_TRUE(register_effect_factory(&notFx));
  GrpPackWriter w;
  w.addRes("fx/ok", FX, string_of(fx_record("reffx", ref_blob({}))));
  w.addRes("fx/unknown", FX, string_of(fx_record("Nope", ref_blob({}))));
  w.addRes("fx/notfx", FX, string_of(fx_record("NotFx", ref_blob({}))));
  // The name length says 9, but two letters follow.
  w.addRes("fx/cut", FX, string_of(Bytes{9, 0, 'R', 'e'}));
  scanGameResPack(pack("p.grp", w).c_str());

  GameResource *ok = get_game_resource_ex(gameres_handle("fx/ok"), FX);
  ASSERT_NE(ok, nullptr);
  // The effect carries the id of its real resource.
  EXPECT_EQ(((BaseParamScript *)ok)->resId, get_real_game_res_id(id_of("fx/ok")));
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/unknown"), FX), nullptr);
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/notfx"), FX), nullptr);
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/cut"), FX), nullptr);
  // One line each, although the record was read with the pack and then asked for separately. A
  // class that isn't for effects is reported like one that doesn't exist.
  EXPECT_EQ(countLines("no factory for fx class 'Nope'"), 1);
  EXPECT_EQ(countLines("no factory for fx class 'NotFx'"), 1);
  EXPECT_EQ(countLines("Effect record fx/cut is cut short"), 1);
  release_game_resource(ok);
  // A null resource takes no reference, which nobody could give back: once
  // unused, every entry goes, and the reset finds nothing leaked.
  free_unused_game_resources();
  GameResourceFactory *f = find_gameres_factory(FX);
  for (const char *n : {"fx/ok", "fx/unknown", "fx/notfx", "fx/cut"}) EXPECT_FALSE(f->isResLoaded(id_of(n))) << n;
  reset_game_resources();
  EXPECT_EQ(countLines("leaked effects"), 0);
}

TEST_F(FxResTest, EachRecordFindsTheClassItsNameNamesNowAcrossSpellingsAndRegistrations)
{
  // Records of one class in a row take the class found for the first; other
  // spellings, other classes and a changed registry are looked up again.
  RefFxFactory other{"OtherFx"}, later{"RefFx"};
  ASSERT_TRUE(register_effect_factory(&other));
  ASSERT_TRUE(register_effect_factory(&notFx));
  // Six spellings of RefFx (0, 1, 2, 5, 8, 9), two of OtherFx (3, 7) and two of NotFx (4, 6).
  // NotFx stands before RefFx and before OtherFx, so a failed lookup must not stick to the record
  // after it.
  const char *classes[] = {"RefFx", "RefFx", "reffx", "OtherFx", "NotFx", "RefFx", "NotFx", "OtherFx", "REFFX", "RefFx"};
  GrpPackWriter w;
  for (int i = 0; i < (int)(sizeof(classes) / sizeof(classes[0])); i++)
    w.addRes("fx/" + std::to_string(i), FX, string_of(fx_record(classes[i], ref_blob({}))));
  auto load = [&]()
  {
    scanGameResPack(pack("p.grp", w).c_str());
    // The first get brings in the whole pack, all ten records in order; the loop below then
    // fetches effects that already exist.
    GameResource *r = get_game_resource_ex(gameres_handle("fx/0"), FX);
    EXPECT_NE(r, nullptr);
    release_game_resource(r);
    for (int i = 0; i < (int)(sizeof(classes) / sizeof(classes[0])); i++)
    {
      GameResource *e = get_game_resource_ex(gameres_handle(("fx/" + std::to_string(i)).c_str()), FX);
      EXPECT_EQ(e != nullptr, strcmp(classes[i], "NotFx") != 0) << i;
      // Null for the NotFx records, which a release accepts without complaint.
      release_game_resource(e);
    }
  };
  load();
  EXPECT_EQ(refFx.made, 6);
  EXPECT_EQ(other.made, 2);
  EXPECT_EQ(countLines("no factory for fx class 'NotFx'"), 2);

  // The reset empties the registry; a new factory of the same name serves,
  // also for the spelling the last record had.
  reset_game_resources();
  // The last record read before the reset and the first one after it both say "RefFx". A class
  // remembered across the reset would raise refFx.made above 6 instead of reaching this factory.
  ASSERT_TRUE(register_effect_factory(&later));
  // notFx isn't registered again, so its name is now unknown rather than refused. The error is the
  // same either way: 2 lines from the first load and 2 from this one.
  ASSERT_TRUE(register_effect_factory(&other));
  load();
  EXPECT_EQ(refFx.made, 6);
  EXPECT_EQ(later.made, 6);
  EXPECT_EQ(other.made, 4);
  EXPECT_EQ(countLines("no factory for fx class 'NotFx'"), 4);
  // The registry holds pointers to the local factories, so it is emptied before they go out of
  // scope.
  reset_game_resources();
}

TEST_F(FxResTest, ARecordWhoseClassNameDiffersFromTheLastInAnyOneByteLooksItUpAgain)
{
  // For names of 1 to 23 bytes: the class, then the name with each byte in
  // turn made one no class has, then the class again.
  std::deque<std::string> names;
  // A deque doesn't move its elements when it grows at the end. The registry keeps the addresses
  // of these factories, and each factory keeps a pointer into its string; in a vector both would
  // go stale.
  std::deque<RefFxFactory> classes;
  GrpPackWriter w;
  std::vector<std::pair<std::string, bool>> recs; // resource name, made
  // The lengths lie on both sides of 4, 8 and 16, so a comparison that works in blocks of such
  // sizes is tried at its edges.
  for (int l : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23})
  {
    std::string n;
    // Letter i is 'a' + (7 * i + l) % 26. Length 3 gives offsets 3, 10 and 17, so "dkr"; the first
    // letter depends on l, so no two of the names are equal.
    for (int i = 0; i < l; i++) n += char('a' + (i * 7 + l) % 26);
    names.push_back(n);
    classes.emplace_back(names.back().c_str());
    ASSERT_TRUE(register_effect_factory(&classes.back()));
    std::vector<std::string> spellings = {n};
    // '#' occurs in none of the generated names, so no variant is a class: "dkr" gives "#kr",
    // "d#r" and "dk#".
    for (int i = 0; i < l; i++) spellings.push_back(n.substr(0, i) + "#" + n.substr(i + 1));
    spellings.push_back(n);
    for (const std::string &c : spellings)
    {
      // The resource is named after its position in the list, and the flag notes whether its class
      // exists. A name of length l adds l + 2 records.
      recs.emplace_back("fx/" + std::to_string(recs.size()), c == n);
      w.addRes(recs.back().first, FX, string_of(fx_record(c, ref_blob({}))));
    }
  }
  scanGameResPack(pack("p.grp", w).c_str());
  for (const auto &[name, made] : recs)
  {
    GameResource *r = get_game_resource_ex(gameres_handle(name.c_str()), FX);
    EXPECT_EQ(r != nullptr, made) << name;
    if (r) release_game_resource(r);
  }
  // Once for the record before the variants and once for the one after them.
  for (const RefFxFactory &c : classes) EXPECT_EQ(c.made, 2) << c.name;
  // The lengths add up to 122 over 13 names, so there are 122 + 2 * 13 = 148 records, of which 26
  // are made and 122 fail.
  EXPECT_EQ(countLines("no factory for fx class"), (int)recs.size() - 2 * (int)classes.size());
  // Empties the registry while the local factories it points to still exist.
  reset_game_resources();
}

TEST_F(FxResTest, ReferencesResolveToStarTexturesEffectsOrNothing)
{
  // "wood" stands for the managed texture "wood*" (as DDSx texture packs name them).
  const TEXTUREID wood = add_managed_texture("wood*", nullptr, -1);
  GrpPackWriter w;
  w.addRes("wood", TEX, string_of(tex_record_named("wood*")));
  w.addRes("fx/child", FX, string_of(fx_record("RefFx", ref_blob({}))));
  w.addRes("o/thing", OTHER, "other");
  // Five numbers over three references: 0 is the texture, 1 the effect, 2 a resource of a class
  // that is neither, while 3 and -1 lie outside the list.
  w.addRes("fx/top", FX, string_of(fx_record("RefFx", ref_blob({0, 1, 2, 3, -1}))), {"wood", "fx/child", "o/thing"});
  scanGameResPack(pack("p.grp", w).c_str());

  GameResource *top = get_game_resource_ex(gameres_handle("fx/top"), FX);
  ASSERT_NE(top, nullptr);
  GameResource *child = get_game_resource_ex(gameres_handle("fx/child"), FX);
  ASSERT_NE(child, nullptr);
  const RefFx &t = *(RefFx *)top;
  ASSERT_EQ(t.got.size(), 5u);
  // A texture reference arrives as its id in the pointer's value, not as an address.
  EXPECT_EQ((intptr_t)t.got[0], wood);
  EXPECT_EQ(t.got[1], (void *)child);
  EXPECT_EQ(t.got[2], nullptr);
  EXPECT_EQ(t.got[3], nullptr); // index == count
  EXPECT_EQ(t.got[4], nullptr);
  // A reference that exists but has the wrong class is reported with its index.
  EXPECT_EQ(countLines("bad FX ref[2]:"), 1);
  // Texture: the texture record's and the effect's references.
  EXPECT_EQ(get_managed_texture_refcount(wood, 2), 2);

  release_game_resource(child);
  release_game_resource(top);
  // Unused, unreferenced packs: the effects go and give back what they held.
  EXPECT_TRUE(find_gameres_factory(FX)->freeUnusedResources(false, false));
  EXPECT_EQ(RefFx::live, 0);
  EXPECT_EQ(get_managed_texture_refcount(wood, 2), 1);
}

TEST_F(FxResTest, FreeingKeepsUsedEffectsStepsWithOnceAndReleaseStopsAtZero)
{
  GrpPackWriter w;
  w.addRes("fx/a", FX, string_of(fx_record("RefFx", ref_blob({}))));
  w.addRes("fx/b", FX, string_of(fx_record("RefFx", ref_blob({}))));
  w.addRes("fx/c", FX, string_of(fx_record("RefFx", ref_blob({}))));
  scanGameResPack(pack("p.grp", w).c_str());
  GameResourceFactory *f = find_gameres_factory(FX);
  GameResource *a = get_game_resource_ex(gameres_handle("fx/a"), FX);
  GameResource *b = get_game_resource_ex(gameres_handle("fx/b"), FX);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The count drops to 0, but the object stays until a freeing, so all three effects of the pack
  // are still alive, including "fx/c", which nobody asked for.
  release_game_resource(b);
  EXPECT_EQ(RefFx::live, 3);

  // The second argument limits the call to one resource.
  EXPECT_TRUE(f->freeUnusedResources(false, true)); // one of b and c
  EXPECT_EQ(RefFx::live, 2);
  EXPECT_TRUE(f->freeUnusedResources(false, false));
  EXPECT_EQ(RefFx::live, 1); // a is in use
  // False means that nothing was left to free; a caller that frees in steps can stop on it.
  EXPECT_FALSE(f->freeUnusedResources(false, false));
  EXPECT_TRUE(f->checkResPtr(a));

  release_game_resource(a);
  {
    AssertRecorder asserts;
    // The count is already 0. The release reports this and must not take the count below it, or
    // the freeing further down would miss the effect.
    f->releaseGameResource(a); // below zero
    ASSERT_EQ(asserts.reports().size(), 1u);
    EXPECT_NE(asserts.reports()[0].find("Attempt to release Effect resource 'fx/a' with 0 refcount"), std::string::npos);
  }
  // An address that the factory doesn't hold gives false and no report.
  EXPECT_FALSE(f->releaseGameResource((GameResource *)&w));
  free_unused_game_resources();
  EXPECT_EQ(RefFx::live, 0);

  // The records went with their resources: reading the pack again rebuilds them.
  GameResource *again = get_game_resource_ex(gameres_handle("fx/a"), FX);
  ASSERT_NE(again, nullptr);
  release_game_resource(again);
}
} // namespace

namespace
{
// Keeps the blob it was loaded from.
struct BlobFx final : BaseParamScript
{
  std::string blob;
  BaseParamScript *clone() override { return new BlobFx(*this); }
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *) override
  {
    // A copy, because the loader's memory needn't last beyond this call. Null data becomes an
    // empty string.
    blob.assign(data ? data : "", data ? len : 0);
    return true;
  }
  void setParam(unsigned, void *) override {}
  void *getParam(unsigned, void *) override { return nullptr; }
  bool isSubOf(unsigned id) override { return id == 0x1867A06Bu; }
};
struct BlobFxFactory final : ParamScriptFactory
{
  BaseParamScript *createObject() override { return new BlobFx; }
  void destroyFactory() override {}
  const char *getClassName() override { return "BlobFx"; }
  bool isSubOf(unsigned id) override { return id == 0x1867A06Bu; }
};
} // namespace

// Reads each record twice, once from a pack and once from a plain memory stream, and expects the
// same effect, the same blob and the same errors from both.
TEST_F(FxResTest, RecordsReadInPlaceByTheLoaderMatchThoseReadFromAnyStream)
{
  BlobFxFactory blobFx;
  ASSERT_TRUE(register_effect_factory(&blobFx));
  // Builds a record by hand: a two-byte name length, the name, a four-byte blob length and the
  // bytes. The stated length is independent of the tail, so the two can be made to disagree.
  auto with_len = [](const char *cls, int len, const Bytes &tail)
  {
    Bytes b{uint8_t(strlen(cls)), 0};
    b.insert(b.end(), cls, cls + strlen(cls));
    // Low byte first: 100 becomes 64 00 00 00 in hex, and -1 becomes four FF bytes.
    for (int k = 0; k < 4; k++) b.push_back(uint8_t(uint32_t(len) >> (8 * k)));
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  Bytes big(9000, 0);
  // Neighbouring bytes differ, so a block copied from the wrong offset shows up in the comparison.
  for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7);
  // The positions matter: the checks below take 0 to 3 and 10 as good and the rest as bad.
  const std::vector<Bytes> cases = {
      fx_record("BlobFx", Bytes{1, 2, 3, 4, 5}),
      fx_record("blobfx", Bytes(40, 0xEE)), // the class found ignoring case
      fx_record("BlobFx", Bytes{}),
      fx_record("BlobFx", big), // a block of its own
      fx_record("Nope", Bytes{1}),
      Bytes{9, 0, 'B', 'l'},                        // cut in the name
      Bytes{6, 0, 'B', 'l', 'o', 'b', 'F', 'x', 1}, // cut in the length
      with_len("BlobFx", -1, Bytes{}),
      with_len("BlobFx", 100, Bytes(10, 0x11)),      // cut in the blob
      with_len("BlobFx", 2 << 20, Bytes(100, 0x22)), // beyond the direct limit, cut
      with_len("BlobFx", 3, Bytes{7, 8, 9, 10}),     // bytes to spare
  };
  GameResourceFactory *f = find_gameres_factory(FX);
  struct Got
  {
    bool made;
    std::string blob;
    std::vector<std::string> errors;
  };
  auto errors = [&](const std::string &name)
  {
    std::vector<std::string> r;
    for (const auto &l : logs.lines())
      if (l.level == LOGLEVEL_ERR)
      {
        std::string t = l.text;
        // The two readings use different resource names. With the name replaced by "#", the errors
        // for "p4" and "s4" can be compared as equal text.
        if (const size_t at = t.find(name); at != std::string::npos) t.replace(at, name.size(), "#");
        r.push_back(t);
      }
    // Cleared here so that the next reading starts with no lines of this one.
    logs.clear();
    return r;
  };
  auto got_of = [](GameResource *r, std::vector<std::string> e) {
    return Got{r != nullptr, r ? ((BlobFx *)r)->blob : std::string(), std::move(e)};
  };
  for (size_t i = 0; i < cases.size(); i++)
  {
    SCOPED_TRACE(i);
    // Through a pack: the loader's record in memory.
    const std::string p = "p" + std::to_string(i), s = "s" + std::to_string(i);
    scanGameResPack(pack(p + ".grp", GrpPackWriter().addRes(p, FX, string_of(cases[i]))).c_str());
    logs.clear();
    GameResource *viaPack = get_game_resource_ex(gameres_handle(p.c_str()), FX);
    const Got a = got_of(viaPack, errors(p));
    // Through a stream of the same bytes handed to the factory.
    const int id = gameresprivate::resNameMap.addNameId(s.c_str());
    // A fresh name that belongs to no pack, so the factory can't have met this id and has to use
    // the stream.
    InPlaceMemLoadCB stream(cases[i].data(), (int)cases[i].size());
    // The record must be read first; the resource is then made from it with the id as its own real
    // id, and the get takes the reference that is given back below.
    f->createRealGameResource(id, stream);
    f->createGameResource(id, id, nullptr, 0);
    GameResource *viaStream = f->getGameResource(id);
    const Got b = got_of(viaStream, errors(s));

    const bool good = i < 4 || i == 10;
    EXPECT_EQ(a.made, good);
    EXPECT_EQ(a.errors.size(), good ? 0u : 1u);
    if (i == 10)
    {
      // The stated length decides: of the tail 7, 8, 9, 10 the last byte is left out.
      EXPECT_EQ(a.blob, std::string("\x07\x08\x09", 3));
    }
    EXPECT_EQ(a.made, b.made);
    EXPECT_EQ(a.blob, b.blob);
    EXPECT_EQ(a.errors, b.errors);
    if (viaPack) release_game_resource(viaPack);
    if (viaStream) f->releaseGameResource(viaStream);
  }
  free_unused_game_resources();
  // Runs while the local factory still exists. The effects were freed just before, so a reported
  // leak would mean a count that one of the two readings left behind.
  reset_game_resources();
  EXPECT_EQ(countLines("leaked effects"), 0);
}

TEST_F(FxResTest, PointersOfEffectsMadeBeforeAndAfterALookupStayKnownThroughFreeing)
{
  auto fill = [](const char *pfx)
  {
    GrpPackWriter w;
    for (int i = 0; i < 6; i++) w.addRes(pfx + std::to_string(i), FX, string_of(fx_record("RefFx", ref_blob({}))));
    return w;
  };
  scanGameResPack(pack("a.grp", fill("a")).c_str());
  scanGameResPack(pack("b.grp", fill("b")).c_str());
  GameResourceFactory *f = find_gameres_factory(FX);
  auto get = [](const char *n) { return get_game_resource_ex(gameres_handle(n), FX); };
  GameResource *a0 = get("a0"), *a3 = get("a3");
  ASSERT_TRUE(a0 && a3);
  EXPECT_TRUE(f->checkResPtr(a0)); // a lookup by pointer: pack a's effects are known by pointer
  // Brings in the six effects of pack b after the lookup above, so the factory has to add them to
  // what it already knows by pointer. Both packs together make 12.
  GameResource *b1 = get("b1"), *b4 = get("b4"), *b5 = get("b5");
  ASSERT_TRUE(b1 && b4 && b5);
  EXPECT_EQ(RefFx::live, 12);
  // The unused ones of both packs go, from the last: the rest move down.
  free_unused_game_resources();
  // Five of the 12 are held, so seven go.
  EXPECT_EQ(RefFx::live, 5);
  for (GameResource *r : {a0, a3, b1, b4, b5}) EXPECT_TRUE(f->checkResPtr(r));
  EXPECT_FALSE(f->checkResPtr((GameResource *)&f));
  // Gives b4 a second reference, which is why it appears twice among the releases at the end.
  EXPECT_TRUE(f->addRefGameResource(b4));
  release_game_resource(b5);
  // b5 is the one effect without users at this point, so a single step takes it.
  EXPECT_TRUE(f->freeUnusedResources(false, true));
  EXPECT_EQ(RefFx::live, 4);
  // Effects of a pack read again after the freeing are known too.
  GameResource *a2 = get("a2");
  ASSERT_NE(a2, nullptr);
  for (GameResource *r : {a0, a2, a3, b1, b4}) EXPECT_TRUE(f->checkResPtr(r));
  {
    // Each release reaches its own effect: all of them go afterwards.
    AssertRecorder asserts;
    // Six releases for five effects. One that reached the wrong effect would push a count below
    // zero and be reported, or leave another above zero and keep it alive.
    for (GameResource *r : {a0, a2, a3, b1, b4, b4}) release_game_resource(r);
    EXPECT_TRUE(asserts.reports().empty());
    free_unused_game_resources();
    EXPECT_EQ(RefFx::live, 0);
  }
}
