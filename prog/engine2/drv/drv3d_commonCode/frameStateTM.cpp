// Transforms of the frame state and the d3d transform calls.
#include "frameStateTM.h"

#include <glStates.h>

#include <kernel/assertion.h>

#include <initializer_list>
#include <math.h>
#include <string.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace drv3d_gl3
{
namespace
{
mat44f identity44()
{
  return mat44f::from(TMatrix4::IDENT);
}

// Widens a 4x3 matrix by adding 0, 0, 0, 1 as the fourth element of its rows. Vectors multiply
// from the left here, so the translation is in the last row, held in col3.
mat44f from43(const TMatrix &m)
{
  mat44f r;
  float *d = &r.col0.x;
  for (int i = 0; i < 4; i++)
  {
    d[i * 4 + 0] = m.m[i][0], d[i * 4 + 1] = m.m[i][1], d[i * 4 + 2] = m.m[i][2];
    d[i * 4 + 3] = i == 3 ? 1.f : 0.f;
  }
  return r;
}

// Drops the fourth element of each row, so a projective matrix does not survive the trip.
void to43(const mat44f &m, TMatrix &out)
{
  const float *s = &m.col0.x;
  for (int i = 0; i < 4; i++) out.m[i][0] = s[i * 4 + 0], out.m[i][1] = s[i * 4 + 1], out.m[i][2] = s[i * 4 + 2];
}

// Adds the absolute values of the first three rows per component and leaves out the translation
// row. This is how far each output coordinate can move when x, y and z range over -1..1: x
// elements 1, -2 and 3 give 6.
vec4f abs_rows(const mat44f &g)
{
  const vec4f *r = &g.col0;
  return {fabsf(r[0].x) + fabsf(r[1].x) + fabsf(r[2].x), fabsf(r[0].y) + fabsf(r[1].y) + fabsf(r[2].y),
          fabsf(r[0].z) + fabsf(r[1].z) + fabsf(r[2].z), fabsf(r[0].w) + fabsf(r[1].w) + fabsf(r[2].w)};
}

// A reciprocal estimate refined by one Newton-Raphson step, as the vector
// unit gives it.
float fast_rcp(float d)
{
#if defined(__SSE__)
  float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d)));
#else
  float r = 1.f / d;
#endif
  // The step squares the relative error: for d = 2 an estimate of 0.49 becomes 0.98 - 0.4802 =
  // 0.4998. d must not be zero, which would give NaN.
  return r + r - r * r * d;
}

struct V3
{
  float x, y, z;
};
V3 cross(V3 a, V3 b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(V3 a, V3 b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
} // namespace

// out = a * b, which applies a first and then b to a row vector. The result is gathered in r, so
// out may be the same matrix as a or b.
void mul44(const mat44f &a, const mat44f &b, mat44f &out)
{
  const vec4f *ar = &a.col0, *br = &b.col0;
  vec4f r[4];
  for (int i = 0; i < 4; i++)
  {
    const float *ai = &ar[i].x;
    float acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; j++)
    {
      const float *bj = &br[j].x;
      for (int k = 0; k < 4; k++) acc[k] += ai[j] * bj[k];
    }
    r[i] = {acc[0], acc[1], acc[2], acc[3]};
  }
  memcpy((void *)&out, r, sizeof(r));
}

// Takes the fourth elements of m's rows to be 0, 0, 0, 1 without reading them. Scale and shear are
// handled, but the 3x3 part must have a non-zero determinant.
void inverse_affine(const mat44f &m, mat44f &out)
{
  const vec4f *r = &m.col0;
  V3 a = {r[0].x, r[0].y, r[0].z}, b = {r[1].x, r[1].y, r[1].z}, c = {r[2].x, r[2].y, r[2].z};
  V3 t = {r[3].x, r[3].y, r[3].z};
  // Columns of the inverse are the cross products of the rows over the determinant.
  V3 bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
  float inv = fast_rcp(dot(a, bc));
  vec4f o[4];
  o[0] = {bc.x * inv, ca.x * inv, ab.x * inv, 0};
  o[1] = {bc.y * inv, ca.y * inv, ab.y * inv, 0};
  o[2] = {bc.z * inv, ca.z * inv, ab.z * inv, 0};
  // The translation is negated and carried through the inverted 3x3 part: a scale of 2 with x
  // translation 6 gives a scale of 0.5 with translation -3.
  o[3] = {-(t.x * o[0].x + t.y * o[1].x + t.z * o[2].x), -(t.x * o[0].y + t.y * o[1].y + t.z * o[2].y),
          -(t.x * o[0].z + t.y * o[1].z + t.z * o[2].z), 1};
  memcpy((void *)&out, o, sizeof(o));
}

