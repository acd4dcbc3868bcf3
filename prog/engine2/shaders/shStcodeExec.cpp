// The per-draw state-code interpreter of render elements, with its
// texture-only and variable-collecting relatives and the built-in function
// call.
//
// Constants 0-31 of both stages are staged in two banks and sent at the end
// in runs of consecutive numbers (pixel stage first); higher numbers go to
// the driver at once. Registers live on the stack; the dump's check at load
// keeps every register field inside the file.
#include "scriptSMat.h"

#include <shaders/shFunc.h>
#include <shaders/shOpcode.h>
#include <shaders/shUtils.h>

#include <3d/baseTexture.h>
#include <3d/d3dResource.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <math/mat44f.h>
#include <math/matrix.h>

#include <alloca.h>
#include <string.h>

using namespace shaderbindump;
using namespace shaderopcode;

namespace
{
constexpr int STAGED = 32;

struct alignas(16) Bank
{
  float v[STAGED][4];
};
Bank vs_bank, ps_bank;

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
inline bool is_pos_zero(float f)
{
  uint32_t b;
  memcpy(&b, &f, 4);
  return b == 0;
}

void flush(Bank &bank, uint32_t mask, bool vertex)
{
  while (mask)
  {
    const int i = __builtin_ctz(mask);
    const uint32_t rest = ~(mask >> i); // zero bits of the run starting at i
    const int n = rest ? __builtin_ctz(rest) : 32 - i;
    if (vertex)
      d3d::set_vs_const(i, bank.v[i], n);
    else
      d3d::set_ps_const(i, bank.v[i], n);
    mask = i + n < 32 ? mask & (0xFFFFFFFFu << (i + n)) : 0;
  }
}

void driver_error()
{
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}

// Width and height of a plain 2D texture; false for another kind.
bool tex_size(BaseTexture *t, int &w, int &h)
{
  if (t->restype() != RES3D_TEX) return false;
  TextureInfo ti{};
  if (!static_cast<Texture *>(t)->getinfo(ti, 0)) driver_error();
  w = ti.w, h = ti.h;
  return true;
}

void sample_consts(float *dst, BaseTexture *t)
{
  int w = 1, h = 1;
  if (t && !tex_size(t, w, h)) return;
  const float iw = 1.f / float(w), ih = 1.f / float(h);
  const float v[16] = {iw, 0, 0, 0, 0, ih, 0, 0, iw, ih, 0, 0, float(w), float(h), 255, -128};
  memcpy(dst, v, sizeof(v));
}

// The snapshot offset of a global variable (0 when the pass does not list it).
__attribute__((noinline)) int snapshot_offset(const ShaderCode::Pass *cp, int var)
{
  if (cp)
    for (const int64_t &g : cp->gvm)
    {
      int pair[2];
      memcpy(pair, &g, 8);
      if (pair[0] == var) return pair[1];
    }
  ZAR_ASSERT_FAIL("0");
  return 0;
}

__attribute__((noinline)) void div_zero(const ShaderClass &cls, const ShaderCode &code, GenSlice<int> cod, const char *fmt,
                                        int comp, int at)
{
  debug("shclass: %s", cls.name.p);
  ShUtils::shcod_dump(GenSlice<const int>(cod.data(), cod.size()), &shBinDump.globVars, &cls.localVars,
                      GenSlice<const uint32_t>(code.stVarMap.data, code.stVarMap.num));
  if (comp < 0)
    ZAR_FATAL(fmt, at);
  else
    ZAR_FATAL(fmt, comp, at);
}

const void *glob_value(int idx)
{
  return shBinDump.globVars.v[idx].value.p;
}
} // namespace

