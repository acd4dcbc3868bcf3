// Texture transfers on llvmpipe: a 1024x1024 A8R8G8B8 level written through
// lockimg/unlockimg against a bare glTexSubImage2D of the same bytes, and the
// asynchronous read-back of a 1024x1024 target (issue, map, unmap) against a
// synchronous glReadPixels of it into memory; a 256x256 updateSubRegion
// against a bare glCopyImageSubData. The bytes end where the caller
// reads them: ours in the mapped buffer, the peer's in its own memory.
#include <glDrvCmd.h>
#include <glRt.h>
#include <glTex.h>

#include "driverVideo.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>

#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

using namespace drv3d_gl3;

namespace
{
// Times an upload, a read-back and a region copy, each through the driver's texture calls and
// through bare GL on the same textures. One Transfers object, built on first use, holds the two
// textures and the source bytes for all the benchmarks, which skip if it is not ok. The upload and
// read-back peers change GL bindings without the driver knowing, so they invalidate its records
// before they end.
enum
{
  SIZE = 1024,
  // Four bytes per pixel without row padding: 1024 * 1024 * 4 = 4,194,304.
  BYTES = SIZE * SIZE * 4,
};

struct Transfers
{
  bool ok = false;
  BaseTexture *tex = nullptr, *rt = nullptr;
  std::vector<unsigned char> pixels = std::vector<unsigned char>(BYTES, 0x5A);
  Transfers()
  {
    if (!driver_video_started()) return;
    tex = d3d::create_tex(nullptr, SIZE, SIZE, 0, 1, "upload");
    rt = d3d::create_tex(nullptr, SIZE, SIZE, TEXCF_RTARGET, 1, "readback");
    ok = tex && rt;
  }
};

Transfers &transfers()
{
  static Transfers t;
  return t;
}
} // namespace

static void BM_lockUpload1024_ours(benchmark::State &state)
{
  Transfers &t = transfers();
  if (!t.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  Texture *tx = static_cast<Texture *>(t.tex);
  for (auto _ : state)
  {
    void *p = nullptr;
    int stride = 0;
    if (!tx->lockimg(&p, stride, 0, LOCK_WRITE)) return state.SkipWithError("lock failed");
    // One copy covers the level as long as the returned stride is 1024 * 4 = 4096 bytes, that is,
    // rows without gaps.
    memcpy(p, t.pixels.data(), BYTES);
    if (!tx->unlockimg()) return state.SkipWithError("unlock failed");
    // Waiting here puts the transfer itself into the measured time and keeps it from running on
    // into the next iteration.
    glFinish();
  }
}

static void BM_lockUpload1024_peer(benchmark::State &state)
{
  Transfers &t = transfers();
  if (!t.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  // The caller's own copy of the bytes, as the lock's staging is ours.
  std::vector<unsigned char> mine(BYTES);
  const GLuint name = get_base_tex(t.tex)->desc.glTex;
  for (auto _ : state)
  {
    memcpy(mine.data(), t.pixels.data(), BYTES);
    glBindTexture(GL_TEXTURE_2D, name);
    // A row length of 0 means rows as wide as the upload, so a value left by earlier code cannot
    // shift the pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, SIZE, SIZE, GL_BGRA, GL_UNSIGNED_BYTE, mine.data());
    glFinish();
  }
  // The raw glBindTexture went past the driver's record, so all bits of unit 0 are marked dirty.
  texUnits[0].dirtyMask = ~0u;
}

static void BM_readback1024_ours(benchmark::State &state)
{
  Transfers &t = transfers();
  if (!t.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  Texture *rx = static_cast<Texture *>(t.rt);
  for (auto _ : state)
  {
    void *p = nullptr;
    int stride = 0;
    // This lock passes no pointer and only issues the read-back; the second lock passes one and
    // gets the bytes.
    rx->lockimg(nullptr, stride, 0, LOCK_READ);
    rx->unlockimg();
    if (!rx->lockimg(&p, stride, 0, LOCK_READ) || !p) return state.SkipWithError("read-back failed");
    // Reading the last byte makes the iteration use the mapped memory.
    benchmark::DoNotOptimize(((const unsigned char *)p)[BYTES - 1]);
    rx->unlockimg();
  }
}

static void BM_readback1024_peer(benchmark::State &state)
{
  Transfers &t = transfers();
  if (!t.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, get_base_tex(t.rt)->desc.glTex, 0);
  std::vector<unsigned char> out(BYTES);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Reading into client memory returns only once the bytes are there, so no glFinish is needed.
  for (auto _ : state) glReadPixels(0, 0, SIZE, SIZE, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  d3d::set_render_target();
  // The raw framebuffer calls made the driver's picture of the bound target stale, so it is
  // cleared after the back buffer is selected.
  physicalRT = CurrentRT();
  appliedRtState.reset();
}

static void BM_updateSubRegion256_ours(benchmark::State &state)
{
  Transfers &t = transfers();
  if (!t.ok) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  Texture *dst = static_cast<Texture *>(t.tex);
  for (auto _ : state)
  {
    if (!dst->updateSubRegion(t.rt, 0, 0, 0, 0, 256, 256, 1, 0, 128, 128, 0)) return state.SkipWithError("copy failed");
    glFinish();
  }
}

static void BM_updateSubRegion256_peer(benchmark::State &state)
{
  Transfers &t = transfers();
  // The entry point is core only from GL 4.3, so the pointer can be null in an older context.
  if (!t.ok || !glCopyImageSubData) return state.SkipWithError("no GL video or no glCopyImageSubData");
  const GLuint src = get_base_tex(t.rt)->desc.glTex, dst = get_base_tex(t.tex)->desc.glTex;
  for (auto _ : state)
  {
    // Source and destination are passed by name, so no binding changes and no driver record needs
    // a reset. The block lands at 128 and ends at 128 + 256 = 384, well inside 1024.
    glCopyImageSubData(src, GL_TEXTURE_2D, 0, 0, 0, 0, dst, GL_TEXTURE_2D, 0, 128, 128, 0, 256, 256, 1);
    glFinish();
  }
}

BENCHMARK(BM_lockUpload1024_ours)->UseRealTime();
BENCHMARK(BM_lockUpload1024_peer)->UseRealTime();
BENCHMARK(BM_readback1024_ours)->UseRealTime();
BENCHMARK(BM_readback1024_peer)->UseRealTime();
BENCHMARK(BM_updateSubRegion256_ours)->UseRealTime();
BENCHMARK(BM_updateSubRegion256_peer)->UseRealTime();
