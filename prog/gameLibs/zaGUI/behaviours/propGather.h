// zagui::gather_st_props: several numeric properties of one set read in one
// walk of its entries, which are kept sorted by id. A behaviour that reads
// many of its values every frame (a timer step, a draw) would otherwise
// search the whole set once for each.
#pragma once

#include <zaGUI/guiProps.h>

#include <algorithm>

namespace zagui
{
// An id and the slot of the output array its value goes to.
struct PropSlot
{
  int id, slot;
};

// Orders a table of slots by id, as gather_st_props wants it.
inline void sort_prop_slots(PropSlot *t, int n)
{
  std::sort(t, t + n, [](const PropSlot &a, const PropSlot &b) { return a.id < b.id; });
}

// Writes the value of each present id to out[slot] (absent ids leave theirs
// as they were) and answers the slots found as bits. t sorted by id, n <= 32.
inline unsigned gather_st_props(const ObjStProps &st, const PropSlot *t, int n, long *out)
{
  unsigned found = 0;
  const ObjStProps::Entry *e = st.entries.data(), *end = e + st.entries.size();
  for (int k = 0; k < n && e != end; k++)
  {
    while (e != end && e->id < t[k].id) e++;
    if (e != end && e->id == t[k].id) out[t[k].slot] = e->value, found |= 1u << t[k].slot;
  }
  return found;
}
} // namespace zagui
