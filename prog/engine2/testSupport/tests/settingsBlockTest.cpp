// The settings block: installed while it lives, the one before it put back
// (so nested blocks take turns), and text that does not parse a failure.
#include <testSupport/settingsBlock.h>

#include <coreUtil/settings.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using testsupport::SettingsBlock;

TEST(SettingsBlock, InstallsItsBlockAndPutsThePreviousBack)
{
  ASSERT_EQ(zgs_get_settings(), nullptr);
  {
    SettingsBlock outer("video{resolution:t=\"800 x 600\";}");
    ASSERT_EQ(zgs_get_settings(), &outer.blk);
    const DataBlock *video = zgs_get_settings()->getBlockByName("video");
    ASSERT_NE(video, nullptr);
    EXPECT_STREQ(video->getStr("resolution", ""), "800 x 600");
    {
      SettingsBlock inner;
      inner.blk.addNewBlock("texStreaming")->setBool("enableStreaming", false);
      EXPECT_EQ(zgs_get_settings(), &inner.blk);
      const DataBlock *tex = zgs_get_settings()->getBlockByName("texStreaming");
      ASSERT_NE(tex, nullptr);
      EXPECT_FALSE(tex->getBool("enableStreaming", true));
    }
    EXPECT_EQ(zgs_get_settings(), &outer.blk);
  }
  EXPECT_EQ(zgs_get_settings(), nullptr);
}

TEST(SettingsBlock, TextThatDoesNotParseFailsTheTest)
{
  EXPECT_NONFATAL_FAILURE(SettingsBlock broken("video{resolution:t=\"800 x 600\";"), "settings text does not parse");
  EXPECT_EQ(zgs_get_settings(), nullptr);
  EXPECT_TRUE(DataBlock::fatalOnLoadFailed) << "other loads stay fatal";
}