void FrameStateTM::initTM()
{
  for (mat44f &m : tm) m = identity44();
  globtmAbs = {1, 1, 1, 1};
  persp = {};
  // The product flags start clear, so the first read computes the products.
  tmFlags = TMF_WORLD_IDENT;
}

// Stores an input matrix and marks as stale what depends on it; nothing is multiplied until a
// getter asks. TMF_WORLD_IDENT is left to the d3d::settm overloads, which must update it after
// this call.
void FrameStateTM::setTM(int which, const mat44f &m)
{
  switch (which)
  {
    case TM_WORLD:
      tmFlags &= ~(TMF_PRODUCTS | TMF_VIEW2LOCAL);
      break;
    case TM_VIEW:
      tmFlags &= ~(TMF_PRODUCTS | TMF_VIEW2LOCAL);
      break;
    case TM_PROJ:
      // The view-to-local matrix does not involve the projection and stays valid, but the cached
      // perspective parameters no longer describe it.
      tmFlags &= ~(TMF_PRODUCTS | TMF_PERSP);
      break;
    default:
      ZAR_ASSERTF_RETURN(0, , "settm(%d) is not allowed", which);
  }
  tm[which] = m;
}

void FrameStateTM::updateProducts()
{
  if (tmFlags & TMF_PRODUCTS) return;
  // The order matters: the global product is built from the local-to-view product just computed.
  mul44(tm[TM_WORLD], tm[TM_VIEW], tm[TM_LOCAL2VIEW]);
  mul44(tm[TM_LOCAL2VIEW], tm[TM_PROJ], tm[TM_GLOBAL]);
  globtmAbs = abs_rows(tm[TM_GLOBAL]);
  tmFlags |= TMF_PRODUCTS;
}

void FrameStateTM::updateView2Local()
{
  if (tmFlags & TMF_VIEW2LOCAL) return;
  mat44f iw, iv;
  inverse_affine(tm[TM_WORLD], iw);
  inverse_affine(tm[TM_VIEW], iv);
  // The inverse of world * view is inverse(view) * inverse(world), hence the swapped order.
  mul44(iv, iw, tm[TM_VIEW2LOCAL]);
  tmFlags |= TMF_VIEW2LOCAL;
}

const mat44f &FrameStateTM::getTM(int which)
{
  // The unsigned cast also catches negative values, which become huge.
  if ((uint32_t)which >= TM__NUM) [[unlikely]]
  {
    zar_assertion_failed_args(false, __FILE__, __LINE__, "gettm_cref", "(uint32_t)which < TM__NUM", "gettm(%d)", which)
        ? zar_assertion_stop()
        : (void)0;
    return tm[TM_WORLD];
  }
  if (which == TM_LOCAL2VIEW || which == 5)
    updateProducts();
  else if (which == TM_VIEW2LOCAL)
    updateView2Local();
  // The reference points into the state itself, so later changes show through it; copy the matrix
  // to keep it.
  return tm[which];
}

void FrameStateTM::setGlobTM(const mat44f &m)
{
  tm[TM_GLOBAL] = m;
  globtmAbs = abs_rows(m);
  // Marking the products valid stops updateProducts from overwriting this matrix. It lasts until
  // world, view or projection is next set.
  tmFlags = (tmFlags & ~TMF_PERSP) | TMF_PRODUCTS;
}

void FrameStateTM::setPersp(const Driver3dPerspective &p)
{
  persp = p;
  long double zn = p.zNear, zf = p.zFar;
  // Depth is reversed: near maps to 1 and far to 0. With zNear 1 and zFar 5, q = -0.25 and r =
  // 1.25, so z = 1 gives 1 / 1 and z = 5 gives 0 / 5. The two distances must differ.
  float q = (float)(zn / (zn - zf)), r = (float)(zn * zf / (zf - zn));
  vec4f rows[4] = {{p.xScale, 0, 0, 0}, {0, p.yScale, 0, 0}, {p.xOffset, p.yOffset, q, 1}, {0, 0, r, 0}};
  memcpy((void *)&tm[TM_PROJ], rows, sizeof(rows));
  tmFlags = (tmFlags & ~TMF_PRODUCTS) | TMF_PERSP;
}

