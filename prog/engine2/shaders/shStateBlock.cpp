// Recorded state blocks: the recording interpreter shared by element blocks
// and the static part of shader blocks, the dynamic part of shader blocks,
// the engine-wide table of element blocks, and their application.
//
// The decoder every interpreter shares (shStcodeRun.h) serves all three
// uses; they differ only in which opcodes they accept, in the sign of a
// depth bias, and in whether a division by zero is fatal (element blocks,
// as per draw) or an assertion (shader blocks).
// Every index a block program derives from its data (index - base) is
// checked against the block's arrays: a program that names one outside them
// gives no block.
#include "shStateBlock.h"

#include "scriptSMat.h"
#include "shMatRegistry.h"
#include "shStcodeRun.h"

#include <shaders/shFunc.h>
#include <shaders/shOpcode.h>
#include <shaders/shUtils.h>
#include <shaders/shaderGlobal.h>

#include <3d/baseTexture.h>
#include <3d/d3dResource.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <math/mat44f.h>
#include <math/matrix.h>
#include <memory/memAlloc.h>

#include <alloca.h>
#include <string.h>

using namespace shaderbindump;
using namespace shaderopcode;

// Interprets block programs into state records, keeps the records of elements in one shared table
// and sends them to the driver. recordStateBlock reads a program's header, lays out textures and
// constants in one buffer, runs the interpreter and passes the result to add_state_block, which
// shares an equal block or stores a new one and returns its id. apply_state_block replays a stored
// block, and release_state_block frees it with its last reference. The dynamic part of a shader
// block skips the record and calls the driver from the interpreter. Changes to the table are made
// under the state-block lock.
Tab<ShaderStateBlock> ShaderStateBlock::blocks(midmem);
int64_t ShaderStateBlock::memAllocated = 0;

