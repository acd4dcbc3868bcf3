// Shader name tables and the state-code listing.
#include <shaders/shUtils.h>

#include <shaders/shOpcode.h>
#include <shaders/shaderDbg.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <util/str.h>

#include <string.h>

using namespace shaderopcode;

namespace
{
// The position of a name is its opcode number, so a new opcode needs its name at the matching
// place. SHCOD__COUNT fixes the length: a surplus name fails to compile, while a shortage leaves
// null entries at the end, which pick() turns into its fallback text.
const char *const shcod_names[SHCOD__COUNT] = {
    "GET_GVEC",      "GET_GREAL",     "GET_GTEX",     "GET_GINT",      "GET_GINT(real)", "IMM_REAL1",
    "IMM_SVEC1",     "IMM_REAL",      "IMM_VEC",      "GET_VEC",       "GET_REAL",       "GET_TEX",
    "GET_INT",       "GET_INT(real)", "VPR_CONST",    "FSH_CONST",     "TEXTURE",        "GLOBTM",
    "VPR_ARRAY",     "MUL_REAL",      "DIV_REAL",     "ADD_REAL",      "SUB_REAL",       "GET_CHANNEL",
    "COPY_REAL",     "MUL_VEC",       "DIV_VEC",      "ADD_VEC",       "SUB_VEC",        "MAKE_VEC",
    "COPY_VEC",      "LVIEW",         "WTM",          "SET_GVEC",      "SET_GREAL",      "SET_GINT",
    "CALL_FUNCTION", "CULL",          "COLORWRITE",   "ZBIAS",         "ZWRITE",         "ZWRITE_IMM",
    "ZTEST",         "SLOPEZBIAS",    "NOBLEND",      "BLEND",         "NOABLEND",       "ABLEND",
    "ATEST",         "ATESTFUNC",     "ATEST_IMM",    "STENCIL/OFF",   "STENCIL/ON",     "INVERSE",
    "HALF_INV_SIZE", "SAMPLE_CONSTS", "STATIC_BLOCK", "BLK_ICODE_LEN", "DIFFUSE",        "EMISSIVE",
    "SPECULAR",      "AMBIENT",       "RWTEX",        "CS_CONST",      "TEXTURE_VS",
};

// Indexed by token value, with instructions, registers, modifiers and swizzles in one sequence.
// Inserting a name in the middle shifts the tokens after it.
const char *const fsh_names[] = {
    "NOP",          "VERSION",    "COMMENT",    "END",        "MOV",        "ADD",
    "SUB",          "MAD",        "MUL",        "DP3",        "DP4",        "LRP",
    "TEXCOORD",     "TEXKILL",    "TEX",        "TEXBEM",     "TEXBEML",    "TEXREG2AR",
    "TEXREG2GB",    "TEXM3x2PAD", "TEXM3x2TEX", "TEXM3x3PAD", "TEXM3x3TEX", "TEXM3x3SPEC",
    "TEXM3x3VSPEC", "CND",        "DEF",        "TEXREG2RGB", "TEXDP3TEX",  "TEXM3x2DEPTH",
    "TEXDP3",       "TEXM3x3",    "TEXDEPTH",   "CMP",        "BEM",        "PHASE",
    "REG",          "CONST",      "VCOL0",      "VCOL1",      "X2",         "X4",
    "X8",           "D2",         "D4",         "D8",         "SAT",        "COMP",
    "BIAS",         "NEG",        "R",          "G",          "B",          "A",
    "RGB",          "XYW",        "DZ",         "DW",         "COISSUE",    "SMP",
    "OCOL",         "ODEPTH",     "PP",         "2D",         "CUBE",       "VOL",
    "LODBIAS",      "PROJ",       "DCL",        "ABS",        "DP2ADD",     "EXP",
    "FRC",          "LOG",        "MIN",        "MAX",        "RCP",        "RSQ",
};
// Guards the number of names only. Two swapped entries still compile, so the order has to be kept
// in step with the token values by hand.
static_assert(sizeof(fsh_names) / sizeof(fsh_names[0]) == 78);

// A separate numbering from fsh_names: DCL is 4 here but 68 there, so a token must go to the
// lookup of its own kind.
const char *const vpr_names[] = {
    "NOP", "VERSION", "COMMENT", "END", "DCL",   "DEF", "ADD", "ARL",   "DP3",   "DP4",  "DST",  "EXP",   "LIT",
    "LOG", "MAD",     "MAX",     "MIN", "MOV",   "MUL", "RCP", "RSQ",   "SGE",   "SLT",  "SUB",  "NEG",   "REL",
    "X",   "Y",       "Z",       "W",   "CONST", "REG", "INP", "OCOL0", "OCOL1", "OFOG", "OPOS", "OPTSZ", "OTC",
};
static_assert(sizeof(vpr_names) / sizeof(vpr_names[0]) == 39);

const char *const channel_types[17] = {"float1",   "float2", "float3", "float4",  "e3dcolor", "ubyte4",
                                       "short2",   "short4", nullptr,  "short2n", "short4n",  "ushort2n",
                                       "ushort4n", "udec3",  "dec3n",  "half2",   "half4"};
const char *const usages[] = {"pos", "norm", "vcol", "tc", "lightmap", "extra"};
const char *const var_types[] = {"int", "real", "color4", "texture"};
// Holds eleven entries, for levels 0 to 10. The range test in fsh_version() repeats that bound as
// a literal, so both must change together.
const char *const fsh_versions[] = {"ffp", "1.1", "1.3", "1.4", "2.0", "2.B", "2.A", "3.0", "4.0", "4.1", "5.0"};

// Taking the table by reference lets the compiler deduce N, so the bound follows the table's
// length. A negative index, one past the end and a null entry give `none`, which keeps the result
// printable as long as `none` is.
template<size_t N> const char *pick(const char *const (&t)[N], int i, const char *none)
{
  return i >= 0 && i < (int)N && t[i] ? t[i] : none;
}

// Reads the bits of a program word as a float instead of converting its integer value: 0x3F800000
// gives 1.0, not 1065353216.0. Copying the bytes avoids the undefined behaviour of casting the
// pointer.
float word_real(int w)
{
  float f;
  memcpy(&f, &w, 4);
  return f;
}
} // namespace

