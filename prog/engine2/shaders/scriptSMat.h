// The scripted material and render element: the one implementation of
// ShaderMaterial and ShaderElement over the classes of the loaded dump.
//
// A material is one allocation: the object, then 16 bytes per class
// variable. Its element copies the values its code reads into `varData`
// (the layout the dump's compiler gave the code) and keeps, per dynamic
// variant and pass, the driver program and state block it made, -2 until
// first use and -1 for a pass that does not exist.
#pragma once

#include <shaders/shaderBinDump.h>
#include <shaders/shaders.h>

#include <generic/zar_tab.h>
#include <osApiWrappers/spinlock.h>

#include <vector>

class ScriptedShaderElement;

// Everything that tells one material of a class from another. The fixed
// fields are also the 168-byte stored record that patchData turns into
// this form in place.
struct ShaderMaterialProperties
{
  Color4 diffuse, ambient, specular, emissive;
  float power;
  int32_t classNameOfs;
  const shaderbindump::ShaderClass *sclass;
  TEXTUREID textures[16];
  GenSlice<ShaderVarValue> stvar;
  int8_t lightmapId;
  uint8_t lmcu, lmcui, lighting;
  int16_t flags;
  int16_t matPassNum;

  // The fixed fields and `sclass`'s variable storage in one block (freed
  // with memfree_anywhere).
  static ShaderMaterialProperties *create(const shaderbindump::ShaderClass *sc, const MaterialData &m);
  static size_t blockSize(const shaderbindump::ShaderClass *sc);
  ShaderMaterialProperties() = default;
  // Builds in place; the variable storage follows the fixed fields.
  ShaderMaterialProperties(const shaderbindump::ShaderClass *sc, const MaterialData &m);

  // The class's static initialisation; the index of the variable that got
  // texture slot 0 last, or -1.
  int execInitCode();
  // A stored record lying in a block at `base`: offsets become pointers,
  // texture indices become ids of `tex_ids`. False (nothing set) when the
  // record's offsets leave a block of `base_size` bytes; the size is
  // unchecked when negative.
  bool patchData(void *base, GenSlice<const int> tex_ids, int64_t base_size = -1);
  bool isEqual(const ShaderMaterialProperties &o) const;
  String getInfo() const;
  void recreateMat();
  int classVarCount() const { return sclass ? sclass->localVars.v.size() : 0; }
};
static_assert(sizeof(ShaderMaterialProperties) == 168);

class ScriptedShaderMaterial final : public ShaderMaterial
{
public:
  static ScriptedShaderMaterial *create(const ShaderMaterialProperties &p);
  explicit ScriptedShaderMaterial(const ShaderMaterialProperties &p);
  ~ScriptedShaderMaterial() override;

  ShaderMaterial *clone() const override;
  int get_flags() const override { return props.flags; }
  void set_flags(int value, int mask) override;
  void set_lightmap_id(int id) override { props.lightmapId = int8_t(id); }
  int get_lightmap_id() const override { return props.lightmapId; }
  void set_lightmap_channel(int usage, int usage_index) override
  {
    props.lmcu = uint8_t(usage);
    props.lmcui = uint8_t(usage_index);
  }
  bool set_int_param(int var_id, int v) override;
  bool set_real_param(int var_id, float v) override;
  bool set_color4_param(int var_id, const Color4 &v) override;
  bool set_texture_param(int var_id, TEXTUREID v) override;
  bool hasVariable(int var_id) const override;
  bool getColor4Variable(int var_id, Color4 &out) const override;
  bool getRealVariable(int var_id, float &out) const override;
  bool getIntVariable(int var_id, int &out) const override;
  bool getTextureVariable(int var_id, TEXTUREID &out) const override;
  bool enum_channels(ShaderChannelsEnumCB &cb, int &out_code_flags) const override;
  ShaderElement *make_elem(bool acquire_tex_refs, const char *info) override;
  using ShaderMaterial::make_elem;
  bool checkChannels(const CompiledShaderChannelId *ch, int count) const override;
  int get_num_textures() const override { return 16; }
  TEXTUREID get_texture(int slot) const override { return unsigned(slot) < 16 ? props.textures[slot] : BAD_TEXTUREID; }
  void set_texture(int slot, TEXTUREID id) override
  {
    if (unsigned(slot) < 16) props.textures[slot] = id;
  }
  void gatherUsedTex(FastIntList &list) const override;
  bool replaceTexture(TEXTUREID old_id, TEXTUREID new_id) override;
  void getMatData(ShaderMatData &out) const override;
  bool setVPRArray(GenSlice<const Color4> *arr) override;
  int getCurVPRArraySize() const override { return vprArray ? vprArray->size() : 0; }
  int getVPRArrayStartIndex() const override { return props.sclass ? props.sclass->arrayStartIndex : -1; }
  const char *getShaderClassName() const override { return props.sclass ? props.sclass->name.p : "<sclass==null>"; }
  bool isSelectedForDebug() const override;
  String getInfo() const override;

