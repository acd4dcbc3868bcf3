// The "grid" behaviour: row and cell selection with Ctrl and Shift.
#include "gridBhv.h"

#include <startup/inpDevDrv.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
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

void set_selected(Object *o, bool on)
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
  for (int c = row->childrenCount() - 1; c >= 0; c--) set_selected(row->getChild(c), false);
}
} // namespace

// Only the press of a click selects: a Ctrl toggle run again by the release
// would undo itself.
int GridBhv::mouseLBtn(Object *obj, short x, short y, bool release, int state)
{
  if (!(state & PASS_THROUGH) || release) return RES_GRID;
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
  while (under >= 0 && !grid->getChild(under)->pointInObj(x, y, false)) under--;
  if (under < 0)
  {
    selectPlain(grid, x, y, !ctrl, ctrl);
    return;
  }
  int anchor = (int)grid->stProps.getProp(anchorPropId, -1);
  if (anchor > n - 1) anchor = n - 1;
  int hit = -1;
  // The other rows lose the checked bit unless the range takes them in: it
  // is written once the range is known, so that a row staying in it is not
  // marked changed (and restyled and laid out again) for nothing.
  std::vector<int> others;
  others.reserve(n);
  for (int r = n - 1; r >= 0; r--)
  {
    Object *row = grid->getChild(r);
    // The search above answered for the rows from the one under the pointer up.
    if (r > under ? false : r == under || row->pointInObj(x, y, false))
    {
      set_selected(row, true);
      set_checked(row, true);
      hit = r;
    }
    else if (anchor < 0 && has_selected(row))
    {
      set_selected(row, false);
      anchor = r;
    }
    else
      others.push_back(r);
    clear_cells(row);
  }
  if (anchor < 0 || hit < 0)
  {
    for (int r : others) set_checked(grid->getChild(r), false);
    selectPlain(grid, x, y, !ctrl, ctrl);
    return;
  }
  const int lo = anchor < hit ? anchor : hit, hi = anchor < hit ? hit : anchor;
  for (int r : others) set_checked(grid->getChild(r), r >= lo && r <= hi);
  for (int r = lo; r <= hi; r++)
  {
    Object *row = grid->getChild(r);
    set_checked(row, true);
    for (int c = row->childrenCount() - 1; c >= 0; c--)
    {
      Object *cell = row->getChild(c);
      set_selected(cell, r == hit && cell->pointInObj(x, y, false));
    }
  }
}

void GridBhv::selectPlain(Object *grid, short x, short y, bool exclusive, bool ctrl)
{
  for (int r = grid->childrenCount() - 1; r >= 0; r--)
  {
    Object *row = grid->getChild(r);
    if (!row->pointInObj(x, y, false))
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
      Object *cell = row->getChild(c);
      if (!cell->pointInObj(x, y, false))
      {
        set_selected(cell, false);
        continue;
      }
      if (ctrl && has_selected(cell))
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
