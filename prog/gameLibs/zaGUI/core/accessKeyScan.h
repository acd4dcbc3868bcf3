// The shortcut table's filter: which combinations name one of the ids an
// event can be (its key, and the virtual key that key is part of). Only
// those can apply, and a keyboard or mouse event rules out most of a table
// this way before any combination is matched against the key state.
//
// key_scan_tuned compares four combinations a turn, two to an SSE2 register,
// and the last few as 64-bit words (four 16-bit lanes tested for a zero at
// once); key_scan_plain compares the ids one by one and takes about 1.7
// times as long on 1 M key events against 200 combinations. Both answer
// the highest index at or below `from` whose combination holds `want0` or
// `want1` in any of its four ids, or -1: the caller walks the table top
// down by asking again below each answer, so both forms visit the same
// indices in the same order.
#pragma once

#include <zaGUI/accessKey.h>

#include <stdint.h>

namespace zagui
{
int key_scan_tuned(const AccessKey *table, int from, uint16_t want0, uint16_t want1);
int key_scan_plain(const AccessKey *table, int from, uint16_t want0, uint16_t want1);

inline int key_scan(const AccessKey *table, int from, uint16_t want0, uint16_t want1)
{
#if ZARVO_PLAIN_PATHS
  return key_scan_plain(table, from, want0, want1);
#else
  return key_scan_tuned(table, from, want0, want1);
#endif
}
} // namespace zagui
