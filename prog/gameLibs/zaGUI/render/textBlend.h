// The blendable look the text-drawing elements share: the text colour, its
// shade and the background colour. E is the element holding them, S its
// blend state with the same field names.
#pragma once

#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reBase.h>

namespace zagui
{
template<class S, class E> void store_text_look(S &s, const E &e)
{
  s.textColor = e.textColor;
  s.shadeColor = e.shadeColor;
  s.shadeX = e.shadeX, s.shadeY = e.shadeY, s.shadeFactor = e.shadeFactor;
  s.bgColor = e.bgColor;
}

// Blends the look from a to b into e and mirrors it into the object's state properties.
template<class E, class S> void blend_text_look(Object *o, E &e, const S &a, const S &b, float t)
{
  e.textColor = blend_color(a.textColor, b.textColor, t);
  e.shadeX = blend_byte(a.shadeX, b.shadeX, t);
  e.shadeY = blend_byte(a.shadeY, b.shadeY, t);
  e.shadeFactor = blend_byte(a.shadeFactor, b.shadeFactor, t);
  e.shadeColor = blend_color(a.shadeColor, b.shadeColor, t);
  e.bgColor = blend_color(a.bgColor, b.bgColor, t);
  o->stProps.setProp(PROPID_COLOR, (long)e.textColor.u);
  o->stProps.setProp(PROPID_TEXT_SHADE_X, e.shadeX);
  o->stProps.setProp(PROPID_TEXT_SHADE_Y, e.shadeY);
  o->stProps.setProp(PROPID_TEXT_SHADE_F, e.shadeFactor);
  o->stProps.setProp(PROPID_TEXT_SHADE_COLOR, (long)e.shadeColor.u);
  o->stProps.setProp(PROPID_BG_COLOR, (long)e.bgColor.u);
}
} // namespace zagui