  int get_int_stvar(int i) const;
  float get_real_stvar(int i) const;
  Color4 get_color4_stvar(int i) const;
  TEXTUREID get_tex_stvar(int i) const;
  void updateStVar(int i);
  // The class's static initialisation again, the element told of the diffuse variable.
  void rerunInitCode();
  // The static variant of the current values, or null.
  const shaderbindump::ShaderCode *find_variant() const;
  // After a dump replacement: the class of the same name in the new dump.
  void recreateMat();

  const ShaderMaterialProperties &getProps() const { return props; }
  ScriptedShaderElement *getElem() const { return elem; }
  GenSlice<const Color4> *getVPRArray() const { return vprArray; }

private:
  // The index of the class variable of a shader variable id, or -1.
  int findVar(int var_id) const;
  int findVarOfType(int var_id, int type) const;
  ShaderVarValue *storage() { return (ShaderVarValue *)(this + 1); }
  void build(const ShaderMaterialProperties &p);
  void unregister();

  ShaderMaterialProperties props;
  ScriptedShaderElement *elem = nullptr; // referenced
  GenSlice<const Color4> *vprArray = nullptr;
  int matId = -1;
};

// Two materials that draw the same.
bool shader_mats_are_equal(ShaderMaterial *a, ShaderMaterial *b);

class ScriptedShaderElement final : public ShaderElement
{
public:
  struct PassId
  {
    int id; // state block
    int pr; // program
  };
  struct PcsEntry
  {
    const uint8_t *val;       // in varData; null for a global
    uint16_t intervalAndType; // interval index in bits 0-13, value type in 14-15
    uint16_t multiplier;
  };

  ScriptedShaderElement(const shaderbindump::ShaderCode &code, ScriptedShaderMaterial &m, const char *info);
  ~ScriptedShaderElement() override;
  // Rebuilds in place on another code (a reloaded dump), keeping the
  // reference count, stage and vertex declaration.
  void recreateElem(const shaderbindump::ShaderCode &code, ScriptedShaderMaterial &m);

  bool setStates(int pass = 0, bool run_dynamic_code = true) override;
  void render(int first_vertex, int vertex_count, int first_index, int primitive_count, int base_vertex = 0,
              int primitive_type = PRIM_TRILIST) override;
  void gatherUsedTex(FastIntList &list) const override;
  bool replaceTexture(TEXTUREID old_id, TEXTUREID new_id) override;
  bool hasTexture(TEXTUREID id) const override;
  void acquireTexRefs() override;
  void releaseTexRefs() override;
  unsigned getFlags() const override { return flags & 0xFFFF; }
  int getVertexStride() const override { return code->vertexStride; }
  GenSlice<const shaderbindump::ShaderChannelId> getChannels() const override
  {
    return GenSlice<const shaderbindump::ShaderChannelId>(code->channel.data, code->channel.num);
  }
  void setVdeclWithAppendix(GenSlice<const unsigned long> appendix) override;
  void replaceVdecl(int vdecl) override;
  int getEffectiveVDecl() override;

  // The dynamic variant of the current values (-1 none); `code_out` gets its key.
  int selectDynamicVariant(unsigned &code_out);
  void update_stvar(ScriptedShaderMaterial &m, int var_index);
  int initVdecl();
  void preCreateShaderPrograms();
  void resetShaderPrograms();
  void resetStateBlocks();
  bool setRenderPassDbg(int pass);
  // Pass 0 of the current variant as a compute program: its code run, the
  // dispatch, then every read/write texture the code bound unbound. False
  // when nothing was dispatched (no variant, no program, a driver without
  // compute).
  bool dispatchCompute(int x, int y, int z);
  bool dispatchComputeIndirect(Sbuffer *args, int ofs);
  // Records the block program of `p` (starting with STATIC_BLOCK) into the
  // shared table: the block id, or -1 when it is refused.
  int recordStateBlock(const shaderbindump::ShaderCode::ShRef &p);
  void preCreateStateBlocks();
  // The texture a GET_TEX of this offset reads (the lightmap at lmOfs).
  BaseTexture *varTexture(int ofs);

