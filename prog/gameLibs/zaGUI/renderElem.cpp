// Default operations of render elements that need the object.
#include <zaGUI/renderElem.h>
#include <zaGUI/propNames.h>
#include <zaGUI/zar_object.h>

namespace zagui
{
// The content box: a width of 100 with paddings 10 and 5 gives 85. Nothing clamps the result, so
// paddings larger than the size make it negative.
IPoint2 IRenderElem::getSize() const
{
  return IPoint2{size.x - (int16_t)(padding.left + padding.right), size.y - (int16_t)(padding.top + padding.bottom)};
}

IPoint2 IRenderElem::getBoxSize() const
{
  // A negative margin counts as zero, so it never shrinks the box: width 100 with margins -4 and 6
  // gives 106.
  auto pos_part = [](int16_t v) { return v > 0 ? (int)v : 0; };
  return IPoint2{size.x + pos_part(margin.left) + pos_part(margin.right),
                 size.y + pos_part(margin.top) + pos_part(margin.bottom)};
}

void IRenderElem::update(Object *obj)
{
  auto set_flag = [this](uint32_t f, bool on) { flags = on ? (flags | f) : (flags & ~f); };
  set_flag(FLAG_OVERFLOW_HIDDEN, obj->finalProps.cmpProp(PROPID_OVERFLOW, BSID_hidden));
  set_flag(FLAG_OVERFLOW_X, obj->stProps.getProp(PROPID_OVERFLOW_X, 0) != 0);
  set_flag(FLAG_OVERFLOW_Y, obj->stProps.getProp(PROPID_OVERFLOW_Y, 0) != 0);
}
} // namespace zagui
