// The global file-name map: interning, ids, storage accounting and use from
// several threads at once.
#include <util/fnameMap.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(FnameMap, InternsNamesWithIdsInOrderOfAddition)
{
  // The map is one global shared by the tests, so each clears it first; ids then start again at 0.
  zarvo_fname_map_clear();
  const char *c = zarvo_fname_map_add_fn("c/tex.dds");
  std::string tmp = "c/tex.dds";
  EXPECT_EQ(zarvo_fname_map_add_fn(tmp.c_str()), c) << "the same text, stored once";
  // The caller's buffer is not kept: the map returns a pointer to its own copy, and equal texts
  // give equal pointers.
  EXPECT_NE(c, tmp.c_str());
  // With true a missing name is added, with false it is just looked up. "c/tex.dds" already took
  // id 0, so these two get 1 and 2.
  EXPECT_EQ(zarvo_fname_map_get_fn_id("a", true), 1);
  EXPECT_EQ(zarvo_fname_map_get_fn_id("b", true), 2);
  EXPECT_EQ(zarvo_fname_map_get_fn_id("c/tex.dds", false), 0);
  EXPECT_STREQ(zarvo_fname_map_resolve_id(1), "a");
  EXPECT_EQ(zarvo_fname_map_resolve_id(3), nullptr);
  EXPECT_EQ(zarvo_fname_map_resolve_id(-1), nullptr);
  EXPECT_EQ(zarvo_fname_map_get_fn_id("absent", false), -1);
  EXPECT_EQ(zarvo_fname_map_count(nullptr, nullptr), 3) << "a failed look-up stores nothing";

  // Enough names for the bisecting search, added out of order.
  std::vector<const char *> stored;
  // 37 and 300 have no common factor, so the 300 products modulo 300 are all different: n0, n37,
  // n74 and so on. Each name is added once, out of sorted order.
  for (int i = 0; i < 300; i++) stored.push_back(zarvo_fname_map_add_fn(("n" + std::to_string((i * 37) % 300)).c_str()));
  for (int i = 0; i < 300; i++)
  {
    std::string name = "n" + std::to_string((i * 37) % 300);
    // The pointer taken before the map grew must still be the one returned. Three names came
    // earlier, so the i-th has id 3 + i.
    ASSERT_EQ(zarvo_fname_map_add_fn(name.c_str()), stored[i]);
    ASSERT_EQ(zarvo_fname_map_get_fn_id(name.c_str(), false), 3 + i);
    ASSERT_STREQ(zarvo_fname_map_resolve_id(3 + i), name.c_str());
  }
  // "m" falls between "c/tex.dds" and "n0", and "z" lies past the last name, so a miss is tried
  // inside the range and beyond it.
  EXPECT_EQ(zarvo_fname_map_get_fn_id("m", false), -1);
  EXPECT_EQ(zarvo_fname_map_get_fn_id("z", false), -1);
}

TEST(FnameMap, StorageAndClear)
{
  zarvo_fname_map_clear();
  // Starting at -1 proves that the call writes both values, even when the result is zero.
  int alloc = -1, used = -1;
  EXPECT_EQ(zarvo_fname_map_count(&alloc, &used), 0);
  // An empty map still reports 48 bytes, which is why 48 appears again in the sum below.
  EXPECT_EQ(alloc, 48);
  EXPECT_EQ(used, 0);

  const char *first = zarvo_fname_map_add_fn("abc");
  zarvo_fname_map_count(&alloc, &used);
  // "abc" takes 4 bytes with its terminator, and each name adds 16 more to the used figure.
  EXPECT_EQ(used, 4 + 16);
  EXPECT_GE(alloc, 2048 + 16 + 32 * 16 + 48);
  const int oneName = alloc;

  // A name longer than a page gets a page of its own; stored texts stay put.
  std::string big(3000, 'x');
  const char *b = zarvo_fname_map_add_fn(big.c_str());
  EXPECT_EQ(std::string(b), big);
  zarvo_fname_map_count(&alloc, &used);
  EXPECT_EQ(used, 4 + 3001 + 2 * 16);
  EXPECT_GE(alloc, oneName + 3001 + 1 + 16);
  EXPECT_STREQ(first, "abc");
  // Short names still fill the first page.
  const char *d = zarvo_fname_map_add_fn("d");
  // Texts are packed without alignment: "abc" and its terminator fill 4 bytes, so "d" starts right
  // behind them, although a larger name came in between.
  EXPECT_EQ(d, first + 4);

  zarvo_fname_map_clear();
  EXPECT_EQ(zarvo_fname_map_count(nullptr, nullptr), 0);
  EXPECT_EQ(zarvo_fname_map_resolve_id(0), nullptr);
  EXPECT_EQ(zarvo_fname_map_get_fn_id("abc", false), -1);
  EXPECT_EQ(zarvo_fname_map_get_fn_id("new", true), 0);
}

TEST(FnameMap, SeveralThreadsAgreeOnEveryName)
{
  zarvo_fname_map_clear();
  constexpr int kThreads = 4, kNames = 2000;
  // Rows are sized before the threads start and each thread writes to its own row, so the results
  // need no lock.
  std::vector<std::vector<const char *>> got(kThreads, std::vector<const char *>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back(
        [t, &got]
        {
          // Each thread walks the same names from another starting point.
          for (int i = 0; i < kNames; i++)
          {
            // The threads start at 0, 500, 1000 and 1500 and wrap round, so each covers all names,
            // and the first request for a name can come from different threads.
            int n = (i + t * 500) % kNames;
            std::string name = "res/" + std::to_string(n) + ".tex";
            // Threads 1 and 3 add the name directly, while 0 and 2 take an id and resolve it. Both
            // ways must end at the same stored pointer.
            got[t][n] = t % 2 ? zarvo_fname_map_add_fn(name.c_str())
                              : zarvo_fname_map_resolve_id(zarvo_fname_map_get_fn_id(name.c_str(), true));
          }
        });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(zarvo_fname_map_count(nullptr, nullptr), kNames);
  std::set<int> ids;
  for (int n = 0; n < kNames; n++)
  {
    std::string name = "res/" + std::to_string(n) + ".tex";
    for (int t = 0; t < kThreads; t++) ASSERT_EQ(got[t][n], got[0][n]) << name;
    ASSERT_STREQ(got[0][n], name.c_str());
    ids.insert(zarvo_fname_map_get_fn_id(name.c_str(), false));
  }
  // 2000 distinct ids with lowest 0 and highest 1999 leave no gap, so racing additions neither
  // waste an id nor give one out twice.
  EXPECT_EQ(ids.size(), (size_t)kNames);
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), kNames - 1);
}
