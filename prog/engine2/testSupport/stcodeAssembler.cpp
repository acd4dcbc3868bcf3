// The state-code assembler: a table of opcodes by operand shape, and one
// encoder per shape that checks each field's bits and each register's cells.
#include <testSupport/stcodeAssembler.h>

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace testsupport
{
namespace
{
// Operand shapes, named after what the instruction's words hold.
enum Shape
{
  GLOBAL_REG,   // register (bits 8-19) and global variable (bits 20-31)
  MATERIAL_REG, // register and material variable offset
  SHORT_REAL,   // register (bits 8-15) and the upper half of a real (bits 16-31)
  IMM_ONE,      // register in the high half, then a real
  IMM_FOUR,     // register in the high half, then four reals
  INDEX_REG,    // index (bits 8-19) and source register (bits 20-31)
  HIGH_VALUE,   // a 16-bit value in the high half
  HIGH_REG,     // a register in the high half
  TWO_VALUES,   // two 12-bit values
  THREE_REGS,   // dest, left, right bytes
  CHANNEL,      // dest, src, channel bytes
  COPY,         // dest and src, 12 bits each
  ROW,          // register and matrix row
  INVERT,       // register and component count (1 or 4)
  TEX_SIZE,     // dest register and texture register
  MAKE,         // out, r0, r1 bytes; r2, r3 in the second word
  CALL,         // function, out, argument registers
  NO_OPERANDS,
  STENCIL_ON,   // function, reference, fail bytes; depth fail, pass halves
  STATIC_BLOCK, // three counts, then three bases
};

// One row of the opcode table. The shape selects the case in assemble that reads and packs the
// operands, and the cell counts tell that case how far the registers reach.
struct Op
{
  const char *name;
  Shape shape;
  int cells; // cells of the register operand (the destination where there are several)
  // Cells of each source register, for shapes that read one; GET_CHANNEL works out its source cell
  // in its own case.
  int srcCells;
};

// Indexed by opcode.
const Op OPS[] = {
    {"GET_GVEC", GLOBAL_REG, 4, 0},
    {"GET_GREAL", GLOBAL_REG, 1, 0},
    {"GET_GTEX", GLOBAL_REG, 2, 0},
    {"GET_GINT", GLOBAL_REG, 1, 0},
    {"GET_GINT(real)", GLOBAL_REG, 1, 0},
    {"IMM_REAL1", SHORT_REAL, 1, 0},
    {"IMM_SVEC1", SHORT_REAL, 4, 0},
    {"IMM_REAL", IMM_ONE, 1, 0},
    {"IMM_VEC", IMM_FOUR, 4, 0},
    {"GET_VEC", MATERIAL_REG, 4, 0},
    {"GET_REAL", MATERIAL_REG, 1, 0},
    {"GET_TEX", MATERIAL_REG, 2, 0},
    {"GET_INT", MATERIAL_REG, 1, 0},
    {"GET_INT(real)", MATERIAL_REG, 1, 0},
    {"VPR_CONST", INDEX_REG, 4, 0},
    {"FSH_CONST", INDEX_REG, 4, 0},
    {"TEXTURE", INDEX_REG, 2, 0},
    {"GLOBTM", HIGH_VALUE, 0, 0},
    {"VPR_ARRAY", TWO_VALUES, 0, 0},
    {"MUL_REAL", THREE_REGS, 1, 1},
    {"DIV_REAL", THREE_REGS, 1, 1},
    {"ADD_REAL", THREE_REGS, 1, 1},
    {"SUB_REAL", THREE_REGS, 1, 1},
    {"GET_CHANNEL", CHANNEL, 1, 1},
    {"COPY_REAL", COPY, 1, 1},
    {"MUL_VEC", THREE_REGS, 4, 4},
    {"DIV_VEC", THREE_REGS, 4, 4},
    {"ADD_VEC", THREE_REGS, 4, 4},
    {"SUB_VEC", THREE_REGS, 4, 4},
    {"MAKE_VEC", MAKE, 4, 1},
    {"COPY_VEC", COPY, 4, 4},
    {"LVIEW", ROW, 4, 0},
    {"WTM", ROW, 4, 0},
    {"SET_GVEC", GLOBAL_REG, 4, 0},
    {"SET_GREAL", GLOBAL_REG, 1, 0},
    {"SET_GINT", GLOBAL_REG, 1, 0},
    {"CALL_FUNCTION", CALL, 0, 0},
    {"CULL", HIGH_VALUE, 0, 0},
    {"COLORWRITE", HIGH_VALUE, 0, 0},
    {"ZBIAS", HIGH_REG, 1, 0},
    {"ZWRITE", HIGH_REG, 1, 0},
    {"ZWRITE_IMM", HIGH_VALUE, 0, 0},
    {"ZTEST", HIGH_VALUE, 0, 0},
    {"SLOPEZBIAS", HIGH_REG, 1, 0},
    {"NOBLEND", NO_OPERANDS, 0, 0},
    {"BLEND", TWO_VALUES, 0, 0},
    {"NOABLEND", NO_OPERANDS, 0, 0},
    {"ABLEND", TWO_VALUES, 0, 0},
    {"ATEST", HIGH_REG, 1, 0},
    {"ATESTFUNC", HIGH_VALUE, 0, 0},
    {"ATEST_IMM", HIGH_VALUE, 0, 0},
    {"STENCIL/OFF", NO_OPERANDS, 0, 0},
    {"STENCIL/ON", STENCIL_ON, 0, 0},
    {"INVERSE", INVERT, 0, 0},
    {"HALF_INV_SIZE", TEX_SIZE, 4, 2},
    {"SAMPLE_CONSTS", TEX_SIZE, 16, 2},
    {"STATIC_BLOCK", STATIC_BLOCK, 0, 0},
    {"BLK_ICODE_LEN", HIGH_VALUE, 0, 0},
    {"DIFFUSE", NO_OPERANDS, 0, 0},
    {"EMISSIVE", NO_OPERANDS, 0, 0},
    {"SPECULAR", NO_OPERANDS, 0, 0},
    {"AMBIENT", NO_OPERANDS, 0, 0},
    {"RWTEX", INDEX_REG, 2, 0},
    {"CS_CONST", INDEX_REG, 4, 0},
    {"TEXTURE_VS", INDEX_REG, 2, 0},
};
constexpr int OP_COUNT = int(sizeof(OPS) / sizeof(OPS[0]));
// A row's position is its opcode, so a row put in the middle would renumber those after it. The
// assertion catches a changed count but not two swapped rows.
static_assert(OP_COUNT == 65);
// These numbers must equal the row positions in OPS; nothing ties them together at compile time,
// so they have to move with the table.
enum
{
  OP_VPR_CONST = 14,
  OP_FSH_CONST = 15,
  OP_BLK_ICODE_LEN = 57,
};

// The built-in functions: names for the assembler, argument kinds (1 a
// vector of four cells, 0 one real) and the result's.
struct Func
{
  const char *name;
  int argc;
  // One entry per argument, with room for four; the entries past argc are never read.
  int argVec[4];
  int resultVec;
};
// The position in this table is the function number that CALL puts into bits 8-15, so the order is
// part of the encoding.
const Func FUNCS[] = {
    {"time_phase", 2, {0, 0}, 0},
    {"sin", 1, {0}, 0},
    {"cos", 1, {0}, 0},
    {"pow", 2, {0, 0}, 0},
    {"fsel", 3, {0, 0, 0}, 0},
    {"sqrt", 1, {0}, 0},
    {"min", 2, {0, 0}, 0},
    {"max", 2, {0, 0}, 0},
    {"anim_frame", 4, {0, 0, 0, 0}, 1},
    {"wind_coeff", 2, {0, 0}, 1},
    {"fade_val", 4, {0, 0, 0, 0}, 0},
    {"vecpow", 2, {1, 0}, 1},
    {"sRGBread", 1, {1}, 1},
};
constexpr int FUNC_COUNT = int(sizeof(FUNCS) / sizeof(FUNCS[0]));

// Text beyond 511 characters is cut off by vsnprintf, which still terminates the string.
std::string format(const char *fmt, ...)
{
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

// Used for function names alone; opcode names are compared with their case in stcode_opcode.
bool same_nocase(const std::string &a, const char *b)
{
  return strcasecmp(a.c_str(), b) == 0;
}

// One instruction's assembly.
class Insn
{
public:
  // Splits the text at white space, so tok[0] is the opcode and the rest are its operands. The
  // environment is kept by reference and must outlive the object.
  Insn(const StcodeLine &l, const StcodeEnv &env) : env(env), line(l.line)
  {
    size_t i = 0;
    const std::string &t = l.text;
    while (i < t.size())
    {
      while (i < t.size() && isspace((unsigned char)t[i])) i++;
      // Reached with trailing white space, which would otherwise add an empty token.
      if (i >= t.size()) break;
      size_t j = i;
      while (j < t.size() && !isspace((unsigned char)t[j])) j++;
      tok.push_back(t.substr(i, j - i));
      i = j;
    }
  }

  // Keeps the first message and drops later ones, so the innermost cause is what gets reported. It
  // returns false so that a check can fail and leave in one statement.
  bool fail(const std::string &why)
  {
    if (err.empty()) err = format("line %d: %s: %s", line, env.field.c_str(), why.c_str());
    return false;
  }

  // The next operand as an unsigned number of at most `bits` bits.
  bool num(const char *what, int bits, uint32_t &v)
  {
    if (next >= tok.size()) return fail(format("%s: missing operand %s", name().c_str(), what));
    const std::string &s = tok[next++];
    char *end = nullptr;
    errno = 0;
    // Base 0 lets an operand be decimal, hexadecimal with 0x, or octal with a leading 0: 16, 0x10
    // and 020 are the same value. strtoll reports overflow through errno alone, which is why errno
    // is cleared first.
    const long long n = strtoll(s.c_str(), &end, 0);
    if (s.empty() || *end || errno || n < 0)
      return fail(format("%s: operand %s '%s' is no number", name().c_str(), what, s.c_str()));
    // With 12 bits, 4095 shifts down to 0 and passes, while 4096 leaves 1 and is refused. Without
    // this a large operand would spill into the neighbouring field of the word.
    if (bits < 32 && uint64_t(n) >> bits)
      return fail(format("%s: operand %s %lld does not fit %d bits", name().c_str(), what, n, bits));
    v = uint32_t(n);
    return true;
  }

  // Takes the next operand through strtof and demands that the whole token was used, so 1.5x is
  // refused.
  bool real(const char *what, float &f)
  {
    if (next >= tok.size()) return fail(format("%s: missing operand %s", name().c_str(), what));
    const std::string &s = tok[next++];
    char *end = nullptr;
    f = strtof(s.c_str(), &end);
    if (s.empty() || *end) return fail(format("%s: operand %s '%s' is no real", name().c_str(), what, s.c_str()));
    return true;
  }

  // A register operand of `bits` bits whose `cells` cells must lie inside the register file.
  bool reg(const char *what, int bits, int cells, uint32_t &r)
  {
    if (!num(what, bits, r)) return false;
    return inside(r, cells);
  }
  bool inside(uint32_t r, int cells)
  {
    // The sum is made in 64 bits so that a large register number cannot wrap round and pass. In a
    // file of 64 cells, a vector at register 60 ends exactly at 64 and fits; at 61 it needs 65 and
    // is refused.
    if (!env.allowRegistersPastFile && int64_t(r) + cells > env.maxRegSize)
      return fail(format("%s: register %u (%d cells) past the register file of %d", name().c_str(), r, cells, env.maxRegSize));
    return true;
  }

  // Accepts a variable by number or by name, and holds both to the same upper bound.
  bool global(uint32_t &g)
  {
    if (next >= tok.size()) return fail(format("%s: missing operand variable", name().c_str()));
    const std::string &s = tok[next];
    // A leading digit decides for the number form. The token is only looked at here, because num
    // consumes it itself; the name branch has to advance by hand.
    if (isdigit((unsigned char)s[0]))
    {
      if (!num("variable", 12, g)) return false;
    }
    else
    {
      next++;
      // If the environment has no lookup function, a named variable fails like an unknown one, and
      // numbers still work.
      const int i = env.globalIndex ? env.globalIndex(s) : -1;
      if (i < 0) return fail(format("%s: no global variable '%s'", name().c_str(), s.c_str()));
      g = uint32_t(i);
    }
    if (int(g) >= env.globalCount) return fail(format("%s: global %u past the %d globals", name().c_str(), g, env.globalCount));
    return true;
  }

  std::string name() const { return tok.empty() ? std::string() : tok[0]; }

  // Encodes the instruction into a local list and appends it to out after the last check, so a
  // failing line adds no words. An empty line succeeds and adds nothing.
  bool assemble(std::vector<int32_t> &out)
  {
    if (tok.empty()) return true;
    const int op = stcode_opcode(tok[0]);
    if (op < 0) return fail(format("unknown opcode '%s'", tok[0].c_str()));
    next = 1;
    const Op &d = OPS[op];
    uint32_t a = 0, b = 0, c = 0, e = 0, f = 0, g = 0;
    std::vector<uint32_t> w;
    // Packs opcode, 12 bits and 12 bits. COPY_REAL 3 5 has opcode 24 and becomes 0x00500318: 0x18,
    // then 3 from bit 8, then 5 from bit 20.
    auto op2 = [&](uint32_t p1, uint32_t p2) { return uint32_t(op) | (p1 & 0xFFF) << 8 | p2 << 20; };
    // Packs opcode and three bytes. MUL_REAL 1 2 3 has opcode 19 and becomes 0x03020113. The
    // operands are not masked, so they must have been read with a limit of 8 bits.
    auto op3 = [&](uint32_t p1, uint32_t p2, uint32_t p3) { return uint32_t(op) | p1 << 8 | p2 << 16 | p3 << 24; };
    // Leaves bits 8-15 zero and puts the operand in the upper half: BLK_ICODE_LEN 3 becomes
    // 0x00030039.
    auto op1 = [&](uint32_t p1) { return uint32_t(op) | p1 << 16; };
    // Copies the float's bit pattern, since a cast would convert the value to an integer instead.
    auto bits_of = [](float v)
    {
      uint32_t u;
      memcpy(&u, &v, 4);
      return u;
    };
    switch (d.shape)
    {
      case GLOBAL_REG:
        if (!reg("register", 12, d.cells, a) || !global(b)) return false;
        w.push_back(op2(a, b));
        break;
      case MATERIAL_REG:
        if (!reg("register", 12, d.cells, a) || !num("offset", 12, b)) return false;
        w.push_back(op2(a, b));
        break;
      case SHORT_REAL:
      {
        float v;
        if (!reg("register", 8, d.cells, a) || !real("value", v)) return false;
        const uint32_t u = bits_of(v);
        // A short real keeps the upper 16 bits alone. 1.0 is 0x3F800000 and loses nothing, so
        // IMM_REAL1 2 1.0 becomes 0x3F800205; 0.1 is 0x3DCCCCCD and is refused rather than
        // silently rounded.
        if (u & 0xFFFF) return fail(format("%s: %g is no short real (its low half is not zero)", name().c_str(), v));
        w.push_back(uint32_t(op) | a << 8 | (u & 0xFFFF0000u));
        break;
      }
      case IMM_ONE:
      case IMM_FOUR:
      {
        if (!reg("register", 16, d.cells, a)) return false;
        w.push_back(op1(a));
        for (int k = 0; k < (d.shape == IMM_ONE ? 1 : 4); k++)
        {
          float v;
          if (!real("value", v)) return false;
          w.push_back(bits_of(v));
        }
        break;
      }
      case INDEX_REG:
        // Here the index comes first and the register second, the reverse of the GLOBAL_REG and
        // MATERIAL_REG shapes.
        if (!num("index", 12, a) || !reg("register", 12, d.cells, b)) return false;
        // For these two opcodes the register number must be a multiple of 4: 8 passes, 6 leaves 2
        // and is refused.
        if ((op == OP_VPR_CONST || op == OP_FSH_CONST) && b % 4)
          return fail(format("%s: vector register %u not on a 4-cell boundary", name().c_str(), b));
        w.push_back(op2(a, b));
        break;
      case HIGH_VALUE:
        if (!num("value", 16, a)) return false;
        w.push_back(op1(a));
        break;
      case HIGH_REG:
        if (!reg("register", 16, d.cells, a)) return false;
        w.push_back(op1(a));
        break;
      case TWO_VALUES:
        if (!num("first", 12, a) || !num("second", 12, b)) return false;
        w.push_back(op2(a, b));
        break;
      case THREE_REGS:
        if (!reg("dest", 8, d.cells, a) || !reg("left", 8, d.srcCells, b) || !reg("right", 8, d.srcCells, c)) return false;
        w.push_back(op3(a, b, c));
        break;
      case CHANNEL:
        // The source is read as a plain number because the cell that is used depends on the
        // channel, which is not known yet.
        if (!reg("dest", 8, 1, a) || !num("src", 8, b) || !num("channel", 8, c)) return false;
        if (c > 3) return fail(format("%s: channel %u is not 0 to 3", name().c_str(), c));
        // Checks the one cell that is read. In a file of 64 cells, source 61 with channel 2 reads
        // cell 63 and passes, though a whole vector at 61 would not fit.
        if (!inside(b + c, 1)) return false;
        w.push_back(op3(a, b, c));
        break;
      case COPY:
        if (!reg("dest", 12, d.cells, a) || !reg("src", 12, d.srcCells, b)) return false;
        w.push_back(op2(a, b));
        break;
      case ROW:
        if (!reg("register", 12, 4, a) || !num("row", 12, b)) return false;
        if (b > 3) return fail(format("%s: row %u is not 0 to 3", name().c_str(), b));
        w.push_back(op2(a, b));
        break;
      case INVERT:
        // The register's extent is the count, so the bounds check has to wait until the count has
        // been read and found to be 1 or 4.
        if (!num("register", 12, a) || !num("count", 12, b)) return false;
        if (b != 1 && b != 4) return fail(format("%s: count %u is neither 1 nor 4", name().c_str(), b));
        if (!inside(a, int(b))) return false;
        w.push_back(op2(a, b));
        break;
      case TEX_SIZE:
        if (!reg("dest", 12, d.cells, a) || !reg("texture", 12, d.srcCells, b)) return false;
        w.push_back(op2(a, b));
        break;
      case MAKE:
        if (!reg("out", 8, 4, a) || !reg("r0", 8, 1, b) || !reg("r1", 8, 1, c) || !reg("r2", 16, 1, e) || !reg("r3", 16, 1, f))
          return false;
        w.push_back(op3(a, b, c));
        // The last two registers share the second word, the third one in the low half: 5 and 6
        // give 0x00060005.
        w.push_back(e | f << 16);
        break;
      case CALL:
      {
        if (next >= tok.size()) return fail(format("%s: missing operand function", name().c_str()));
        int fn = -1;
        const std::string &s = tok[next++];
        for (int k = 0; k < FUNC_COUNT && fn < 0; k++)
          if (same_nocase(s, FUNCS[k].name)) fn = k;
        if (fn < 0) return fail(format("%s: unknown function '%s'", name().c_str(), s.c_str()));
        const Func &fd = FUNCS[fn];
        if (!reg("out", 8, fd.resultVec ? 4 : 1, a)) return false;
        // The argument count goes into the top byte. CALL_FUNCTION pow 8 1 2 gives 0x02080324,
        // from opcode 36, function 3, out register 8 and 2 arguments, followed by the words 1 and
        // 2.
        w.push_back(op3(uint32_t(fn), a, uint32_t(fd.argc)));
        // Each argument register fills a word of its own, and its kind in the table decides
        // whether one cell or four must lie inside the file.
        for (int k = 0; k < fd.argc; k++)
        {
          if (!reg("argument", 32, fd.argVec[k] ? 4 : 1, g)) return false;
          w.push_back(g);
        }
        break;
      }
      case NO_OPERANDS:
        w.push_back(uint32_t(op));
        break;
      case STENCIL_ON:
        if (!num("function", 8, a) || !num("reference", 8, b) || !num("fail", 8, c) || !num("zfail", 16, e) ||
            !num("pass", 16, f))
          return false;
        w.push_back(op3(a, b, c));
        w.push_back(e | f << 16);
        break;
      case STATIC_BLOCK:
      {
        uint32_t tb, vb, pb;
        if (!num("texCnt", 8, a) || !num("vsCnt", 8, b) || !num("psCnt", 8, c) || !num("texBase", 8, tb) ||
            !num("vsBase", 8, vb) || !num("psBase", 8, pb))
          return false;
        w.push_back(op3(a, b, c));
        // The bases are typed in the order texture, vertex, pixel but packed with the pixel base
        // lowest, so 1 2 3 gives 0x00010203.
        w.push_back(pb | vb << 8 | tb << 16);
        break;
      }
    }
    // The cases consume just the operands they know, so any token left over is a mistake in the
    // line; this one test covers them all.
    if (next < tok.size()) return fail(format("%s: operand '%s' too many", name().c_str(), tok[next].c_str()));
    for (uint32_t x : w) out.push_back(int32_t(x));
    return true;
  }

  std::string err;

private:
  const StcodeEnv &env;
  int line;
  std::vector<std::string> tok;
  size_t next = 0;
};
} // namespace

// Linear search for the exact name; -1 means unknown, which the assembler turns into an error with
// the line number.
int stcode_opcode(const std::string &name)
{
  for (int i = 0; i < OP_COUNT; i++)
    if (name == OPS[i].name) return i;
  return -1;
}

const char *stcode_opname(int op)
{
  return op >= 0 && op < OP_COUNT ? OPS[op].name : "?";
}

// Assembles into a list of its own and moves it to out at the end. On failure err names the line,
// and out keeps what it held before.
bool assemble_stcode(const std::vector<StcodeLine> &lines, const StcodeEnv &env, std::vector<int32_t> &out, std::string &err)
{
  std::vector<int32_t> words;
  // Inline code announced by BLK_ICODE_LEN must end inside the program.
  std::vector<std::pair<size_t, int>> inline_ends; // end word, line
  for (const StcodeLine &l : lines)
  {
    Insn insn(l, env);
    // Remembers where this instruction begins, so that its first word can be looked at afterwards.
    // A line that added no words is skipped by the size test below, which also keeps the index in
    // range.
    const size_t at = words.size();
    if (!insn.assemble(words))
    {
      err = insn.err;
      return false;
    }
    if (words.size() > at && (uint32_t(words[at]) & 0xFF) == OP_BLK_ICODE_LEN)
      inline_ends.push_back({at + 1 + (uint32_t(words[at]) >> 16), l.line});
  }
  // Checked after the last line because the announced code follows its announcement. A
  // BLK_ICODE_LEN 3 at word 10 ends at 10 + 1 + 3 = 14, so the program needs at least 14 words.
  for (auto &e : inline_ends)
    if (e.first > words.size())
    {
      err = format("line %d: %s: BLK_ICODE_LEN runs %zu words past the program's end", e.second, env.field.c_str(),
                   e.first - words.size());
      return false;
    }
  out = std::move(words);
  return true;
}

// Cuts the text into lines, strips // comments and drops what is blank. The number still advances
// for dropped lines, so messages point at the right place in a text that begins at first_line.
std::vector<StcodeLine> stcode_lines(const std::string &text, int first_line)
{
  std::vector<StcodeLine> lines;
  size_t i = 0;
  // The bound includes text.size() so that the end is handled like any other position; a text
  // ending in a newline yields one last empty piece, which is dropped as blank.
  for (int n = first_line; i <= text.size(); n++)
  {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string l = text.substr(i, j - i);
    const size_t c = l.find("//");
    if (c != std::string::npos) l.resize(c);
    if (l.find_first_not_of(" \t\r") != std::string::npos) lines.push_back({l, n});
    i = j + 1;
  }
  return lines;
}
} // namespace testsupport
