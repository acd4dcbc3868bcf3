// The particle count of a FlowPs parameter blob, read the way the load
// reaches it, for targets that skip blobs asking for more particles than the
// fuzzer's memory holds.
#pragma once

#include <commonFx/cubicCurve.h>
#include <commonFx/fxBlobReader.h>

#include <stddef.h>

namespace zfuzz
{
// -1 when the blob ends or breaks before the count.
inline int flow_ps_particle_count(const char *data, size_t size)
{
  FxBlobReader rd(data, (int)size, "fuzz");
  CubicCurveSampler c;
  rd.skip(4 * 8); // class and settings versions, frames, colour version, base colour, two brightnesses
  for (int i = 0; i < 4 && rd.ok(); i++) c.load(rd);
  rd.skip(4 * 3);
  if (rd.ok()) c.load(rd);
  rd.skip(4 * 14);
  const int n = rd.readInt();
  return rd.ok() ? n : -1;
}
} // namespace zfuzz
