// The game-resource registry: factories by class id, names and ids, access
// by id, pointer and name with the missing-factory policy, texture ids among
// resource pointers, freeing in steps and the reset.
#include "gameResFixture.h"

#include <3d/texMgr.h>
#include <gameRes/gameResHooks.h>
#include <kernel/refTime.h>
#include <osApiWrappers/process.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>

#include <atomic>
#include <set>
#include <thread>

using namespace testsupport;
using namespace gamerestest;
using gameresprivate::scanGameResPack;

namespace
{
// A pack with two classes that have recording factories, one that has none, and "fx/alias", a game
// resource made from the record of "fx/one". "Other/Two" is in mixed case so that tests can ask
// for it in another spelling.
GrpPackWriter two_classes()
{
  return GrpPackWriter()
      .addRes("fx/one", FX, "1")
      .addRes("Other/Two", OTHER, "22")
      .addRes("nofactory", 0x4E4F4E45u, "n")
      .addGame("fx/alias", "fx/one", FX);
}
} // namespace

TEST_F(GameResTest, FactoriesRegisterOnceByClassId)
{
  EXPECT_EQ(find_gameres_factory(FX), &fx);
  EXPECT_EQ(find_gameres_factory(0), nullptr);
  EXPECT_EQ(find_gameres_factory(0x1234), nullptr);
  EXPECT_STREQ(get_resource_type_name(OTHER), "Other");
  EXPECT_EQ(get_resource_type_name(0x1234), nullptr);
  // Neither the same object again nor null changes anything; the size stays 2.
  add_factory(&fx);
  add_factory(nullptr);
  EXPECT_EQ(gameresprivate::factories.size(), 2);

  RecordingFactory twin(FX, "Twin");
  // Records the fatal error so that the test can go on and see what state a declined one leaves.
  FatalRecorder fatals;
  add_factory(&twin);
  ASSERT_EQ(fatals.messages().size(), 1u);
  String want(0, "Conflicting GameResourceFactory id 0x%X for %s (%p) and %s (%p)", FX, "Fx", &fx, "Twin", &twin);
  EXPECT_NE(fatals.messages()[0].find(want.str()), std::string::npos) << fatals.messages()[0];
  EXPECT_EQ(gameresprivate::factories.size(), 2);
  EXPECT_EQ(find_gameres_factory(FX), &fx);

  remove_factory(&twin); // not registered: nothing happens
  // The remaining factory moves down to index 0.
  remove_factory(&fx);
  EXPECT_EQ(find_gameres_factory(FX), nullptr);
  EXPECT_EQ(gameresprivate::factories[0], &other);
  // Puts the fixture's factory back for the cleanup; it now stands after other.
  add_factory(&fx);
}

TEST_F(GameResTest, NamesAndIds)
{
  scanGameResPack(pack("a.grp", two_classes()).c_str());
  repack_real_game_res_id_table();
  // Spelled differently from the pack for two of the three, so the checks below also cover lookups
  // that ignore case.
  const int one = id_of("fx/one"), two = id_of("other/two"), alias = id_of("FX/ALIAS");
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  EXPECT_EQ(name_of(two), "Other/Two"); // case-insensitive, spelled as first added
  EXPECT_EQ(name_of(-1), "<null>");
  EXPECT_EQ(name_of(100000), "<id=100000>");
  // An alias leads to the resource behind it, a real resource to itself, and an id that doesn't
  // exist gives -1.
  EXPECT_EQ(get_real_game_res_id(alias), one);
  EXPECT_EQ(get_real_game_res_id(one), one);
  EXPECT_EQ(get_real_game_res_id(100000), -1);
  EXPECT_EQ(get_game_res_class_id(two), OTHER);
  EXPECT_EQ(get_game_res_class_id(100000), 0u);
  EXPECT_EQ(get_resource_type_id("fx/alias"), FX);
  EXPECT_EQ(get_resource_type_id("brand/new"), 0u);
  EXPECT_GE(id_of("brand/new"), 0); // asking added the name
  EXPECT_EQ(get_real_res_name(String("fx/alias")), String("fx/one"));
  EXPECT_EQ(get_real_res_name(String("FX/ALIAS")), String()); // an exact comparison
  DynTab<String> names;
  get_loaded_game_resource_names(names);
  std::vector<std::string> got;
  for (const String &s : names) got.push_back(s.str());
  // The list includes "nofactory", although nothing can make it, and gives names in the pack's
  // spelling.
  EXPECT_EQ(got, (std::vector<std::string>{"fx/one", "Other/Two", "nofactory", "fx/alias"}));

  // After the repack every name lives in one pool; new names still come.
  const auto &m = gameresprivate::resNameMap;
  const char *pool = m.poolData();
  ASSERT_NE(pool, nullptr);
  // Ids 0 to 3 are the four names of the pack; each must point into the pool, not merely hold the
  // right text.
  for (int i = 0; i < 4; i++) EXPECT_TRUE(m.getNameSlow(i) >= pool && m.getNameSlow(i) < pool + m.poolSize());
  const int fresh = gameresprivate::resNameMap.addNameId("fresh");
  EXPECT_EQ(name_of(fresh), "fresh");
  repack_real_game_res_id_table();
  // A second repack must not renumber anything.
  EXPECT_EQ(id_of("Fresh"), fresh);

  String hooked;
  // The id has no name of its own, so the text below can come from nowhere but this hook.
  gamereshooks::on_get_res_name = [](int id, String &out)
  {
    out.printf(0, "hooked %d", id);
    return true;
  };
  get_real_game_res_name(77777, hooked);
  // The hook is global and would otherwise answer for the tests that follow.
  gamereshooks::on_get_res_name = nullptr;
  EXPECT_STREQ(hooked.str(), "hooked 77777");
}

