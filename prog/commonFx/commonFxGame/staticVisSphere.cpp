// The fixed visibility sphere.
#include <commonFx/fxBlobReader.h>
#include <commonFx/staticVisSphere.h>

// Reads a centre and radius into locals and commits them together once all reads succeed; the
// pointer overload wraps raw bytes in a reader and calls this one.
bool StaticVisSphere::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, VERSION)) return false;
  Point3 c;
  c.x = rd.readReal();
  c.y = rd.readReal();
  c.z = rd.readReal();
  const float r = rd.readReal();
  if (!rd.ok()) return false;
  center = c;
  radius = r;
  return true;
}

bool StaticVisSphere::load(const char *&ptr, int len, BaseParamScriptLoadCB *)
{
  FxBlobReader rd(ptr, len, "StaticVisSphere");
  if (!load(rd)) return false;
  // The caller's pointer moves only after success.
  ptr += rd.offset();
  return true;
}
