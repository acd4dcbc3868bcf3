// The transforms of the frame state: world, view and projection as set, and
// the products the shaders read, computed on the first read after an input
// changed and cached until the next change. Nothing here calls GL; there is
// one set for the whole driver, used from the render thread.
#pragma once

#include <3d/drv3d.h>
#include <math/mat44f.h>

#include <stdint.h>

namespace drv3d_gl3
{
struct FrameStateTM
{
  enum
  {
    TM_GLOBAL = 6, // world x view x projection, reached only through the global-matrix calls
    TM_SLOTS = 7,
  };
  // tmFlags
  enum : uint32_t
  {
    TMF_PRODUCTS = 0x02, // local-to-view, global and globtmAbs are current
    TMF_PERSP = 0x04,    // persp describes the projection
    TMF_VIEW2LOCAL = 0x10,
    TMF_WORLD_IDENT = 0x20, // world last set from the identity constant
  };

  mat44f tm[TM_SLOTS];
  vec4f globtmAbs;
  Driver3dPerspective persp;
  uint32_t tmFlags;

  void initTM();
  void setTM(int which, const mat44f &m);
  const mat44f &getTM(int which);
  void updateProducts();
  void updateView2Local();
  void setGlobTM(const mat44f &m);
  void setPersp(const Driver3dPerspective &p);
  bool getPersp(Driver3dPerspective &p);
};

// a x b, row vectors (a applies first).
void mul44(const mat44f &a, const mat44f &b, mat44f &out);
// Inverse of an affine matrix (fourth column taken as 0, 0, 0, 1).
void inverse_affine(const mat44f &m, mat44f &out);
} // namespace drv3d_gl3
