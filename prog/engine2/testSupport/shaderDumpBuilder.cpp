// The shader-dump builder.
//
// Contents
//   1. where each field of the description lies (lines)
//   2. reading the description into tables, with every check
//   3. GLSL files and their naming
//   4. laying the image out
//   5. broken forms, packing, images, the command line
//
// The description is read with DataBlock; a small scan of the same text
// finds the line of every parameter and block, in the order DataBlock keeps
// them, so that a refusal can name its line.
#include <testSupport/logRecorder.h>
#include <testSupport/packers.h>
#include <testSupport/shaderBlobs.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/stcodeAssembler.h>
#include <testSupport/vromfsWriter.h>

#include <ioSys/dataBlock.h>

#include <algorithm>
#include <ctype.h>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef ZARVO_TESTKIT_GLSL_DIR
// Turns a text description of a shader dump into the binary image, sound or damaged on request.
// ShaderDumpBuilder::build parses the text, lets LineScan find line numbers in the same text, and
// has Reader check it and fill a Dump, where most names are already indices. break_description may
// then damage that model, lay_out writes it into an Image as records joined by offsets, and build
// adds the header, the packing and the remaining damage. The order matters, because lay_out uses
// the indices without checking them again. buildImage and shdump_main wrap build for archives and
// the command line.
#define ZARVO_TESTKIT_GLSL_DIR "glsl"
#endif