TEST_F(GameResTest, AccessByIdAndNameWithTheMissingFactoryPolicy)
{
  scanGameResPack(pack("a.grp", two_classes()).c_str());
  EXPECT_EQ(get_game_resource(-1), nullptr);
  // An id of -1 is a quiet miss, while an id or name that leads to no resource is logged below.
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(get_game_resource(100000), nullptr);
  EXPECT_EQ(countLines("missing resource <id=100000>"), 1);
  EXPECT_EQ(get_game_resource(gameres_handle("brand/new")), nullptr);
  EXPECT_EQ(countLines("missing resource brand/new"), 1);

  // Class ids must match exactly, and 0 matches nothing.
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/one"), 0), nullptr);
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/one"), OTHER), nullptr);
  EXPECT_EQ(get_game_resource_ex(gameres_handle("unknown/name"), FX), nullptr);
  EXPECT_GE(id_of("unknown/name"), 0);
  // The refused requests must not load the pack on the way: no game resource has been made so far.
  EXPECT_TRUE(fx.games.empty());
  EXPECT_FALSE(is_game_resource_loaded(gameres_handle("fx/one"), FX));

  GameResource *alias = get_game_resource_ex(gameres_handle("FX/Alias"), FX);
  ASSERT_NE(alias, nullptr);
  // The alias is a game resource under its own id; it shares just the record of "fx/one".
  EXPECT_EQ(fx.game("fx/alias")->realResId, id_of("fx/one"));
  EXPECT_TRUE(is_game_resource_loaded(gameres_handle("fx/alias"), FX));
  // Here class 0 means any class, unlike in get_game_resource_ex, where it matches nothing.
  EXPECT_TRUE(is_game_resource_loaded(gameres_handle("fx/alias"), 0));
  EXPECT_FALSE(is_game_resource_loaded(gameres_handle("fx/alias"), OTHER));
  EXPECT_TRUE(is_game_resource_valid(alias));
  EXPECT_FALSE(is_game_resource_valid((GameResource *)&fx));
  // The get left the count at 1 and this makes it 2. The two releases, one by pointer and one by
  // id, bring it to 0, and the resource stays until something frees it.
  game_resource_add_ref(alias);
  EXPECT_EQ(fx.game("fx/alias")->refCount, 2);
  release_game_resource(alias);
  release_game_resource(id_of("fx/alias"));
  EXPECT_EQ(fx.game("fx/alias")->refCount, 0);
  GameResource *two = get_game_resource(gameres_handle("other/two"));
  ASSERT_NE(two, nullptr);
  release_game_resource(gameres_handle("Other/Two"));
  EXPECT_EQ(other.game("other/two")->refCount, 0);

  // A class without factory: logged under get_game_resource_ex's policy
  // when the pack loaded, fatal or logged by a name-based get's choice.
  EXPECT_EQ(countLines("No factory for game resource <classId=0x4E4F4E45>:nofactory"), 1);
  // Made again at the second pass over the pack: fx/alias is not its real resource.
  EXPECT_EQ(countLines("No factory for resource nofactory -> <classId=0x4E4F4E45>:nofactory"), 2);
  {
    FatalRecorder fatals;
    // The second argument picks the policy: true makes the missing factory fatal, false logs it
    // and returns null, which leaves the fatal count at 1.
    EXPECT_EQ(get_game_resource(gameres_handle("nofactory"), true), nullptr);
    ASSERT_EQ(fatals.messages().size(), 1u);
    EXPECT_NE(fatals.messages()[0].find("No GameResourceFactory for classId 0x4E4F4E45"), std::string::npos);
    logs.clear();
    EXPECT_EQ(get_game_resource(gameres_handle("nofactory"), false), nullptr);
    EXPECT_EQ(fatals.messages().size(), 1u);
    EXPECT_EQ(countLines("No GameResourceFactory for classId 0x4E4F4E45"), 1);
  }
  {
    // Forgets the loaded pack, so that the next get reads it again, this time with the fatal
    // policy in force.
    reset_game_resources();
    scanGameResPack(pack("a.grp", two_classes()).c_str());
    FatalRecorder fatals;
    // Asks for a resource that does have a factory. The fatals come from "nofactory" in the same
    // pack, and once they are declined "fx/one" is still made.
    ASSERT_NE(get_game_resource(gameres_handle("fx/one"), true), nullptr);
    ASSERT_EQ(fatals.messages().size(), 2u);
    EXPECT_NE(fatals.messages()[0].find("No factory for game resource <classId=0x4E4F4E45>:nofactory"), std::string::npos);
    EXPECT_NE(fatals.messages()[1].find("No factory for resource nofactory -> <classId=0x4E4F4E45>:nofactory"),
              std::string::npos);
    release_game_resource(gameres_handle("fx/one"));
  }

  // Unknown pointers are fatal, and a declined fatal changes nothing.
  FatalRecorder fatals;
  // The address of an object that no factory made.
  GameResource *stray = (GameResource *)&fatals;
  game_resource_add_ref(stray);
  release_gameres_or_texres(stray);
  release_game_resource(stray);
  ASSERT_EQ(fatals.messages().size(), 3u);
  EXPECT_NE(fatals.messages()[0].find("is not recognized by factories in game_resource_add_ref()"), std::string::npos);
  EXPECT_NE(fatals.messages()[1].find("is not recognized by factories in release_gameres_or_texres()"), std::string::npos);
  EXPECT_NE(fatals.messages()[2].find("is not recognized by factories in release_game_resource()"), std::string::npos);
  // Null and the pointer with all bits set stand for no resource and pass silently, so the count
  // stays at 3.
  game_resource_add_ref(nullptr);
  release_gameres_or_texres((GameResource *)~uintptr_t(0));
  release_game_resource((GameResource *)nullptr);
  EXPECT_EQ(fatals.messages().size(), 3u);
}

