// GUI shaders, the standard GUI shader and the batch states they read.
#include <gui/guiShader.h>
#include <gui/guiVertex.h>

#include <3d/baseTexture.h>
#include <3d/d3dResource.h>
#include <3d/texMgr.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <shaders/shaderBlock.h>
#include <shaders/shaderGlobal.h>

#include <string.h>

namespace StdGuiRender
{
// Holds the shader objects of the GUI and passes a batch's state to the material behind them. init
// gets a material through this replaceable pointer, and link then looks up the variable ids and
// finds out whether the shader can take a colour texture and a font together. For a batch,
// setStates writes the viewport, textures, font effect and mask, and applies the material last.
// The ids are shared by the StdGuiShader objects, so link has to run before setStates, cleanup or
// setFontTex2Ofs.
IGuiMaterial *(*gui_material_by_name)(const char *class_name) = gui_material_from_shaders;

StdGuiShader::VarIds StdGuiShader::ids = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// --- LayerParams, FontFxAttr

void LayerParams::reset(bool combined)
{
  fontFxType = 0;
  fontFxColor = E3DCOLOR{0};
  fontFxFactor = fontFxOfsX = fontFxOfsY = 0;
  blendMode = NO_BLEND;
  texId = texId2 = fontTexId = maskTexId = BAD_TEXTUREID;
  // Identity rows: mask coordinates equal the input until set_mask_texture supplies others.
  const float id[2][3] = {{1, 0, 0}, {0, 1, 0}};
  memcpy(maskMatrix, id, sizeof(maskMatrix));
  fontFxActive = false;
  combinedColTexFontShader = combined;
}

// Fills this layer's empty slots from o, so that two layers can go out as one. A slot already in
// use keeps its own texture, and nothing here checks that the two agree. An active font effect, or
// a shader that takes one texture kind at a time, rules the merge out.
void LayerParams::mergeEqLayer(const LayerParams &o)
{
  if (fontFxActive || !combinedColTexFontShader) return;
  if (maskTexId == BAD_TEXTUREID)
  {
    maskTexId = o.maskTexId;
    memcpy(maskMatrix, o.maskMatrix, sizeof(maskMatrix));
  }
  if (texId == BAD_TEXTUREID) texId = o.texId, texId2 = o.texId2;
  if (fontTexId == BAD_TEXTUREID) fontTexId = o.fontTexId;
}

void FontFxAttr::reset()
{
  fxTexIdx = -1;
  fxFont = nullptr;
  tex2Id = BAD_TEXTUREID;
  tex2W = tex2H = 32;
  tex2OfsY = 0;
  tex2SU = tex2SV = 0;
  writeToZ = testDepth = 0;
}

// --- GuiShader

bool GuiShader::init(const char *material_name, bool fatal_if_missing)
{
  ZAR_ASSERT_RETURN(!inited, false);
  // Replacing the pointer before init supplies materials from another source. A null pointer
  // counts as a missing shader.
  IGuiMaterial *m = gui_material_by_name ? gui_material_by_name(material_name) : nullptr;
  if (!m)
  {
    if (fatal_if_missing) ZAR_FATAL("StdGuiRender - shader '%s' not found!", material_name);
    return false;
  }
  initWith(m);
  return true;
}

// Takes over the caller's reference: there is no addRef, and close or the destructor releases it.
// link runs once material is set, because it queries the material.
void GuiShader::initWith(IGuiMaterial *m)
{
  ZAR_ASSERT_RETURN(!inited && m);
  if (material) material->delRef();
  material = m;
  link();
  inited = true;
}

void GuiShader::close()
{
  if (!inited) return;
  inited = false;
  if (material) material->delRef();
  // Cleared so that the destructor does not release the reference a second time.
  material = nullptr;
}

GuiShader::~GuiShader()
{
  if (material) material->delRef();
}

// --- StdGuiShader

void StdGuiShader::channels(const CompiledShaderChannelId *&ch, int &count)
{
  ch = GuiVertex::channels;
  count = 4;
}

void StdGuiShader::link()
{
  VarIds &v = ids;
  v.maskTex = VariableMap::getVariableId("mask_tex");
  v.maskMatrixLine0 = VariableMap::getVariableId("mask_matrix_line_0");
  v.maskMatrixLine1 = VariableMap::getVariableId("mask_matrix_line_1");
  v.viewportRect = VariableMap::getVariableId("viewportRect");
  v.tex = VariableMap::getVariableId("tex");
  v.tex2 = VariableMap::getVariableId("tex2");
  v.fontTex = VariableMap::getVariableId("fontTex");
  v.transparent = VariableMap::getVariableId("transparent");
  v.hasTexture = VariableMap::getVariableId("hasTexture");
  v.fontFxType = VariableMap::getVariableId("fontFxType");
  v.fontFxOfs = VariableMap::getVariableId("fontFxOfs");
  v.fontFxColor = VariableMap::getVariableId("fontFxColor");
  v.fontFxScale = VariableMap::getVariableId("fontFxScale");
  v.fontTex2 = VariableMap::getVariableId("fontTex2");
  v.fontTex2ofs = VariableMap::getVariableId("fontTex2ofs");
  v.fontTex2rotCCSmS = VariableMap::getVariableId("fontTex2rotCCSmS");
  v.guiTextDepth = VariableMap::getVariableId("gui_text_depth");
  v.guiWriteToZ = VariableMap::getVariableId("gui_write_to_z");
  v.guiTestDepth = VariableMap::getVariableId("gui_test_depth");
  // The presence of fontTex in the material decides whether a batch may carry both texture kinds.
  combinedColTexFontShader = material && material->hasVariable(v.fontTex);
}

// Unbinds the textures of the last batch, so that the material does not go on naming them.
void StdGuiShader::cleanup()
{
  if (!material) return;
  for (int id : {ids.tex, ids.maskTex, ids.tex2, ids.fontTex, ids.fontTex2}) material->set_texture_param(id, BAD_TEXTUREID);
}

// Scale in r and g, offset in b and a, for mapping positions to the -1..1 range with y turned
// upwards. For a viewport at (100, 50) of 800x600: r = 0.000625, b = -1.25, g = -0.00083, a =
// 1.167. A size of zero leaves its pair at 0 instead of dividing by it.
Color4 viewport_rect_consts(const float vp[5])
{
  const int w = (int)vp[2], h = (int)vp[3];
  const float a = vp[4], t = 0; // the driver's half-texel offset is 0
  Color4 c = {0, 0, 0, 0};
  if (w > 0) c.r = 0.5f / w, c.b = -2 * (vp[0] + t * a) / w - 1;
  if (h > 0) c.g = -0.5f / h, c.a = 2 * (vp[1] + t) / h + 1;
  return c;
}

void StdGuiShader::setStates(const float vp[5], const GuiState &state, const ExtState *ext, bool viewport_changed, bool, bool,
                             IGuiMaterial *override_mat)
{
  IGuiMaterial *mat = override_mat ? override_mat : material;
  ZAR_ASSERT_RETURN(mat);
  const LayerParams &p = state.params;
  const FontFxAttr &fa = state.fontAttr;
  const VarIds &v = ids;

  if (viewport_changed) mat->set_color4_param(v.viewportRect, viewport_rect_consts(vp));
  // ext has to point to an ExtStateLocal, since the cast is unchecked. It is read when a second
  // font texture is set.
  if (fa.tex2Id != BAD_TEXTUREID && ext)
  {
    const ExtStateLocal &e = *(const ExtStateLocal *)ext;
    mat->set_color4_param(v.fontTex2ofs, e.fontTex2ofs);
    if (v.fontTex2rotCCSmS != -1) mat->set_color4_param(v.fontTex2rotCCSmS, e.fontTex2rotCCSmS);
  }
  mat->set_texture_param(v.fontTex2, fa.tex2Id);
  mat->set_int_param(v.transparent, p.blendMode);

  if (p.fontFxActive)
  {
    // The flag bit is not part of the texture's real id and has to come off before the manager is
    // asked.
    const TEXTUREID ft = p.fontTexId & ~FONT_TEX_FLAG;
    // Texel size for the effect offsets. It stays 0 when the texture is not available, is not a 2D
    // texture or reports no size.
    float iw = 0, ih = 0;
    if (BaseTexture *tex = acquire_managed_tex(ft))
    {
      TextureInfo ti;
      if (tex->restype() == RES3D_TEX && static_cast<Texture *>(tex)->getinfo(ti) && ti.w && ti.h)
        iw = 1.f / ti.w, ih = 1.f / ti.h;
      release_managed_tex(ft);
    }
    mat->set_int_param(v.fontFxType, p.fontFxType);
    // 0.03125 is 1/32, so a factor of 32 means a scale of 1.0.
    mat->set_real_param(v.fontFxScale, p.fontFxFactor * 0.03125f);
    const E3DCOLOR c = p.fontFxColor;
    mat->set_color4_param(v.fontFxColor, Color4{c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f});
    mat->set_color4_param(v.fontFxOfs, Color4{(float)p.fontFxOfsX, (float)p.fontFxOfsY, iw, ih});
  }
  else
    mat->set_int_param(v.fontFxType, 0);

  const int f = p.fontTexId;
  if (p.combinedColTexFontShader)
  {
    mat->set_texture_param(v.tex, p.texId);
    if (v.tex2 != -1) mat->set_texture_param(v.tex2, p.texId2);
    // The id is compared with BAD_TEXTUREID first, so that the flag bit is not read out of the
    // value that means no texture.
    if (f != BAD_TEXTUREID && (f & FONT_TEX_FLAG))
    {
      mat->set_int_param(v.hasTexture, 3);
      mat->set_texture_param(v.fontTex, f & ~FONT_TEX_FLAG);
    }
    else
    {
      mat->set_int_param(v.hasTexture, 0);
      mat->set_texture_param(v.fontTex, f);
    }
  }
  else if (f == BAD_TEXTUREID)
  {
    if (p.texId == BAD_TEXTUREID)
      mat->set_int_param(v.hasTexture, 0);
    else
    {
      mat->set_int_param(v.hasTexture, 1);
      mat->set_texture_param(v.tex, p.texId);
      if (v.tex2 != -1) mat->set_texture_param(v.tex2, p.texId2);
    }
  }
  else
  {
    // Without the combined shader the font uses the ordinary tex slot, and hasTexture tells the
    // kinds apart: 0 none, 1 colour, 2 font, 3 font with the flag bit.
    mat->set_int_param(v.hasTexture, (f & FONT_TEX_FLAG) ? 3 : 2);
    mat->set_texture_param(v.tex, f & ~FONT_TEX_FLAG);
    if (v.tex2 != -1) mat->set_texture_param(v.tex2, p.texId2);
  }

  ShaderGlobal::set_color4(v.guiTextDepth, 1, 1, 0, 0);
  ShaderGlobal::set_int(v.guiWriteToZ, fa.writeToZ);
  ShaderGlobal::set_int(v.guiTestDepth, fa.testDepth);
  ShaderGlobal::setBlock(-1, 2, false);
  if (v.maskTex != -1)
  {
    ShaderGlobal::set_texture(v.maskTex, p.maskTexId);
    // The matrix rows are written just for a batch with a mask. The texture itself is set either
    // way, which removes the mask of an earlier batch.
    if (p.maskTexId != BAD_TEXTUREID)
    {
      const float(*m)[3] = p.maskMatrix;
      ShaderGlobal::set_color4(v.maskMatrixLine0, m[0][0], m[0][1], m[0][2], 0);
      ShaderGlobal::set_color4(v.maskMatrixLine1, m[1][0], m[1][1], m[1][2], 0);
    }
  }
  // Last, so that the material is applied with the parameters and global variables written above.
  mat->setStates();
}

// Moves the anchor (x, y) through the view transform, so the second texture stays attached to the
// transformed text. With su = 0.5 and px = 10, a shader that has the rotation variable gets -10
// and the scale separately, while one without it gets -5, already scaled.
void StdGuiShader::ExtStateLocal::setFontTex2Ofs(const GuiVertexTransform &tm, float su, float sv, float x, float y)
{
  fontTex2rotCCSmS = Color4{1, 1, 0, 0};
  fontTex2ofs.r = su, fontTex2ofs.g = sv;
  const float px = tm.vtm[0][0] * x + tm.vtm[0][1] * y + tm.vtm[0][2];
  const float py = tm.vtm[1][0] * x + tm.vtm[1][1] * y + tm.vtm[1][2];
  if (ids.fontTex2rotCCSmS != -1)
    fontTex2ofs.b = -px, fontTex2ofs.a = -py;
  else
    fontTex2ofs.b = -su * px, fontTex2ofs.a = -sv * py;
}
} // namespace StdGuiRender
