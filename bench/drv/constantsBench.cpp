// Shader constants per GUI-like draw on llvmpipe: eight vec4 vertex uniforms
// of which one or two change between draws. Ours writes the changed
// registers with set_vs_const and lets apply_constants send what moved;
// the peer, what a caller without the bank would write, sends all eight with
// glUniform4fv before every draw. Neither draws: only the constant path is
// timed, against the same program and context.
#include <glDrvCmd.h>
#include <glProgram.h>
#include <glShadersGLSL.h>

#include "driverVideo.h"

#include <3d/drv3d.h>
#include <3d/drv3dVdecl.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
enum
{
  UNIFORMS = 8,
};

const char *const VS = "in vec3 attr_POS;\nuniform vec4 c_VF0, c_VF1, c_VF2, c_VF3, c_VF4, c_VF5, c_VF6, c_VF7;\n"
                       "void main() { gl_Position = vec4(attr_POS, 1.0) + c_VF0 + c_VF1 + c_VF2 + c_VF3 + c_VF4 + c_VF5 + c_VF6 "
                       "+ c_VF7; }\n";
const char *const PS = "out vec4 oCol;\nvoid main() { oCol = vec4(1.0); }\n";

struct Video
{
  bool ok = false;
  int prog = -1, vd = -1;
  GLint locations[UNIFORMS] = {};
  Video()
  {
    if (!driver_video_started()) return;
    const unsigned long decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_END};
    vd = d3d::create_vdecl(decl);
    prog = d3d::create_program(drv3d_gl3::create_vertex_shader_glsl(VS), drv3d_gl3::create_pixel_shader_glsl(PS), vd);
    if (prog < 0) return;
    for (int i = 0; i < UNIFORMS; i++)
      locations[i] = drv3d_gl3::glGetUniformLocation(drv3d_gl3::program[prog].glProgram, ("c_VF" + std::to_string(i)).c_str());
    ok = drv3d_gl3::program[prog].vsUniforms.size() == UNIFORMS;
  }
};

Video &video()
{
  static Video v;
  return v;
}

// Registers of one frame of draws: draw d changes register d % 8, and every
// other draw register (d + 3) % 8 too.
void next_values(float (&regs)[UNIFORMS][4], int d)
{
  regs[d % UNIFORMS][0] += 1.f;
  if (d & 1) regs[(d + 3) % UNIFORMS][1] += 1.f;
}
} // namespace

static void BM_constantsPerDraw_ours(benchmark::State &state)
{
  Video &v = video();
  if (!v.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  d3d::set_program(v.prog);
  float regs[UNIFORMS][4] = {};
  int d = 0;
  for (auto _ : state)
  {
    next_values(regs, d);
    const int a = d % UNIFORMS;
    d3d::set_vs_const(a, regs[a], 1);
    if (d & 1)
    {
      const int b = (d + 3) % UNIFORMS;
      d3d::set_vs_const(b, regs[b], 1);
    }
    benchmark::DoNotOptimize(drv3d_gl3::apply_constants(v.vd));
    d++;
  }
}

static void BM_constantsPerDraw_peer(benchmark::State &state)
{
  Video &v = video();
  if (!v.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  drv3d_gl3::glUseProgram(drv3d_gl3::program[v.prog].glProgram);
  float regs[UNIFORMS][4] = {};
  int d = 0;
  for (auto _ : state)
  {
    next_values(regs, d);
    for (int i = 0; i < UNIFORMS; i++) drv3d_gl3::glUniform4fv(v.locations[i], 1, regs[i]);
    benchmark::ClobberMemory();
    d++;
  }
  drv3d_gl3::glUseProgram(0);
  drv3d_gl3::Program::binded_program[0] = 0;
}

BENCHMARK(BM_constantsPerDraw_ours);
BENCHMARK(BM_constantsPerDraw_peer);
