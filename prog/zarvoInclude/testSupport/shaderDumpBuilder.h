// The shader-dump builder: a whole dump ("VSPS", plain "dump" or zlib-packed
// "dmpZ") from a BLK description, laid out from the format's tables, with its
// state code assembled from opcode names and its programs taken from GLSL
// files of this repository (glsl/ beside the kit's sources by default).
//
// The description lists every table in the order it is written:
//
//   kind:t="dump"                    // or "dmpZ"
//   maxRegSize:i=32
//   varMap { name:t="a"; ... }       // optional: else every name used, sorted
//   global { name:t="viewportRect"; type:t="color4"; value:p4=0,0,1,1 }
//   interval { type:t="global"; var:t="level"; threshold:r=0.5; threshold:r=1.5 }
//   interval { type:t="mode"; mode:i=0 }      // or type "material", var:t=...
//   stcode { name:t="gui"; op:t="GET_GVEC 0 viewportRect"; op:t="VPR_CONST 0 0" }
//   vprog { name:t="gui"; file:t="guiDefault.vert"; form:t="packed" }  // headed, plain
//   fshader { name:t="gui"; file:t="guiDefault.frag" }
//   class {
//     name:t="gui_default"; arrayStartIndex:i=-1
//     var { name:t="tex"; type:t="texture"; value:i=-1; public:b=no }
//     stVariants { mapType:t="EQUAL" }   // LOOKUP: code:i=...; QDIRECT, QLOOKUP: key:i and code:i
//                                        // pieces: piece { interval:i=0; mul:i=1 }; code -1 none, -2 no draw
//     shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui"; stblkcode:t="" }
//     init { var:t="tex"; op:t="TEXTURE 0" }             // the class's static initialisation
//     code {
//       varSize:i=16; lmOfs:i=-1; codeFlags:i=0          // vertexStride: the channels' sum unless given
//       dynVariants { mapType:t="EQUAL" }
//       pass { rpass:t="main"; dvc:i=1; gvm { var:t="level"; ofs:i=0 } support:i=1 }
//       stVar { var:t="tex"; ofs:i=0 }
//       channel { usage:t="pos"; ui:i=0; type:t="float3" }  // vbu, vbui, aux optional
//       init { ofs:i=0; op:t="DIFFUSE" }
//     }
//   }
//   block { name:t="!frame"; layerMask:i=3; layerValue:i=0; requiredMask:i=0; stcode:t=""; support:i=1 }
//
// A description that would make an unsound dump is refused: unsorted names,
// a class without codes, a register at or past `maxRegSize`, unknown names,
// fields past their bits, GLSL files that do not follow the driver's naming
// (attributes "attr_<register>", uniforms "<name>_{V|P|A}{S|F|I|B}<n>",
// outputs "xlat_oCol<n>", "#version 150" first). The refusal is false and
// one message naming the line and field; the output is left untouched.
// A named broken form damages one thing of the file instead, so that a
// reader's tests get exactly one fault each.
#pragma once

#include <testSupport/bytes.h>

#include <string>

namespace testsupport
{
enum class DumpBreak
{
  None,
  // The name tables in the description's order; a sorted varMap gets its first two names swapped.
  UnsortedNames,
  // Classes may have no code; when all have codes, the first loses them.
  ClassWithoutCodes,
  // State code may touch registers past the file; when none does, the first program does.
  RegisterPastFile,
  OffsetPastEnd,  // the stcode slot points past the image
  NameWithoutNul, // the last class name runs to the image's end
  CutFile,        // the file without its last 8 bytes
  WrongMagic,     // "VSPX"
  SizeWord,       // the header's size word one too large
  // The first pass's global-offset pairs (64-bit words) on a 4-byte boundary.
  MisalignedPairs,
};
// "unsortedNames", "classWithoutCodes", ... and back; false for an unknown name.
const char *dump_break_name(DumpBreak b);
bool dump_break_by_name(const std::string &name, DumpBreak &b);

struct ShaderDumpOptions
{
  DumpBreak brk = DumpBreak::None;
  // Where the GLSL files are; empty: the repository's folder.
  std::string glslDir;
};

class ShaderDumpBuilder
{
public:
  explicit ShaderDumpBuilder(ShaderDumpOptions o = {}) : opt(std::move(o)) {}

  // The dump file; false and error() on a bad description.
  bool build(const std::string &blk_text, Bytes &out);
  // A read-only image holding the dump as file_name(base, level).
  bool buildImage(const std::string &blk_text, const std::string &base, const std::string &level, Bytes &image);
  // "line N: <field>: <what>", or "" after a success.
  const std::string &error() const { return err; }

  // "%sGL.%s.shdump.bin".
  static std::string file_name(const std::string &base, const std::string &level);
  // The repository's folder of GLSL files.
  static std::string glsl_dir();

private:
  ShaderDumpOptions opt;
  std::string err;
};

// The builder as a program: shdump [--broken=<form>] [--glsl=<dir>]
// [--image=<base>,<level>] <description.blk> <output>. Writes the output
// only when the whole file is made; 0 on success, 1 on a bad description,
// 2 on bad arguments or a failed write.
int shdump_main(int argc, char **argv);
} // namespace testsupport
