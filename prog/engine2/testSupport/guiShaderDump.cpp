// The GUI shader dump: one description for the builder. The blend state of
// "gui_default" lives in recorded state blocks, one per dynamic variant of
// the material variable "transparent"; constants and the texture come from
// the per-draw code, which every variant shares. A second interval, on
// "hasTexture", gives plain-colour draws (hasTexture 0) a fragment program
// without the texture block: variant = transparent's index + 3 * (hasTexture
// index), the first three untextured. "gui_blur_gui" always draws
// into the blurred copy, a texture target, so its vertices are mirrored for
// the driver's bottom-up rows there.
#include <testSupport/guiShaderDump.h>

#include <testSupport/fxShaderDump.h>
#include <testSupport/shaderDumpBuilder.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace testsupport
{
namespace
{
// Keeps two shader dump descriptions as text and hands them out as they are, built into bytes, or
// merged with the effects' description. The merge cuts both texts into top-level entries with
// entries_of, sorts these into head, classes and blocks, and joins them again. It works on the
// text alone and so depends on its layout: an entry has to begin at the start of a line with its
// keyword, and its braces have to balance. Within DESCRIPTION the state code reads variables by
// byte offset, so the numbers in GET_VEC, GET_TEX and GET_INT must match the ofs values of the
// stVar lines.
const char *const DESCRIPTION = R"(kind:t="dump"
maxRegSize:i=32
global { name:t="mask_tex"; type:t="texture"; }
global { name:t="mask_matrix_line_0"; type:t="color4"; value:p4=1,0,0,0; }
global { name:t="mask_matrix_line_1"; type:t="color4"; value:p4=0,1,0,0; }
global { name:t="gui_text_depth"; type:t="color4"; value:p4=1,1,0,0; }
global { name:t="gui_write_to_z"; type:t="int"; value:i=0; }
global { name:t="gui_test_depth"; type:t="int"; value:i=0; }
interval { type:t="material"; var:t="transparent"; threshold:r=0.5; threshold:r=1.5; }
interval { type:t="material"; var:t="hasTexture"; threshold:r=0.5; }

// Per draw: viewportRect, the texture, (hasTexture, transparent, 0, 0).
stcode { name:t="gui_draw"; op:t="GET_VEC 0 16"; op:t="VPR_CONST 0 0"; op:t="GET_TEX 4 0"; op:t="TEXTURE 0 4";
         op:t="GET_INT(real) 8 36"; op:t="GET_INT(real) 9 32"; op:t="IMM_REAL 10 0"; op:t="IMM_REAL 11 0";
         op:t="FSH_CONST 0 8"; }
stcode { name:t="gui_opaque"; op:t="STATIC_BLOCK 0 0 0 0 0 0"; op:t="NOBLEND"; op:t="ZTEST 0"; op:t="ZWRITE_IMM 0";
         op:t="CULL 1"; }
stcode { name:t="gui_blend"; op:t="STATIC_BLOCK 0 0 0 0 0 0"; op:t="BLEND 2 6"; op:t="ZTEST 0"; op:t="ZWRITE_IMM 0";
         op:t="CULL 1"; }
stcode { name:t="blur_draw"; op:t="GET_VEC 0 16"; op:t="VPR_CONST 0 0"; op:t="GET_TEX 4 0"; op:t="TEXTURE 0 4"; }

vprog { name:t="gui"; file:t="stdGui.vert"; }
vprog { name:t="gui_target"; file:t="stdGuiTarget.vert"; }
fshader { name:t="gui"; file:t="stdGui.frag"; }
fshader { name:t="gui_flat"; file:t="stdGuiFlat.frag"; }
fshader { name:t="blur"; file:t="guiBlur.frag"; }

class {
  name:t="gui_blur_gui"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  var { name:t="viewportRect"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="transparent"; type:t="int"; value:i=0; }
  var { name:t="hasTexture"; type:t="int"; value:i=0; }
  shref { name:t="blur"; vprog:t="gui_target"; fshader:t="blur"; stcode:t="blur_draw"; stblkcode:t="gui_opaque"; }
  code {
    varSize:i=32
    pass { rpass:t="blur"; }
    stVar { var:t="tex"; ofs:i=0; }
    stVar { var:t="viewportRect"; ofs:i=16; }
    channel { usage:t="pos"; type:t="short2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; ui:i=0; type:t="short2"; }
    channel { usage:t="tc"; ui:i=1; type:t="short2"; }
  }
}
class {
  name:t="gui_default"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  var { name:t="viewportRect"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="transparent"; type:t="int"; value:i=0; }
  var { name:t="hasTexture"; type:t="int"; value:i=0; }
  var { name:t="tex2"; type:t="texture"; value:i=-1; }
  var { name:t="fontFxType"; type:t="int"; value:i=0; }
  var { name:t="fontFxOfs"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="fontFxColor"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="fontFxScale"; type:t="real"; value:r=0; }
  var { name:t="fontTex2"; type:t="texture"; value:i=-1; }
  var { name:t="fontTex2ofs"; type:t="color4"; value:p4=0,0,0,0; }
  var { name:t="fontTex2rotCCSmS"; type:t="color4"; value:p4=1,1,0,0; }
  shref { name:t="opaque"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui_draw"; stblkcode:t="gui_opaque"; }
  shref { name:t="blend"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui_draw"; stblkcode:t="gui_blend"; }
  shref { name:t="opaque_flat"; vprog:t="gui"; fshader:t="gui_flat"; stcode:t="gui_draw"; stblkcode:t="gui_opaque"; }
  shref { name:t="blend_flat"; vprog:t="gui"; fshader:t="gui_flat"; stcode:t="gui_draw"; stblkcode:t="gui_blend"; }
  code {
    varSize:i=48
    dynVariants { mapType:t="EQUAL"; piece { interval:i=0; mul:i=1; } piece { interval:i=1; mul:i=3; } }
    pass { rpass:t="opaque_flat"; }
    pass { rpass:t="blend_flat"; }
    pass { rpass:t="blend_flat"; }
    pass { rpass:t="opaque"; }
    pass { rpass:t="blend"; }
    pass { rpass:t="blend"; }
    stVar { var:t="tex"; ofs:i=0; }
    stVar { var:t="viewportRect"; ofs:i=16; }
    stVar { var:t="transparent"; ofs:i=32; }
    stVar { var:t="hasTexture"; ofs:i=36; }
    channel { usage:t="pos"; type:t="short2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; ui:i=0; type:t="short2"; }
    channel { usage:t="tc"; ui:i=1; type:t="short2"; }
  }
}
block { name:t="!frame"; layerMask:i=3; layerValue:i=0; }
block { name:t="!obj"; layerMask:i=0x30; layerValue:i=0; }
block { name:t="!scene"; layerMask:i=0xC; layerValue:i=0; }
)";

// A complete description of its own, not a part of the merge. Its class is also called gui_default
// but takes float2 positions and texture coordinates where DESCRIPTION has short2, so vertices
// made for one do not suit the other. Here viewportRect is a global instead of a class variable,
// which is why the code reads it with GET_GVEC and by name.
const char *const TEXTURED_QUAD = R"(kind:t="dump"
maxRegSize:i=32
global { name:t="viewportRect"; type:t="color4"; value:p4=0.0025,-0.003333333,-1,1; }
stcode { name:t="gui"; op:t="GET_GVEC 0 viewportRect"; op:t="VPR_CONST 0 0"; op:t="GET_TEX 4 0"; op:t="TEXTURE 0 4"; }
stcode { name:t="blk"; op:t="STATIC_BLOCK 0 0 0 0 0 0"; op:t="CULL 1"; op:t="ZTEST 0"; op:t="ZWRITE_IMM 0"; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; }
class {
  name:t="gui_default"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui"; stblkcode:t="blk"; }
  init { var:t="tex"; op:t="TEXTURE 0"; }
  code {
    varSize:i=16
    pass { rpass:t="main"; }
    stVar { var:t="tex"; ofs:i=0; }
    channel { usage:t="pos"; type:t="float2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; type:t="float2"; }
  }
}
)";

// The top-level entries of a description, each with its lines; a comment
// line stands alone.
std::vector<std::string> entries_of(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string cur;
  // The number of braces open so far. A class starts at 1, its code part goes to 2, and the last
  // closing brace brings it back to 0, which ends the entry.
  int depth = 0;
  for (std::string line; std::getline(in, line);)
  {
    cur += line + "\n";
    // Braces count wherever they stand, in comments and quoted strings too, so an unpaired one
    // there would join or split entries.
    for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    // Blank lines and comments leave the depth at 0 and become entries too. The clear is needed
    // because a moved-from string has no defined content. An entry still open when the text ends
    // is never pushed and so is dropped.
    if (depth == 0) out.push_back(std::move(cur)), cur.clear();
  }
  return out;
}
} // namespace

// Builds one description holding the GUI's and the effects' classes: the head entries of both
// texts, one more global, the classes in name order, and the GUI's blocks. The effects' text is
// made with default options.
std::string gui_fx_shader_dump_description()
{
  // Head entries (globals, intervals, code, programs) of both, the GUI's
  // kind and register size once; the effects' blocks are the GUI's.
  std::vector<std::string> head, classes, blocks;
  // gui tells which text is being split. With false, the kind, maxRegSize and block entries are
  // dropped, since the GUI's text has already supplied them.
  auto take = [&](const std::string &text, bool gui)
  {
    // The vector returned by entries_of lives until the loop ends, so its strings can be moved out
    // instead of copied.
    for (std::string &e : entries_of(text))
    {
      // rfind with position 0 can match at the very start alone, which makes it a prefix test. An
      // indented "class {" would not match and would land in head.
      if (e.rfind("class {", 0) == 0)
        classes.push_back(std::move(e));
      else if (e.rfind("block {", 0) == 0)
      {
        // The branch is entered for both texts, so the effects' blocks end here and do not fall
        // through to head.
        if (gui) blocks.push_back(std::move(e));
      }
      else if (gui || (e.rfind("kind:", 0) != 0 && e.rfind("maxRegSize", 0) != 0))
        head.push_back(std::move(e));
    }
  };
  // The GUI's text goes first so that its kind and maxRegSize lines open the result.
  take(DESCRIPTION, true);
  take(fx_shader_dump_description(), false);
  // Returns the text from the first name on, which in a class is its own name because that line
  // precedes the variables. The shared prefix compares equal, so the names decide: additive_2d
  // comes before additive_trails since 2 sorts below t. An entry without a name would make substr
  // throw.
  auto name = [](const std::string &e) { return e.substr(e.find("name:t=\"")); };
  // The two GUI classes were taken first; the sort moves them behind the effects' classes starting
  // with a and ahead of those starting with o or p.
  std::sort(classes.begin(), classes.end(), [&](const std::string &a, const std::string &b) { return name(a) < name(b); });
  std::string d;
  for (const std::string &e : head) d += e;
  // Neither text declares this global, so it is added once, still ahead of the classes.
  d += "global { name:t=\"render_in_screen_space\"; type:t=\"int\"; value:i=0; }\n";
  for (const std::string &e : classes) d += e;
  for (const std::string &e : blocks) d += e;
  return d;
}

bool build_gui_fx_shader_dump(Bytes &out, std::string *err)
{
  ShaderDumpBuilder b;
  const bool ok = b.build(gui_fx_shader_dump_description(), out);
  // Copied whether or not the build succeeded; a null err skips it.
  if (err) *err = b.error();
  return ok;
}

std::string textured_quad_dump_description()
{
  return TEXTURED_QUAD;
}

// In this text the pass lines stand in variant order. For transparent 2 and hasTexture 1, the
// thresholds 0.5 and 1.5 give index 2 and the single 0.5 gives index 1, so the variant is 2 + 3 *
// 1 = 5, the sixth pass, which is blend. With hasTexture 0 it is variant 2, blend_flat. Moving a
// pass line changes which variant it serves.
std::string gui_shader_dump_description()
{
  return DESCRIPTION;
}

// Builds the GUI's classes alone; build_gui_fx_shader_dump is the one that adds the effects'
// classes.
bool build_gui_shader_dump(Bytes &out, std::string *err)
{
  ShaderDumpBuilder b;
  const bool ok = b.build(DESCRIPTION, out);
  if (err) *err = b.error();
  return ok;
}
} // namespace testsupport