// An unknown opcode gives "?", never null, so shcod_dump() can pass the result straight to a %s.
const char *ShUtils::shcod_tokname(int op)
{
  return pick(shcod_names, op, "?");
}
const char *ShUtils::fsh_tokname(int token)
{
  return pick(fsh_names, token, "?");
}
const char *ShUtils::vpr_tokname(int token)
{
  return pick(vpr_names, token, "?");
}
const char *ShUtils::channel_type_name(int type)
{
  return (type & 0xFFFF) ? "???" : pick(channel_types, type >> 16, "???");
}
const char *ShUtils::channel_usage_name(int usage)
{
  return pick(usages, usage, "???");
}
const char *ShUtils::shader_var_type_name(int type)
{
  return pick(var_types, type, "???");
}

// Unlike the other lookups here, this one asserts and returns null for a level outside 0 to 10, so
// the result needs a test before it is printed. Level 4 gives "2.0" and level 10 gives "5.0".
const char *ShUtils::fsh_version(int level)
{
  if (level < 0 || level > 10)
  {
    ZAR_ASSERT_FAIL("ver");
    return nullptr;
  }
  return fsh_versions[level];
}

namespace
{
// A variable read shown with the variable: the line so far, then the
// variable's own description, which ends the line.
void dump_var_line(const String &line, uint32_t w, const shaderbindump::Var &v)
{
  debug_("%sreg=%d var_ofs=%d  |", line.str(), getOp2p1(w), getOp2p2(w));
  // Wraps the caller's variable in a list of one so that dumpVars() can describe it. The list only
  // points at v and copies nothing; the const_cast is there because the list's data pointer is not
  // const.
  shaderbindump::VarList one;
  one.v.data = const_cast<shaderbindump::Var *>(&v);
  one.v.num = 1;
  shaderbindump::dumpVars(one);
}
} // namespace

