// Delayed loading of texture-pack data: one pass over every pack's queue of
// the given priority (0 highest). True when any pass ran. The texture-pack
// interface (3d/ddsxTexPack.h) declares it with the rest of the loader.
#pragma once

#include <3d/ddsxTexPack.h>
