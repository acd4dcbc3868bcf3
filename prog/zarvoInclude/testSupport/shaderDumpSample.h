// A sample shader dump of a fixed shape (a few globals, two classes with one
// code each, three blocks) for the loader's tests and fuzz seeds: the file
// laid out from the format's tables, not from the loader's structs, with
// named broken forms.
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
  std::vector<std::string> classes = {"gui_default", "font"};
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
