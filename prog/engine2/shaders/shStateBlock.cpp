// Recorded state blocks: the recording interpreter shared by element blocks
// and the static part of shader blocks, the dynamic part of shader blocks,
// the engine-wide table of element blocks, and their application.
//
// One decoder serves all three uses; they differ only in which opcodes they
// accept, in the sign of a depth bias, and in whether a division by zero is
// fatal (element blocks, as per draw) or an assertion (shader blocks).
// Every index a block program derives from its data (index - base) is
// checked against the block's arrays: a program that names one outside them
// gives no block.
#include "shStateBlock.h"

#include "scriptSMat.h"
#include "shMatRegistry.h"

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

struct TexSlot
{
  TEXTUREID id;
  int32_t _pad;
  BaseTexture *tex;
};

inline BaseTexture *reg_tex(const float *regs, int r)
{
  BaseTexture *t;
  memcpy(&t, regs + r, sizeof(t));
  return t;
}
inline void set_reg_tex(float *regs, int r, BaseTexture *t)
{
  memcpy(regs + r, &t, sizeof(t));
}
inline int reg_int(const float *regs, int r)
{
  int v;
  memcpy(&v, regs + r, 4);
  return v;
}
inline bool zero_or_nan(float f)
{
  return f == 0.f || f != f;
}

bool legal(Mode m, int op)
{
  if (op >= SHCOD__COUNT) return false;
  if (m == Mode::Element) switch (op)
    {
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
      case SHCOD_STATIC_BLOCK:
      case SHCOD_BLK_ICODE_LEN:
      case SHCOD_DIFFUSE:
      case SHCOD_EMISSIVE:
      case SHCOD_SPECULAR:
      case SHCOD_AMBIENT:
      case SHCOD_CS_CONST:
        return false;
      default:
        return true;
    }
  switch (op)
  {
    case SHCOD_GET_VEC:
    case SHCOD_GET_REAL:
    case SHCOD_GET_TEX:
    case SHCOD_GET_INT:
    case SHCOD_GET_INT_TOREAL:
    case SHCOD_VPR_ARRAY:
    case SHCOD_STATIC_BLOCK:
    case SHCOD_BLK_ICODE_LEN:
    case SHCOD_DIFFUSE:
    case SHCOD_EMISSIVE:
    case SHCOD_SPECULAR:
    case SHCOD_AMBIENT:
      return false;
    case SHCOD_CS_CONST:
      return m == Mode::BlockDynamic;
    default:
      return true;
  }
}

void driver_error()
{
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}

bool tex_size(BaseTexture *t, int &w, int &h)
{
  if (!t || t->restype() != RES3D_TEX) return false;
  TextureInfo ti{};
  if (!static_cast<Texture *>(t)->getinfo(ti, 0)) driver_error();
  w = ti.w, h = ti.h;
  return true;
}

void call_function(int func, int out_reg, GenSlice<const int> in_regs, float *regs)
{
  functional::FuncArgument args[4];
  const int count = functional::prepareArgs(func, args, 4);
  if (count > 4)
  {
    ZAR_ASSERT_FAIL("a_count <= countof(args)");
    return;
  }
  if (in_regs.size() != count)
  {
    ZAR_ASSERT_FAIL("in_regs.count() == a_count");
    return;
  }
  for (int k = 0; k < count; k++)
    if (args[k].type == 1)
      memcpy(&args[k].value, regs + in_regs[k], 16);
    else
      args[k].value.r = regs[in_regs[k]];
  Color4 res{0, 0, 0, 0};
  if (!functional::evaluate(func, res, args)) ZAR_ASSERT_FAIL("functional::evaluate(func, res, temp_args)");
  if (functional::getValueType(func) == 1)
    memcpy(regs + out_reg, &res, 16);
  else
    regs[out_reg] = res.r;
}

int global_id(int index)
{
  if (index >= shBinDump.globVars.v.size()) return -1;
  return index << 16 | shBinDump.globVars.v[index].nameId;
}

