// The rotated elements: angles from the styles, drawing inside a view
// transform turned about the element's centre, the hit test in the turned
// box, the nine-block foreground and the blend of both angles.
#include <zaGUI/reRotation.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reBaseFg.h>

#include <3d/picMgr.h>
#include <gui/stdGuiRender.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace zagui
{
namespace
{
long float_bits(float f)
{
  // Copies the bit pattern rather than rounding to a whole number, so 1.0f becomes 0x3F800000.
  // memcpy does this without breaking the aliasing rules.
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return (long)u;
}
} // namespace

// A value in stProps comes first and is returned unconverted, where -1 counts as unset. Otherwise
// the style's text is read as degrees, reduced to one turn and turned into radians: "450" becomes
// 90 degrees, about 1.571. fmod keeps the sign, and text that is no number gives 0.
float read_angle_prop(Object *o, int id)
{
  int v;
  float f;
  if (o->stProps.getPropEx(id, v) && v != -1 && o->stProps.getPropFloatEx(id, f)) return f;
  const char *t = o->finalProps.getProp(id);
  if (!t) return 0.f;
  return (float)fmod(strtod(t, nullptr), 360.0) * 0.017453294f;
}

void RendElemRotation::update(Object *o)
{
  RendElemText::update(o);
  bgAngle = read_angle_prop(o, PROPID_BG_ROTATION);
}

// Saves the current view matrix for the caller, who must hand it to endRotation after drawing, or
// everything drawn later would stay turned. The pivot is the box centre, with halves rounded to
// whole pixels.
void RendElemRotation::beginRotation(float angle, float saved[2][3]) const
{
  GuiVertexTransform &tm = StdGuiRender::get_stdgui_context()->viewTm;
  memcpy(saved, tm.vtm, sizeof(tm.vtm));
  Color4 rot;
  tm.setRotViewTm(rot, (float)((int64_t)pos.x + size.x / 2), (float)((int64_t)pos.y + size.y / 2), angle, 0.f, true);
}

void RendElemRotation::endRotation(const float saved[2][3])
{
  StdGuiRender::get_stdgui_context()->viewTm.setViewTm(saved);
}

void RendElemRotation::renderBg(int alpha)
{
  if (!size.x || !size.y) return;
  float saved[2][3];
  beginRotation(bgAngle, saved);
  RendElemBase::renderBg(alpha);
  endRotation(saved);
}

void RendElemRotation::renderText(int alpha)
{
  E3DCOLOR c = alpha != 100 ? scale_color(textColor, alpha, 100) : textColor;
  // Leaves before the matrix is touched, so there is nothing to restore. Text turns by the
  // background's angle.
  if (!c.u) return;
  float saved[2][3];
  beginRotation(bgAngle, saved);
  RendElemText::renderText(alpha);
  endRotation(saved);
}

bool RendElemRotation::pointInObj(int x, int y)
{
  // The visible area is not turned, so the raw point is checked against it first, edges included.
  if (x < vpLeft || x > vpRight || y < vpTop || y > vpBottom) return false;
  const int hw = size.x / 2, hh = size.y / 2;
  const float dx = (float)(x - ((int64_t)pos.x + hw)), dy = (float)(y - ((int64_t)pos.y + hh));
  float s, c;
  // Instead of turning the box, the point is turned back about the centre. For a 100 by 20 box at
  // 0,0 turned by 90 degrees, the point 50,50 lies 40 below the centre; turned back it lies 40 to
  // the right, at 90,10, and hits.
  sincosf(-bgAngle, &s, &c);
  const float rx = dx * c - dy * s, ry = dx * s + dy * c;
  const int px = hw + (int)rx, py = hh + (int)ry;
  return px >= 0 && px < size.x && py >= 0 && py < size.y;
}

void *RendElemRotation::getBlendBuffer()
{
  // The base's block is grown to this class's larger state; realloc keeps what the base wrote, and
  // only the angle is added.
  BlendState *s = (BlendState *)defaultmem->realloc(RendElemText::getBlendBuffer(), sizeof(BlendState));
  s->bgAngle = bgAngle;
  return s;
}

void RendElemRotation::delBlendBuffer(void *buf)
{
  memfree_anywhere(buf);
}

void RendElemRotation::blendBuffers(Object *o, void *begin, void *end, float t)
{
  ZAR_ASSERT_RETURN(begin && "begin_buf");
  ZAR_ASSERT_RETURN(end && "end_buf");
  RendElemText::blendBuffers(o, begin, end, t);
  const float a = ((BlendState *)begin)->bgAngle, b = ((BlendState *)end)->bgAngle;
  // A straight blend that may pass through large turns: from 0 to 2 radians at t 0.25 it gives
  // 0.5.
  bgAngle = a + (b - a) * t;
  // Stored in stProps, which read_angle_prop consults before the style's text.
  o->stProps.setProp(PROPID_BG_ROTATION, float_bits(bgAngle));
}

RendElemRotationFg::~RendElemRotationFg()
{
  free_texture(fgPic);
}

void RendElemRotationFg::calcFgTexData(Object *o)
{
  calc_fg_borders(o, fgPic, fgBorders, fgTcBorderLt, fgTcBorderRb, nullptr, nullptr);
}

void RendElemRotationFg::update(Object *o)
{
  RendElemRotation::update(o);
  fgColor = read_prop_color(o, PROPID_FG_COLOR, E3DCOLOR{0}, colorFactor);
  fgAngle = read_angle_prop(o, PROPID_FG_ROTATION);
  // Borders are worked out here before update_texture may change the picture, and updateData works
  // them out again afterwards.
  calcFgTexData(o);
  setFgDrawMode(getDrawTypeByPropRepeat(o->finalProps, PROPID_FG_REPEAT));
  // update_texture wants a bool pointer, so the flag goes through a local and is copied back.
  bool alt = fgAltBlend;
  update_texture(PROPID_FG_IMG, o->finalProps, fgPic, &alt);
  fgAltBlend = alt;
}

bool RendElemRotationFg::updateData(Object *o)
{
  bool res = RendElemText::updateData(o);
  calcFgTexData(o);
  return res;
}

void RendElemRotationFg::onTexSizeChange()
{
  RendElemBase::onTexSizeChange();
  // Only an element without a picture id has its margins recomputed from the texture size here.
  if (fgPic.picId == PictureManager::BAD_PICTUREID) calcMarginTex(fgPic.size, fgBorders, fgTcBorderLt, fgTcBorderRb);
}

void RendElemRotationFg::renderFg(int alpha)
{
  if (!size.x || !size.y) return;
  Point2 lt, rb;
  picture_corners(fgPic, lt, rb);
  E3DCOLOR c = alpha != 100 ? scale_color(fgColor, alpha, 100) : fgColor;
  if (!c.u) return;
  StdGuiRender::GuiContext &ctx = *StdGuiRender::get_stdgui_context();
  // The context's colour is kept and put back after the draw, and the blend mode returns to 1, so
  // later drawing does not inherit this element's settings.
  const E3DCOLOR stored = ctx.color;
  StdGuiRender::set_texture(fgPic.texId);
  StdGuiRender::set_color(c);
  StdGuiRender::set_alpha_blend(fgAltBlend ? 2 : 1);
  float saved[2][3];
  // The foreground turns by its own angle, independent of the background and the text.
  beginRotation(fgAngle, saved);
  draw_rect(fgDrawMode(), Point2{(float)((int64_t)pos.x + padding.left), (float)((int64_t)pos.y + padding.top)},
            Point2{(float)((int64_t)pos.x + size.x - padding.right), (float)((int64_t)pos.y + size.y - padding.bottom)},
            fgBorders, &lt, &rb, fgTcBorderRb, fgTcBorderLt, Point2{(float)size.x, (float)size.y}, fgPic.size);
  endRotation(saved);
  StdGuiRender::set_alpha_blend(1);
  StdGuiRender::set_color(stored);
}

void *RendElemRotationFg::getBlendBuffer()
{
  // Grows the block once more, so one allocation carries the text, background and foreground
  // states.
  BlendState *s = (BlendState *)defaultmem->realloc(RendElemRotation::getBlendBuffer(), sizeof(BlendState));
  s->fgAngle = fgAngle;
  return s;
}

void RendElemRotationFg::delBlendBuffer(void *buf)
{
  memfree_anywhere(buf);
}

void RendElemRotationFg::blendBuffers(Object *o, void *begin, void *end, float t)
{
  ZAR_ASSERT_RETURN(begin && "begin_buf");
  ZAR_ASSERT_RETURN(end && "end_buf");
  // The parent blends the text and the background angle first; only the foreground angle is left.
  RendElemRotation::blendBuffers(o, begin, end, t);
  const float a = ((BlendState *)begin)->fgAngle, b = ((BlendState *)end)->fgAngle;
  fgAngle = a + (b - a) * t;
  o->stProps.setProp(PROPID_FG_ROTATION, float_bits(fgAngle));
}
} // namespace zagui
