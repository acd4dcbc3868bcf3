// The parameter records of LensFlareFx: reading them from a blob and the
// element list's deep copies.
#include <commonFx/lensFlareFx_decl.h>

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>

#include <3d/texMgr.h>

#include <stdint.h>

using namespace fxsim;

bool LensFlareCurveTime::load(FxBlobReader &rd)
{
  // All four values go into a local first, so a record that breaks off halfway leaves the object
  // as it was.
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  LensFlareCurveTime t;
  t.timeScale = rd.readReal();
  t.offsetMin = rd.readReal();
  t.offsetMax = rd.readReal();
  t.wrapMode = rd.readInt();
  if (!rd.ok()) return false;
  *this = t;
  return true;
}

LensFlareCurve::LensFlareCurve()
{
  cubic_identity(curve);
}

bool LensFlareCurve::load(FxBlobReader &rd)
{
  // The && chain is also the read order of the blob: version, curve, then timing. It stops at the
  // first failure and may leave the curve already replaced. LensFlareFxParams::load covers that by
  // reading into a temporary.
  return FX_BLOB_VERSION(rd, 1) && curve.load(rd) && time.load(rd);
}

LensFlareScalar::LensFlareScalar()
{
  cubic_identity(curve);
}

bool LensFlareScalar::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  scale = rd.readReal();
  return rd.ok() && curve.load(rd) && time.load(rd);
}

LensFlareColorCurve::LensFlareColorCurve()
{
  cubic_identity(red);
  cubic_identity(green);
  cubic_identity(blue);
}

bool LensFlareColorCurve::load(FxBlobReader &rd)
{
  return FX_BLOB_VERSION(rd, 1) && red.load(rd) && green.load(rd) && blue.load(rd) && time.load(rd);
}

bool LensFlareElement::load(FxBlobReader &rd)
{
  // Two version marks stand in a row, 2 and then 1, ahead of the colour block. Swapping the two
  // checks would reject valid blobs.
  if (!FX_BLOB_VERSION(rd, 2) || !FX_BLOB_VERSION(rd, 1)) return false;
  color.color.u = rd.readWord();
  if (!rd.ok() || !color.alpha.load(rd) || !color.brightness.load(rd) || !color.colorCurve.load(rd)) return false;
  if (!size.load(rd) || !width.load(rd) || !height.load(rd) || !rotation.load(rd) || !axisPos.load(rd)) return false;
  // The sprite block carries a version mark of its own, between the scalars and its seven fields.
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  sprite.texX = rd.readReal();
  sprite.texY = rd.readReal();
  sprite.texW = rd.readReal();
  sprite.texH = rd.readReal();
  sprite.rotationBase = rd.readReal();
  sprite.rotationVar = rd.readReal();
  sprite.randomDirection = rd.readBool();
  return rd.ok();
}

LensFlareFxParams::LensFlareFxParams()
{
  cubic_identity(angleFade);
}

LensFlareFxParams::LensFlareFxParams(const LensFlareFxParams &o)
{
  *this = o;
}

LensFlareFxParams &LensFlareFxParams::operator=(const LensFlareFxParams &o)
{
  // Without this test, self-assignment would free the very elements it is about to copy.
  if (this == &o) return *this;
  freeElements();
  life = o.life, size = o.size, brightness = o.brightness, rotation = o.rotation;
  viewAngle = o.viewAngle, angleFade = o.angleFade, fadeStartDist = o.fadeStartDist, maxDist = o.maxDist;
  seed = o.seed, shaderParams = o.shaderParams;
  lightingPower = o.lightingPower, sunLightPower = o.sunLightPower, ambientLightPower = o.ambientLightPower;
  if (o.elementCount > 0)
  {
    elements = new LensFlareElement[o.elementCount];
    // Each object owns its own array, so the elements are copied one by one and the pointer is
    // never shared.
    for (int i = 0; i < o.elementCount; i++) elements[i] = o.elements[i];
    elementCount = o.elementCount;
  }
  return *this;
}

void LensFlareFxParams::freeElements()
{
  delete[] elements;
  elements = nullptr;
  elementCount = 0;
}

bool LensFlareFxParams::load(FxBlobReader &rd, BaseParamScriptLoadCB *cb)
{
  // Everything is read into p and handed to this object only at the end, so a failed load keeps
  // the old parameters.
  LensFlareFxParams p;
  if (!FX_BLOB_VERSION(rd, 3) || !FX_BLOB_VERSION(rd, 2)) return false;
  LensFlareLife &l = p.life;
  l.lifeTime = rd.readReal();
  l.lifeTimeVar = rd.readReal();
  l.startDelay = rd.readReal();
  l.startDelayVar = rd.readReal();
  l.repeat = rd.readBool();
  l.repeatDelay = rd.readReal();
  l.repeatDelayVar = rd.readReal();
  l.occlusionTestSize = rd.readReal();
  if (!rd.ok() || !p.size.load(rd) || !p.brightness.load(rd) || !p.rotation.load(rd)) return false;
  p.viewAngle = rd.readReal();
  if (!rd.ok() || !p.angleFade.load(rd)) return false;
  p.fadeStartDist = rd.readReal();
  p.maxDist = rd.readReal();
  p.seed = rd.readInt();
  if (!rd.ok() || !p.shaderParams.loadRecord(rd, cb)) return false;
  // A count of 0 or less is no element; a larger one must fit in the blob.
  const int32_t count = rd.readInt();
  bool ok = rd.ok();
  // The product is formed in 64 bits because a corrupt count, such as 2000000000, could overflow
  // an int and slip past the test. Checking before the allocation also keeps a bad count from
  // requesting a huge array.
  if (ok && count > 0 && (int64_t)count * LensFlareElement::MIN_BLOB_SIZE > rd.left()) ok = rd.fail("count past the end");
  if (ok && count > 0)
  {
    p.elements = new LensFlareElement[count];
    p.elementCount = count;
    // The first element that fails ends the loop, and ok carries that failure past the three reads
    // below.
    for (int i = 0; ok && i < count; i++) ok = p.elements[i].load(rd);
  }
  p.lightingPower = rd.readReal();
  p.sunLightPower = rd.readReal();
  p.ambientLightPower = rd.readReal();
  if (!ok || !rd.ok())
  {
    // The shader record has been loaded by now and may hold a managed texture, which must be given
    // back on failure. The earlier version and field checks return before the record is read, so
    // they have nothing to release.
    if (tex_id_valid(p.shaderParams.texture)) release_managed_tex(p.shaderParams.texture);
    return false;
  }
  *this = p;
  return true;
}
