// VSD vertex-declaration opcodes for d3d::create_vdecl, and the fixed-function
// vertex-format bits of d3d::set_fvf_vdecl.
//
// One opcode per element of the array (its low 32 bits): STREAM selects the
// stream the following registers are read from (offset back at 0), REG puts
// one attribute at the running offset, SKIP moves the offset by 4-byte words,
// END closes the list. A register's name is what the vertex shader calls its
// input: "attr_" + name (attr_POS, attr_TC0, ...).
#pragma once

#define VSD_STREAM(s) (0x20000000u | ((s)&0xFu))
#define VSD_REG(reg, type) (0x40000000u | ((unsigned)(reg)&0x1Fu) | (((unsigned)(type)&0x1Fu) << 16))
#define VSD_SKIP(words) (0x50000000u | (((unsigned)(words)&0xFu) << 16))
#define VSD_END 0xFFFFFFFFu

// Data types of a REG entry.
enum
{
  VSDT_FLOAT1 = 0,
  VSDT_FLOAT2 = 1,
  VSDT_FLOAT3 = 2,
  VSDT_FLOAT4 = 3,
  VSDT_E3DCOLOR = 4, // 4 bytes in BGRA order, normalised
  VSDT_UBYTE4 = 5,
  VSDT_SHORT2 = 6,
  VSDT_SHORT4 = 7,
  VSDT_SHORT2N = 9,
  VSDT_SHORT4N = 10,
  VSDT_USHORT2N = 11,
  VSDT_USHORT4N = 12,
  VSDT_HALF2 = 15,
  VSDT_HALF4 = 16,
};

// Registers.
enum
{
  VSDR_POS = 0,
  VSDR_BLENDW = 1,
  VSDR_BLENDIND = 2,
  VSDR_NORM = 3,
  VSDR_PSIZE = 4,
  VSDR_DIFF = 5,
  VSDR_SPEC = 6,
  VSDR_TEXC0 = 7, // TC0..TC7: 7..14
  VSDR_POS2 = 15,
  VSDR_NORM2 = 16,
  VSDR_TEXC15 = 17,
  VSDR_TEXC8 = 18, // TC8..TC14: 18..24
};

// Fixed-function vertex formats: a position code in the low 4 bits, flags,
// the texture-coordinate count in bits 8-11 and per coordinate k its size code
// in bits 16+2k (0: 2 floats, 1: 3, 2: 4, 3: 1).
enum
{
  FVF_XYZ = 0x2,
  FVF_XYZRHW = 0x4,
  FVF_NORMAL = 0x10,
  FVF_PSIZE = 0x20,
  FVF_DIFFUSE = 0x40,
  FVF_SPECULAR = 0x80,
  FVF_TEX1 = 0x100,
};
