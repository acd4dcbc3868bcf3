// The fake driver's draws and the view queries of the layers above it: the
// draws are recorded like every other call; the queries answer the fake's one
// back buffer (1280 x 720, pixel aspect 1) and the last viewport set, and are
// not recorded.
#include <testSupport/fakeDrv3d.h>

#include "fakeRecord.h"

#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>

using namespace fake_d3d_internal;

bool d3d::draw(int prim, int start_vertex, int num_prims, int)
{
  return !record("draw", "draw(%d, %d, %d)", prim, start_vertex, num_prims);
}

bool d3d::drawind(int prim, int min_vertex, int num_vertices, int start_index, int num_prims, int base_vertex, int)
{
  return !record("drawind", "drawind(%d, %d, %d, %d, %d, %d)", prim, min_vertex, num_vertices, start_index, num_prims,
                 base_vertex);
}

bool d3d::getview(int &x, int &y, int &w, int &h, float &minz, float &maxz)
{
  const fake_d3d::View &v = fake_d3d::view;
  x = v.x, y = v.y, w = v.w, h = v.h, minz = v.minz, maxz = v.maxz;
  return true;
}

void d3d::get_render_target(Driver3dRenderTarget &out)
{
  out = {};
  out.usedMask = 1 | Driver3dRenderTarget::DEPTH; // the back buffer with its depth
}

bool d3d::get_render_target_size(int &w, int &h, BaseTexture *t, int)
{
  if (t) return false;
  return get_target_size(w, h);
}

float d3d::get_pixel_aspect_ratio(bool)
{
  return 1.0f;
}
