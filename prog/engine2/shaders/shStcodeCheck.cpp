// The state-code check: every instruction, with the register cells it
// touches, against the register file of the dump; and every texture an
// instruction binds or measures must come from a texture load earlier in
// the same program, so that no other bytes are ever taken for a texture
// pointer (registers start undefined and programs have no jumps).
#include "shStcodeCheck.h"

#include <shaders/shFunc.h>
#include <shaders/shOpcode.h>

#include <algorithm>
#include <string.h>
#include <vector>

using namespace shaderopcode;

namespace
{
// What each cell holds last: a value, or the low or high half of a texture pointer.
enum : uint8_t
{
  CELL_VALUE,
  CELL_TEX_LO,
  CELL_TEX_HI,
};

// The tags an instruction leaves; false when it binds or measures a register pair that is no texture.
bool follow_textures(const int *code, int i, uint32_t w, std::vector<uint8_t> &tag)
{
  const int op = getOp(w), a = getOp2p1(w), b = getOp2p2(w);
  auto set = [&](int reg, int n) { memset(&tag[size_t(reg)], CELL_VALUE, size_t(n)); };
  auto is_tex = [&](int reg) { return tag[size_t(reg)] == CELL_TEX_LO && tag[size_t(reg) + 1] == CELL_TEX_HI; };
  switch (op)
  {
    case SHCOD_GET_TEX:
    case SHCOD_GET_GTEX:
      tag[size_t(a)] = CELL_TEX_LO, tag[size_t(a) + 1] = CELL_TEX_HI;
      return true;
    case SHCOD_TEXTURE:
    case SHCOD_TEXTURE_VS:
    case SHCOD_RWTEX:
      return is_tex(b);
    case SHCOD_HALF_INV_SIZE:
      if (!is_tex(b)) return false;
      set(a, 4);
      return true;
    case SHCOD_SAMPLE_CONSTS:
      if (!is_tex(b)) return false;
      set(a, 16);
      return true;
    case SHCOD_COPY_REAL:
      tag[size_t(a)] = tag[size_t(b)];
      return true;
    case SHCOD_COPY_VEC:
    {
      uint8_t t[4];
      memcpy(t, &tag[size_t(b)], 4);
      memcpy(&tag[size_t(a)], t, 4);
      return true;
    }
    case SHCOD_GET_GVEC:
    case SHCOD_GET_VEC:
    case SHCOD_LVIEW:
    case SHCOD_WTM:
      set(a, 4);
      return true;
    case SHCOD_GET_GREAL:
    case SHCOD_GET_GINT:
    case SHCOD_GET_GINT_TOREAL:
    case SHCOD_GET_REAL:
    case SHCOD_GET_INT:
    case SHCOD_GET_INT_TOREAL:
      set(a, 1);
      return true;
    case SHCOD_IMM_REAL1:
      set(getOpReg8(w), 1);
      return true;
    case SHCOD_IMM_SVEC1:
      set(getOpReg8(w), 4);
      return true;
    case SHCOD_IMM_REAL:
      set(getOp1p1(w), 1);
      return true;
    case SHCOD_IMM_VEC:
      set(getOp1p1(w), 4);
      return true;
    case SHCOD_MUL_REAL:
    case SHCOD_DIV_REAL:
    case SHCOD_ADD_REAL:
    case SHCOD_SUB_REAL:
    case SHCOD_GET_CHANNEL:
      set(getOp3p1(w), 1);
      return true;
    case SHCOD_MUL_VEC:
    case SHCOD_DIV_VEC:
    case SHCOD_ADD_VEC:
    case SHCOD_SUB_VEC:
    case SHCOD_MAKE_VEC:
      set(getOp3p1(w), 4);
      return true;
    case SHCOD_INVERSE:
      set(a, b);
      return true;
    case SHCOD_CALL_FUNCTION:
      set(getOp3p2(w), functional::getValueType(getOp3p1(w)) ? 4 : 1);
      return true;
    default:
      (void)code, (void)i;
      return true;
  }
}
} // namespace

