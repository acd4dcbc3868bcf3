// The fake driver's render states, transforms and draws: each setter and
// draw recorded with its arguments; transforms kept so that the global
// matrix reads back as world x view x projection.
#include "fakeRecord.h"

#include <testSupport/fakeDrv3d.h>

#include <3d/drv3d.h>
#include <math/mat44f.h>
#include <math/matrix.h>

#include <string.h>

using namespace fake_d3d_internal;

namespace
{
// Logs render states and draws without acting on them, and keeps one matrix for each transform
// slot. The settm overloads all end in the mat44f one, which stores the matrix, and the getters
// read or combine the stored slots. Functions that touch the slots call init_tms first, so a slot
// that was never set reads as identity. reset does not clear the matrices, so a test that depends
// on one has to set it.
mat44f tms[TM__NUM];
bool tms_inited = false;

void init_tms()
{
  // The fill must happen only once, or a later call would wipe the matrices that settm has stored.
  if (tms_inited) return;
  for (mat44f &m : tms) m = mat44f::from(TMatrix4::IDENT);
  tms_inited = true;
}

// Each element is a row of a times a column of b, so for row vectors a is applied first and b
// second.
TMatrix4 mul(const TMatrix4 &a, const TMatrix4 &b)
{
  TMatrix4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
    {
      float s = 0;
      for (int k = 0; k < 4; k++) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}
} // namespace

bool d3d::setablend(bool on)
{
  return !record("setablend", "setablend(%d)", (int)on);
}
bool d3d::setablend(int src, int dst)
{
  return !record("setablend", "setablend(%d, %d)", src, dst);
}
bool d3d::setsepablend(bool on)
{
  return !record("setsepablend", "setsepablend(%d)", (int)on);
}
bool d3d::setsepablend(int src, int dst)
{
  return !record("setsepablend", "setsepablend(%d, %d)", src, dst);
}
bool d3d::setzenable(bool on)
{
  return !record("setzenable", "setzenable(%d)", (int)on);
}
bool d3d::setzwrite(bool on)
{
  return !record("setzwrite", "setzwrite(%d)", (int)on);
}
bool d3d::setstencil(bool on)
{
  return !record("setstencil", "setstencil(%d)", (int)on);
}
bool d3d::setstencil(int cmp, unsigned ref)
{
  return !record("setstencil", "setstencil(%d, %u)", cmp, ref);
}
bool d3d::setstoper(int fail, int zfail, int pass)
{
  return !record("setstoper", "setstoper(%d, %d, %d)", fail, zfail, pass);
}
bool d3d::setcull(int cull)
{
  return !record("setcull", "setcull(%d)", cull);
}
float d3d::setdepthbias(float bias)
{
  record("setdepthbias", "setdepthbias(%g)", bias);
  // The bias is logged but not kept, so there is no earlier value to return.
  return 0;
}
float d3d::setslopedepthbias(float bias)
{
  record("setslopedepthbias", "setslopedepthbias(%g)", bias);
  return 0;
}
bool d3d::writemask(int mask)
{
  return !record("writemask", "writemask(0x%x)", (unsigned)mask);
}
bool d3d::setatest(bool on)
{
  return !record("setatest", "setatest(%d)", (int)on);
}
bool d3d::setatest(int cmp, unsigned ref)
{
  return !record("setatest", "setatest(%d, %u)", cmp, ref);
}
bool d3d::setatestfunc(int cmp, unsigned ref)
{
  return !record("setatestfunc", "setatestfunc(%d, %u)", cmp, ref);
}

bool d3d::draw(int prim, int start_vertex, int num_prims, int instances)
{
  return !record("draw", "draw(%d, %d, %d, %d)", prim, start_vertex, num_prims, instances);
}
bool d3d::dispatch(unsigned x, unsigned y, unsigned z)
{
  // record comes first, so a dispatch is logged even when compute is off and the call returns
  // false.
  return !record("dispatch", "dispatch(%u, %u, %u)", x, y, z) && fake_d3d::compute;
}
bool d3d::dispatch_indirect(Sbuffer *args, unsigned ofs)
{
  return !record("dispatch_indirect", "dispatch_indirect(%s, %u)", args ? "buffer" : "null", ofs) && fake_d3d::compute;
}
bool d3d::drawind(int prim, int min_vertex, int num_vertices, int start_index, int num_prims, int base_vertex, int instances)
{
  return !record("drawind", "drawind(%d, %d, %d, %d, %d, %d, %d)", prim, min_vertex, num_vertices, start_index, num_prims,
                 base_vertex, instances);
}

void d3d::settm(int which, const mat44f &m)
{
  init_tms();
  record("settm", "settm(%d)", which);
  // An index out of range is logged but stores nothing.
  if (which >= 0 && which < TM__NUM) tms[which] = m;
}
bool d3d::settm(int which, const TMatrix4 *m)
{
  // A null matrix counts as success and leaves both the slot and the log untouched.
  if (!m) return true;
  settm(which, mat44f::from(*m));
  return true;
}
// A 4x3 transform as the driver takes it: its four columns become rows,
// the last with 1.
bool d3d::settm(int which, const TMatrix &m)
{
  TMatrix4 t;
  // The translation ends up in the last row: a pure move by (1, 2, 3) gives three identity rows
  // and then 1, 2, 3, 1.
  for (int i = 0; i < 4; i++) t.m[i][0] = m.m[i][0], t.m[i][1] = m.m[i][1], t.m[i][2] = m.m[i][2], t.m[i][3] = i == 3 ? 1.f : 0.f;
  settm(which, mat44f::from(t));
  return true;
}
const mat44f &d3d::gettm_cref(int which)
{
  init_tms();
  record("gettm_cref", "gettm_cref(%d)", which);
  // A reference has to be returned, so an index out of range gives slot 0. The reference shows
  // later changes to its slot.
  return tms[which >= 0 && which < TM__NUM ? which : 0];
}
bool d3d::gettm(int which, TMatrix4 *out_m)
{
  init_tms();
  record("gettm", "gettm(%d)", which);
  // Unlike gettm_cref, a bad index is refused here, and the output is not written.
  if (!out_m || which < 0 || which >= TM__NUM) return false;
  *out_m = tms[which].toTMatrix4();
  return true;
}
// A perspective as the real driver tells it: scales on the diagonal, depth
// in the third column, 1 at [2][3] and nothing else.
bool d3d::getpersp(Driver3dPerspective &p)
{
  init_tms();
  record("getpersp", "getpersp");
  const TMatrix4 t = tms[TM_PROJ].toTMatrix4();
  const float a = t.m[0][0], b = t.m[1][1], q = t.m[2][2], r = t.m[3][2];
  // q is a divisor below, so zero has to be refused before that.
  if (a == 0 || b == 0 || q == 0 || r == 0 || t.m[2][3] != 1) return false;
  // Anything outside the expected places refuses the matrix, so an off-centre projection with a
  // value at [2][0] returns false and leaves p unwritten.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      if (i != j && !(i == 3 && j == 2) && !(i == 2 && j == 3) && t.m[i][j] != 0) return false;
  if (t.m[3][3] != 0) return false;
  // Depth is q + r / z, so the third value is the z where depth is 1 and the fourth the z where it
  // is 0. With q = -0.25 and r = 1.25 they are 1 and 5.
  p = {a, b, r / (1 - q), -r / q, 0, 0};
  return true;
}
void d3d::getglobtm(TMatrix4 &m, float *abs)
{
  init_tms();
  record("getglobtm", "getglobtm()");
  // The product is worked out at each call, so it follows the latest settm of any of the three
  // slots.
  m = mul(mul(tms[TM_WORLD].toTMatrix4(), tms[TM_VIEW].toTMatrix4()), tms[TM_PROJ].toTMatrix4());
  if (abs) memset(abs, 0, 4 * sizeof(float));
}