  // The per-draw interpreter: runs `code` against the driver. A VPR_ARRAY
  // of count 0 gets its count written back, once.
  void exec_stcode(GenSlice<int> code, const uint8_t *snapshot = nullptr);
  void exec_stcode_lmtex(GenSlice<const int> code, bool lightmap_only);
  void exec_dynvarcode(GenSlice<const int> code, Tab<uint8_t> &out);
  void callFunction(int func, int out_reg, GenSlice<const int> in_regs, float *regs);

  const shaderbindump::ShaderCode &getCode() const { return *code; }
  const shaderbindump::ShaderClass &getClass() const { return *shClass; }
  const uint8_t *getVarData() const { return varData; }
  GenSlice<const PassId> passIdsOf(int variant) const
  {
    return GenSlice<const PassId>(passIds + 4 * variant, variant < passIdCount ? 4 : 0);
  }
  int getStage() const { return stage; }
  void setStage(int s) { stage = s; }

  friend class ScriptedShaderMaterial;
  // The interpreters' executors (shStcodeExec.cpp).
  template<bool> friend struct ElemDrawExec;
  friend struct ElemTexExec;

  // A per-draw program of the dump taken apart once, on its first run: its
  // instructions as steps (common pairs made one), the rest left as spans
  // of words for the shared decoder.
  struct StcodeStep
  {
    uint16_t kind, reg;
    int32_t x, y;
  };
  struct PreparedStcode
  {
    const int *words;
    int num;
    uint32_t generation;
    std::vector<StcodeStep> steps;
  };

private:
  void build(const shaderbindump::ShaderCode &c, ScriptedShaderMaterial &m, const char *info);
  void teardown();
  void setVprArray(GenSlice<const Color4> *arr) { vprArray = arr; }
  void prepareShaderProgram(int variant, int pass, unsigned dyn_key);
  void invalidatePrograms();
  int makeBlock(int variant, int pass);
  bool applyBlock(int id, bool use_cache);
  bool checkBlockStateWord();
  BaseTexture *slotTexture(int ofs);
  // The steps of a program of the dump, taken apart on its first run; null
  // for words the dump does not hold.
  const PreparedStcode *findPrepared(const int *words, int num);
  // Selects the variant and sets its compute program and runs its code:
  // the code's id, -2 without code, -1 when nothing may be dispatched.
  int prepareCompute();
  void unbindComputeTextures(int stcode_id);

  const shaderbindump::ShaderCode *code = nullptr;
  const shaderbindump::ShaderClass *shClass = nullptr;
  uint8_t *varData = nullptr;
  GenSlice<const Color4> *vprArray = nullptr;
  PassId *passIds = nullptr; // 4 entries per pass record
  int passIdCount = 0;
  ZaSpinlock lock;
  int curVariant = -1;
  PassId *curPasses = nullptr;
  const shaderbindump::ShaderCode::Pass *codeCp = nullptr;
  uint32_t flags = 0;
  int *texVarOfs = nullptr;
  int texVarCount = 0;
  PcsEntry *pcs = nullptr;
  int pcsCount = 0;
  int vdecl = -1;
  int regId = -1;
  int stage = 1;
  std::vector<PreparedStcode> prepared;
  int lastPrepared = 0;
};

// Driver objects of the dump's blobs, made on first use (-1 none). A
// compute program lives in the pixel-shader slot of its blob, marked with
// bit 0x10000000; get_compute_prg answers the id without the mark.
int get_vprog(int id, const char *name);
int get_fshader(int id, const char *name);
int get_compute_prg(int id);

namespace shaderbindump
{
// The id of "num_material_passes" in the loaded dump (-1 none).
extern int numMaterialPassesVarId;
} // namespace shaderbindump

namespace shaders_internal
{
// Id of the state block applied last (-1 none).
extern int cached_state_block;
} // namespace shaders_internal
