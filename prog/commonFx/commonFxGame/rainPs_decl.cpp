// The RainPs parameter records read from their blob.
#include <commonFx/rainPs.h>
#include <commonFx/rainPs_decl.h>

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <libFx/effectsInterface.h>

#include <limits.h>
#include <stdint.h>

using namespace fxsim;

// Reads the rain settings from a blob in a fixed order of fields, with a version checked ahead of
// each nested record. The result is built in a local object and copied over at the end, so a
// failed RainPsParams load leaves the target unchanged. The limits checked here are what the pool
// allocation and the atlas arithmetic of the effect rely on.
RainPsColor::RainPsColor()
{
  cubic_identity(red), cubic_identity(green), cubic_identity(blue), cubic_identity(alpha);
}

// Fills the object directly; a failure midway leaves it partly read, which is harmless to
// RainPsParams because it loads into a local.
bool RainPsColor::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, VERSION)) return false;
  color.u = rd.readWord();
  return rd.ok() && red.load(rd) && green.load(rd) && blue.load(rd) && alpha.load(rd);
}

RainPsParams::RainPsParams()
{
  cubic_identity(streakLengthCurve), cubic_identity(streakWidthCurve), cubic_identity(splashSizeCurve);
}

bool RainPsParams::load(FxBlobReader &rd, BaseParamScriptLoadCB *cb)
{
  if (!FX_BLOB_VERSION(rd, VERSION)) return false;
  RainPsParams p;
  p.atlasColumns = rd.readInt();
  p.atlasRows = rd.readInt();
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  p.dropColor.u = rd.readWord();
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  p.streakLength = rd.readReal();
  if (!p.streakLengthCurve.load(rd) || !FX_BLOB_VERSION(rd, 1)) return false;
  p.streakWidth = rd.readReal();
  if (!p.streakWidthCurve.load(rd)) return false;
  p.gravity = rd.readReal();
  p.velocity.x = rd.readReal(), p.velocity.y = rd.readReal(), p.velocity.z = rd.readReal();
  p.velocityVar.x = rd.readReal(), p.velocityVar.y = rd.readReal(), p.velocityVar.z = rd.readReal();
  p.fallHeight = rd.readReal();
  if (!FX_BLOB_VERSION(rd, 1) || !p.splashColor.load(rd) || !FX_BLOB_VERSION(rd, 1)) return false;
  p.splashSize = rd.readReal();
  if (!p.splashSizeCurve.load(rd)) return false;
  p.splashOffset = rd.readReal();
  p.splashTime = rd.readReal();
  p.splashTimeVar = rd.readReal();
  p.dropCount = rd.readInt();
  p.splashCount = rd.readInt();
  p.seed = rd.readInt();
  // The plain reads above are not checked one by one; a blob that ran short is caught here, before
  // the counts are used.
  if (!rd.ok()) return false;
  if (p.dropCount < 0 || p.splashCount < 0) return rd.fail("negative drop or splash count");
  // Sums the memory for pools, free stacks and records in 64 bits. A drop takes 56 + 4 + 72 = 132
  // bytes, so 17 million drops need about 2.24 billion bytes and are refused.
  const int64_t bytes = (int64_t)p.dropCount * (int64_t)(sizeof(RainDrop) + sizeof(int) + sizeof(StandardFxParticle)) +
                        (int64_t)p.splashCount * (int64_t)(sizeof(RainSplash) + sizeof(int) + sizeof(StandardFxParticle));
  if (bytes > INT_MAX) return rd.fail("drop and splash counts too large");
  if (!p.shader.load(rd, cb)) return false;
  // At least one column and row, because drawing divides by both and takes a remainder by the
  // columns.
  if (p.atlasColumns < 1) p.atlasColumns = 1;
  if (p.atlasRows < 1) p.atlasRows = 1;
  *this = p;
  return true;
}
