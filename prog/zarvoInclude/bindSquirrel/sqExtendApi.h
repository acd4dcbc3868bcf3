// Methods the engine adds to the machine's base library.
#pragma once

#include <squirrel.h>

namespace bindsquirrel
{
// array.find(value or predicate): the index of the first match, or -1.
void extend_sq_base_lib(HSQUIRRELVM v);
} // namespace bindsquirrel
