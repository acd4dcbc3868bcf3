// BakedScriptedFx: the load of the recorded objects and tracks, their
// interpolation and drawing through the shared triangle batcher.
#include <commonFx/bakedScriptedFx.h>

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>

#include <3d/curView.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <shaders/dynShaderRing.h>
#include <shaders/shaderBinDump.h>

#include <math.h>
#include <string.h>
#include <string>

using namespace fxsim;
using Vertex = EffectsInterface::StdParticleVertex;

// Scratch space for transformed mesh vertices, shared by the effects of this class, so two render
// calls must not overlap.
std::vector<Vertex> BakedScriptedEffect::meshVerts;

namespace
{
struct BakedScriptedEffectFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new BakedScriptedEffect; }
  // Swapping with an empty vector frees the memory; clear() would keep the capacity.
  void destroyFactory() override { std::vector<Vertex>().swap(BakedScriptedEffect::meshVerts); }
  const char *getClassName() override { return "BakedScriptedFx"; }
} baked_factory;

// A managed texture id from a resolved reference; anything else it stood
// for is given back.
int take_tex(void *ref)
{
  const int id = gameres_ptr_tex_id((GameResource *)ref);
  if (!id && !gameres_ptr_is_none((GameResource *)ref)) release_gameres_or_texres((GameResource *)ref);
  return id ? id : -1;
}

// Undoes a resolved reference of either kind: take_tex releases one that is not a texture, and the
// id it returns for a texture is released here.
void give_back(void *ref)
{
  const int id = take_tex(ref);
  if (tex_id_valid(id)) release_managed_tex(id);
}

// The keys are read as raw bytes, so the layout of K must match the blob. The caller checks the
// size against what is left before this resizes.
template<class K> bool read_track(FxBlobReader &rd, std::vector<K> &track, int n)
{
  track.resize(n);
  return n == 0 || rd.readBytes(track.data(), n * (int)sizeof(K));
}

// The fraction between key k and k + 1 at time t; 0 (key k alone) for the
// last key or an interval of no length.
template<class K> float key_frac(const std::vector<K> &track, int k, float t)
{
  if (k + 1 >= (int)track.size()) return 0;
  // Keys at 1 and 3 with t = 1.5 give 0.25. A time before key k gives a negative fraction, which
  // extrapolates.
  const float d = track[k + 1].t - track[k].t;
  return d > 0 ? (t - track[k].t) / d : 0;
}

// The cursor moves forward only, stops at the last key and passes over keys of equal time. With
// keys at 0, 1 and 2, t = 1.5 moves it from 0 to 1.
template<class K> void advance_cursor(const std::vector<K> &track, int &k, float t)
{
  while (k < (int)track.size() - 1 && t >= track[k + 1].t) k++;
}

// Both interpolations inlined into the per-object placement.
__attribute__((always_inline)) inline Point3 lerp_key(const std::vector<BakedScriptedEffect::PosKey> &track, int k, float t)
{
  const BakedScriptedEffect::PosKey &a = track[k];
  const float f = key_frac(track, k, t);
  // Not just a shortcut: at the last key the fraction is 0 and track[k + 1] would lie past the
  // end.
  if (f == 0) return {a.x, a.y, a.z};
  const BakedScriptedEffect::PosKey &b = track[k + 1];
  return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

__attribute__((always_inline)) inline uint32_t lerp_color(const std::vector<BakedScriptedEffect::ColorKey> &track, int k, float t)
{
  const uint32_t a = track[k].c;
  const float f = key_frac(track, k, t);
  if (f == 0) return a;
  const uint32_t b = track[k + 1].c;
  // Rounded half up and clamped (a time before the first key
  // extrapolates): above 0 the conversion's truncation is the floor.
  auto channel = [f](uint32_t ka, uint32_t kb, int s)
  {
    // Going from 10 to 20 at 0.25 gives 12.5, plus 0.5 is 13.
    const float ca = float((ka >> s) & 0xFF), cb = float((kb >> s) & 0xFF);
    const float c = ca + f * (cb - ca) + 0.5f;
    return (c >= 255.f ? 255u : c > 0.f ? uint32_t(c) : 0u) << s;
  };
  return channel(a, b, 0) | channel(a, b, 8) | channel(a, b, 16) | channel(a, b, 24);
}

Point3 scaled_unit(const Point3 &v, float k)
{
  const float l2 = v.lengthSq();
  // A vector too short to have a direction becomes zero rather than being divided by almost
  // nothing.
  return l2 > TINY_SQ ? v * (k / sqrtf(l2)) : Point3{0, 0, 0};
}
} // namespace

