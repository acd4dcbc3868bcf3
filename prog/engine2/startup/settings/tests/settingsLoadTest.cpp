#include <startup/settingsBlk.h>

#include <ioSys/dataBlock.h>
#include <ioSys/zar_dataBlockUtils.h>
#include <osApiWrappers/localConv.h>
#include <startup/globals.h>
#include <testSupport/commandLine.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::CommandLine;
using testsupport::LogRecorder;

namespace
{
struct SettingsLoad : testing::Test
{
  void SetUp() override
  {
    zd_init_local_conv();
    zgs_settings_blk().reset();
  }
  void TearDown() override { zgs_settings_blk().reset(); }
};
} // namespace

TEST_F(SettingsLoad, CommandLineOverrides)
{
  CommandLine cl({"-config:graphics/video/mode:t=windowed", "-config:a/b/c:i=5", "-config:novalue", "-config:a//b/d:t=x/y",
                  "-config:bad:i=notanint", "-other", "-config", "k:b=yes"});
  DataBlock target;
  LogRecorder log({LOGLEVEL_WARN, LOGLEVEL_DEBUG});
  zgs_apply_command_line_to_config(&target);
  const DataBlock *video =
      target.getBlockByName("graphics") ? target.getBlockByName("graphics")->getBlockByName("video") : nullptr;
  ASSERT_NE(video, nullptr);
  EXPECT_STREQ(video->getStr("mode", ""), "windowed");
  const DataBlock *b = target.getBlockByName("a") ? target.getBlockByName("a")->getBlockByName("b") : nullptr;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getInt("c", 0), 5);
  EXPECT_STREQ(b->getStr("d", ""), "x/y");
  EXPECT_TRUE(target.getBool("k", false));
  EXPECT_EQ(target.findParam("bad"), -1);

  EXPECT_TRUE(log.hasText("applied 'graphics/video/mode:t=windowed' to 'config'"));
  EXPECT_TRUE(log.hasText("can't apply 'bad:i=notanint' to 'config'"));
  for (auto &l : log.lines()) EXPECT_EQ(l.text.find("novalue"), std::string::npos) << "a value without '=' is skipped silently";

  EXPECT_FALSE(zgs_apply_command_line_arg_to_blk(&target, "=5", "mine"));
  EXPECT_TRUE(log.hasText("can't apply '=5' to 'mine'"));
}

TEST_F(SettingsLoad, LoaderAppliesConfigFileAndCommandLine)
{
  testsupport::TempDir tmp;
  const std::string &dir = tmp.path;
  tmp.put("settings.blk", "lang:t=\"en\"\nvideo{\n  width:i=800\n}\n");
  tmp.put("config.blk", "video{\n  width:i=1024\n}\n");
  CommandLine cl({"-config:video/height:i=768"});

  zgs_load_settings_blk(true, (dir + "/settings.blk").c_str(), (dir + "/config.blk").c_str());
  DataBlock &s = zgs_settings_blk();
  EXPECT_STREQ(s.getStr("lang", ""), "en");
  EXPECT_EQ(s.getBlockByName("video")->getInt("width", 0), 1024);
  EXPECT_EQ(s.getBlockByName("video")->getInt("height", 0), 768);
  EXPECT_EQ(s.getStr("__settigs_blk_path", ""), dir + "/settings.blk");
  EXPECT_FALSE(s.isSilent());
  EXPECT_FALSE(s.getBlockByName("video")->isSilent());

  // Without a name the stored one is loaded again; a missing config is no error.
  tmp.put("settings.blk", "lang:t=\"de\"\n");
  zgs_load_settings_blk(false, nullptr, (dir + "/missing.blk").c_str());
  EXPECT_STREQ(s.getStr("lang", ""), "de");

  {
    ZarvoSettingsBlkHolder holder;
    EXPECT_EQ(zgs_get_settings(), &s);
    ASSERT_NE(zgs_get_game_params(), nullptr);
    tmp.put("gp.blk", "speed:r=2.5\n");
    zgs_load_game_params_blk((dir + "/gp.blk").c_str());
    EXPECT_FLOAT_EQ(zgs_get_game_params()->getReal("speed", 0), 2.5f);
  }
  EXPECT_EQ(s.paramCount(), 0);
  EXPECT_EQ(zgs_game_params_blk().paramCount(), 0);
}
