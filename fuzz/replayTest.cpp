// Replays through its target every input kept under fuzz/regressions/<target>/
// (each once made a target fail and is mended since), and the seeds that
// the system's writers make, which must load without an error line, a
// declined fatal error or a failed check.
#include "fuzzSeeds.h"
#include "fuzzTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

std::vector<zfuzz::Target> &zfuzz::targets()
{
  static std::vector<Target> t;
  return t;
}

bool zfuzz::add_target(const char *name, OneInput run)
{
  targets().push_back({name, run});
  return true;
}

namespace
{
namespace fs = std::filesystem;

const fs::path regressions = ZARVO_FUZZ_REGRESSIONS;

std::vector<std::string> target_names()
{
  std::vector<std::string> names;
  for (const zfuzz::Target &t : zfuzz::targets()) names.push_back(t.name);
  return names;
}

zfuzz::OneInput find_target(const std::string &name)
{
  for (const zfuzz::Target &t : zfuzz::targets())
    if (name == t.name) return t.run;
  return nullptr;
}

void run(zfuzz::OneInput one, const std::string &input)
{
  // A copy of exactly the input's size, as libFuzzer hands it over.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[input.size() ? input.size() : 1]);
  std::copy(input.begin(), input.end(), buf.get());
  EXPECT_EQ(one(buf.get(), input.size()), 0);
}

struct FuzzReplay : ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P(FuzzReplay, KeptInputsRunClean)
{
  zfuzz::OneInput one = find_target(GetParam());
  ASSERT_TRUE(one);
  const fs::path dir = regressions / GetParam();
  if (!fs::is_directory(dir)) return;
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path &f : files)
  {
    SCOPED_TRACE(f.string());
    std::ifstream in(f, std::ios::binary);
    run(one, std::string(std::istreambuf_iterator<char>(in), {}));
  }
}

TEST_P(FuzzReplay, WrittenSeedsLoadCleanly)
{
  zfuzz::OneInput one = find_target(GetParam());
  ASSERT_TRUE(one);
  std::vector<std::string> seeds = zfuzz::seeds_for(GetParam());
  ASSERT_FALSE(seeds.empty());
  for (size_t i = 0; i < seeds.size(); i++)
  {
    SCOPED_TRACE("seed " + std::to_string(i));
    zfuzz::take_complaints();
    run(one, seeds[i]);
    EXPECT_EQ(zfuzz::take_complaints(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(target_names()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

// A folder whose name matches no target would never be replayed.
TEST(FuzzRegressions, EveryFolderNamesATarget)
{
  ASSERT_TRUE(fs::is_directory(regressions));
  for (const auto &e : fs::directory_iterator(regressions))
  {
    if (!e.is_directory()) continue;
    EXPECT_TRUE(find_target(e.path().filename().string())) << e.path();
  }
}
