// The state-code instruction set of the shader dump: opcodes in the low byte
// of each 32-bit word, the operand fields of the first word, and the length
// of each instruction in words.
#pragma once

#include <stdint.h>
#include <string.h>

enum
{
  SHCOD_GET_GVEC,
  SHCOD_GET_GREAL,
  SHCOD_GET_GTEX,
  SHCOD_GET_GINT,
  SHCOD_GET_GINT_TOREAL,
  SHCOD_IMM_REAL1,
  SHCOD_IMM_SVEC1,
  SHCOD_IMM_REAL,
  SHCOD_IMM_VEC,
  SHCOD_GET_VEC,
  SHCOD_GET_REAL,
  SHCOD_GET_TEX,
  SHCOD_GET_INT,
  SHCOD_GET_INT_TOREAL,
  SHCOD_VPR_CONST,
  SHCOD_FSH_CONST,
  SHCOD_TEXTURE,
  SHCOD_GLOBTM,
  SHCOD_VPR_ARRAY,
  SHCOD_MUL_REAL,
  SHCOD_DIV_REAL,
  SHCOD_ADD_REAL,
  SHCOD_SUB_REAL,
  SHCOD_GET_CHANNEL,
  SHCOD_COPY_REAL,
  SHCOD_MUL_VEC,
  SHCOD_DIV_VEC,
  SHCOD_ADD_VEC,
  SHCOD_SUB_VEC,
  SHCOD_MAKE_VEC,
  SHCOD_COPY_VEC,
  SHCOD_LVIEW,
  SHCOD_WTM,
  SHCOD_SET_GVEC,
  SHCOD_SET_GREAL,
  SHCOD_SET_GINT,
  SHCOD_CALL_FUNCTION,
  SHCOD_CULL,
  SHCOD_COLORWRITE,
  SHCOD_ZBIAS,
  SHCOD_ZWRITE,
  SHCOD_ZWRITE_IMM,
  SHCOD_ZTEST,
  SHCOD_SLOPEZBIAS,
  SHCOD_NOBLEND,
  SHCOD_BLEND,
  SHCOD_NOABLEND,
  SHCOD_ABLEND,
  SHCOD_ATEST,
  SHCOD_ATESTFUNC,
  SHCOD_ATEST_IMM,
  SHCOD_STENCIL_OFF,
  SHCOD_STENCIL_ON,
  SHCOD_INVERSE,
  SHCOD_HALF_INV_SIZE,
  SHCOD_SAMPLE_CONSTS,
  SHCOD_STATIC_BLOCK,
  SHCOD_BLK_ICODE_LEN,
  SHCOD_DIFFUSE,
  SHCOD_EMISSIVE,
  SHCOD_SPECULAR,
  SHCOD_AMBIENT,
  SHCOD_RWTEX,
  SHCOD_CS_CONST,
  SHCOD_TEXTURE_VS,
  SHCOD__COUNT, // 65 opcodes: anything at or above is illegal
};

namespace shaderopcode
{
inline int getOp(uint32_t w)
{
  return int(w & 0xFF);
}
// Register and variable (or index and register) shapes: bits 8-19, 20-31.
inline int getOp2p1(uint32_t w)
{
  return int((w >> 8) & 0xFFF);
}
inline int getOp2p2(uint32_t w)
{
  return int(w >> 20);
}
// Three bytes: bits 8-15, 16-23, 24-31.
inline int getOp3p1(uint32_t w)
{
  return int((w >> 8) & 0xFF);
}
inline int getOp3p2(uint32_t w)
{
  return int((w >> 16) & 0xFF);
}
inline int getOp3p3(uint32_t w)
{
  return int(w >> 24);
}
// High half: bits 16-31.
inline int getOp1p1(uint32_t w)
{
  return int(w >> 16);
}
// Byte and real: the register, and the upper half of a float whose lower half is 0.
inline int getOpReg8(uint32_t w)
{
  return int((w >> 8) & 0xFF);
}
inline float getOpReal16(uint32_t w)
{
  const uint32_t bits = w & 0xFFFF0000u;
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
// Low and high halves of a second word.
inline int getData2p1(uint32_t w)
{
  return int(w & 0xFFFF);
}
inline int getData2p2(uint32_t w)
{
  return int(w >> 16);
}

inline uint32_t makeOp2(int op, int p1, int p2)
{
  return uint32_t(op) | (uint32_t(p1) & 0xFFF) << 8 | uint32_t(p2) << 20;
}
inline uint32_t makeOp3(int op, int p1, int p2, int p3)
{
  return uint32_t(op) | (uint32_t(p1) & 0xFF) << 8 | (uint32_t(p2) & 0xFF) << 16 | uint32_t(p3) << 24;
}
inline uint32_t makeOp1(int op, int p1)
{
  return uint32_t(op) | uint32_t(p1) << 16;
}

// Words of the instruction that starts with `w` (1 for an illegal opcode).
inline int insnWords(uint32_t w)
{
  switch (getOp(w))
  {
    case SHCOD_IMM_REAL:
    case SHCOD_MAKE_VEC:
    case SHCOD_STENCIL_ON:
    case SHCOD_STATIC_BLOCK:
      return 2;
    case SHCOD_IMM_VEC:
      return 5;
    case SHCOD_CALL_FUNCTION:
      return 1 + getOp3p3(w);
    default:
      return 1;
  }
}
} // namespace shaderopcode