TEST_F(GameResTest, TextureIdsStandForTextureResourcesInVersion2)
{
  struct NoTextures : TextureFactory
  {
    bool changeTextureQuality(TEXTUREID, int) override { return false; }
    bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
    BaseTexture *createTexture(TEXTUREID) override { return nullptr; }
    void releaseTexture(BaseTexture *, TEXTUREID) override {}
  } none;
  // The '*' in the first name is what sets the two apart: the first is accepted as a texture
  // resource below, the second is not.
  const TEXTUREID star = add_managed_texture("fx/tex*?Q1", &none), plain = add_managed_texture("fx/plain", &none);
  ASSERT_GT(star, 0);
  ASSERT_LE(star, 0xFFFF);
  GameResource *starRes = (GameResource *)(uintptr_t)star, *plainRes = (GameResource *)(uintptr_t)plain;
  EXPECT_EQ(gameres_ptr_tex_id(starRes), star);
  // 0xFFFF is the largest value that is read as a texture id; one more is taken for an ordinary
  // address and gives 0.
  EXPECT_EQ(gameres_ptr_tex_id((GameResource *)(uintptr_t)0x10000), 0);
  EXPECT_EQ(gameres_ptr_tex_id(nullptr), 0);

  AssertRecorder asserts;
  // Versions 1 and 2 exist. Any other is reported, and here the version afterwards is 1.
  set_gameres_sys_ver(3);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"ver==1||ver==2"});
  EXPECT_EQ(get_gameres_sys_ver(), 1);
  set_gameres_sys_ver(2);
  EXPECT_EQ(get_gameres_sys_ver(), 2);

  FatalRecorder fatals;
  release_gameres_or_texres(starRes); // count 0: logged, nothing released
  EXPECT_EQ(countLines("trying to release_game_resource(") + countLines("tex=fx/tex*?Q1, refCount=0"), 2);
  game_resource_add_ref(starRes);
  EXPECT_EQ(get_managed_texture_refcount(star, -1), 1);
  release_gameres_or_texres(starRes);
  EXPECT_EQ(get_managed_texture_refcount(star, -1), 0);
  EXPECT_TRUE(fatals.empty());

  // A texture id without '*' is strange, and no factory knows it.
  game_resource_add_ref(plainRes);
  EXPECT_EQ(countLines("strange game_resource_add_ref("), 1);
  EXPECT_EQ(countLines(", name=fx/plain"), 1);
  EXPECT_EQ(fatals.messages().size(), 1u);
  EXPECT_EQ(get_managed_texture_refcount(plain, -1), 0);
  // The factory of both textures is a local of this test, so they have to leave the texture
  // manager before it goes.
  unregister_managed_tex(star);
  unregister_managed_tex(plain);
}

