/*
 * Tells whether a behaviour overrides mouseHover without calling it, by comparing the function
 * address in its vtable slot with that of a probe object.
 */
#include "hoverSlot.h"

#include <stdint.h>
#include <string.h>

namespace zagui
{
#if defined(__GXX_ABI_VERSION) && (defined(__x86_64__) || defined(__i386__))
static const void *hover_slot(const IEventHandler *h)
{
  int (IEventHandler::*pmf)(Object *, bool) = &IEventHandler::mouseHover;
  struct
  {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(pmf) == sizeof(rep), "member pointer layout");
  memcpy(&rep, &pmf, sizeof(rep));
  // A virtual member's pointer holds one plus its slot's offset.
  if (!(rep.ptr & 1) || rep.adj) return nullptr;
  const char *vtable;
  memcpy(&vtable, (const void *)h, sizeof(vtable));
  const void *fn;
  // A ptr of 17 means byte offset 16, the third entry when entries take 8 bytes.
  memcpy(&fn, vtable + rep.ptr - 1, sizeof(fn));
  return fn;
}

namespace
{
// The probe must not override mouseHover, or the comparison loses its reference.
struct PlainBhv final : IBehaviour
{
  bool init() override { return true; }
};
} // namespace

bool hover_is_default_tuned(const IBehaviour *b)
{
  static const PlainBhv plain;
  static const void *const base = hover_slot(&plain);
  // A null base means the slot could not be read, and the answer is then false.
  return base && hover_slot(b) == base;
}
#else
bool hover_is_default_tuned(const IBehaviour *)
{
  return false;
}
#endif

bool hover_is_default_plain(const IBehaviour *)
{
  return false;
}
} // namespace zagui
