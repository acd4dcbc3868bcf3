// The render-target request: its records, the target size it gives and the
// removal of a destroyed texture from it.
#include "glRt.h"

#include "glTex.h"

#include <linux_main.h>

#include <initializer_list>

namespace drv3d_gl3
{
namespace
{
RtRequest make_request()
{
  RtRequest r;
  r.reset();
  return r;
}
} // namespace

RtRequest nextRtState = make_request(), appliedRtState = make_request();
bool gl_requires_y_mirror_for_rt = false;

void get_rt_target_size(int &w, int &h)
{
  const Driver3dRenderTarget::Target *t = nullptr;
  if (nextRtState.isColorUsed(0) && nextRtState.colorTargets[0].texture)
    t = &nextRtState.colorTargets[0];
  else if (nextRtState.isDepthUsed() && nextRtState.depthTarget.texture)
    t = &nextRtState.depthTarget;
  if (!t)
  {
    w = scr_wd, h = scr_ht;
    return;
  }
  const TexDesc &d = get_base_tex(t->texture)->desc;
  w = d.wd >> t->level, h = d.ht >> t->level;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
}

void remove_texture_from_rt(BaseTexture *tex)
{
  for (RtRequest *r : {&nextRtState, &appliedRtState})
  {
    bool hit = false;
    for (Driver3dRenderTarget::Target &t : r->colorTargets)
      if (t.texture == tex) t = {}, hit = true;
    if (r->depthTarget.texture == tex) r->depthTarget = {}, hit = true;
    if (hit) r->changed = 0xFFFFFFFFu;
  }
}
} // namespace drv3d_gl3