// Runs [from, end) of `cod`. Recording modes write into `sb`; the dynamic
// mode calls the driver. False when an index left the block's arrays.
bool run(Mode mode, ShaderStateBlock *sb, GenSlice<const int> cod, int from, int end, ScriptedShaderElement *elem,
         const char *name)
{
  float *regs = (float *)alloca(sizeof(float) * size_t(shBinDump.maxRegSize + 4) + 15);
  regs = (float *)((uintptr_t(regs) + 15) & ~uintptr_t(15));
  const uint8_t *vd = elem ? elem->getVarData() : nullptr;
  const mat44f *lview = nullptr, *wtm = nullptr;
  const bool rec = mode != Mode::BlockDynamic;
  bool ok = true;
  auto const_at = [&](bool vertex, int index) -> float *
  {
    const int i = index - (vertex ? sb->vsBase : sb->psBase);
    if (i < 0 || i >= (vertex ? sb->vsCount : sb->psCount))
    {
      ok = false;
      return nullptr;
    }
    return (vertex ? sb->vsConsts : sb->psConsts) + 4 * i;
  };

  for (int i = from; i < end;)
  {
    const uint32_t w = (uint32_t)cod[i];
    const int op = getOp(w);
    const int a = getOp2p1(w), b = getOp2p2(w);
    int words = insnWords(w);
    if (i + words > end) words = end - i; // the dump's check keeps instructions whole
    if (!legal(mode, op))
    {
      if (mode == Mode::Element)
        ZAR_FATAL("recordEmulatedStateBlock: illegal instruction %u %s (index=%d)", (unsigned)op, ShUtils::shcod_tokname(op), i);
      else
        ZAR_FATAL("%s: exec_stcode: illegal instruction %u %s (index=%d)", name, (unsigned)op, ShUtils::shcod_tokname(op), i);
      i += words;
      continue;
    }
    switch (op)
    {
      case SHCOD_GET_GVEC:
        memcpy(regs + a, shBinDump.globVars.v[b].value.p, 16);
        break;
      case SHCOD_GET_GREAL:
      case SHCOD_GET_GINT:
        memcpy(regs + a, shBinDump.globVars.v[b].value.p, 4);
        break;
      case SHCOD_GET_GTEX:
        set_reg_tex(regs, a, ((const TexSlot *)shBinDump.globVars.v[b].value.p)->tex);
        break;
      case SHCOD_GET_GINT_TOREAL:
        regs[a] = float(*(const int *)shBinDump.globVars.v[b].value.p);
        break;
      case SHCOD_IMM_REAL1:
        regs[getOpReg8(w)] = getOpReal16(w);
        break;
      case SHCOD_IMM_SVEC1:
      {
        float *r = regs + getOpReg8(w);
        r[0] = r[1] = r[2] = r[3] = getOpReal16(w);
        break;
      }
      case SHCOD_IMM_REAL:
        memcpy(regs + getOp1p1(w), &cod[i + 1], 4);
        break;
      case SHCOD_IMM_VEC:
        memcpy(regs + getOp1p1(w), &cod[i + 1], 16);
        break;
      case SHCOD_GET_VEC:
        memcpy(regs + a, vd + b, 16);
        break;
      case SHCOD_GET_REAL:
      case SHCOD_GET_INT:
        memcpy(regs + a, vd + b, 4);
        break;
      case SHCOD_GET_INT_TOREAL:
      {
        int v;
        memcpy(&v, vd + b, 4);
        regs[a] = float(v);
        break;
      }
      case SHCOD_GET_TEX:
        set_reg_tex(regs, a, elem->varTexture(b));
        break;
      case SHCOD_VPR_CONST:
      case SHCOD_FSH_CONST:
        if (!rec)
        {
          if (op == SHCOD_VPR_CONST)
            d3d::set_vs_const(a, regs + b, 1);
          else
            d3d::set_ps_const(a, regs + b, 1);
        }
        else if (float *dst = const_at(op == SHCOD_VPR_CONST, a))
          memcpy(dst, regs + b, 16);
        break;
      case SHCOD_CS_CONST:
        d3d::set_cs_const(a, regs + b, 1);
        break;
      case SHCOD_TEXTURE:
        if (!rec)
          d3d::settex(a, reg_tex(regs, b));
        else if (a - sb->texBase < 0 || a - sb->texBase >= sb->texCount)
          ok = false;
        else
          sb->textures[a - sb->texBase] = reg_tex(regs, b);
        break;
      case SHCOD_GLOBTM:
      {
        TMatrix4 m;
        d3d::getglobtm(m);
        const int first = getOp1p1(w);
        alignas(16) float t[4][4];
        for (int r = 0; r < 4; r++)
          for (int c = 0; c < 4; c++) t[r][c] = m.m[c][r];
        if (!rec)
          d3d::set_vs_const(first, t, 4);
        else if (const_at(true, first) && const_at(true, first + 3))
          memcpy(const_at(true, first), t, sizeof(t));
        break;
      }
      case SHCOD_MUL_REAL:
        regs[getOp3p1(w)] = regs[getOp3p2(w)] * regs[getOp3p3(w)];
        break;
      case SHCOD_DIV_REAL:
      {
        const float l = regs[getOp3p2(w)], r = regs[getOp3p3(w)];
        if (!zero_or_nan(r))
          regs[getOp3p1(w)] = l / r;
        else if (mode == Mode::Element)
        {
          debug("shclass: %s", elem->getClass().name.p);
          ShUtils::shcod_dump(cod, &shBinDump.globVars, &elem->getClass().localVars,
                              GenSlice<const uint32_t>(elem->getCode().stVarMap.data, elem->getCode().stVarMap.num));
          ZAR_FATAL("divide by zero [real] while exec shader code. stopped at operand #%d", i);
          regs[getOp3p1(w)] = l;
        }
        else
          ZAR_ASSERTF_FAIL("0", "%s: divide by zero [real] while exec shader code. stopped at operand #%d", name, i);
        break;
      }
      case SHCOD_ADD_REAL:
        regs[getOp3p1(w)] = regs[getOp3p2(w)] + regs[getOp3p3(w)];
        break;
      case SHCOD_SUB_REAL:
        regs[getOp3p1(w)] = regs[getOp3p2(w)] - regs[getOp3p3(w)];
        break;
      case SHCOD_GET_CHANNEL:
        regs[getOp3p1(w)] = regs[getOp3p2(w) + getOp3p3(w)];
        break;
      case SHCOD_COPY_REAL:
        regs[a] = regs[b];
        break;
      case SHCOD_MUL_VEC:
      case SHCOD_ADD_VEC:
      case SHCOD_SUB_VEC:
      case SHCOD_DIV_VEC:
      {
        float l[4], r[4], d[4];
        memcpy(l, regs + getOp3p2(w), 16);
        memcpy(r, regs + getOp3p3(w), 16);
        if (op == SHCOD_DIV_VEC)
          for (int k = 0; k < 4; k++)
            if (zero_or_nan(r[k]))
            {
              ZAR_ASSERTF_FAIL("0", "%s: divide by zero [color4[%d]] while exec shader code. stopped at operand #%d", name, k, i);
              break;
            }
        for (int k = 0; k < 4; k++)
          d[k] = op == SHCOD_MUL_VEC   ? l[k] * r[k]
                 : op == SHCOD_ADD_VEC ? l[k] + r[k]
                 : op == SHCOD_SUB_VEC ? l[k] - r[k]
                                       : l[k] / r[k];
        memcpy(regs + getOp3p1(w), d, 16);
        break;
      }
      case SHCOD_MAKE_VEC:
      {
        const uint32_t w2 = (uint32_t)cod[i + 1];
        const float v[4] = {regs[getOp3p2(w)], regs[getOp3p3(w)], regs[getData2p1(w2)], regs[getData2p2(w2)]};
        memcpy(regs + getOp3p1(w), v, 16);
        break;
      }
      case SHCOD_COPY_VEC:
        memmove(regs + a, regs + b, 16);
        break;
      case SHCOD_LVIEW:
        if (!lview) lview = &d3d::gettm_cref(4);
        memcpy(regs + a, (const float *)lview + 4 * (b & 3), 16);
        break;
      case SHCOD_WTM:
        if (!wtm) wtm = &d3d::gettm_cref(TM_WORLD);
        memcpy(regs + a, (const float *)wtm + 4 * (b & 3), 16);
        break;
      case SHCOD_SET_GVEC:
      {
        Color4 c;
        memcpy(&c, regs + a, 16);
        ShaderGlobal::set_color4(global_id(b), c);
        break;
      }
      case SHCOD_SET_GREAL:
        ShaderGlobal::set_real(global_id(b), regs[a]);
        break;
      case SHCOD_SET_GINT:
        ShaderGlobal::set_int(global_id(b), int(regs[a]));
        break;
      case SHCOD_CALL_FUNCTION:
        call_function(getOp3p1(w), getOp3p2(w), GenSlice<const int>(&cod[i + 1], words - 1), regs);
        break;
      case SHCOD_CULL:
        if (rec)
          sb->cull = getOp1p1(w);
        else
          d3d::setcull(getOp1p1(w));
        break;
      case SHCOD_COLORWRITE:
        if (rec)
          sb->stateFlags = uint8_t((sb->stateFlags & 0xF) | (getOp1p1(w) & 0xF) << 4);
        else
          d3d::writemask(getOp1p1(w));
        break;
      case SHCOD_ZBIAS:
        if (rec)
          sb->zBias = regs[getOp1p1(w)] * -0.001f;
        else
          d3d::setdepthbias(regs[getOp1p1(w)] * -0.001f);
        break;
      case SHCOD_ZWRITE:
      case SHCOD_ZWRITE_IMM:
      {
        const bool on = op == SHCOD_ZWRITE ? reg_int(regs, getOp1p1(w)) != 0 : getOp1p1(w) != 0;
        if (rec)
          sb->stateFlags =
              uint8_t(on ? sb->stateFlags | ShaderStateBlock::SF_ZWRITE : sb->stateFlags & ~ShaderStateBlock::SF_ZWRITE);
        else
          d3d::setzwrite(on);
        break;
      }
      case SHCOD_ZTEST:
        if (rec)
          sb->stateFlags =
              uint8_t(getOp1p1(w) ? sb->stateFlags | ShaderStateBlock::SF_ZTEST : sb->stateFlags & ~ShaderStateBlock::SF_ZTEST);
        else
          d3d::setzenable(getOp1p1(w) != 0);
        break;
      case SHCOD_SLOPEZBIAS:
        if (rec)
          sb->slopeZBias = -regs[getOp1p1(w)];
        else
          d3d::setslopedepthbias(-regs[getOp1p1(w)]);
        break;
      case SHCOD_NOBLEND:
        if (rec)
          sb->stateFlags &= ~ShaderStateBlock::SF_BLEND;
        else
          d3d::setablend(false);
        break;
      case SHCOD_BLEND:
        if (rec)
        {
          sb->stateFlags |= ShaderStateBlock::SF_BLEND;
          sb->blendSrc = a, sb->blendDst = b;
        }
        else
          d3d::setablend(a, b);
        break;
      case SHCOD_NOABLEND:
        if (rec)
          sb->stateFlags &= ~ShaderStateBlock::SF_SEPBLEND;
        else if (d3d::get_driver_desc().capsB & 0x400)
          d3d::setsepablend(false);
        break;
      case SHCOD_ABLEND:
        if (rec)
        {
          sb->stateFlags |= ShaderStateBlock::SF_SEPBLEND;
          sb->sepBlendSrc = a, sb->sepBlendDst = b;
        }
        else if (d3d::get_driver_desc().capsB & 0x400)
          d3d::setsepablend(a, b);
        break;
      case SHCOD_ATEST:
      case SHCOD_ATEST_IMM:
      {
        const int ref = op == SHCOD_ATEST ? reg_int(regs, getOp1p1(w)) : getOp1p1(w);
        if (rec)
          sb->atestRef = ref;
        else if (ref)
          d3d::setatest(7, unsigned(ref));
        else
          d3d::setatest(false);
        break;
      }
      case SHCOD_ATESTFUNC:
        if (rec)
          sb->atestFunc = getOp1p1(w) == 0xFFFF ? -1 : getOp1p1(w);
        else if (getOp1p1(w) != 0xFFFF)
          d3d::setatestfunc(getOp1p1(w), 0);
        break;
      case SHCOD_STENCIL_OFF:
        if (!rec) d3d::setstencil(false);
        break;
      case SHCOD_STENCIL_ON:
      {
        const uint32_t w2 = (uint32_t)cod[i + 1];
        if (rec)
        {
          sb->stencilFunc = getOp3p1(w), sb->stencilRef = getOp3p2(w), sb->stencilFail = getOp3p3(w);
          sb->stencilZFail = getData2p1(w2), sb->stencilPass = getData2p2(w2);
        }
        else
        {
          d3d::setstencil(getOp3p1(w), unsigned(getOp3p2(w)));
          d3d::setstoper(getOp3p3(w), getData2p1(w2), getData2p2(w2));
        }
        break;
      }
      case SHCOD_INVERSE:
        regs[a] = -regs[a];
        if (b == 4) regs[a + 1] = -regs[a + 1], regs[a + 2] = -regs[a + 2], regs[a + 3] = -regs[a + 3];
        break;
      case SHCOD_HALF_INV_SIZE:
      {
        int tw, th;
        const bool sized = tex_size(reg_tex(regs, b), tw, th);
        const float v[4] = {sized ? 0.5f / float(tw) : 0.5f, sized ? 0.5f / float(th) : 0.5f, 0, 0};
        memcpy(regs + a, v, 16);
        break;
      }
      case SHCOD_SAMPLE_CONSTS:
      {
        int tw = 1, th = 1;
        if (!tex_size(reg_tex(regs, b), tw, th)) tw = th = 1;
        const float iw = 1.f / float(tw), ih = 1.f / float(th);
        const float v[16] = {iw, 0, 0, 0, 0, ih, 0, 0, iw, ih, 0, 0, float(tw), float(th), 255, -128};
        memcpy(regs + a, v, sizeof(v));
        break;
      }
      case SHCOD_RWTEX:
      case SHCOD_TEXTURE_VS:
      {
        const bool rw = op == SHCOD_RWTEX;
        BaseTexture *t = reg_tex(regs, b);
        if (!rec)
        {
          if (rw)
            d3d::set_rwtex(1, unsigned(7 - a), t, 0, 0);
          else
            d3d::set_tex(2, unsigned(a), t, true);
          break;
        }
        if (a >= (rw ? MAX_RWTEX : MAX_VSTEX))
        {
          ZAR_ASSERT_FAIL(rw ? "idx>=0 && idx<MAX_RWTEX" : "idx>=0 && idx<MAX_VSTEX");
          break;
        }
        if (!t) break;
        BaseTexture **&arr = rw ? sb->rwTex : sb->vsTex;
        if (!arr)
        {
          const size_t n = rw ? MAX_RWTEX : MAX_VSTEX;
          arr = (BaseTexture **)midmem->alloc(n * sizeof(BaseTexture *));
          memset((void *)arr, 0, n * sizeof(BaseTexture *));
        }
        arr[a] = t;
        break;
      }
      default:
        break;
    }
    i += words;
  }
  return ok;
}

