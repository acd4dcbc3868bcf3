// The animated-picture element: its frames from the styles, the frame that
// the time since creation selects, and the element sized by the frames.
#include <zaGUI/reAnimated.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>

#include <3d/picMgr.h>
#include <kernel/refTime.h>

#include <math.h>

namespace zagui
{
// A frame's size rounded to int; a picture sized from style texts may lie
// beyond int, where the plain conversion is undefined.
static int round_size(float v)
{
  v = floorf(v + 0.5f);
  if (!(v == v)) return 0;
  if (v >= 2147483648.f) return 2147483647;
  if (v <= -2147483648.f) return -2147483647 - 1;
  return (int)v;
}

RendElemAnimated::~RendElemAnimated()
{
  animTex.clear();
  for (int pid : animPic)
    if (pid != PictureManager::BAD_PICTUREID) PictureManager::free_picture(pid);
  animPic.reset();
  animTex.reset();
  // The shown frame holds no reference of its own.
  bgPic.texId = BAD_TEXTUREID;
  bgPic.picId = PictureManager::BAD_PICTUREID;
}

void RendElemAnimated::afterCreate(Object *o)
{
  startTime = ref_time_ticks();
  RendElemBase::afterCreate(o);
}

void RendElemAnimated::showFrame(int index)
{
  bgPic.texId = (TEXTUREID)animTex[index];
  bgPic.picId = animPic[index];
}

void RendElemAnimated::update(Object *o)
{
  IRenderElem::update(o);
  // The colour factor is not read: it stays 255.
  readFramesAndColors(o);
  // The tables may drop the frame shown: nothing may point into them meanwhile.
  bgPic.texId = BAD_TEXTUREID;
  bgPic.picId = PictureManager::BAD_PICTUREID;
  update_anim_texture(PROPID_BG_IMG, PROPID_BG_ANIM_FRAMES, PROPID_BG_ANIM_FPS, frames, fps, animTex, animPic, o->finalProps,
                      &bgPic.size);
  if (animPic.size()) showFrame(0);
  calcBgTexData(o);
}

bool RendElemAnimated::updateData(Object *o)
{
  bool res = RendElemBase::updateData(o);
  if (!(flags & FLAG_HEIGHT_GIVEN)) size.y = round_size(bgPic.size.y);
  if (!(flags & FLAG_WIDTH_GIVEN)) size.x = round_size(bgPic.size.x);
  return res;
}

int RendElemAnimated::frameAt(int64_t elapsed_usec) const
{
  // The tables' own length bounds the index, whatever frame count was asked.
  const int64_t n = animPic.size();
  if (n < 1 || fps <= 0 || elapsed_usec < 0) return 0;
  return (int)((elapsed_usec * fps / 1000000) % n);
}

void RendElemAnimated::renderBg(int alpha)
{
  if (animPic.size()) showFrame(frameAt(ref_time_delta_to_usec(ref_time_ticks() - startTime)));
  // The next frame may show another picture.
  if (animPic.size() > 1 && fps > 0) note_draw_change();
  RendElemBase::renderBg(alpha);
}
} // namespace zagui
