// Scripted materials: properties from a description and its material
// script, the class's static initialisation, the stored properties record,
// creation by class name, parameters by variable id, the static variant
// choice and the element of that variant.
#include "scriptSMat.h"

#include "shMatRegistry.h"

#include <shaders/shaderDbg.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>

#include <3d/baseTexture.h>
#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <coreUtil/cfgReader.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <util/fastIntList.h>
#include <util/str.h>

#include <string.h>
#include <strings.h>

using namespace shaderbindump;

int shaderbindump::numMaterialPassesVarId = -1;

namespace
{
constexpr size_t MAX_MEM_SZ_RELOAD = 4096;
bool assert_on_mat_vars = false;

enum
{
  OP_TEXTURE = 16,
  OP_DIFFUSE = 58,
  OP_EMISSIVE = 59,
  OP_SPECULAR = 60,
  OP_AMBIENT = 61,
};

const char *name_of_var(const Var &v)
{
  return v.nameId < shBinDump.varMap.size() ? shBinDump.varMap[v.nameId].p : "";
}

char *str_copy(const char *s)
{
  return s ? str_dup(s, strmem) : nullptr;
}

void mismatch_line(const ShaderMaterialProperties &p)
{
  logerr("%s: props.sclass->localVars.v.count()=%d != %d=props.stvar.count()", p.sclass ? p.sclass->name.p : "",
         p.classVarCount(), p.stvar.size());
}

// The value index of x among ascending thresholds: how many are not above it.
int interval_index(const Interval &iv, float x)
{
  return iv.getNormalizedValue(x);
}

// Debug textures that show a diffuse texture's mip levels in six colours,
// one per distinct size, while the mode is on.
bool diffuse_mipmaps_debug = false;
struct MipDbgTex
{
  BaseTexture *tex;
  TEXTUREID id;
  int w, h;
};
Tab<MipDbgTex> mip_dbg_textures(midmem);
const uint32_t MIP_COLORS[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};

TEXTUREID debug_mip_tex(TEXTUREID id)
{
  BaseTexture *t = acquire_managed_tex(id);
  if (!t) return id;
  if (t->restype() != RES3D_TEX)
  {
    release_managed_tex(id);
    return id;
  }
  TextureInfo ti{};
  if (!static_cast<Texture *>(t)->getinfo(ti, 0))
  {
    if (zarvo_d3d_force_driver_reset || d3d::device_lost())
      d3derr_in_device_reset("Driver3d error");
    else
      ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
  }
  release_managed_tex(id);
  for (const MipDbgTex &r : mip_dbg_textures)
    if (r.w == ti.w && r.h == ti.h) return r.id;
  if (!ti.w || !ti.h) return id; // no size to show
  if (mip_dbg_textures.size() == mip_dbg_textures.capacity()) mip_dbg_textures.reserve(mip_dbg_textures.size() + 8);
  String name(0, "*mipdbg@%dx%d", (int)ti.w, (int)ti.h);
  BaseTexture *dbg = d3d::create_tex(nullptr, ti.w, ti.h, 0, 6, name.str());
  if (!dbg) return id;
  const TEXTUREID dbg_id = register_managed_tex(name.str(), dbg, -1);
  mip_dbg_textures.push_back(MipDbgTex{dbg, dbg_id, ti.w, ti.h});
  int w = ti.w, h = ti.h;
  for (int level = 0; level < 6; level++)
  {
    void *data = nullptr;
    int stride = 0;
    if (!static_cast<Texture *>(dbg)->lockimg(&data, stride, level, 3) || !data) break;
    if (stride < w * 4) ZAR_ASSERT_FAIL("stride >= ti.w*4");
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w && x * 4 < stride; x++)
        memcpy((uint8_t *)data + size_t(y) * size_t(stride) + 4 * size_t(x), &MIP_COLORS[level], 4);
    static_cast<Texture *>(dbg)->unlockimg();
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return dbg_id;
}

ScriptedShaderMaterial *material_from(const ShaderClass *sc, const MaterialData &m)
{
  ShaderMaterialProperties *p = ShaderMaterialProperties::create(sc, m);
  ScriptedShaderMaterial *mat = ScriptedShaderMaterial::create(*p);
  memfree_anywhere(p);
  return mat;
}
} // namespace