struct BlockLock
{
  BlockLock() { shaders_internal::lock_block_critsec(); }
  ~BlockLock() { shaders_internal::unlock_block_critsec(); }
};
} // namespace

void ShaderStateBlock::setDefaults()
{
  memset((void *)this, 0, sizeof(*this));
  stateFlags = SF_ZWRITE | SF_ZTEST | 0xF0;
  cull = 3;
  atestFunc = -1;
  blendSrc = sepBlendSrc = 2;
  blendDst = sepBlendDst = 1;
  stencilFunc = -1;
}

bool ShaderStateBlock::sameAs(const ShaderStateBlock &o) const
{
  if (getVarsSize() != o.getVarsSize()) return false;
  if (!rwTex != !o.rwTex || (rwTex && memcmp(rwTex, o.rwTex, MAX_RWTEX * sizeof(void *)) != 0)) return false;
  if (!vsTex != !o.vsTex || (vsTex && memcmp(vsTex, o.vsTex, MAX_VSTEX * sizeof(void *)) != 0)) return false;
  const size_t from = offsetof(ShaderStateBlock, texBase), to = offsetof(ShaderStateBlock, stencilPass) + sizeof(int);
  if (memcmp((const char *)this + from, (const char *)&o + from, to - from) != 0) return false;
  return getVarsSize() == 0 || memcmp(textures, o.textures, getVarsSize()) == 0;
}

