// The nine-block element: the foreground's colour, picture, borders and
// draw mode from the styles, drawn over the whole box after the text; and
// the combo element's second foreground.
#include <zaGUI/re9br.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <3d/picMgr.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>

namespace zagui
{
RendElem9BlockRect::~RendElem9BlockRect()
{
  free_texture(fgPic);
}

void RendElem9BlockRect::calcBgTexData(Object *o)
{
  calc_fg_borders(o, fgPic, fgBorders, fgTcBorderLt, fgTcBorderRb, nullptr, nullptr);
}

void RendElem9BlockRect::update(Object *o)
{
  RendElemText::update(o);
  fgColor = read_prop_color(o, PROPID_FG_COLOR, E3DCOLOR{0}, colorFactor);
  calcBgTexData(o);
  setFgDrawMode(getDrawTypeByPropRepeat(o->finalProps, PROPID_FG_REPEAT));
  bool alt = fgAltBlend;
  update_texture(PROPID_FG_IMG, o->finalProps, fgPic, &alt);
  fgAltBlend = alt;
}

bool RendElem9BlockRect::updateData(Object *o)
{
  bool res = RendElemText::updateData(o);
  calcBgTexData(o);
  return res;
}

void RendElem9BlockRect::onTexSizeChange()
{
  RendElemBase::onTexSizeChange();
  if (fgPic.picId == PictureManager::BAD_PICTUREID) calcMarginTex(fgPic.size, fgBorders, fgTcBorderLt, fgTcBorderRb);
}

void RendElem9BlockRect::renderFg(int alpha)
{
  draw_fg_box(*this, fgColor, alpha, fgPic, fgDrawMode(), fgBorders, fgTcBorderLt, fgTcBorderRb, fgAltBlend);
}

void *RendElem9BlockRect::getBlendBuffer()
{
  // The text element's state, then the foreground colour.
  BlendState *s = (BlendState *)defaultmem->realloc(RendElemText::getBlendBuffer(), sizeof(BlendState));
  s->fgColor = fgColor;
  return s;
}

void RendElem9BlockRect::blendBuffers(Object *o, void *begin, void *end, float t)
{
  ZAR_ASSERT_RETURN(begin && "begin_buf");
  ZAR_ASSERT_RETURN(end && "end_buf");
  RendElemText::blendBuffers(o, begin, end, t);
  fgColor = blend_color(((BlendState *)begin)->fgColor, ((BlendState *)end)->fgColor, t);
  o->stProps.setProp(PROPID_FG_COLOR, (long)fgColor.u);
}

RendElemCombo::~RendElemCombo()
{
  free_texture(fgPic2);
}

bool RendElemCombo::updateData(Object *o)
{
  // The nine-block borders follow the styles in update only.
  bool res = RendElemText::updateData(o);
  E3DCOLOR c = read_prop_color(o, PROPID_FG_COLOR, E3DCOLOR{0}, colorFactor);
  if (c.u != fgColor2.u)
  {
    fgColor2 = c;
    res = true;
  }
  bool alt = fgAltBlend;
  if (update_texture(PROPID_FG_IMG, o->finalProps, fgPic2, &alt)) res = true;
  fgAltBlend = alt;
  return res;
}
} // namespace zagui