bool register_baked_scripted_fx_factory()
{
  return register_effect_factory(&baked_factory);
}

BakedScriptedEffect::BakedScriptedEffect(const BakedScriptedEffect &o)
    : BaseEffectObject(o), tm(o.tm), scale(o.scale), colorMult(o.colorMult), objects(o.objects), shaderIds(o.shaderIds),
      meshes(o.meshes), time(o.time)
{
  // The copied ids are plain numbers, and the clone's destructor releases them slot by slot, so
  // the clone takes a reference for each slot, repeated ids included.
  for (const FxObject &ob : objects)
    for (int id : ob.textures)
      if (tex_id_valid(id)) acquire_managed_tex(id);
}

BakedScriptedEffect::~BakedScriptedEffect()
{
  releaseTextures();
}

void BakedScriptedEffect::releaseTextures()
{
  for (FxObject &ob : objects)
    for (int &id : ob.textures)
    {
      if (tex_id_valid(id)) release_managed_tex(id);
      // Marks the slot as empty, so a later release skips it.
      id = -1;
    }
}

BakedScriptedEffect *BakedScriptedEffect::clone()
{
  return new BakedScriptedEffect(*this);
}

// Builds the effect in locals and moves it into place at the end, so a refused blob leaves the
// objects, meshes and time as they were. From the object section on, resolved references are held
// as well, and each failing exit has to give them back.
bool BakedScriptedEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "BakedScriptedFx");
  if (!FX_BLOB_VERSION(rd, 2) || !FX_BLOB_VERSION(rd, 1)) return false;

  // Names first, registered only once the whole blob has read well.
  int count = 0;
  if (!rd.readCount(2, count)) return false;
  std::vector<std::string> names(count);
  for (std::string &nm : names)
  {
    uint8_t l = 0;
    if (!rd.readBytes(&l, 1)) return false;
    // A name is a length byte, its characters and one more byte. The characters are copied only if
    // that many are left, before skip moves past them.
    nm.assign(rd.pos(), rd.left() >= l ? l : 0);
    if (!rd.skip(l) || !rd.skip(1)) return false;
  }

  if (!FX_BLOB_VERSION(rd, 1) || !rd.readCount(8, count)) return false;
  std::vector<Mesh> ms(count);
  for (Mesh &m : ms)
  {
    const int nv = rd.readInt(), ni = rd.readInt();
    if (!rd.ok()) return false;
    if (nv < 0 || nv > MAX_MESH_VERTS || ni < 0) return rd.fail("bad mesh vertex or index count");
    // Tested before the resizes, so a wrong count cannot ask for huge arrays, and in 64 bits, so
    // the sum cannot overflow. 100 vertices and 300 indices need 2800 + 1200 = 4000 bytes.
    if ((int64_t)nv * 28 + (int64_t)ni * 4 > rd.left()) return rd.fail("mesh past the end");
    m.verts.resize(nv);
    m.indices.resize(ni);
    if (nv) rd.readBytes(m.verts.data(), nv * 28);
    if (ni) rd.readBytes(m.indices.data(), ni * 4);
    // The one range check the indices get: render uses them without testing.
    for (int32_t i : m.indices)
      if (i < 0 || i >= nv) return rd.fail("mesh index past its vertices");
  }

  // The smallest object is 48 bytes, which is its twelve leading fields with four empty tracks.
  if (!FX_BLOB_VERSION(rd, 2) || !rd.readCount(48, count)) return false;
  std::vector<FxObject> obs(count);
  std::vector<void *> refs;
  // Failures inside the loop break instead of returning, so that the references gathered so far
  // are given back below.
  bool good = true;
  for (FxObject &ob : obs)
  {
    ob.shader = rd.readInt();
    ob.mesh = rd.readInt();
    // Four entries an object, in order, so texture s of object o is refs[o * 4 + s].
    for (int s = 0; s < 4; s++) refs.push_back(rd.readRef(cb));
    ob.startTime = rd.readReal();
    ob.endTime = rd.readReal();
    int n[4];
    for (int &c : n) c = rd.readInt();
    if (!rd.ok())
    {
      good = false;
      break;
    }
    const int sh = ob.shader & 0xFF;
    // The low byte picks a standard shader, or from STD_SHADERS on a name of this blob. Mesh -1 is
    // valid and means a plain quad.
    if (sh >= STD_SHADERS + (int)names.size() || ob.mesh < -1 || ob.mesh >= (int)ms.size())
    {
      good = rd.fail("shader or mesh number out of range");
      break;
    }
    // The negative counts go first, as one could otherwise cancel out another in the sum of key
    // sizes.
    if (n[0] < 0 || n[1] < 0 || n[2] < 0 || n[3] < 0 ||
        (int64_t)n[0] * 16 + (int64_t)n[1] * 20 + (int64_t)n[2] * 16 + (int64_t)n[3] * 8 > rd.left())
    {
      good = rd.fail("key tracks past the end");
      break;
    }
    read_track(rd, ob.posTrack, n[0]);
    read_track(rd, ob.rotTrack, n[1]);
    read_track(rd, ob.sclTrack, n[2]);
    read_track(rd, ob.colorTrack, n[3]);
    // An empty track gets one neutral key: no offset, no turn, scale 1, opaque white. The
    // interpolation reads the key at the cursor without testing for an empty track.
    if (ob.posTrack.empty()) ob.posTrack.push_back({0, 0, 0, ob.startTime});
    if (ob.rotTrack.empty()) ob.rotTrack.push_back({0, 0, 0, 1, ob.startTime});
    if (ob.sclTrack.empty()) ob.sclTrack.push_back({1, 1, 1, ob.startTime});
    if (ob.colorTrack.empty()) ob.colorTrack.push_back({0xFFFFFFFFu, ob.startTime});
  }
  if (!good || !rd.ok())
  {
    for (void *r : refs) give_back(r);
    return false;
  }

  // A class the shaders lack refuses the blob rather than ending the program.
  for (const std::string &nm : names)
    if (!shaderbindump::shBinDump.findShaderClass(nm.c_str()))
    {
      for (void *r : refs) give_back(r);
      return rd.fail("shader class missing from the shaders");
    }
  std::vector<int> ids(names.size());
  for (size_t i = 0; i < names.size(); i++)
  {
    // Runs after the names were checked above, so a blob with an unknown class registers none of
    // its shaders.
    ids[i] = EffectsInterface::registerStdParticleCustomShader(names[i].c_str(), false);
    if (ids[i] < 0 || ids[i] > 0xFF)
    {
      for (void *r : refs) give_back(r);
      return rd.fail("shader id does not fit in 8 bits");
    }
  }
  for (size_t o = 0; o < obs.size(); o++)
  {
    FxObject &ob = obs[o];
    const int sh = ob.shader & 0xFF;
    // Swaps the blob's own number for the registered id and keeps the higher bits. If the third
    // name was registered as 40, a low byte of STD_SHADERS + 2 becomes 40.
    if (sh >= STD_SHADERS) ob.shader = (ob.shader & ~0xFF) | (ids[sh - STD_SHADERS] & 0xFF);
    for (int s = 0; s < 4; s++) ob.textures[s] = take_tex(refs[o * 4 + s]);
  }

  // The new references are already held at this point, so a texture used by both the old and the
  // new objects does not lose its last one in between.
  releaseTextures();
  objects = std::move(obs);
  meshes = std::move(ms);
  shaderIds = std::move(ids);
  // The clock restarts together with the new objects' cursors; the cursors cannot move back, so
  // the two must be reset as a pair.
  time = 0;
  return true;
}

