// The base render element: background colour and picture, border and focus
// frames, content clipping and the recorded viewport, fixed positions
// inside scrolling containers, and the blend of the background colour.
#include <zaGUI/reBase.h>
#include <zaGUI/controlUtils.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <3d/picMgr.h>
#include <gui/stdGuiRender.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include "layoutValues.h"
#include "propsMemo.h"
#include "reBaseDraw.h"
#include "reBaseInline.h"

#include <math.h>

namespace zagui
{
E3DCOLOR scale_color(E3DCOLOR c, int num, int den)
{
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) out |= (uint32_t)(((c.u >> s) & 0xFF) * num / den) << s;
  return E3DCOLOR{out};
}

E3DCOLOR read_prop_color(Object *o, int id, E3DCOLOR def, int factor)
{
  int v;
  if (o->stProps.getPropEx(id, v)) return E3DCOLOR{(uint32_t)v};
  if (factor == 0) return E3DCOLOR{0};
  const char *t = o->finalProps.getProp(id);
  E3DCOLOR c = t && t[0] == '#' ? E3DCOLOR{string_to_color(t + 1)} : def;
  return factor == 255 ? c : scale_color(c, factor, 255);
}

RendElemBase::~RendElemBase()
{
  free_texture(bgPic);
}

int RendElemBase::getDrawTypeByPropRepeat(int bsid)
{
  switch (bsid)
  {
    case BSID_expand:
      return DRAW_EXPAND;
    case BSID_repeat:
      return DRAW_REPEAT;
    case BSID_no_repeat:
      return DRAW_NO_REPEAT;
    case BSID_repeat_x:
      return DRAW_REPEAT_X;
    case BSID_repeat_y:
      return DRAW_REPEAT_Y;
    case BSID_aspect_ratio:
      return DRAW_ASPECT_RATIO;
    default:
      return DRAW_STRETCH;
  }
}

int RendElemBase::getDrawTypeByPropRepeat(const ObjDynProps &f, int prop_id)
{
  // getProp answers an absent id from the mask, where the BSID look-up
  // always searches: every element asks this at every update.
  const char *t = f.getProp(prop_id);
  return getDrawTypeByPropRepeat(t ? (int)(t - f.getBuiltinStr(0)) : -1);
}

void RendElemBase::readFramesAndColors(Object *o)
{
  const ObjDynProps &f = o->finalProps;
  auto set_flag = [this](uint32_t b, bool on) { flags = on ? (flags | b) : (flags & ~b); };
  set_flag(FLAG_BORDER, f.cmpProp(PROPID_BORDER, BSID_yes));
  bgColor = read_prop_color(o, PROPID_BG_COLOR, E3DCOLOR{0}, colorFactor);
  focusColor = read_prop_color(o, PROPID_FOCUS_COLOR, E3DCOLOR{0x64FF0000}, colorFactor);
  const uint32_t focus_bits = ObjStProps::BIT_FOCUSED | ObjStProps::BIT_SELECTED_BORDER;
  set_flag(FLAG_FOCUS_FRAME, (o->stProps.bits & focus_bits) == focus_bits);
  borderColor = read_prop_color(o, PROPID_BORDER_COLOR, E3DCOLOR{0xFF000000}, colorFactor);
  setBgDrawMode(getDrawTypeByPropRepeat(f, PROPID_BG_REPEAT));
}

void RendElemBase::update(Object *o)
{
  updateInline(o);
}

bool RendElemBase::readLook(Object *o)
{
  const uint32_t focus_bits = ObjStProps::BIT_FOCUSED | ObjStProps::BIT_SELECTED_BORDER;
  IRenderElem::update(o);
  // The outgoing look of a transition keeps what it shows.
  if (flags & FLAG_FROZEN)
  {
    lookMemo.valid = false;
    return false;
  }
  int cf = o->finalProps.getPropInt(PROPID_COLOR_FACTOR, 255);
  colorFactor = (uint8_t)(cf < 0 ? 0 : cf > 255 ? 255 : cf);
  readFramesAndColors(o);
  look = Look{flags & LOOK_FLAGS, bgColor, focusColor, borderColor, colorFactor};
  lookMemo.take(o, focus_bits);
  return true;
}

