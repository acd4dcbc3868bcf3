// GUI shaders and the render state that the buffered renderer keeps per
// batch: LayerParams (textures, blend, text effect, mask) and FontFxAttr
// (text-effect bookkeeping, second text texture, depth flags) form a
// GuiState; ExtState is a 64-byte block per buffer copied whole.
//
// A GuiShader turns a recorded state into constants and textures at replay.
// It reaches its shader material through IGuiMaterial: the shader system's
// materials sit behind gui_material_by_name, and tests or demos may supply
// materials of their own through the same seam.
#pragma once

#include <3d/textureId.h>
#include <math/color.h>
#include <math/point2.h>
#include <shaders/shaderVdecl.h>

#include <stdint.h>
#include <string.h>

struct ZarvoFontBinDump;
struct GuiVertexTransform;

namespace StdGuiRender
{
enum BlendMode
{
  NO_BLEND = 0,
  PREMULTIPLIED = 1,
  ADDITIVE = 2, // passed by render elements; never on a combined shader
};

enum
{
  FONT_TEX_FLAG = 0x80000, // on a font texture id: the font's header flag is 0
};

// What a GUI shader needs of its shader material and render element.
// Parameters are by shader variable id; an id of -1 or one the material
// lacks is ignored. Reference-counted: the creator's reference is the first.
class IGuiMaterial
{
public:
  virtual void addRef() = 0;
  virtual void delRef() = 0;
  virtual bool hasVariable(int id) = 0;
  virtual void set_int_param(int id, int v) = 0;
  virtual void set_real_param(int id, float v) = 0;
  virtual void set_color4_param(int id, const Color4 &c) = 0;
  virtual void set_texture_param(int id, TEXTUREID tex) = 0;
  // Whether the material's shader accepts this vertex layout.
  virtual bool checkChannels(const CompiledShaderChannelId *ch, int count) = 0;
  virtual const char *getShaderClassName() = 0;
  // The element's render states, constants and textures to the device.
  virtual void setStates() = 0;

protected:
  ~IGuiMaterial() = default;
};

// A new material of a shader class of the loaded dump with its render
// element (the shader system's new_shader_material_by_name_optional and
// make_elem), null when the dump has no such class.
IGuiMaterial *gui_material_from_shaders(const char *class_name);
// Where GUI shaders get their materials: gui_material_from_shaders, unless a
// test or a tool installs a source of its own.
extern IGuiMaterial *(*gui_material_by_name)(const char *class_name);

struct LayerParams
{
  int32_t fontFxType;
  E3DCOLOR fontFxColor;
  int32_t fontFxFactor;
  int32_t fontFxOfsX, fontFxOfsY;
  int32_t blendMode;
  int32_t texId, texId2;
  int32_t fontTexId; // low 19 bits the texture, FONT_TEX_FLAG above
  int32_t maskTexId;
  float maskMatrix[2][3];
  bool fontFxActive;
  bool combinedColTexFontShader;

  void reset(bool combined);
  // Whether two batches may share a layer of the quad cache (inline: the
  // quad cache asks it for nearly every batch).
  bool cmpEq(const LayerParams &o) const;
  // A combined layer takes the textures and mask it lacks from a batch it absorbs.
  void mergeEqLayer(const LayerParams &o);
};

inline bool LayerParams::cmpEq(const LayerParams &o) const
{
  if (fontFxActive != o.fontFxActive || maskTexId != o.maskTexId) return false;
  if (maskTexId != BAD_TEXTUREID && memcmp(maskMatrix, o.maskMatrix, sizeof(maskMatrix)) != 0) return false;
  if (fontFxActive)
    return fontTexId == o.fontTexId && fontFxType == o.fontFxType && fontFxColor == o.fontFxColor &&
           fontFxFactor == o.fontFxFactor && fontFxOfsX == o.fontFxOfsX && fontFxOfsY == o.fontFxOfsY;
  if (!combinedColTexFontShader)
    return texId == o.texId && texId2 == o.texId2 && fontTexId == o.fontTexId && blendMode == o.blendMode;
  if ((texId != o.texId || texId2 != o.texId2) && texId != BAD_TEXTUREID && o.texId != BAD_TEXTUREID) return false;
  if (blendMode != o.blendMode && (blendMode > PREMULTIPLIED || o.blendMode > PREMULTIPLIED)) return false;
  return fontTexId == o.fontTexId || fontTexId == BAD_TEXTUREID || o.fontTexId == BAD_TEXTUREID;
}

struct FontFxAttr
{
  int32_t fxTexIdx;
  ZarvoFontBinDump *fxFont;
  int32_t tex2Id;
  int32_t tex2W, tex2H, tex2OfsY;
  float tex2SU, tex2SV;
  uint8_t writeToZ, testDepth;

