// The effects' shader dump of the tests and benchmarks, made with the
// shader-dump builder: the ten standard particle classes of the effects
// renderer ("ablend_particles" .. "premultalpha_2d"), each reading position
// (float3), colour and a float3 texture coordinate, drawing through the
// kit's fxParticle programs (the global matrix at vertex constants 0-3, the
// material's "tex" at texture 0) with its own blend, culling and depth off.
// Every class carries the material variables "tex", "tex1".."tex3",
// "lighting_power", "sun_light_power" and "ambient_light_power"; the global
// "softness_distance" (real) is always there. The lens flares' test class
// "occlusion_box" draws position-only points placed by the global colours
// "box_matrix_line0".."box_matrix_line3" (vertex constants 0-3), with the
// depth test on and neither depth nor colour written.
#pragma once

#include <testSupport/bytes.h>

#include <string>
#include <vector>

namespace testsupport
{
struct FxShaderDumpOptions
{
  // Class names (and the "box_matrix_line" globals) left out of the dump.
  std::vector<std::string> omit;
  // Adds the global int "effects_tex_c_no" with this value (-1: not added).
  int texRegister = -1;
  // Adds the shells' mesh class "isl_simple" (position float3, normal and
  // colour e3dcolor, texture coordinates float2; "tex" at texture 0) and
  // the global real "lightmap_scale" (value 0.5).
  bool islSimple = false;
};

std::string fx_shader_dump_description(const FxShaderDumpOptions &o = {});
// The dump ("VSPS", plain); false and the builder's message in `err`.
bool build_fx_shader_dump(Bytes &out, const FxShaderDumpOptions &o = {}, std::string *err = nullptr);
} // namespace testsupport