int RendElemBase::clampTo(Object *o, int dim, int min_id, int max_id) const
{
  int mn = readMultiVal(o, min_id), mx = readMultiVal(o, max_id);
  if (mn > dim) dim = mn;
  if (mx > 0 && mx < dim) dim = mx;
  return dim;
}

void RendElemBase::calcBgTexData(Object *o)
{
  // Read at every update and every sizing, and mostly absent: the mask test
  // of read_offsets with the ids known here, before any call.
  constexpr uint64_t bg_pos_mask = (uint64_t(1) << (PROPID_BG_POS & 63)) | (uint64_t(1) << (PROPID_BG_POS_LEFT & 63)) |
                                   (uint64_t(1) << (PROPID_BG_POS_TOP & 63)) | (uint64_t(1) << (PROPID_BG_POS_RIGHT & 63)) |
                                   (uint64_t(1) << (PROPID_BG_POS_BOTTOM & 63));
  if (o->finalProps.presentMask & bg_pos_mask)
    read_offsets(o, PROPID_BG_POS, PROPID_BG_POS_LEFT, PROPID_BG_POS_TOP, PROPID_BG_POS_RIGHT, PROPID_BG_POS_BOTTOM,
                 bgBorders.left, bgBorders.top, bgBorders.right, bgBorders.bottom);
  else
    bgBorders = Indentions{};
  if (bgPic.picId == PictureManager::BAD_PICTUREID)
  {
    calcMarginTex(bgPic.size, bgBorders, tcBorderLt, tcBorderRb);
    return;
  }
  Point2 ts, uv;
  if (!PictureManager::get_picture_size(bgPic.picId, ts, uv)) return;
  calcMarginTex(ts, bgBorders, tcBorderLt, tcBorderRb);
  takePictureSize(o, bgPic, ts, uv, PROPID_BG_REPEAT);
}

void RendElemBase::takePictureSize(Object *o, PictureDescLight &pic, const Point2 &ts, const Point2 &uv, int repeat_id)
{
  int pw = (int)fabsf(ts.x * uv.x), ph = (int)fabsf(ts.y * uv.y);
  pic.size = Point2{(float)pw, (float)ph};
  if (!pw || !ph || !(flags & (FLAG_WIDTH_AUTO | FLAG_HEIGHT_AUTO)) || !o->finalProps.cmpProp(repeat_id, BSID_no_repeat)) return;
  if (flags & FLAG_WIDTH_AUTO)
  {
    flags &= ~FLAG_WIDTH_AUTO;
    size.x = clampTo(o, layout_add(size.x, pw, padding.left + padding.right + 10), PROPID_MIN_WIDTH, PROPID_MAX_WIDTH);
  }
  if (flags & FLAG_HEIGHT_AUTO)
  {
    flags &= ~FLAG_HEIGHT_AUTO;
    size.y = clampTo(o, layout_add(size.y, ph, padding.top + padding.bottom + 2), PROPID_MIN_HEIGHT, PROPID_MAX_HEIGHT);
  }
}

void RendElemBase::onTexSizeChange()
{
  if (bgPic.picId == PictureManager::BAD_PICTUREID) calcMarginTex(bgPic.size, bgBorders, tcBorderLt, tcBorderRb);
}

// Whether the box model of an object reads nothing but its property sets:
// no offsets, no sizes but a constant `size`, no limits, no side positions
// (which size an object from its parent's room).
static bool box_from_sets_only(Object *o)
{
  for (const ObjDynProps::Entry &e : o->finalProps.entries) switch (e.id)
    {
      case PROPID_SIZE:
        if (o->scene->getCalculator()->getStrEntry(e.text).variable) return false;
        break;
      case PROPID_WIDTH:
      case PROPID_HEIGHT:
      case PROPID_MIN_WIDTH:
      case PROPID_MAX_WIDTH:
      case PROPID_MIN_HEIGHT:
      case PROPID_MAX_HEIGHT:
      case PROPID_FOCUS_MARGIN:
      case PROPID_LEFT:
      case PROPID_RIGHT:
      case PROPID_TOP:
      case PROPID_BOTTOM:
        return false;
      default:
        if (unsigned(e.id - PROPID_PADDING) < 7 || unsigned(e.id - PROPID_MARGIN) < 7) return false;
    }
  return true;
}

