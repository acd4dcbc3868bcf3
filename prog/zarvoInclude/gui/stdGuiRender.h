// StdGuiRender: the engine's immediate-mode 2D renderer. Callers set colour,
// blend, textures, clip rectangle and view transform on a GuiContext and emit
// primitives; the context turns them into GuiVertex quads in a small quad
// cache of its own and hands batches, with snapshots of its state, to its
// BufferedRenderer, which replays them as draw calls when the chunk renders.
//
// The standard context (init_render .. close_render) is behind the free
// functions; a frame on it runs from start_render to end_render under the GUI
// render lock, one recursive critical section. Main thread only.
//
// Contents: context data; life and target; buffers and shaders; chunks;
// viewports; state and primitives; free functions.
#pragma once

#include <gui/bufferedRenderer.h>
#include <gui/guiFonts.h>
#include <gui/guiShader.h>
#include <gui/guiVertex.h>

#include <generic/zar_tab.h>
#include <kernel/assertion.h>
#include <math/bbox.h>
#include <math/point2.h>
#include <math/point3.h>

#include <stdint.h>

class ShaderMaterial;
struct ZarvoSafeArg;

namespace StdGuiRender
{

struct P2
{
  static const Point2 ZERO, ONE, AXIS_X, AXIS_Y;
};

class GuiContext
{
public:
  BufferedRenderer *renderer = nullptr;
  int32_t logicalWidth = 0, height = 0, physWidth = 0;
  float pixelAspect = 1;
  struct View
  {
    int x, y, w, h;
    float minz, maxz;
  } view = {};
  Point2 screenSize = {0, 0};
  Point2 logic2realScale = {1, 1}, real2logicScale = {1, 1};
  bool isInRender = false;
  int32_t bufferId = -1;
  int32_t currentChunk = -1;
  GuiShader *currentShader = nullptr;
  Point2 textPos = {0, 0};
  E3DCOLOR color = {0xFFFFFFFF};
  int16_t modeTc[2] = {1, 1};
  uint8_t opaqueColorBlend = NO_BLEND;
  bool fontTexMode = false;
  float textScaleX = 1;
  int32_t curFontId = -1;
  StdGuiFontContext curRenderFont;
  GuiViewPort viewport, targetViewport;
  bool viewportPreClip = true;
  GuiVertexTransform viewTm;
  LayerParams params;
  FontFxAttr fontAttr;
  StdGuiShader::ExtStateLocal extState;
  uint8_t dirty = 0; // bit 0 params/fontAttr, bit 1 extState
  Tab<GuiViewPort> viewportStack{midmem};
  bool drawRawLayer = false;
  // Strings through the tuned glyph-run kernel, or its plain twin: the
  // build's choice, which tests set either way to compare the two.
#if ZARVO_PLAIN_PATHS
  bool tunedGlyphRuns = false;
#else
  bool tunedGlyphRuns = true;
#endif
  uint8_t qCacheUsed = 0, qCacheStride = 1, qCacheCap = 0;
  int32_t qCachePushed = 0;
  alignas(16) uint8_t qCache[1024];

  GuiContext();
  ~GuiContext();
  GuiContext(const GuiContext &) = delete;
  GuiContext &operator=(const GuiContext &) = delete;

  // --- life and target
  void defaultState();
  void resetFrame();
  void setTarget();
  void setTarget(int width, int height, float pixel_aspect);
  Point2 screen_size() const;
  float screen_width() const
  {
    return screen_size().x;
  }
  float screen_height() const
  {
    return screen_size().y;
  }
  float real_screen_width() const;
  float real_screen_height() const;
  Point2 logic2real() const;
  Point2 real2logic() const;
  bool isRenderStarted() const
  {
    return isInRender;
  }
  void close();
  int qCacheCapacity() const
  {
    return qCacheCap;
  }

  // --- buffers and shaders
  bool createBuffer(int id, GuiShader *shader, int quads, int extra_indices, const char *name);
  void setBuffer(int id, bool force = false);
  void setShaderToBuffer(int id, GuiShader *shader);
  void setExtStateLocation(int id, ExtState *ext);
  void setRenderCallback(void (*fn)(CallBackState &), uintptr_t user_value);
  void execCommand(int id);
  void execCommand(int id, Point2 pos0, Point2 pos1);
  void start_raw_layer();
  void end_raw_layer();
  // A null `mat` turns the override off; see BufferedRenderer.
  void overrideShaderElem(IGuiMaterial *mat);
  void setViewporPreClip(bool on)
  {
    viewportPreClip = on;
  }
  const GuiViewPort &get_viewport() const
  {
    return viewport;
  }
  void setZMode(bool write_to_z, bool test_depth);
  void rollStateBlock();

