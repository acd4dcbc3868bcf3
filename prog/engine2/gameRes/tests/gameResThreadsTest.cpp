// Packs loaded from several threads at once (run under ThreadSanitizer by the
// tsan preset): two threads demand resources of different packs, with finer
// loading letting others into the registry between records, while a third
// gets and releases one resource over and over.
#include "gameResFixture.h"

#include <osApiWrappers/critSec.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using namespace testsupport;
using namespace gamerestest;

using GameResThreads = GameResTest;

TEST_F(GameResThreads, TwoThreadsLoadPacksWhileAThirdGetsAndReleases)
{
  constexpr int PACKS = 6, EACH = 40;
  auto res = [](int p, int i) { return "t" + std::to_string(p) + "/" + std::to_string(i); };
  for (int p = 0; p < PACKS; p++)
  {
    GrpPackWriter w;
    // Each resource refers to one in the next pack, so loads cross over.
    for (int i = 0; i < EACH; i++) w.addRes(res(p, i), FX, std::string(100 + i, char('a' + p)), {res((p + 1) % PACKS, i)});
    gameresprivate::scanGameResPack(pack("p" + std::to_string(p) + ".grp", w).c_str());
  }
  gameresprivate::finerLoad = true;

  std::atomic<bool> stop{false};
  std::atomic<int> nulls{0};
  auto loader = [&](int first)
  {
    for (int p = first; p < PACKS; p += 2)
      for (int i = 0; i < EACH; i++)
      {
        const std::string n = res(p, i);
        GameResource *r = get_game_resource_ex(gameres_handle(n.c_str()), FX);
        if (!r) nulls++;
        release_game_resource(gameres_handle(n.c_str()));
      }
  };
  std::thread a(loader, 0), b(loader, 1);
  std::thread c(
      [&]
      {
        while (!stop)
        {
          GameResource *r = get_game_resource_ex(gameres_handle("t3/7"), FX);
          if (!r) nulls++;
          release_game_resource(r);
        }
      });
  a.join();
  b.join();
  stop = true;
  c.join();

  EXPECT_EQ(nulls, 0);
  EXPECT_EQ(fx.games.size(), size_t(PACKS * EACH));
  for (int p = 0; p < PACKS; p++) EXPECT_EQ(fx.realData(res(p, 5)), std::string(105, char('a' + p)));
  // Each pack was read once.
  for (int p = 0; p < PACKS; p++) EXPECT_EQ(countLines("loading GRP " + dir.file("p" + std::to_string(p) + ".grp")), 1);
  for (auto &g : fx.games) EXPECT_EQ(g.second->refCount, 0);
}

TEST_F(GameResThreads, TheSectionIsRecursivePerThreadAndTimesOutForOthers)
{
  auto other_enters = [](int timeout_ms)
  {
    bool got = false;
    std::thread t(
        [&]
        {
          got = control_gameres_critical_section(true, timeout_ms);
          if (got) control_gameres_critical_section(false, 0);
          // Leaving without holding it changes nothing for the holder.
          control_gameres_critical_section(false, 0);
        });
    t.join();
    return got;
  };
  static std::vector<std::pair<const char *, int>> reports;
  reports.clear();
  auto *prevHook = zarvo_profiler_reg_lock_time;
  zarvo_profiler_reg_lock_time = [](const char *name, int kind, unsigned) { reports.emplace_back(name, kind); };
  ASSERT_TRUE(control_gameres_critical_section(true, 0));
  ASSERT_TRUE(control_gameres_critical_section(true, 0)); // the same thread again
  zarvo_profiler_reg_lock_time = prevHook;
  EXPECT_EQ(reports.size(), 2u); // every entry, nested or not, as any critical section
  for (auto &r : reports) EXPECT_EQ(r, std::make_pair((const char *)nullptr, 0));

  EXPECT_FALSE(other_enters(0));
  EXPECT_FALSE(other_enters(20));
  control_gameres_critical_section(false, 0);
  EXPECT_FALSE(other_enters(0)); // still held once
  EXPECT_EQ(gameresprivate::grs_full_leave(), 1);
  EXPECT_TRUE(other_enters(10000));
  gameresprivate::grs_reenter(3);
  EXPECT_FALSE(other_enters(0));
  EXPECT_EQ(gameresprivate::grs_full_leave(), 3);
  EXPECT_TRUE(other_enters(10000));
}
