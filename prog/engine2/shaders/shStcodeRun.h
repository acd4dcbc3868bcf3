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
//   globAt(var)               the bytes of a global (GET_GVEC, GET_GREAL,
//                             GET_GINT, GET_GINT(real)); with X::SNAPSHOT
//                             a snapshot's, converted already
//   globTex(reg, var)         GET_GTEX
//   vd                        the element's variable data (GET_VEC,
//                             GET_REAL, GET_INT, GET_INT(real))
//   matTex(reg, ofs)          GET_TEX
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

// dest = left (op) right, componentwise, for the three-byte vector shape.
template<class F> __attribute__((always_inline)) inline void vec_op(float *regs, uint32_t w, F f)
{
  float l[4], r[4];
  memcpy(l, regs + shaderopcode::getOp3p2(w), 16);
  memcpy(r, regs + shaderopcode::getOp3p3(w), 16);
  const float d[4] = {f(l[0], r[0]), f(l[1], r[1]), f(l[2], r[2]), f(l[3], r[3])};
  memcpy(regs + shaderopcode::getOp3p1(w), d, 16);
}

// Runs words [from, end) of `cod` (a writable slice for executors that
// patch words). Multi-word instructions lie whole inside the slice (the
// dump's check at load).
template<class X, class W> __attribute__((always_inline)) inline void run(X &x, W *cod, int from, int end)
{
  using namespace shaderopcode;
  float *const regs = x.regs;
  const mat44f *lview = nullptr, *wtm = nullptr;

// The body of an opcode is compiled only into the executors that run it.
#define STCODE_DO(OP, ...)                                                                                                       \
  if constexpr (X::handling(OP) == Run)                                                                                          \
  {                                                                                                                              \
    __VA_ARGS__;                                                                                                                 \
  }                                                                                                                              \
  else if constexpr (X::handling(OP) == Illegal)                                                                                 \
    goto illegal;                                                                                                                \
  break;

  for (int i = from; i < end;)
  {
    const uint32_t w = (uint32_t)cod[i];
    const int op = getOp(w);
    int words = 1;
    const int a = getOp2p1(w), b = getOp2p2(w);
    switch (op)
    {
      case SHCOD_GET_GVEC:
        STCODE_DO(SHCOD_GET_GVEC, memcpy(regs + a, x.globAt(b), 16))
      case SHCOD_GET_GREAL:
        STCODE_DO(SHCOD_GET_GREAL, memcpy(regs + a, x.globAt(b), 4))
      case SHCOD_GET_GTEX:
        STCODE_DO(SHCOD_GET_GTEX, x.globTex(a, b))
      case SHCOD_GET_GINT:
        STCODE_DO(SHCOD_GET_GINT, memcpy(regs + a, x.globAt(b), 4))
      case SHCOD_GET_GINT_TOREAL:
        STCODE_DO(SHCOD_GET_GINT_TOREAL, {
          if constexpr (X::SNAPSHOT)
            memcpy(regs + a, x.globAt(b), 4);
          else
            regs[a] = float(reg_int((const float *)x.globAt(b), 0));
        })
      case SHCOD_IMM_REAL1:
        STCODE_DO(SHCOD_IMM_REAL1, regs[getOpReg8(w)] = getOpReal16(w))
      case SHCOD_IMM_SVEC1:
        STCODE_DO(SHCOD_IMM_SVEC1, {
          float *r = regs + getOpReg8(w);
          r[0] = r[1] = r[2] = r[3] = getOpReal16(w);
        })
      case SHCOD_IMM_REAL:
        words = 2;
        STCODE_DO(SHCOD_IMM_REAL, memcpy(regs + getOp1p1(w), &cod[i + 1], 4))
      case SHCOD_IMM_VEC:
        words = 5;
        STCODE_DO(SHCOD_IMM_VEC, memcpy(regs + getOp1p1(w), &cod[i + 1], 16))
      case SHCOD_GET_VEC:
        STCODE_DO(SHCOD_GET_VEC, memcpy(regs + a, x.vd + b, 16))
      case SHCOD_GET_REAL:
        STCODE_DO(SHCOD_GET_REAL, memcpy(regs + a, x.vd + b, 4))
      case SHCOD_GET_TEX:
        STCODE_DO(SHCOD_GET_TEX, x.matTex(a, b))
      case SHCOD_GET_INT:
        STCODE_DO(SHCOD_GET_INT, memcpy(regs + a, x.vd + b, 4))
      case SHCOD_GET_INT_TOREAL:
        STCODE_DO(SHCOD_GET_INT_TOREAL, regs[a] = float(reg_int((const float *)(x.vd + b), 0)))
      case SHCOD_VPR_CONST:
        STCODE_DO(SHCOD_VPR_CONST, x.vsConst(a, regs + b))
      case SHCOD_FSH_CONST:
        STCODE_DO(SHCOD_FSH_CONST, x.psConst(a, regs + b))
      case SHCOD_CS_CONST:
        STCODE_DO(SHCOD_CS_CONST, x.csConst(a, regs + b))
      case SHCOD_TEXTURE:
        STCODE_DO(SHCOD_TEXTURE, x.tex(a, reg_tex(regs, b)))
      case SHCOD_TEXTURE_VS:
        STCODE_DO(SHCOD_TEXTURE_VS, x.texVs(a, reg_tex(regs, b)))
      case SHCOD_RWTEX:
        STCODE_DO(SHCOD_RWTEX, x.rwTex(a, reg_tex(regs, b)))
      case SHCOD_GLOBTM:
        STCODE_DO(SHCOD_GLOBTM, x.globtm(getOp1p1(w)))
      case SHCOD_VPR_ARRAY:
        STCODE_DO(SHCOD_VPR_ARRAY, x.vprArray(cod, i, a, b))
      case SHCOD_MUL_REAL:
        STCODE_DO(SHCOD_MUL_REAL, regs[getOp3p1(w)] = regs[getOp3p2(w)] * regs[getOp3p3(w)])
      case SHCOD_DIV_REAL:
        STCODE_DO(SHCOD_DIV_REAL, x.divReal(getOp3p1(w), regs[getOp3p2(w)], regs[getOp3p3(w)], i))
      case SHCOD_ADD_REAL:
        STCODE_DO(SHCOD_ADD_REAL, regs[getOp3p1(w)] = regs[getOp3p2(w)] + regs[getOp3p3(w)])
      case SHCOD_SUB_REAL:
        STCODE_DO(SHCOD_SUB_REAL, regs[getOp3p1(w)] = regs[getOp3p2(w)] - regs[getOp3p3(w)])
      case SHCOD_GET_CHANNEL:
        STCODE_DO(SHCOD_GET_CHANNEL, regs[getOp3p1(w)] = regs[getOp3p2(w) + getOp3p3(w)])
      case SHCOD_COPY_REAL:
        STCODE_DO(SHCOD_COPY_REAL, regs[a] = regs[b])
      case SHCOD_MUL_VEC:
        STCODE_DO(SHCOD_MUL_VEC, vec_op(regs, w, [](float l, float r) { return l * r; }))
      case SHCOD_ADD_VEC:
        STCODE_DO(SHCOD_ADD_VEC, vec_op(regs, w, [](float l, float r) { return l + r; }))
      case SHCOD_SUB_VEC:
        STCODE_DO(SHCOD_SUB_VEC, vec_op(regs, w, [](float l, float r) { return l - r; }))
      case SHCOD_DIV_VEC:
        STCODE_DO(SHCOD_DIV_VEC, {
          float l[4], r[4];
          memcpy(l, regs + getOp3p2(w), 16);
          memcpy(r, regs + getOp3p3(w), 16);
          x.divVec(getOp3p1(w), l, r, i);
        })
      case SHCOD_MAKE_VEC:
        words = 2;
        STCODE_DO(SHCOD_MAKE_VEC, {
          const uint32_t w2 = (uint32_t)cod[i + 1];
          const float v[4] = {regs[getOp3p2(w)], regs[getOp3p3(w)], regs[getData2p1(w2)], regs[getData2p2(w2)]};
          memcpy(regs + getOp3p1(w), v, 16);
        })
      case SHCOD_COPY_VEC:
        STCODE_DO(SHCOD_COPY_VEC, memmove(regs + a, regs + b, 16))
      case SHCOD_LVIEW:
        STCODE_DO(SHCOD_LVIEW, {
          if (!lview) lview = &d3d::gettm_cref(4);
          memcpy(regs + a, (const float *)lview + 4 * (b & 3), 16);
        })
      case SHCOD_WTM:
        STCODE_DO(SHCOD_WTM, {
          if (!wtm) wtm = &d3d::gettm_cref(TM_WORLD);
          memcpy(regs + a, (const float *)wtm + 4 * (b & 3), 16);
        })
      case SHCOD_SET_GVEC:
        STCODE_DO(SHCOD_SET_GVEC, x.setGlob(SHCOD_SET_GVEC, a, b))
      case SHCOD_SET_GREAL:
        STCODE_DO(SHCOD_SET_GREAL, x.setGlob(SHCOD_SET_GREAL, a, b))
      case SHCOD_SET_GINT:
        STCODE_DO(SHCOD_SET_GINT, x.setGlob(SHCOD_SET_GINT, a, b))
      case SHCOD_CALL_FUNCTION:
        words = 1 + getOp3p3(w);
        STCODE_DO(SHCOD_CALL_FUNCTION,
                  call_function(getOp3p1(w), getOp3p2(w), GenSlice<const int>((const int *)&cod[i + 1], getOp3p3(w)), regs))
      case SHCOD_CULL:
        STCODE_DO(SHCOD_CULL, x.cull(getOp1p1(w)))
      case SHCOD_COLORWRITE:
        STCODE_DO(SHCOD_COLORWRITE, x.colorWrite(getOp1p1(w)))
      case SHCOD_ZBIAS:
        STCODE_DO(SHCOD_ZBIAS, x.zBias(regs[getOp1p1(w)]))
      case SHCOD_SLOPEZBIAS:
        STCODE_DO(SHCOD_SLOPEZBIAS, x.slopeZBias(regs[getOp1p1(w)]))
      case SHCOD_ZWRITE:
        STCODE_DO(SHCOD_ZWRITE, x.zWrite(reg_int(regs, getOp1p1(w)) != 0))
      case SHCOD_ZWRITE_IMM:
        STCODE_DO(SHCOD_ZWRITE_IMM, x.zWrite(getOp1p1(w) != 0))
      case SHCOD_ZTEST:
        STCODE_DO(SHCOD_ZTEST, x.zTest(getOp1p1(w) != 0))
      case SHCOD_NOBLEND:
        STCODE_DO(SHCOD_NOBLEND, x.noBlend())
      case SHCOD_BLEND:
        STCODE_DO(SHCOD_BLEND, x.blend(a, b))
      case SHCOD_NOABLEND:
        STCODE_DO(SHCOD_NOABLEND, x.noSepBlend())
      case SHCOD_ABLEND:
        STCODE_DO(SHCOD_ABLEND, x.sepBlend(a, b))
      case SHCOD_ATEST:
        STCODE_DO(SHCOD_ATEST, x.atest(reg_int(regs, getOp1p1(w))))
      case SHCOD_ATEST_IMM:
        STCODE_DO(SHCOD_ATEST_IMM, x.atest(getOp1p1(w)))
      case SHCOD_ATESTFUNC:
        STCODE_DO(SHCOD_ATESTFUNC, x.atestFunc(getOp1p1(w)))
      case SHCOD_STENCIL_OFF:
        STCODE_DO(SHCOD_STENCIL_OFF, x.stencilOff())
      case SHCOD_STENCIL_ON:
        words = 2;
        STCODE_DO(SHCOD_STENCIL_ON, {
          const uint32_t w2 = (uint32_t)cod[i + 1];
          x.stencilOn(getOp3p1(w), getOp3p2(w), getOp3p3(w), getData2p1(w2), getData2p2(w2));
        })
      case SHCOD_INVERSE:
        STCODE_DO(SHCOD_INVERSE, {
          regs[a] = -regs[a];
          if (b == 4) regs[a + 1] = -regs[a + 1], regs[a + 2] = -regs[a + 2], regs[a + 3] = -regs[a + 3];
        })
      case SHCOD_HALF_INV_SIZE:
        STCODE_DO(SHCOD_HALF_INV_SIZE, x.halfInvSize(regs + a, reg_tex(regs, b)))
      case SHCOD_SAMPLE_CONSTS:
        STCODE_DO(SHCOD_SAMPLE_CONSTS, x.sampleConsts(regs + a, reg_tex(regs, b)))
      default: // STATIC_BLOCK, BLK_ICODE_LEN, the material colours and opcodes above 64
        goto illegal;
    }
    i += words;
    continue;
  illegal:
    x.illegal(op, i);
    i += insnWords(w);
  }
#undef STCODE_DO
}
} // namespace stcode
