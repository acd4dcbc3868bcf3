// CompoundPs blobs written field by field.
#include <testSupport/compoundPsBlobWriter.h>

namespace testsupport
{
Bytes compound_ps_blob(const CompoundPsBlobDesc &d)
{
  FxBlobWriter w;
  w.version(d.classVersion).version(d.paramsVersion);
  for (const CompoundPsSlotDesc &s : d.slots)
  {
    w.ref(s.fx);
    // Four vectors in this fixed order, so with the two times below a slot is a reference and 14
    // floats.
    for (const float *v : {s.offset, s.scale, s.rot, s.rotSpeed}) w.f32(v[0]).f32(v[1]).f32(v[2]);
    w.f32(s.delay).f32(s.emitDuration);
  }
  // The three zeros are fixed places in the layout that the description does not expose.
  w.flag(d.shareEmitter).f32(0).f32(0).f32(0);
  w.visSphere(d.sphere[0], d.sphere[1], d.sphere[2], d.sphere[3], d.sphereVersion);
  w.emitter(d.emitterRadius, 0, 0, 0, false, false, 0, d.emitterVersion);
  return w.data();
}
} // namespace testsupport