bool RendElemBase::updateData(Object *o)
{
  return updateDataInline(o);
}

bool RendElemBase::readBox(Object *o, uint32_t generation)
{
  bool res = IRenderElem::updateData(o);
  int a, b;
  vzSize = o->stProps.getProp2x16(PROPID_VZ_SIZE, a, b) ? IPoint2{a, b} : IPoint2{-1, -1};
  vzLt = o->stProps.getProp2x16(PROPID_VZ_LT, a, b) ? IPoint2{a, b} : IPoint2{-1, -1};
  const char *fp = o->finalProps.getProp(PROPID_FOCUS_MARGIN);
  focusPadding = fp ? (uint8_t)layout_rounded(*o->scene->getCalculator(), fp, o) : 1;
  boxFromSets = box_from_sets_only(o);
  if (boxFromSets)
  {
    box = Box{size,
              vzLt,
              vzSize,
              margin,
              padding,
              flags & BOX_FLAGS,
              generation,
              readMultiVal(o, PROPID_MIN_WIDTH),
              readMultiVal(o, PROPID_MAX_WIDTH),
              readMultiVal(o, PROPID_MIN_HEIGHT),
              readMultiVal(o, PROPID_MAX_HEIGHT),
              focusPadding};
    boxMemo.take(o, 0);
  }
  else
    boxMemo.valid = false;
  return res;
}

void RendElemBase::renderBg(int alpha)
{
  // Most elements of a scene have no frame, colour or picture behind them:
  // nothing below would draw or set anything, so the walk over every
  // element each frame stops here.
  if (!(flags & (FLAG_BORDER | FLAG_FOCUS_FRAME)) && alpha == 100 && !bgColor.u && bgPic.picId == PictureManager::BAD_PICTUREID)
    return;
  // Out of line, so that the way out above saves no registers.
  auto draw = [this](int alpha) __attribute__((noinline))
  {
    Point2 lt, rb;
    if (!bg_box(*this, lt, rb)) return;
    Point2 tlt{0, 0}, trb{1, 1};
    if (bgPic.picId != PictureManager::BAD_PICTUREID) PictureManager::get_picture_data(bgPic.picId, tlt, trb);
    StdGuiRender::GuiContext &ctx = StdGuiRender::std_context();
    if (!bg_fill(*this, ctx, alpha)) return;
    const int mode = bgDrawMode();
    if (mode != DRAW_STRETCH)
      draw_rect(mode, lt, rb, bgBorders, &tlt, &trb, tcBorderRb, tcBorderLt, Point2{(float)size.x, (float)size.y}, bgPic.size);
    else if (rb.y - lt.y != 0 && rb.x - lt.x != 0)
      // draw_rect's stretch, the one rectangle, without its frame.
      ctx.render_rect_t(lt.x + bgBorders.left, lt.y + bgBorders.top, rb.x - bgBorders.right, rb.y - bgBorders.bottom, tlt, trb);
    ctx.set_alpha_blend(1);
  };
  draw(alpha);
}

bool RendElemBase::beginBgBox(Point2 &lt, Point2 &rb)
{
  return bg_box(*this, lt, rb);
}

bool RendElemBase::beginBgFill(int alpha)
{
  return bg_fill(*this, StdGuiRender::std_context(), alpha);
}

void RendElemBase::recordViewPort()
{
  record_view_port(*this);
}

static bool span_passes(int a, int b, int l, int r)
{
  return (l <= a && a < r) || (l <= b && b < r) || (a <= l && r <= b) || (r <= a && b <= l);
}

bool RendElemBase::testViewPort(int x0, int y0, int x1, int y1)
{
  record_view_port(*this);
  return span_passes(x0, x1, vpLeft, vpRight) && span_passes(y0, y1, vpTop, vpBottom);
}

bool RendElemBase::testViewPort()
{
  return testViewPort(pos.x, pos.y, layout_add(pos.x, size.x), layout_add(pos.y, size.y));
}

