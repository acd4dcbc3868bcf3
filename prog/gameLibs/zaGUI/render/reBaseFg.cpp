// The foreground picture of the base element: colour, picture, borders and
// draw mode from the styles, the growth of a no-repeat picture, the drawing
// over the content and the blend of both colours.
#include <zaGUI/reBaseFg.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <3d/picMgr.h>
#include <gui/stdGuiRender.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <math.h>

namespace zagui
{
RendElemBaseFg::~RendElemBaseFg()
{
  free_texture(fgPic);
}

void RendElemBaseFg::update(Object *o)
{
  RendElemBase::update(o);
  // Unlike the background, the foreground follows the styles even when frozen.
  fgColor = read_prop_color(o, PROPID_FG_COLOR, E3DCOLOR{0}, colorFactor);
  // The borders are worked out here with the picture held so far, since update_texture comes last.
  // updateData works them out again with the picture that update_texture left.
  calcFgTexData(o);
  setFgDrawMode(getDrawTypeByPropRepeat(o->finalProps, PROPID_FG_REPEAT));
  update_texture(PROPID_FG_IMG, o->finalProps, fgPic, &fgAltBlend);
}

bool RendElemBaseFg::updateData(Object *o)
{
  bool res = RendElemBase::updateData(o);
  calcFgTexData(o);
  return res;
}

// Fills b from the offset styles in every case. When the picture manager gives no size for its
// picture, the result is false and lt, rb, tex_size and uv_size keep their old values, so a caller
// must not take them as fresh.
bool calc_fg_borders(Object *o, const PictureDescLight &pic, IRenderElem::Indentions &b, Point2 &lt, Point2 &rb, Point2 *tex_size,
                     Point2 *uv_size)
{
  read_offsets(o, PROPID_FG_POS, PROPID_FG_POS_LEFT, PROPID_FG_POS_TOP, PROPID_FG_POS_RIGHT, PROPID_FG_POS_BOTTOM, b.left, b.top,
               b.right, b.bottom);
  Point2 ts = pic.size, uv{1, 1};
  if (pic.picId != PictureManager::BAD_PICTUREID && !PictureManager::get_picture_size(pic.picId, ts, uv)) return false;
  RendElemBase::calcMarginTex(ts, b, lt, rb);
  if (tex_size) *tex_size = ts;
  if (uv_size) *uv_size = uv;
  return true;
}

void picture_corners(const PictureDescLight &pic, Point2 &lt, Point2 &rb)
{
  // A picture outside the manager is a texture of its own, so its corners are the whole 0 to 1
  // range.
  lt = Point2{0, 0}, rb = Point2{1, 1};
  if (pic.picId != PictureManager::BAD_PICTUREID) PictureManager::get_picture_data(pic.picId, lt, rb);
}

void draw_fg_box(const IRenderElem &re, E3DCOLOR c, int alpha, const PictureDescLight &pic, int mode,
                 const IRenderElem::Indentions &borders, const Point2 &tc_lt, const Point2 &tc_rb, bool alt_blend)
{
  if (!re.size.x || !re.size.y) return;
  Point2 tlt, trb;
  picture_corners(pic, tlt, trb);
  if (alpha != 100 && c.u) c = scale_color(c, alpha, 100);
  if (!c.u) return;
  StdGuiRender::GuiContext &ctx = StdGuiRender::std_context();
  ctx.set_textures(pic.texId, BAD_TEXTUREID, false, true);
  ctx.set_color(c);
  ctx.set_alpha_blend(alt_blend ? 2 : 1);
  const Point2 lt{(float)re.pos.x, (float)re.pos.y};
  const Point2 rb{(float)((int64_t)re.pos.x + re.size.x), (float)((int64_t)re.pos.y + re.size.y)};
  // draw_rect takes tc_rb before tc_lt. The stretch branch tests the float edges and not the size:
  // at x 16777216 a width of 1 is lost in rounding, both edges are equal and nothing is drawn.
  if (mode != DRAW_STRETCH)
    draw_rect(mode, lt, rb, borders, &tlt, &trb, tc_rb, tc_lt, Point2{(float)re.size.x, (float)re.size.y}, pic.size);
  else if (rb.y - lt.y != 0 && rb.x - lt.x != 0)
    // draw_rect's stretch, the one rectangle, without its frame.
    ctx.render_rect_t(lt.x + borders.left, lt.y + borders.top, rb.x - borders.right, rb.y - borders.bottom, tlt, trb);
  // The context is shared, and an alt_blend picture has set mode 2 on it, so mode 1 is put back
  // for whatever draws next.
  ctx.set_alpha_blend(1);
}

void RendElemBaseFg::calcFgTexData(Object *o)
{
  Point2 ts, uv;
  // calc_fg_borders stands first because the borders are needed for either kind of picture. Only a
  // managed picture whose size is known goes on to takePictureSize.
  if (!calc_fg_borders(o, fgPic, fgBorders, fgTcBorderLt, fgTcBorderRb, &ts, &uv) || fgPic.picId == PictureManager::BAD_PICTUREID)
    return;
  takePictureSize(o, fgPic, ts, uv, PROPID_FG_REPEAT);
}

void RendElemBaseFg::onTexSizeChange()
{
  RendElemBase::onTexSizeChange();
  // Only a picture outside the manager has its border units measured against fgPic.size. For a
  // managed one calc_fg_borders used the size the manager gave, so a change of fgPic.size leaves
  // its units as they are.
  if (fgPic.picId == PictureManager::BAD_PICTUREID) calcMarginTex(fgPic.size, fgBorders, fgTcBorderLt, fgTcBorderRb);
}

void RendElemBaseFg::renderFg(int alpha)
{
  draw_fg_box(*this, fgColor, alpha, fgPic, fgDrawMode(), fgBorders, fgTcBorderLt, fgTcBorderRb, fgAltBlend);
}

void *RendElemBaseFg::getBlendBuffer()
{
  // The caller holds this block until it passes it to delBlendBuffer. blendBuffers casts it
  // unchecked, so both ends of a blend must come from this same override.
  BlendState *s = (BlendState *)defaultmem->alloc(sizeof(BlendState));
  s->bgColor = bgColor;
  s->fgColor = fgColor;
  return s;
}

void RendElemBaseFg::delBlendBuffer(void *buf)
{
  memfree_anywhere(buf);
}

void RendElemBaseFg::blendBuffers(Object *o, void *begin, void *end, float t)
{
  ZAR_ASSERT_RETURN(begin && "begin_buf");
  ZAR_ASSERT_RETURN(end && "end_buf");
  // Both ends are only read, so one pair can serve every t of a transition.
  const BlendState &a = *(const BlendState *)begin, &b = *(const BlendState *)end;
  bgColor = blend_color(a.bgColor, b.bgColor, t);
  fgColor = blend_color(a.fgColor, b.fgColor, t);
  o->stProps.setProp(PROPID_BG_COLOR, (long)bgColor.u);
  o->stProps.setProp(PROPID_FG_COLOR, (long)fgColor.u);
}
} // namespace zagui