  // --- chunks and frames
  int beginChunk();
  void endChunk();
  void renderChunk(int chunk);
  void start_render();
  void end_render();
  void beginChunkImm();
  void endChunkImm();
  void qCacheFlush(bool flush_all);

  // --- viewports
  void set_viewport(const GuiViewPort &vp);
  void set_viewport(float l, float t, float r, float b);
  bool restore_viewport();
  void applyViewport(GuiViewPort &vp);

  // --- state and primitives: the setters run several times per element, and
  // most calls change nothing, so that answer is inline
  void set_color(E3DCOLOR c)
  {
    color = c;
    set_alpha_blend(c.a() == 255 ? (int)opaqueColorBlend : (int)PREMULTIPLIED);
  }
  void set_color(int r, int g, int b, int a = 255)
  {
    set_color(E3DCOLOR::make(r, g, b, a));
  }
  void set_alpha_blend(int blend_mode)
  {
    ZAR_ASSERT_RETURN(blend_mode == PREMULTIPLIED || blend_mode == NO_BLEND || !params.combinedColTexFontShader);
    if (params.blendMode == blend_mode) return;
    params.blendMode = blend_mode;
    dirty |= 1;
  }
  void set_textures(TEXTUREID tex, TEXTUREID tex2, bool font, bool font_flag)
  {
    if (texturesUnchanged(tex, tex2, font, font_flag))
      modeTc[0] = font || tex == BAD_TEXTUREID ? 1 : 0, modeTc[1] = font ? 0 : 1;
    else
      setTexturesSlow(tex, tex2, font, font_flag);
  }
  // Whether set_textures would change only the texture-coordinate modes.
  bool texturesUnchanged(TEXTUREID tex, TEXTUREID tex2, bool font, bool font_flag) const
  {
    const LayerParams &p = params;
    if (!font)
      return p.texId == tex && p.texId2 == tex2 && !fontTexMode && !p.fontFxActive &&
             (p.combinedColTexFontShader || p.fontTexId == BAD_TEXTUREID);
    return p.fontTexId == (font_flag ? tex : (tex | FONT_TEX_FLAG)) && fontTexMode && p.fontFxActive == (p.fontFxType != 0) &&
           (p.combinedColTexFontShader || p.texId == BAD_TEXTUREID);
  }
  // The full update; also the reference the inline answer is tested against.
  void setTexturesSlow(TEXTUREID tex, TEXTUREID tex2, bool font, bool font_flag);
  void set_texture(TEXTUREID tex)
  {
    set_textures(tex, BAD_TEXTUREID, false, true);
  }
  void set_mask_texture(TEXTUREID tex, const Point3 &row0, const Point3 &row1);
  // Room for n quads; the common case, clean state and room left, inline.
  void *qCacheAlloc(int n)
  {
    if (!dirty && qCacheUsed + n <= qCacheCap)
    {
      void *p = qCache + (size_t)qCacheUsed * qCacheStride * 4;
      qCacheUsed += n;
      return p;
    }
    return qCacheAllocSlow(n);
  }
  void *qCacheAllocSlow(int n);
  template<typename T> T *qCacheAllocT(int n);
  void render_quad(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 t0, Point2 t1, Point2 t2, Point2 t3);
  void render_quad_t(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 tlt, Point2 trb);
  void render_box(float l, float t, float r, float b);
  void render_box(Point2 lt, Point2 rb)
  {
    render_box(lt.x, lt.y, rb.x, rb.y);
  }
  void render_frame(float l, float t, float r, float b, float thickness);
  // The nine cells of a nine-block picture, column by column: cell (c, r)
  // is render_rect_t of (xs[c], ys[r])-(xs[c + 1], ys[r + 1]) with texture
  // corners (us[c], vs[r]) and (us[c + 1], vs[r + 1]).
  void render_rect_grid(const float xs[4], const float ys[4], const float us[4], const float vs[4]);
  void solid_frame(float l, float t, float r, float b, float thickness, E3DCOLOR fill, E3DCOLOR frame);
  void draw_line(float x0, float y0, float x1, float y1, float thickness = 1);
  void render_rect(float l, float t, float r, float b, Point2 t0, Point2 du, Point2 dv);
  void render_rect_t(float l, float t, float r, float b, Point2 tlt, Point2 trb);
  void draw_quads(const void *vertices, int count);
  void draw_faces(const void *vertices, int vertex_count, const uint16_t *indices, int face_count);
  void draw_prims(int type, int count, const void *vertices, const uint16_t *indices);

