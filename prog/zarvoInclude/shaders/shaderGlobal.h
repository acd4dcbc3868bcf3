// Shader variables by id, and the values of the global ones, over the loaded
// dump. An id is (global index << 16) | name id for a global variable, the
// name id | NOT_GVAR for a material variable, -1 for no variable.
#pragma once

#include <3d/textureId.h>
#include <math/color.h>

class DataBlock;
struct RoDataBlock;

enum
{
  NOT_GVAR = 0x40000000,
};

// When set, a shader variable that the loaded shaders lack is not fatal to
// the code that needs it: its id stays -1.
extern bool zgs_all_shader_vars_optionals;

class VariableMap
{
public:
  static int getVariableId(const char *name, bool = false);
  static const char *getVariableName(int id, bool = false);
  // The name of the i-th global (in name-id order), or null.
  static const char *getGlobalVariableName(int i);
  static int getGlobalVariablesCount();
  static int getVariablesCount(bool = false);
};

namespace ShaderGlobal
{
// Id -1 is ignored (false); other bad ids and wrong types are failed checks
// (false, nothing stored).
bool set_int(int id, int v);
bool set_real(int id, float v);
bool set_color4(int id, const Color4 &c);
bool set_color4(int id, float r, float g, float b, float a);
// Holds one reference on the new texture and gives back the old one's.
bool set_texture(int id, TEXTUREID tex_id);

int get_int_fast(int id);
float get_real_fast(int id);
Color4 get_color4_fast(int id);
TEXTUREID get_tex_fast(int id);
bool get_color4_by_name(const char *name, Color4 &out);
// The variable's type (0 int .. 3 texture); -1 for no global.
int get_var_type(int id);

// Drops the textures of every texture global (with `only_unnamed`, those
// whose ids name no registered texture and are still referenced).
void reset_textures(bool only_unnamed = false);
// Drops every texture global that holds `tex_id` (before the texture goes).
void reset_from_vars(TEXTUREID tex_id);

// Sets every global named by a parameter of `blk` and its sub-blocks, by the
// parameter's type; a block whose "__enable_group" is false is skipped whole.
// Strings bind managed textures ("name*" first) when `load_textures`; a
// missing one is registered only for the top block's parameters and only
// with `allow_add`. E3DCOLOR values scale their colour by "__mul_<name>".
void set_vars_from_blk(const DataBlock &blk, bool load_textures, bool allow_add);
// The same for a read-only tree, numbers and colours only.
void set_vars_from_blk(const RoDataBlock &blk);
} // namespace ShaderGlobal