// Properties.

size_t ShaderMaterialProperties::blockSize(const ShaderClass *sc)
{
  return sizeof(ShaderMaterialProperties) + sizeof(ShaderVarValue) * size_t(sc ? sc->localVars.v.size() : 0);
}

ShaderMaterialProperties *ShaderMaterialProperties::create(const ShaderClass *sc, const MaterialData &m)
{
  void *block = midmem->alloc(blockSize(sc));
  return new (block) ShaderMaterialProperties(sc, m);
}

ShaderMaterialProperties::ShaderMaterialProperties(const ShaderClass *sc, const MaterialData &m)
{
  sclass = sc;
  classNameOfs = 0;
  lightmapId = -1;
  lmcu = 3;
  lmcui = 0;
  memcpy(textures, m.textures, sizeof(textures));
  diffuse = m.diffuse, ambient = m.ambient, specular = m.specular, emissive = m.emissive;
  power = m.power;

  String text(0, "[q]\r\n%s\r\n", m.matScript ? m.matScript : "");
  CfgReader cfg;
  cfg.getdiv_text(text.data(), "q");
  lighting = 0;
  const char *l = cfg.getstr("lighting", "");
  if (strcasecmp(l, "lightmap") == 0)
    lighting = 1;
  else if (strcasecmp(l, "vltmap") == 0)
    lighting = 2;

  const int n = sc ? sc->localVars.v.size() : 0;
  stvar = GenSlice<ShaderVarValue>(n ? (ShaderVarValue *)(this + 1) : nullptr, n);
  if (n) memset(stvar.data(), 0, sizeof(ShaderVarValue) * size_t(n));
  for (int i = 0; i < n; i++)
  {
    const Var &v = sc->localVars.v[i];
    if (v.isPublic) continue;
    const char *name = name_of_var(v);
    ShaderVarValue &r = stvar[i];
    switch (v.type)
    {
      case SHVT_REAL:
        r.r = cfg.getreal(name, *(const float *)v.value.p);
        break;
      case SHVT_INT:
        r.i = cfg.getint(name, *(const int *)v.value.p);
        break;
      case SHVT_COLOR4:
      {
        Color4 def;
        memcpy(&def, v.value.p, sizeof(def));
        const Color4 c = cfg.getcolor4(name, def);
        memcpy(r.c4, &c, sizeof(c));
        break;
      }
      case SHVT_TEXTURE:
        r.texId = *(const int *)v.value.p;
        break;
      default:
        ZAR_ASSERT_FAIL("0");
        break;
    }
  }
  execInitCode();

  flags = 0;
  matPassNum = 0;
  if (lighting == 1) flags |= SHFLG_LIGHTMAP;
  if (lighting == 2) flags |= SHFLG_VLTMAP;
  if (m.flags & 0x20) flags |= SHFLG_2SIDED;
  if (cfg.getbool("real_two_sided", false)) flags |= SHFLG_REAL2SIDED;
}

int ShaderMaterialProperties::execInitCode()
{
  if (!sclass) return -1;
  int diffuse_var = -1;
  const GenSlice<int> init = sclass->staticInit.slice();
  for (int k = 0; k + 1 < init.size(); k += 2)
  {
    const int var = init[k];
    const uint32_t w = (uint32_t)init[k + 1];
    if (var < 0 || var >= stvar.size()) continue;
    ShaderVarValue &r = stvar[var];
    switch (w & 0xFF)
    {
      case OP_TEXTURE:
      {
        // The slot field has 12 bits; a material has 16 slots.
        const unsigned slot = (w >> 8) & 0xFFF;
        if (slot >= 16)
        {
          ZAR_ASSERT_FAIL("0 && \"unsupported\"");
          break;
        }
        r.texId = textures[slot];
        if (slot == 0)
        {
          if (diffuse_mipmaps_debug && r.texId != BAD_TEXTUREID) r.texId = debug_mip_tex(r.texId);
          diffuse_var = var;
        }
        break;
      }
      case OP_DIFFUSE:
        memcpy(r.c4, &diffuse, 16);
        break;
      case OP_AMBIENT:
        memcpy(r.c4, &ambient, 16);
        break;
      case OP_SPECULAR:
        memcpy(r.c4, &specular, 16);
        break;
      case OP_EMISSIVE:
        memcpy(r.c4, &emissive, 16);
        break;
      default:
        ZAR_ASSERT_FAIL("0 && \"unsupported\"");
        break;
    }
  }
  return diffuse_var;
}

