// ShellsPs blobs written field by field.
#include <testSupport/shellsPsBlobWriter.h>

namespace testsupport
{
Bytes shells_ps_blob(const ShellsPsBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.shellsVersion);
  w.i32(d.seed).f32(d.spread).f32(d.speed).f32(d.gravity).f32(d.restitution).f32(d.friction).f32(d.life);
  w.f32(d.unused1).f32(d.stepPeriod).f32(d.radius).ref(d.textureRef).f32(d.unused2).flag(d.unusedFlag);
  // Without a mesh the blob ends after the flag, with no zero counts in its place.
  if (!d.withMesh) return w.data();
  // With AUTO, 10 floats give a count of 2; an explicit count is written as given and need not
  // match the data that follows.
  w.i32(d.vertCount != d.AUTO ? d.vertCount : (int)(d.verts.size() / 5));
  w.i32(d.indexCount != d.AUTO ? d.indexCount : (int)d.indices.size());
  for (size_t i = 0; i + 5 <= d.verts.size(); i += 5)
    w.f32(d.verts[i]).f32(d.verts[i + 1]).f32(d.verts[i + 2]).u32(0).f32(d.verts[i + 3]).f32(d.verts[i + 4]).u32(0);
  for (int ix : d.indices) w.i32(ix);
  for (float f : d.normals) w.f32(f);
  return w.data();
}
} // namespace testsupport