void BakedScriptedEffect::setParam(unsigned id, void *value)
{
  if (id == FX_PARAM_TM)
  {
    tm = *(const TMatrix *)value;
    scale = tm.getcol(0).length();
  }
  else if (id == FX_PARAM_COLOR_MULT)
    colorMult = *(const Color3 *)value;
}

// The matrix is copied out but null is returned; for the colour the caller's pointer comes back. A
// null value is accepted for both.
void *BakedScriptedEffect::getParam(unsigned id, void *value)
{
  if (id == FX_PARAM_TM)
  {
    if (value) memcpy(value, &tm, sizeof(tm));
    return nullptr;
  }
  if (id == FX_PARAM_COLOR_MULT && value)
  {
    memcpy(value, &colorMult, sizeof(colorMult));
    return value;
  }
  return nullptr;
}

void BakedScriptedEffect::update(float dt)
{
  time += dt;
  for (FxObject &ob : objects)
  {
    // An object that has not started keeps its cursors; once it starts, they catch up over as many
    // keys as needed in one update.
    if (ob.startTime > time) continue;
    advance_cursor(ob.posTrack, ob.cursors[0], time);
    advance_cursor(ob.rotTrack, ob.cursors[1], time);
    advance_cursor(ob.sclTrack, ob.cursors[2], time);
    advance_cursor(ob.colorTrack, ob.cursors[3], time);
  }
}