bool shaders_internal::check_stcode(const int *code, int count, int max_reg, int glob_var_count, const uint8_t *glob_types)
{
  // A global read or written whole must be one of that size: a vector 16 bytes, a texture its pointer.
  auto glob = [&](int var, int want) { return var < glob_var_count && (!glob_types || want < 0 || glob_types[var] == want); };
  // Cells `reg` .. `reg` + n - 1 must lie inside the register file.
  auto cells = [&](int reg, int n) { return reg >= 0 && reg + n <= max_reg; };
  // One buffer for the whole dump's programs (the check runs on the loading thread).
  thread_local std::vector<uint8_t> tag;
  tag.assign(size_t(max_reg > 0 ? max_reg : 0) + 16, CELL_VALUE);
  // A shader block's dynamic part (after its BLK_ICODE_LEN inline code)
  // runs on every set without the static part before it: it starts with
  // registers undefined, like a program of its own.
  int fresh_at = -1;
  for (int i = 0; i < count;)
  {
    if (i == fresh_at) std::fill(tag.begin(), tag.end(), CELL_VALUE);
    const uint32_t w = (uint32_t)code[i];
    const int op = getOp(w), words = insnWords(w);
    if (op >= SHCOD__COUNT || i + words > count) return false;
    const int a = getOp2p1(w), b = getOp2p2(w);
    bool ok = true;
    switch (op)
    {
      case SHCOD_GET_GVEC:
      case SHCOD_SET_GVEC:
        ok = cells(a, 4) && glob(b, 2);
        break;
      case SHCOD_GET_GTEX:
        ok = cells(a, 2) && glob(b, 3);
        break;
      case SHCOD_GET_GREAL:
      case SHCOD_GET_GINT:
      case SHCOD_GET_GINT_TOREAL:
        ok = cells(a, 1) && glob(b, -1);
        break;
      case SHCOD_SET_GREAL:
      case SHCOD_SET_GINT:
        ok = cells(a, 1) && glob(b, -1) && (!glob_types || glob_types[b] < 2);
        break;
      case SHCOD_IMM_REAL1:
        ok = cells(getOpReg8(w), 1);
        break;
      case SHCOD_IMM_SVEC1:
        ok = cells(getOpReg8(w), 4);
        break;
      case SHCOD_IMM_REAL:
        ok = cells(getOp1p1(w), 1);
        break;
      case SHCOD_IMM_VEC:
        ok = cells(getOp1p1(w), 4);
        break;
      case SHCOD_GET_VEC:
        ok = cells(a, 4);
        break;
      case SHCOD_GET_TEX:
        ok = cells(a, 2);
        break;
      case SHCOD_GET_REAL:
      case SHCOD_GET_INT:
      case SHCOD_GET_INT_TOREAL:
        ok = cells(a, 1);
        break;
      case SHCOD_VPR_CONST:
      case SHCOD_FSH_CONST:
      case SHCOD_CS_CONST:
        ok = cells(b, 4);
        break;
      case SHCOD_TEXTURE:
      case SHCOD_RWTEX:
      case SHCOD_TEXTURE_VS:
        ok = cells(b, 2);
        break;
      case SHCOD_MUL_REAL:
      case SHCOD_DIV_REAL:
      case SHCOD_ADD_REAL:
      case SHCOD_SUB_REAL:
        ok = cells(getOp3p1(w), 1) && cells(getOp3p2(w), 1) && cells(getOp3p3(w), 1);
        break;
      case SHCOD_MUL_VEC:
      case SHCOD_DIV_VEC:
      case SHCOD_ADD_VEC:
      case SHCOD_SUB_VEC:
        ok = cells(getOp3p1(w), 4) && cells(getOp3p2(w), 4) && cells(getOp3p3(w), 4);
        break;
      case SHCOD_GET_CHANNEL:
        ok = cells(getOp3p1(w), 1) && getOp3p3(w) < 4 && cells(getOp3p2(w) + getOp3p3(w), 1);
        break;
      case SHCOD_COPY_REAL:
        ok = cells(a, 1) && cells(b, 1);
        break;
      case SHCOD_COPY_VEC:
        ok = cells(a, 4) && cells(b, 4);
        break;
      case SHCOD_MAKE_VEC:
      {
        const uint32_t w2 = (uint32_t)code[i + 1];
        ok = cells(getOp3p1(w), 4) && cells(getOp3p2(w), 1) && cells(getOp3p3(w), 1) && cells(getData2p1(w2), 1) &&
             cells(getData2p2(w2), 1);
        break;
      }
      case SHCOD_LVIEW:
      case SHCOD_WTM:
        ok = cells(a, 4) && b < 4;
        break;
      case SHCOD_CALL_FUNCTION:
      {
        const int fn = getOp3p1(w), n = getOp3p3(w);
        if (fn >= functional::BF__COUNT || n != functional::getOpCount(fn)) return false;
        functional::FuncArgument args[4];
        functional::prepareArgs(fn, args, 4);
        ok = cells(getOp3p2(w), functional::getValueType(fn) ? 4 : 1);
        for (int k = 0; k < n && ok; k++) ok = cells(code[i + 1 + k], args[k].type ? 4 : 1);
        break;
      }
      case SHCOD_ZBIAS:
      case SHCOD_ZWRITE:
      case SHCOD_SLOPEZBIAS:
      case SHCOD_ATEST:
        ok = cells(getOp1p1(w), 1);
        break;
      case SHCOD_INVERSE:
        ok = (b == 1 || b == 4) && cells(a, b);
        break;
      case SHCOD_HALF_INV_SIZE:
        ok = cells(a, 4) && cells(b, 2);
        break;
      case SHCOD_SAMPLE_CONSTS:
        ok = cells(a, 16) && cells(b, 2);
        break;
      case SHCOD_BLK_ICODE_LEN:
        ok = i + 1 + getOp1p1(w) <= count;
        fresh_at = i + 1 + getOp1p1(w);
        break;
      default:
        break;
    }
    if (!ok || !follow_textures(code, i, w, tag)) return false;
    i += words;
  }
  return true;
}
