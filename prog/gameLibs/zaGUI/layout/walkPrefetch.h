// Fetching ahead in the walks over an object's children. Siblings and their
// render elements lie apart in memory, and a large scene's passes find none
// of them in the caches: each walk asks for the lines it will read a few
// siblings ahead, the object's first, then its element's through the object.
// Fetching changes nothing a walk computes.
#pragma once

#include <zaGUI/object.h>

namespace zagui
{
// Siblings between the fetch of an object's lines and its visit; its
// element's lines are fetched halfway.
static constexpr int WALK_FETCH_AHEAD = 4;

// What the layout passes read of a child: the state words with the element
// pointer, the scene with the list counts, the final set's mask with the
// line values, the memo's two lines and its kept answer or measure key.
inline void prefetch_layout_lines(const Object *c)
{
  __builtin_prefetch(&c->stProps);
  __builtin_prefetch(&c->scene);
  __builtin_prefetch(&c->re2);
  __builtin_prefetch(&c->layoutMemo);
  __builtin_prefetch(&c->layoutMemo.posResult);
  __builtin_prefetch(&c->layoutMemo.idle);
}

// An element's box, flags and insets: the first bytes of the element, which
// need not start on a line.
inline void prefetch_elem_box(const void *re)
{
  if (!re) return;
  __builtin_prefetch(re);
  __builtin_prefetch((const char *)re + 55);
}

// The fetches of a layout walk about to visit child i of n.
// The fetches of a layout walk about to visit child i of n; the behaviour
// list is read when a kept answer of the behaviours is checked.
inline void prefetch_layout_walk(Object *const *c, int i, int n)
{
  if (i + 2 * WALK_FETCH_AHEAD < n) prefetch_layout_lines(c[i + 2 * WALK_FETCH_AHEAD]);
  if (i + WALK_FETCH_AHEAD < n)
  {
    const Object *o = c[i + WALK_FETCH_AHEAD];
    prefetch_elem_box(o->re);
    if (o->bhv.size()) __builtin_prefetch(o->bhv.data());
  }
}

// What the draw walk reads of a child: the state words, the entries' mask,
// the scene with the child list, the final set's mask with the rotation.
inline void prefetch_draw_lines(const Object *c)
{
  __builtin_prefetch(&c->stProps);
  __builtin_prefetch(&c->stProps.stamp);
  __builtin_prefetch(&c->scene);
  __builtin_prefetch(&c->re2);
}

// Then the state entries that the transparency is read from, and the
// element's lines that its drawing reads first.
inline void prefetch_draw_elem(const Object *c)
{
  __builtin_prefetch(c->stProps.entries.data());
  if (const char *re = (const char *)c->re)
  {
    __builtin_prefetch(re);
    __builtin_prefetch(re + 64);
    __builtin_prefetch(re + 128);
  }
}

inline void prefetch_draw_walk(Object *const *c, int i, int n)
{
  if (i + 2 * WALK_FETCH_AHEAD < n) prefetch_draw_lines(c[i + 2 * WALK_FETCH_AHEAD]);
  if (i + WALK_FETCH_AHEAD < n) prefetch_draw_elem(c[i + WALK_FETCH_AHEAD]);
}
} // namespace zagui
