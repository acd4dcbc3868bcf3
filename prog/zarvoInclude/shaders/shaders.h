// Materials and render elements of the shader classes in the loaded dump.
// A material holds one class's variable values, sixteen texture slots,
// lighting colours and flags; it picks the static variant of its class and
// hands out the render element that draws with it. Both are reference
// counted and start at 0: the holder adds the reference.
#pragma once

#include <3d/drv3d.h>
#include <3d/textureId.h>
#include <generic/zar_genSlice.h>
#include <math/color.h>
#include <util/zObject.h>

#include <stdint.h>

class FastIntList;
class String;
struct CompiledShaderChannelId;
namespace shaderbindump
{
struct ShaderChannelId;
}

class ShaderElement : public ZObject
{
public:
  const char *class_name() const override { return "ShaderElement"; }

  // Applies pass 0..3 of the current dynamic variant (program, states, and
  // with `run_dynamic_code` its per-draw code); false when there is none.
  virtual bool setStates(int pass = 0, bool run_dynamic_code = true) = 0;
  // Draws once per pass; `first_index` -1 draws without indices.
  virtual void render(int first_vertex, int vertex_count, int first_index, int primitive_count, int base_vertex = 0,
                      int primitive_type = PRIM_TRILIST) = 0;
  virtual void gatherUsedTex(FastIntList &list) const = 0;
  virtual bool replaceTexture(TEXTUREID old_id, TEXTUREID new_id) = 0;
  virtual bool hasTexture(TEXTUREID id) const = 0;
  virtual void acquireTexRefs() = 0;
  virtual void releaseTexRefs() = 0;
  virtual unsigned getFlags() const = 0;
  virtual int getVertexStride() const = 0;
  virtual GenSlice<const shaderbindump::ShaderChannelId> getChannels() const = 0;
  virtual void setVdeclWithAppendix(GenSlice<const unsigned long> appendix) = 0;
  virtual void replaceVdecl(int vdecl) = 0;
  virtual int getEffectiveVDecl() = 0;

  // Engine-wide switches of every state program: bit 0 leaves stencil alone,
  // bit 1 cull, bit 2 depth bias, bit 3 slope depth bias.
  static int override_flags;
  // ANDed into every colour write mask the shaders set.
  static int stcode_color_wmask;
  // 0: shaders never turn depth writes on.
  static int stcode_depth_wmask;
  // The next pass applies its state block in full.
  static void invalidate_cached_state_block();
};

// The description a material is made from. Strings are the string
// allocator's and are freed with the description.
class MaterialData : public ZObject
{
public:
  MaterialData();
  ~MaterialData() override;
  MaterialData(const MaterialData &) = delete;
  MaterialData &operator=(const MaterialData &) = delete;

  char *matName = nullptr;
  char *className = nullptr;
  char *matScript = nullptr; // "name = value" lines
  int flags = 0;             // 0x20: two-sided
  TEXTUREID textures[16];
  Color4 diffuse{0, 0, 0, 0}, ambient{0, 0, 0, 0}, specular{0, 0, 0, 0}, emissive{0, 0, 0, 0};
  float power = 0;
};

// One material variable: an int, real or texture id in the first 4 bytes,
// or a whole colour.
union ShaderVarValue
{
  int i;
  float r;
  float c4[4];
  TEXTUREID texId;
  uint8_t bytes[16];
};
static_assert(sizeof(ShaderVarValue) == 16);

// What getMatData exports. The variable records are a copy that this record
// owns, so the material keeps its own texture ids.
struct ShaderMatData
{
  Color4 diffuse, ambient, specular, emissive;
  float power;
  const char *sclassName;
  TEXTUREID textures[16];
  GenSlice<ShaderVarValue> stvar;
  int8_t lightmapId;
  uint8_t lmcu, lmcui, lighting;
  uint16_t flags;

  ShaderMatData() { clear(); }
  ~ShaderMatData();
  ShaderMatData(const ShaderMatData &) = delete;
  ShaderMatData &operator=(const ShaderMatData &) = delete;
  // Frees the records and zeroes every field.
  void clear();
};

class ShaderChannelsEnumCB
{
public:
  virtual void enum_shader_channel(int usage, int usage_index, int type, int vb_usage, int vb_usage_index, int aux) = 0;

protected:
  ~ShaderChannelsEnumCB() = default;
};