TEST_F(GameResTest, FreeingInStepsAndTheReset)
{
  // Static because the lambdas below capture nothing and can still change these.
  static int64_t ticks = 0;
  static int sleeps = 0;
  set_ref_time_source([] { return ticks; });
  // Time moves by sleeping alone, at 100000 ticks per ms. One pause of 30 ms adds 3000000 ticks,
  // and three pauses make exactly the 90 ms expected in the log.
  set_sleep_source(
      [](int ms)
      {
        sleeps++;
        ticks += int64_t(ms) * 100000;
      });
  // With nothing loaded the unload still runs and logs its start and end.
  free_unused_game_resources_mt();
  EXPECT_EQ(countLines("GRP unload - start"), 1);
  EXPECT_EQ(countLines("GRP unload - end"), 1);

  scanGameResPack(pack("a.grp", two_classes()).c_str());
  // This reference is kept on purpose: "fx/one" has to survive the stepwise freeing and then go
  // with the reset.
  ASSERT_NE(get_game_resource_ex(gameres_handle("fx/one"), FX), nullptr);
  ASSERT_NE(get_game_resource_ex(gameres_handle("other/two"), OTHER), nullptr);
  release_game_resource(gameres_handle("other/two"));
  EXPECT_EQ(fx.games.size(), 2u); // the pack made fx/alias too
  // One resource a step, the last factory first, 30 ms between steps.
  sleeps = 0;
  free_unused_game_resources_mt();
  EXPECT_EQ(other.events.back(), "free real Other/Two");
  // "fx/one" is left, because it is still in use.
  EXPECT_EQ(fx.games.size(), 1u);
  EXPECT_EQ(sleeps, 3); // other/two, its real one, fx/alias
  EXPECT_EQ(countLines("GRP unloaded: 90 ms, 1 frame (90 ms per frame)"), 1);
  set_ref_time_source(nullptr);
  set_sleep_source(nullptr);

  // Unlike freeing, the reset also takes what is in use. Names and packs go too, while the
  // factories themselves stay registered.
  reset_game_resources();
  EXPECT_EQ(fx.resetCalls, 1);
  EXPECT_EQ(other.resetCalls, 1);
  EXPECT_TRUE(fx.games.empty());
  EXPECT_EQ(gameresprivate::resNameMap.nameCount(), 0);
  EXPECT_EQ(gameresprivate::packInfo.size(), 0);
  EXPECT_EQ(find_gameres_factory(FX), &fx);
  // The name is known to no pack any more, so the factory isn't asked to make anything.
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/one"), FX), nullptr);
}

