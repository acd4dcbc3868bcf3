// The one decoder of state-code words, shared by every interpreter: the
// per-draw one of elements, the recording one of state blocks and shader
// blocks, the dynamic part of shader blocks and the texture-only one.
//
// `stcode::run` steps over the words, takes the operand fields apart and
// does the register arithmetic itself; everything an interpreter does its
// own way goes to a hook of its executor X. X says per opcode, at compile
// time, whether it runs it (Run), steps over it (Skip) or refuses it
// (Illegal); the hooks of opcodes it does not run need not exist. Each
// interpreter is one instantiation, so the per-draw path costs what a
// hand-made switch costs.
//
// Hooks (only for opcodes X runs):
//   glob(op, reg, var)        GET_GVEC .. GET_GINT(real)
//   mat(op, reg, ofs)         GET_VEC .. GET_INT(real), GET_TEX
//   setGlob(op, reg, var)     SET_GVEC, SET_GREAL, SET_GINT
//   vsConst, psConst, csConst (index, src)
//   tex, texVs, rwTex         (slot, texture)
//   globtm(first)             vprArray(cod, i, start, count)
//   divReal(dst, l, r, i)     divVec(dst, l, r, i)
//   cull, colorWrite, zBias, slopeZBias, zWrite, zTest, blend, noBlend,
//   sepBlend, noSepBlend, atest, atestFunc, stencilOff, stencilOn
//   halfInvSize(dst, tex)     sampleConsts(dst, tex)
//   illegal(op, i)
// and a member `float *regs`, the register file.
#pragma once

#include <shaders/shFunc.h>
#include <shaders/shOpcode.h>

#include <3d/drv3d.h>
#include <3d/textureId.h>
#include <generic/zar_genSlice.h>
#include <math/mat44f.h>
#include <math/matrix.h>

#include <stdint.h>
#include <string.h>

class BaseTexture;

