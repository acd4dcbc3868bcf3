// Shader variable ids and the values of global shader variables, with the
// normalised interval values that variant selection reads.
#include <shaders/shaderGlobal.h>

#include <shaders/shaderBinDump.h>

#include <3d/texMgr.h>
#include <3d/textureIDHolder.h>
#include <kernel/assertion.h>

#include <string.h>

using namespace shaderbindump;

namespace
{
// The texture slot of a texture global: the id, then the texture it resolved to.
struct TexSlot
{
  TEXTUREID id;
  // Pads the 4-byte id explicitly so that the pointer starts on an 8-byte boundary.
  int32_t _pad;
  BaseTexture *tex;
};
// The slot is laid over the raw storage that a variable's value.p points at, so its size is fixed;
// with another layout the casts below would read the wrong fields.
static_assert(sizeof(TexSlot) == 16);

// The variable of a global id, or null after a report.
Var *global_of(int id, const char *fn)
{
  // The upper 16 bits of an id are the index of the global: 0x30005 picks entry 3. The sign is
  // tested first because shifting a negative id would give a negative index.
  if (id < 0 || (id & NOT_GVAR) || (id >> 16) >= shBinDump.globVars.v.size())
  {
    ZAR_ASSERTF_FAIL("var_id", "%s invalid var_id %d", fn, id);
    return nullptr;
  }
  return &shBinDump.globVars.v[id >> 16];
}

// A value of another type is not stored: its storage may be smaller, and a
// texture slot's pointer must stay one.
bool type_ok(const Var &v, int type, const char *cond)
{
  if (v.type == type) return true;
  ZAR_ASSERT_FAIL(cond);
  return false;
}

// Normalises a new number for the interval tied to this global. The map may be shorter than the
// list of globals; an index past its end, or an entry of -1, means there is no interval and
// nothing is stored.
void set_interval(int gidx, float x)
{
  const int k = globVarIntervalIdx.size() > gidx ? globVarIntervalIdx[gidx] : -1;
  // One k indexes both the interval descriptions in the dump and the normalised values, so the two
  // arrays must stay in step.
  if (k >= 0) globIntervalNormValues[k] = (uint8_t)shBinDump.intervals[k].getNormalizedValue(x);
}

// Stores a value that is already normalised. Textures use it, since theirs is just 0 or 1.
void set_interval_value(int gidx, uint8_t v)
{
  const int k = globVarIntervalIdx.size() > gidx ? globVarIntervalIdx[gidx] : -1;
  if (k >= 0) globIntervalNormValues[k] = v;
}

// The variable of a global id for a getter, or null (reported unless negative).
const Var *read_global(int id, int type, const char *type_cond)
{
  // A negative id is what getVariableId gives for an unknown name, so the getters answer it with
  // their default and no report.
  if (id < 0) return nullptr;
  if (id & NOT_GVAR)
  {
    ZAR_ASSERT_FAIL("!(var_id&NOT_GVAR)");
    return nullptr;
  }
  if ((id >> 16) >= shBinDump.globVars.v.size())
  {
    ZAR_ASSERT_FAIL("glob_var_id < shBinDump().globVars.v.count()");
    return nullptr;
  }
  const Var &v = shBinDump.globVars.v[id >> 16];
  if (v.type != type)
  {
    ZAR_ASSERT_FAIL(type_cond);
    return nullptr;
  }
  return &v;
}

// Gives up the slot's texture. Id, pointer and interval value change together; otherwise variant
// selection would go on as if a texture were set.
void drop_texture(int gidx)
{
  TexSlot &s = *(TexSlot *)shBinDump.globVars.v[gidx].value.p;
  release_managed_tex(s.id);
  s.id = BAD_TEXTUREID;
  s.tex = nullptr;
  set_interval_value(gidx, 0);
}
} // namespace

bool zgs_all_shader_vars_optionals = false;

