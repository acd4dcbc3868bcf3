// The property-set memo's tests, inline in the elements that ask them at
// every update and sizing.
#pragma once

#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>
#include <zaGUI/reBase.h>

namespace zagui
{
inline bool PropsMemo::same(const Object *o, uint32_t bits_mask) const
{
  return sameSets(o, bits_mask) && colorFormat == get_color_format();
}

inline bool PropsMemo::sameSets(const Object *o, uint32_t bits_mask) const
{
  return valid && finalStamp == o->finalProps.stamp && stStamp == o->stProps.stamp && propsStamp == o->props.stamp &&
         bits == (o->stProps.bits & bits_mask);
}

inline void PropsMemo::take(const Object *o, uint32_t bits_mask)
{
  finalStamp = o->finalProps.stamp, stStamp = o->stProps.stamp, propsStamp = o->props.stamp;
  bits = o->stProps.bits & bits_mask;
  colorFormat = get_color_format();
  valid = true;
}
} // namespace zagui