void ScriptedShaderElement::exec_stcode(GenSlice<int> cod, const uint8_t *snapshot)
{
  // Sized by the dump: a fixed file of the largest size would be 16 KB of stack each draw.
  float *regs = (float *)alloca(sizeof(float) * size_t(shBinDump.maxRegSize + 4) + 15);
  regs = (float *)((uintptr_t(regs) + 15) & ~uintptr_t(15));
  uint32_t vs_mask = 0, ps_mask = 0;
  const mat44f *lview = nullptr, *wtm = nullptr;
  if (snapshot && !codeCp) ZAR_ASSERT_FAIL("codeCp");

  // Kept in registers across the driver calls.
  const Var *const globs = shBinDump.globVars.v.data;
  const uint8_t *const vd = varData;
  const int n = cod.size();
  for (int i = 0; i < n;)
  {
    const uint32_t w = (uint32_t)cod[i];
    const int op = getOp(w);
    int words = 1; // multi-word instructions set their length
    const int a = getOp2p1(w), b = getOp2p2(w);
    switch (op)
    {
      case SHCOD_GET_GVEC:
        memcpy(regs + a, snapshot ? snapshot + snapshot_offset(codeCp, b) : globs[b].value.p, 16);
        break;
      case SHCOD_GET_GREAL:
      case SHCOD_GET_GINT:
        memcpy(regs + a, snapshot ? snapshot + snapshot_offset(codeCp, b) : globs[b].value.p, 4);
        break;
      case SHCOD_GET_GTEX:
        if (snapshot)
          memcpy(regs + a, snapshot + snapshot_offset(codeCp, b), 8);
        else
          set_reg_tex(regs, a, ((const TexSlot *)globs[b].value.p)->tex);
        break;
      case SHCOD_GET_GINT_TOREAL:
        if (snapshot)
          memcpy(regs + a, snapshot + snapshot_offset(codeCp, b), 4);
        else
          regs[a] = float(*(const int *)globs[b].value.p);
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
        words = 2;
        break;
      case SHCOD_IMM_VEC:
        memcpy(regs + getOp1p1(w), &cod[i + 1], 16);
        words = 5;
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
      }
      break;
      case SHCOD_GET_TEX:
        if (b == code->lmOfs)
        {
          uint16_t lm;
          memcpy(&lm, vd + b, 2);
          set_reg_tex(regs, a, get_shader_lightmap(lm));
        }
        else
          set_reg_tex(regs, a, slotTexture(b));
        break;
      case SHCOD_VPR_CONST:
        if (a < STAGED)
        {
          memcpy(vs_bank.v[a], regs + b, 16);
          vs_mask |= 1u << a;
        }
        else
          d3d::set_vs_const(a, regs + b, 1);
        break;
      case SHCOD_FSH_CONST:
        if (a < STAGED)
        {
          memcpy(ps_bank.v[a], regs + b, 16);
          ps_mask |= 1u << a;
        }
        else
          d3d::set_ps_const(a, regs + b, 1);
        break;
      case SHCOD_CS_CONST:
        d3d::set_cs_const(a, regs + b, 1);
        break;
      case SHCOD_TEXTURE:
        d3d::set_tex(unsigned(stage), unsigned(a), reg_tex(regs, b), true);
        break;
      case SHCOD_TEXTURE_VS:
        d3d::set_tex(2, unsigned(a), reg_tex(regs, b), true);
        break;
      case SHCOD_RWTEX:
        d3d::set_rwtex(unsigned(stage), unsigned(7 - a), reg_tex(regs, b), 0, 0);
        break;
      case SHCOD_GLOBTM:
      {
        TMatrix4 m;
        d3d::getglobtm(m);
        const int first = getOp1p1(w);
        alignas(16) float t[4][4];
        float(*dst)[4] = first <= STAGED - 4 ? vs_bank.v + first : t;
        for (int r = 0; r < 4; r++)
          for (int c = 0; c < 4; c++) dst[r][c] = m.m[c][r];
        if (dst != t)
          vs_mask |= 0xFu << first;
        else
          d3d::set_vs_const(first, t, 4);
        break;
      }
      case SHCOD_VPR_ARRAY:
      {
        const int start = a;
        int count = b;
        const int limit = d3d::get_driver_desc().maxVsConsts;
        if (count == 0)
        {
          count = limit - start;
          if (count < 0)
          {
            ZAR_FATAL("shader '%s' arrayStartIndex is %u, but hardware support only %d VPR constants", shClass->name.p,
                      (unsigned)start, limit);
            break;
          }
          // Computed once per program: the word keeps the count.
          cod[i] = int(makeOp2(SHCOD_VPR_ARRAY, start, count > 0xFFF ? 0xFFF : count));
        }
        if (flags & 0x10000) break;
        flags |= 0x10000;
        if (!vprArray) break;
        int cnt = count < vprArray->size() ? count : vprArray->size();
        // The array is the material's, not the dump's: keep it inside the driver's constants.
        if (start + cnt > limit) cnt = limit - start;
        if (cnt <= 0) break;
        if (start + cnt <= STAGED)
        {
          memcpy(vs_bank.v[start], vprArray->data(), 16 * size_t(cnt));
          vs_mask |= (cnt == 32 ? 0xFFFFFFFFu : ((1u << cnt) - 1)) << start;
        }
        else
          d3d::set_vs_const(start, vprArray->data(), cnt);
        break;
      }
      case SHCOD_MUL_REAL:
        regs[getOp3p1(w)] = regs[getOp3p2(w)] * regs[getOp3p3(w)];
        break;
      case SHCOD_DIV_REAL:
      {
        const float l = regs[getOp3p2(w)], r = regs[getOp3p3(w)];
        if (is_pos_zero(r))
        {
          div_zero(*shClass, *code, cod, "divide by zero [real] while exec shader code. stopped at operand #%d", -1, i);
          regs[getOp3p1(w)] = l;
        }
        else
          regs[getOp3p1(w)] = l / r;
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
        bool zero[4] = {false, false, false, false};
        for (int k = 0; k < 4; k++) switch (op)
          {
            case SHCOD_MUL_VEC:
              d[k] = l[k] * r[k];
              break;
            case SHCOD_ADD_VEC:
              d[k] = l[k] + r[k];
              break;
            case SHCOD_SUB_VEC:
              d[k] = l[k] - r[k];
              break;
            default:
              zero[k] = r[k] == 0.f;
              d[k] = l[k] / (zero[k] ? 1.f : r[k]);
              break;
          }
        memcpy(regs + getOp3p1(w), d, 16);
        for (int k = 0; k < 4; k++)
          if (zero[k])
            div_zero(*shClass, *code, cod, "divide by zero [color4[%d]] while exec shader code. stopped at operand #%d", k, i);
        break;
      }
      case SHCOD_MAKE_VEC:
      {
        const uint32_t w2 = (uint32_t)cod[i + 1];
        const float v[4] = {regs[getOp3p2(w)], regs[getOp3p3(w)], regs[getData2p1(w2)], regs[getData2p2(w2)]};
        memcpy(regs + getOp3p1(w), v, 16);
        words = 2;
        break;
      }
      case SHCOD_COPY_VEC:
        memmove(regs + a, regs + b, 16);
        break;
      case SHCOD_LVIEW:
        if (!lview) lview = &d3d::gettm_cref(4);
        memcpy(regs + a, (const float *)lview + 4 * b, 16);
        break;
      case SHCOD_WTM:
        if (!wtm) wtm = &d3d::gettm_cref(TM_WORLD);
        memcpy(regs + a, (const float *)wtm + 4 * b, 16);
        break;
      case SHCOD_CALL_FUNCTION:
        callFunction(getOp3p1(w), getOp3p2(w), GenSlice<const int>(&cod[i + 1], getOp3p3(w)), regs);
        words = 1 + getOp3p3(w);
        break;
      case SHCOD_CULL:
        if (!(override_flags & 2)) d3d::setcull(getOp1p1(w));
        break;
      case SHCOD_COLORWRITE:
        d3d::writemask(getOp1p1(w) & stcode_color_wmask);
        break;
      case SHCOD_ZBIAS:
        if (!(override_flags & 4)) d3d::setdepthbias(regs[getOp1p1(w)] * 0.001f);
        break;
      case SHCOD_ZWRITE:
        d3d::setzwrite(stcode_depth_wmask && reg_int(regs, getOp1p1(w)) != 0);
        break;
      case SHCOD_ZWRITE_IMM:
        d3d::setzwrite(stcode_depth_wmask && getOp1p1(w) != 0);
        break;
      case SHCOD_ZTEST:
        d3d::setzenable(getOp1p1(w) != 0);
        break;
      case SHCOD_SLOPEZBIAS:
        if (!(override_flags & 8)) d3d::setslopedepthbias(regs[getOp1p1(w)]);
        break;
      case SHCOD_NOBLEND:
        d3d::setablend(false);
        break;
      case SHCOD_BLEND:
        d3d::setablend(a, b);
        break;
      case SHCOD_NOABLEND:
        if (d3d::get_driver_desc().capsB & 0x400) d3d::setsepablend(false);
        break;
      case SHCOD_ABLEND:
        if (d3d::get_driver_desc().capsB & 0x400) d3d::setsepablend(a, b);
        break;
      case SHCOD_ATEST:
      {
        const int ref = reg_int(regs, getOp1p1(w));
        if (ref)
          d3d::setatest(7, unsigned(ref));
        else
          d3d::setatest(false);
        break;
      }
      case SHCOD_ATESTFUNC:
        if (getOp1p1(w) != 0xFFFF) d3d::setatestfunc(getOp1p1(w), 0);
        break;
      case SHCOD_ATEST_IMM:
        if (getOp1p1(w))
          d3d::setatest(7, unsigned(getOp1p1(w)));
        else
          d3d::setatest(false);
        break;
      case SHCOD_STENCIL_OFF:
        if (!(override_flags & 1)) d3d::setstencil(false);
        break;
      case SHCOD_STENCIL_ON:
        if (!(override_flags & 1))
        {
          const uint32_t w2 = (uint32_t)cod[i + 1];
          d3d::setstencil(getOp3p1(w), unsigned(getOp3p2(w)));
          d3d::setstoper(getOp3p3(w), getData2p1(w2), getData2p2(w2));
        }
        words = 2;
        break;
      case SHCOD_INVERSE:
        regs[a] = -regs[a];
        if (b == 4) regs[a + 1] = -regs[a + 1], regs[a + 2] = -regs[a + 2], regs[a + 3] = -regs[a + 3];
        break;
      case SHCOD_HALF_INV_SIZE:
      {
        BaseTexture *t = reg_tex(regs, b);
        int tw, th;
        if (t && tex_size(t, tw, th))
        {
          const float v[4] = {0.5f / float(tw), 0.5f / float(th), 0, 0};
          memcpy(regs + a, v, 16);
        }
        break;
      }
      case SHCOD_SAMPLE_CONSTS:
        sample_consts(regs + a, reg_tex(regs, b));
        break;
      default:
        ZAR_FATAL("exec_stcode: illegal instruction %u %s (index=%d)", (unsigned)op, ShUtils::shcod_tokname(op), i);
        words = insnWords(w); // STATIC_BLOCK is two words
        break;
    }
    i += words;
  }
  flush(ps_bank, ps_mask, false);
  flush(vs_bank, vs_mask, true);
}