// Two binary searches build the id: the name gives n, then n gives the global's index g. With n =
// 5 and g = 3 the id is 0x30005. A name that is not global gets NOT_GVAR instead, which the
// setters refuse, and an unknown name gives -1. Both maps must be sorted.
int VariableMap::getVariableId(const char *name, bool)
{
  const int n =
      mapbinarysearch::bfindStrId(GenSlice<const PatchablePtr<const char>>(shBinDump.varMap.data, shBinDump.varMap.num), name);
  if (n < 0) return -1;
  // The limit keeps n inside the low half of the id, clear of the global index above it.
  if (n > 0x1FFF)
  {
    ZAR_ASSERT_FAIL("varId<0x2000");
    return -1;
  }
  const int g = mapbinarysearch::bfindPacked2uint16Id(GenSlice<const uint32_t>(shBinDump.gvMap.data, shBinDump.gvMap.num), n);
  return g >= 0 ? (g << 16) | n : n | NOT_GVAR;
}

// Only the low 16 bits count here, so the global id 0x30005 finds name 5.
const char *VariableMap::getVariableName(int id, bool)
{
  if (id < 0 || (id & 0xFFFF) >= shBinDump.varMap.size()) return nullptr;
  return shBinDump.varMap[id & 0xFFFF].p;
}

// Takes a position in the global map, not a variable id; the low half of the entry there is the
// name index.
const char *VariableMap::getGlobalVariableName(int i)
{
  if (i < 0 || i >= shBinDump.gvMap.size()) return nullptr;
  return shBinDump.varMap[shBinDump.gvMap[i] & 0xFFFF].p;
}

int VariableMap::getGlobalVariablesCount()
{
  return shBinDump.gvMap.size();
}
int VariableMap::getVariablesCount(bool)
{
  return shBinDump.varMap.size();
}

bool ShaderGlobal::set_int(int id, int v)
{
  // A variable that the dump lacks has id -1 and is passed over without a report, so callers need
  // not test for it. Other bad ids are reported by global_of.
  if (id == -1) return false;
  Var *var = global_of(id, "set_int");
  if (!var || !type_ok(*var, SHVT_INT, "shBinDump().globVars.v[id].type == SHVT_INT")) return false;
  var->i() = v;
  set_interval(id >> 16, float(v));
  return true;
}

bool ShaderGlobal::set_real(int id, float v)
{
  if (id == -1) return false;
  Var *var = global_of(id, "set_real");
  if (!var || !type_ok(*var, SHVT_REAL, "shBinDump().globVars.v[id].type == SHVT_REAL")) return false;
  var->r() = v;
  set_interval(id >> 16, v);
  return true;
}

bool ShaderGlobal::set_color4(int id, const Color4 &c)
{
  if (id == -1) return false;
  Var *var = global_of(id, "set_color4");
  if (!var || !type_ok(*var, SHVT_COLOR4, "shBinDump().globVars.v[id].type == SHVT_COLOR4")) return false;
  // Unlike the int and real setters, this one updates no interval value.
  memcpy(var->value.p, &c, sizeof(c));
  return true;
}

bool ShaderGlobal::set_color4(int id, float r, float g, float b, float a)
{
  return set_color4(id, Color4{r, g, b, a});
}

bool ShaderGlobal::set_texture(int id, TEXTUREID tex_id)
{
  if (id == -1) return false;
  Var *var = global_of(id, "set_texture");
  if (!var || !type_ok(*var, SHVT_TEXTURE, "v.type == SHVT_TEXTURE")) return false;
  TexSlot &s = *(TexSlot *)var->value.p;
  const TEXTUREID old = s.id;
  s.id = tex_id;
  // The new texture is acquired before the old one is released. If both are the same and the slot
  // holds the last reference, the count goes 1, 2, 1; the other order would touch 0 in between.
  s.tex = acquire_managed_tex(tex_id);
  release_managed_tex(old);
  const int rc = get_managed_texture_refcount(tex_id);
  if (tex_id != BAD_TEXTUREID && rc < 1)
    ZAR_ASSERTF_FAIL("tex_id == BAD_TEXTUREID || get_managed_texture_refcount(tex_id) > 0", "set_tex(%d) %d->%d rc=%d", id, old,
                     tex_id, rc);
  // The value is 1 only when the id resolved to a texture; a valid id with a null pointer still
  // counts as 0.
  set_interval_value(id >> 16, tex_id == BAD_TEXTUREID ? 0 : s.tex ? 1 : 0);
  return true;
}

