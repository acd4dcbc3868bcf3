// The table element's tracks, its placing queries and its grid lines.
#include <zaGUI/reTable.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <gui/stdGuiRender.h>

#include "layoutValues.h"

namespace zagui
{
bool RendElemTable::specDataIo(int op, const void *in, void *out)
{
  // Ops 0 and 1 replace the columns or rows. An incoming item is a size and the gap after it; the
  // stored one is the track's end and that gap. Sizes 50 and 30 with gaps of 4 end at 50 and 50 +
  // 4 + 30 = 84. Null input leaves the list empty.
  if (op == 0 || op == 1)
  {
    const TableLines *src = (const TableLines *)in;
    Tab<IPoint2> &dst = op == 0 ? cols : rows;
    // The storage stays while the count does.
    if (!src || dst.size() != src->count) dst.clear();
    int end = 0;
    for (int i = 0; src && i < src->count; i++)
    {
      end = layout_add(end, i ? src->items[i - 1].y : 0, src->items[i].x);
      if (i < dst.size())
        dst[i] = IPoint2{end, src->items[i].y};
      else
        dst.push_back(IPoint2{end, src->items[i].y});
    }
    return true;
  }
  if (op < 2 || op > 7 || !in || !out) return false;
  const Tab<IPoint2> &l = op <= 4 ? cols : rows;
  // Ops 2 to 4 ask about columns and 5 to 7 about rows, with the same three kinds: op 6 gives (6 -
  // 2) % 3 = 1.
  int i = *(const int *)in, kind = (op - 2) % 3;
  if (i < 0 || i >= l.size()) return false;
  int &r = *(int *)out;
  bool last = i + 1 == l.size();
  // Kind 0 is the track's end plus half its gap, kind 1 half the gap before it, kind 2 the whole
  // gap after it. The outer edges have no gap.
  if (kind == 0)
    r = last ? l[i].x : layout_add(l[i].x, l[i].y / 2);
  else if (kind == 1)
    r = i ? l[i - 1].y / 2 : 0;
  else
    r = last ? 0 : l[i].y;
  return true;
}

void RendElemTable::renderFg(int alpha)
{
  if (!size.x || !size.y || !(flags & FLAG_BORDER) || !cols.size() || !rows.size()) return;
  E3DCOLOR c = alpha != 100 ? scale_color(borderColor, alpha, 100) : borderColor;
  if (!c.u) return;
  StdGuiRender::set_alpha_blend(1);
  StdGuiRender::set_color(c);
  float right = (float)((int64_t)pos.x + padding.left + padding.right + cols.back().x);
  float bottom = (float)((int64_t)pos.y + padding.top + padding.bottom + rows.back().x);
  // Lines run through the middle of the gaps, so the last track gets none: an end of 50 with a gap
  // of 4 puts the line at 52 past the padding.
  for (int i = 0; i + 1 < rows.size(); i++)
  {
    float y = (float)((int64_t)pos.y + padding.top + rows[i].x + rows[i].y / 2);
    StdGuiRender::draw_line((float)pos.x, y, right, y, 1);
  }
  for (int i = 0; i + 1 < cols.size(); i++)
  {
    float x = (float)((int64_t)pos.x + padding.left + cols[i].x + cols[i].y / 2);
    StdGuiRender::draw_line(x, (float)pos.y, x, bottom, 1);
  }
}

} // namespace zagui
