// Shader blocks: the block state word, the layer operations, the block
// programs (a static part recorded once into a state block of the block's
// own and applied on every set, then the dynamic part run at once) and the
// table of those recorded states.
//
// A layer's null block gives its bits' value when nothing is set there and
// the mask that tells which blocks belong to it. A dump without a higher
// layer's null block simply has no such layer to reset.
#include <shaders/shaderBlock.h>

#include "scriptSMat.h"
#include "shStateBlock.h"

#include <shaders/shOpcode.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderDbg.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <util/str.h>

#include <string.h>

using namespace shaderbindump;
using namespace shaderopcode;

bool shaderbindump::autoBlockStateWordChange = false;

namespace
{
// -1 means no block is current on that layer. Only set_block_on and reset_layer write this array,
// and getBlock reads it back.
int cur_block[MAX_BLOCK_LAYERS] = {-1, -1, -1};
// Per block: its recorded state, or null; bit 0 set: record again first.
Tab<uintptr_t> block_state_blocks(inimem);

// Zero when the dump has no block array, so the loops over blocks below do nothing and ids fail
// their range check.
int block_count()
{
  return shBinDump.blocks.p ? shBinDump.blockNames.size() : 0;
}
const ShaderBlock &block(int id)
{
  return shBinDump.blocks.p[id];
}
const char *block_name(int id)
{
  const int n = block(id).nameId;
  return n >= 0 && n < shBinDump.blockNames.size() ? shBinDump.blockNames[n].p : "unknown block";
}
bool layer_ok(int layer)
{
  // A bad layer and a layer without a null block both assert and give false. Where the assert lets
  // execution go on, callers skip the step that would read nullBlock[layer].
  if (layer < 0 || layer >= 3)
  {
    ZAR_ASSERT_FAIL("layer>=0 && layer<shaderbindump::MAX_BLOCK_LAYERS");
    return false;
  }
  if (!nullBlock[layer])
  {
    ZAR_ASSERT_FAIL("nullBlock[layer]");
    return false;
  }
  return true;
}
bool supports(const ShaderBlock &b, unsigned word)
{
  // A block with no required bits fits any state word. Otherwise the masked word must be in the
  // list ended by 0xFFFF: mask 0x00F0 turns word 0x1234 into 0x0030, so the list has to hold
  // 0x0030. A null list matches nothing.
  if (!b.requiredMask) return true;
  const uint16_t w = uint16_t(word & b.requiredMask);
  for (const uint16_t *s = b.supportedWords.p; s && *s != 0xFFFF; s++)
    if (*s == w) return true;
  return false;
}
const char *decoded_name(unsigned word, int layer)
{
  const int id = ShaderGlobal::decodeBlock(word, layer);
  return id < 0 ? "NULL" : block_name(id);
}

void reset_layer(int layer)
{
  // Layers above the given one go with it: a reset of layer 1 clears 1 and 2 and leaves 0 alone.
  // Only bits under each null block's mask change in the state word.
  for (int l = layer; l < 3; l++) cur_block[l] = -1;
  for (int l = layer; l < 3; l++)
    if (nullBlock[l]) blockStateWord = (blockStateWord & ~unsigned(nullBlock[l]->layerMask)) | nullBlock[l]->layerValue;
}

// Allocates the state and its variable storage as one piece, so a single free releases both. The
// caller must have checked that code[1] is a SHCOD_STATIC_BLOCK header, since counts and bases are
// unpacked from that word and the next.
ShaderStateBlock *make_block_state(GenSlice<const int> code)
{
  ShaderStateBlock proto;
  proto.setDefaults();
  const uint32_t w1 = (uint32_t)code[1], w2 = (uint32_t)code[2];
  // For example, a word of 0x020301xx gives 1 texture, 3 vertex constants and 2 pixel constants.
  // The low byte is left out.
  proto.texCount = (w1 >> 8) & 0xFF, proto.vsCount = (w1 >> 16) & 0xFF, proto.psCount = w1 >> 24;
  proto.psBase = uint8_t(w2), proto.vsBase = uint8_t(w2 >> 8), proto.texBase = uint8_t(w2 >> 16);
  const size_t size = proto.getVarsSize();
  ShaderStateBlock *sb = (ShaderStateBlock *)midmem->alloc(sizeof(ShaderStateBlock) + size);
  *sb = proto;
  memset(sb + 1, 0, size);
  // The arrays follow the header in the order textures, vertex constants, pixel constants. With 1
  // texture and 3 vertex constants they start 0, 8 and 56 bytes after it, as a constant takes four
  // floats.
  sb->textures = (BaseTexture **)(sb + 1);
  sb->vsConsts = (float *)((char *)(sb + 1) + sb->texCount * 8);
  sb->psConsts = sb->vsConsts + 4 * sb->vsCount;
  // exec_block refuses to apply a state whose count is below 1.
  sb->refCount = 1;
  return sb;
}

void free_block_state(uintptr_t slot)
{
  // Bit 0 of a slot is the "record again" flag and not part of the address, so it has to be masked
  // off before the pointer is used.
  ShaderStateBlock *sb = (ShaderStateBlock *)(slot & ~uintptr_t(1));
  if (!sb) return;
  sb->freeTexArrays();
  midmem->free(sb);
}

void exec_block(int id)
{
  const ShaderBlock &b = block(id);
  if (b.stcodeId < 0 || b.stcodeId >= shBinDump.stcode.size()) return;
  const PatchableSlice<int> &prog = shBinDump.stcode[b.stcodeId];
  GenSlice<const int> code(prog.data, prog.num);
  // Messages name the block whose program this is.
  const char *name = "unknown block";
  // Blocks may share a program. The first one in the table that uses it supplies the name, while
  // the recorded state below is still kept per block id.
  for (int i = 0; i < block_count(); i++)
    if (block(i).stcodeId == b.stcodeId)
    {
      name = block_name(i);
      break;
    }
  int from = 0;
  // Without a leading length word, from stays 0 and the whole program runs as the dynamic part.
  if (code.size() && getOp(code[0]) == SHCOD_BLK_ICODE_LEN)
  {
    const int n = getOp1p1(code[0]);
    // The length does not count its own word: n = 5 puts the dynamic part at word 6. It is cut to
    // the program size, so a 4-word program gives 4.
    from = 1 + n < code.size() ? 1 + n : code.size();
    // The dump was checked instruction by instruction from word 0: a part
    // that ends inside an instruction would run words nobody checked.
    int k = 1;
    while (k < from) k += insnWords(code[k]);
    if (k != from)
    {
      logerr("%s: block program's static part ends inside an instruction (word %d)", name, from);
      return;
    }
    if (n >= 2 && getOp(code[1]) == SHCOD_STATIC_BLOCK)
    {
      if (block_state_blocks.size() < block_count()) block_state_blocks.resize(block_count());
      uintptr_t &slot = block_state_blocks[id];
      // A new state starts with bit 0 set, which sends it through the recording step below before
      // its first apply.
      if (!slot) slot = uintptr_t(make_block_state(code)) | 1;
      ShaderStateBlock *sb = (ShaderStateBlock *)(slot & ~uintptr_t(1));
      bool ready = true;
      if (slot & 1)
      {
        // Bit 0 is cleared only on success. After a failure the state is not applied, and the next
        // set of this block tries to record it again.
        ready = shaders_internal::record_state_block(*sb, code, 1, from, nullptr, name);
        if (ready)
          slot &= ~uintptr_t(1);
        else
          logerr("%s: block program names a constant or texture outside its state block", name);
      }
      if (ready)
      {
        if (sb->refCount < 1)
          ZAR_FATAL("trying to apply deleted/broken state block, refCount = %d", sb->refCount);
        else
          sb->apply();
      }
    }
  }
  // Runs on each set, after the recorded state has been applied, and also when recording failed.
  shaders_internal::exec_block_dynamic(code, from, name);
}

// Steps of setBlock from the compatibility check on, for a block of `layer`.
void set_block_on(int id, int layer)
{
  const ShaderBlock &b = block(id);
  if (!supports(b, blockStateWord))
    ZAR_FATAL("block <%s> cannot be set when stateWord=%04X\n\ncurrent blocks=(%s:%s:%s)\n", block_name(id),
              blockStateWord & 0xFFFF, decoded_name(blockStateWord, 0), decoded_name(blockStateWord, 1),
              decoded_name(blockStateWord, 2));
  // Only the block's own layer bits are replaced: word 0x0012 with mask 0x00F0 and value 0x0030
  // becomes 0x0032. This comes before the block program runs.
  blockStateWord = (blockStateWord & ~unsigned(b.layerMask)) | b.layerValue;
  if (b.stcodeId != -1) exec_block(id);
  if (layer >= 0 && layer < 3) cur_block[layer] = id;
  for (int l = 0; l < 3; l++)
    if (nullBlock[l] && nullBlock[l]->layerMask > b.layerMask) blockStateWord |= nullBlock[l]->layerMask;
}
} // namespace

