/*
 * Checks how a config block is laid over the global settings block, and that starting the core
 * library again gives a new random seed. The fixture empties the settings before and after its
 * tests, because they share one global block. Its two tests fill that block, build a separate
 * config, pass both through zgs_apply_config_blk and read the result back. One merge is
 * unfiltered; the other obeys the list of allowed overrides held in the settings themselves.
 */
#include <startup/settingsBlk.h>

#include <ioSys/dataBlock.h>
#include <ioSys/zar_dataBlockUtils.h>
#include <osApiWrappers/localConv.h>
#include <startup/globals.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Walks the params by index, because a lookup by name could not show repeats. Params with this
// name must be strings.
std::vector<std::string> strs(const DataBlock &b, const char *name)
{
  std::vector<std::string> r;
  for (int i = 0; i < b.paramCount(); i++)
    if (!strcmp(b.getParamName(i), name)) r.push_back(b.getStr(i));
  return r;
}

struct Settings : testing::Test
{
  void SetUp() override
  {
    zd_init_local_conv();
    zgs_settings_blk().reset();
  }
  void TearDown() override { zgs_settings_blk().reset(); }
};
} // namespace

TEST_F(Settings, MergeReplacesNamedParamsAndMergesBlocks)
{
  DataBlock &s = zgs_settings_blk();
  s.addStr("lang", "en");
  s.addStr("lang", "de");
  s.addInt("keep", 1);
  DataBlock *v = s.addBlock("video");
  v->addInt("width", 800);
  v->addInt("height", 600);

  DataBlock cfg;
  cfg.addStr("lang", "fr");
  cfg.addStr("lang", "it");
  // Only width is given, so the old height of 600 has to survive inside the merged block.
  cfg.addBlock("video")->addInt("width", 1920);
  cfg.addBlock("audio")->addReal("volume", 0.5f);
  zgs_apply_config_blk(cfg, false, true);

  EXPECT_EQ(strs(s, "lang"), (std::vector<std::string>{"fr", "it"})); // repeated stays repeated
  EXPECT_EQ(s.getInt("keep", 0), 1);
  EXPECT_EQ(s.getBlockByName("video")->getInt("width", 0), 1920);
  EXPECT_EQ(s.getBlockByName("video")->getInt("height", 0), 600);
  EXPECT_FLOAT_EQ(s.getBlockByName("audio")->getReal("volume", 0), 0.5f);
  ASSERT_NE(s.getBlockByName("originalConfigBlk"), nullptr);
  EXPECT_EQ(s.getBlockByName("originalConfigBlk")->getBlockByName("video")->getInt("width", 0), 1920);
}

TEST_F(Settings, FilteredMergeAppliesOnlyAllowedOverrides)
{
  DataBlock &s = zgs_settings_blk();
  s.addInt("a", 1);
  s.addInt("b", 1);
  // A param passes when its name is listed here, and a block marked __allow_all_params lets in
  // whatever it holds. The names b and secret are not listed, so they must not get through.
  DataBlock *allowed = s.addBlock("__allowedConfigOverrides");
  allowed->addBool("a", true);
  allowed->addBlock("gfx")->addBool("__allow_all_params", true);

  DataBlock cfg;
  cfg.addBool("__allow_force_apply_all", false);
  cfg.addInt("a", 2);
  cfg.addInt("b", 2);
  cfg.addBlock("gfx")->addStr("mode", "windowed");
  cfg.addBlock("secret")->addInt("x", 1);
  zgs_apply_config_blk(cfg, true, false); // the force flag does not decide
  EXPECT_EQ(s.getInt("a", 0), 2);
  EXPECT_EQ(s.getInt("b", 0), 1);
  EXPECT_STREQ(s.getBlockByName("gfx")->getStr("mode", ""), "windowed");
  EXPECT_EQ(s.getBlockByName("secret"), nullptr);

  // Without the allowed block nothing applies.
  s.removeBlock("__allowedConfigOverrides");
  // The config now differs from the settings again, so the 2 read below can only be left over from
  // the first merge.
  cfg.setInt("a", 3);
  zgs_apply_config_blk(cfg, false, false);
  EXPECT_EQ(s.getInt("a", 0), 2);
}

TEST(CoreInit, SeedsFromTheClock)
{
  g_rnd_seed = 0;
  default_crt_init_core_lib();
  int first = g_rnd_seed;
  default_crt_init_core_lib();
  EXPECT_NE(first, g_rnd_seed);
}