void ShaderStateBlock::freeTexArrays()
{
  midmem->free(rwTex);
  midmem->free(vsTex);
  rwTex = vsTex = nullptr;
}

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
  const int ovr = ShaderElement::override_flags;
  if (!(ovr & 2)) d3d::setcull(cull);
  if (!(ovr & 4)) d3d::setdepthbias(zBias);
  if (!(ovr & 8)) d3d::setslopedepthbias(slopeZBias);
  d3d::setzwrite(ShaderElement::stcode_depth_wmask && (stateFlags & SF_ZWRITE));
  d3d::setzenable((stateFlags & SF_ZTEST) != 0);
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
  d3d::writemask((stateFlags >> 4) & ShaderElement::stcode_color_wmask);
}

bool shaders_internal::record_state_block(ShaderStateBlock &sb, GenSlice<const int> code, int at, int end,
                                          ScriptedShaderElement *elem, const char *block_name)
{
  return run(elem ? Mode::Element : Mode::BlockStatic, &sb, code, at + 2, end, elem, block_name);
}

void shaders_internal::exec_block_dynamic(GenSlice<const int> code, int from, const char *block_name)
{
  run(Mode::BlockDynamic, nullptr, code, from, code.size(), nullptr, block_name);
}

int shaders_internal::add_state_block(ShaderStateBlock &sb, bool data_on_stack)
{
  BlockLock lock;
  Tab<ShaderStateBlock> &t = ShaderStateBlock::blocks;
  int free_slot = -1, live = 0;
  for (int i = 0; i < t.size(); i++)
  {
    if (t[i].refCount < 1)
    {
      if (free_slot < 0) free_slot = i;
      continue;
    }
    live++;
    if (!t[i].sameAs(sb)) continue;
    t[i].refCount++;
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
    void *data = size ? midmem->alloc(size) : nullptr;
    if (size) memcpy(data, sb.textures, size);
    sb.textures = (BaseTexture **)data;
    sb.vsConsts = (float *)((char *)data + sb.texCount * 8);
    sb.psConsts = sb.vsConsts + 4 * sb.vsCount;
  }
  if (!size) sb.textures = nullptr, sb.vsConsts = sb.psConsts = nullptr;
  ShaderStateBlock::memAllocated += int64_t(size);
  sb.refCount = 1;
  if (free_slot >= 0)
  {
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
  __atomic_compare_exchange_n(&cached_state_block, &expected, -1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  ShaderStateBlock::memAllocated -= int64_t(b.getVarsSize());
  midmem->free(b.textures);
  b.freeTexArrays();
  b.textures = nullptr, b.vsConsts = b.psConsts = nullptr;
  b.texCount = b.vsCount = b.psCount = 0;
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
    if (b.refCount >= 1) midmem->free(b.textures);
    b.freeTexArrays();
  }
  ShaderStateBlock::blocks.reset();
}

BaseTexture *ScriptedShaderElement::varTexture(int ofs)
{
  if (ofs == code->lmOfs)
  {
    uint16_t lm;
    memcpy(&lm, varData + ofs, 2);
    return get_shader_lightmap(lm);
  }
  return slotTexture(ofs);
}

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
  sb.texCount = (w0 >> 8) & 0xFF, sb.vsCount = (w0 >> 16) & 0xFF, sb.psCount = w0 >> 24;
  sb.psBase = uint8_t(w1), sb.vsBase = uint8_t(w1 >> 8), sb.texBase = uint8_t(w1 >> 16);
  const size_t size = sb.getVarsSize();
  const bool on_stack = size <= 1023;
  alignas(16) uint8_t local[1024];
  void *data = on_stack ? (void *)local : midmem->alloc(size);
  memset(data, 0, size);
  sb.textures = (BaseTexture **)data;
  sb.vsConsts = (float *)((char *)data + sb.texCount * 8);
  sb.psConsts = sb.vsConsts + 4 * sb.vsCount;
  if (!shaders_internal::record_state_block(sb, cod, 0, cod.size(), this, shClass->name.p))
  {
    logerr("shader '%s': block program %d names a constant or texture outside its block", shClass->name.p, (int)p.stblkcodeId);
    if (!on_stack) midmem->free(data);
    sb.freeTexArrays();
    return -1;
  }
  return shaders_internal::add_state_block(sb, on_stack);
}
