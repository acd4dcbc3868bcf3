// The table element ("table"): the column and row tracks that the table
// layout computes, the answers to the placing queries about them, and grid
// lines between the cells; and the tab-bar element ("tabs"), whose
// background starts at a tab position.
#pragma once

#include <zaGUI/reBaseFg.h>

namespace zagui
{
// Tracks handed to the table element: (size, spacing after) pairs.
struct TableLines
{
  const IPoint2 *items;
  int count;
};

// specDataIo: ops 0 (columns) and 1 (rows) take a TableLines and keep the
// running ends; for an index through in, into an int at out, ops 2 and 5
// give the dividing position (the end plus half the spacing, the end alone
// for the last track), 3 and 6 half the spacing before (0 for the first), 4
// and 7 the spacing after (0 for the last).
class RendElemTable : public RendElemBase
{
public:
  bool specDataIo(int op, const void *in, void *out) override;
  // Grid lines in the border colour, only with the border on.
  void renderFg(int alpha) override;

  // (end, spacing after) of each track, ends relative to the padding box.
  Tab<IPoint2> cols, rows;
};

class RendElemTabs : public RendElemBaseFg
{
public:
  void renderBg(int alpha) override;
  void renderFg(int alpha) override;
  bool updateData(Object *obj) override;

  // From the element's top-left corner; numeric `tabPos` (two 16-bit halves).
  IPoint2 tabPos = {0, 0};
};
} // namespace zagui