  // --- text (guiText.cpp): drawn at textPos in the current font, which
  // moves right by each glyph's advance
  void goto_xy(Point2 pos)
  {
    textPos = pos;
  }
  void goto_xy(float x, float y)
  {
    textPos = Point2{x, y};
  }
  Point2 get_text_pos() const
  {
    return textPos;
  }
  // The previous font id; an id out of range leaves no font (-1).
  int set_font(int font_id, int kerning = 0);
  void set_kerning(int k)
  {
    curRenderFont.kerning = k;
  }
  int get_kerning() const
  {
    return curRenderFont.kerning;
  }
  void set_draw_str_attr(int type, int ofs_x, int ofs_y, E3DCOLOR c, int factor);
  // A second texture laid over the letters (-1 for none); w, h 0 stretch it
  // over the text height.
  void set_draw_str_texture(TEXTUREID tex, int w = 32, int h = 32, int ofs_y = 0);
  void start_font_str(float scale);
  void draw_str_scaled(float scale, const char *str, int len = -1);
  void draw_str_scaled_u(float scale, const wchar_t *str, int count = -1);
  void draw_str(const char *str, int len = -1)
  {
    draw_str_scaled(1, str, len);
  }
  void draw_char(char ch);
  void draw_char_u(wchar_t ch);
  void draw_strv(float scale, const char *fmt, const ZarvoSafeArg *args, int count);
  void draw_timestr(unsigned ms);