bool FrameStateTM::getPersp(Driver3dPerspective &p)
{
  // Parameters given to setPersp come back exactly, offsets included. Otherwise they are recovered
  // from the projection matrix.
  if (!(tmFlags & TMF_PERSP))
  {
    const float *m = &tm[TM_PROJ].col0.x;
    float a = m[0], b = m[5], q = m[10], r = m[14];
    // Element 11 must be 1, so that w is the view depth; an orthographic matrix fails here. On
    // failure p is left untouched.
    if (a == 0 || b == 0 || q == 0 || r == 0 || m[11] != 1) return false;
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15})
      if (m[i] != 0) return false;
    long double lq = q, lr = r;
    persp.xScale = a;
    persp.yScale = b;
    // Solves setPersp's two formulas backwards: q = -0.25 and r = 1.25 give 1.25 / 1.25 = 1 for
    // near and 1.25 / 0.25 = 5 for far.
    persp.zNear = (float)(lr / (1 - lq));
    persp.zFar = (float)(-lr / lq);
    persp.xOffset = persp.yOffset = 0;
    tmFlags |= TMF_PERSP;
  }
  p = persp;
  return true;
}
} // namespace drv3d_gl3

using drv3d_gl3::g_frameState;

bool d3d::settm(int which, const TMatrix4 *m)
{
  DRV3D_CHECK_RENDER_THREAD();
  ZAR_ASSERT_RETURN(m, true);
  if (which == TM_WORLD)
  {
    // Identity is recognised by address, not by value. Setting the shared constant again returns
    // early and keeps the computed products; an equal copy takes the full path.
    bool ident = m == &TMatrix4::IDENT;
    if (ident && (g_frameState.tmFlags & g_frameState.TMF_WORLD_IDENT)) return true;
    g_frameState.setTM(which, mat44f::from(*m));
    if (ident)
      g_frameState.tmFlags |= g_frameState.TMF_WORLD_IDENT;
    else
      g_frameState.tmFlags &= ~g_frameState.TMF_WORLD_IDENT;
    return true;
  }
  g_frameState.setTM(which, mat44f::from(*m));
  return true;
}

bool d3d::settm(int which, const TMatrix &m)
{
  DRV3D_CHECK_RENDER_THREAD();
  if (which == TM_WORLD)
  {
    bool ident = &m == &TMatrix::IDENT;
    if (ident && (g_frameState.tmFlags & g_frameState.TMF_WORLD_IDENT)) return true;
    g_frameState.setTM(which, drv3d_gl3::from43(m));
    if (ident)
      g_frameState.tmFlags |= g_frameState.TMF_WORLD_IDENT;
    else
      g_frameState.tmFlags &= ~g_frameState.TMF_WORLD_IDENT;
    return true;
  }
  g_frameState.setTM(which, drv3d_gl3::from43(m));
  return true;
}

void d3d::settm(int which, const mat44f &m)
{
  g_frameState.setTM(which, m);
  // There is no shared constant to compare with here, so the flag is dropped even if m holds an
  // identity.
  if (which == TM_WORLD) g_frameState.tmFlags &= ~g_frameState.TMF_WORLD_IDENT;
}

bool d3d::gettm(int which, TMatrix4 *out_m)
{
  ZAR_ASSERT_RETURN(out_m, true);
  *out_m = g_frameState.getTM(which).toTMatrix4();
  return true;
}

bool d3d::gettm(int which, TMatrix &out_m)
{
  drv3d_gl3::to43(g_frameState.getTM(which), out_m);
  return true;
}

void d3d::gettm(int which, mat44f &out_m)
{
  out_m = g_frameState.getTM(which);
}

const mat44f &d3d::gettm_cref(int which)
{
  return g_frameState.getTM(which);
}

void d3d::getm2vtm(TMatrix &out_m)
{
  g_frameState.updateProducts();
  drv3d_gl3::to43(g_frameState.tm[TM_LOCAL2VIEW], out_m);
}

void d3d::getglobtm(TMatrix4 &m, float *abs)
{
  // Brings globtmAbs up to date too, so the matrix and abs belong together.
  g_frameState.updateProducts();
  m = g_frameState.tm[g_frameState.TM_GLOBAL].toTMatrix4();
  if (abs) memcpy(abs, &g_frameState.globtmAbs, sizeof(float) * 4);
}

void d3d::getglobtm(mat44f &m, vec4f *abs)
{
  g_frameState.updateProducts();
  m = g_frameState.tm[g_frameState.TM_GLOBAL];
  if (abs) *abs = g_frameState.globtmAbs;
}

void d3d::setglobtm(TMatrix4 &m)
{
  g_frameState.setGlobTM(mat44f::from(m));
}

void d3d::setglobtm(const mat44f &m)
{
  g_frameState.setGlobTM(m);
}

bool d3d::setpersp(const Driver3dPerspective &p)
{
  DRV3D_CHECK_RENDER_THREAD();
  g_frameState.setPersp(p);
  return true;
}

bool d3d::getpersp(Driver3dPerspective &p)
{
  return g_frameState.getPersp(p);
}