int ShaderGlobal::getBlockId(const char *name, int layer)
{
  // A binary search, so blockNames must stay sorted. The index found there is used directly as the
  // block id.
  const int id = mapbinarysearch::bfindStrId(
      GenSlice<const PatchablePtr<const char>>(shBinDump.blockNames.data, shBinDump.blockNames.num), name);
  if (id < 0 || !shBinDump.blocks.p) return -1;
  // Membership of a layer is decided by equal masks. Passing -1 as the layer skips the check.
  if (layer != -1 && layer_ok(layer) && nullBlock[layer]->layerMask != block(id).layerMask)
    ZAR_FATAL("block <%s> doesn't belong to layer #%d, block mask=%04X, required=%04X", name, layer, block(id).layerMask,
              nullBlock[layer]->layerMask);
  if (!block_state_blocks.size() && block_count())
  {
    block_state_blocks.resize(block_count());
    for (uintptr_t &s : block_state_blocks) s = 0;
  }
  return id;
}

int ShaderGlobal::getBlock(int layer)
{
  if (!shBinDump.blocks.p || layer < 0 || layer >= 3) return -1;
  return cur_block[layer];
}

void ShaderGlobal::setBlock(int id, int layer, bool invalidate)
{
  if (!shBinDump.blocks.p) return;
  // Done before anything else changes, and for resets as well as for sets.
  if (invalidate) ShaderElement::invalidate_cached_state_block();
  if (id < 0)
  {
    // A reset needs a real layer. With -1 here layer_ok fails and nothing is reset.
    if (layer_ok(layer)) reset_layer(layer);
    return;
  }
  if (id >= block_count())
  {
    ZAR_ASSERTF_FAIL("0", "block id %d past the table", id);
    return;
  }
  set_block_on(id, layer);
  // Layer -1 sets a block without recording it in cur_block, so there is no layer to compare its
  // mask with.
  if (layer == -1) return;
  if (layer < 0 || layer > 2)
    ZAR_FATAL("shader block layer is invalid = %d", layer);
  else if (!nullBlock[layer])
    ZAR_FATAL("shader block no nullblock in layer = %d", layer);
  else if (nullBlock[layer]->layerMask != block(id).layerMask)
    ZAR_FATAL("block <%s> doesn't belong to layer #%d, block mask=%04X, required=%04X", block_name(id), layer,
              block(id).layerMask, nullBlock[layer]->layerMask);
}