TEST(GameResNames, ThreadsAddingNamesGetDenseIds)
{
  ZarvoGameResNames m;
  constexpr int THREADS = 4, EACH = 2000;
  std::atomic<int> go{0};
  std::vector<std::thread> t;
  std::vector<std::vector<int>> ids(THREADS, std::vector<int>(EACH));
  // Each thread writes to its own row of ids, so the results need no lock. k is captured by value,
  // since the loop goes on changing it while the threads run.
  for (int k = 0; k < THREADS; k++)
    t.emplace_back(
        [&, k]
        {
          while (!go) std::this_thread::yield();
          // Half the names are shared by every thread, in another case each.
          for (int i = 0; i < EACH; i++)
          {
            std::string n = i % 2 ? "own" + std::to_string(k) + "/" + std::to_string(i) : "Shared/" + std::to_string(i);
            // Odd threads spell the shared names in capitals; they must still get the ids that the
            // even threads got.
            if (k % 2 && i % 2 == 0) n = "SHARED/" + std::to_string(i);
            // Mixes batch insertions with single ones. These positions are all even, so it is
            // shared names that are added this way.
            if (i % 100 == 0)
            {
              const char *one = n.c_str();
              m.addNameIds(&one, 1, &ids[k][i]);
            }
            else
              ids[k][i] = m.addNameId(n.c_str());
          }
        });
  go = 1;
  for (auto &th : t) th.join();
  // 4 * 2000 / 2 = 4000 names of the threads' own and 2000 / 2 = 1000 shared ones, 5000 in all.
  const int total = THREADS * EACH / 2 + EACH / 2;
  ASSERT_EQ(m.nameCount(), total);
  std::set<int> seen;
  // Dense means that each id from 0 to 4999 has a name and that this name leads back to the same
  // id.
  for (int id = 0; id < total; id++)
  {
    const char *n = m.getNameSlow(id);
    ASSERT_NE(n, nullptr) << id;
    EXPECT_EQ(m.getNameId(n), id);
    seen.insert(id);
  }
  for (int i = 0; i < EACH; i += 2)
    for (int k = 1; k < THREADS; k++) EXPECT_EQ(ids[k][i], ids[0][i]);
  EXPECT_EQ((int)seen.size(), total);
}

TEST(GameResNames, ABatchGivesTheIdsOfSingleInsertionsInOneMerge)
{
  ZarvoGameResNames batch, single;
  const char *first[] = {"m", "b", nullptr, "B", "z"};
  const char *second[] = {"a", "M", "c", "a", "y"};
  int ids[5];
  batch.addNameIds(first, 5, ids);
  // "m" gets 0 and "b" 1; null gives -1 and uses up no id; "B" repeats "b", so "z" gets 2.
  EXPECT_EQ(std::vector<int>(ids, ids + 5), (std::vector<int>{0, 1, -1, 1, 2}));
  batch.addNameIds(second, 5, ids);
  // Ids continue at 3 with "a". "M" finds the 0 of the first batch, "c" gets 4, the second "a"
  // repeats 3, and "y" gets 5.
  EXPECT_EQ(std::vector<int>(ids, ids + 5), (std::vector<int>{3, 0, 4, 3, 5}));
  for (const char *n : first) single.addNameId(n);
  for (const char *n : second) single.addNameId(n);
  ASSERT_EQ(batch.nameCount(), single.nameCount());
  for (int i = 0; i < batch.nameCount(); i++)
  {
    // Compared entry by entry, so the order in the index has to agree as well as the ids.
    EXPECT_STREQ(batch.getEntry(i).name, single.getEntry(i).name);
    EXPECT_EQ(batch.getEntry(i).id, single.getEntry(i).id);
  }
}

