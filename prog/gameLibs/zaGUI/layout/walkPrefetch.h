// Fetching ahead in the walks over an object's children. Siblings and their
// render elements lie apart in memory, and a large scene's passes find none
// of them in the caches: each walk asks for the lines it will read a few
// siblings ahead, the object's first, then its element's through the object.
// Fetching changes nothing a walk computes. GCC 12 at -O2 drops some
// __builtin_prefetch calls of inlined helpers in these loops (those of
// addresses read through a sibling, or bounded in a helper): the fetch is
// written out as an instruction, and the walks test the bounds themselves.
#pragma once

#include <zaGUI/object.h>

namespace zagui
{
inline void walk_fetch(const void *p)
{
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*(const char *)p));
#else
  __builtin_prefetch(p);
#endif
}

// Siblings between the fetch of an object's lines and its visit; its
// element's lines are fetched halfway.
static constexpr int WALK_FETCH_AHEAD = 8;

// An element's box, flags and insets: the first bytes of the element, which
// need not start on a line.
inline void prefetch_elem_box(const void *re)
{
  if (!re) return;
  walk_fetch(re);
  walk_fetch((const char *)re + 55);
}

// What the size pass reads of a child out of the flow: the state words with
// the element pointer, the scene with the list counts, the line values with
// the blend element, the memo's first line; for an owner of a kept answer,
// that answer's lines, its behaviour list and its element's box.
inline void prefetch_size_lines(const Object *c)
{
  walk_fetch(&c->stProps);
  walk_fetch(&c->scene);
  walk_fetch(&c->re2);
  walk_fetch(&c->layoutMemo);
}
inline void prefetch_size_more(const Object *o)
{
  if (o->layoutMemo.subtreeReusable != 2) return;
  walk_fetch(&o->layoutMemo.idle);
  walk_fetch(&o->layoutMemo.idle.pos);
  if (o->bhv.size()) walk_fetch(o->bhv.data());
  prefetch_elem_box(o->re);
}

// The position pass reads the memo's second line too, and the element's margins.
inline void prefetch_pos_lines(const Object *c)
{
  walk_fetch(&c->stProps);
  walk_fetch(&c->re2);
  walk_fetch(&c->layoutMemo);
  walk_fetch(&c->layoutMemo.posResult);
}
inline void prefetch_pos_more(const Object *o)
{
  prefetch_elem_box(o->re);
}

// What the draw walk reads of a child: the state words, the entries' mask
// (which mostly answers that a transparency is absent), the scene with the
// child list, the final set's mask with the rotation.
inline void prefetch_draw_lines(const Object *c)
{
  walk_fetch(&c->stProps);
  walk_fetch(&c->stProps.stamp);
  walk_fetch(&c->scene);
  walk_fetch(&c->re2);
}

// Then the element's lines that its drawing reads first.
inline void prefetch_draw_elem(const Object *c)
{
  if (const char *re = (const char *)c->re)
  {
    walk_fetch(re);
    walk_fetch(re + 64);
    walk_fetch(re + 128);
  }
}
} // namespace zagui