namespace
{
// The blend itself, inlined into the per-object placement.
__attribute__((always_inline)) inline void blend_rotation(const BakedScriptedEffect::RotKey &a,
                                                          const BakedScriptedEffect::RotKey &b, float f, float q[4])
{
  // The dot product tells how far apart the two rotations are, and its sign whether they lie on
  // opposite halves of the sphere.
  const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // Plain blending turns faster in the middle of a wide arc. The term g grows with the angle and
  // bends the fraction to even out the speed: with d = 0, a fraction of 0.25 becomes about 0.305,
  // while 0.5 stays 0.5.
  float g = 1.f - 0.8227969f * fabsf(d);
  g = 0.5854922f * g * g;
  float fc;
  if (f <= 0.5f)
    fc = f * (1.f + g + g * f * (2.f * f - 3.f));
  else
  {
    // The second half mirrors the first, so f = 1 gives exactly b.
    const float e = 1.f - f;
    fc = 1.f - e * (1.f + g + g * e * (2.f * e - 3.f));
  }
  // q and -q are the same rotation, so a negative dot product flips b to take the shorter way
  // round.
  const float kb = d < 0 ? -fc : fc, ka = 1.f - fc;
  q[0] = ka * a.x + kb * b.x;
  q[1] = ka * a.y + kb * b.y;
  q[2] = ka * a.z + kb * b.z;
  q[3] = ka * a.w + kb * b.w;
  const float l2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // A sum of zero length is left as zeros, which place_object reads as no rotation.
  if (l2 > 0)
  {
    const float k = 1.f / sqrtf(l2);
    for (int i = 0; i < 4; i++) q[i] *= k;
  }
}
} // namespace

void BakedScriptedEffect::blendRotation(const RotKey &a, const RotKey &b, float f, float q[4])
{
  blend_rotation(a, b, f, q);
}

namespace
{
// The placement itself, inlined into the drawing loop.
__attribute__((always_inline)) inline bool place_object(const BakedScriptedEffect &e, const BakedScriptedEffect::FxObject &ob,
                                                        BakedScriptedEffect::Frame &out, bool with_z)
{
  // Both ends count as visible. Written as a negation so that a NaN time hides the object.
  if (!(ob.startTime <= e.time && e.time <= ob.endTime)) return false;
  // The cursors must already stand at e.time, which update sees to.
  const Point3 pos = lerp_key(ob.posTrack, ob.cursors[0], e.time);
  const Point3 scl = lerp_key(ob.sclTrack, ob.cursors[2], e.time);
  const E3DCOLOR color{lerp_color(ob.colorTrack, ob.cursors[3], e.time)};
  float q[4];
  {
    const int k = ob.cursors[1];
    const BakedScriptedEffect::RotKey &a = ob.rotTrack[k];
    // Blends only across an interval that has a length; otherwise the key is taken as stored,
    // without being normalized.
    if (k + 1 < (int)ob.rotTrack.size() && ob.rotTrack[k + 1].t > a.t)
      blend_rotation(a, ob.rotTrack[k + 1], key_frac(ob.rotTrack, k, e.time), q);
    else
      q[0] = a.x, q[1] = a.y, q[2] = a.z, q[3] = a.w;
  }
  Point3 X, Y, Z{0, 0, 0};
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  if (x == 0 && y == 0 && z == 0 && w == 0)
    X = {scl.x, 0, 0}, Y = {0, scl.y, 0}, Z = {0, 0, scl.z};
  else
  {
    // The columns of the rotation matrix, each times its scale. A quarter turn about z (z = w =
    // 0.7071) gives X = (0, 1, 0) at scale 1.
    X = Point3{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)} * scl.x;
    Y = Point3{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)} * scl.y;
    if (with_z) Z = Point3{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)} * scl.z;
  }
  // The position takes the whole placement. Below, a matrix % a vector turns without translation,
  // and a vector % a vector is the cross product.
  const Point3 P = e.tm * pos;
  switch (ob.shader & BakedScriptedEffect::FACING_MASK)
  {
    case BakedScriptedEffect::FACING_CAMERA:
      // The object's axes are taken as lying in view space, so the effect's matrix adds its scale
      // here but not its rotation.
      X = (grs_cur_view.itm % X) * e.scale;
      Y = (grs_cur_view.itm % Y) * e.scale;
      if (with_z) Z = (grs_cur_view.itm % Z) * e.scale;
      break;
    case BakedScriptedEffect::FACING_UP_AXIS:
      Y = e.tm % Y;
      // X is square to both the y axis and the line of sight. The length of the cross product says
      // nothing about size, so it is set anew; looking straight along Y gives zero and the object
      // collapses.
      X = scaled_unit((P - grs_cur_view.pos) % Y, e.scale * scl.x);
      if (with_z) Z = scaled_unit(X % Y, e.scale * scl.z);
      break;
    default:
      X = e.tm % X;
      Y = e.tm % Y;
      if (with_z) Z = e.tm % Z;
      break;
  }
  out = {P, X, Y, Z, color};
  return true;
}
} // namespace

