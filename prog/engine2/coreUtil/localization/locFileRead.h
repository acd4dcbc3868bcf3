// Reading a whole localisation file into memory.
#pragma once

#include <memory/memAlloc.h>

// The whole file in a buffer of `mem` with a terminator after it; null when
// it cannot be opened, its length is unknown, memory is short or it reads short.
char *read_whole_file(const char *file_name, IMemAlloc *mem, int &len);
