// The standard particle emitter.
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <kernel/assertion.h>

#include <math.h>
#include <string.h>

// Turns three numbers into a start point, normal and velocity on or in a sphere, cylinder or box.
// The shape comes from load, the placement and velocity from setParam or the setters, and
// emitPoint combines them without changing the emitter. setTm keeps normTm in step with tm, so a
// change to tm has to go through it. A new emitter stands at the origin, at rest.
StdParticleEmitter::StdParticleEmitter() : tm(TMatrix::IDENT), vel{0, 0, 0}
{
  for (int i = 0; i < 3; i++) normTm[i] = tm.getcol(i);
}

// A copy is a new emitter: no one holds it yet.
StdParticleEmitter::StdParticleEmitter(const StdParticleEmitter &o)
    : BaseParticleFxEmitter(), par(o.par), tm(o.tm), normTm{o.normTm[0], o.normTm[1], o.normTm[2]}, vel(o.vel)
{
  resId = o.resId;
}

StdParticleEmitter *StdParticleEmitter::clone()
{
  return new StdParticleEmitter(*this);
}

bool StdParticleEmitter::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, VERSION)) return false;
  Params p;
  p.radius = rd.readReal();
  p.height = rd.readReal();
  p.width = rd.readReal();
  p.depth = rd.readReal();
  p.isVolumetric = rd.readBool();
  p.isTrail = rd.readBool();
  p.geometry = rd.readInt();
  if (!rd.ok()) return false;
  par = p;
  return true;
}

bool StdParticleEmitter::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *)
{
  FxBlobReader rd(data, len, "StdEmitter");
  return load(rd);
}

void StdParticleEmitter::setParam(unsigned id, void *value)
{
  if (id == FX_PARAM_TM)
    setTm((const TMatrix *)value);
  else if (id == FX_PARAM_VELOCITY)
    setVelocity((const Point3 *)value);
}

void *StdParticleEmitter::getParam(unsigned id, void *value)
{
  if (id == FX_PARAM_TM)
    memcpy(value, &tm, sizeof(TMatrix));
  else if (id == FX_PARAM_VELOCITY)
    memcpy(value, &vel, sizeof(Point3));
  // Null comes back even when value was filled, so the result does not tell whether the id was
  // known.
  return nullptr;
}

void StdParticleEmitter::setTm(const TMatrix *m)
{
  tm = *m;
  for (int i = 0; i < 3; i++)
  {
    const Point3 a = tm.getcol(i);
    const float l2 = a * a;
    // A column of next to no length gives a zero axis instead of a division by zero.
    normTm[i] = l2 > 1.6e-37f ? a / sqrtf(l2) : Point3{0, 0, 0};
  }
}

void StdParticleEmitter::setVelocity(const Point3 *v)
{
  vel = *v;
}

// u, v and w are expected in 0..1; outside it the square roots below can turn into NaN.
void StdParticleEmitter::emitPoint(Point3 &pos, Point3 &normal, Point3 &out_vel, float u, float v, float w)
{
  constexpr float TWO_PI = 6.2831855f;
  Point3 p, d;
  switch (par.geometry)
  {
    case GEOM_SPHERE:
    {
      // s is the sine that belongs to the cosine 1 - 2v, since (1 - 2v)^2 + 4v(1 - v) = 1. At v =
      // 0.5 the point is on the equator: s = 1, z = 0.
      const float phi = TWO_PI * u, s = 2.f * sqrtf(v * (1.f - v));
      d = {s * cosf(phi), s * sinf(phi), 1.f - 2.f * v};
      p = d * (par.isVolumetric ? par.radius * sqrtf(w) : par.radius);
      break;
    }
    case GEOM_CYLINDER:
    {
      const float phi = TWO_PI * u;
      // The root spreads points evenly over the disc: v = 0.25 gives half the radius, which
      // encloses a quarter of the area.
      const float rho = par.isVolumetric ? par.radius * sqrtf(v) : par.radius;
      // A filled cylinder has spent v on the radius, so w picks the height.
      const float h = ((par.isVolumetric ? w : v) - 0.5f) * par.height;
      p = {rho * cosf(phi), h, rho * sinf(phi)};
      d = {cosf(phi), 0, sinf(phi)};
      break;
    }
    default:
      if (par.geometry != GEOM_BOX) ZAR_ASSERT_FAIL("par.geometry==GEOM_BOX");
      p = {(u - 0.5f) * par.width, (v - 0.5f) * par.height, (w - 0.5f) * par.depth};
      d = {0, 1, 0};
      break;
  }
  pos = tm.getcol(0) * p.x + tm.getcol(1) * p.y + tm.getcol(2) * p.z + tm.getcol(3);
  // Unit axes keep the emitter's scale out of the normal; the position above uses the scaled ones.
  normal = normTm[0] * d.x + normTm[1] * d.y + normTm[2] * d.z;
  out_vel = vel;
}

void StdParticleEmitter::getEmitterBoundingSphere(Point3 &center, float &radius)
{
  center = tm.getcol(3);
  radius = par.radius;
}
