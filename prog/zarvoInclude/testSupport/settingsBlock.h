// A settings block for one test: the process's settings (zgs_get_settings)
// while the object lives, and the block installed before it put back when it
// ends. It is read from BLK text, or starts empty and the test fills `blk`;
// text that does not parse is a test failure.
#pragma once

#include <ioSys/dataBlock.h>

#include <string_view>

namespace testsupport
{
class SettingsBlock
{
public:
  explicit SettingsBlock(std::string_view text = {});
  ~SettingsBlock();
  SettingsBlock(const SettingsBlock &) = delete;
  SettingsBlock &operator=(const SettingsBlock &) = delete;

  DataBlock blk;

private:
  DataBlock *prev;
};
} // namespace testsupport