void ShaderGlobal::invalidateBlockCache(int id)
{
  // An empty slot must stay 0. Flagging it would make it 1, which exec_block would take for an
  // existing state and then mask down to a null pointer.
  if (id < 0 || id >= block_state_blocks.size() || !block_state_blocks[id]) return;
  block_state_blocks[id] |= 1;
}

bool ShaderGlobal::checkBlockCompatible(int id, int layer)
{
  // A negative id stands for a reset, which has no requirements on the state word.
  if (id < 0) return true;
  if (id >= block_count()) return false;
  if (layer != -1 && layer_ok(layer) && nullBlock[layer]->layerMask != block(id).layerMask) return false;
  return supports(block(id), blockStateWord);
}

unsigned ShaderGlobal::getCurBlockStateWord()
{
  return blockStateWord;
}

int ShaderGlobal::decodeBlock(unsigned word, int layer)
{
  if (layer < 0 || layer >= 3)
  {
    ZAR_ASSERT_FAIL("layer>=0 && layer<shaderbindump::MAX_BLOCK_LAYERS");
    return -2;
  }
  const ShaderBlock *nb = nullBlock[layer];
  if (!nb) return -2;
  // Results below zero differ: -1 is the layer's null value, -2 a bad layer or one without a null
  // block, -3 bits that match no block. decoded_name prints all three as "NULL".
  if ((word & nb->layerMask) == nb->layerValue) return -1;
  for (int i = 0; i < block_count(); i++)
    if (block(i).layerMask == nb->layerMask && block(i).layerValue == (word & nb->layerMask)) return i;
  return -3;
}

