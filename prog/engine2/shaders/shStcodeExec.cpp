// The per-draw state-code interpreter of render elements, with its
// texture-only and variable-collecting relatives and the built-in function
// call.
//
// Constants 0-31 of both stages are staged in two banks and sent at the end
// in runs of consecutive numbers (pixel stage first); higher numbers go to
// the driver at once. Registers live on the stack; the dump's check at load
// keeps every register field inside the file. The words are decoded by the
// decoder every interpreter shares (shStcodeRun.h); a program of the dump
// is also taken apart once per element into steps (the common load-and-send
// pairs made one), so that a draw does not decode the same words again.
#include "scriptSMat.h"
#include "shStcodeRun.h"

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
#include <xmmintrin.h>

using namespace shaderbindump;
using namespace shaderopcode;
using stcode::reg_int;
using stcode::reg_tex;
using stcode::set_reg_tex;
using stcode::TexSlot;

namespace
{
constexpr int STAGED = 32;

struct alignas(16) Bank
{
  float v[STAGED][4];
};
Bank vs_bank, ps_bank;

inline bool is_pos_zero(float f)
{
  uint32_t b;
  memcpy(&b, &f, 4);
  return b == 0;
}

inline void send(Bank &bank, int i, int n, bool vertex)
{
  if (vertex)
    d3d::set_vs_const(i, bank.v[i], n);
  else
    d3d::set_ps_const(i, bank.v[i], n);
}

__attribute__((noinline)) void flush_runs(Bank &bank, uint32_t mask, bool vertex)
{
  while (mask)
  {
    const int i = __builtin_ctz(mask);
    const uint32_t rest = ~(mask >> i); // zero bits of the run starting at i
    const int n = rest ? __builtin_ctz(rest) : 32 - i;
    send(bank, i, n, vertex);
    mask = i + n < 32 ? mask & (0xFFFFFFFFu << (i + n)) : 0;
  }
}

// Most programs stage one run per stage: that one is sent without the walk.
inline void flush(Bank &bank, uint32_t mask, bool vertex)
{
  if (!mask) return;
  const int i = __builtin_ctz(mask);
  const uint32_t m = mask >> i;
  if ((m & (m + 1)) == 0)
    send(bank, i, m == 0xFFFFFFFFu ? 32 : __builtin_ctz(~m), vertex);
  else
    flush_runs(bank, mask, vertex);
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

__attribute__((noinline)) void div_zero(const ShaderClass &cls, const ShaderCode &code, GenSlice<const int> cod, const char *fmt,
                                        int comp, int at)
{
  debug("shclass: %s", cls.name.p);
  ShUtils::shcod_dump(cod, &shBinDump.globVars, &cls.localVars, GenSlice<const uint32_t>(code.stVarMap.data, code.stVarMap.num));
  if (comp < 0)
    ZAR_FATAL(fmt, at);
  else
    ZAR_FATAL(fmt, comp, at);
}

__attribute__((noinline)) void illegal_insn(const char *who, int op, int i)
{
  ZAR_FATAL("%s: illegal instruction %u %s (index=%d)", who, (unsigned)op, ShUtils::shcod_tokname(op), i);
}

const void *glob_value(int idx)
{
  return shBinDump.globVars.v[idx].value.p;
}
} // namespace

// What the per-draw interpreter does with each instruction: straight to
// the driver, constants 0-31 staged. `SNAP`: globals come from a snapshot.
template<bool SNAP> struct ElemDrawExec
{
  static constexpr bool SNAPSHOT = SNAP;
  float *regs;
  ScriptedShaderElement &e;
  GenSlice<const int> cod; // for the listing of a division by zero
  const uint8_t *snapshot;
  const Var *globs;
  const uint8_t *vd;
  uint32_t vsMask = 0, psMask = 0;

  static constexpr stcode::Handling handling(int op)
  {
    switch (op)
    {
      case SHCOD_SET_GVEC:
      case SHCOD_SET_GREAL:
      case SHCOD_SET_GINT:
        return stcode::Illegal;
      default:
        return op < SHCOD_STATIC_BLOCK || op > SHCOD_AMBIENT ? stcode::Run : stcode::Illegal;
    }
  }

  const uint8_t *globAt(int var) const
  {
    if constexpr (SNAP)
      return snapshot + snapshot_offset(e.codeCp, var);
    else
      return (const uint8_t *)globs[var].value.p;
  }
  void globTex(int a, int b)
  {
    if constexpr (SNAP)
      memcpy(regs + a, globAt(b), 8);
    else
      set_reg_tex(regs, a, ((const TexSlot *)globAt(b))->tex);
  }
  void matTex(int a, int b)
  {
    if (b == e.code->lmOfs)
      set_reg_tex(regs, a, e.varTexture(b));
    else
      set_reg_tex(regs, a, e.slotTexture(b));
  }
  void vsConst(int idx, const float *src)
  {
    if (idx < STAGED)
    {
      memcpy(vs_bank.v[idx], src, 16);
      vsMask |= 1u << idx;
    }
    else
      d3d::set_vs_const(idx, src, 1);
  }
  void psConst(int idx, const float *src)
  {
    if (idx < STAGED)
    {
      memcpy(ps_bank.v[idx], src, 16);
      psMask |= 1u << idx;
    }
    else
      d3d::set_ps_const(idx, src, 1);
  }
  void csConst(int idx, const float *src) { d3d::set_cs_const(idx, src, 1); }
  void tex(int slot, BaseTexture *t) { d3d::set_tex(unsigned(e.stage), unsigned(slot), t, true); }
  void texVs(int slot, BaseTexture *t) { d3d::set_tex(2, unsigned(slot), t, true); }
  void rwTex(int slot, BaseTexture *t) { d3d::set_rwtex(unsigned(e.stage), unsigned(7 - slot), t, 0, 0); }
  void globtm(int first)
  {
    alignas(16) TMatrix4 m;
    d3d::getglobtm(m);
    alignas(16) float t[4][4];
    float(*dst)[4] = first <= STAGED - 4 ? vs_bank.v + first : t;
    __m128 r0 = _mm_load_ps(m.m[0]), r1 = _mm_load_ps(m.m[1]), r2 = _mm_load_ps(m.m[2]), r3 = _mm_load_ps(m.m[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_store_ps(dst[0], r0);
    _mm_store_ps(dst[1], r1);
    _mm_store_ps(dst[2], r2);
    _mm_store_ps(dst[3], r3);
    if (dst != t)
      vsMask |= 0xFu << first;
    else
      d3d::set_vs_const(first, t, 4);
  }
  void vprArray(int *words, int i, int start, int count)
  {
    const int limit = d3d::get_driver_desc().maxVsConsts;
    if (count == 0)
    {
      count = limit - start;
      if (count < 0)
      {
        ZAR_FATAL("shader '%s' arrayStartIndex is %u, but hardware support only %d VPR constants", e.shClass->name.p,
                  (unsigned)start, limit);
        return;
      }
      // Computed once per program: the word keeps the count.
      words[i] = int(makeOp2(SHCOD_VPR_ARRAY, start, count > 0xFFF ? 0xFFF : count));
    }
    if (e.flags & 0x10000) return;
    e.flags |= 0x10000;
    if (!e.vprArray) return;
    int cnt = count < e.vprArray->size() ? count : e.vprArray->size();
    // The array is the material's, not the dump's: keep it inside the driver's constants.
    if (start + cnt > limit) cnt = limit - start;
    if (cnt <= 0) return;
    if (start + cnt <= STAGED)
    {
      memcpy(vs_bank.v[start], e.vprArray->data(), 16 * size_t(cnt));
      vsMask |= (cnt == 32 ? 0xFFFFFFFFu : ((1u << cnt) - 1)) << start;
    }
    else
      d3d::set_vs_const(start, e.vprArray->data(), cnt);
  }
  void divReal(int d, float l, float r, int i)
  {
    if (is_pos_zero(r))
    {
      div_zero(*e.shClass, *e.code, cod, "divide by zero [real] while exec shader code. stopped at operand #%d", -1, i);
      regs[d] = l;
    }
    else
      regs[d] = l / r;
  }
  void divVec(int d, const float *l, const float *r, int i)
  {
    bool zero[4];
    float q[4];
    for (int k = 0; k < 4; k++)
    {
      zero[k] = r[k] == 0.f;
      q[k] = l[k] / (zero[k] ? 1.f : r[k]);
    }
    memcpy(regs + d, q, 16);
    for (int k = 0; k < 4; k++)
      if (zero[k])
        div_zero(*e.shClass, *e.code, cod, "divide by zero [color4[%d]] while exec shader code. stopped at operand #%d", k, i);
  }
  void cull(int v)
  {
    if (!(ShaderElement::override_flags & 2)) d3d::setcull(v);
  }
  void colorWrite(int v) { d3d::writemask(v & ShaderElement::stcode_color_wmask); }
  void zBias(float r)
  {
    if (!(ShaderElement::override_flags & 4)) d3d::setdepthbias(r * 0.001f);
  }
  void slopeZBias(float r)
  {
    if (!(ShaderElement::override_flags & 8)) d3d::setslopedepthbias(r);
  }
  void zWrite(bool on) { d3d::setzwrite(ShaderElement::stcode_depth_wmask && on); }
  void zTest(bool on) { d3d::setzenable(on); }
  void noBlend() { d3d::setablend(false); }
  void blend(int s, int d) { d3d::setablend(s, d); }
  void noSepBlend()
  {
    if (d3d::get_driver_desc().capsB & 0x400) d3d::setsepablend(false);
  }
  void sepBlend(int s, int d)
  {
    if (d3d::get_driver_desc().capsB & 0x400) d3d::setsepablend(s, d);
  }
  void atest(int ref)
  {
    if (ref)
      d3d::setatest(7, unsigned(ref));
    else
      d3d::setatest(false);
  }
  void atestFunc(int f)
  {
    if (f != 0xFFFF) d3d::setatestfunc(f, 0);
  }
  void stencilOff()
  {
    if (!(ShaderElement::override_flags & 1)) d3d::setstencil(false);
  }
  void stencilOn(int func, int ref, int fail, int zfail, int pass)
  {
    if (ShaderElement::override_flags & 1) return;
    d3d::setstencil(func, unsigned(ref));
    d3d::setstoper(fail, zfail, pass);
  }
  void halfInvSize(float *dst, BaseTexture *t)
  {
    int w, h;
    if (!stcode::tex_size(t, w, h)) return;
    const float v[4] = {0.5f / float(w), 0.5f / float(h), 0, 0};
    memcpy(dst, v, 16);
  }
  void sampleConsts(float *dst, BaseTexture *t)
  {
    int w = 1, h = 1;
    if (t && !stcode::tex_size(t, w, h)) return;
    const float iw = 1.f / float(w), ih = 1.f / float(h);
    const float v[16] = {iw, 0, 0, 0, 0, ih, 0, 0, iw, ih, 0, 0, float(w), float(h), 255, -128};
    memcpy(dst, v, sizeof(v));
  }
  void illegal(int op, int i) { illegal_insn("exec_stcode", op, i); }

  void finish()
  {
    flush(ps_bank, psMask, false);
    flush(vs_bank, vsMask, true);
  }
};

namespace
{
enum StepKind : uint16_t
{
  SPAN,        // words [x, y) through the shared decoder
  GVEC,        // reg <- global y
  GVEC_VS,     // reg <- global y, then vertex constant x <- reg
  GVEC_PS,     // the same for a pixel constant
  IMM_VS,      // reg <- the four words at y, then vertex constant x <- reg
  VS,          // vertex constant x <- reg
  PS,          // pixel constant x <- reg
  MAT_TEX,     // reg <- the texture of offset y
  MAT_TEX_SET, // reg <- the texture of offset y, then texture slot x <- reg
  TEX_SET,     // texture slot x <- reg
  GLOBTM,      // the global matrix from vertex constant x on
};

using Step = ScriptedShaderElement::StcodeStep;

// Takes a program apart into steps. Only instructions that neither fail
// nor touch the words become steps of their own; everything else stays in
// spans run by the shared decoder against the live words (a VPR_ARRAY
// patches its word). The transform cache lives in one decoder run, so a
// program reading transforms stays one span.
void prepare_steps(const int *cod, int num, std::vector<Step> &out)
{
  out.clear();
  auto whole = [&]
  {
    out.clear();
    out.push_back({SPAN, 0, 0, num});
  };
  auto span = [&](int from, int to)
  {
    if (!out.empty() && out.back().kind == SPAN && out.back().y == from)
      out.back().y = to;
    else
      out.push_back({SPAN, 0, from, to});
  };
  for (int i = 0; i < num;)
  {
    const uint32_t w = (uint32_t)cod[i];
    const int n = insnWords(w);
    if (i + n > num) return whole();
    const int op = getOp(w), a = getOp2p1(w), b = getOp2p2(w);
    // The consumer of `a` right after, when it reads exactly that register.
    const uint32_t nx = i + n < num ? (uint32_t)cod[i + n] : 0;
    const int nop = i + n < num ? getOp(nx) : -1;
    auto fuse = [&](int want) { return nop == want && getOp2p2(nx) == a; };
    switch (op)
    {
      case SHCOD_LVIEW:
      case SHCOD_WTM:
        return whole();
      case SHCOD_GET_GVEC:
        if (fuse(SHCOD_VPR_CONST) || fuse(SHCOD_FSH_CONST))
        {
          out.push_back({uint16_t(nop == SHCOD_VPR_CONST ? GVEC_VS : GVEC_PS), uint16_t(a), getOp2p1(nx), b});
          i += n + 1;
          continue;
        }
        out.push_back({GVEC, uint16_t(a), 0, b});
        break;
      case SHCOD_IMM_VEC:
        if (nop == SHCOD_VPR_CONST && getOp2p2(nx) == (int)getOp1p1(w) && getOp1p1(w) <= 0xFFFF)
        {
          out.push_back({IMM_VS, uint16_t(getOp1p1(w)), getOp2p1(nx), i + 1});
          i += n + 1;
          continue;
        }
        span(i, i + n);
        break;
      case SHCOD_VPR_CONST:
        out.push_back({VS, uint16_t(b), a, 0});
        break;
      case SHCOD_FSH_CONST:
        out.push_back({PS, uint16_t(b), a, 0});
        break;
      case SHCOD_GET_TEX:
        if (fuse(SHCOD_TEXTURE))
        {
          out.push_back({MAT_TEX_SET, uint16_t(a), getOp2p1(nx), b});
          i += n + 1;
          continue;
        }
        out.push_back({MAT_TEX, uint16_t(a), 0, b});
        break;
      case SHCOD_TEXTURE:
        out.push_back({TEX_SET, uint16_t(b), a, 0});
        break;
      case SHCOD_GLOBTM:
        out.push_back({GLOBTM, 0, getOp1p1(w), 0});
        break;
      default:
        span(i, i + n);
    }
    i += n;
  }
}

// Out of line, so that the step loop keeps its registers to itself.
__attribute__((noinline)) void run_span(ElemDrawExec<false> &x, int *words, int from, int to)
{
  stcode::run(x, words, from, to);
}

__attribute__((noinline)) void run_steps(ElemDrawExec<false> &x, int *words, const std::vector<Step> &steps)
{
  float *const regs = x.regs;
  for (const Step &s : steps)
  {
    float *const r = regs + s.reg;
    switch (s.kind)
    {
      case SPAN:
        run_span(x, words, s.x, s.y);
        break;
      case GVEC:
        memcpy(r, x.globAt(s.y), 16);
        break;
      case GVEC_VS:
        memcpy(r, x.globAt(s.y), 16);
        x.vsConst(s.x, r);
        break;
      case GVEC_PS:
        memcpy(r, x.globAt(s.y), 16);
        x.psConst(s.x, r);
        break;
      case IMM_VS:
        memcpy(r, words + s.y, 16);
        x.vsConst(s.x, r);
        break;
      case VS:
        x.vsConst(s.x, r);
        break;
      case PS:
        x.psConst(s.x, r);
        break;
      case MAT_TEX:
        x.matTex(s.reg, s.y);
        break;
      case MAT_TEX_SET:
        x.matTex(s.reg, s.y);
        x.tex(s.x, reg_tex(regs, s.reg));
        break;
      case TEX_SET:
        x.tex(s.x, reg_tex(regs, s.reg));
        break;
      case GLOBTM:
        x.globtm(s.x);
        break;
    }
  }
}
} // namespace

void ScriptedShaderElement::exec_stcode(GenSlice<int> cod, const uint8_t *snapshot)
{
  // Sized by the dump: a fixed file of the largest size would be 16 KB of stack each draw.
  float *regs = STCODE_REGS(shBinDump.maxRegSize);
  if (snapshot)
  {
    if (!codeCp) ZAR_ASSERT_FAIL("codeCp");
    ElemDrawExec<true> x{regs, *this, GenSlice<const int>(cod.data(), cod.size()), snapshot, shBinDump.globVars.v.data, varData};
    stcode::run(x, cod.data(), 0, cod.size());
    x.finish();
    return;
  }
  ElemDrawExec<false> x{regs, *this, GenSlice<const int>(cod.data(), cod.size()), nullptr, shBinDump.globVars.v.data, varData};
  int *const words = cod.data();
  const PreparedStcode *p = nullptr;
  if (lastPrepared < (int)prepared.size())
  {
    const PreparedStcode &q = prepared[lastPrepared];
    if (q.words == words && q.num == cod.size() && q.generation == ScriptedShadersBinDump::generation) p = &q;
  }
  if (!p) p = findPrepared(words, cod.size());
  if (!p)
  {
    stcode::run(x, words, 0, cod.size());
    x.finish();
    return;
  }
  run_steps(x, words, p->steps);
  x.finish();
}

// Only the dump's own programs are taken apart: their words stay put for
// as long as the dump does (its generation).
const ScriptedShaderElement::PreparedStcode *ScriptedShaderElement::findPrepared(const int *words, int num)
{
  const uint32_t gen = ScriptedShadersBinDump::generation;
  for (int k = 0; k < (int)prepared.size(); k++)
    if (prepared[k].words == words && prepared[k].num == num && prepared[k].generation == gen)
    {
      lastPrepared = k;
      return &prepared[k];
    }
  bool owned = false;
  for (const auto &s : shBinDump.stcode)
    if (s.data == words && s.num == num)
    {
      owned = true;
      break;
    }
  if (!owned || num <= 0) return nullptr;
  // Entries of an earlier dump are dead: their place is reused.
  int k = 0;
  while (k < (int)prepared.size() && prepared[k].generation == gen) k++;
  if (k == (int)prepared.size()) prepared.emplace_back();
  PreparedStcode &p = prepared[k];
  p.words = words;
  p.num = num;
  p.generation = gen;
  prepare_steps(words, num, p.steps);
  lastPrepared = k;
  return &p;
}

// Textures only: everything else is stepped over.
struct ElemTexExec
{
  float *regs;
  ScriptedShaderElement &e;
  bool lightmapOnly;

  static constexpr stcode::Handling handling(int op)
  {
    switch (op)
    {
      case SHCOD_GET_GTEX:
      case SHCOD_GET_TEX:
      case SHCOD_TEXTURE:
      case SHCOD_TEXTURE_VS:
      case SHCOD_RWTEX:
      case SHCOD_SAMPLE_CONSTS:
        return stcode::Run;
      case SHCOD_SET_GVEC:
      case SHCOD_SET_GREAL:
      case SHCOD_SET_GINT:
        return stcode::Illegal;
      default:
        return op < SHCOD_STATIC_BLOCK || op > SHCOD_AMBIENT ? stcode::Skip : stcode::Illegal;
    }
  }
  static constexpr bool SNAPSHOT = false;
  void globTex(int a, int) { set_reg_tex(regs, a, nullptr); }
  void matTex(int a, int b)
  {
    const bool lm = b == e.code->lmOfs;
    set_reg_tex(regs, a, lm || !lightmapOnly ? e.varTexture(b) : nullptr);
  }
  void tex(int slot, BaseTexture *t) { d3d::settex(slot, t); }
  void texVs(int slot, BaseTexture *t) { d3d::set_tex(2, unsigned(slot), t, true); }
  void rwTex(int slot, BaseTexture *t) { d3d::set_rwtex(1, unsigned(7 - slot), t, 0, 0); }
  void sampleConsts(float *dst, BaseTexture *t)
  {
    int w, h;
    if (!stcode::tex_size(t, w, h)) return;
    const float iw = 1.f / float(w), ih = 1.f / float(h);
    const float v[16] = {iw, 0, 0, 0, 0, ih, 0, 0, iw, ih, 0, 0, float(w), float(h), 255, -128};
    memcpy(dst, v, sizeof(v));
  }
  void illegal(int op, int i) { illegal_insn("exec_stcode_lmtex", op, i); }
};

void ScriptedShaderElement::exec_stcode_lmtex(GenSlice<const int> cod, bool lightmap_only)
{
  ElemTexExec x{STCODE_REGS(shBinDump.maxRegSize), *this, lightmap_only};
  stcode::run(x, cod.data(), 0, cod.size());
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
  stcode::call_function(func, out_reg, in_regs, regs);
}