// Walks the program one instruction at a time, taking the length of each from its first word so
// that operand words are not mistaken for opcodes. Either variable list may be null; the variable
// is then shown as plain numbers. An entry of static_var_map holds a variable offset in its high
// half and an index into local_vars in its low half.
void ShUtils::shcod_dump(GenSlice<const int> code, const shaderbindump::VarList *global_vars,
                         const shaderbindump::VarList *local_vars, GenSlice<const uint32_t> static_var_map)
{
  debug("dump shcode (%p)-----", (const void *)code.data());
  const int n = code.size();
  // Index of the first word behind an inlined block. It starts at -1, which no position equals, so
  // no separator appears before a block has been met.
  int inline_end = -1;
  for (int i = 0; i < n;)
  {
    const uint32_t w = (uint32_t)code[i];
    const int op = getOp(w);
    // An instruction cut off by the end of the program lists as its word.
    const int words = i + insnWords(w) <= n ? insnWords(w) : 1;
    // A five-word instruction starting two words before the end gets words = 1 and cut = true. Its
    // operands are then not read, and the walk moves on by a single word.
    const bool cut = words != insnWords(w);
    if (i == inline_end) debug("   ---");
    String line("", midmem);
    line.printf(128, "%4d: %s: ", i, shcod_tokname(op));
    // Word k of the current instruction. It captures i by reference, so it must be used before i
    // is advanced.
    auto word = [&](int k) { return code[i + k]; };
    // This test has to come before the switch, because several cases read operand words that a cut
    // instruction does not have.
    if (cut)
      line.aprintf(16, " opcode=%08X", w);
    else
      switch (op)
      {
        case SHCOD_GET_GVEC:
        case SHCOD_GET_GREAL:
        case SHCOD_GET_GTEX:
        case SHCOD_GET_GINT:
        case SHCOD_GET_GINT_TOREAL:
        case SHCOD_SET_GVEC:
        case SHCOD_SET_GREAL:
        case SHCOD_SET_GINT:
          // For global variables the offset in the instruction is itself the index into the list.
          // With no list, or an index past its end, the raw numbers are printed instead.
          if (global_vars && getOp2p2(w) < global_vars->v.size())
          {
            dump_var_line(line, w, global_vars->v[getOp2p2(w)]);
            // dump_var_line() has already finished the output line, so the common tail must be
            // skipped. That tail also advances i, which therefore has to happen here or the loop
            // would repeat this instruction.
            i += words;
            continue;
          }
          line.aprintf(32, "reg=%d var_ofs=%d", getOp2p1(w), getOp2p2(w));
          break;
        case SHCOD_GET_VEC:
        case SHCOD_GET_REAL:
        case SHCOD_GET_TEX:
        case SHCOD_GET_INT:
        case SHCOD_GET_INT_TOREAL:
        {
          // A local variable's offset is not its index; the map translates it. Entry 0x00050002
          // says that offset 5 is local variable 2. The first entry that matches and has an index
          // inside the list wins.
          const uint32_t *hit = nullptr;
          if (local_vars)
            for (const uint32_t &e : static_var_map)
              if (int(e >> 16) == getOp2p2(w) && int(e & 0xFFFF) < local_vars->v.size())
              {
                hit = &e;
                break;
              }
          if (hit)
          {
            dump_var_line(line, w, local_vars->v[int(*hit & 0xFFFF)]);
            i += words;
            continue;
          }
          line.aprintf(32, "reg=%d var_ofs=%d", getOp2p1(w), getOp2p2(w));
          break;
        }
        case SHCOD_IMM_REAL1:
          // The value is packed into the instruction word as a 16-bit real; IMM_REAL instead
          // carries a full 32-bit float in the next word.
          line.aprintf(32, "reg=%d val=%.4f", getOpReg8(w), getOpReal16(w));
          break;
        case SHCOD_IMM_SVEC1:
        {
          const float v = getOpReal16(w);
          line.aprintf(64, "reg=%d val=%.4f %.4f %.4f %.4f", getOpReg8(w), v, v, v, v);
          break;
        }
        case SHCOD_IMM_REAL:
          line.aprintf(32, "reg=%d val=%.4f", getOp1p1(w), word_real(word(1)));
          break;
        case SHCOD_IMM_VEC:
          line.aprintf(64, "reg=%d val=%.4f %.4f %.4f %.4f", getOp1p1(w), word_real(word(1)), word_real(word(2)),
                       word_real(word(3)), word_real(word(4)));
          break;
        case SHCOD_VPR_CONST:
        case SHCOD_FSH_CONST:
        case SHCOD_TEXTURE:
        case SHCOD_HALF_INV_SIZE:
        case SHCOD_SAMPLE_CONSTS:
        case SHCOD_RWTEX:
        case SHCOD_CS_CONST:
        case SHCOD_TEXTURE_VS:
          line.aprintf(32, "ind=%d ofs=%d", getOp2p1(w), getOp2p2(w));
          break;
        case SHCOD_GLOBTM:
          line.aprintf(32, "dest vpr_const[%u]", (unsigned)getOp1p1(w));
          break;
        case SHCOD_VPR_ARRAY:
          line.aprintf(32, "reg=%u count=%u", (unsigned)getOp2p1(w), (unsigned)getOp2p2(w));
          break;
        case SHCOD_MUL_REAL:
        case SHCOD_DIV_REAL:
        case SHCOD_ADD_REAL:
        case SHCOD_SUB_REAL:
        case SHCOD_MUL_VEC:
        case SHCOD_DIV_VEC:
        case SHCOD_ADD_VEC:
        case SHCOD_SUB_VEC:
          line.aprintf(48, "dest=%d left=%d right=%d", getOp3p1(w), getOp3p2(w), getOp3p3(w));
          break;
        case SHCOD_GET_CHANNEL:
          line.aprintf(48, "dest=%d src=%d cc=%d", getOp3p1(w), getOp3p2(w), getOp3p3(w));
          break;
        case SHCOD_COPY_REAL:
        case SHCOD_COPY_VEC:
          line.aprintf(32, "dest=%d src=%d", getOp2p1(w), getOp2p2(w));
          break;
        case SHCOD_MAKE_VEC:
          // Four source registers do not fit in the first word beside the output, so the last two
          // come from the second.
          line.aprintf(48, "out=%d r=%d %d %d %d", getOp3p1(w), getOp3p2(w), getOp3p3(w), getData2p1(word(1)),
                       getData2p2(word(1)));
          break;
        case SHCOD_LVIEW:
        case SHCOD_WTM:
        case SHCOD_INVERSE:
          line.aprintf(32, "reg=%u  c=%u", (unsigned)getOp2p1(w), (unsigned)getOp2p2(w));
          break;
        case SHCOD_CALL_FUNCTION:
          line.aprintf(32, "func=%d out=%d", getOp3p1(w), getOp3p2(w));
          // The argument count is not printed from a field: it is the instruction's length less
          // its first word.
          for (int k = 1; k < words; k++) line.aprintf(16, " in=%d", word(k));
          break;
        case SHCOD_CULL:
        case SHCOD_COLORWRITE:
        case SHCOD_ZWRITE_IMM:
        case SHCOD_ZTEST:
        case SHCOD_ATEST_IMM:
          line.aprintf(16, "val=%u", (unsigned)getOp1p1(w));
          break;
        case SHCOD_ATESTFUNC:
          line.aprintf(16, "val=%d", getOp1p1(w));
          break;
        case SHCOD_ZBIAS:
        case SHCOD_ZWRITE:
        case SHCOD_SLOPEZBIAS:
        case SHCOD_ATEST:
          line.aprintf(16, "reg=%u", (unsigned)getOp1p1(w));
          break;
        case SHCOD_BLEND:
        case SHCOD_ABLEND:
          line.aprintf(32, "s=%d d=%d", getOp2p1(w), getOp2p2(w));
          break;
        case SHCOD_NOBLEND:
        case SHCOD_NOABLEND:
        case SHCOD_STENCIL_OFF:
          break;
        case SHCOD_STENCIL_ON:
          line.aprintf(64, "func=%d ref=%d fail=%d zfail=%d pass=%d", getOp3p1(w), getOp3p2(w), getOp3p3(w), getData2p1(word(1)),
                       getData2p2(word(1)));
          break;
        case SHCOD_STATIC_BLOCK:
        {
          // The three bases are packed as bytes in the second word. 0x00020A05 gives texBase 2,
          // vsBase 10 and psBase 5.
          const uint32_t w2 = (uint32_t)word(1);
          line.aprintf(96, "texCnt=%u vsCnt=%u psCnt=%u texBase=%d vsBase=%d psBase=%d", (unsigned)getOp3p1(w),
                       (unsigned)getOp3p2(w), (unsigned)getOp3p3(w), int((w2 >> 16) & 0xFF), int((w2 >> 8) & 0xFF),
                       int(w2 & 0xFF));
          break;
        }
        case SHCOD_BLK_ICODE_LEN:
          line.aprintf(16, " %d opcodes", getOp1p1(w));
          // The length is added to a word index, so it counts words from the one after this
          // instruction. At i = 10 with a length of 6 the block covers words 11 to 16, and the
          // separator comes before word 17.
          inline_end = i + 1 + getOp1p1(w);
          break;
        default:
          line.aprintf(16, " opcode=%08X", w);
          break;
      }
    debug("%s", line.str());
    i += words;
  }
  debug("dump shcode ok--");
}
