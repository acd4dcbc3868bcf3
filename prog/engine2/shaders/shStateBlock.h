// Recorded state blocks: the constants, textures and fixed-function states
// a block program produces, kept so that they can be sent again without
// running the program. Elements share them through one engine-wide table
// (ids below 2048, reference counted, equal contents shared); shader blocks
// keep one of their own each, outside the table.
//
// The recording interpreter serves both: an element's block program may
// read its material's values but no global variable or transform; a shader
// block's static part may read globals but no material.
#pragma once

#include <generic/zar_genSlice.h>
#include <generic/zar_tab.h>

#include <stddef.h>
#include <stdint.h>

class BaseTexture;
class ScriptedShaderElement;

enum
{
  MAX_RWTEX = 8,
  MAX_VSTEX = 4,
  MAX_STATE_BLOCKS = 2048,
  OLDSTYLE_SB_FLAG = 0x10000,
};

struct ShaderStateBlock
{
  enum
  {
    SF_ZWRITE = 1,
    SF_ZTEST = 2,
    SF_BLEND = 4,
    SF_SEPBLEND = 8,
  };

  BaseTexture **textures; // start of the data
  int64_t texCount;
  float *vsConsts; // float4 each
  int64_t vsCount;
  float *psConsts;
  int64_t psCount;
  BaseTexture **rwTex; // MAX_RWTEX entries, or null
  BaseTexture **vsTex; // MAX_VSTEX entries, or null
  int refCount;
  // Compared byte for byte from here to stencilPass.
  uint8_t texBase, vsBase, psBase;
  uint8_t stateFlags; // SF_* in bits 0-3, colour write mask in bits 4-7
  int cull, atestRef, atestFunc;
  int blendSrc, blendDst, sepBlendSrc, sepBlendDst;
  float zBias, slopeZBias;
  int stencilFunc, stencilRef, stencilFail, stencilZFail, stencilPass;

  // Zeroes everything and sets the values a block has before its code runs.
  void setDefaults();
  size_t getVarsSize() const { return size_t(texCount) * 8 + size_t(vsCount) * 16 + size_t(psCount) * 16; }
  // Same states, same data, same read/write and vertex-stage textures.
  bool sameAs(const ShaderStateBlock &o) const;
  // The driver calls, with the element switches of ShaderElement applied.
  void apply() const;
  void freeTexArrays();

  static Tab<ShaderStateBlock> blocks;
  static int64_t memAllocated;
};

namespace shaders_internal
{
// Records the block program `code` (starting with STATIC_BLOCK, or with
// BLK_ICODE_LEN and STATIC_BLOCK for a shader block: `at` is the index of
// the STATIC_BLOCK word, `end` past the static part) into `sb`, whose
// counts and bases are set. `elem` non-null: an element's block, reading
// that element's values. False when the code names an index outside the
// block's arrays: nothing it recorded may be used.
bool record_state_block(ShaderStateBlock &sb, GenSlice<const int> code, int at, int end, ScriptedShaderElement *elem,
                        const char *block_name);
// The dynamic part of a shader block's program, from word `from` on:
// driver calls at once.
void exec_block_dynamic(GenSlice<const int> code, int from, const char *block_name);
// Table work under the state-block lock. add: an equal live block gains a
// reference and the record's storage is freed, else the record is taken in
// (data on the stack copied to the heap); the id, or -1 when the table is
// full.
int add_state_block(ShaderStateBlock &sb, bool data_on_stack);
// False for an id outside the table or a dead block (after their reports).
bool apply_state_block(int id);
void release_state_block(int id);
// Frees the whole table (the shader system's shutdown).
void close_element_state_blocks();
} // namespace shaders_internal
