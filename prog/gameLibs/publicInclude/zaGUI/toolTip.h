// zagui::ToolTip: the text shown beside the pointer while it rests over an
// object that has a "tooltip" (or whose ancestor has one). The scene owns one
// from its style load on; the dispatcher hovers it, the frame pass runs its
// timer and the cursor render draws it. The text is drawn in the tooltip's own
// object (tag "tooltip", outside the tree); a text "$tag" names a child of the
// carrying object shown in its place instead (the multi object).
//
// Source: core/toolTip.cpp.
#pragma once

#include <math/point2.h>

#include <stdint.h>

namespace zagui
{
class Object;
class ObjScene;

class ToolTip
{
public:
  enum
  {
    F_IDLE = 0x1,       // nothing to show
    F_MULTI_LAID = 0x2, // the multi object has been laid out
    F_PENDING = 0x4,    // a text waits for its delay
  };
  // Float sides.
  enum
  {
    FLOAT_TOP = 1,
    FLOAT_BOTTOM = 2,
    FLOAT_LEFT = 4,
    FLOAT_RIGHT = 8,
  };

  explicit ToolTip(ObjScene *scene);
  ~ToolTip();
  ToolTip(const ToolTip &) = delete;
  ToolTip &operator=(const ToolTip &) = delete;

  // The own object got its styles: delays, "max-width", the screen area.
  void afterCssApply();
  // The pointer rests on obj; false when neither it nor an ancestor has a text.
  bool hoverOnObj(Object *obj, short x, short y);
  // obj is hidden, disabled or going: the tooltip clears when it is involved.
  void unHover(Object *obj);
  void clearData();
  // obj's text changed: shown again at once.
  void updateObj(Object *obj);
  void timer(float dt);
  void render(const IPoint2 &cursor);
  // The top-left corner for the cursor, kept inside the area.
  IPoint2 calculateTooltipPos(const IPoint2 &cursor);
  void setMultiTooltip(Object *m);
  void updateScreenOffset(Object *obj);
  void updateTimerFromObj(Object *obj);
  bool regatherStrTable();

  Object *getOwnObj() const { return ownObj; }
  Object *getMultiObj();
  const char *getText() const { return tipText; }
  uint8_t getFlags() const { return flags; }
  int getFloatFlags() const { return floatFlags; }
  float getShowDelay() const { return showDelay; }

  float elapsed = 0, showDelay = 0, defaultShowDelay = 0;
  uint8_t flags = F_IDLE;
  IPoint2 cursorOffset = {0, 0};
  IPoint2 bearerSize = {0, 0}, bearerPos = {0, 0};
  IPoint2 rootPos = {0, 0};
  IPoint2 areaMin = {0, 0}, areaMax = {0, 0};

private:
  void releaseMulti();
  void showNow();

  ObjScene *scene;
  Object *ownObj = nullptr;
  int32_t hoveredUid = 0, ownerUid = 0;
  char *tipText = nullptr;
  int32_t floatFlags = 0;
  // Followed by uid: the object may be deleted while it is shown.
  Object *multiObj = nullptr;
  int32_t multiUid = 0;
};
} // namespace zagui
