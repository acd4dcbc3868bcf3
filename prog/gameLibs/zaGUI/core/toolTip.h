// zagui::ToolTip as the scene calls it. The scene holds none until style
// loading creates one, so these hooks are where the tooltip joins the frame
// pass, the pool rebuild and the dropping of references.
#pragma once

#include <math/point2.h>

namespace zagui
{
class Object;

class ToolTip
{
public:
  void timer(float /*dt*/) {}
  bool regatherStrTable() { return true; }
  // The object leaves: stop hovering it.
  void stopHover(Object * /*obj*/) {}
  void updateObj(Object * /*obj*/) {}
  bool hoverOnObj(Object * /*obj*/, short /*x*/, short /*y*/) { return false; }
  void clearData() {}
  void render(const IPoint2 & /*pos*/) {}
};
} // namespace zagui
