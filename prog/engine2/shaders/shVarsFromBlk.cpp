// Global shader variables set in bulk from configuration trees.
#include <shaders/shaderGlobal.h>

#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>
#include <ioSys/roDataBlock.h>
#include <kernel/log.h>
#include <util/str.h>

#include <stdio.h>
#include <string.h>

namespace
{
// A material variable's id names no global: such parameters are skipped like
// unknown names rather than handed to the global setters.
int global_var_id(const char *name)
{
  // A null name becomes -1 here, so callers need only the one test for a negative id.
  const int id = name ? VariableMap::getVariableId(name, false) : -1;
  return id >= 0 && (id & NOT_GVAR) == 0 ? id : -1;
}

// Turns 0..255 channels into 0..1 and scales the colour but not alpha. With mul = 2, a red of 255
// becomes about 2.0, while an alpha of 128 stays about 0.5.
Color4 scaled_color(E3DCOLOR c, float mul)
{
  const float k = 0.003921569f;
  return {c.r() * k * mul, c.g() * k * mul, c.b() * k * mul, c.a() * k};
}

// The variable is cleared first: a texture that cannot be found leaves it
// without one.
void bind_texture(int var, const char *par_name, const char *tex_name, bool allow_add)
{
  // Read before the variable is cleared, since the message below reports the change from the old
  // texture to the new one.
  const TEXTUREID old_id = ShaderGlobal::get_tex_fast(var);
  ShaderGlobal::set_texture(var, BAD_TEXTUREID);
  const String starred(0, "%s*", tex_name);
  // The name with a trailing star is tried first, then the plain name. Only when neither is
  // registered, and allow_add permits it, is the plain name added as a new texture.
  TEXTUREID id = get_managed_texture_id(starred.str());
  if (id == BAD_TEXTUREID) id = get_managed_texture_id(tex_name);
  if (id == BAD_TEXTUREID && allow_add) id = add_managed_texture(tex_name, nullptr, -1);
  if (id == BAD_TEXTUREID)
  {
    logwarn("cannot set neigher <%s*> nor <%s> tex to var <%s> - texture is missing", tex_name, tex_name, par_name);
    return;
  }
  if (id != old_id) debug("set tex <%s> to globvar <%s>, %d->%d", tex_name, par_name, (int)old_id, (int)id);
  ShaderGlobal::set_texture(var, id);
}
} // namespace

// Sets each parameter whose name is a global variable, then descends into the nested blocks. A
// false __enable_group stops the whole subtree, because the return comes before the recursion as
// well.
void ShaderGlobal::set_vars_from_blk(const DataBlock &blk, bool load_textures, bool allow_add)
{
  if (!blk.getBool("__enable_group", true)) return;
  for (int i = 0; i < blk.paramCount(); i++)
  {
    const char *name = blk.getParamName(i);
    const int var = global_var_id(name);
    if (var < 0) continue;
    switch (blk.getParamType(i))
    {
      case DataBlock::TYPE_STRING:
        if (load_textures) bind_texture(var, name, blk.getStr(i), allow_add);
        break;
      case DataBlock::TYPE_INT:
        set_int(var, blk.getInt(i));
        break;
      case DataBlock::TYPE_REAL:
        set_real(var, blk.getReal(i));
        break;
      case DataBlock::TYPE_POINT3:
      {
        const Point3 p = blk.getPoint3(i);
        // A three-component value fills a four-component variable, with 1 as the last component.
        set_color4(var, p.x, p.y, p.z, 1);
        break;
      }
      case DataBlock::TYPE_POINT4:
      {
        const Point4 p = blk.getPoint4(i);
        set_color4(var, p.x, p.y, p.z, p.w);
        break;
      }
      case DataBlock::TYPE_BOOL:
        set_int(var, blk.getBool(i) ? 1 : 0);
        break;
      case DataBlock::TYPE_E3DCOLOR:
      {
        // The brightness factor is a sibling parameter in the same block: for fog_color it is
        // __mul_fog_color. Without it the factor is 1 and the colour is only normalised.
        const String mul_name(0, "__mul_%s", name);
        set_color4(var, scaled_color(blk.getE3dcolor(i), blk.getReal(mul_name.str(), 1.0f)));
        break;
      }
      default:
        break; // point2, ipoint2, ipoint3, matrix, int64
    }
  }
  // Nested blocks get allow_add = false whatever the caller passed, so only parameters of the
  // outermost block can register new textures.
  for (int i = 0; i < blk.blockCount(); i++) set_vars_from_blk(*blk.getBlock(i), load_textures, false);
}

namespace
{
// Values of a read-only block: one-word types in the parameter itself,
// wider ones behind it.
template<typename T> T ro_value(const RoDataBlock &b, int i)
{
  T v;
  // The size of T picks the source: int, float and E3DCOLOR come from the parameter's own word,
  // Point3 and Point4 from the storage behind valuePtr(). T must therefore match the parameter's
  // type, which the callers test first.
  if constexpr (sizeof(T) <= 4)
    memcpy(&v, &b.params[i].v, sizeof(T));
  else
    memcpy(&v, b.valuePtr(i), sizeof(T));
  return v;
}
} // namespace

void ShaderGlobal::set_vars_from_blk(const RoDataBlock &blk)
{
  const int enable = blk.findParam(blk.getNameId("__enable_group"));
  // A flag that is absent or not a bool leaves the block enabled. A bool is held in the low byte
  // of the word, hence the mask.
  if (enable >= 0 && blk.getParamType(enable) == DataBlock::TYPE_BOOL && (blk.params[enable].v & 0xFF) == 0) return;
  for (int i = 0; i < blk.paramCount(); i++)
  {
    const char *name = blk.getName(blk.getParamNameId(i));
    const int var = global_var_id(name);
    if (var < 0) continue;
    switch (blk.getParamType(i))
    {
      case DataBlock::TYPE_INT:
        set_int(var, ro_value<int>(blk, i));
        break;
      case DataBlock::TYPE_REAL:
        set_real(var, ro_value<float>(blk, i));
        break;
      case DataBlock::TYPE_POINT3:
      {
        const Point3 p = ro_value<Point3>(blk, i);
        set_color4(var, p.x, p.y, p.z, 1);
        break;
      }
      case DataBlock::TYPE_POINT4:
      {
        const Point4 p = ro_value<Point4>(blk, i);
        set_color4(var, p.x, p.y, p.z, p.w);
        break;
      }
      case DataBlock::TYPE_BOOL:
        set_int(var, (blk.params[i].v & 0xFF) ? 1 : 0);
        break;
      case DataBlock::TYPE_E3DCOLOR:
      {
        char mul_name[256];
        snprintf(mul_name, sizeof(mul_name), "__mul_%s", name);
        const int m = blk.findParam(blk.getNameId(mul_name));
        // A factor of any other type than real is ignored and counts as 1, so its bits are never
        // misread as a float.
        const float mul = m >= 0 && blk.getParamType(m) == DataBlock::TYPE_REAL ? ro_value<float>(blk, m) : 1.0f;
        set_color4(var, scaled_color(ro_value<E3DCOLOR>(blk, i), mul));
        break;
      }
      default:
        break; // strings and the types no variable takes
    }
  }
  for (int i = 0; i < blk.blockCount(); i++) set_vars_from_blk(*blk.getBlock(i));
}