namespace
{
enum class Mode
{
  Element,      // an element's block: material reads, no globals
  BlockStatic,  // a shader block's static part, recorded
  BlockDynamic, // a shader block's dynamic part, sent at once
};

// Shader blocks count both signs of zero and NaN as a zero divisor.
inline bool zero_or_nan(float f)
{
  return f == 0.f || f != f;
}
// Compares the bits, so -0.0, which has its sign bit set, does not count and divides to an
// infinity.
inline bool is_pos_zero(float f)
{
  uint32_t b;
  memcpy(&b, &f, 4);
  return b == 0;
}

// Packs a global's position and its name index into one id: position 3 with name 7 gives
// 0x00030007. A position past the end gives -1.
int global_id(int index)
{
  if (index >= shBinDump.globVars.v.size()) return -1;
  return index << 16 | shBinDump.globVars.v[index].nameId;
}

// What the block interpreters do with each instruction. Recording modes
// write into `sb`; the dynamic mode calls the driver. `ok` turns false when
// an index left the block's arrays.
template<Mode M> struct BlockExec
{
  static constexpr bool REC = M != Mode::BlockDynamic;
  static constexpr bool SNAPSHOT = false;

  float *regs;
  ShaderStateBlock *sb;
  ScriptedShaderElement *elem;
  // Null together with elem in the shader block modes, which is why handling refuses the material
  // reads there.
  const uint8_t *vd;
  GenSlice<const int> cod;
  const char *name;
  bool ok = true;

  // Decides for each mode which opcodes run. It is constexpr and depends only on the opcode and M,
  // so a refused opcode is refused whatever the data holds.
  static constexpr stcode::Handling handling(int op)
  {
    if (op >= SHCOD_STATIC_BLOCK && op <= SHCOD_AMBIENT) return stcode::Illegal;
    if constexpr (M == Mode::Element) switch (op)
      {
        // A block depends on its material and code only.
        case SHCOD_GET_GVEC:
        case SHCOD_GET_GREAL:
        case SHCOD_GET_GTEX:
        case SHCOD_GET_GINT:
        case SHCOD_GET_GINT_TOREAL:
        case SHCOD_GLOBTM:
        case SHCOD_VPR_ARRAY:
        case SHCOD_DIV_VEC:
        case SHCOD_ADD_VEC:
        case SHCOD_LVIEW:
        case SHCOD_WTM:
        case SHCOD_SET_GVEC:
        case SHCOD_SET_GREAL:
        case SHCOD_SET_GINT:
        case SHCOD_ZWRITE:
        case SHCOD_HALF_INV_SIZE:
        case SHCOD_SAMPLE_CONSTS:
        case SHCOD_CS_CONST:
          return stcode::Illegal;
        default:
          return stcode::Run;
      }
    // Shader blocks have no element, so an opcode that reads material data would go through a null
    // pointer.
    switch (op)
    {
      case SHCOD_GET_VEC:
      case SHCOD_GET_REAL:
      case SHCOD_GET_TEX:
      case SHCOD_GET_INT:
      case SHCOD_GET_INT_TOREAL:
      case SHCOD_VPR_ARRAY:
        return stcode::Illegal;
      case SHCOD_CS_CONST:
        // A record has no place for compute constants, so only the mode that sends them at once
        // accepts them.
        return M == Mode::BlockDynamic ? stcode::Run : stcode::Illegal;
      default:
        return stcode::Run;
    }
  }

  // Finds the four floats of a constant, or returns null and clears ok. With vsBase 10 and vsCount
  // 4, index 12 gives vsConsts + 8, while index 14 is refused.
  float *constAt(bool vertex, int index)
  {
    const int i = index - (vertex ? sb->vsBase : sb->psBase);
    if (i < 0 || i >= (vertex ? sb->vsCount : sb->psCount))
    {
      ok = false;
      return nullptr;
    }
    return (vertex ? sb->vsConsts : sb->psConsts) + 4 * i;
  }
  void setFlag(int flag, bool on) { sb->stateFlags = uint8_t(on ? sb->stateFlags | flag : sb->stateFlags & ~flag); }

  const void *globAt(int var) const { return shBinDump.globVars.v[var].value.p; }
  void globTex(int a, int b) { stcode::set_reg_tex(regs, a, ((const stcode::TexSlot *)globAt(b))->tex); }
  void matTex(int a, int b) { stcode::set_reg_tex(regs, a, elem->varTexture(b)); }
  // The write goes through ShaderGlobal, with an id built from the variable's position. An integer
  // variable gets the register's float cut towards zero.
  void setGlob(int op, int a, int b)
  {
    if (op == SHCOD_SET_GVEC)
    {
      Color4 c;
      memcpy(&c, regs + a, 16);
      ShaderGlobal::set_color4(global_id(b), c);
    }
    else if (op == SHCOD_SET_GREAL)
      ShaderGlobal::set_real(global_id(b), regs[a]);
    else
      ShaderGlobal::set_int(global_id(b), int(regs[a]));
  }
  void vsConst(int idx, const float *src)
  {
    if constexpr (!REC)
      d3d::set_vs_const(idx, src, 1);
    else if (float *dst = constAt(true, idx))
      memcpy(dst, src, 16);
  }
  void psConst(int idx, const float *src)
  {
    if constexpr (!REC)
      d3d::set_ps_const(idx, src, 1);
    else if (float *dst = constAt(false, idx))
      memcpy(dst, src, 16);
  }
  // Needs no recording branch, because handling lets this opcode through in dynamic mode only.
  void csConst(int idx, const float *src) { d3d::set_cs_const(idx, src, 1); }
  void tex(int slot, BaseTexture *t)
  {
    if constexpr (!REC)
      d3d::settex(slot, t);
    else if (slot - sb->texBase < 0 || slot - sb->texBase >= sb->texCount)
      ok = false;
    else
      sb->textures[slot - sb->texBase] = t;
  }
  // Read-write slots count down from driver unit 7, so slot 0 goes to unit 7; apply uses the same
  // mapping. While recording, a slot beyond the limit asserts and is dropped, but ok stays true
  // and the block is still made.
  void extraTex(bool rw, int slot, BaseTexture *t)
  {
    if constexpr (!REC)
    {
      if (rw)
        d3d::set_rwtex(1, unsigned(7 - slot), t, 0, 0);
      else
        d3d::set_tex(2, unsigned(slot), t, true);
      return;
    }
    if (slot >= (rw ? MAX_RWTEX : MAX_VSTEX))
    {
      ZAR_ASSERT_FAIL(rw ? "idx>=0 && idx<MAX_RWTEX" : "idx>=0 && idx<MAX_VSTEX");
      return;
    }
    if (!t) return;
    BaseTexture **&arr = rw ? sb->rwTex : sb->vsTex;
    // The array is made for the first texture that is not null, so a block without such textures
    // carries a null pointer. freeTexArrays releases it.
    if (!arr)
    {
      const size_t n = rw ? MAX_RWTEX : MAX_VSTEX;
      arr = (BaseTexture **)midmem->alloc(n * sizeof(BaseTexture *));
      memset((void *)arr, 0, n * sizeof(BaseTexture *));
    }
    arr[slot] = t;
  }
  void texVs(int slot, BaseTexture *t) { extraTex(false, slot, t); }
  void rwTex(int slot, BaseTexture *t) { extraTex(true, slot, t); }
  void globtm(int first)
  {
    TMatrix4 m;
    d3d::getglobtm(m);
    alignas(16) float t[4][4];
    // The matrix is transposed for the constants: row r of t is column r of m.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) t[r][c] = m.m[c][r];
    // Checking the first and the last of the four constants covers the two between them. A
    // recorded block keeps the matrix as it was at recording time.
    if constexpr (!REC)
      d3d::set_vs_const(first, t, 4);
    else if (constAt(true, first) && constAt(true, first + 3))
      memcpy(constAt(true, first), t, sizeof(t));
  }
  // On a zero divisor the modes differ in what is left behind: an element's program gets the
  // numerator in the target register, while a shader block leaves the register as it was.
  void divReal(int d, float l, float r, int i)
  {
    if constexpr (M == Mode::Element)
    {
      // As per draw: only +0.0 divides by zero.
      if (!is_pos_zero(r))
      {
        regs[d] = l / r;
        return;
      }
      debug("shclass: %s", elem->getClass().name.p);
      ShUtils::shcod_dump(cod, &shBinDump.globVars, &elem->getClass().localVars,
                          GenSlice<const uint32_t>(elem->getCode().stVarMap.data, elem->getCode().stVarMap.num));
      ZAR_FATAL("divide by zero [real] while exec shader code. stopped at operand #%d", i);
      regs[d] = l;
    }
    else if (!zero_or_nan(r))
      regs[d] = l / r;
    else
      ZAR_ASSERTF_FAIL("0", "%s: divide by zero [real] while exec shader code. stopped at operand #%d", name, i);
  }
  // A zero divisor is reported once, for the first component that has it, and the division still
  // runs for all four, leaving an infinity or NaN there.
  void divVec(int d, const float *l, const float *r, int i)
  {
    for (int k = 0; k < 4; k++)
      if (zero_or_nan(r[k]))
      {
        ZAR_ASSERTF_FAIL("0", "%s: divide by zero [color4[%d]] while exec shader code. stopped at operand #%d", name, k, i);
        break;
      }
    // The quotients are finished before the copy, so the target may overlap either operand.
    const float q[4] = {l[0] / r[0], l[1] / r[1], l[2] / r[2], l[3] / r[3]};
    memcpy(regs + d, q, 16);
  }
  void cull(int v)
  {
    if constexpr (REC)
      sb->cull = v;
    else
      d3d::setcull(v);
  }
  void colorWrite(int v)
  {
    // The upper four bits of stateFlags hold the colour mask and the lower four the switches: mask
    // 7 with switches 3 is stored as 0x73.
    if constexpr (REC)
      sb->stateFlags = uint8_t((sb->stateFlags & 0xF) | (v & 0xF) << 4);
    else
      d3d::writemask(v);
  }
  // Blocks bias the other way from per-draw code.
  void zBias(float r)
  {
    // A bias of 2 in the program becomes -0.002.
    if constexpr (REC)
      sb->zBias = r * -0.001f;
    else
      d3d::setdepthbias(r * -0.001f);
  }
  void slopeZBias(float r)
  {
    if constexpr (REC)
      sb->slopeZBias = -r;
    else
      d3d::setslopedepthbias(-r);
  }
  void zWrite(bool on)
  {
    if constexpr (REC)
      setFlag(ShaderStateBlock::SF_ZWRITE, on);
    else
      d3d::setzwrite(on);
  }
  void zTest(bool on)
  {
    if constexpr (REC)
      setFlag(ShaderStateBlock::SF_ZTEST, on);
    else
      d3d::setzenable(on);
  }
  void noBlend()
  {
    if constexpr (REC)
      setFlag(ShaderStateBlock::SF_BLEND, false);
    else
      d3d::setablend(false);
  }
  void blend(int s, int d)
  {
    if constexpr (REC)
    {
      setFlag(ShaderStateBlock::SF_BLEND, true);
      sb->blendSrc = s, sb->blendDst = d;
    }
    else
      d3d::setablend(s, d);
  }
  void noSepBlend()
  {
    // Recording does not ask the driver's capabilities; apply does that when the block is sent.
    if constexpr (REC)
      setFlag(ShaderStateBlock::SF_SEPBLEND, false);
    else if (d3d::get_driver_desc().capsB & 0x400)
      d3d::setsepablend(false);
  }
  void sepBlend(int s, int d)
  {
    if constexpr (REC)
    {
      setFlag(ShaderStateBlock::SF_SEPBLEND, true);
      sb->sepBlendSrc = s, sb->sepBlendDst = d;
    }
    else if (d3d::get_driver_desc().capsB & 0x400)
      d3d::setsepablend(s, d);
  }
  void atest(int ref)
  {
    if constexpr (REC)
      sb->atestRef = ref;
    else if (ref)
      d3d::setatest(7, unsigned(ref));
    else
      d3d::setatest(false);
  }
  void atestFunc(int f)
  {
    // 0xFFFF says that the program names no function. The record keeps -1 for it, and apply then
    // uses function 7, the one atest passes in dynamic mode.
    if constexpr (REC)
      sb->atestFunc = f == 0xFFFF ? -1 : f;
    else if (f != 0xFFFF)
      d3d::setatestfunc(f, 0);
  }
  void stencilOff()
  {
    if constexpr (!REC) d3d::setstencil(false);
  }
  void stencilOn(int func, int ref, int fail, int zfail, int pass)
  {
    if constexpr (REC)
    {
      sb->stencilFunc = func, sb->stencilRef = ref, sb->stencilFail = fail;
      sb->stencilZFail = zfail, sb->stencilPass = pass;
    }
    else
    {
      d3d::setstencil(func, unsigned(ref));
      d3d::setstoper(fail, zfail, pass);
    }
  }
  // Gives half a texel in each direction: a 256 by 128 texture gives 0.5 / 256 and 0.5 / 128.
  // Without a known size the texture counts as 1 by 1.
  void halfInvSize(float *dst, BaseTexture *t)
  {
    int w, h;
    const bool sized = stcode::tex_size(t, w, h);
    const float v[4] = {sized ? 0.5f / float(w) : 0.5f, sized ? 0.5f / float(h) : 0.5f, 0, 0};
    memcpy(dst, v, 16);
  }
  // Fills sixteen floats, so the program must leave four vectors of room at dst. An unknown size
  // again counts as 1 by 1, which also avoids a division by zero.
  void sampleConsts(float *dst, BaseTexture *t)
  {
    int w = 1, h = 1;
    if (!stcode::tex_size(t, w, h)) w = h = 1;
    const float iw = 1.f / float(w), ih = 1.f / float(h);
    const float v[16] = {iw, 0, 0, 0, 0, ih, 0, 0, iw, ih, 0, 0, float(w), float(h), 255, -128};
    memcpy(dst, v, sizeof(v));
  }
  void illegal(int op, int i)
  {
    if constexpr (M == Mode::Element)
      ZAR_FATAL("recordEmulatedStateBlock: illegal instruction %u %s (index=%d)", (unsigned)op, ShUtils::shcod_tokname(op), i);
    else
      ZAR_FATAL("%s: exec_stcode: illegal instruction %u %s (index=%d)", name, (unsigned)op, ShUtils::shcod_tokname(op), i);
  }
};

// Runs [from, end) of `cod`; false when an index left the block's arrays.
template<Mode M>
bool run(ShaderStateBlock *sb, GenSlice<const int> cod, int from, int end, ScriptedShaderElement *elem, const char *name)
{
  BlockExec<M> x{STCODE_REGS(shBinDump.maxRegSize), sb, elem, elem ? elem->getVarData() : nullptr, cod, name};
  // The dump's check takes every texture load for one, but a load these
  // modes refuse writes nothing: its register must not hold stack bytes a
  // later TEXTURE would take for a pointer.
  memset(x.regs, 0, sizeof(float) * size_t(shBinDump.maxRegSize + 4));
  stcode::run(x, cod.data(), from, end);
  // Once cleared, ok is not set again, so one bad index anywhere in the program spoils the result.
  return x.ok;
}

struct BlockLock
{
  BlockLock() { shaders_internal::lock_block_critsec(); }
  ~BlockLock() { shaders_internal::unlock_block_critsec(); }
};
} // namespace