  // --- inscriptions (guiInscriptions.cpp): ids are 0 for none
  uint32_t create_inscription(int font_id, float scale, const char *str, int len = -1);
  void draw_inscription(uint32_t id, float scale = 1.f);
  BBox2 get_inscription_size(uint32_t id);
  void touch_inscription(uint32_t id);
  void purge_inscription(uint32_t id);
  bool is_inscription_ready(uint32_t id);
  // Word by word through the atlas (at scale 1, drawn scaled); the rest of
  // the text from a word that cannot be an inscription on as plain text.
  void draw_inscription_scaled(float scale, const char *str, int len = -1);
  void draw_inscription_v(float scale, const char *fmt, const ZarvoSafeArg *args, int arg_count);

private:
  void drawInscriptionItem(const DynamicAtlasTex::ItemData &it, float scale, bool pre_clip);
  // tex_set: the glyph texture this run last set (-1 for none), kept up to date.
  void drawGlyph(const ZarvoFontBinDump::GlyphData &g, uint32_t code, float scale, int &tex_set);
  // Characters of a run up to count (-1: the terminator), as wide characters or ASCII bytes.
  template<typename Ch> void drawRun(float scale, const Ch *str, int count);
  // The glyphs of a run: the kernel and its plain twin, and the choice of one (glyphRun.h).
  template<typename Ch> void glyphRunTuned(float scale, const Ch *str, int count);
  template<typename Ch> void glyphRunPlain(float scale, const Ch *str, int count);
  template<typename Ch> void glyphRun(float scale, const Ch *str, int count);
  void clearFontFx();
  void rollStateBlockIn();
  void emitQuad(const Point2 p[4], const Point2 tc[4]);
  // tc null: all four texture coordinates 0.
  void emitBox(float l, float t, float r, float b, const Point2 tc[4]);
  // Inline: every box asks.
  bool preClipped(float l, float t, float r, float b) const
  {
    return viewportPreClip && !viewport.isVisibleBox(l, t, r, b);
  }
};

template<typename T> T *GuiContext::qCacheAllocT(int n)
{
  ZAR_ASSERT_RETURN(qCacheStride == sizeof(T), nullptr);
  return (T *)qCacheAlloc(n);
}

// --- free functions on the standard context
// The standard context, null outside init_render .. close_render. The hot
// free forms below are inline: elements call several of them per draw.
extern GuiContext *std_gui_context;
inline GuiContext *get_stdgui_context()
{
  return std_gui_context;
}
inline GuiContext &std_context()
{
  ZAR_ASSERT(std_gui_context);
  return *std_gui_context;
}
extern StdGuiShader default_gui_shader;

void init_dynamic_buffers(int quads, int extra_indices);
void set_rt_pixel_aspect_ratio(float a);
void init_render();
void close_render();
void start_render();
void start_render(int width, int height, float pixel_aspect = 1);
void continue_render();
void end_render();
bool is_render_started();
void acquire();
void release();
void reset_per_frame_dynamic_buffer_pos();
void flush_data();
void start_raw_layer();
void end_raw_layer();

Point2 screen_size();
float screen_width();
float screen_height();
float real_screen_width();
float real_screen_height();
Point2 logic2real();
Point2 real2logic();

inline void set_alpha_blend(int mode)
{
  std_context().set_alpha_blend(mode);
}
void set_shader(GuiShader *shader);
// Not supported: a failed check, nothing changes.
void set_shader(ShaderMaterial *mat);
void set_shader(const char *class_name);
void reset_shader();
GuiShader *get_shader();
void override_shader(IGuiMaterial *mat);

inline void set_viewport(const GuiViewPort &vp)
{
  std_context().set_viewport(vp);
}
inline bool restore_viewport()
{
  return std_context().restore_viewport();
}
void apply_viewport(GuiViewPort &vp);
const GuiViewPort &get_viewport();

inline void set_color(E3DCOLOR c)
{
  std_context().set_color(c);
}
inline void set_color(int r, int g, int b, int a = 255)
{
  std_context().set_color(r, g, b, a);
}
inline void set_textures(TEXTUREID tex, TEXTUREID tex2)
{
  std_context().set_textures(tex, tex2, false, true);
}
inline void set_textures(TEXTUREID tex, TEXTUREID tex2, bool font, bool font_flag)
{
  std_context().set_textures(tex, tex2, font, font_flag);
}
inline void set_texture(TEXTUREID tex)
{
  std_context().set_texture(tex);
}
void set_mask_texture(TEXTUREID tex, const Point3 &row0, const Point3 &row1);
inline void render_quad(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 t0, Point2 t1, Point2 t2, Point2 t3)
{
  std_context().render_quad(p0, p1, p2, p3, t0, t1, t2, t3);
}
inline void render_quad_t(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 tlt, Point2 trb)
{
  std_context().render_quad_t(p0, p1, p2, p3, tlt, trb);
}
inline void render_box(float l, float t, float r, float b)
{
  std_context().render_box(l, t, r, b);
}
inline void render_frame(float l, float t, float r, float b, float thickness)
{
  std_context().render_frame(l, t, r, b, thickness);
}
inline void solid_frame(float l, float t, float r, float b, float thickness, E3DCOLOR fill, E3DCOLOR frame)
{
  std_context().solid_frame(l, t, r, b, thickness, fill, frame);
}
inline void draw_line(float x0, float y0, float x1, float y1, float thickness = 1)
{
  std_context().draw_line(x0, y0, x1, y1, thickness);
}
inline void render_rect(float l, float t, float r, float b, Point2 t0, Point2 du, Point2 dv)
{
  std_context().render_rect(l, t, r, b, t0, du, dv);
}
inline void render_rect_t(float l, float t, float r, float b, Point2 tlt, Point2 trb)
{
  std_context().render_rect_t(l, t, r, b, tlt, trb);
}
inline void render_rect_grid(const float xs[4], const float ys[4], const float us[4], const float vs[4])
{
  std_context().render_rect_grid(xs, ys, us, vs);
}
void draw_quads(const void *vertices, int count);
void draw_faces(const void *vertices, int vertex_count, const uint16_t *indices, int face_count);

// Run-time glyphs are generated once per act from the first call on,
// before that at the end of each GUI frame.
void update_internals_per_act();
// Drops the generated glyphs and the staging pages.
void after_device_reset();

// The text forms reach the context without the check, as they always have.
inline void goto_xy(Point2 pos)
{
  get_stdgui_context()->goto_xy(pos);
}
inline void goto_xy(float x, float y)
{
  get_stdgui_context()->goto_xy(x, y);
}
inline Point2 get_text_pos()
{
  return get_stdgui_context()->get_text_pos();
}
inline int set_font(int font_id, int kerning = 0)
{
  return get_stdgui_context()->set_font(font_id, kerning);
}
inline void set_kerning(int k)
{
  get_stdgui_context()->set_kerning(k);
}
inline int get_kerning()
{
  return get_stdgui_context()->get_kerning();
}
inline void set_draw_str_attr(int type, int ofs_x, int ofs_y, E3DCOLOR c, int factor)
{
  get_stdgui_context()->set_draw_str_attr(type, ofs_x, ofs_y, c, factor);
}
void set_draw_str_texture(TEXTUREID tex, int w = 32, int h = 32, int ofs_y = 0);
void start_font_str(float scale);
inline void draw_str_scaled(float scale, const char *str, int len = -1)
{
  get_stdgui_context()->draw_str_scaled(scale, str, len);
}
inline void draw_str_scaled_u(float scale, const wchar_t *str, int count = -1)
{
  get_stdgui_context()->draw_str_scaled_u(scale, str, count);
}
void draw_char(char ch);
void draw_char_u(wchar_t ch);
void draw_strv(float scale, const char *fmt, const ZarvoSafeArg *args, int count);
void draw_timestr(unsigned ms);

void draw_inscription(uint32_t id, float scale = 1.f);
void draw_inscription_scaled(float scale, const char *str, int len = -1);
void draw_inscription_v(float scale, const char *fmt, const ZarvoSafeArg *args, int arg_count);
} // namespace StdGuiRender
