// The running draw statistics the driver counts into and the frame profiler
// reads and resets per frame.
#pragma once

#include <stdint.h>

struct DrawStatSingle
{
  int32_t renderTargetChanges; // framebuffer-object applications
  int32_t bufferLocks;         // mappings of mutable buffer storage
  int32_t reserved2;
  int32_t textureLocks; // uploading 2D unlocks and read-back mappings
  int32_t drawCalls;
  int32_t instances;
  int32_t vsProgramChanges;
  int32_t psProgramChanges;
  int32_t vsConstUploads;
  int32_t psConstUploads;
  int32_t reserved10;
  int64_t primitives; // times the instances
};

namespace Stat3D
{
extern DrawStatSingle g_draw_stat;
} // namespace Stat3D