void ShaderStateBlock::setDefaults()
{
  // Clearing the whole object also clears its padding, which sameAs compares along with the
  // fields.
  memset((void *)this, 0, sizeof(*this));
  // 0xF0 is a colour mask with all four channels on.
  stateFlags = SF_ZWRITE | SF_ZTEST | 0xF0;
  cull = 3;
  atestFunc = -1;
  blendSrc = sepBlendSrc = 2;
  blendDst = sepBlendDst = 1;
  // A negative function means stencil off when the block is applied.
  stencilFunc = -1;
}

// Equality is by bytes. Values that are equal but differ in their bits, such as 0.0 and -0.0, only
// cost a shared block and do no harm.
bool ShaderStateBlock::sameAs(const ShaderStateBlock &o) const
{
  if (getVarsSize() != o.getVarsSize()) return false;
  // Both arrays must be present or both absent before memcmp may read them.
  if (!rwTex != !o.rwTex || (rwTex && memcmp(rwTex, o.rwTex, MAX_RWTEX * sizeof(void *)) != 0)) return false;
  if (!vsTex != !o.vsTex || (vsTex && memcmp(vsTex, o.vsTex, MAX_VSTEX * sizeof(void *)) != 0)) return false;
  // Compares the stretch of members from texBase to stencilPass, so it depends on their order in
  // the class: state declared outside that stretch would be ignored, and two different blocks
  // could then be shared.
  const size_t from = offsetof(ShaderStateBlock, texBase), to = offsetof(ShaderStateBlock, stencilPass) + sizeof(int);
  if (memcmp((const char *)this + from, (const char *)&o + from, to - from) != 0) return false;
  // Textures and constants lie in one buffer, so a single comparison covers them.
  return getVarsSize() == 0 || memcmp(textures, o.textures, getVarsSize()) == 0;
}

