// The launcher's process group: the child starts where and with what it is
// told, and ending the group leaves nothing of it, also of processes that
// ignore SIGTERM or that the leader started.
#include "roadChild.h"

#include <testSupport/pollUntil.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
struct RoadChildTest : testing::Test
{
  fs::path dir = fs::temp_directory_path() / ("roadChild" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string read(const fs::path &p)
  {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(RoadChildTest, StartsInItsFolderWithItsEnvironmentAndOutput)
{
  std::string why;
  const std::string out = (dir / "out").string();
  RoadChild c =
      road_spawn({"/bin/sh", "-c", "echo \"$ROAD_VALUE $(pwd) $(ps -o pgid= $$ | tr -d ' ')\"; read x || echo no input; exit 3"},
                 dir.string(), {{"ROAD_VALUE", "set"}}, out, why);
  ASSERT_GT(c.pid, 0) << why;
  ASSERT_TRUE(road_wait(c, 10000));
  EXPECT_EQ(road_exit_code(c.status), 3);
  EXPECT_EQ(road_exit_text(c.status), "exited with 3");
  EXPECT_EQ(read(out), "set " + fs::canonical(dir).string() + " " + std::to_string(c.pid) + "\nno input\n");
  EXPECT_EQ(road_tail(out, 1), "no input\n");

  RoadChild missing = road_spawn({(dir / "none").string()}, dir.string(), {}, out, why);
  ASSERT_GT(missing.pid, 0);
  ASSERT_TRUE(road_wait(missing, 10000));
  EXPECT_EQ(road_exit_code(missing.status), 127);
  EXPECT_EQ(road_spawn({"/bin/true"}, dir.string(), {}, (dir / "no/such/out").string(), why).pid, -1);
  EXPECT_NE(why.find("cannot open"), std::string::npos);
}

TEST_F(RoadChildTest, EndingTheGroupLeavesNothing)
{
  struct Case
  {
    const char *script;
    bool ignoresTerm;
  };
  const Case cases[] = {
      {"sleep 60 & sleep 60 & echo started; wait", false},
      // Deaf to SIGTERM, leader and the child it started: SIGKILL after the grace.
      {"trap '' TERM; sleep 60 & echo started; while :; do sleep 1; done", true},
      // The leader gone, its child left in the group.
      {"trap '' TERM; (trap '' TERM; exec sleep 60) & echo started; exit 0", true},
  };
  for (const Case &k : cases)
  {
    SCOPED_TRACE(k.script);
    std::string why;
    const fs::path out = dir / "out";
    fs::remove(out);
    RoadChild c = road_spawn({"/bin/sh", "-c", k.script}, dir.string(), {}, out.string(), why);
    ASSERT_GT(c.pid, 0) << why;
    ASSERT_TRUE(testsupport::poll_until([&] { return read(out) == "started\n"; }));
    ASSERT_TRUE(road_group_alive(c.pid));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(road_end_group(c, 500));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(road_group_alive(c.pid));
    EXPECT_TRUE(c.reaped);
    if (k.ignoresTerm)
    {
      EXPECT_GE(s, 0.5);
    }
  }
}
} // namespace