bool ShaderMaterialProperties::patchData(void *base, GenSlice<const int> tex_ids, int64_t base_size)
{
  uint8_t *self = (uint8_t *)this;
  int32_t vars_ofs, vars_cnt;
  memcpy(&vars_ofs, self + 144, 4);
  memcpy(&vars_cnt, self + 148, 4);
  const char *name = (const char *)base + classNameOfs;
  if (base_size >= 0)
  {
    // Everything the record points at must lie inside its block.
    if (classNameOfs < 0 || classNameOfs >= base_size || !memchr(name, 0, size_t(base_size - classNameOfs))) return false;
    if (vars_cnt < 0 || (vars_cnt && (vars_ofs < 0 || vars_ofs % 4 || int64_t(vars_ofs) + 16 * int64_t(vars_cnt) > base_size)))
      return false;
    // The records are written by the static initialisation: they must not lie over this record.
    const int64_t self_ofs = self - (uint8_t *)base, vars_end = int64_t(vars_ofs) + 16 * int64_t(vars_cnt);
    if (self_ofs < 0 || self_ofs + int64_t(sizeof(*this)) > base_size ||
        (vars_cnt && vars_ofs < self_ofs + int64_t(sizeof(*this)) && vars_end > self_ofs))
      return false;
  }
  else if (vars_cnt < 0)
    return false;
  stvar = GenSlice<ShaderVarValue>(vars_cnt ? (ShaderVarValue *)((uint8_t *)base + vars_ofs) : nullptr, vars_cnt);
  sclass = shBinDump.findShaderClass(name);
  if (!sclass)
  {
    ZAR_FATAL("shader <%s> not found!", name);
    return false;
  }
  const bool counts_match = sclass->localVars.v.size() == stvar.size();
  if (!counts_match) mismatch_line(*this);
  for (TEXTUREID &t : textures) t = t >= 0 && t < tex_ids.size() ? tex_ids[t] : BAD_TEXTUREID;
  if (counts_match) execInitCode();
  return true;
}

bool ShaderMaterialProperties::isEqual(const ShaderMaterialProperties &o) const
{
  if (sclass != o.sclass || memcmp(&diffuse, &o.diffuse, 4 * sizeof(Color4) + sizeof(float)) ||
      memcmp(textures, o.textures, sizeof(textures)) || lightmapId != o.lightmapId || lmcu != o.lmcu || lmcui != o.lmcui ||
      lighting != o.lighting || flags != o.flags || stvar.size() != o.stvar.size())
    return false;
  if (!stvar.size() || !memcmp(stvar.data(), o.stvar.data(), sizeof(ShaderVarValue) * size_t(stvar.size()))) return true;
  // Texture variables do not tell materials apart.
  for (int i = 0; i < stvar.size(); i++)
  {
    if (sclass && i < sclass->localVars.v.size() && sclass->localVars.v[i].type == SHVT_TEXTURE) continue;
    if (memcmp(&stvar[i], &o.stvar[i], sizeof(ShaderVarValue))) return false;
  }
  return true;
}

String ShaderMaterialProperties::getInfo() const
{
  String s(strmem);
  if (sclass)
    s.aprintf(64, "'%s' ", sclass->name.p);
  else
    s.aprintf(16, "<sclass==null>");
  for (int i = 0; i < 3; i++) s.aprintf(64, "%d='%s' ", textures[i], get_managed_texture_name(textures[i]));
  s.aprintf(32, "lm=%d f=%d ", (int)lightmapId, (int)flags);
  s.aprintf(48, "l=%d lmcu=%d lmcui=%d ", (int)lighting, (int)lmcu, (int)lmcui);
  for (int i = 0; sclass && i < sclass->localVars.v.size() && i < stvar.size(); i++)
  {
    const Var &v = sclass->localVars.v[i];
    s.aprintf(32, "%s=", name_of_var(v));
    const ShaderVarValue &r = stvar[i];
    switch (v.type)
    {
      case SHVT_REAL:
        s.aprintf(32, "(%.4f) ", r.r);
        break;
      case SHVT_INT:
        s.aprintf(32, "(%d) ", r.i);
        break;
      case SHVT_COLOR4:
      {
        Color4 c;
        memcpy(&c, r.c4, sizeof(c));
        s.aprintf(64, "(%~c4) ", c);
        break;
      }
      case SHVT_TEXTURE:
        s.aprintf(32, "(%d) ", r.texId);
        break;
      default:
        break;
    }
  }
  s.aprintf(128, "[(%~c4) (%~c4) (%~c4) (%~c4) pow=%g]", diffuse, ambient, specular, emissive, power);
  return s;
}

