// The minimal render element: binds a vertex buffer (and an index buffer)
// with its declaration and draws it through a shader element.
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <3d/drv3d.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>

namespace
{
// A failed bind: logged during a device reset, fatal otherwise.
void check(bool ok)
{
  if (ok) return;
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}
} // namespace

void dynrender::RElem::render(bool indexed, int extra)
{
  bool bad = false;
  if (!vb) ZAR_ASSERT_FAIL("vb"), bad = true;
  if (vDecl == -1) ZAR_ASSERT_FAIL("vDecl != BAD_VDECL"), bad = true;
  if (!shElem) ZAR_ASSERT_FAIL("shElem"), bad = true;
  if (stride < 0) ZAR_ASSERT_FAIL("stride >= 0"), bad = true;
  if (bad) return; // nothing to draw with
  const bool with_ib = indexed && ib;
  if (with_ib) check(d3d::setind(ib, extra));
  check(d3d::setvdecl(vDecl));
  check(d3d::setvsrc_ex(0, vb, 0, stride));
  if (with_ib)
    shElem->render(firstVert, numVert, firstIndex, numPrim, extra, PRIM_TRILIST);
  else
    shElem->render(firstVert, 0, -1, numPrim, 0, PRIM_TRILIST);
}
