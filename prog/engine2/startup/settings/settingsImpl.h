// Helpers shared by the settings merge and the settings loader.
#pragma once

class DataBlock;

namespace zgs_settings_detail
{
// Clears the silent flag of the block and of every sub-block.
void clear_silent(DataBlock &b);
// Sub-blocks merged, same-named parameters removed, the new ones appended.
void apply_all(DataBlock &dst, const DataBlock &src);
} // namespace zgs_settings_detail