  void reset();
};

struct GuiState
{
  LayerParams params;
  FontFxAttr fontAttr;
};
static_assert(sizeof(LayerParams) == 68 && sizeof(GuiState) == 120);

struct ExtState
{
  uint8_t data[64];
};

class GuiShader
{
public:
  IGuiMaterial *material = nullptr;
  bool inited = false;
  bool combinedColTexFontShader = false;

  GuiShader() = default;
  GuiShader(const GuiShader &) = delete;
  GuiShader &operator=(const GuiShader &) = delete;

  // A missing material: false, or fatal ("StdGuiRender - shader '%s' not
  // found!") with `fatal_if_missing`.
  bool init(const char *material_name, bool fatal_if_missing);
  // Takes a material the caller made (one reference handed over), as init does with one it finds.
  void initWith(IGuiMaterial *m);
  void close();

  virtual void channels(const CompiledShaderChannelId *&ch, int &count) = 0;
  virtual void link() = 0;
  virtual void cleanup() = 0;
  // `viewport`: x, y, width, height and the pixel aspect ratio; `override_mat`
  // set when the batch is drawn with the context's override material.
  virtual void setStates(const float viewport[5], const GuiState &state, const ExtState *ext, bool viewport_changed,
                         bool gui_state_changed, bool ext_state_changed, IGuiMaterial *override_mat) = 0;

protected:
  ~GuiShader();
};

class StdGuiShader : public GuiShader
{
public:
  // The layout of ExtState this shader reads.
  struct ExtStateLocal
  {
    uint8_t unused0[8];
    Color4 fontTex2rotCCSmS; // cos, cos, sin, -sin of the second text texture's rotation
    Color4 fontTex2ofs;      // u scale, v scale, u offset, v offset
    uint8_t unused1[64 - 8 - 32];

    void setFontTex2Ofs(const GuiVertexTransform &tm, float su, float sv, float x, float y);
  };
  static_assert(sizeof(ExtStateLocal) == sizeof(ExtState));

  // Variable ids, resolved by link() and shared by every instance; -1 for none.
  struct VarIds
  {
    int maskTex, maskMatrixLine0, maskMatrixLine1, viewportRect, tex, tex2, fontTex, transparent, hasTexture, fontFxType,
        fontFxOfs, fontFxColor, fontFxScale, fontTex2, fontTex2ofs, fontTex2rotCCSmS, guiTextDepth, guiWriteToZ, guiTestDepth;
  };
  static VarIds ids;

  ~StdGuiShader() = default;
  void channels(const CompiledShaderChannelId *&ch, int &count) override;
  void link() override;
  void cleanup() override;
  void setStates(const float viewport[5], const GuiState &state, const ExtState *ext, bool viewport_changed, bool, bool,
                 IGuiMaterial *override_mat) override;
};

// The clip-space mapping of a viewport (x, y, w, h, pixel aspect) for vertex
// positions in quarter pixels.
Color4 viewport_rect_consts(const float viewport[5]);
} // namespace StdGuiRender
