// Whether a behaviour's mouseHover is the one IEventHandler gives every
// class, which answers 0 and changes nothing: a hover walk may pass such a
// call by, and remember the behaviour so that its siblings' walks pass it
// by too. Most behaviours of a scene keep that default, and a press runs
// the hover walk of every miss above the hit: without the answer the
// Dispatch case takes about twice as long.
//
// hover_is_default_tuned reads the vtable slot that the member pointer
// names, as the Itanium C++ ABI lays both out on x86 (elsewhere it answers
// false); hover_is_default_plain always answers false, so every behaviour
// is called. Both keep the invariant the walk relies on: true only for a
// behaviour whose mouseHover is the default one.
#pragma once

#include <zaGUI/guiRegistry.h>

namespace zagui
{
bool hover_is_default_tuned(const IBehaviour *b);
bool hover_is_default_plain(const IBehaviour *b);

inline bool hover_is_default(const IBehaviour *b)
{
#if ZARVO_PLAIN_PATHS
  return hover_is_default_plain(b);
#else
  return hover_is_default_tuned(b);
#endif
}
} // namespace zagui
