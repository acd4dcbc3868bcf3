// CompoundPs blobs for tests, fuzz seeds and benchmarks, written field by
// field with FxBlobWriter: the two versions, eight 60-byte slots, the
// shared-emitter flag, three reserved floats, the visibility sphere and the
// standard emitter block (556 bytes in all).
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <array>

namespace testsupport
{
struct CompoundPsSlotDesc
{
  int fx = -1; // reference number; -1 for an empty slot
  float offset[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  float rot[3] = {0, 0, 0};
  float rotSpeed[3] = {0, 0, 0};
  float delay = 0, emitDuration = 0;
};

struct CompoundPsBlobDesc
{
  int classVersion = 2, paramsVersion = 8, sphereVersion = 1, emitterVersion = 2;
  std::array<CompoundPsSlotDesc, 8> slots;
  bool shareEmitter = false;
  float sphere[4] = {0, 0, 0, 1};
  float emitterRadius = 0;
};

Bytes compound_ps_blob(const CompoundPsBlobDesc &d);
} // namespace testsupport