void ShaderMaterialProperties::recreateMat()
{
  const char *name = sclass ? sclass->name.p : "";
  // The old dump may be gone: keep the name before looking it up again.
  String kept(name, strmem);
  sclass = shBinDump.findShaderClass(kept.str());
  if (!sclass)
  {
    ZAR_FATAL("shader <%s> not found!", kept.str());
    return;
  }
  if (sclass->localVars.v.size() != stvar.size()) mismatch_line(*this);
}

// Material construction and life.

ScriptedShaderMaterial *ScriptedShaderMaterial::create(const ShaderMaterialProperties &p)
{
  size_t sz = sizeof(ScriptedShaderMaterial) + sizeof(ShaderVarValue) * size_t(p.classVarCount());
  if (shaders_internal::shader_reload_allowed)
  {
    // A reload may rebuild the material in place for a class with more variables.
    if (sz <= MAX_MEM_SZ_RELOAD)
      sz = MAX_MEM_SZ_RELOAD;
    else
      ZAR_ASSERT_FAIL("!shaders_internal::shader_reload_allowed || sz <= MAX_MEM_SZ_RELOAD");
  }
  void *block = midmem->alloc(sz);
  return new (block) ScriptedShaderMaterial(p);
}

ScriptedShaderMaterial::ScriptedShaderMaterial(const ShaderMaterialProperties &p)
{
  memcpy((void *)&props, &p, sizeof(props));
  props.matPassNum = 1;
  build(p);
}

// The construction proper, also run on the material's own properties when
// it is rebuilt in place (a constructor there could drop what it reads).
void ScriptedShaderMaterial::build(const ShaderMaterialProperties &p)
{
  const int n = props.classVarCount();
  const int m = p.stvar.size();
  ShaderVarValue *own = storage();
  if (p.stvar.data() != own)
  {
    if (m < n) memset(own, 0, sizeof(ShaderVarValue) * size_t(n));
    if (m) memmove(own, p.stvar.data(), sizeof(ShaderVarValue) * size_t(m < n ? m : n));
  }
  else if (m < n)
    memset(own + m, 0, sizeof(ShaderVarValue) * size_t(n - m));
  props.stvar = GenSlice<ShaderVarValue>(n ? own : nullptr, n);

  const int pass_var =
      props.sclass && numMaterialPassesVarId >= 0 ? props.sclass->localVars.findVar(numMaterialPassesVarId & 0xFFFF) : -1;
  if (pass_var >= 0 && props.sclass->localVars.v[pass_var].type == SHVT_INT) props.matPassNum = int16_t(own[pass_var].i);
  if (props.matPassNum < 0) ZAR_ASSERT_FAIL("props.matPassNum>=0");

  matId = shaders_internal::register_material(this);

  if (m != n)
  {
    if (assert_on_mat_vars)
    {
      ZAR_ASSERTF_FAIL("0", "Variables mismatch in '%s'", getShaderClassName());
      assert_on_mat_vars = false;
    }
    for (int i = 0; i < n; i++)
      if (props.sclass->localVars.v[i].type == SHVT_TEXTURE) own[i].texId = BAD_TEXTUREID;
    props.execInitCode();
  }
}

void ScriptedShaderMaterial::unregister()
{
  if (elem)
  {
    elem->delRef();
    elem = nullptr;
  }
  if (matId >= 0) shaders_internal::unregister_material(matId, this);
  matId = -1;
}

ScriptedShaderMaterial::~ScriptedShaderMaterial()
{
  unregister();
}