void ShaderStateBlock::freeTexArrays()
{
  midmem->free(rwTex);
  midmem->free(vsTex);
  rwTex = vsTex = nullptr;
}

// Sends the whole record. Extra textures are bound only where one was recorded, so the other such
// slots keep what the driver has.
void ShaderStateBlock::apply() const
{
  if (vsCount) d3d::set_vs_const(vsBase, vsConsts, int(vsCount));
  if (psCount) d3d::set_ps_const(psBase, psConsts, int(psCount));
  for (int i = 0; i < texCount; i++) d3d::settex(texBase + i, textures[i]);
  if (rwTex)
    for (int i = 0; i < MAX_RWTEX; i++)
      if (rwTex[i]) d3d::set_rwtex(1, unsigned(7 - i), rwTex[i], 0, 0);
  if (vsTex)
    for (int i = 0; i < MAX_VSTEX; i++)
      if (vsTex[i]) d3d::set_tex(2, unsigned(i), vsTex[i], true);
  // Each bit leaves one piece of state to whoever set the override: 1 stencil, 2 culling, 4 depth
  // bias, 8 slope bias.
  const int ovr = ShaderElement::override_flags;
  if (!(ovr & 2)) d3d::setcull(cull);
  if (!(ovr & 4)) d3d::setdepthbias(zBias);
  if (!(ovr & 8)) d3d::setslopedepthbias(slopeZBias);
  // Depth is written only when both the engine-wide switch and the block allow it.
  d3d::setzwrite(ShaderElement::stcode_depth_wmask && (stateFlags & SF_ZWRITE));
  d3d::setzenable((stateFlags & SF_ZTEST) != 0);
  // A reference below 1 turns the alpha test off, whatever function was recorded.
  if (atestRef < 1)
    d3d::setatest(false);
  else
    d3d::setatest(atestFunc < 0 ? 7 : atestFunc, unsigned(atestRef));
  if (stateFlags & SF_BLEND)
    d3d::setablend(blendSrc, blendDst);
  else
    d3d::setablend(false);
  // Only a driver that blends alpha apart is told about it, as per draw.
  if (d3d::get_driver_desc().capsB & 0x400)
  {
    if (stateFlags & SF_SEPBLEND)
      d3d::setsepablend(sepBlendSrc, sepBlendDst);
    else
      d3d::setsepablend(false);
  }
  if (!(ovr & 1))
  {
    if (stencilFunc < 0)
      d3d::setstencil(false);
    else
    {
      d3d::setstencil(stencilFunc, unsigned(stencilRef));
      d3d::setstoper(stencilFail, stencilZFail, stencilPass);
    }
  }
  // The engine-wide mask can only take channels away: a block mask of 7 under an engine mask of 3
  // writes with 3.
  d3d::writemask((stateFlags >> 4) & ShaderElement::stcode_color_wmask);
}

