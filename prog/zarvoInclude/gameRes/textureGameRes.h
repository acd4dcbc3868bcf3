// Texture game resources (class "Texture", 0xFA2D34B4): each is a managed
// texture id, handed out as a GameResource pointer whose value is the id. A
// texture record in a pack names a managed texture that exists elsewhere
// or carries a DDSx image, which becomes the managed texture "dtx:<id>".
#pragma once

#include <3d/textureId.h>

// Creates the one factory on the first call and registers it (again).
void register_texture_gameres_factory();
// The texture id of a named texture resource, -1 when there is none; in
// system version 2 the managed texture "<name>*".
TEXTUREID get_tex_gameres(const char *name, bool add_ref_tex = true);
