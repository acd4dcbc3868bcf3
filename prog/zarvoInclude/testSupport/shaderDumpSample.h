// A sample shader dump of a fixed shape (a few globals, two classes with one
// code each, three blocks) for the loader's tests and fuzz seeds: the file
// laid out from the format's tables, not from the loader's structs, with
// named broken forms. Classes can instead be described in full (variables,
// static and dynamic variant tables, codes, passes, channels), for the
// tests of materials and elements.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport::shdump
{
enum class Break
{
  None,
  UnsortedVarMap,
  VarMapPastEnd,
  NameWithoutNul,
  GvMapCount,
  IntervalNotGlobal,
  MaxRegSize,
  ClassNameId,
  ShRefIndex,
  BadOpcode,
  CutInstruction,
  RegisterPastFile,
  GlobalIndex,
  SharedSlot,
  PassOutsideClass,
};

struct GlobalVar
{
  std::string name;
  int type; // 0 int, 1 real, 2 color4, 3 texture
  float v[4];
};

// An interval beyond the global ones: type 0 a mode (`mode`), 1 a material
// variable, 2 a global, by name.
struct IntervalDesc
{
  int type;
  std::string name;
  int mode = 0;
  std::vector<float> thresholds;
};

// A variant table: map type (0 equal, 1 lookup, 2 direct, 3 ranges), its
// 16-bit map and its pieces {interval index, multiplier}.
struct TableDesc
{
  uint32_t mapType = 0;
  std::vector<uint16_t> mapData;
  std::vector<std::pair<int, int>> pieces;
};

struct LocalVarDesc
{
  std::string name;
  int type; // 0 int, 1 real, 2 color4, 3 texture (v[0] the id)
  float v[4];
  bool isPublic = false;
};

// One render pass: vertex program, fragment program, per-draw program,
// state-block program (0xFFFF none).
struct PassRefDesc
{
  int vpr, fsh, stcode, stblk;
};

struct CodeDesc
{
  TableDesc dyn;
  // Per dynamic variant, its passes (empty: an absent first pass).
  std::vector<std::vector<PassRefDesc>> passes;
  std::vector<std::pair<int, int>> gvm; // of every pass record: {global index, offset}
  std::vector<uint32_t> stVarMap;       // offset << 16 | local index
  std::vector<int> channels;            // six ints each: u, ui, t, vbu, vbui, aux
  std::vector<int> initCode;            // pairs {offset, word}
  int varSize = 64, lmOfs = -1, codeFlags = 0, vertexStride = 0;
};

struct ClassDesc
{
  std::string name;
  std::vector<LocalVarDesc> vars;
  TableDesc st;
  std::vector<CodeDesc> codes;
  std::vector<int> staticInit; // pairs {variable index, word}
  int arrayStartIndex = -1;
};

struct Shape
{
  std::vector<std::string> materialVars = {"diffuse_tex", "scale"};
  std::vector<GlobalVar> globals = {{"fontTex", 3, {0}}, {"level", 1, {0.7f}}, {"mode", 0, {2}}, {"tint", 2, {1, 2, 3, 4}}};
  // Thresholds of global intervals, by variable name.
  std::vector<std::pair<std::string, std::vector<float>>> globalIntervals = {{"level", {0.5f, 1.5f}}, {"tint", {1}}};
  std::vector<std::vector<int>> stcode;
  int maxRegSize = 32;
  // Vertex and fragment program blobs: how many of each, and their text.
  int programs = 1;
  std::string programText = "void main(){}";
  // The fragment programs' text, when not empty (else programText).
  std::string fragmentText;
  std::vector<std::string> classes = {"gui_default", "font"};
  // When not empty, the classes (in place of `classes`) and further
  // intervals, numbered after the global ones.
  std::vector<ClassDesc> classDescs;
  std::vector<IntervalDesc> intervals;
  std::vector<std::string> blocks = {"!frame", "!scene", "global_frame"};
  // A count of 0 with this offset in the unused slot; a thresholds pointer of 0.
  uint32_t unusedSlotOffset = 0;
  bool thresholdsAtHeader = false;
  Break brk = Break::None;
};

// The plain image ("VSPS", "dump").
std::vector<uint8_t> build(const Shape &s);
// The same image inside a "dmpZ" file; `size_delta` damages its size word.
std::vector<uint8_t> pack(const std::vector<uint8_t> &plain, int size_delta = 0);
} // namespace testsupport::shdump