ShaderMaterial *ScriptedShaderMaterial::clone() const
{
  ScriptedShaderMaterial *m = create(props);
  m->vprArray = vprArray;
  return m;
}

String ScriptedShaderMaterial::getInfo() const
{
  return props.getInfo();
}

bool ScriptedShaderMaterial::isSelectedForDebug() const
{
  return props.sclass && props.sclass == shClassUnderDebug;
}

void ScriptedShaderMaterial::set_flags(int value, int mask)
{
  mask &= ~(SHFLG_LIGHTMAP | SHFLG_VLTMAP);
  props.flags = int16_t((props.flags & ~mask) | (value & mask));
}

// Parameters.

int ScriptedShaderMaterial::findVar(int var_id) const
{
  if (var_id == -1 || !props.sclass) return -1;
  return props.sclass->localVars.findVar(var_id & 0xFFFF);
}

int ScriptedShaderMaterial::findVarOfType(int var_id, int type) const
{
  const int i = findVar(var_id);
  return i >= 0 && i < props.stvar.size() && props.sclass->localVars.v[i].type == type ? i : -1;
}

bool ScriptedShaderMaterial::set_int_param(int var_id, int v)
{
  const int i = findVarOfType(var_id, SHVT_INT);
  if (i < 0) return false;
  props.stvar[i].i = v;
  updateStVar(i);
  if (var_id == numMaterialPassesVarId) props.matPassNum = int16_t(v);
  return true;
}

bool ScriptedShaderMaterial::set_real_param(int var_id, float v)
{
  const int i = findVarOfType(var_id, SHVT_REAL);
  if (i < 0) return false;
  props.stvar[i].r = v;
  updateStVar(i);
  return true;
}

bool ScriptedShaderMaterial::set_color4_param(int var_id, const Color4 &v)
{
  const int i = findVarOfType(var_id, SHVT_COLOR4);
  if (i < 0) return false;
  memcpy(props.stvar[i].c4, &v, sizeof(v));
  updateStVar(i);
  return true;
}

bool ScriptedShaderMaterial::set_texture_param(int var_id, TEXTUREID v)
{
  const int i = findVarOfType(var_id, SHVT_TEXTURE);
  if (i < 0) return false;
  props.stvar[i].texId = v;
  updateStVar(i);
  return true;
}

bool ScriptedShaderMaterial::hasVariable(int var_id) const
{
  return findVar(var_id) >= 0;
}

bool ScriptedShaderMaterial::getColor4Variable(int var_id, Color4 &out) const
{
  const int i = findVar(var_id);
  if (i < 0) return false;
  out = get_color4_stvar(i);
  return true;
}
bool ScriptedShaderMaterial::getRealVariable(int var_id, float &out) const
{
  const int i = findVar(var_id);
  if (i < 0) return false;
  out = get_real_stvar(i);
  return true;
}
bool ScriptedShaderMaterial::getIntVariable(int var_id, int &out) const
{
  const int i = findVar(var_id);
  if (i < 0) return false;
  out = get_int_stvar(i);
  return true;
}
bool ScriptedShaderMaterial::getTextureVariable(int var_id, TEXTUREID &out) const
{
  const int i = findVar(var_id);
  if (i < 0) return false;
  out = get_tex_stvar(i);
  return true;
}

#define STVAR_CHECK(fn, type_cond, want)                                                                                         \
  if (i < 0 || i >= props.classVarCount() || i >= props.stvar.size())                                                            \
  {                                                                                                                              \
    ZAR_ASSERTF_FAIL("i>=0 && i<props.sclass->localVars.v.count()", "%s", fn);                                                   \
    return {};                                                                                                                   \
  }                                                                                                                              \
  if (props.sclass->localVars.v[i].type != want) ZAR_ASSERTF_FAIL(type_cond, "%s", fn)

