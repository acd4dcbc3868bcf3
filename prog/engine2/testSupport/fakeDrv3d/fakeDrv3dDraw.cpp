// The fake driver's view and target queries for the layers above it: they
// answer the fake's one back buffer (1280 x 720, pixel aspect 1) and the
// last viewport set, and are not recorded.
#include <testSupport/fakeDrv3d.h>

#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>

#include "fakeRecord.h"

// Keeps one render target state for the whole process, starting as the back buffer with its depth,
// and answers target queries from it and view queries from what setview stored. Setting a slot
// updates its texture and the mask of used targets together, while setting a whole target replaces
// the state.
Driver3dRenderTarget back_buffer_target();

bool d3d::getview(int &x, int &y, int &w, int &h, float &minz, float &maxz)
{
  const fake_d3d::View &v = fake_d3d::view;
  x = v.x, y = v.y, w = v.w, h = v.h, minz = v.minz, maxz = v.maxz;
  return true;
}

Driver3dRenderTarget &fake_d3d::render_target()
{
  // Built on first use, so it is ready whichever file asks for it first.
  static Driver3dRenderTarget rt = back_buffer_target();
  return rt;
}

Driver3dRenderTarget back_buffer_target()
{
  Driver3dRenderTarget rt = {};
  rt.usedMask = 1 | Driver3dRenderTarget::DEPTH; // the back buffer with its depth
  return rt;
}

void d3d::get_render_target(Driver3dRenderTarget &out)
{
  out = fake_d3d::render_target();
}

bool d3d::set_render_target(int slot, Texture *t, int level, bool use_bb_depth)
{
  if (fake_d3d_internal::record("set_render_target", "set_render_target(%d, %s, %d)", slot, fake_d3d_internal::tex_name(t),
                                level))
    return false;
  if (slot < 0 || slot >= Driver3dRenderTarget::MAX_SIMRT) return false;
  Driver3dRenderTarget &rt = fake_d3d::render_target();
  rt.colorTargets[slot] = {t, (uint8_t)level, 0};
  // Clearing a slot drops its bit, except for slot 0, which stays in use and then means the back
  // buffer.
  if (t)
    rt.usedMask |= 1u << slot;
  else if (slot)
    rt.usedMask &= ~(1u << slot);
  // A texture in slot 0 drops the depth bit unless the caller asks to keep the back buffer's
  // depth. Other slots leave that bit alone.
  if (slot == 0 && !use_bb_depth && t) rt.usedMask &= ~(uint32_t)Driver3dRenderTarget::DEPTH;
  return true;
}

bool d3d::set_render_target(const Driver3dRenderTarget &rt)
{
  const BaseTexture *t = rt.isColorUsed(0) ? rt.colorTargets[0].texture : nullptr;
  fake_d3d_internal::record("set_render_target", "set_render_target(rt %s)",
                            rt.isColorUsed(0) && !t ? "bb" : fake_d3d_internal::tex_name((BaseTexture *)t));
  fake_d3d::render_target() = rt;
  return true;
}

bool d3d::get_render_target_size(int &w, int &h, BaseTexture *t, int)
{
  // Sizes are answered only for the back buffer; with a texture, w and h are not written.
  if (t) return false;
  return get_target_size(w, h);
}

float d3d::get_pixel_aspect_ratio(bool)
{
  return 1.0f;
}