void ScriptedShaderElement::exec_stcode_lmtex(GenSlice<const int> cod, bool lightmap_only)
{
  float *regs = (float *)alloca(sizeof(float) * size_t(shBinDump.maxRegSize + 4) + 15);
  regs = (float *)((uintptr_t(regs) + 15) & ~uintptr_t(15));
  const int n = cod.size();
  for (int i = 0; i < n;)
  {
    const uint32_t w = (uint32_t)cod[i];
    const int op = getOp(w), a = getOp2p1(w), b = getOp2p2(w);
    switch (op)
    {
      case SHCOD_GET_GTEX:
        set_reg_tex(regs, a, nullptr);
        break;
      case SHCOD_GET_TEX:
        if (b == code->lmOfs)
        {
          uint16_t lm;
          memcpy(&lm, varData + b, 2);
          set_reg_tex(regs, a, get_shader_lightmap(lm));
        }
        else
          set_reg_tex(regs, a, lightmap_only ? nullptr : slotTexture(b));
        break;
      case SHCOD_TEXTURE:
        d3d::settex(a, reg_tex(regs, b));
        break;
      case SHCOD_TEXTURE_VS:
        d3d::set_tex(2, unsigned(a), reg_tex(regs, b), true);
        break;
      case SHCOD_RWTEX:
        d3d::set_rwtex(1, unsigned(7 - a), reg_tex(regs, b), 0, 0);
        break;
      case SHCOD_SAMPLE_CONSTS:
        sample_consts(regs + a, reg_tex(regs, b));
        break;
      case SHCOD_SET_GVEC:
      case SHCOD_SET_GREAL:
      case SHCOD_SET_GINT:
      case SHCOD_STATIC_BLOCK:
      case SHCOD_BLK_ICODE_LEN:
      case SHCOD_DIFFUSE:
      case SHCOD_EMISSIVE:
      case SHCOD_SPECULAR:
      case SHCOD_AMBIENT:
        ZAR_FATAL("exec_stcode_lmtex: illegal instruction %u %s (index=%d)", (unsigned)op, ShUtils::shcod_tokname(op), i);
        break;
      default:
        if (op >= SHCOD__COUNT)
          ZAR_FATAL("exec_stcode_lmtex: illegal instruction %u %s (index=%d)", (unsigned)op, ShUtils::shcod_tokname(op), i);
        break;
    }
    i += insnWords(w);
  }
}

