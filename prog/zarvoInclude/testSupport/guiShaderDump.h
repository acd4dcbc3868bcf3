// The GUI shader dump of the tests, the benchmarks and the demo content,
// made with the shader-dump builder: class "gui_default", the standard GUI
// shader, whose blending follows its "transparent" variable through dynamic
// variants (0 none, 1 premultiplied in the shader, 2 a colour premultiplied
// already, both blended with (1, 1 - source alpha)), and class
// "gui_blur_gui", the pass that draws the inscriptions atlas into its
// quarter-size blurred copy. Both read the GUI vertex layout; their programs
// are the kit's GLSL (stdGui.vert, stdGui.frag; the blur pass stdGuiTarget.vert,
// which mirrors y for texture targets as the GL driver keeps them, and
// guiBlur.frag): the blur class draws upright into a texture target only.
//
// Register use of the programs: vertex constant 0 "viewportRect", pixel
// constant 0 ("hasTexture", "transparent", 0, 0), texture 0 "tex". The
// classes carry every material variable the GUI shader sets, so that it
// finds them all; the font effects, the second text texture, the mask and
// depth testing are variables without an effect on the picture.
#pragma once

#include <testSupport/bytes.h>

#include <string>

namespace testsupport
{
// The builder's description of the dump, for tests that extend it.
std::string gui_shader_dump_description();
// The dump ("VSPS", plain); false and the builder's message in `err`.
bool build_gui_shader_dump(Bytes &out, std::string *err = nullptr);

// A plain GUI-like class "gui_default" over the kit's guiDefault programs
// (float2 position, colour, float2 texture coordinate; texture 0 from the
// material): the global "viewportRect" maps pixels to clip space for
// 800 x 600, and its block turns culling and depth off.
std::string textured_quad_dump_description();

// The dump of a GUI host that shows effects: the GUI classes above and the
// effects' particle classes of fxShaderDump.h (their default options) in one
// dump, classes in name order as the dump keeps them, with the GUI's
// "!frame", "!scene" and "!obj" blocks and the global int
// "render_in_screen_space" (0), which the GUI's effects behaviour sets
// around its pass.
std::string gui_fx_shader_dump_description();
bool build_gui_fx_shader_dump(Bytes &out, std::string *err = nullptr);
} // namespace testsupport