int ScriptedShaderMaterial::get_int_stvar(int i) const
{
  STVAR_CHECK("get_int_stvar", "props.sclass->localVars.v[i].type==SHVT_INT", SHVT_INT);
  return props.stvar[i].i;
}
float ScriptedShaderMaterial::get_real_stvar(int i) const
{
  STVAR_CHECK("get_real_stvar", "props.sclass->localVars.v[i].type==SHVT_REAL", SHVT_REAL);
  return props.stvar[i].r;
}
Color4 ScriptedShaderMaterial::get_color4_stvar(int i) const
{
  STVAR_CHECK("get_color4_stvar", "props.sclass->localVars.v[i].type==SHVT_COLOR4", SHVT_COLOR4);
  Color4 c;
  memcpy(&c, props.stvar[i].c4, sizeof(c));
  return c;
}
TEXTUREID ScriptedShaderMaterial::get_tex_stvar(int i) const
{
  if (i < 0 || i >= props.classVarCount() || i >= props.stvar.size())
  {
    ZAR_ASSERTF_FAIL("i>=0 && i<props.sclass->localVars.v.count()", "%s", "get_tex_stvar");
    return BAD_TEXTUREID;
  }
  if (props.sclass->localVars.v[i].type != SHVT_TEXTURE)
    ZAR_ASSERTF_FAIL("props.sclass->localVars.v[i].type==SHVT_TEXTURE", "%s", "get_tex_stvar");
  return props.stvar[i].texId;
}
#undef STVAR_CHECK

void ScriptedShaderMaterial::updateStVar(int i)
{
  if (elem) elem->update_stvar(*this, i);
}

// Static variant and element.

const ShaderCode *ScriptedShaderMaterial::find_variant() const
{
  const ShaderClass *sc = props.sclass;
  if (!sc || !sc->code.size()) return nullptr;
  uint32_t key = 0;
  for (const VariantTable::IntervalBind &b : sc->stVariants.codePieces)
  {
    if (b.intervalId >= shBinDump.intervals.size()) continue;
    const Interval &iv = shBinDump.intervals[b.intervalId];
    int norm = 0;
    if (iv.type == 1)
    {
      const int i = sc->localVars.findVar(iv.nameId);
      const char *name = iv.nameId < shBinDump.varMap.size() ? shBinDump.varMap[iv.nameId].p : "";
      if (i < 0 || i >= props.stvar.size())
      {
        logerr("variable '%s' not found in shader material", name);
        continue;
      }
      const ShaderVarValue &r = props.stvar[i];
      float x;
      switch (sc->localVars.v[i].type)
      {
        case SHVT_REAL:
          x = r.r;
          break;
        case SHVT_INT:
          x = float(r.i);
          break;
        case SHVT_COLOR4:
          x = (r.c4[0] + r.c4[1] + r.c4[2]) * 0.33333334f;
          break;
        case SHVT_TEXTURE:
          x = r.texId != BAD_TEXTUREID ? 1.f : 0.f;
          break;
        default:
          logerr("illegal variable type <%d>, for interval '%s'!", (int)sc->localVars.v[i].type, name);
          ZAR_ASSERT_FAIL("0");
          continue;
      }
      norm = interval_index(iv, x);
    }
    else if (iv.type == 0)
    {
      const int f = get_flags();
      switch (iv.nameId)
      {
        case 0:
          norm = (f & SHFLG_2SIDED) ? 1 : 0;
          break;
        case 1:
          norm = (f & SHFLG_REAL2SIDED) ? 1 : 0;
          break;
        case 2:
          norm = props.lighting;
          break;
        default:
          ZAR_ASSERT_FAIL("0");
          break;
      }
      if (norm >= iv.getValCount())
      {
        ZAR_ASSERT_FAIL("normVal < interval.getValCount()");
        norm = 0;
      }
    }
    else
      continue; // global intervals select dynamic variants
    key += uint32_t(norm) * b.totalMul;
  }
  const unsigned idx = sc->stVariants.findVariant(key);
  if (idx == 0xFFFF)
  {
    const bool had = hasShaderInvalidVariants(sc->nameId);
    if (markInvalidVariant(sc->nameId, uint16_t(key), 0xFFFF))
    {
      if (!had) dumpShaderInfo(*sc);
      ZAR_FATAL("static variant %u not found (shader %s)", key, sc->name.p);
    }
    return nullptr;
  }
  if (idx == 0xFFFE) return nullptr;
  if (idx < (unsigned)sc->code.size())
  {
    ShaderCode &c = sc->code[int(idx)];
    c.codeFlags |= 0x8000;
    return &c;
  }
  ZAR_FATAL("static variant %s:%u not found (ret=%08x)", sc->name.p, key, idx);
  return nullptr;
}