bool shaders_internal::record_state_block(ShaderStateBlock &sb, GenSlice<const int> code, int at, int end,
                                          ScriptedShaderElement *elem, const char *block_name)
{
  // The first two words at `at` are the header that holds counts and bases, so execution starts
  // after them. The presence of an element picks the mode.
  return elem ? run<Mode::Element>(&sb, code, at + 2, end, elem, block_name)
              : run<Mode::BlockStatic>(&sb, code, at + 2, end, nullptr, block_name);
}

void shaders_internal::exec_block_dynamic(GenSlice<const int> code, int from, const char *block_name)
{
  // A null record is enough here, because the dynamic mode's handlers call the driver and do not
  // touch sb.
  run<Mode::BlockDynamic>(nullptr, code, from, code.size(), nullptr, block_name);
}

// Takes over everything sb owns, on success and on refusal, so the caller must not free it
// afterwards. data_on_stack says that the main buffer is the caller's local memory, which is
// copied when stored and must not go to the allocator.
int shaders_internal::add_state_block(ShaderStateBlock &sb, bool data_on_stack)
{
  BlockLock lock;
  Tab<ShaderStateBlock> &t = ShaderStateBlock::blocks;
  int free_slot = -1, live = 0;
  for (int i = 0; i < t.size(); i++)
  {
    if (t[i].refCount < 1)
    {
      // The lowest free slot is remembered, but the scan goes on, since an equal block may still
      // follow.
      if (free_slot < 0) free_slot = i;
      continue;
    }
    live++;
    if (!t[i].sameAs(sb)) continue;
    t[i].refCount++;
    // The stored block has its own copy, so the new data is dropped. The extra texture arrays come
    // from the heap even when the main buffer is on the stack.
    if (!data_on_stack) midmem->free(sb.textures);
    sb.freeTexArrays();
    return i;
  }
  if (free_slot < 0 && live >= MAX_STATE_BLOCKS)
  {
    // Ids from 2048 on read as old-style ones: the block is refused.
    ZAR_FATAL("state block maximum limit reached %d", (int)MAX_STATE_BLOCKS);
    if (!data_on_stack) midmem->free(sb.textures);
    sb.freeTexArrays();
    return -1;
  }
  const size_t size = sb.getVarsSize();
  if (data_on_stack)
  {
    // The caller's buffer ends with its function, so the data moves to the heap and the three
    // pointers are set anew.
    void *data = size ? midmem->alloc(size) : nullptr;
    if (size) memcpy(data, sb.textures, size);
    sb.textures = (BaseTexture **)data;
    // Textures come first at 8 bytes each, then vertex and pixel constants at 16 bytes each. Two
    // textures and three vertex constants put vsConsts at byte 16 and psConsts at byte 64.
    sb.vsConsts = (float *)((char *)data + sb.texCount * 8);
    sb.psConsts = sb.vsConsts + 4 * sb.vsCount;
  }
  if (!size) sb.textures = nullptr, sb.vsConsts = sb.psConsts = nullptr;
  ShaderStateBlock::memAllocated += int64_t(size);
  sb.refCount = 1;
  if (free_slot >= 0)
  {
    // The copy carries the pointers into the table, which owns them from here on.
    t[free_slot] = sb;
    return free_slot;
  }
  return t.push_back(sb);
}

