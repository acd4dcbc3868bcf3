// The LeavesPs parameter record read from its blob.
#include <commonFx/leavesPs.h>
#include <commonFx/leavesPs_decl.h>

#include <commonFx/fxBlobReader.h>
#include <libFx/effectsInterface.h>

#include <limits.h>
#include <stdint.h>

// Works on a local copy that replaces *this only at the end, so a failed load leaves the record
// unchanged. tex_ref is the exception: it may be set even when false is returned. The current
// texture is carried over because the caller turns tex_ref into a texture later.
bool LeavesPsParams::load(FxBlobReader &rd, int &tex_ref)
{
  if (!FX_BLOB_VERSION(rd, VERSION)) return false;
  LeavesPsParams p;
  p.atlasColumns = rd.readInt();
  p.atlasRows = rd.readInt();
  p.size = rd.readReal();
  p.sizeVar = rd.readReal();
  p.surfaceOffset = rd.readReal();
  p.life = rd.readReal();
  p.fadeIn = rd.readReal();
  p.fadeOut = rd.readReal();
  p.swingDist = rd.readReal();
  p.swingDistVar = rd.readReal();
  p.fall = rd.readReal();
  p.fallVar = rd.readReal();
  p.swingTime = rd.readReal();
  p.swingTimeVar = rd.readReal();
  p.swingDeviation = rd.readReal();
  p.minTimeFactor = rd.readReal();
  p.leafCount = rd.readInt();
  p.seed = rd.readInt();
  if (!rd.ok() || !p.progress.load(rd)) return false;
  tex_ref = rd.readInt();
  p.shader = rd.readInt();
  p.sorted = rd.readBool();
  if (!rd.ok()) return false;
  if (p.leafCount < 0) return rd.fail("negative leaf count");
  // Limits the slots and particle records together to INT_MAX bytes, computed in 64 bits so the
  // product cannot wrap.
  if ((int64_t)p.leafCount * (int64_t)(sizeof(LeafSlot) + sizeof(StandardFxParticle)) > INT_MAX)
    return rd.fail("leaf count too large");
  if (p.atlasColumns < 1) p.atlasColumns = 1;
  if (p.atlasRows < 1) p.atlasRows = 1;
  // Frames are kept in 16 bits.
  if ((int64_t)p.atlasColumns * p.atlasRows > 32767) return rd.fail("atlas too large");
  p.texture = texture;
  *this = p;
  return true;
}