enum
{
  SHFLG_LIGHTMAP = 1,
  SHFLG_VLTMAP = 2,
  SHFLG_2SIDED = 4,
  SHFLG_REAL2SIDED = 8,
};

class ShaderMaterial : public ZObject
{
public:
  const char *class_name() const override { return "ShaderMaterial"; }

  // A text for loading screens; the caller keeps it alive.
  static void setLoadingString(const char *s) { loadingStirngInfo = s; }
  static const char *getLoadingString() { return loadingStirngInfo; }
  static const char *loadingStirngInfo;

  virtual ShaderMaterial *clone() const = 0;
  virtual int get_flags() const = 0;
  // The lighting bits (1 and 2) never change.
  virtual void set_flags(int value, int mask) = 0;
  virtual void set_lightmap_id(int id) = 0;
  virtual int get_lightmap_id() const = 0;
  virtual void set_lightmap_channel(int usage, int usage_index) = 0;
  // By shader variable id; false (nothing changed) for -1, a variable the
  // class lacks, or one of another type.
  virtual bool set_int_param(int var_id, int v) = 0;
  virtual bool set_real_param(int var_id, float v) = 0;
  virtual bool set_color4_param(int var_id, const Color4 &v) = 0;
  virtual bool set_texture_param(int var_id, TEXTUREID v) = 0;
  virtual bool hasVariable(int var_id) const = 0;
  virtual bool getColor4Variable(int var_id, Color4 &out) const = 0;
  virtual bool getRealVariable(int var_id, float &out) const = 0;
  virtual bool getIntVariable(int var_id, int &out) const = 0;
  virtual bool getTextureVariable(int var_id, TEXTUREID &out) const = 0;
  virtual bool enum_channels(ShaderChannelsEnumCB &cb, int &out_code_flags) const = 0;
  // The element of the current static variant (made on the first call for
  // it); null when the class has no code for the material's values.
  virtual ShaderElement *make_elem(bool acquire_tex_refs, const char *info) = 0;
  ShaderElement *make_elem() { return make_elem(true, nullptr); }
  // Whether the static variant reads exactly these channels, in order.
  virtual bool checkChannels(const CompiledShaderChannelId *ch, int count) const = 0;
  virtual int get_num_textures() const = 0;
  virtual TEXTUREID get_texture(int slot) const = 0;
  virtual void set_texture(int slot, TEXTUREID id) = 0;
  virtual void gatherUsedTex(FastIntList &list) const = 0;
  virtual bool replaceTexture(TEXTUREID old_id, TEXTUREID new_id) = 0;
  virtual void getMatData(ShaderMatData &out) const = 0;
  // The array is the caller's and must outlive its use.
  virtual bool setVPRArray(GenSlice<const Color4> *arr) = 0;
  virtual int getCurVPRArraySize() const = 0;
  virtual int getVPRArrayStartIndex() const = 0;
  virtual const char *getShaderClassName() const = 0;
  virtual bool isSelectedForDebug() const = 0;
  virtual String getInfo() const = 0;
};

// A new material (reference count 0), or null. Only new_shader_material
// reports a missing class when asked to; the optional form never does.
ShaderMaterial *new_shader_material(const MaterialData &m, bool = false, bool report_errors = true);
ShaderMaterial *new_shader_material_by_name_optional(const char *shader_name, const char *mat_script = nullptr, bool = false);
ShaderMaterial *new_shader_material_by_name(const char *shader_name, const char *mat_script = nullptr, bool = false);

// Shows every material's diffuse texture as a debug texture whose mip
// levels are red, green, blue, cyan, magenta and yellow (one per size);
// switched off, the materials get their textures back.
void enable_diffuse_mipmaps_debug(bool on);
// A material given properties of another variable count reports it (once).
void enable_assert_on_shader_mat_vars(bool on);

// The lightmap source of the state programs: nothing in this system sets
// one, so a lightmap texture is null.
class IShaderLightmapCB
{
public:
  virtual void onShaderLightmapDestroyed() {}
  virtual void onShaderLightmapChanged() {}
  virtual BaseTexture *getLightmap(int lightmap_id) = 0;

protected:
  ~IShaderLightmapCB() = default;
};
void set_shader_lightmap_cb(IShaderLightmapCB *cb); // this thread's
BaseTexture *get_shader_lightmap(int lightmap_id);