ShaderElement *ScriptedShaderMaterial::make_elem(bool acquire_tex_refs, const char *info)
{
  const ShaderCode *code = find_variant();
  if (!code) return nullptr;
  if (elem && &elem->getCode() == code) return elem;
  if (elem)
  {
    debug("%p.make_elem changes %p -> %p", (const void *)this, (const void *)&elem->getCode(), (const void *)code);
    elem->delRef();
    elem = nullptr;
  }
  elem = new ScriptedShaderElement(*code, *this, info);
  elem->addRef();
  if (acquire_tex_refs) elem->acquireTexRefs();
  return elem;
}

bool ScriptedShaderMaterial::enum_channels(ShaderChannelsEnumCB &cb, int &out_code_flags) const
{
  const ShaderCode *code = find_variant();
  if (!code) return false;
  int f = code->codeFlags & ~0x8000;
  if (!(f & 0x1000))
  {
    if (f & 1) f = (f & ~7) | 4;
    f |= 0x1000;
  }
  out_code_flags = f;
  for (const ShaderChannelId &ch : code->channel)
  {
    if (ch.u == 4)
      cb.enum_shader_channel(props.lmcu, props.lmcui, ch.t, ch.vbu, ch.vbui, ch.aux);
    else
      cb.enum_shader_channel(ch.u, ch.ui, ch.t, ch.vbu, ch.vbui, ch.aux);
  }
  return true;
}

bool ScriptedShaderMaterial::checkChannels(const CompiledShaderChannelId *ch, int count) const
{
  const ShaderCode *code = find_variant();
  if (!code || count != code->channel.size()) return false;
  for (int i = 0; i < count; i++)
  {
    const ShaderChannelId &c = code->channel[i];
    if (c.t != ch[i].t || c.vbu != ch[i].vbu || c.vbui != ch[i].vbui) return false;
  }
  return true;
}

// Textures, export, the constant array.

void ScriptedShaderMaterial::gatherUsedTex(FastIntList &list) const
{
  if (elem) elem->gatherUsedTex(list);
  if (props.stvar.size() != props.classVarCount())
    mismatch_line(props);
  else
    for (int i = 0; i < props.stvar.size(); i++)
      if (props.sclass->localVars.v[i].type == SHVT_TEXTURE && props.stvar[i].texId >= 0) list.addInt(props.stvar[i].texId);
  for (TEXTUREID t : props.textures)
    if (t >= 0) list.addInt(t);
}

bool ScriptedShaderMaterial::replaceTexture(TEXTUREID old_id, TEXTUREID new_id)
{
  bool res = elem ? elem->replaceTexture(old_id, new_id) : false;
  if (new_id == old_id)
  {
    for (TEXTUREID t : props.textures) res |= t == old_id;
    return res;
  }
  if (props.stvar.size() != props.classVarCount())
    mismatch_line(props);
  else
    for (int i = 0; i < props.stvar.size(); i++)
      if (props.sclass->localVars.v[i].type == SHVT_TEXTURE && props.stvar[i].texId == old_id)
      {
        props.stvar[i].texId = new_id;
        debug("ScriptedShaderMaterial: replaced stvar %d, id#%d->%d", i, old_id, new_id);
      }
  for (TEXTUREID &t : props.textures)
    if (t == old_id)
    {
      t = new_id;
      res = true;
    }
  return res;
}

void ScriptedShaderMaterial::getMatData(ShaderMatData &d) const
{
  d.clear();
  d.diffuse = props.diffuse, d.ambient = props.ambient, d.specular = props.specular, d.emissive = props.emissive;
  d.power = props.power;
  d.sclassName = props.sclass ? props.sclass->name.p : nullptr;
  memcpy(d.textures, props.textures, sizeof(d.textures));
  const int n = props.stvar.size();
  if (n)
  {
    ShaderVarValue *copy = (ShaderVarValue *)midmem->alloc(sizeof(ShaderVarValue) * size_t(n));
    memcpy(copy, props.stvar.data(), sizeof(ShaderVarValue) * size_t(n));
    d.stvar = GenSlice<ShaderVarValue>(copy, n);
  }
  d.lightmapId = props.lightmapId;
  d.lmcu = props.lmcu, d.lmcui = props.lmcui, d.lighting = props.lighting;
  d.flags = uint16_t(props.flags);
}