bool ShaderGlobal::enableAutoBlockChange(bool enable)
{
  // The old setting is returned so that a caller can put it back afterwards.
  const bool was = autoBlockStateWordChange;
  autoBlockStateWordChange = enable;
  return was;
}

void ShaderGlobal::changeStateWord(unsigned word)
{
  // Goes from the lowest layer up because set_block_on can also alter the bits of higher layers.
  // Each layer is therefore compared with the word as the earlier steps left it.
  for (int l = 0; l < 3; l++)
  {
    const ShaderBlock *nb = nullBlock[l];
    if (!nb) return;
    const unsigned m = nb->layerMask;
    if ((blockStateWord & m) == (word & m)) continue;
    if ((word & m) == nb->layerValue)
    {
      // reset_layer also covers the layers above, so the walk ends here.
      reset_layer(l);
      return;
    }
    for (int i = 0; i < block_count(); i++)
      if (block(i).layerMask == m && block(i).layerValue == (word & m))
      {
        set_block_on(i, l);
        break;
      }
  }
}

void shaders_internal::close_shader_block_stateblocks(bool free_table)
{
  // Slots are zeroed even when the table is kept, so the next set of a block builds and records a
  // new state instead of using freed memory.
  for (uintptr_t &s : block_state_blocks)
  {
    free_block_state(s);
    s = 0;
  }
  if (free_table) block_state_blocks.reset();
}

bool ScriptedShaderElement::checkBlockStateWord()
{
  // The list belongs to the current dynamic variant. No variant or no support table leaves it
  // null, which the code below treats like an empty list.
  const uint16_t *list = code->blockSupport.p && curVariant >= 0 ? code->blockSupport.p[curVariant].p : nullptr;
  for (const uint16_t *s = list; s && *s != 0xFFFF; s++)
    if (*s == uint16_t(blockStateWord)) return true;
  if (autoBlockStateWordChange)
  {
    // The first supported word is the one switched to. With an empty list all layers are reset,
    // starting from layer 0.
    if (list && *list != 0xFFFF)
      ShaderGlobal::changeStateWord(*list);
    else
      ShaderGlobal::setBlock(-1, 0, true);
    return true;
  }
  // The caller must hold the lock. It is released around the fatal message and taken again before
  // the dump and the return.
  lock.unlock();
  ZAR_FATAL("shader <%s>[S:%d/D:%d] doesn't support stateWord=%04X\n\ncurrent blocks=(%s:%s:%s)\n(skip this for dump "
            "shaderInfo (could take a while))\n",
            shClass->name.p, int(code - shClass->code.data), curVariant, blockStateWord & 0xFFFF, decoded_name(blockStateWord, 0),
            decoded_name(blockStateWord, 1), decoded_name(blockStateWord, 2));
  lock.lock();
  dumpShaderInfo(*shClass);
  return false;
}