namespace testsupport
{
namespace
{
std::string format(const char *fmt, ...)
{
  // Longer messages are cut at 1023 characters.
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

// --- 1. lines -----------------------------------------------------------------

// The lines of one block's parameters and sub-blocks, in text order.
struct Loc
{
  // Stays 0 for the root, which has no line of its own.
  int line = 0;
  std::vector<int> params;
  std::vector<Loc> blocks;
};

// Walks the text with one cursor and a line counter, without keeping names or values, since only
// positions are wanted. It holds a reference to the text, which must outlive it.
class LineScan
{
public:
  explicit LineScan(const std::string &t) : s(t) {}

  // False when the text holds something this scan does not follow (the
  // lines are then unknown, never wrong).
  bool scan(Loc &root)
  {
    // The stack holds pointers into the blocks vectors. A vector grows only while its owner is on
    // top, when no pointer to one of its elements is on the stack, so none is left dangling.
    std::vector<Loc *> stack{&root};
    for (;;)
    {
      blank();
      // At the end only the root may be open; any other depth means an unclosed block.
      if (p >= s.size()) return stack.size() == 1;
      const char c = s[p];
      if (c == ';')
      {
        p++;
        continue;
      }
      if (c == '}')
      {
        // A closing brace with only the root open has no partner.
        if (stack.size() == 1) return false;
        stack.pop_back();
        p++;
        continue;
      }
      // Taken before the value is read, so a quoted value that spans lines is still reported at
      // the line of its name.
      const int at = line;
      if (!name()) return false;
      // Newlines are not skipped here, so the brace or the colon must follow on the same line.
      // Otherwise the scan gives up and the lines count as unknown.
      blank(false);
      if (p < s.size() && s[p] == '{')
      {
        p++;
        stack.back()->blocks.push_back(Loc{at, {}, {}});
        stack.push_back(&stack.back()->blocks.back());
        continue;
      }
      if (p >= s.size() || s[p] != ':') return false;
      p++;
      while (p < s.size() && s[p] != '=' && s[p] != '\n') p++;
      if (p >= s.size() || s[p] != '=') return false;
      p++;
      blank(false);
      if (p < s.size() && (s[p] == '"' || s[p] == '\''))
      {
        if (!quoted()) return false;
      }
      else
        while (p < s.size() && s[p] != ';' && s[p] != '\n' && s[p] != '\r' &&
               !(s[p] == '/' && p + 1 < s.size() && (s[p + 1] == '/' || s[p + 1] == '*')))
          p++;
      stack.back()->params.push_back(at);
    }
  }

private:
  // Skips spaces and comments, and newlines too when asked. Newlines inside a block comment are
  // counted in both cases, as the comment is passed whole.
  void blank(bool newlines = true)
  {
    while (p < s.size())
    {
      const char c = s[p];
      if (c == '\n' && newlines)
        line++, p++;
      else if (c == ' ' || c == '\t' || c == '\r')
        p++;
      else if (c == '/' && p + 1 < s.size() && s[p + 1] == '/')
        while (p < s.size() && s[p] != '\n') p++;
      else if (c == '/' && p + 1 < s.size() && s[p + 1] == '*')
      {
        p += 2;
        while (p + 1 < s.size() && !(s[p] == '*' && s[p + 1] == '/')) line += s[p++] == '\n';
        // May step past the end when the comment is not closed; the loops here compare with p <
        // s.size(), so that ends the scan instead of reading on.
        p += 2;
      }
      else
        return;
    }
  }
  bool quoted()
  {
    const char q = s[p++];
    while (p < s.size() && s[p] != q)
    {
      if (s[p] == '~') p++; // the escape character
      // Tested after the escape has been stepped over, so a newline behind the escape character is
      // counted as well.
      if (p < s.size() && s[p] == '\n') line++;
      p++;
    }
    if (p >= s.size()) return false;
    p++;
    return true;
  }
  bool name()
  {
    if (s[p] == '"' || s[p] == '\'') return quoted();
    // An empty name, as when the text starts with '=', gives false and ends the scan.
    const size_t b = p;
    while (p < s.size() && !strchr(" \t\r\n{}:=;", s[p])) p++;
    return p > b;
  }

  const std::string &s;
  size_t p = 0;
  int line = 1;
};

// A block of the description with the lines of its fields.
struct Node
{
  // Both pointers are borrowed: the DataBlock and the Loc tree must outlive the node.
  const DataBlock *b;
  const Loc *loc; // null when the lines are unknown
  std::string path;

  int line() const { return loc ? loc->line : 0; }
  // Falls back to the line of the block, and that to 0, so a message can be formed even without
  // known lines.
  int paramLine(int i) const { return loc && i < (int)loc->params.size() ? loc->params[i] : line(); }
  Node child(int i) const
  {
    const DataBlock *c = b->getBlock(i);
    // The path joins block names with dots, so a field of a code block inside a class is reported
    // as "class.code.varSize".
    return {c, loc && i < (int)loc->blocks.size() ? &loc->blocks[i] : nullptr,
            path.empty() ? c->getBlockName() : path + "." + c->getBlockName()};
  }
};

// Compares the shape of the two trees, that is the numbers of parameters and blocks at each level.
// Names are not compared, as LineScan does not keep them.
bool locs_match(const DataBlock &b, const Loc &l)
{
  if (b.paramCount() != (int)l.params.size() || b.blockCount() != (int)l.blocks.size()) return false;
  for (int i = 0; i < b.blockCount(); i++)
    if (!locs_match(*b.getBlock(i), l.blocks[i])) return false;
  return true;
}

// --- 2. the description -----------------------------------------------------

enum
{
  // The values are positions in TYPE_NAMES and in the table of wanted types in Reader::var, and
  // they are written into the image as the type byte. The three must stay in step.
  T_INT,
  T_REAL,
  T_COLOR4,
  T_TEXTURE
};

struct VarD
{
  std::string name;
  int type = T_INT;
  float v[4] = {0, 0, 0, 0};
  // The type decides which field counts: ival for an int, tex for a texture (-1 for none), v[0]
  // for a real and all of v for a colour.
  int ival = 0, tex = -1;
  bool pub = false;
  int line = 0;
};

struct IntervalD
{
  // 0 is a mode interval, which uses mode; 1 is a material and 2 a global variable, which both use
  // var.
  int type = 2;
  std::string var;
  int mode = 0;
  std::vector<float> th;
  int line = 0;
};

struct NamedWords
{
  std::string name;
  std::vector<int32_t> words;
  int line = 0;
};

struct VariantsD
{
  uint32_t mapType = 0;
  std::vector<std::pair<int, int>> pieces; // interval, multiplier
  // In codes, 0xFFFF and 0xFFFE stand for the -1 and -2 of the description. Keys are filled only
  // for the two map types that store them.
  std::vector<uint16_t> keys, codes;
};

struct ShRefD
{
  std::string name;
  uint16_t id[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}; // vprog, fshader, stcode, stblkcode
};

struct PassD
{
  // The -1 marks an unused sub-pass and becomes a null pointer slot in the image.
  int rpass[4] = {-1, -1, -1, -1}; // index in the class's shrefs
  std::vector<int32_t> dvc;
  std::vector<std::pair<int, int>> gvm;
  bool hasSupport = false;
  std::vector<uint16_t> support;
};

struct ChannelD
{
  // In order: usage, usage index, type code shifted up by 16, buffer usage, buffer usage index and
  // the aux value.
  int32_t w[6];
};

struct CodeD
{
  VariantsD dyn;
  std::vector<PassD> passes;
  // Each word packs the index of a class variable in the low half and its offset in the high half.
  std::vector<uint32_t> stVarMap;
  std::vector<ChannelD> channels;
  // Flat pairs: an offset, then the word made by initWord.
  std::vector<int32_t> init;
  int16_t varSize = 0, lmOfs = -1, vertexStride = 0;
  uint16_t codeFlags = 0;
};

struct ClassD
{
  std::string name;
  int32_t arrayStart = -1;
  std::vector<VarD> locals;
  VariantsD st;
  std::vector<ShRefD> refs;
  // Flat pairs like CodeD::init, but the first of each pair is the index of a class variable.
  std::vector<int32_t> staticInit;
  std::vector<CodeD> codes;
  int line = 0;
};

struct BlockD
{
  std::string name;
  uint16_t mask = 0, value = 0, req = 0;
  int16_t stcode = -1;
  std::vector<uint16_t> support;
};

struct Dump
{
  bool packed = false;
  int32_t maxRegSize = 64;
  std::vector<std::string> varMap;
  std::vector<VarD> globals;
  std::vector<IntervalD> intervals;
  std::vector<NamedWords> stcode;
  std::vector<NamedWords> vprogs, fshaders;
  std::vector<ClassD> classes;
  std::vector<BlockD> blocks;
};

const char *const TYPE_NAMES[] = {"int", "real", "color4", "texture"};
const char *const MAP_TYPES[] = {"EQUAL", "LOOKUP", "QDIRECT", "QLOOKUP"};
const char *const USAGES[] = {"pos", "norm", "vcol", "tc", "lightmap", "extra"};
// Channel types by code, with their sizes in bytes; code 8 has no type.
const char *const CHANNEL_TYPES[] = {"float1",  "float2",  "float3",   "float4",   "e3dcolor", "ubyte4", "short2", "short4", "",
                                     "short2n", "short4n", "ushort2n", "ushort4n", "udec3",    "dec3n",  "half2",  "half4"};
// Goes in step with CHANNEL_TYPES: float3 is code 2 in both and takes 12 bytes. An entry added to
// one needs its partner in the other.
const int CHANNEL_SIZES[] = {4, 8, 12, 16, 4, 4, 4, 8, 0, 4, 8, 4, 8, 4, 4, 4, 8};
constexpr int MAX_CHANNELS = 64, MAX_NAMES = 0x2000, MAX_REGS = 4096;

template<size_t N> int index_of(const char *const (&names)[N], const std::string &s)
{
  // Empty entries are skipped, so an empty string in the description cannot match the hole at
  // channel code 8.
  for (size_t i = 0; i < N; i++)
    if (*names[i] && s == names[i]) return int(i);
  return -1;
}

// Checks the description and fills the Dump it was given. Checks return false on failure, and the
// first failure is kept in err. A failed read leaves the Dump half filled, so it must not be used
// then.
class Reader
{
public:
  Reader(const ShaderDumpOptions &o, Dump &d) : opt(o), d(d) {}

  bool fail(int line, const std::string &field, const std::string &why)
  {
    // Only the first failure is kept, since later ones may merely follow from it. The result is
    // false on every path, so callers can return the call itself.
    if (err.empty()) err = format("line %d: %s: %s", line, field.c_str(), why.c_str());
    return false;
  }
  bool failed() const { return !err.empty(); }

  // --- typed fields
  int find(const Node &n, const char *name) const { return n.b->findParam(name); }
  std::string field(const Node &n, const char *name) const { return n.path.empty() ? name : n.path + "." + name; }

  bool typed(const Node &n, int i, int type, const char *name)
  {
    if (n.b->getParamType(i) == type) return true;
    // The tags are the type suffixes of the description text; "p4" is what remains, the only other
    // type this reader asks for.
    const char *tag = type == DataBlock::TYPE_STRING ? "t"
                      : type == DataBlock::TYPE_INT  ? "i"
                      : type == DataBlock::TYPE_REAL ? "r"
                      : type == DataBlock::TYPE_BOOL ? "b"
                                                     : "p4";
    return fail(n.paramLine(i), field(n, name), format("expected a value of type :%s", tag));
  }
  bool str(const Node &n, const char *name, std::string &out, bool required)
  {
    const int i = find(n, name);
    // An absent optional field succeeds and leaves out alone, so the caller sets the default
    // before the call. A missing required field is reported at the line of its block.
    if (i < 0) return !required || fail(n.line(), field(n, name), "missing");
    if (!typed(n, i, DataBlock::TYPE_STRING, name)) return false;
    out = n.b->getStr(i);
    return true;
  }
  bool integer(const Node &n, const char *name, int64_t lo, int64_t hi, int &out, bool required = false)
  {
    const int i = find(n, name);
    if (i < 0) return !required || fail(n.line(), field(n, name), "missing");
    if (!typed(n, i, DataBlock::TYPE_INT, name)) return false;
    const int v = n.b->getInt(i);
    // The bounds are 64-bit, so a caller may pass a count minus one: with no intervals the range
    // is 0 to -1 and every value is refused.
    if (v < lo || v > hi)
      return fail(n.paramLine(i), field(n, name), format("%d is not %lld to %lld", v, (long long)lo, (long long)hi));
    out = v;
    return true;
  }
  // Every parameter of that name, in order.
  template<typename F> bool each(const Node &n, const char *name, F f)
  {
    // A negative id means that no parameter can have this name, so there is nothing to visit.
    const int id = n.b->getNameId(name);
    if (id < 0) return true;
    // The callback returns nothing; it reports trouble through fail(), which ends the loop.
    for (int i = 0; i < n.b->paramCount() && !failed(); i++)
      if (n.b->getParamNameId(i) == id) f(i);
    return !failed();
  }
  bool ints(const Node &n, const char *name, int64_t lo, int64_t hi, std::vector<int> &out)
  {
    return each(n, name,
                [&](int i)
                {
                  if (!typed(n, i, DataBlock::TYPE_INT, name)) return;
                  const int v = n.b->getInt(i);
                  if (v < lo || v > hi)
                    fail(n.paramLine(i), field(n, name), format("%d is not %lld to %lld", v, (long long)lo, (long long)hi));
                  else
                    out.push_back(v);
                });
  }
  bool known_fields(const Node &n, std::initializer_list<const char *> params, std::initializer_list<const char *> blocks)
  {
    for (int i = 0; i < n.b->paramCount(); i++)
    {
      const char *p = n.b->getParamName(i);
      // Refusing unknown names turns a misspelt field into an error; without this an optional
      // field would silently keep its default.
      if (std::none_of(params.begin(), params.end(), [&](const char *k) { return strcmp(k, p) == 0; }))
        return fail(n.paramLine(i), field(n, p), "unknown field");
    }
    for (int i = 0; i < n.b->blockCount(); i++)
    {
      const char *p = n.b->getBlock(i)->getBlockName();
      if (std::none_of(blocks.begin(), blocks.end(), [&](const char *k) { return strcmp(k, p) == 0; }))
        return fail(n.child(i).line(), field(n, p), "unknown block");
    }
    return true;
  }

  // --- names
  int nameId(const std::string &name) const
  {
    // A linear search, because a broken form may leave varMap unsorted, where a binary search
    // could miss names.
    auto it = std::find(d.varMap.begin(), d.varMap.end(), name);
    return it == d.varMap.end() ? -1 : int(it - d.varMap.begin());
  }
  int globalIndex(const std::string &name) const
  {
    for (size_t i = 0; i < d.globals.size(); i++)
      if (d.globals[i].name == name) return int(i);
    return -1;
  }
  template<typename T> int byName(const std::vector<T> &v, const std::string &name) const
  {
    // Gives the first match. Callers use this to find repeats: they append an entry and look up
    // its name, and any result other than the last index means an earlier entry has it too.
    for (size_t i = 0; i < v.size(); i++)
      if (v[i].name == name) return int(i);
    return -1;
  }
  // Names that must be sorted in byte order, unless the broken form asks otherwise.
  bool sorted(const std::vector<std::string> &names, const std::vector<int> &lines, const char *field)
  {
    for (size_t i = 1; i < names.size(); i++)
    {
      const int c = strcmp(names[i - 1].c_str(), names[i].c_str());
      // A repeated name is refused in every mode; only the order check is lifted for the broken
      // form. lines runs parallel to names.
      if (c == 0) return fail(lines[i], field, format("'%s' twice", names[i].c_str()));
      if (c > 0 && opt.brk != DumpBreak::UnsortedNames)
        return fail(lines[i], field, format("'%s' after '%s': names must be sorted", names[i].c_str(), names[i - 1].c_str()));
    }
    return true;
  }

  // --- the parts
  bool var(const Node &n, VarD &v)
  {
    // Reads a global or a class variable. Without a value it keeps the defaults of VarD, and
    // without a type it is an int.
    if (!known_fields(n, {"name", "type", "value", "public"}, {})) return false;
    std::string type = "int";
    if (!str(n, "name", v.name, true) || !str(n, "type", type, false)) return false;
    v.line = n.line();
    v.type = index_of(TYPE_NAMES, type);
    if (v.type < 0) return fail(n.paramLine(find(n, "type")), field(n, "type"), format("unknown type '%s'", type.c_str()));
    const int pb = find(n, "public");
    if (pb >= 0 && !typed(n, pb, DataBlock::TYPE_BOOL, "public")) return false;
    v.pub = pb >= 0 && n.b->getBool(pb);
    const int i = find(n, "value");
    if (i < 0) return true;
    // Indexed by the type: a texture takes an int, its id, and a colour takes a four-part point.
    const int want[] = {DataBlock::TYPE_INT, DataBlock::TYPE_REAL, DataBlock::TYPE_POINT4, DataBlock::TYPE_INT};
    if (!typed(n, i, want[v.type], "value")) return false;
    if (v.type == T_INT)
      v.ival = n.b->getInt(i);
    else if (v.type == T_TEXTURE)
      v.tex = n.b->getInt(i);
    else if (v.type == T_REAL)
      v.v[0] = n.b->getReal(i);
    else
    {
      const Point4 p = n.b->getPoint4(i);
      v.v[0] = p.x, v.v[1] = p.y, v.v[2] = p.z, v.v[3] = p.w;
    }
    return true;
  }

  bool program(const Node &n, NamedWords &w, const StcodeEnv &env)
  {
    if (!known_fields(n, {"name", "op"}, {})) return false;
    if (!str(n, "name", w.name, true)) return false;
    w.line = n.line();
    std::vector<StcodeLine> lines;
    each(n, "op",
         [&](int i)
         {
           if (typed(n, i, DataBlock::TYPE_STRING, "op")) lines.push_back({n.b->getStr(i), n.paramLine(i)});
         });
    if (failed()) return false;
    // Copied so that the field path of this program can be set without changing the shared
    // environment.
    StcodeEnv e = env;
    e.field = field(n, "op");
    std::string why;
    if (!assemble_stcode(lines, e, w.words, why))
    {
      // The assembler was given each line with its number and the field path, so its message is
      // taken whole instead of going through fail().
      if (err.empty()) err = why;
      return false;
    }
    return true;
  }

  // One word of initialisation code: TEXTURE with its slot, or a colour.
  bool initWord(const Node &n, int i, int32_t &w)
  {
    std::istringstream in(n.b->getStr(i));
    std::string op;
    in >> op;
    const int code = stcode_opcode(op);
    // Opcode numbers as stcode_opcode returns them. The four colour codes are consecutive, so one
    // range test from DIFFUSE to AMBIENT covers them.
    const int TEXTURE = 16, DIFFUSE = 58, AMBIENT = 61;
    if (code == TEXTURE)
    {
      int slot = -1;
      if (!(in >> slot) || slot < 0 || slot > 15)
        return fail(n.paramLine(i), field(n, "op"), "TEXTURE needs a texture slot 0 to 15");
      // The slot goes into the second byte: slot 3 gives 16 + 3 * 256 = 784.
      w = TEXTURE | slot << 8;
    }
    else if (code >= DIFFUSE && code <= AMBIENT)
      w = code;
    else
      return fail(n.paramLine(i), field(n, "op"),
                  format("'%s' is none of TEXTURE, DIFFUSE, EMISSIVE, SPECULAR, AMBIENT", op.c_str()));
    std::string extra;
    // Any word left after the operands is an error, so a colour word takes none and TEXTURE takes
    // exactly one.
    if (in >> extra) return fail(n.paramLine(i), field(n, "op"), format("operand '%s' too many", extra.c_str()));
    return true;
  }

  // targets is how many passes or codes the table may point at, so the caller must have read those
  // first.
  bool variants(const Node &n, VariantsD &v, int targets)
  {
    if (!known_fields(n, {"mapType", "key", "code"}, {"piece"})) return false;
    std::string type = "EQUAL";
    if (!str(n, "mapType", type, false)) return false;
    const int t = index_of(MAP_TYPES, type);
    if (t < 0) return fail(n.paramLine(find(n, "mapType")), field(n, "mapType"), format("unknown map type '%s'", type.c_str()));
    v.mapType = uint32_t(t);
    for (int i = 0; i < n.b->blockCount(); i++)
    {
      const Node p = n.child(i);
      if (!known_fields(p, {"interval", "mul"}, {})) return false;
      // The multiplier defaults to 1, which suits a table with a single piece.
      int iv = 0, mul = 1;
      if (!integer(p, "interval", 0, int64_t(d.intervals.size()) - 1, iv, true) || !integer(p, "mul", 1, 0xFFFF, mul))
        return false;
      v.pieces.push_back({iv, mul});
    }
    std::vector<int> keys, codes;
    if (!ints(n, "key", 0, 0xFFFF, keys) || !ints(n, "code", -2, 0xFFFF, codes)) return false;
    for (int k : keys) v.keys.push_back(uint16_t(k));
    for (size_t k = 0; k < codes.size(); k++)
    {
      const int c = codes[k];
      // The -1 and -2 pass this test, as they are special values and not indices; they are turned
      // into 0xFFFF and 0xFFFE below.
      if (c >= targets) return fail(n.line(), field(n, "code"), format("code %d past the %d there are", c, targets));
      v.codes.push_back(uint16_t(c == -1 ? 0xFFFF : c == -2 ? 0xFFFE : c));
    }
    uint64_t total = 1;
    // An interval with n thresholds has n + 1 ranges. The last piece gives the number of keys: two
    // thresholds and multiplier 2 make 3 * 2 = 6. Without pieces there is one key.
    if (!v.pieces.empty()) total = uint64_t(d.intervals[v.pieces.back().first].th.size() + 1) * v.pieces.back().second;
    switch (t)
    {
      case 0:
        if (!keys.empty() || !codes.empty()) return fail(n.line(), field(n, "code"), "an EQUAL table has no map");
        break;
      case 1:
        if (!keys.empty()) return fail(n.line(), field(n, "key"), "a LOOKUP table maps by position");
        // The key itself is the position in codes, so each possible key needs an entry; more
        // entries than that are let through.
        if (codes.size() < total)
          return fail(n.line(), field(n, "code"), format("%zu codes for %llu keys", codes.size(), (unsigned long long)total));
        break;
      default:
        if (keys.size() != codes.size())
          return fail(n.line(), field(n, "code"), format("%zu keys, %zu codes", keys.size(), codes.size()));
        // Strictly ascending, so equal keys are refused too.
        for (size_t k = 1; k < keys.size(); k++)
          if (keys[k] <= keys[k - 1])
            return fail(n.line(), field(n, "key"), format("key %d after %d: keys must ascend", keys[k], keys[k - 1]));
    }
    return true;
  }

  bool shref(const Node &n, ShRefD &r)
  {
    if (!known_fields(n, {"name", "vprog", "fshader", "stcode", "stblkcode"}, {})) return false;
    if (!str(n, "name", r.name, true)) return false;
    const char *fields[4] = {"vprog", "fshader", "stcode", "stblkcode"};
    for (int k = 0; k < 4; k++)
    {
      std::string s;
      if (!str(n, fields[k], s, false)) return false;
      // An empty string counts as absent and leaves 0xFFFF, the value for none.
      if (s.empty()) continue;
      // Both stcode and stblkcode are looked up in the one list of state code programs.
      const int i = k == 0 ? byName(d.vprogs, s) : k == 1 ? byName(d.fshaders, s) : byName(d.stcode, s);
      if (i < 0) return fail(n.paramLine(find(n, fields[k])), field(n, fields[k]), format("no %s '%s'", fields[k], s.c_str()));
      r.id[k] = uint16_t(i);
    }
    return true;
  }

  bool pass(const Node &n, const ClassD &c, PassD &p)
  {
    if (!known_fields(n, {"rpass", "dvc", "support"}, {"gvm"})) return false;
    int k = 0;
    each(n, "rpass",
         [&](int i)
         {
           if (!typed(n, i, DataBlock::TYPE_STRING, "rpass")) return;
           // k counts the rpass fields seen so far, so a fifth one is refused before it can index
           // past the array.
           if (k == 4)
           {
             fail(n.paramLine(i), field(n, "rpass"), "more than four sub-passes");
             return;
           }
           const std::string s = n.b->getStr(i);
           // An empty string holds its place: "" followed by "a" leaves sub-pass 0 unset and puts
           // a into sub-pass 1.
           if (!s.empty() && (p.rpass[k] = byName(c.refs, s)) < 0)
             fail(n.paramLine(i), field(n, "rpass"), format("no shref '%s' in class '%s'", s.c_str(), c.name.c_str()));
           k++;
         });
    std::vector<int> dvc, support;
    // Support values stop at 0xFFFE because lay_out ends each list with 0xFFFF.
    if (failed() || !ints(n, "dvc", INT32_MIN, INT32_MAX, dvc) || !ints(n, "support", 0, 0xFFFE, support)) return false;
    p.dvc.assign(dvc.begin(), dvc.end());
    p.hasSupport = find(n, "support") >= 0;
    for (int s : support) p.support.push_back(uint16_t(s));
    for (int i = 0; i < n.b->blockCount(); i++)
    {
      const Node g = n.child(i);
      std::string var;
      int ofs = 0;
      if (!known_fields(g, {"var", "ofs"}, {}) || !str(g, "var", var, true) || !integer(g, "ofs", 0, INT32_MAX, ofs))
        return false;
      const int gi = globalIndex(var);
      if (gi < 0) return fail(g.paramLine(find(g, "var")), field(g, "var"), format("no global variable '%s'", var.c_str()));
      // The pair is the index among the globals and the offset, in the order lay_out writes them.
      p.gvm.push_back({gi, ofs});
    }
    return true;
  }

  bool channel(const Node &n, ChannelD &ch)
  {
    if (!known_fields(n, {"usage", "ui", "type", "vbu", "vbui", "aux"}, {})) return false;
    std::string usage, type, vbu;
    // The -1 is outside the range the field accepts, so it can only mean that vbui was not given.
    int ui = 0, vbui = -1, aux = 0;
    if (!str(n, "usage", usage, true) || !str(n, "type", type, true) || !str(n, "vbu", vbu, false) ||
        !integer(n, "ui", 0, 0xFFFF, ui) || !integer(n, "vbui", 0, 0xFFFF, vbui) || !integer(n, "aux", INT32_MIN, INT32_MAX, aux))
      return false;
    const int u = index_of(USAGES, usage), t = index_of(CHANNEL_TYPES, type);
    if (u < 0) return fail(n.paramLine(find(n, "usage")), field(n, "usage"), format("unknown usage '%s'", usage.c_str()));
    if (t < 0) return fail(n.paramLine(find(n, "type")), field(n, "type"), format("unknown channel type '%s'", type.c_str()));
    const int vu = vbu.empty() ? u : index_of(USAGES, vbu);
    if (vu < 0) return fail(n.paramLine(find(n, "vbu")), field(n, "vbu"), format("unknown usage '%s'", vbu.c_str()));
    // The buffer side defaults to the usage side. Usage tc with ui 1 and type half2 gives 3, 1, 15
    // << 16, 3, 1, 0.
    ch = {{u, ui, t << 16, vu, vbui < 0 ? ui : vbui, aux}};
    return true;
  }

  bool code(const Node &n, ClassD &c, CodeD &k)
  {
    if (!known_fields(n, {"varSize", "lmOfs", "codeFlags", "vertexStride"}, {"dynVariants", "pass", "stVar", "channel", "init"}))
      return false;
    // A stride of -1 means not given; the sum of the channel sizes is used then.
    int varSize = 0, lmOfs = -1, flags = 0, stride = -1;
    if (!integer(n, "varSize", 0, 0x7FFF, varSize) || !integer(n, "lmOfs", -1, 0x7FFF, lmOfs) ||
        !integer(n, "codeFlags", 0, 0xFFFF, flags) || !integer(n, "vertexStride", 0, 0x7FFF, stride))
      return false;
    k.varSize = int16_t(varSize), k.lmOfs = int16_t(lmOfs), k.codeFlags = uint16_t(flags);
    // Passes first: the dynamic variants index them.
    for (int i = 0; i < n.b->blockCount() && !failed(); i++)
    {
      const Node b = n.child(i);
      const std::string what = b.b->getBlockName();
      if (what == "pass")
      {
        // The entry is added first and filled in place. The result of pass() can be ignored, since
        // the loop condition stops on the recorded failure.
        k.passes.emplace_back();
        pass(b, c, k.passes.back());
      }
      else if (what == "stVar")
      {
        std::string var;
        int ofs = 0;
        if (!known_fields(b, {"var", "ofs"}, {}) || !str(b, "var", var, true) || !integer(b, "ofs", 0, 0xFFFF, ofs)) return false;
        // The class variables must already be in c.locals, which is why klass reads its code
        // blocks in a second round.
        const int li = byName(c.locals, var);
        if (li < 0)
          return fail(b.paramLine(find(b, "var")), field(b, "var"),
                      format("no variable '%s' in class '%s'", var.c_str(), c.name.c_str()));
        // Variable 2 at offset 16 becomes 0x00100002. Both halves are limited to 16 bits, the
        // offset by its range check.
        k.stVarMap.push_back(uint32_t(li) | uint32_t(ofs) << 16);
      }
      else if (what == "channel")
      {
        k.channels.emplace_back();
        if (!channel(b, k.channels.back())) return false;
        // The test comes after the channel is added, so the 64th is refused and 63 is the most a
        // code can have.
        if ((int)k.channels.size() >= MAX_CHANNELS)
          return fail(b.line(), b.path, format("at most %d channels", MAX_CHANNELS - 1));
      }
      else if (what == "init")
      {
        int ofs = 0;
        const int op = find(b, "op");
        if (!known_fields(b, {"ofs", "op"}, {}) || !integer(b, "ofs", 0, INT32_MAX, ofs, true)) return false;
        if (op < 0) return fail(b.line(), field(b, "op"), "missing");
        int32_t w = 0;
        if (!typed(b, op, DataBlock::TYPE_STRING, "op") || !initWord(b, op, w)) return false;
        k.init.push_back(ofs);
        k.init.push_back(w);
      }
    }
    if (failed()) return false;
    // Looked up after the loop, so the number of passes is complete even when the text puts
    // dynVariants before them.
    const int dv = n.b->findBlock("dynVariants");
    if (dv >= 0 && !variants(n.child(dv), k.dyn, (int)k.passes.size())) return false;
    int sum = 0;
    // The type code sits in the upper half of the third word: float3 and half2 add up to 12 + 4 =
    // 16 bytes.
    for (const ChannelD &ch : k.channels) sum += CHANNEL_SIZES[ch.w[2] >> 16];
    k.vertexStride = int16_t(stride < 0 ? sum : stride);
    return true;
  }

  // Reads a class in two rounds over its blocks, variables and references first, then what names
  // them, so the text may hold them in any order.
  bool klass(const Node &n, ClassD &c)
  {
    if (!known_fields(n, {"name", "arrayStartIndex"}, {"var", "stVariants", "shref", "init", "code"})) return false;
    if (!str(n, "name", c.name, true)) return false;
    c.line = n.line();
    int as = -1;
    if (!integer(n, "arrayStartIndex", -1, INT32_MAX, as)) return false;
    c.arrayStart = as;
    for (int i = 0; i < n.b->blockCount() && !failed(); i++)
    {
      const Node b = n.child(i);
      const std::string what = b.b->getBlockName();
      if (what == "var")
      {
        c.locals.emplace_back();
        // The variable was just appended, so finding its name at any index but the last means it
        // is a repeat.
        if (var(b, c.locals.back()) && byName(c.locals, c.locals.back().name) != (int)c.locals.size() - 1)
          fail(b.line(), field(b, "name"), format("'%s' twice", c.locals.back().name.c_str()));
      }
      else if (what == "shref")
      {
        c.refs.emplace_back();
        if (shref(b, c.refs.back()) && byName(c.refs, c.refs.back().name) != (int)c.refs.size() - 1)
          fail(b.line(), field(b, "name"), format("shref '%s' twice", c.refs.back().name.c_str()));
      }
    }
    // Codes and the static initialisation name the variables and references above.
    for (int i = 0; i < n.b->blockCount() && !failed(); i++)
    {
      const Node b = n.child(i);
      const std::string what = b.b->getBlockName();
      if (what == "code")
      {
        c.codes.emplace_back();
        code(b, c, c.codes.back());
      }
      else if (what == "init")
      {
        std::string v;
        const int op = find(b, "op");
        if (!known_fields(b, {"var", "op"}, {}) || !str(b, "var", v, true)) return false;
        const int li = byName(c.locals, v);
        if (li < 0)
          return fail(b.paramLine(find(b, "var")), field(b, "var"),
                      format("no variable '%s' in class '%s'", v.c_str(), c.name.c_str()));
        if (op < 0) return fail(b.line(), field(b, "op"), "missing");
        int32_t w = 0;
        if (!typed(b, op, DataBlock::TYPE_STRING, "op") || !initWord(b, op, w)) return false;
        // Adds the pair of variable index and word.
        c.staticInit.push_back(li);
        c.staticInit.push_back(w);
      }
    }
    if (failed()) return false;
    // Allowed only for the broken form that wants such a class.
    if (c.codes.empty() && opt.brk != DumpBreak::ClassWithoutCodes)
      return fail(n.line(), field(n, "code"), format("class '%s' has no code", c.name.c_str()));
    // Comes last because the table points at the codes, whose count must be final.
    const int sv = n.b->findBlock("stVariants");
    if (sv >= 0 && !variants(n.child(sv), c.st, (int)c.codes.size())) return false;
    return true;
  }

  bool block(const Node &n, BlockD &b)
  {
    if (!known_fields(n, {"name", "layerMask", "layerValue", "requiredMask", "stcode", "support"}, {})) return false;
    int mask = 0, value = 0, req = 0;
    std::string code;
    std::vector<int> support;
    if (!str(n, "name", b.name, true) || !integer(n, "layerMask", 0, 0xFFFF, mask) ||
        !integer(n, "layerValue", 0, 0xFFFF, value) || !integer(n, "requiredMask", 0, 0xFFFF, req) ||
        !str(n, "stcode", code, false) || !ints(n, "support", 0, 0xFFFE, support))
      return false;
    // With mask 0x00F0 the value 0x0010 passes, while 0x0100 is refused because that bit is not in
    // the mask.
    if (value & ~mask)
      return fail(n.paramLine(find(n, "layerValue")), field(n, "layerValue"),
                  format("%#x has bits outside the mask %#x", value, mask));
    b.mask = uint16_t(mask), b.value = uint16_t(value), b.req = uint16_t(req);
    if (!code.empty())
    {
      const int i = byName(d.stcode, code);
      if (i < 0) return fail(n.paramLine(find(n, "stcode")), field(n, "stcode"), format("no stcode '%s'", code.c_str()));
      // Without stcode the index stays -1.
      b.stcode = int16_t(i);
    }
    for (int s : support) b.support.push_back(uint16_t(s));
    return true;
  }

  bool blob(const Node &n, NamedWords &w, const char *ext);

  bool read(const Node &root)
  {
    if (!known_fields(root, {"kind", "maxRegSize"},
                      {"varMap", "global", "interval", "stcode", "vprog", "fshader", "class", "block"}))
      return false;
    std::string kind = "dump";
    if (!str(root, "kind", kind, false)) return false;
    if (kind != "dump" && kind != "dmpZ")
      return fail(root.paramLine(find(root, "kind")), "kind", format("'%s' is neither dump nor dmpZ", kind.c_str()));
    d.packed = kind == "dmpZ";
    int mr = d.maxRegSize;
    if (!integer(root, "maxRegSize", 0, MAX_REGS, mr)) return false;
    d.maxRegSize = mr;

    // Visits the top-level blocks of one name in text order and stops at the first failure.
    // Calling it once per kind makes the reading order independent of the order in the text.
    auto blocks_named = [&](const char *what, auto f)
    {
      for (int i = 0; i < root.b->blockCount() && !failed(); i++)
        if (strcmp(root.b->getBlock(i)->getBlockName(), what) == 0) f(root.child(i));
      return !failed();
    };
    // Globals and material variables first: the names come from them.
    if (!blocks_named("global",
                      [&](const Node &n)
                      {
                        d.globals.emplace_back();
                        if (var(n, d.globals.back()) && globalIndex(d.globals.back().name) != (int)d.globals.size() - 1)
                          fail(n.line(), field(n, "name"), format("global '%s' twice", d.globals.back().name.c_str()));
                      }))
      return false;
    if (d.globals.size() >= size_t(MAX_NAMES)) return fail(root.line(), "global", "too many globals");

    // Collects the variable names that the map must hold. Classes and intervals are not read yet,
    // so their blocks are peeked at here, and entries without a name are left for the later checks
    // to refuse.
    std::vector<std::string> used;
    for (const VarD &g : d.globals) used.push_back(g.name);
    for (int i = 0; i < root.b->blockCount(); i++)
    {
      const DataBlock *c = root.b->getBlock(i);
      if (strcmp(c->getBlockName(), "class") == 0)
        for (int k = 0; k < c->blockCount(); k++)
          if (strcmp(c->getBlock(k)->getBlockName(), "var") == 0 && c->getBlock(k)->getStr("name", nullptr))
            used.push_back(c->getBlock(k)->getStr("name", ""));
      if (strcmp(c->getBlockName(), "interval") == 0 && c->getStr("var", nullptr)) used.push_back(c->getStr("var", ""));
    }
    const int vm = root.b->findBlock("varMap");
    if (vm >= 0)
    {
      const Node n = root.child(vm);
      std::vector<int> lines;
      if (!known_fields(n, {"name"}, {})) return false;
      each(n, "name",
           [&](int i)
           {
             if (!typed(n, i, DataBlock::TYPE_STRING, "name")) return;
             // A name given here is kept even when nothing uses it, unlike in the map built below.
             d.varMap.push_back(n.b->getStr(i));
             lines.push_back(n.paramLine(i));
           });
      if (failed() || !sorted(d.varMap, lines, "varMap.name")) return false;
      for (const std::string &u : used)
        if (nameId(u) < 0) return fail(n.line(), "varMap.name", format("'%s' is used but not named here", u.c_str()));
    }
    else
    {
      // Without a varMap block the map is made from the names in use. std::string sorts by bytes,
      // the same order sorted() asks of a written list.
      std::sort(used.begin(), used.end());
      used.erase(std::unique(used.begin(), used.end()), used.end());
      d.varMap = used;
    }
    if (d.varMap.size() >= size_t(MAX_NAMES)) return fail(root.line(), "varMap", "too many names");

    if (!blocks_named("interval",
                      [&](const Node &n)
                      {
                        IntervalD iv;
                        iv.line = n.line();
                        std::string type = "global";
                        if (!known_fields(n, {"type", "var", "mode", "threshold"}, {}) || !str(n, "type", type, false)) return;
                        iv.type = type == "mode" ? 0 : type == "material" ? 1 : type == "global" ? 2 : -1;
                        if (iv.type < 0)
                          return (void)fail(n.paramLine(find(n, "type")), field(n, "type"),
                                            format("unknown interval type '%s'", type.c_str()));
                        if (iv.type == 0 && !integer(n, "mode", 0, 2, iv.mode, true)) return;
                        if (iv.type && !str(n, "var", iv.var, true)) return;
                        if (iv.type == 2 && globalIndex(iv.var) < 0)
                          return (void)fail(n.paramLine(find(n, "var")), field(n, "var"),
                                            format("no global variable '%s'", iv.var.c_str()));
                        each(n, "threshold",
                             [&](int i)
                             {
                               if (!typed(n, i, DataBlock::TYPE_REAL, "threshold")) return;
                               const float t = n.b->getReal(i);
                               // Written as a negated comparison, so that equal values and a NaN
                               // are refused as well.
                               if (!iv.th.empty() && !(t > iv.th.back()))
                                 return (void)fail(n.paramLine(i), field(n, "threshold"),
                                                   format("%g after %g: thresholds must ascend", t, iv.th.back()));
                               iv.th.push_back(t);
                             });
                        // The image stores the count in one byte.
                        if (iv.th.size() > 255) return (void)fail(n.line(), field(n, "threshold"), "more than 255 thresholds");
                        d.intervals.push_back(iv);
                      }))
      return false;

    StcodeEnv env;
    // The globals are complete at this point, so state code can name them by index.
    env.globalCount = (int)d.globals.size();
    env.globalIndex = [this](const std::string &s) { return globalIndex(s); };
    env.maxRegSize = d.maxRegSize;
    // Lifts the register check in the assembler, so a description may itself hold such code for
    // this broken form.
    env.allowRegistersPastFile = opt.brk == DumpBreak::RegisterPastFile;
    if (!blocks_named("stcode",
                      [&](const Node &n)
                      {
                        d.stcode.emplace_back();
                        if (program(n, d.stcode.back(), env) &&
                            byName(d.stcode, d.stcode.back().name) != (int)d.stcode.size() - 1)
                          fail(n.line(), field(n, "name"), format("stcode '%s' twice", d.stcode.back().name.c_str()));
                      }))
      return false;
    if (!blocks_named("vprog",
                      [&](const Node &n)
                      {
                        d.vprogs.emplace_back();
                        // The extension chooses which naming rules apply: .vert the vertex ones,
                        // .frag the fragment ones.
                        if (blob(n, d.vprogs.back(), ".vert") &&
                            byName(d.vprogs, d.vprogs.back().name) != (int)d.vprogs.size() - 1)
                          fail(n.line(), field(n, "name"), format("vprog '%s' twice", d.vprogs.back().name.c_str()));
                      }) ||
        !blocks_named("fshader",
                      [&](const Node &n)
                      {
                        d.fshaders.emplace_back();
                        if (blob(n, d.fshaders.back(), ".frag") &&
                            byName(d.fshaders, d.fshaders.back().name) != (int)d.fshaders.size() - 1)
                          fail(n.line(), field(n, "name"), format("fshader '%s' twice", d.fshaders.back().name.c_str()));
                      }))
      return false;

    // Names and lines are gathered side by side, so a class out of order is reported at its own
    // line. A class that failed adds neither.
    std::vector<std::string> names;
    std::vector<int> lines;
    if (!blocks_named("class",
                      [&](const Node &n)
                      {
                        d.classes.emplace_back();
                        if (klass(n, d.classes.back())) names.push_back(d.classes.back().name), lines.push_back(n.line());
                      }) ||
        !sorted(names, lines, "class.name"))
      return false;
    // The same two lists now serve the blocks.
    names.clear(), lines.clear();
    if (!blocks_named("block",
                      [&](const Node &n)
                      {
                        d.blocks.emplace_back();
                        if (block(n, d.blocks.back())) names.push_back(d.blocks.back().name), lines.push_back(n.line());
                      }) ||
        !sorted(names, lines, "block.name"))
      return false;
    return true;
  }

  std::string err;

private:
  const ShaderDumpOptions &opt;
  Dump &d;
};

// --- 3. GLSL files ------------------------------------------------------------

// The driver's register names of vertex attributes (attr_<name>).
const char *const ATTR_REGS[] = {"POS", "BW",  "BI",   "NORM", "PSZ",  "COL0", "COL1", "TC0",   "TC1",
                                 "TC2", "TC3", "TC4",  "TC5",  "TC6",  "TC7",  "POS2", "NORM2", "TC15",
                                 "TC8", "TC9", "TC10", "TC11", "TC12", "TC13", "TC14"};

// Why a GLSL text breaks the driver's naming, or "" when it follows it.
std::string glsl_naming(const std::string &text, bool vertex)
{
  // Looks at the text line by line and judges only lines that match decl, so a declaration spread
  // over several lines is not examined.
  std::istringstream in(text);
  std::string l;
  int n = 0;
  bool first = true;
  static const std::regex decl(
      R"(^\s*(in|out|uniform)\s+(?:(?:lowp|mediump|highp|flat|smooth)\s+)*\w+\s+(\w+)\s*(\[[^\]]*\])?\s*;)");
  // The greedy start takes the last matching ending: world_VF12 reads as stage V, type F and
  // number 12.
  static const std::regex uniform_name(R"(^.*_([VPA])([SFIB])(\d+)$)");
  while (std::getline(in, l))
  {
    n++;
    if (first)
    {
      // Blank lines may come before the version line, but a comment may not.
      if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (l.rfind("#version 150", 0) != 0) return format("GLSL line %d: the text must begin with \"#version 150\"", n);
      first = false;
      continue;
    }
    std::smatch m;
    if (!std::regex_search(l, m, decl)) continue;
    const std::string kind = m[1], name = m[2];
    if (kind == "in" && vertex)
    {
      bool ok = false;
      for (const char *r : ATTR_REGS) ok |= name == std::string("attr_") + r;
      std::smatch a;
      static const std::regex numbered(R"(^attr_A(\d+)$)");
      // Numbered attributes run from attr_A0 to attr_A15; the other accepted names come from
      // ATTR_REGS.
      if (std::regex_match(name, a, numbered)) ok = std::stoi(a[1]) < 16;
      if (!ok) return format("GLSL line %d: attribute '%s' is not attr_<register> or attr_A<0-15>", n, name.c_str());
    }
    else if (kind == "out" && !vertex)
    {
      static const std::regex col(R"(^xlat_oCol[0-7]$)");
      if (!std::regex_match(name, col)) return format("GLSL line %d: output '%s' is not xlat_oCol<0-7>", n, name.c_str());
    }
    else if (kind == "uniform")
    {
      std::smatch u;
      if (!std::regex_match(name, u, uniform_name))
        return format("GLSL line %d: uniform '%s' is not <name>_{V|P|A}{S|F|I|B}<n>", n, name.c_str());
      const char stage = u.str(1)[0], type = u.str(2)[0];
      const long idx = std::stol(u[3]);
      // The limits depend on stage and type: world_VF12 is held to 511, a pixel float register to
      // 71, and a sampler of any stage to 15.
      if (type == 'F' && stage == 'V' && idx > 511) return format("GLSL line %d: vertex register %ld past 511", n, idx);
      if (type == 'F' && stage == 'P' && idx > 71) return format("GLSL line %d: pixel register %ld past 71", n, idx);
      if (type == 'S' && idx > 15) return format("GLSL line %d: sampler %ld past 15", n, idx);
    }
  }
  // Still set when no line held more than blanks, so an empty file is refused too.
  if (first) return "GLSL: empty text";
  return "";
}

bool Reader::blob(const Node &n, NamedWords &w, const char *ext)
{
  if (!known_fields(n, {"name", "file", "form"}, {})) return false;
  std::string file, form = "packed";
  if (!str(n, "name", w.name, true) || !str(n, "file", file, true) || !str(n, "form", form, false)) return false;
  w.line = n.line();
  // Problems in the GLSL file are reported at the line of the file field, with the file name and
  // its own line number in the message.
  const int fl = n.paramLine(find(n, "file"));
  // Only files of the folder: no absolute paths, no way out of it.
  if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos)
    return fail(fl, field(n, "file"), format("'%s' is not a file of the GLSL folder", file.c_str()));
  // The length is tested first, as the subtraction would wrap round for a name shorter than the
  // extension.
  if (file.size() < strlen(ext) || file.compare(file.size() - strlen(ext), strlen(ext), ext) != 0)
    return fail(fl, field(n, "file"), format("'%s' does not end in %s", file.c_str(), ext));
  // The folder of the options wins over the built-in one.
  const std::string dir = opt.glslDir.empty() ? ShaderDumpBuilder::glsl_dir() : opt.glslDir;
  // Opened as binary, so the text goes into the blob byte for byte.
  std::ifstream f(dir + "/" + file, std::ios::binary);
  if (!f) return fail(fl, field(n, "file"), format("cannot read '%s/%s'", dir.c_str(), file.c_str()));
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  const std::string why = glsl_naming(text, strcmp(ext, ".vert") == 0);
  if (!why.empty()) return fail(fl, field(n, "file"), file + ": " + why);
  ShaderBlob b;
  if (form == "packed")
    b = shader_blob_packed(text);
  else if (form == "headed")
    b = shader_blob_headed(text);
  else if (form == "plain")
    b = shader_blob_plain(text);
  else
    return fail(n.paramLine(find(n, "form")), field(n, "form"), format("'%s' is none of packed, headed, plain", form.c_str()));
  w.words.assign(b.begin(), b.end());
  return true;
}

// --- 4. the image ---------------------------------------------------------------

class Image
{
public:
  // Starts with the 256 bytes of the top table: the header in the first 16, then the S_ slots, the
  // last of which, S_RELOC, ends at 256.
  Image() : b(256, 0) {}
  uint32_t alloc(size_t n, size_t align = 8)
  {
    while (b.size() % align) b.push_back(0);
    // Returns an offset and not a pointer, because the buffer moves when it grows. The new bytes
    // are zero, so fields that are not written later read as 0. A size of 0 is allowed and only
    // aligns.
    const uint32_t at = (uint32_t)b.size();
    b.resize(b.size() + n, 0);
    return at;
  }
  void u8(uint32_t at, uint8_t v) { b[at] = v; }
  void u16(uint32_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
  void u32(uint32_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
  void f32(uint32_t at, float v) { memcpy(&b[at], &v, 4); }
  // A slice slot: offset and count (its other 8 bytes stay zero).
  void slice(uint32_t at, uint32_t ofs, size_t cnt) { u32(at, cnt ? ofs : 0), u32(at + 4, (uint32_t)cnt); }
  // A pointer slot: an offset, -1 for none.
  void ptr(uint32_t at, int64_t ofs) { u32(at, (uint32_t)(int32_t)ofs); }
  uint32_t text(const std::string &s)
  {
    // One byte more than the text is reserved, and as new bytes are zero, that byte ends the
    // string.
    const uint32_t at = alloc(s.size() + 1, 1);
    memcpy(&b[at], s.data(), s.size());
    return at;
  }
  // An array of 32-bit words; its offset.
  template<typename W> uint32_t words(const std::vector<W> &w)
  {
    const uint32_t at = alloc(4 * w.size(), 4);
    // Values are converted to unsigned, so a -1 in the list is stored as 0xFFFFFFFF.
    for (size_t i = 0; i < w.size(); i++) u32(at + 4 * uint32_t(i), uint32_t(w[i]));
    return at;
  }
  uint32_t halves(const std::vector<uint16_t> &w)
  {
    const uint32_t at = alloc(2 * w.size(), 2);
    for (size_t i = 0; i < w.size(); i++) u16(at + 2 * uint32_t(i), w[i]);
    return at;
  }
  Bytes b;
};

// Slots of the table at the top of the file.
enum : uint32_t
{
  // Byte offsets into the table. A slice takes 16 bytes; S_RESERVED and S_MAXREG are single words,
  // which is why the slots after them are no longer multiples of 16.
  S_STCODE = 16,
  S_VPROGS = 32,
  S_FSHADERS = 48,
  S_VPRID = 64,
  S_FSHID = 80,
  S_INTERVALS = 96,
  S_VARMAP = 112,
  S_GLOBVARS = 128,
  S_UNUSED = 144,
  S_GVMAP = 160,
  S_RESERVED = 176,
  S_MAXREG = 180,
  S_CLASSNAMES = 184,
  S_CLASSES = 200,
  S_BLOCKNAMES = 216,
  S_BLOCKS = 232,
  S_RELOC = 240,
};

// Variable records (16 bytes) with their value storage.
void write_vars(Image &im, uint32_t slot, const std::vector<VarD> &vars, const Dump &d)
{
  // The records are allocated together first and the values after them, so the records form one
  // array that the slice can describe.
  const uint32_t at = im.alloc(16 * vars.size());
  for (size_t i = 0; i < vars.size(); i++)
  {
    const VarD &v = vars[i];
    const uint32_t r = at + 16 * uint32_t(i);
    // An int or a real takes 4 bytes and a colour 16. A texture also takes 16, aligned to 8, for
    // the id and the object slot.
    const uint32_t val = im.alloc(v.type == T_INT || v.type == T_REAL ? 4 : 16, v.type == T_TEXTURE ? 8 : 4);
    if (v.type == T_INT)
      im.u32(val, uint32_t(v.ival));
    else if (v.type == T_TEXTURE)
      im.u32(val, uint32_t(v.tex)); // the id; the object slot stays null
    else
      for (int k = 0; k < (v.type == T_COLOR4 ? 4 : 1); k++) im.f32(val + 4 * k, v.v[k]);
    im.ptr(r, val);
    // read() has made sure that each variable name is in varMap, so the search finds it. It runs
    // on the map as it is now, so the ids also fit a map whose names were swapped.
    im.u16(r + 8, uint16_t(std::find(d.varMap.begin(), d.varMap.end(), v.name) - d.varMap.begin()));
    im.u8(r + 10, uint8_t(v.type));
    im.u8(r + 11, v.pub ? 1 : 0);
  }
  im.slice(slot, at, vars.size());
}

// A variant table (40 bytes) at `at`.
void write_variants(Image &im, uint32_t at, const VariantsD &v)
{
  // One list holds both parts, keys first: keys 1, 4 with codes 0, 1 give 1, 4, 0, 1 and a count
  // of 4. A LOOKUP table has only the codes.
  std::vector<uint16_t> map = v.keys;
  map.insert(map.end(), v.codes.begin(), v.codes.end());
  im.slice(at, im.halves(map), map.size());
  // Each piece takes 4 bytes: the interval index and then the multiplier, 16 bits each.
  const uint32_t pieces = im.alloc(4 * v.pieces.size(), 4);
  for (size_t i = 0; i < v.pieces.size(); i++)
    im.u16(pieces + 4 * uint32_t(i), uint16_t(v.pieces[i].first)),
        im.u16(pieces + 4 * uint32_t(i) + 2, uint16_t(v.pieces[i].second));
  im.slice(at + 16, pieces, v.pieces.size());
  im.u32(at + 32, v.mapType);
}

// Offsets of the records other parts point at.
struct Written
{
  uint32_t stcode = 0, classNames = 0, classes = 0;
};

// Writes the parts in a fixed order. Arrays of records are allocated before the data they point
// at, so each array is contiguous, and the offsets are filled in as the data lands. misalign asks
// for one list of pairs to be put off its alignment.
Bytes lay_out(const Dump &d, Written &w, bool misalign)
{
  Image im;
  // Names.
  const uint32_t vm = im.alloc(8 * d.varMap.size());
  for (size_t i = 0; i < d.varMap.size(); i++) im.ptr(vm + 8 * uint32_t(i), im.text(d.varMap[i]));
  im.slice(S_VARMAP, vm, d.varMap.size());

  // Globals, and their map from name id sorted by name id.
  write_vars(im, S_GLOBVARS, d.globals, d);
  // Each word has the name id in the low half and the index of the global in the high half.
  // Globals 0 and 1 with name ids 5 and 2 give, once sorted, 0x00010002 and 0x00000005.
  std::vector<uint32_t> gvmap;
  for (size_t i = 0; i < d.globals.size(); i++)
    gvmap.push_back(uint32_t(std::find(d.varMap.begin(), d.varMap.end(), d.globals[i].name) - d.varMap.begin()) | uint32_t(i)
                                                                                                                      << 16);
  std::sort(gvmap.begin(), gvmap.end(), [](uint32_t a, uint32_t b) { return (a & 0xFFFF) < (b & 0xFFFF); });
  im.slice(S_GVMAP, im.words(gvmap), gvmap.size());

  // Intervals.
  const uint32_t iv = im.alloc(16 * d.intervals.size());
  for (size_t i = 0; i < d.intervals.size(); i++)
  {
    const IntervalD &v = d.intervals[i];
    const uint32_t r = iv + 16 * uint32_t(i);
    const uint32_t th = im.alloc(4 * v.th.size(), 4);
    for (size_t k = 0; k < v.th.size(); k++) im.f32(th + 4 * uint32_t(k), v.th[k]);
    // An interval without thresholds gets a null pointer, as the offset from the empty allocation
    // would point at unrelated data.
    im.ptr(r, v.th.empty() ? -1 : int64_t(th));
    // The field has two meanings: the mode number for type 0, otherwise the name id of the
    // variable.
    im.u16(r + 8, uint16_t(v.type ? std::find(d.varMap.begin(), d.varMap.end(), v.var) - d.varMap.begin() : v.mode));
    im.u8(r + 10, uint8_t(v.type));
    // Fits a byte because read() refuses more than 255 thresholds.
    im.u8(r + 11, uint8_t(v.th.size()));
  }
  im.slice(S_INTERVALS, iv, d.intervals.size());

  // State code and programs, with the driver id tables (-1: not created).
  auto word_table = [&](uint32_t slot, const std::vector<NamedWords> &t)
  {
    const uint32_t at = im.alloc(16 * t.size());
    // The table is an array of slices, one for each entry, and the words themselves follow after
    // it.
    for (size_t i = 0; i < t.size(); i++) im.slice(at + 16 * uint32_t(i), im.words(t[i].words), t[i].words.size());
    im.slice(slot, at, t.size());
    return at;
  };
  w.stcode = word_table(S_STCODE, d.stcode);
  word_table(S_VPROGS, d.vprogs);
  word_table(S_FSHADERS, d.fshaders);
  im.slice(S_VPRID, im.words(std::vector<int32_t>(d.vprogs.size(), -1)), d.vprogs.size());
  im.slice(S_FSHID, im.words(std::vector<int32_t>(d.fshaders.size(), -1)), d.fshaders.size());
  im.slice(S_UNUSED, 0, 0);
  im.u32(S_RESERVED, 0);
  im.u32(S_MAXREG, uint32_t(d.maxRegSize));

  // Classes.
  std::vector<uint32_t> reloc_arrays;
  std::vector<size_t> reloc_counts;
  // 8 bytes for each name pointer and 136 for each class record, whose fields are written at the
  // end of the loop.
  const uint32_t cn = im.alloc(8 * d.classes.size()), cl = im.alloc(136 * d.classes.size());
  w.classNames = cn, w.classes = cl;
  for (size_t i = 0; i < d.classes.size(); i++)
  {
    const ClassD &c = d.classes[i];
    im.ptr(cn + 8 * uint32_t(i), im.text(c.name));
    const uint32_t r = cl + 136 * uint32_t(i);
    const uint32_t refs = im.alloc(8 * c.refs.size());
    for (size_t k = 0; k < c.refs.size(); k++)
      for (int f = 0; f < 4; f++) im.u16(refs + 8 * uint32_t(k) + 2 * f, c.refs[k].id[f]);
    // The passes of all codes go into one array for the class. Each code then gets a slice of it,
    // and the class record a slice of the whole.
    size_t npass = 0;
    for (const CodeD &k : c.codes) npass += k.passes.size();
    const uint32_t passes = im.alloc(64 * npass), codes = im.alloc(120 * c.codes.size());
    size_t p = 0;
    for (size_t k = 0; k < c.codes.size(); k++)
    {
      const CodeD &code = c.codes[k];
      // p runs on across the codes: if the first code has two passes, the passes of the second
      // start at passes + 128.
      const uint32_t cr = codes + 120 * uint32_t(k), first = passes + 64 * uint32_t(p);
      write_variants(im, cr, code.dyn);
      im.slice(cr + 40, first, code.passes.size());
      bool support = false;
      for (const PassD &ps : code.passes)
      {
        const uint32_t pr = passes + 64 * uint32_t(p++);
        // Points straight at the 8-byte reference record that rpass indexes.
        for (int s = 0; s < 4; s++) im.ptr(pr + 8 * s, ps.rpass[s] < 0 ? -1 : int64_t(refs + 8 * uint32_t(ps.rpass[s])));
        im.slice(pr + 32, im.words(ps.dvc), ps.dvc.size());
        // Four more bytes are reserved when misaligning, so the shifted pairs still end inside
        // their own space.
        uint32_t gvm = im.alloc(8 * ps.gvm.size() + (misalign ? 4 : 0), 8);
        // Clears the flag after the first non-empty list, so only that one is shifted.
        if (misalign && !ps.gvm.empty()) gvm += 4, misalign = false;
        for (size_t g = 0; g < ps.gvm.size(); g++)
          im.u32(gvm + 8 * uint32_t(g), uint32_t(ps.gvm[g].first)), im.u32(gvm + 8 * uint32_t(g) + 4, uint32_t(ps.gvm[g].second));
        im.slice(pr + 48, gvm, ps.gvm.size());
        // One pass with a support list is enough to give the whole code a pointer array.
        support |= ps.hasSupport;
      }
      im.slice(cr + 56, im.words(code.stVarMap), code.stVarMap.size());
      // Six words for each channel, in the order of ChannelD::w.
      const uint32_t ch = im.alloc(24 * code.channels.size(), 4);
      for (size_t n = 0; n < code.channels.size(); n++)
        for (int f = 0; f < 6; f++) im.u32(ch + 24 * uint32_t(n) + 4 * f, uint32_t(code.channels[n].w[f]));
      im.slice(cr + 72, ch, code.channels.size());
      im.slice(cr + 88, im.words(code.init), code.init.size());
      im.u16(cr + 104, uint16_t(code.varSize));
      im.u16(cr + 106, uint16_t(code.lmOfs));
      im.u16(cr + 108, code.codeFlags);
      im.u16(cr + 110, uint16_t(code.vertexStride));
      if (!support)
        im.ptr(cr + 112, -1);
      else
      {
        // One pointer per pass to its list of block state words; the array is relocated through a relocation list.
        const uint32_t arr = im.alloc(8 * code.passes.size());
        for (size_t s = 0; s < code.passes.size(); s++)
        {
          const PassD &ps = code.passes[s];
          if (!ps.hasSupport)
          {
            // A pass without a list gets -1 here, so the array keeps one slot per pass and can be
            // indexed by pass number.
            im.ptr(arr + 8 * uint32_t(s), -1);
            continue;
          }
          std::vector<uint16_t> words = ps.support;
          // The list has no stored length, so this value marks its end. Reader keeps it out of the
          // data by allowing at most 0xFFFE.
          words.push_back(0xFFFF);
          im.ptr(arr + 8 * uint32_t(s), im.halves(words));
        }
        im.ptr(cr + 112, arr);
        // Remembered for the relocation lists, which are written after all the classes, when their
        // number is known.
        reloc_arrays.push_back(arr);
        reloc_counts.push_back(code.passes.size());
      }
    }
    im.slice(r, codes, c.codes.size());
    // The variant table takes 40 bytes, from 16 to 56, where the slice of the variables begins.
    write_variants(im, r + 16, c.st);
    write_vars(im, r + 56, c.locals, d);
    im.slice(r + 72, refs, c.refs.size());
    im.ptr(r + 88, -1); // the name: set by the loader from classNames
    im.u32(r + 96, uint32_t(i));
    im.u32(r + 100, uint32_t(c.arrayStart));
    im.slice(r + 104, passes, npass);
    im.slice(r + 120, im.words(c.staticInit), c.staticInit.size());
  }
  im.slice(S_CLASSNAMES, cn, d.classes.size());
  im.slice(S_CLASSES, cl, d.classes.size());

  // Blocks.
  const uint32_t bn = im.alloc(8 * d.blocks.size()), br = im.alloc(24 * d.blocks.size());
  for (size_t i = 0; i < d.blocks.size(); i++)
  {
    const BlockD &b = d.blocks[i];
    im.ptr(bn + 8 * uint32_t(i), im.text(b.name));
    const uint32_t r = br + 24 * uint32_t(i);
    im.u16(r, b.mask);
    im.u16(r + 2, b.value);
    im.u16(r + 4, b.req);
    im.u16(r + 8, uint16_t(b.stcode));
    im.u16(r + 10, uint16_t(i));
    // Every block gets a list, if only the end mark; unlike for a pass there is no null case.
    std::vector<uint16_t> words = b.support;
    words.push_back(0xFFFF);
    im.ptr(r + 16, im.halves(words));
  }
  im.slice(S_BLOCKNAMES, bn, d.blocks.size());
  if (!d.blocks.empty()) im.ptr(S_BLOCKS, br); // else all 8 bytes stay zero: no blocks

  // Relocation lists: the block-support arrays.
  const uint32_t rl = im.alloc(16 * reloc_arrays.size());
  // Each entry is a slice over one pointer array, with as many pointers as the code has passes.
  for (size_t i = 0; i < reloc_arrays.size(); i++) im.slice(rl + 16 * uint32_t(i), reloc_arrays[i], reloc_counts[i]);
  im.slice(S_RELOC, rl, reloc_arrays.size());

  while (im.b.size() % 16) im.b.push_back(0);
  return im.b;
}

// Overwrites the first 16 bytes, which must exist. What size means depends on the kind, so the
// caller works it out.
void header(Bytes &b, uint32_t kind, uint32_t size)
{
  const uint32_t h[4] = {0x53505356u, kind, 0x37000000u, size};
  memcpy(b.data(), h, 16);
}
} // namespace

// --- 5. broken forms, packing, images, the command line -----------------------

namespace
{
// The one table behind both lookups below, so a form and its command-line name cannot drift apart.
const struct
{
  DumpBreak b;
  const char *name;
} BREAK_NAMES[] = {
    {DumpBreak::None, "none"},
    {DumpBreak::UnsortedNames, "unsortedNames"},
    {DumpBreak::ClassWithoutCodes, "classWithoutCodes"},
    {DumpBreak::RegisterPastFile, "registerPastFile"},
    {DumpBreak::OffsetPastEnd, "offsetPastEnd"},
    {DumpBreak::NameWithoutNul, "nameWithoutNul"},
    {DumpBreak::CutFile, "cutFile"},
    {DumpBreak::WrongMagic, "wrongMagic"},
    {DumpBreak::SizeWord, "sizeWord"},
    {DumpBreak::MisalignedPairs, "misalignedPairs"},
};

// Damages a sound description for the forms that lift a refusal.
void break_description(Dump &d, DumpBreak b)
{
  // Swaps only while the map is still sorted; a description that is unsorted already has the
  // damage, and a swap might undo it.
  if (b == DumpBreak::UnsortedNames && d.varMap.size() > 1 && std::is_sorted(d.varMap.begin(), d.varMap.end()))
    std::swap(d.varMap[0], d.varMap[1]);
  // Does nothing when some class already lacks codes, since the description then has the form
  // asked for.
  if (b == DumpBreak::ClassWithoutCodes && !d.classes.empty() &&
      std::none_of(d.classes.begin(), d.classes.end(), [](const ClassD &c) { return c.codes.empty(); }))
  {
    d.classes[0].codes.clear();
    // The static variants point at codes that are now gone, so they are cleared too.
    d.classes[0].st = {};
  }
  if (b == DumpBreak::RegisterPastFile)
  {
    // IMM_SVEC1 of 1.0 into the last two cells and two past them.
    if (d.stcode.empty()) d.stcode.push_back({"registerPastFile", {}, 0});
    // With 64 registers this is 62, and the word becomes 0x3F800000 + 0x3E00 + 6 = 0x3F803E06. It
    // is added to the finished words, so the assembler's checks do not see it.
    const uint32_t reg = uint32_t(std::max(0, d.maxRegSize - 2)) & 0xFF;
    d.stcode[0].words.push_back(int32_t(6u | reg << 8 | 0x3F800000u));
  }
}
} // namespace

const char *dump_break_name(DumpBreak b)
{
  for (auto &n : BREAK_NAMES)
    if (n.b == b) return n.name;
  return "?";
}

bool dump_break_by_name(const std::string &name, DumpBreak &b)
{
  // The comma sets b and then yields true; an unknown name leaves b as it was.
  for (auto &n : BREAK_NAMES)
    if (name == n.name) return b = n.b, true;
  return false;
}

std::string ShaderDumpBuilder::file_name(const std::string &base, const std::string &level)
{
  // Base "game" and level "x" give "gameGL.x.shdump.bin".
  return base + "GL." + level + ".shdump.bin";
}

std::string ShaderDumpBuilder::glsl_dir()
{
  return ZARVO_TESTKIT_GLSL_DIR;
}

bool ShaderDumpBuilder::build(const std::string &blk_text, Bytes &out)
{
  // Cleared first, so after a successful call no message from an earlier one remains. out is
  // written only on success.
  err.clear();
  DataBlock blk;
  std::string why;
  bool parsed;
  {
    // The parser's complaint names the line; it must not end the program.
    LogRecorder log({LOGLEVEL_ERR});
    // The flag is shared by the whole program, so its old value is put back right after the parse,
    // whatever the result.
    const bool fatal = DataBlock::fatalOnLoadFailed;
    DataBlock::fatalOnLoadFailed = false;
    parsed = blk.loadText(blk_text.data(), (int)blk_text.size(), "description");
    DataBlock::fatalOnLoadFailed = fatal;
    // Copied out here because the recorder ends with this scope.
    if (!parsed && !log.lines().empty()) why = log.lines()[0].text;
  }
  if (!parsed)
  {
    why = why.substr(0, why.find('\n'));
    int line = 0;
    // The complaint can give its line in two ways: as a number after a quoted name and a comma, or
    // after "in line ". The first is preferred, and if neither is found the line stays 0.
    const size_t at = why.find("',"), in = why.find("in line ");
    if (at != std::string::npos)
      line = atoi(why.c_str() + at + 2);
    else if (in != std::string::npos)
      line = atoi(why.c_str() + in + 8);
    err = format("line %d: description: %s", line, why.empty() ? "not BLK text" : why.c_str());
    return false;
  }
  Loc loc;
  const bool lines_known = LineScan(blk_text).scan(loc) && locs_match(blk, loc);
  Dump d;
  Reader r(opt, d);
  if (!r.read(Node{&blk, lines_known ? &loc : nullptr, ""}))
  {
    err = r.err;
    return false;
  }
  // Has to come after the reading, whose checks would refuse some of this damage, and before the
  // layout, which turns it into bytes.
  break_description(d, opt.brk);
  Written w;
  Bytes img = lay_out(d, w, opt.brk == DumpBreak::MisalignedPairs);
  // Replaces the offset of the state code table with one 64 bytes past the end of the image.
  if (opt.brk == DumpBreak::OffsetPastEnd) put32(img, S_STCODE, uint32_t(img.size() + 64));
  if (opt.brk == DumpBreak::NameWithoutNul && !d.classes.empty())
  {
    // The last class name is the image's last bytes, with no end.
    put32(img, w.classNames + 8 * uint32_t(d.classes.size() - 1), uint32_t(img.size()));
    const std::string &n = d.classes.back().name;
    img.insert(img.end(), n.begin(), n.end());
  }
  // Written after the damage above, so that the size includes an appended name. It leaves out the
  // 16 header bytes.
  header(img, 0x706d7564u, uint32_t(img.size() - 16)); // "dump"
  Bytes file = img;
  if (d.packed)
  {
    // Packs the image together with its own header, so unpacking gives a complete plain dump.
    const Bytes z = zlib_pack(img, 9);
    file.assign(16, 0);
    file.insert(file.end(), z.begin(), z.end());
    // Here the size counts all the unpacked bytes: an image of 4096 bytes has 4080 in its inner
    // header and 4096 in this one.
    header(file, 0x5a706d64u, uint32_t(img.size())); // "dmpZ": the unpacked size, header included
  }
  // These last three act on the finished file, so for a packed dump they hit the outer header and
  // the packed data, not the image inside.
  if (opt.brk == DumpBreak::SizeWord) put32(file, 12, get32(file, 12) + 1);
  if (opt.brk == DumpBreak::WrongMagic) file[3] = 'X';
  // Done after the size word is written, so the header still claims the full length.
  if (opt.brk == DumpBreak::CutFile) file.resize(file.size() - 8);
  out = std::move(file);
  return true;
}

bool ShaderDumpBuilder::buildImage(const std::string &blk_text, const std::string &base, const std::string &level, Bytes &image)
{
  Bytes dump;
  // A refused description leaves image untouched; the reason stays in err.
  if (!build(blk_text, dump)) return false;
  // Images keep their names in lower case; lookups fold the case.
  std::string name = file_name(base, level);
  for (char &c : name) c = (char)tolower((unsigned char)c);
  image = VromfsWriter().add(name, string_of(dump)).image();
  return true;
}

// Returns 0 on success, 1 when the description is refused, and 2 for wrong arguments or a file
// that cannot be read or written.
int shdump_main(int argc, char **argv)
{
  ShaderDumpOptions o;
  std::string base, level;
  std::vector<std::string> files;
  const char *usage = "usage: shdump [--broken=<form>] [--glsl=<dir>] [--image=<base>,<level>] <description.blk> <output>\n";
  for (int i = 1; i < argc; i++)
  {
    const std::string a = argv[i];
    if (a.rfind("--broken=", 0) == 0)
    {
      // 9 is the length of "--broken=", so the rest is the name of the form.
      if (!dump_break_by_name(a.substr(9), o.brk)) return fprintf(stderr, "shdump: unknown broken form '%s'\n", a.c_str() + 9), 2;
    }
    else if (a.rfind("--glsl=", 0) == 0)
      o.glslDir = a.substr(7);
    else if (a.rfind("--image=", 0) == 0)
    {
      // The search starts behind "--image=", and the first comma splits the value: "game,x" gives
      // base "game" and level "x".
      const size_t c = a.find(',', 8);
      if (c == std::string::npos) return fprintf(stderr, "%s", usage), 2;
      base = a.substr(8, c - 8), level = a.substr(c + 1);
    }
    else if (a.rfind("--", 0) == 0)
      return fprintf(stderr, "%s", usage), 2;
    else
      files.push_back(a);
  }
  if (files.size() != 2) return fprintf(stderr, "%s", usage), 2;
  std::ifstream in(files[0], std::ios::binary);
  if (!in) return fprintf(stderr, "shdump: cannot read '%s'\n", files[0].c_str()), 2;
  std::stringstream ss;
  ss << in.rdbuf();
  ShaderDumpBuilder b(o);
  Bytes out;
  // An empty level means that no image was asked for, so the bare dump is written.
  if (!(level.empty() ? b.build(ss.str(), out) : b.buildImage(ss.str(), base, level, out)))
    return fprintf(stderr, "%s: %s\n", files[0].c_str(), b.error().c_str()), 1;
  // Written beside the target and renamed over it: never a half-written output.
  const std::string tmp = files[1] + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  // The size is compared, since a full disk can make fwrite store only part of the data.
  const bool ok = f && fwrite(out.data(), 1, out.size(), f) == out.size();
  // Buffered bytes may reach the disk only on closing, so a failed fclose counts as a failed
  // write; clearing f carries that into the test below.
  if (f && fclose(f) != 0) f = nullptr;
  if (!ok || !f || rename(tmp.c_str(), files[1].c_str()) != 0)
  {
    // Removes the temporary file after any failure; a target from an earlier run stays as it was.
    unlink(tmp.c_str());
    return fprintf(stderr, "shdump: cannot write '%s'\n", files[1].c_str()), 2;
  }
  return 0;
}
} // namespace testsupport
