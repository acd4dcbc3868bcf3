// zagui::MousePointer: the cursor a scene draws itself, after its tooltip,
// at the position the host passes each frame. It holds named cursor
// pictures loaded from a settings block (one sub-block per cursor: "path",
// "nullPos"), the current cursor with its scaled size and hot spot, a lock
// that keeps a cursor chosen by force until the next forced choice, and a
// hidden flag. Main thread only. Source: core/mousePointer.cpp.
#pragma once

#include <3d/texMgr.h>
#include <generic/zar_tab.h>
#include <math/point2.h>

class DataBlock;

namespace zagui
{
class MousePointer
{
public:
  MousePointer();
  ~MousePointer();
  MousePointer(const MousePointer &) = delete;
  MousePointer &operator=(const MousePointer &) = delete;

  // Adds the cursors of the block's sub-blocks (the first of a name wins);
  // the number of names known afterwards, 0 for a null block.
  int loadData(const DataBlock *blk);
  // A cursor reachable by index only; false when its picture does not load.
  bool addCursor(const char *pic_name, const IPoint2 &hot_spot);
  // False while locked and not forced, and for an unknown name or index.
  // Choosing the default ("normal") cursor always unlocks.
  bool setCursor(const char *name, bool force);
  bool setCursor(int index, bool force);
  // Applies at once to the current cursor.
  void setSizeMul(float mul);
  void render(const IPoint2 &pos);

  void setHidden(bool hide) { hidden = hide; }
  bool isHidden() const { return hidden; }
  bool isLocked() const { return locked; }
  int getCurrent() const { return current; }
  int getDefault() const { return defaultIdx; }
  int getCursorCount() const { return cursors.size(); }
  // The name's cursor index, -1 when it has none.
  int findName(const char *name) const;
  IPoint2 getSize() const { return IPoint2{width, height}; }
  IPoint2 getHotSpot() const { return IPoint2{hotX, hotY}; }

private:
  struct Cursor
  {
    TEXTUREID texId;
    int picId;
    int w, h;
    IPoint2 hotSpot;
    bool altBlend;
  };
  struct Name
  {
    char *name;
    int index;
  };
  bool loadCursor(const char *pic_name, const IPoint2 &hot_spot);

  Tab<Name> names;
  TEXTUREID texId = BAD_TEXTUREID;
  int picId = -1;
  int width = 0, height = 0, hotX = 0, hotY = 0;
  bool hidden = false;
  int current = -1;
  int defaultIdx = 0;
  bool locked = false;
  bool altBlend = true;
  float sizeMul = 1.f;
  Tab<Cursor> cursors;
};
} // namespace zagui
