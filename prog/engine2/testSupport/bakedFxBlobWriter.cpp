// BakedScriptedFx blobs written field by field.
#include <testSupport/bakedFxBlobWriter.h>

namespace testsupport
{
// Writes three lists, shaders, meshes and objects, each opened by its version and element count.
Bytes baked_fx_blob(const BakedFxBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.shaderListVersion).i32((int32_t)d.shaders.size());
  Bytes name;
  for (const std::string &s : d.shaders)
  {
    // Length byte, characters, then a zero that the length leaves out: "ab" becomes 2, a, b, 0.
    // Names must stay within 255 characters to fit the byte.
    name.assign(1, (uint8_t)s.size());
    name.insert(name.end(), s.begin(), s.end());
    name.push_back(0);
    w.bytes(name);
  }
  // Names leave the fields unaligned; the writer packs without padding.
  w.version(d.meshListVersion).i32((int32_t)d.meshes.size());
  for (const BakedMeshDesc &m : d.meshes)
  {
    // Both counts come before the vertices, so the index count is known ahead of either array.
    w.i32((int32_t)m.verts.size()).i32((int32_t)m.indices.size());
    for (const BakedVertexDesc &v : m.verts) w.f32(v.x).f32(v.y).f32(v.z).u32(v.color).f32(v.u).f32(v.v).f32(v.w);
    for (int32_t i : m.indices) w.i32(i);
  }
  w.version(d.objectListVersion).i32((int32_t)d.objects.size());
  for (const BakedObjectDesc &o : d.objects)
  {
    w.i32(o.shader).i32(o.mesh);
    for (int32_t t : o.textures) w.ref(t);
    w.f32(o.startTime).f32(o.endTime);
    // All four key counts stand together, ahead of the four tracks. Position and scale keys take
    // four floats, rotation keys five, and colour keys a packed colour and a time.
    w.i32((int32_t)o.pos.size()).i32((int32_t)o.rot.size()).i32((int32_t)o.scale.size()).i32((int32_t)o.color.size());
    for (const BakedPosKeyDesc &k : o.pos) w.f32(k.x).f32(k.y).f32(k.z).f32(k.t);
    for (const BakedRotKeyDesc &k : o.rot) w.f32(k.x).f32(k.y).f32(k.z).f32(k.w).f32(k.t);
    for (const BakedPosKeyDesc &k : o.scale) w.f32(k.x).f32(k.y).f32(k.z).f32(k.t);
    for (const BakedColorKeyDesc &k : o.color) w.u32(k.c).f32(k.t);
  }
  return w.data();
}
} // namespace testsupport