void ScriptedShaderElement::exec_dynvarcode(GenSlice<const int> cod, Tab<uint8_t> &out)
{
  // Grows in steps rounded up to 64 bytes; `src` null reserves room unwritten.
  auto put = [&](const void *src, size_t len)
  {
    const int at = out.size();
    const size_t need = size_t(at) + len;
    if (need > size_t(out.capacity())) out.reserve(int((need + 63) & ~size_t(63)));
    out.resize(int(need));
    if (src) memcpy(out.data() + at, src, len);
  };
  const Driver3dDesc &desc = d3d::get_driver_desc();
  for (int i = 0; i < cod.size(); i++)
  {
    const uint32_t w = (uint32_t)cod[i];
    const int op = getOp(w), x = getOp2p1(w);
    const bool glob = op <= SHCOD_GET_GINT_TOREAL;
    if (glob && x >= shBinDump.globVars.v.size())
    {
      ZAR_FATAL("exec_dynvarcode: illegal instruction %u %s (index=%d)", (unsigned)op, ShUtils::shcod_tokname(op), i);
      continue;
    }
    const uint8_t *g = glob ? (const uint8_t *)glob_value(x) : nullptr;
    const uint8_t *v = varData ? varData + x : nullptr;
    switch (op)
    {
      case SHCOD_GET_GVEC:
        put(g, 16);
        break;
      case SHCOD_GET_GREAL:
      case SHCOD_GET_GINT:
        put(g, 4);
        break;
      case SHCOD_GET_GTEX:
        put(g ? (const uint8_t *)&((const TexSlot *)g)->tex : nullptr, 8);
        break;
      case SHCOD_GET_GINT_TOREAL:
      {
        const float f = g ? float(*(const int *)g) : 0.f;
        put(g ? &f : nullptr, 4);
        break;
      }
      case SHCOD_GET_VEC:
        put(v, 16);
        break;
      case SHCOD_GET_REAL:
      case SHCOD_GET_TEX:
      case SHCOD_GET_INT:
        put(v, 4);
        break;
      case SHCOD_GET_INT_TOREAL:
      {
        int iv = 0;
        if (v) memcpy(&iv, v, 4);
        const float f = float(iv);
        put(v ? &f : nullptr, 4);
        break;
      }
      case SHCOD_VPR_ARRAY:
      {
        const int avail = desc.maxVsConsts - x;
        if (avail < 0)
        {
          ZAR_FATAL("shader '%s' arrayStartIndex is %d, but hardware support only %d VPR constants", shClass->name.p, x,
                    desc.maxVsConsts);
          break;
        }
        const int cnt = vprArray ? (avail < vprArray->size() ? avail : vprArray->size()) : 0;
        put(&cnt, 4);
        put(cnt ? vprArray->data() : nullptr, 16 * size_t(cnt));
        put(nullptr, 16 * size_t(avail - cnt));
        break;
      }
      default:
        ZAR_FATAL("exec_dynvarcode: illegal instruction %u %s (index=%d)", (unsigned)op, ShUtils::shcod_tokname(op), i);
        break;
    }
  }
}

void ScriptedShaderElement::callFunction(int func, int out_reg, GenSlice<const int> in_regs, float *regs)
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
  {
    if (args[k].type == 1)
      memcpy(&args[k].value, regs + in_regs[k], 16);
    else
      args[k].value.r = regs[in_regs[k]];
  }
  Color4 res{0, 0, 0, 0};
  if (!functional::evaluate(func, res, args)) ZAR_ASSERT_FAIL("functional::evaluate(func, res, temp_args)");
  if (functional::getValueType(func) == 1)
    memcpy(regs + out_reg, &res, 16);
  else
    regs[out_reg] = res.r;
}
