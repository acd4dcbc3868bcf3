// The state-code check: every instruction, with the register cells it
// touches, against the register file of the dump.
#include "shStcodeCheck.h"

#include <shaders/shFunc.h>
#include <shaders/shOpcode.h>

using namespace shaderopcode;

bool shaders_internal::check_stcode(const int *code, int count, int max_reg, int glob_var_count)
{
  // Cells `reg` .. `reg` + n - 1 must lie inside the register file.
  auto cells = [&](int reg, int n) { return reg >= 0 && reg + n <= max_reg; };
  for (int i = 0; i < count;)
  {
    const uint32_t w = (uint32_t)code[i];
    const int op = getOp(w), words = insnWords(w);
    if (op >= SHCOD__COUNT || i + words > count) return false;
    const int a = getOp2p1(w), b = getOp2p2(w);
    bool ok = true;
    switch (op)
    {
      case SHCOD_GET_GVEC:
      case SHCOD_SET_GVEC:
        ok = cells(a, 4) && b < glob_var_count;
        break;
      case SHCOD_GET_GTEX:
        ok = cells(a, 2) && b < glob_var_count;
        break;
      case SHCOD_GET_GREAL:
      case SHCOD_GET_GINT:
      case SHCOD_GET_GINT_TOREAL:
      case SHCOD_SET_GREAL:
      case SHCOD_SET_GINT:
        ok = cells(a, 1) && b < glob_var_count;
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
        break;
      default:
        break;
    }
    if (!ok) return false;
    i += words;
  }
  return true;
}
