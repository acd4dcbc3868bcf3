// The fake driver's view and target queries for the layers above it: they
// answer the fake's one back buffer (1280 x 720, pixel aspect 1) and the
// last viewport set, and are not recorded.
#include <testSupport/fakeDrv3d.h>

#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>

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
