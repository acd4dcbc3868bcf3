// The managed texture id: the int under which the managed-texture registry
// knows a texture. The driver only keeps, returns and checks it.
#pragma once

typedef int TEXTUREID;

#define BAD_TEXTUREID (-1)
