// The view of the flare tests: the camera at the origin looking along +z,
// a perspective of scale 1 whose clip w is the depth.
#pragma once

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <math/matrix.h>

inline void flare_test_view()
{
  grs_cur_view.itm = grs_cur_view.tm = TMatrix::IDENT;
  grs_cur_view.pos = {0, 0, 0};
  TMatrix4 proj = TMatrix4::ZERO;
  proj.m[0][0] = proj.m[1][1] = 1;
  proj.m[2][2] = 0.001f, proj.m[2][3] = 1, proj.m[3][2] = 0.1f;
  d3d::settm(TM_PROJ, &proj);
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_WORLD, TMatrix::IDENT);
}
