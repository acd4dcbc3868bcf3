// The "grid" behaviour: row and cell selection with Ctrl and Shift.
#include "gridBhv.h"

#include <startup/inpDevDrv.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/stdBehaviours.h>
#include <zaGUI/strHashTable.h>

#include <vector>

namespace zagui
{
constinit GridBhv gridBhv_obj;

void register_std_behaviour_grid()
{
  register_gui_behaviour(&gridBhv_obj);
}

static const int RES_GRID = 6;

bool GridBhv::init()
{
  if (!StdBhvBase::init()) return false;
  anchorPropId = add_prop_name_id("table_grid_elemnt_selected_ind");
  return true;
}

namespace
{
bool key_down(int k)
{
  return HumanInput::raw_state_kbd.isKeyDown(k);
}

bool has_selected(const Object *o)
{
  const char *t = o->props.getProp(PROPID_SELECTED);
  return t && *t;
}

void changed(Object *o, bool what)
{
  if (what) o->markChanged();
}

inline __attribute__((always_inline)) void set_selected(Object *o, bool on)
{
  // Most cells hold no selection: clearing one would take the lock for nothing.
  if (!on && !o->props.getProp(PROPID_SELECTED)) return;
  changed(o, on ? o->props.setProp(PROPID_SELECTED, (int)BSID_yes) : o->props.setProp(PROPID_SELECTED, (const char *)nullptr));
}

void set_checked(Object *o, bool on)
{
  const uint32_t was = o->stProps.pathBits;
  o->stProps.pathBits = on ? was | GridBhv::CHECKED : was & ~GridBhv::CHECKED;
  changed(o, was != o->stProps.pathBits);
}

void clear_cells(Object *row)
{
  for (int c = row->childrenCount() - 1; c >= 0; c--) set_selected(row->child[c], false);
}

// Object::pointInObj(x, y, false) with its common case, no view transform,
// taken here: a range click asks it of every row.
inline __attribute__((always_inline)) bool hits(Object *o, short x, short y)
{
  if (o->viewTmIdx >= 0 ? o->hitTest(x, y) : o->re && !o->stProps.testBits(ObjStProps::BIT_HIDDEN) && o->re->pointInObj(x, y))
    return true;
  return (o->bhvCommonMask & BHV_EV_HIT_AREA) && o->pointInObj(x, y, true);
}
} // namespace

// Press and release alike select, so a click that ends over another cell
// selects that one.
int GridBhv::mouseLBtn(Object *obj, short x, short y, bool, int state)
{
  if (!(state & PASS_THROUGH)) return RES_GRID;
  const bool ctrl = key_down(KEY_LCTRL) || key_down(KEY_RCTRL);
  const bool shift = key_down(KEY_LSHIFT) || key_down(KEY_RSHIFT);
  if (obj->finalProps.getProp(PROPID_MULTIPLE) && shift)
    selectRange(obj, x, y, ctrl);
  else
    selectPlain(obj, x, y, !obj->finalProps.getProp(PROPID_MULTIPLE) || !ctrl, ctrl);
  return RES_GRID;
}

void GridBhv::selectRange(Object *grid, short x, short y, bool ctrl)
{
  const int n = grid->childrenCount();
  // With no row under the pointer there is no range: a plain click, before
  // anything has been touched.
  int under = n - 1;
  while (under >= 0 && !hits(grid->child[under], x, y)) under--;
  if (under < 0)
  {
    selectPlain(grid, x, y, !ctrl, ctrl);
    return;
  }
  int anchor = (int)grid->stProps.getProp(anchorPropId, -1);
  if (anchor > n - 1) anchor = n - 1;
  // Rows under the pointer below the top one: overlapping rows, rarely any,
  // so the list mostly never allocates.
  std::vector<int> lower_hits;
  auto is_hit = [&](int r)
  {
    if (r == under) return true;
    for (int h : lower_hits)
      if (h == r) return true;
    return false;
  };
  // Every row is hit-tested once, top down: the ones under the pointer are
  // selected and checked at once, the lowest is the hit, and without a
  // stored anchor the topmost other selected row becomes it.
  int hit = -1;
  // With an anchor the rows above the top hit have nothing to answer.
  for (int r = anchor < 0 ? n - 1 : under; r >= 0; r--)
  {
    Object *row = grid->child[r];
    if (r == under || (r < under && hits(row, x, y)))
    {
      if (r != under) lower_hits.push_back(r);
      set_selected(row, true);
      set_checked(row, true);
      hit = r;
    }
    else if (anchor < 0 && has_selected(row))
    {
      set_selected(row, false);
      anchor = r;
    }
  }
  if (anchor < 0)
  {
    // No range after all: the click goes the plain way, as over cleared
    // cells (which it clears itself where they stay so).
    for (int r = n - 1; r >= 0; r--)
      if (!is_hit(r)) set_checked(grid->child[r], false);
    selectPlain(grid, x, y, !ctrl, ctrl, true);
    return;
  }
  // Each row and cell is written once with its final state, so that nothing
  // staying as it was (a row inside the range, the hit cell clicked again)
  // is marked changed and styled and laid out again for nothing.
  const int lo = anchor < hit ? anchor : hit, hi = anchor < hit ? hit : anchor;
  for (int r = n - 1; r >= 0; r--)
  {
    Object *row = grid->child[r];
    set_checked(row, (r >= lo && r <= hi) || (r > hi && r <= under && is_hit(r)));
    if (r != hit)
    {
      clear_cells(row);
      continue;
    }
    for (int c = row->childrenCount() - 1; c >= 0; c--)
    {
      Object *cell = row->child[c];
      set_selected(cell, hits(cell, x, y));
    }
  }
}

void GridBhv::selectPlain(Object *grid, short x, short y, bool exclusive, bool ctrl, bool cells_cleared)
{
  for (int r = grid->childrenCount() - 1; r >= 0; r--)
  {
    Object *row = grid->child[r];
    if (!hits(row, x, y))
    {
      if (exclusive && (row->stProps.pathBits & CHECKED))
      {
        set_selected(row, false);
        set_checked(row, false);
      }
      clear_cells(row);
      continue;
    }
    grid->stProps.setProp(anchorPropId, r);
    set_selected(row, true);
    set_checked(row, true);
    for (int c = row->childrenCount() - 1; c >= 0; c--)
    {
      Object *cell = row->child[c];
      if (!hits(cell, x, y))
      {
        set_selected(cell, false);
        continue;
      }
      if (ctrl && !cells_cleared && has_selected(cell))
      {
        // Ctrl on the selected cell takes the row out of the selection.
        set_selected(row, false);
        set_checked(row, false);
        clear_cells(row);
        break;
      }
      set_selected(cell, true);
    }
  }
}
} // namespace zagui