void RendElemBase::setViewPort()
{
  // Asked of every element every frame, and mostly nothing to set: the test first.
  if (vzSize.x == -1 && vzSize.y == -1 && !(flags & FLAG_OVERFLOW_HIDDEN)) return;
  IPoint2 c = getSize();
  int zw = vzSize.x == -1 ? c.x : vzSize.x, zh = vzSize.y == -1 ? c.y : vzSize.y;
  GuiViewPort vp;
  vp.left = (float)((int64_t)pos.x + padding.left + vzLt.x);
  vp.top = (float)((int64_t)pos.y + padding.top + vzLt.y);
  vp.right = vp.left + zw + 2;
  vp.bottom = vp.top + zh + 2;
  vp.isNull = false;
  vp.normalize();
  StdGuiRender::set_viewport(vp);
}

void RendElemBase::restoreViewPort()
{
  record_view_port(*this);
  if ((flags & FLAG_OVERFLOW_HIDDEN) || vzSize.x != -1 || vzSize.y != -1) StdGuiRender::restore_viewport();
}

bool RendElemBase::pointInObj(int x, int y)
{
  return x >= vpLeft && x <= vpRight && y >= vpTop && y <= vpBottom && IRenderElem::pointInObj(x, y);
}

bool RendElemBase::squareCrossObj(int x, int y, int r)
{
  return x >= vpLeft - r && x <= vpRight + r && y >= vpTop - r && y <= vpBottom + r && IRenderElem::squareCrossObj(x, y, r);
}

bool RendElemBase::updatePos(const IPoint2 &origin, Object *o, int extra_x, int extra_y)
{
  // Only the relative, absolute, root and fixed modes have an offset of
  // their own: an object in the flow (most of them) gets none from the call.
  const int position = o->stProps.positionMode();
  const IPoint2 p = position >= 1 && position <= 4 ? o->calcObjPos(false, &origin) : IPoint2{0, 0};
  // Saturating, as the layout's sums: positions come from texts too.
  int x = layout_add(p.x, origin.x), y = layout_add(p.y, origin.y);
  if (position >= 4 && position <= 6)
  {
    // Fixed inside a scrolling container: against the viewport it was drawn in.
    IRenderElem *ref = (flags & FLAG_OVERFLOW_HIDDEN) ? (o->parent ? o->parent->re : nullptr) : this;
    if (!ref)
      x = p.x, y = p.y;
    else
    {
      IPoint2 v = ref->getViewPortLt();
      x = layout_add(p.x, position == 6 ? origin.x : v.x);
      y = layout_add(p.y, position == 5 ? origin.y : v.y);
    }
  }
  x = layout_add(x, extra_x == -1 ? margin.left : (extra_x > 0 ? extra_x : 0));
  y = layout_add(y, extra_y == -1 ? margin.top : (extra_y > 0 ? extra_y : 0));
  if (x == pos.x && y == pos.y) return false;
  pos = IPoint2{x, y};
  return true;
}

void RendElemBase::afterCreate(Object *o)
{
  if (o->re2 && o->re2 != this)
  {
    IPoint2 lt = o->re2->getViewPortLt(), rb = o->re2->getViewPortRb();
    vpLeft = (int16_t)lt.x, vpTop = (int16_t)lt.y, vpRight = (int16_t)rb.x, vpBottom = (int16_t)rb.y;
  }
  update(o);
}

void *RendElemBase::getBlendBuffer()
{
  E3DCOLOR *c = (E3DCOLOR *)defaultmem->alloc(sizeof(E3DCOLOR));
  *c = bgColor;
  return c;
}

void RendElemBase::delBlendBuffer(void *buf)
{
  memfree_anywhere(buf);
}

E3DCOLOR blend_color(E3DCOLOR a, E3DCOLOR b, float t)
{
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8)
  {
    int ca = (a.u >> s) & 0xFF, cb = (b.u >> s) & 0xFF;
    out |= (uint32_t)(uint8_t)(ca + (int)((cb - ca) * t)) << s;
  }
  return E3DCOLOR{out};
}

void RendElemBase::blendBuffers(Object *o, void *begin, void *end, float t)
{
  ZAR_ASSERT_RETURN(begin && "begin_buf");
  ZAR_ASSERT_RETURN(end && "end_buf");
  bgColor = blend_color(*(E3DCOLOR *)begin, *(E3DCOLOR *)end, t);
  o->stProps.setProp(PROPID_BG_COLOR, (long)bgColor.u);
}
} // namespace zagui
