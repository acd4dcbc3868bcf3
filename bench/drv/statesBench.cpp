// The render state of a GUI-like frame on llvmpipe: 2000 draws with three
// textures (changing every 8 draws) and two blend modes (every 100). Ours
// calls the setters before every draw, as the GUI renderer does, then
// applyStates and texvalid, which send only what changed; the peer sends the
// same state with uncached GL calls before every draw (glEnable, glBlendFunc,
// glActiveTexture, glBindTexture). Neither draws: only the state path is timed.
#include <glDrvCmd.h>
#include <glRt.h>
#include <glStates.h>
#include <glTex.h>

#include "driverVideo.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>

#include <benchmark/benchmark.h>

namespace
{
enum
{
  DRAWS = 2000,
};

struct Frame
{
  bool ok = false;
  BaseTexture *tex[3] = {};
  Frame()
  {
    if (!driver_video_started()) return;
    for (BaseTexture *&t : tex) t = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "gui");
    ok = tex[0] && tex[1] && tex[2];
    drv3d_gl3::nextRtState.usedMask = Driver3dRenderTarget::DEPTH | 1;
  }
};

Frame &frame()
{
  static Frame f;
  return f;
}

const int BLEND[2][2] = {{BLEND_SRCALPHA, BLEND_INVSRCALPHA}, {BLEND_ONE, BLEND_ONE}};
const GLenum GL_BLENDS[2][2] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {GL_ONE, GL_ONE}};
} // namespace

static void BM_guiFrameStates_ours(benchmark::State &state)
{
  Frame &f = frame();
  if (!f.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  for (auto _ : state)
  {
    bool ok = true;
    for (int d = 0; d < DRAWS; d++)
    {
      const int *b = BLEND[(d / 100) & 1];
      d3d::setablend(b[0], b[1]);
      d3d::settex(0, f.tex[(d / 8) % 3]);
      drv3d_gl3::g_frameState.applyStates();
      ok &= drv3d_gl3::texvalid();
    }
    benchmark::DoNotOptimize(ok);
  }
}

static void BM_guiFrameStates_peer(benchmark::State &state)
{
  Frame &f = frame();
  if (!f.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  GLuint names[3];
  for (int i = 0; i < 3; i++) names[i] = drv3d_gl3::get_base_tex(f.tex[i])->desc.glTex;
  for (auto _ : state)
  {
    for (int d = 0; d < DRAWS; d++)
    {
      const GLenum *b = GL_BLENDS[(d / 100) & 1];
      drv3d_gl3::glEnable(GL_BLEND);
      drv3d_gl3::glBlendFunc(b[0], b[1]);
      drv3d_gl3::glActiveTexture(GL_TEXTURE0);
      drv3d_gl3::glBindTexture(GL_TEXTURE_2D, names[(d / 8) % 3]);
    }
    benchmark::ClobberMemory();
  }
  // The driver's records no longer describe the context.
  drv3d_gl3::g_frameState.applied[0].dirty = ~0u;
  drv3d_gl3::texUnits[0].reset();
  drv3d_gl3::texUnits[0].dirtyMask = ~0u;
}

BENCHMARK(BM_guiFrameStates_ours);
BENCHMARK(BM_guiFrameStates_peer);
