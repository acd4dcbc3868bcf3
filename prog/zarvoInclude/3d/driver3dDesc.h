// Driver3dDesc: the renderer-neutral description of the device's
// capabilities and limits, as d3d::get_driver_desc gives it. 31 words; the
// unnamed ones are kept for their place.
#pragma once

struct Driver3dDesc
{
  unsigned capsA; // DRV3D_CAPSA_* and further bits
  unsigned capsB; // DRV3D_CAPSB_* and further bits
  int reserved3[4];
  int minTexWidth, minTexHeight;
  int maxTexWidth, maxTexHeight;
  int minCubeSize, maxCubeSize;
  int minVolSize, maxVolSize;
  int reserved15[2];
  int maxPixelStages;
  int maxVertexStages;
  int reserved19[3];
  int maxVsConsts;
  int vsVersion;     // in the Direct3D 9 version-token encoding
  int reserved24[4]; // 65535, 65535, 0, 0 here
  int shaderLevels;
  int reserved29;
  int maxColorAttachments;
  int reserved31;
};

static_assert(sizeof(Driver3dDesc) == 31 * 4);

// Asked by a driver that enumerates devices and depth formats at start-up
// (the GL driver does not): whether a device is usable, which of two is
// better (-1 the first, +1 the second, 0 neither), and each depth format
// (true when it is taken as the best so far).
struct Driver3dInitCallback
{
  virtual bool validate_desc(Driver3dDesc &desc) = 0;
  virtual int compare_desc(Driver3dDesc &a, Driver3dDesc &b) = 0;
  virtual void start_zbuf_enum() = 0;
  virtual bool zbuf_enum(int format, int depth_bits) = 0;

protected:
  ~Driver3dInitCallback() = default;
};