namespace stcode
{
enum Handling
{
  Illegal,
  Run,
  Skip,
};

// A 16-byte texture slot of an element's variable data or a texture global.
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

// Fatal, or the device-reset log line while the device is lost.
void driver_error();
// Width and height of a plain 2D texture (level 0); false for no texture or
// another kind. A failing query takes the driver error path.
bool tex_size(BaseTexture *t, int &w, int &h);
// A built-in function of the argument registers into `out_reg`.
void call_function(int func, int out_reg, GenSlice<const int> in_regs, float *regs);

// The register file of one execution: the dump's size plus four cells of
// slack, 16-byte aligned, on the caller's stack.
#define STCODE_REGS(max_reg_size)                                                                                                \
  ((float *)((uintptr_t(alloca(sizeof(float) * size_t((max_reg_size) + 4) + 15)) + 15) & ~uintptr_t(15)))

// Runs words [from, end) of `cod` (a writable slice for executors that
// patch words). Multi-word instructions lie whole inside the slice (the
// dump's check at load).
template<class X, class W> __attribute__((always_inline)) inline void run(X &x, W *cod, int from, int end)
{
  using namespace shaderopcode;
  float *const regs = x.regs;
  const mat44f *lview = nullptr, *wtm = nullptr;

// The body of an opcode is compiled only into the executors that run it.
#define STCODE_CASE(OP, ...)                                                                                                     \
  case OP:                                                                                                                       \
    if constexpr (X::handling(OP) == Run)                                                                                        \
    {                                                                                                                            \
      __VA_ARGS__;                                                                                                               \
    }                                                                                                                            \
    else if constexpr (X::handling(OP) == Skip)                                                                                  \
      ;                                                                                                                          \
    else                                                                                                                         \
      goto illegal;                                                                                                              \
    break;

  for (int i = from; i < end;)
  {
    const uint32_t w = (uint32_t)cod[i];
    const int op = getOp(w);
    int words = 1;
    const int a = getOp2p1(w), b = getOp2p2(w);
    switch (op)
    {
      STCODE_CASE(SHCOD_GET_GVEC, x.glob(SHCOD_GET_GVEC, a, b))
      STCODE_CASE(SHCOD_GET_GREAL, x.glob(SHCOD_GET_GREAL, a, b))
      STCODE_CASE(SHCOD_GET_GTEX, x.glob(SHCOD_GET_GTEX, a, b))
      STCODE_CASE(SHCOD_GET_GINT, x.glob(SHCOD_GET_GINT, a, b))
      STCODE_CASE(SHCOD_GET_GINT_TOREAL, x.glob(SHCOD_GET_GINT_TOREAL, a, b))
      STCODE_CASE(SHCOD_IMM_REAL1, regs[getOpReg8(w)] = getOpReal16(w))
      STCODE_CASE(SHCOD_IMM_SVEC1, {
        float *r = regs + getOpReg8(w);
        r[0] = r[1] = r[2] = r[3] = getOpReal16(w);
      })
      case SHCOD_IMM_REAL:
        words = 2;
        if constexpr (X::handling(SHCOD_IMM_REAL) == Run)
          memcpy(regs + getOp1p1(w), &cod[i + 1], 4);
        else if constexpr (X::handling(SHCOD_IMM_REAL) == Illegal)
          goto illegal;
        break;
      case SHCOD_IMM_VEC:
        words = 5;
        if constexpr (X::handling(SHCOD_IMM_VEC) == Run)
          memcpy(regs + getOp1p1(w), &cod[i + 1], 16);
        else if constexpr (X::handling(SHCOD_IMM_VEC) == Illegal)
          goto illegal;
        break;
        STCODE_CASE(SHCOD_GET_VEC, x.mat(SHCOD_GET_VEC, a, b))
        STCODE_CASE(SHCOD_GET_REAL, x.mat(SHCOD_GET_REAL, a, b))
        STCODE_CASE(SHCOD_GET_TEX, x.mat(SHCOD_GET_TEX, a, b))
        STCODE_CASE(SHCOD_GET_INT, x.mat(SHCOD_GET_INT, a, b))
        STCODE_CASE(SHCOD_GET_INT_TOREAL, x.mat(SHCOD_GET_INT_TOREAL, a, b))
        STCODE_CASE(SHCOD_VPR_CONST, x.vsConst(a, regs + b))
        STCODE_CASE(SHCOD_FSH_CONST, x.psConst(a, regs + b))
        STCODE_CASE(SHCOD_CS_CONST, x.csConst(a, regs + b))
        STCODE_CASE(SHCOD_TEXTURE, x.tex(a, reg_tex(regs, b)))
        STCODE_CASE(SHCOD_TEXTURE_VS, x.texVs(a, reg_tex(regs, b)))
        STCODE_CASE(SHCOD_RWTEX, x.rwTex(a, reg_tex(regs, b)))
        STCODE_CASE(SHCOD_GLOBTM, x.globtm(getOp1p1(w)))
        STCODE_CASE(SHCOD_VPR_ARRAY, x.vprArray(cod, i, a, b))
        STCODE_CASE(SHCOD_MUL_REAL, regs[getOp3p1(w)] = regs[getOp3p2(w)] * regs[getOp3p3(w)])
        STCODE_CASE(SHCOD_DIV_REAL, x.divReal(getOp3p1(w), regs[getOp3p2(w)], regs[getOp3p3(w)], i))
        STCODE_CASE(SHCOD_ADD_REAL, regs[getOp3p1(w)] = regs[getOp3p2(w)] + regs[getOp3p3(w)])
        STCODE_CASE(SHCOD_SUB_REAL, regs[getOp3p1(w)] = regs[getOp3p2(w)] - regs[getOp3p3(w)])
        STCODE_CASE(SHCOD_GET_CHANNEL, regs[getOp3p1(w)] = regs[getOp3p2(w) + getOp3p3(w)])
        STCODE_CASE(SHCOD_COPY_REAL, regs[a] = regs[b])
        STCODE_CASE(SHCOD_MUL_VEC, {
          float l[4], r[4];
          memcpy(l, regs + getOp3p2(w), 16);
          memcpy(r, regs + getOp3p3(w), 16);
          const float d[4] = {l[0] * r[0], l[1] * r[1], l[2] * r[2], l[3] * r[3]};
          memcpy(regs + getOp3p1(w), d, 16);
        })
        STCODE_CASE(SHCOD_ADD_VEC, {
          float l[4], r[4];
          memcpy(l, regs + getOp3p2(w), 16);
          memcpy(r, regs + getOp3p3(w), 16);
          const float d[4] = {l[0] + r[0], l[1] + r[1], l[2] + r[2], l[3] + r[3]};
          memcpy(regs + getOp3p1(w), d, 16);
        })
        STCODE_CASE(SHCOD_SUB_VEC, {
          float l[4], r[4];
          memcpy(l, regs + getOp3p2(w), 16);
          memcpy(r, regs + getOp3p3(w), 16);
          const float d[4] = {l[0] - r[0], l[1] - r[1], l[2] - r[2], l[3] - r[3]};
          memcpy(regs + getOp3p1(w), d, 16);
        })
        STCODE_CASE(SHCOD_DIV_VEC, {
          float l[4], r[4];
          memcpy(l, regs + getOp3p2(w), 16);
          memcpy(r, regs + getOp3p3(w), 16);
          x.divVec(getOp3p1(w), l, r, i);
        })
      case SHCOD_MAKE_VEC:
        words = 2;
        if constexpr (X::handling(SHCOD_MAKE_VEC) == Run)
        {
          const uint32_t w2 = (uint32_t)cod[i + 1];
          const float v[4] = {regs[getOp3p2(w)], regs[getOp3p3(w)], regs[getData2p1(w2)], regs[getData2p2(w2)]};
          memcpy(regs + getOp3p1(w), v, 16);
        }
        else if constexpr (X::handling(SHCOD_MAKE_VEC) == Illegal)
          goto illegal;
        break;
        STCODE_CASE(SHCOD_COPY_VEC, memmove(regs + a, regs + b, 16))
        STCODE_CASE(SHCOD_LVIEW, {
          if (!lview) lview = &d3d::gettm_cref(4);
          memcpy(regs + a, (const float *)lview + 4 * (b & 3), 16);
        })
        STCODE_CASE(SHCOD_WTM, {
          if (!wtm) wtm = &d3d::gettm_cref(TM_WORLD);
          memcpy(regs + a, (const float *)wtm + 4 * (b & 3), 16);
        })
        STCODE_CASE(SHCOD_SET_GVEC, x.setGlob(SHCOD_SET_GVEC, a, b))
        STCODE_CASE(SHCOD_SET_GREAL, x.setGlob(SHCOD_SET_GREAL, a, b))
        STCODE_CASE(SHCOD_SET_GINT, x.setGlob(SHCOD_SET_GINT, a, b))
      case SHCOD_CALL_FUNCTION:
        words = 1 + getOp3p3(w);
        if constexpr (X::handling(SHCOD_CALL_FUNCTION) == Run)
          call_function(getOp3p1(w), getOp3p2(w), GenSlice<const int>((const int *)&cod[i + 1], getOp3p3(w)), regs);
        else if constexpr (X::handling(SHCOD_CALL_FUNCTION) == Illegal)
          goto illegal;
        break;
        STCODE_CASE(SHCOD_CULL, x.cull(getOp1p1(w)))
        STCODE_CASE(SHCOD_COLORWRITE, x.colorWrite(getOp1p1(w)))
        STCODE_CASE(SHCOD_ZBIAS, x.zBias(regs[getOp1p1(w)]))
        STCODE_CASE(SHCOD_SLOPEZBIAS, x.slopeZBias(regs[getOp1p1(w)]))
        STCODE_CASE(SHCOD_ZWRITE, x.zWrite(reg_int(regs, getOp1p1(w)) != 0))
        STCODE_CASE(SHCOD_ZWRITE_IMM, x.zWrite(getOp1p1(w) != 0))
        STCODE_CASE(SHCOD_ZTEST, x.zTest(getOp1p1(w) != 0))
        STCODE_CASE(SHCOD_NOBLEND, x.noBlend())
        STCODE_CASE(SHCOD_BLEND, x.blend(a, b))
        STCODE_CASE(SHCOD_NOABLEND, x.noSepBlend())
        STCODE_CASE(SHCOD_ABLEND, x.sepBlend(a, b))
        STCODE_CASE(SHCOD_ATEST, x.atest(reg_int(regs, getOp1p1(w))))
        STCODE_CASE(SHCOD_ATEST_IMM, x.atest(getOp1p1(w)))
        STCODE_CASE(SHCOD_ATESTFUNC, x.atestFunc(getOp1p1(w)))
        STCODE_CASE(SHCOD_STENCIL_OFF, x.stencilOff())
      case SHCOD_STENCIL_ON:
        words = 2;
        if constexpr (X::handling(SHCOD_STENCIL_ON) == Run)
        {
          const uint32_t w2 = (uint32_t)cod[i + 1];
          x.stencilOn(getOp3p1(w), getOp3p2(w), getOp3p3(w), getData2p1(w2), getData2p2(w2));
        }
        else if constexpr (X::handling(SHCOD_STENCIL_ON) == Illegal)
          goto illegal;
        break;
        STCODE_CASE(SHCOD_INVERSE, {
          regs[a] = -regs[a];
          if (b == 4) regs[a + 1] = -regs[a + 1], regs[a + 2] = -regs[a + 2], regs[a + 3] = -regs[a + 3];
        })
        STCODE_CASE(SHCOD_HALF_INV_SIZE, x.halfInvSize(regs + a, reg_tex(regs, b)))
        STCODE_CASE(SHCOD_SAMPLE_CONSTS, x.sampleConsts(regs + a, reg_tex(regs, b)))
      default: // STATIC_BLOCK, BLK_ICODE_LEN, the material colours and opcodes above 64
        goto illegal;
    }
    i += words;
    continue;
  illegal:
    x.illegal(op, i);
    i += insnWords(w);
  }
#undef STCODE_CASE
}
} // namespace stcode
