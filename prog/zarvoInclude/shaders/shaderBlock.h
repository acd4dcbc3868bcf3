// Shader blocks: named bundles of frame, scene and object state (layers 0,
// 1, 2) defined by the dump. Setting one runs its program and records it in
// the block state word, which render elements compare with the block
// combinations their variants were made for.
#pragma once

namespace shaderbindump
{
enum
{
  MAX_BLOCK_LAYERS = 3,
};
// When set, an element whose variants do not support the current state word
// switches the blocks instead of failing.
extern bool autoBlockStateWordChange;
} // namespace shaderbindump

namespace ShaderGlobal
{
// -1 for an unknown name; a known block on another layer is fatal
// (layer -1: any layer).
int getBlockId(const char *name, int layer = -1);
// -1 when the dump has no block table.
int getBlock(int layer);
// Block -1 resets the layer and every higher one. Nothing happens without a
// block table.
void setBlock(int block_id, int layer, bool invalidate_cached_stblk = true);
// The block's state is recorded again at its next set.
void invalidateBlockCache(int block_id);
bool checkBlockCompatible(int block_id, int layer);
unsigned getCurBlockStateWord();
// The block the word selects on the layer: -1 its null block, -2 no null
// block, -3 no block matches.
int decodeBlock(unsigned state_word, int layer);
bool enableAutoBlockChange(bool enable);
// Sets, layer by layer, the blocks the word selects.
void changeStateWord(unsigned state_word);
} // namespace ShaderGlobal

namespace shaders_internal
{
// Frees the recorded states of every block; with free_table also the table.
void close_shader_block_stateblocks(bool free_table);
} // namespace shaders_internal