int ShaderGlobal::get_int_fast(int id)
{
  const Var *v = read_global(id, SHVT_INT, "shBinDump().globVars.v[glob_var_id].type == SHVT_INT");
  return v ? v->i() : 0;
}

float ShaderGlobal::get_real_fast(int id)
{
  const Var *v = read_global(id, SHVT_REAL, "shBinDump().globVars.v[glob_var_id].type == SHVT_REAL");
  return v ? v->r() : 0.f;
}

Color4 ShaderGlobal::get_color4_fast(int id)
{
  const Var *v = read_global(id, SHVT_COLOR4, "shBinDump().globVars.v[glob_var_id].type == SHVT_COLOR4");
  Color4 c{0, 0, 0, 0};
  if (v) memcpy(&c, v->value.p, sizeof(c));
  return c;
}

TEXTUREID ShaderGlobal::get_tex_fast(int id)
{
  const Var *v = read_global(id, SHVT_TEXTURE, "shBinDump().globVars.v[glob_var_id].type == SHVT_TEXTURE");
  return v ? ((const TexSlot *)v->value.p)->id : BAD_TEXTUREID;
}

bool ShaderGlobal::get_color4_by_name(const char *name, Color4 &out)
{
  const int id = VariableMap::getVariableId(name);
  if (id == -1) return false;
  out = get_color4_fast(id);
  return true;
}

// A silent query: a bad id gives -1 with no report, so it can be used to test an id before a typed
// call.
int ShaderGlobal::get_var_type(int id)
{
  if (id < 0 || (id & NOT_GVAR) || (id >> 16) >= shBinDump.globVars.v.size()) return -1;
  return shBinDump.globVars.v[id >> 16].type;
}

void ShaderGlobal::reset_textures(bool only_unnamed)
{
  for (int i = 0; i < shBinDump.globVars.v.size(); i++)
  {
    if (shBinDump.globVars.v[i].type != SHVT_TEXTURE) continue;
    const TexSlot &s = *(const TexSlot *)shBinDump.globVars.v[i].value.p;
    // With only_unnamed, a texture that has a name, or that has no references left, keeps its
    // slot.
    if (only_unnamed && (get_managed_texture_name(s.id) || get_managed_texture_refcount(s.id) <= 0)) continue;
    drop_texture(i);
  }
}

void ShaderGlobal::reset_from_vars(TEXTUREID tex_id)
{
  // Several variables may hold the same texture, so the loop does not stop at the first match.
  for (int i = 0; i < shBinDump.globVars.v.size(); i++)
  {
    if (shBinDump.globVars.v[i].type != SHVT_TEXTURE) continue;
    TexSlot &s = *(TexSlot *)shBinDump.globVars.v[i].value.p;
    if (s.id != tex_id) continue;
    // With no references left there is nothing to release, but the slot is still emptied so that
    // no variable keeps the id.
    if (get_managed_texture_refcount(s.id) > 0) release_managed_tex(s.id);
    s.id = BAD_TEXTUREID;
    s.tex = nullptr;
    set_interval_value(i, 0);
  }
}

// Texture id holders in lib3d reach the global variables through these.
namespace
{
struct TextureIDHolderHookSetter
{
  // Runs during static initialisation. The lambdas fit the functions to the hooks: one leaves out
  // the defaulted second argument, the other drops the result.
  TextureIDHolderHookSetter()
  {
    texture_id_holder_hooks.getVariableId = [](const char *name) { return VariableMap::getVariableId(name); };
    texture_id_holder_hooks.resetFromVars = ShaderGlobal::reset_from_vars;
    texture_id_holder_hooks.setTexture = [](int var_id, TEXTUREID id) { ShaderGlobal::set_texture(var_id, id); };
  }
} texture_id_holder_hook_setter;
} // namespace