bool BakedScriptedEffect::placeObject(const FxObject &ob, Frame &out, bool with_z) const
{
  return place_object(*this, ob, out, with_z);
}

void BakedScriptedEffect::render(unsigned render_type)
{
  if (render_type != 2) return;
  DynShaderMeshBuf *buf = EffectsInterface::getStdRenderBuffer();
  EffectsInterface::startStdRender();
  Frame fr;
  // The selection of the object drawn last: the renderer caches it, so
  // repeating it is a no-op and is skipped.
  const FxObject *last = nullptr;
  for (const FxObject &ob : objects)
  {
    // A quad has no use for the z axis.
    if (!place_object(*this, ob, fr, ob.mesh >= 0)) continue;
    const Point3 &P = fr.pos, &X = fr.x, &Y = fr.y, &Z = fr.z;
    const E3DCOLOR color = fr.color;

    const int shaderId = ob.shader & 0xFF;
    // A refused selection leaves another shader current: then it is repeated.
    if (!last || (last->shader & 0xFF) != shaderId || memcmp(last->textures, ob.textures, sizeof(ob.textures)) != 0 ||
        EffectsInterface::getCurrentShaderId() != shaderId)
    {
      EffectsInterface::setStdParticleCustomShader(shaderId);
      for (int s = 0; s < 4; s++) EffectsInterface::setStdParticleTexture(ob.textures[s], s);
    }
    // Recorded even when there is no buffer, since the shader and textures were selected all the
    // same.
    last = &ob;
    if (!buf) continue;

    if (ob.mesh < 0)
    {
      // What addFaces would append, written in place.
      const Point3 hx = X * 0.5f, hy = Y * 0.5f;
      void *vp = nullptr;
      uint16_t *ip = nullptr;
      int base = 0;
      // Reserves room for four vertices and two triangles. If refused, this quad is dropped and
      // the loop goes on.
      if (!buf->fillRawFaces(&vp, 4, &ip, 2, base)) continue;
      Vertex *v = (Vertex *)vp;
      // X and Y span the full quad, so the corners lie half of each from the centre: with X = (2,
      // 0, 0) and Y = (0, 2, 0) this one is at (-1, 1).
      v[0] = {P - hx + hy, color, 0, 0, 0};
      v[1] = {P + hx + hy, color, 1, 0, 0};
      v[2] = {P - hx - hy, color, 0, 1, 0};
      v[3] = {P + hx - hy, color, 1, 1, 0};
      const uint16_t b = uint16_t(base);
      // Both triangles run the same way round, and base shifts them to where the vertices landed
      // in the shared buffer.
      ip[0] = b, ip[1] = b + 1, ip[2] = b + 2, ip[3] = b + 1, ip[4] = b + 3, ip[5] = b + 2;
      continue;
    }
    const Mesh &m = meshes[ob.mesh];
    // Only whole triangles are drawn: 7 indices make 2, and the last one is ignored.
    const int nv = (int)m.verts.size(), nf = (int)m.indices.size() / 3;
    if (nv == 0 || nf == 0) continue;
    if ((int)meshVerts.size() < nv) meshVerts.resize(nv);
    for (int i = 0; i < nv; i++)
    {
      const Vertex &s = m.verts[i];
      // The object's colour takes the place of the one stored in the mesh vertex; the texture
      // coordinates pass through.
      meshVerts[i] = {X * s.pos.x + Y * s.pos.y + Z * s.pos.z + P, color, s.u, s.v, s.w};
    }
    void *vp = nullptr;
    uint16_t *ip = nullptr;
    int base = 0;
    if (!buf->fillRawFaces(&vp, nv, &ip, nf, base)) continue;
    memcpy(vp, meshVerts.data(), nv * sizeof(Vertex));
    // Mesh indices count from 0, so each is moved by base: index 3 with a base of 100 becomes 103.
    for (int i = 0; i < nf * 3; i++) ip[i] = uint16_t((m.indices[i] & 0xFFFF) + base);
  }
  EffectsInterface::endStdRender();
}