bool shaders_internal::apply_state_block(int id)
{
  if (id < 0 || id >= ShaderStateBlock::blocks.size())
  {
    ZAR_ASSERTF_FAIL("0", "Null shader block at %d", id);
    return false;
  }
  const ShaderStateBlock &b = ShaderStateBlock::blocks[id];
  // An id may be in range and still name a freed slot, because slots in the middle of the table
  // are kept for reuse.
  if (b.refCount < 1)
  {
    ZAR_FATAL("trying to apply deleted/broken state block, refCount = %d", b.refCount);
    return false;
  }
  b.apply();
  return true;
}

void shaders_internal::release_state_block(int id)
{
  BlockLock lock;
  Tab<ShaderStateBlock> &t = ShaderStateBlock::blocks;
  if (id < 0 || id >= t.size()) return;
  ShaderStateBlock &b = t[id];
  if (b.refCount < 1)
  {
    ZAR_FATAL("trying to remove deleted/broken state block, refCount = %d", b.refCount);
    return;
  }
  if (--b.refCount > 0) return;
  int expected = id;
  // Clears the cached id only if it still names this block. Otherwise a new block stored in the
  // same slot would be taken for the cached one.
  __atomic_compare_exchange_n(&cached_state_block, &expected, -1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  // The size has to be read before the counts are zeroed below.
  ShaderStateBlock::memAllocated -= int64_t(b.getVarsSize());
  midmem->free(b.textures);
  b.freeTexArrays();
  b.textures = nullptr, b.vsConsts = b.psConsts = nullptr;
  b.texCount = b.vsCount = b.psCount = 0;
  // Only dead slots at the end are cut off, since moving a live block would change its id. If slot
  // 7 is released while 6 is dead and 5 is live, the table shrinks to 6 entries.
  if (id == t.size() - 1)
  {
    int n = t.size();
    while (n > 0 && t[n - 1].refCount < 1) n--;
    t.resize(n);
  }
}

void shaders_internal::close_element_state_blocks()
{
  BlockLock lock;
  for (ShaderStateBlock &b : ShaderStateBlock::blocks)
  {
    // A released slot has already given its buffer back, so only live blocks have one to free.
    if (b.refCount >= 1) midmem->free(b.textures);
    b.freeTexArrays();
  }
  ShaderStateBlock::blocks.reset();
}

BaseTexture *ScriptedShaderElement::varTexture(int ofs)
{
  // At this offset the material data holds a 16-bit lightmap number and not a texture slot, so it
  // must not reach slotTexture.
  if (ofs == code->lmOfs)
  {
    uint16_t lm;
    memcpy(&lm, varData + ofs, 2);
    return get_shader_lightmap(lm);
  }
  return slotTexture(ofs);
}

// Returns the id of a shared block with one reference taken for the caller, or -1 when the program
// cannot give a block.
int ScriptedShaderElement::recordStateBlock(const ShaderCode::ShRef &p)
{
  if (p.stblkcodeId >= shBinDump.stcode.size())
  {
    ZAR_ASSERT_FAIL("p.stblkcodeId < shBinDump().stcode.count()");
    return -1;
  }
  const PatchableSlice<int> &prog = shBinDump.stcode[p.stblkcodeId];
  GenSlice<const int> cod(prog.data, prog.num);
  ShaderStateBlock sb;
  sb.setDefaults();
  const uint32_t w0 = (uint32_t)cod[0], w1 = cod.size() > 1 ? (uint32_t)cod[1] : 0;
  // The header's first word holds three counts above its low byte: 0x04030201 means 2 textures, 3
  // vertex constants and 4 pixel constants. The second word holds the bases, with the pixel base
  // lowest.
  sb.texCount = (w0 >> 8) & 0xFF, sb.vsCount = (w0 >> 16) & 0xFF, sb.psCount = w0 >> 24;
  sb.psBase = uint8_t(w1), sb.vsBase = uint8_t(w1 >> 8), sb.texBase = uint8_t(w1 >> 16);
  const size_t size = sb.getVarsSize();
  // Small blocks are built on the stack, so finding an equal one in the table costs no allocation
  // for the main buffer.
  const bool on_stack = size <= 1023;
  alignas(16) uint8_t local[1024];
  void *data = on_stack ? (void *)local : midmem->alloc(size);
  // Constants and textures the program does not set stay zero, which also lets equal programs
  // compare equal byte for byte.
  memset(data, 0, size);
  sb.textures = (BaseTexture **)data;
  sb.vsConsts = (float *)((char *)data + sb.texCount * 8);
  sb.psConsts = sb.vsConsts + 4 * sb.vsCount;
  if (!shaders_internal::record_state_block(sb, cod, 0, cod.size(), this, shClass->name.p))
  {
    logerr("shader '%s': block program %d names a constant or texture outside its block", shClass->name.p, (int)p.stblkcodeId);
    // The block did not reach the table, so its buffers are freed here; past this point
    // add_state_block is responsible for them.
    if (!on_stack) midmem->free(data);
    sb.freeTexArrays();
    return -1;
  }
  return shaders_internal::add_state_block(sb, on_stack);
}
