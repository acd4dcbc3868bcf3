// The effects' shader dump: one class description repeated with the blend
// of each standard particle shader.
#include <testSupport/fxShaderDump.h>

#include <testSupport/shaderDumpBuilder.h>

#include <algorithm>

namespace testsupport
{
namespace
{
// Assembles a shader dump description as text and has ShaderDumpBuilder turn it into bytes. The
// text runs from globals through state code and programs to classes and blocks, and these parts
// refer to each other by name. CLASSES drives two loops, one writing a "blk_" state entry and one
// writing the class that uses it, so both build the same name from the same row. The class
// occlusion_box has its own helpers, and the options can leave entries out or add isl_simple.
struct StdClass
{
  const char *name;
  const char *blend; // state-code ops of the class's block
};

// The rows stand in name order, and the classes are written in the order of the rows.
const StdClass CLASSES[] = {
    {"ablend_2d", "op:t=\"BLEND 5 6\";"},
    {"ablend_particles", "op:t=\"BLEND 5 6\";"},
    {"additive_2d", "op:t=\"BLEND 2 2\";"},
    {"additive_trails", "op:t=\"BLEND 2 2\";"},
    {"addsmooth_2d", "op:t=\"BLEND 2 4\";"},
    {"addsmooth_particles", "op:t=\"BLEND 2 4\";"},
    {"atest_2d", "op:t=\"NOBLEND\";"},
    {"atest_particles", "op:t=\"NOBLEND\";"},
    {"occlusion_box", ""},
    {"premultalpha_2d", "op:t=\"BLEND 2 6\";"},
    {"premultalpha_particles", "op:t=\"BLEND 2 6\";"},
};

bool omitted(const FxShaderDumpOptions &o, const std::string &name)
{
  return std::find(o.omit.begin(), o.omit.end(), name) != o.omit.end();
}

// The lens flares' visibility test: its four placement globals, its state
// (depth test on, no depth or colour writes) and its programs.
std::string occlusion_box_globals(const FxShaderDumpOptions &o)
{
  std::string d;
  for (int i = 0; i < 4; i++)
  {
    // The same names are built in occlusion_box_programs, so an omitted global also loses the code
    // that reads it.
    const std::string var = "box_matrix_line" + std::to_string(i);
    if (!omitted(o, var)) d += "global { name:t=\"" + var + "\"; type:t=\"color4\"; value:p4=0,0,0,0; }\n";
  }
  return d;
}

std::string occlusion_box_programs(const FxShaderDumpOptions &o)
{
  // The entry is written even if all four globals are omitted, then without ops, so
  // occlusion_box_class still finds box_draw by name.
  std::string d, code = "stcode { name:t=\"box_draw\";";
  for (int i = 0; i < 4; i++)
  {
    const std::string var = "box_matrix_line" + std::to_string(i);
    if (!omitted(o, var))
    {
      code += " op:t=\"GET_GVEC " + std::to_string(4 * i) + " " + var + "\"; op:t=\"VPR_CONST " + std::to_string(i) + " " +
              std::to_string(4 * i) + "\";";
    }
  }
  d += code + " }\n";
  // Written by hand because the empty blend in CLASSES makes the general loop skip this class, and
  // its depth state differs from the others.
  d += "stcode { name:t=\"blk_occlusion_box\"; op:t=\"STATIC_BLOCK 0 0 0 0 0 0\"; op:t=\"NOBLEND\"; op:t=\"COLORWRITE 0\";"
       " op:t=\"CULL 1\"; op:t=\"ZTEST 1\"; op:t=\"ZWRITE_IMM 0\"; }\n";
  d += "vprog { name:t=\"box\"; file:t=\"occlusionBox.vert\"; }\nfshader { name:t=\"box\"; file:t=\"occlusionBox.frag\"; }\n";
  return d;
}

std::string occlusion_box_class()
{
  // varSize is 0 because the class has no variables; its placement comes from the globals that
  // box_draw reads.
  return "class {\n  name:t=\"occlusion_box\"\n"
         "  shref { name:t=\"main\"; vprog:t=\"box\"; fshader:t=\"box\"; stcode:t=\"box_draw\"; "
         "stblkcode:t=\"blk_occlusion_box\"; }\n"
         "  code {\n    varSize:i=0\n    pass { rpass:t=\"main\"; }\n"
         "    channel { usage:t=\"pos\"; type:t=\"float3\"; }\n  }\n}\n";
}
} // namespace

std::string fx_shader_dump_description(const FxShaderDumpOptions &o)
{
  std::string d = "kind:t=\"dump\"\nmaxRegSize:i=32\n";
  d += occlusion_box_globals(o);
  // islSimple adds three entries that belong together: this global, the state code blk_isl_simple
  // and the class isl_simple, which names that state code.
  if (o.islSimple) d += "global { name:t=\"lightmap_scale\"; type:t=\"real\"; value:r=0.5; }\n";
  d += "global { name:t=\"softness_distance\"; type:t=\"real\"; value:r=0; }\n";
  // A negative texRegister leaves the global out altogether.
  if (o.texRegister >= 0)
    d += "global { name:t=\"effects_tex_c_no\"; type:t=\"int\"; value:i=" + std::to_string(o.texRegister) + "; }\n";
  // One draw code serves all classes that use the fx programs. It loads the texture from offset 0,
  // so tex must stay the first stVar in each of them.
  d += "stcode { name:t=\"fx_draw\"; op:t=\"GLOBTM 0\"; op:t=\"GET_TEX 4 0\"; op:t=\"TEXTURE 0 4\"; }\n";
  // An empty blend means no entry here; a class with such a row must get its state code elsewhere.
  for (const StdClass &c : CLASSES)
    if (*c.blend)
      d += std::string("stcode { name:t=\"blk_") + c.name + "\"; op:t=\"STATIC_BLOCK 0 0 0 0 0 0\"; " + c.blend +
           " op:t=\"CULL 1\"; op:t=\"ZTEST 0\"; op:t=\"ZWRITE_IMM 0\"; }\n";
  if (o.islSimple)
    d += "stcode { name:t=\"blk_isl_simple\"; op:t=\"STATIC_BLOCK 0 0 0 0 0 0\"; op:t=\"NOBLEND\"; op:t=\"CULL 1\"; }\n";
  d += "vprog { name:t=\"fx\"; file:t=\"fxParticle.vert\"; }\nfshader { name:t=\"fx\"; file:t=\"fxParticle.frag\"; }\n";
  // Runs even when the class occlusion_box is omitted, so its programs and state code may stand in
  // the dump without a class using them.
  d += occlusion_box_programs(o);
  for (const StdClass &c : CLASSES)
  {
    // The row for occlusion_box marks the place where isl_simple fits in name order, after the
    // atest classes. The test comes before the omit check, so omitting occlusion_box does not lose
    // isl_simple.
    if (o.islSimple && std::string(c.name) == "occlusion_box")
    {
      d +=
          "class {\n  name:t=\"isl_simple\"\n"
          "  var { name:t=\"tex\"; type:t=\"texture\"; value:i=-1; }\n"
          "  shref { name:t=\"main\"; vprog:t=\"fx\"; fshader:t=\"fx\"; stcode:t=\"fx_draw\"; stblkcode:t=\"blk_isl_simple\"; }\n"
          // The material's texture slot 0 is the shell's texture.
          "  init { var:t=\"tex\"; op:t=\"TEXTURE 0\"; }\n"
          "  code {\n    varSize:i=4\n    pass { rpass:t=\"main\"; }\n    stVar { var:t=\"tex\"; ofs:i=0; }\n"
          "    channel { usage:t=\"pos\"; type:t=\"float3\"; }\n    channel { usage:t=\"norm\"; type:t=\"e3dcolor\"; }\n"
          "    channel { usage:t=\"vcol\"; type:t=\"e3dcolor\"; }\n    channel { usage:t=\"tc\"; type:t=\"float2\"; }\n  }\n}\n";
    }
    if (std::find(o.omit.begin(), o.omit.end(), c.name) != o.omit.end()) continue;
    // This class takes neither the fx programs nor the variables below, so it is written by its
    // own helper.
    if (std::string(c.name) == "occlusion_box")
    {
      d += occlusion_box_class();
      continue;
    }
    d += std::string("class {\n  name:t=\"") + c.name + "\"\n";
    d += "  var { name:t=\"tex\"; type:t=\"texture\"; value:i=-1; }\n"
         "  var { name:t=\"tex1\"; type:t=\"texture\"; value:i=-1; }\n"
         "  var { name:t=\"tex2\"; type:t=\"texture\"; value:i=-1; }\n"
         "  var { name:t=\"tex3\"; type:t=\"texture\"; value:i=-1; }\n"
         "  var { name:t=\"lighting_power\"; type:t=\"real\"; value:r=0; }\n"
         "  var { name:t=\"sun_light_power\"; type:t=\"real\"; value:r=0; }\n"
         "  var { name:t=\"ambient_light_power\"; type:t=\"real\"; value:r=0; }\n";
    d += std::string("  shref { name:t=\"main\"; vprog:t=\"fx\"; fshader:t=\"fx\"; stcode:t=\"fx_draw\"; stblkcode:t=\"blk_") +
         c.name + "\"; }\n";
    // The four textures take offsets 0 to 12 and the three reals 16 to 24, ending at byte 28
    // within the 32 of varSize.
    d += "  code {\n    varSize:i=32\n    pass { rpass:t=\"main\"; }\n"
         "    stVar { var:t=\"tex\"; ofs:i=0; }\n    stVar { var:t=\"tex1\"; ofs:i=4; }\n"
         "    stVar { var:t=\"tex2\"; ofs:i=8; }\n    stVar { var:t=\"tex3\"; ofs:i=12; }\n"
         "    stVar { var:t=\"lighting_power\"; ofs:i=16; }\n    stVar { var:t=\"sun_light_power\"; ofs:i=20; }\n"
         "    stVar { var:t=\"ambient_light_power\"; ofs:i=24; }\n"
         "    channel { usage:t=\"pos\"; type:t=\"float3\"; }\n    channel { usage:t=\"vcol\"; type:t=\"e3dcolor\"; }\n"
         "    channel { usage:t=\"tc\"; type:t=\"float3\"; }\n  }\n}\n";
  }
  // The three masks share no bits: 3 covers bits 0 and 1, 0xC bits 2 and 3, 0x30 bits 4 and 5.
  d += "block { name:t=\"!frame\"; layerMask:i=3; layerValue:i=0; }\n"
       "block { name:t=\"!obj\"; layerMask:i=0x30; layerValue:i=0; }\n"
       "block { name:t=\"!scene\"; layerMask:i=0xC; layerValue:i=0; }\n";
  return d;
}

bool build_fx_shader_dump(Bytes &out, const FxShaderDumpOptions &o, std::string *err)
{
  ShaderDumpBuilder b;
  const bool ok = b.build(fx_shader_dump_description(o), out);
  // The builder's error text is copied after success too, so the return value is what tells the
  // outcome.
  if (err) *err = b.error();
  return ok;
}
} // namespace testsupport
