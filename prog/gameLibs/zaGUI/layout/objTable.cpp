// Table layout: a "table" object's "tr" children are rows, their "td" and
// "th" children cells. Columns take the widest cell, rows the tallest; the
// spacing after a row or column is split half to each neighbour when
// placing, so that neighbouring cells touch. A table of given size shares
// its free room among rows using "fh" and columns using "fw". The table's
// element keeps the running column and row ends and answers the placing
// queries (specDataIo ops 0 to 7).
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reTable.h>
#include <zaGUI/strHashTable.h>

#include "calculator.h"
#include "layoutValues.h"

namespace zagui
{
enum
{
  // Written as PROPID_POSITION to the cells and rows that fall within the table's fixed columns
  // and rows; see recalcTablePosTd and recalcTablePos.
  POS_TABLE_CELL = 5,
  POS_TABLE_ROW = 6,
};

static int prop_value(Object *o, int id)
{
  return o->scene->getCalculator()->calcRounded(o->finalProps.getProp(id), o);
}

static bool is_row(const Object *o)
{
  return o->finalProps.cmpiProp(PROPID_TAG, "tr");
}
static bool is_cell(const Object *o)
{
  return o->finalProps.cmpiProp(PROPID_TAG, "td") || o->finalProps.cmpiProp(PROPID_TAG, "th");
}
// Spring detection counts only cells whose own tag is exactly "td".
static bool is_td(const Object *o)
{
  return o->props.cmpProp(PROPID_TAG, BSID_td);
}
static bool hidden(const Object *o)
{
  return o->stProps.testBits(ObjStProps::BIT_HIDDEN);
}

// Writing only finalProps would leave the object's own set without the value, and writing only
// props would hide it from prop_value, which reads finalProps in the same pass.
static void set_both(Object *o, int id, const char *text)
{
  o->props.setProp(id, text);
  o->finalProps.setProp(id, text);
}

// The idx printed is the position among all children, not the row number the passes count with.
static void report_no_re(Object *row, const char *op, int idx)
{
  row->scene->errorMessage(ObjScene::MSG_WARNING, "%s trying to access gui object 0x%p (%d) with no re", op, (void *)row, idx);
}

// A query the element declines yields 0, so the callers add no offset and no growth for it.
static int table_query(IRenderElem *re, int op, int idx)
{
  int out = 0;
  return re->specDataIo(op, &idx, &out) ? out : 0;
}

// Measures one row's cells and merges them into cols, where x is the widest box and y the largest
// spacing so far. Rows share cols, so a longer row appends columns and a shorter one leaves the
// rest as they are. Returns the tallest cell of this row.
int Object::recalcTableSzTd(int cell_spacing, Tab<IPoint2> &cols, const char *cellpadding, bool row_hidden)
{
  int col = 0, row_h = 0;
  for (Object *c : child)
  {
    if (!is_cell(c)) continue;
    if (cellpadding && !c->finalProps.getProp(PROPID_PADDING)) set_both(c, PROPID_PADDING, cellpadding);
    IPoint2 box = c->recalcSize(false);
    // A hidden cell is still measured and counted, with an empty box: it adds no width or height,
    // but the columns after it keep their numbers and its spacing still applies.
    if (row_hidden || hidden(c)) box = IPoint2{0, 0};
    int sp = c->finalProps.getProp(PROPID_INCSIZE) ? prop_value(c, PROPID_INCSIZE) : cell_spacing;
    if (col < cols.size())
    {
      if (box.x > cols[col].x) cols[col].x = box.x;
      if (sp > cols[col].y) cols[col].y = sp;
    }
    else
      cols.push_back(IPoint2{box.x, sp});
    if (box.y > row_h) row_h = box.y;
    col++;
  }
  return row_h;
}

// Fills rows with x as height and y as spacing. A row without an element gets no entry, and
// setTableSize, recalcTableSpringTr and recalcTablePos skip it in the same way, so an index into
// rows means the same row in all of them.
void Object::recalcTableSize(Tab<IPoint2> &cols, Tab<IPoint2> &rows)
{
  int row_sp, cell_sp;
  // A cellspacing on the table replaces both the row and the cell default; a row's or cell's own
  // PROPID_INCSIZE still wins over either.
  if (finalProps.getProp(PROPID_CELLSPACING))
    row_sp = cell_sp = prop_value(this, PROPID_CELLSPACING);
  else
  {
    row_sp = prop_value(this, PROPID_TR_INCSIZE);
    cell_sp = prop_value(this, PROPID_TD_INCSIZE);
  }
  const char *cellpadding = finalProps.getProp(PROPID_CELLPADDING);
  for (int i = 0; i < child.size(); i++)
  {
    Object *row = child[i];
    if (!is_row(row)) continue;
    if (row->stProps.testBits(ObjStProps::BIT_RE_PENDING)) row->renderCreate();
    set_both(row, PROPID_WIDTH, "pw");
    if (!row->re)
    {
      report_no_re(row, "recalcTableSize", i);
      continue;
    }
    row->re->updateData(row);
    int h = hidden(row) || (row->re->flags & IRenderElem::FLAG_HEIGHT_AUTO) ? 0 : row->re->size.y;
    int sp = row->finalProps.getProp(PROPID_INCSIZE) ? prop_value(row, PROPID_INCSIZE) : row_sp;
    rows.push_back(IPoint2{h, sp});
    int cells_h = row->recalcTableSzTd(cell_sp, cols, cellpadding, hidden(row));
    // Cells may raise a row above its starting height, but not when that height was given: a given
    // 20 stays 20 with a cell of 35, while an automatic row starts at 0 and becomes 35.
    if (!(row->re->flags & IRenderElem::FLAG_HEIGHT_GIVEN) && cells_h > rows.back().x) rows.back().x = cells_h;
  }
}

// Gives each cell the full row height and its column's width, then resolves the sizes of its
// children, which need the cell's final size first. A cell without an element still takes up a
// column number.
void Object::setTableSzTd(int height, GenSlice<IPoint2> cols)
{
  int i = 0;
  for (Object *c : child)
  {
    if (!is_cell(c)) continue;
    if (c->re)
    {
      c->re->updateData(c);
      c->re->size.y = height;
      if (i < (int)cols.size()) c->re->size.x = cols[i].x;
      c->recalcChildSizeRelative();
      c->recalcChildSizeAbsolute();
    }
    i++;
  }
}

// Hands the lists' sizes to the elements. Only automatic rows take the width and height passed in;
// the others keep their own, and the cells follow whichever height the row ends up with.
void Object::setTableSize(int width, GenSlice<IPoint2> cols, GenSlice<IPoint2> rows)
{
  int r = 0;
  for (int i = 0; i < child.size(); i++)
  {
    Object *row = child[i];
    if (!is_row(row)) continue;
    if (!row->re)
    {
      report_no_re(row, "setTableSize", i);
      continue;
    }
    if (row->re->flags & IRenderElem::FLAG_WIDTH_AUTO) row->re->size.x = width;
    if ((row->re->flags & IRenderElem::FLAG_HEIGHT_AUTO) && r < (int)rows.size()) row->re->size.y = rows[r].x;
    row->setTableSzTd(row->re->size.y, cols);
    r++;
  }
}

// Turns spring rows into heights. springObj and spring_rows run in parallel: entry k of the second
// is the index in rows of object k of the first. The result tells whether a row grew.
bool Object::calcSpringTableTr(GenSlice<int> spring_rows, int fixed_height, GenSlice<IPoint2> rows)
{
  // With the spring at 100 each row's height evaluates to its weight, which is what gets summed;
  // the real unit replaces it below, before the heights are evaluated again.
  stProps.setProp(PROPID_HEIGHT_SPRING, 100);
  int16_t sum = 0;
  for (int k = 0; k < springObj.size(); k++)
  {
    Object *row = springObj[k];
    if (!row->stProps.testBits(ObjStProps::BIT_USES_SPRING_H)) continue;
    int w = prop_value(row, PROPID_HEIGHT);
    row->stProps.setProp(PROPID_SPRING_Y, w);
    sum = (int16_t)layout_add(sum, w);
  }
  int free = layout_sub(re ? re->getSize().y : 0, fixed_height);
  if (free < 0) free = 0;
  // Weights of 100 and 200 sum to 300; with 600 free the unit becomes 600 * 100 / 300 = 200. The
  // product is taken in 64 bits, and a zero sum takes the free height itself instead of dividing.
  stProps.setProp(PROPID_HEIGHT_SPRING, sum > 0 ? layout_clamp((int64_t)free * 100 / sum) : free);
  bool grew = false;
  for (int k = 0; k < springObj.size() && k < (int)spring_rows.size(); k++)
  {
    int v = prop_value(springObj[k], PROPID_HEIGHT);
    IPoint2 &e = rows[spring_rows[k]];
    // A spring only enlarges: a row whose share is below the height its content needs keeps that
    // height.
    if (v > e.x) e.x = v, grew = true;
  }
  return grew;
}

// The same two steps for columns, with one cell standing for each column. The cells may sit in
// different rows, so the spring unit is stored on each cell's own parent rather than on the table.
bool Object::calcSpringTableTd(Tab<int> &spring_cols, GenSlice<IPoint2> cols, int free_width)
{
  int16_t sum = 0;
  for (Object *cell : springObj)
  {
    cell->parent->stProps.setProp(PROPID_WIDTH_SPRING, 100);
    if (!cell->stProps.testBits(ObjStProps::BIT_USES_SPRING_W)) continue;
    int w = prop_value(cell, PROPID_WIDTH);
    cell->stProps.setProp(PROPID_SPRING_X, w);
    sum = (int16_t)layout_add(sum, w);
  }
  bool grew = false;
  for (int k = springObj.size() - 1; k >= 0; k--)
  {
    Object *cell = springObj[k];
    cell->parent->stProps.setProp(PROPID_WIDTH_SPRING, sum < 1 ? free_width : layout_clamp((int64_t)free_width * 100 / sum));
    int v = prop_value(cell, PROPID_WIDTH);
    IPoint2 &e = cols[spring_cols[k]];
    if (v > e.x) e.x = v, grew = true;
  }
  return grew;
}

// Sorts rows into fixed and spring ones, sums the fixed heights, picks a spring cell per column
// and settles the spring rows. Bit 0x1 of the result means there were spring rows, bit 0x2 spring
// columns. It reads element sizes, so setTableSize must have run before it.
int Object::recalcTableSpringTr(GenSlice<IPoint2> rows, GenSlice<Object *> col_spring, int &fixed_width)
{
  Tab<int> spring_rows(tmpmem);
  int fixed_height = 0, r = 0;
  bool spring_cols = false;
  fixed_width = 0;
  for (Object *row : child)
  {
    if (!is_row(row) || !row->re) continue;
    // A hidden row counts as fixed even when it uses a spring, so it takes no share of the free
    // height.
    if (!row->stProps.testBits(ObjStProps::BIT_USES_SPRING_H) || hidden(row))
    {
      int h = row->re->size.y;
      for (Object *c : row->child)
        if (is_cell(c) && c->re && c->re->size.y > h) h = c->re->size.y;
      fixed_height = layout_add(fixed_height, h);
    }
    else
    {
      spring_rows.push_back(r);
      springObj.push_back(row);
    }
    int row_fixed = 0, col = 0;
    for (Object *c : row->child)
    {
      if (!is_td(c)) continue;
      if (c->stProps.testBits(ObjStProps::BIT_USES_SPRING_W))
      {
        spring_cols = true;
        if (col < (int)col_spring.size())
        {
          Object *&slot = col_spring[col];
          // The first spring cell found stands for its column until a later one evaluates to a
          // larger width.
          if (slot)
          {
            row->stProps.setProp(PROPID_WIDTH_SPRING, 100);
            if (prop_value(c, PROPID_WIDTH) > prop_value(slot, PROPID_WIDTH)) slot = c;
          }
          else
            slot = c;
        }
      }
      else if (c->re && (c->re->flags & IRenderElem::FLAG_WIDTH_GIVEN))
        row_fixed = layout_add(row_fixed, c->re->size.x);
      col++;
    }
    // The row with the largest sum of given widths decides: rows of 80 and 120 leave fixed_width
    // at 120. It is complete before the early return below, as the caller needs it for spring
    // columns even without spring rows.
    if (row_fixed > fixed_width) fixed_width = row_fixed;
    r++;
  }
  for (const IPoint2 &e : rows) fixed_height = layout_add(fixed_height, e.y);
  if (!spring_rows.size()) return spring_cols ? 0x2 : 0;
  calcSpringTableTr(GenSlice<int>(spring_rows.data(), spring_rows.size()), fixed_height, rows);
  // springObj is shared: recalcTableSizePass fills it next with column cells, which would mix with
  // the rows if these stayed.
  springObj.clear();
  springLines.clear();
  return 0x1 | (spring_cols ? 0x2 : 0);
}

// The whole size pass: measure, settle automatic sizes, hand out springs, then pass the finished
// lines to the element. It needs re to exist.
IPoint2 Object::recalcTableSizePass()
{
  Tab<IPoint2> cols(tmpmem), rows(tmpmem);
  recalcTableSize(cols, rows);

  if (re->flags & (IRenderElem::FLAG_WIDTH_AUTO | IRenderElem::FLAG_OVERFLOW_X))
  {
    int sum = 0;
    // The spacing after the last column counts too. Widths 50 and 70 with spacing 4 give 128; with
    // 3 of padding on each side the table becomes 134 wide, while PROPID_NEED_SIZE_X keeps 128.
    for (const IPoint2 &c : cols) sum = layout_add(sum, c.x, c.y);
    if (re->flags & IRenderElem::FLAG_WIDTH_AUTO)
    {
      re->size.x = layout_add(sum, re->padding.left, re->padding.right);
      re->flags &= ~IRenderElem::FLAG_WIDTH_AUTO;
    }
    stProps.setProp(PROPID_NEED_SIZE_X, sum);
  }
  if (re->flags & (IRenderElem::FLAG_HEIGHT_AUTO | IRenderElem::FLAG_OVERFLOW_Y))
  {
    int sum = 0;
    for (const IPoint2 &r : rows) sum = layout_add(sum, r.x, r.y);
    if (re->flags & IRenderElem::FLAG_HEIGHT_AUTO)
    {
      re->size.y = layout_add(sum, re->padding.top, re->padding.bottom);
      re->flags &= ~IRenderElem::FLAG_HEIGHT_AUTO;
    }
    stProps.setProp(PROPID_NEED_SIZE_Y, sum);
  }

  // One given dimension is enough to make rows without a given height springs. A column becomes a
  // spring through the last of its "td" cells without a given width, and only if none of them has
  // one.
  if (re->flags & (IRenderElem::FLAG_WIDTH_GIVEN | IRenderElem::FLAG_HEIGHT_GIVEN))
  {
    for (int i = 0; i < rows.size() && i < child.size(); i++)
      if (!child[i]->re || !(child[i]->re->flags & IRenderElem::FLAG_HEIGHT_GIVEN)) set_both(child[i], PROPID_HEIGHT, "fh");
    for (int col = 0; col < cols.size(); col++)
    {
      Object *last = nullptr;
      bool given = false;
      for (Object *row : child)
      {
        int k = 0;
        for (Object *c : row->child)
        {
          if (!is_td(c)) continue;
          if (k++ != col) continue;
          if (c->re && (c->re->flags & IRenderElem::FLAG_WIDTH_GIVEN))
            given = true;
          else
            last = c;
        }
      }
      if (!given && last) set_both(last, PROPID_WIDTH, "fw");
    }
  }

  // The slices point into cols and rows, so growth from the springs lands in the lists themselves;
  // resizing either list after this would leave them dangling.
  GenSlice<IPoint2> cs(cols.data(), cols.size()), rs(rows.data(), rows.size());
  setTableSize(re->size.x, cs, rs);

  Tab<Object *> col_spring(tmpmem);
  col_spring.resize(cols.size());
  for (Object *&o : col_spring) o = nullptr;
  int fixed_width = 0;
  int res = recalcTableSpringTr(rs, GenSlice<Object *>(col_spring.data(), col_spring.size()), fixed_width);
  if (res & 0x2)
  {
    int gaps = 0;
    for (int i = 0; i + 1 < cols.size(); i++) gaps = layout_add(gaps, cols[i].y);
    // Three columns with spacing 10 have two gaps; a size of 500 with 120 fixed leaves 500 - (120
    // + 20) = 360 to share. The last column's spacing is not a gap.
    int free = layout_sub(re->getSize().x, layout_add(fixed_width, gaps));
    if (free < 0) free = 0;
    Tab<int> list(tmpmem);
    for (int i = 0; i < col_spring.size(); i++)
      if (col_spring[i])
      {
        list.push_back(i);
        springObj.push_back(col_spring[i]);
      }
    calcSpringTableTd(list, cs, free);
    springObj.clear();
    springLines.clear();
  }
  // The first call gave out sizes from before the springs grew the lists, so they are given out
  // again.
  if (res & 0x3) setTableSize(re->size.x, cs, rs);

  TableLines c = {cols.data(), cols.size()}, r = {rows.data(), rows.size()};
  // Sent last, because the placing queries must answer from the grown columns and rows.
  re->specDataIo(0, &c, nullptr);
  re->specDataIo(1, &r, nullptr);
  return re->getBoxSize();
}

// Places a row's cells. ox is the end of the previous column, so it is used before op 2 moves it
// on; lead shifts only the cell's content, and grow extends its height.
void Object::recalcTablePosTd(const IPoint2 &row_pos, int lead, int grow, int fixed_cols)
{
  IRenderElem *table = parent ? parent->re : nullptr;
  int c = 0, ox = 0;
  for (Object *cell : child)
  {
    if (!is_cell(cell)) continue;
    bool fixed = c < fixed_cols;
    if (fixed) cell->stProps.setProp(PROPID_POSITION, POS_TABLE_CELL);
    if (cell->re)
    {
      cell->re->updatePos(IPoint2{layout_add(row_pos.x, ox), row_pos.y}, cell, -1, -1);
      // Must come before recalcChildPos, which places the content from the resulting position.
      if (fixed) cell->re->pos.x = layout_add(cell->re->pos.x, ox);
      cell->recalcChildPos(IPoint2{cell->re->pos.x, layout_add(cell->re->pos.y, lead)});
    }
    if (table) ox = table_query(table, 2, c);
    if (cell->re)
    {
      int before = table && c > 0 ? table_query(table, 4, c - 1) : 0;
      // Answers of 6 before and 4 after widen the cell by 5; the first column has nothing before
      // it, so 0 and 4 give 2.
      cell->re->size.x = layout_add(cell->re->size.x, layout_add(before, table ? table_query(table, 4, c) : 0) / 2);
      cell->re->size.y = layout_add(cell->re->size.y, grow);
    }
    c++;
  }
}

// Places rows from the lines the size pass stored, growing sizes in place, so it expects freshly
// computed sizes.
void Object::recalcTablePos(const IPoint2 &origin)
{
  int fixed_rows = finalProps.getPropInt(PROPID_FIXED_ROWS, 0), fixed_cols = finalProps.getPropInt(PROPID_FIXED_COLS, 0);
  int r = 0, oy = 0;
  for (int i = 0; i < child.size(); i++)
  {
    Object *row = child[i];
    if (!is_row(row)) continue;
    if (!row->re)
    {
      report_no_re(row, "recalcTablePos", i);
      continue;
    }
    bool fixed = r < fixed_rows;
    if (fixed) row->stProps.setProp(PROPID_POSITION, POS_TABLE_ROW);
    row->re->updatePos(IPoint2{origin.x, layout_add(origin.y, oy)}, row, -1, -1);
    if (fixed) row->re->pos.y = layout_add(row->re->pos.y, oy);
    int lead = table_query(re, 6, r);
    int grow = layout_add(r > 0 ? table_query(re, 7, r - 1) : 0, table_query(re, 7, r)) / 2;
    // Cells of a fixed row get no fixed columns of their own.
    row->recalcTablePosTd(row->re->pos, lead, grow, fixed ? 0 : fixed_cols);
    oy = table_query(re, 5, r);
    row->re->size.y = layout_add(row->re->size.y, grow);
    r++;
  }
}

} // namespace zagui