bool ScriptedShaderMaterial::setVPRArray(GenSlice<const Color4> *arr)
{
  vprArray = arr;
  if (elem) elem->setVprArray(arr);
  return true;
}

void ScriptedShaderMaterial::recreateMat()
{
  const int refs = getRefCount();
  refCount = 0;
  ScriptedShaderElement *kept = elem;
  GenSlice<const Color4> *arr = vprArray;
  int k = -1;
  if (kept && props.sclass) k = int(&kept->getCode() - props.sclass->code.data);
  elem = nullptr; // the kept element holds the material's reference for now
  unregister();
  props.recreateMat();
  build(props);
  refCount = refs;
  elem = kept;
  vprArray = arr;
  if (!elem) return;
  const ShaderCode *code = find_variant();
  if (code)
    elem->recreateElem(*code, *this);
  else if (k >= 0 && k < props.sclass->code.size())
  {
    logwarn("recreating shElem=%p with code variant %d, while mat.find_variant() returns NULL", (const void *)elem, k);
    elem->recreateElem(props.sclass->code[k], *this);
  }
  else
  {
    elem->resetShaderPrograms();
    elem->resetStateBlocks();
    elem->delRef();
    elem = nullptr;
  }
}

bool shader_mats_are_equal(ShaderMaterial *a, ShaderMaterial *b)
{
  if (a == b) return true;
  if (!a || !b) return false;
  const ScriptedShaderMaterial *x = (const ScriptedShaderMaterial *)a, *y = (const ScriptedShaderMaterial *)b;
  return x->getVPRArray() == y->getVPRArray() && x->getProps().isEqual(y->getProps());
}

void ScriptedShaderMaterial::rerunInitCode()
{
  const int var = props.execInitCode();
  if (var >= 0) updateStVar(var);
}

void enable_diffuse_mipmaps_debug(bool on)
{
  if (on == diffuse_mipmaps_debug) return;
  diffuse_mipmaps_debug = on;
  debug("diffuse_mipmaps_debug_enabled=%d", (int)on);
  for (ShaderMaterial *m : shaders_internal::shader_mats)
    if (m) static_cast<ScriptedShaderMaterial *>(m)->rerunInitCode();
  if (on) return;
  debug("releasing %d used debug mipmap textures", mip_dbg_textures.size());
  for (MipDbgTex &r : mip_dbg_textures)
  {
    unregister_managed_tex(r.id);
    r.tex->destroy();
  }
  mip_dbg_textures.reset();
}

void enable_assert_on_shader_mat_vars(bool on)
{
  assert_on_mat_vars = on;
}

// Creation.

ShaderMaterial *new_shader_material(const MaterialData &m, bool, bool report_errors)
{
  if (!m.className || !*m.className)
  {
    if (report_errors) logerr("NULL material in new_shader_material()");
    return nullptr;
  }
  const ShaderClass *sc = shBinDump.findShaderClass(m.className);
  if (!sc)
  {
    if (report_errors) logerr("Shader '%s' not found in bin dump", m.className);
    return nullptr;
  }
  if (strcasecmp(sc->name.p, m.className) != 0)
  {
    ZAR_FATAL("Shader '%s' not found", m.className);
    return nullptr;
  }
  return material_from(sc, m);
}

ShaderMaterial *new_shader_material_by_name_optional(const char *shader_name, const char *mat_script, bool)
{
  const ShaderClass *sc = shBinDump.findShaderClass(shader_name);
  if (!sc) return nullptr;
  MaterialData m;
  m.matScript = mat_script && *mat_script ? str_copy(mat_script) : nullptr;
  return material_from(sc, m);
}

ShaderMaterial *new_shader_material_by_name(const char *shader_name, const char *mat_script, bool b)
{
  ShaderMaterial *m = new_shader_material_by_name_optional(shader_name, mat_script, b);
  if (!m)
  {
    logerr("Shader '%s' not found in bin dump", shader_name);
    return nullptr;
  }
  if (strcasecmp(m->getShaderClassName(), shader_name) != 0) ZAR_FATAL("Shader '%s' not found", shader_name);
  return m;
}
