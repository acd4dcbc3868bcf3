// The key-name map shared by the key model's sources: names to key ids,
// case-insensitive, names copied on uimem; null until the first registration.
#pragma once

#include <util/fastNameMap.h>

#include <stdint.h>

namespace zagui::keymodel
{
typedef FastStrMapT<int64_t, -1> KeyNameMap;
extern KeyNameMap *devKeyMap;
KeyNameMap *ensure_key_map();
// Adds a copy of name unless it is there already; the id the name has afterwards.
int64_t add_key_name(const char *name, int64_t id);
} // namespace zagui::keymodel