TEST(GameResNames, LookupsIgnoreCaseAcrossGrowthRepackAndReset)
{
  ZarvoGameResNames m;
  for (int i = 0; i < 300; i++) m.addNameId(("Fx/Name_" + std::to_string(i)).c_str()); // the index grows several times
  EXPECT_EQ(m.getNameId("fx/name_0"), 0);
  EXPECT_EQ(m.getNameId("FX/NAME_299"), 299);
  EXPECT_EQ(m.getNameId("fx/name_300"), -1);
  EXPECT_EQ(m.getNameId(nullptr), -1);
  EXPECT_EQ(m.addNameId("FX/NAME_7"), 7);
  // The first bytes differ by 0x20, as an ASCII capital and its small letter do. Folding them
  // would give both names one id.
  const char *high[] = {"\xC4rger", "\xE4rger"}; // bytes above 127 compare as they are
  int ids[2];
  m.addNameIds(high, 2, ids);
  EXPECT_NE(ids[0], ids[1]);
  m.repack();
  EXPECT_EQ(m.getNameId("fx/NAME_150"), 150);
  EXPECT_EQ(m.getNameId("\xC4rger"), ids[0]);

  // A list looked up at once: in its entry order, whichever way it sorts.
  for (bool ignoreCase : {true, false})
  {
    FastNameMap list(tmpmem, ignoreCase);
    // The list sorts its entries, so their order may differ from the order added here, and it
    // depends on ignoreCase. "none" isn't in the map and covers a miss.
    for (const char *n : {"fx/name_5", "FX/NAME_250", "none", "fx/Name_17"}) list.addNameId(n, list.nameCount());
    std::vector<int> got(list.nameCount());
    m.findIds(list, got.data());
    for (int i = 0; i < list.nameCount(); i++) EXPECT_EQ(got[i], m.getNameId(list.getEntry(i).name)) << list.getEntry(i).name;
  }
  m.reset();
  EXPECT_EQ(m.getNameId("fx/name_0"), -1);
  // Numbering starts at 0 again after the reset.
  EXPECT_EQ(m.addNameId("again"), 0);
  EXPECT_EQ(m.getNameId("AGAIN"), 0);
}

TEST_F(GameResTest, GettingByNameAndClassMatchesTheHandleConversion)
{
  // Each case fetched once without a handle hook and once with one that
  // declines, so that the conversion of aux_game_res_handle_to_id runs.
  scanGameResPack(pack("a.grp", two_classes()).c_str());
  static std::vector<int> seen; // the ids the resource hook is asked for
  // Notes the id and declines, so the ordinary path still makes the resource.
  gamereshooks::on_get_game_resource = [](int id, const gamereshooks::FactoryList &, GameResource *&)
  {
    seen.push_back(id);
    return false;
  };
  const std::vector<std::pair<const char *, unsigned>> cases = {
      {"fx/one", FX},       {"FX/ALIAS", FX}, {"fx/one", OTHER},          {"fx/one", 0}, {"fx/one", 0xFFFFFFFFu},
      {"Other/Two", OTHER}, {"new/name", FX}, {"nofactory", 0x4E4F4E45u}, {"", FX},      {nullptr, FX},
  };
  auto run = [&]
  {
    std::vector<std::pair<int, bool>> r;
    for (auto &c : cases)
    {
      seen.clear();
      GameResource *got = get_game_resource_ex(gameres_handle(c.first), c.second);
      // -2 marks a get for which the hook wasn't asked exactly once. An expected -1 therefore
      // means that it was asked, and with -1.
      r.emplace_back(seen.size() == 1 ? seen[0] : -2, got != nullptr);
      if (got) release_game_resource(got);
    }
    return r;
  };
  const auto plain = run();
  // Declines each handle, so the ids should come out as they do without a hook.
  gamereshooks::resolve_res_handle = [](GameResHandle, unsigned, int &) { return false; };
  const auto hooked = run();
  // Both hooks are global; they are cleared before the checks.
  gamereshooks::resolve_res_handle = nullptr;
  gamereshooks::on_get_game_resource = nullptr;
  EXPECT_EQ(plain, hooked);
  const int one = id_of("fx/one"), alias = id_of("fx/alias");
  EXPECT_EQ(plain[0], std::make_pair(one, true));
  EXPECT_EQ(plain[1], std::make_pair(alias, true));
  // A name with another resource class gives id -1, as if it didn't exist, whereas for the class
  // values 0 and 0xFFFFFFFF in the next two cases the id is found and just the get fails.
  EXPECT_EQ(plain[2], std::make_pair(-1, false));  // another class
  EXPECT_EQ(plain[3], std::make_pair(one, false)); // 0 matches nothing
  EXPECT_EQ(plain[4], std::make_pair(one, false));
  EXPECT_EQ(plain[5].second, true);
  EXPECT_EQ(plain[6], std::make_pair(-1, false));
  EXPECT_EQ(plain[8], std::make_pair(-1, false));
  EXPECT_EQ(plain[9], std::make_pair(-1, false));
}
