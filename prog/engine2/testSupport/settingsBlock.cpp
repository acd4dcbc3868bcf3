// The test's settings block.
#include <testSupport/settingsBlock.h>

#include <coreUtil/settings.h>

#include <gtest/gtest.h>

#include <string>

namespace testsupport
{
SettingsBlock::SettingsBlock(std::string_view text) : prev(zgs_get_settings())
{
  if (!text.empty())
  {
    // A typo in the text fails this test, not the whole program.
    const bool fatal = DataBlock::fatalOnLoadFailed;
    DataBlock::fatalOnLoadFailed = false;
    const bool ok = blk.loadText(text.data(), (int)text.size());
    DataBlock::fatalOnLoadFailed = fatal;
    if (!ok) ADD_FAILURE() << "settings text does not parse: " << std::string(text);
  }
  zgs_set_settings(&blk);
}

SettingsBlock::~SettingsBlock()
{
  zgs_set_settings(prev);
}
} // namespace testsupport
