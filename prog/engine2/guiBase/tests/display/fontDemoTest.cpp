// The font demo on the fixture's Xvfb with Mesa and the real driver: a v6
// DejaVu Sans dump from the test kit holds the Latin letters in its texture
// and leaves Cyrillic to run time. The standard context draws a line of
// each; the first frame queues the Cyrillic glyphs, its end renders them
// into the dynamic font atlas, and the second frame's screenshot must match
// a reference that FreeType composes on the processor from the same glyphs
// at the same pen positions, within a small tolerance for filtering.
//
// An inscription of stored and run-time letters is drawn in a colour from
// the inscriptions atlas beside them, and the atlas's blurred copy, filled
// by the kit's blur pass on the blur context, is drawn as coverage in the
// same colour, as glyphs are; both are checked against the reference too,
// in every channel: the inscription as the same text composed by FreeType,
// the blurred copy as the blur kernel applied on the processor to that
// composition where it lands in the atlas, over the background.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <gui/guiFonts.h>
#include <gui/guiInscriptions.h>
#include <gui/stdGuiRender.h>

#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texMgr.h>
#include <kernel/log.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/tempDir.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using namespace StdGuiRender;

namespace
{
const int W = 400, H = 200, PIX_HT = 16;
const unsigned BG = 0x20;
const char *const LATIN = "The quick brown fox jumps over the lazy dog 0123456789";
const char *const CYRILLIC =
    "\xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88\xd1\x8c \xd0\xb6\xd0\xb5 \xd0\xb5\xd1\x89\xd1\x91 "
    "\xd1\x8d\xd1\x82\xd0\xb8\xd1\x85 \xd0\xbc\xd1\x8f\xd0\xb3\xd0\xba\xd0\xb8\xd1\x85"; // Съешь же ещё этих мягких
const float LATIN_Y = 40, CYRILLIC_Y = 90, LEFT = 6;
const char *const INSCRIPTION = "Glow \xd0\xb5\xd1\x89\xd1\x91"; // Glow ещё
const float INSCR_Y = 140;
const unsigned char INSCR_RGB[3] = {255, 160, 64};
const int BLUR_X = 200, BLUR_Y = 120; // where the blurred copy is shown, one texel a pixel

// The demo's GUI pixels beside the kit's vertex program: a font texture's
// single channel is coverage (hasTexture 2 and 3).
const char *const FRAG = R"(#version 150
in vec4 v_color;
in vec2 v_tc;
in vec2 v_mode;
uniform sampler2D tex_PS0;
uniform vec4 params_PF0;
out vec4 xlat_oCol0;
void main()
{
  vec4 c = v_color;
  if (params_PF0.x > 1.5)
    c.a *= texture(tex_PS0, v_tc).r;
  else if (params_PF0.x > 0.5 && v_mode.x < 0.5)
    c *= texture(tex_PS0, v_tc);
  if (params_PF0.y > 0.5) c.rgb *= c.a;
  xlat_oCol0 = c;
}
)";

// The kit's GUI dump, its blur class included, and the demo's own class for
// the standard shader, which the demo's material draws with.
std::string gui_dump()
{
  return testsupport::gui_shader_dump_description() + R"(
fshader { name:t="gui_font_demo"; file:t="fontDemo.frag"; }
class {
  name:t="gui_font_demo"
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui_font_demo"; }
  code {
    pass { rpass:t="main"; }
    channel { usage:t="pos"; type:t="short2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; ui:i=0; type:t="short2"; }
    channel { usage:t="tc"; ui:i=1; type:t="short2"; }
  }
}
)";
}

// The demo's material for "gui_default", drawn with the programs of
// "gui_font_demo": the GUI variables it knows become its program's
// constants, its texture and its blend state.
class GlslMaterial final : public IGuiMaterial
{
public:
  int prog = -1, vdecl = -1, refs = 1;
  std::vector<CompiledShaderChannelId> channels;
  int idViewport, idTex, idTransparent, idHasTexture;
  Color4 viewport = {0, 0, 0, 0};
  int transparent = 0, hasTexture = 0;
  TEXTUREID tex = BAD_TEXTUREID;
  std::string cls = "gui_default";

  GlslMaterial()
  {
    idViewport = VariableMap::getVariableId("viewportRect");
    idTex = VariableMap::getVariableId("tex");
    idTransparent = VariableMap::getVariableId("transparent");
    idHasTexture = VariableMap::getVariableId("hasTexture");
    const shaderbindump::ShaderClass *sc = shaderbindump::shBinDump.findShaderClass("gui_font_demo");
    if (!sc || !sc->code.size()) return;
    const shaderbindump::ShaderCode &code = sc->code[0];
    for (const shaderbindump::ShaderChannelId &c : code.channel) channels.push_back({c.t, c.vbu, c.vbui});
    vdecl = dynrender::addShaderVdecl(channels.data(), (int)channels.size(), -1);
    const shaderbindump::ShaderCode::ShRef &ref = *code.passes[0].rpass[0].p;
    prog = d3d::create_program((const uint32_t *)shaderbindump::shBinDump.vprogs[ref.vprId].data,
                               (const uint32_t *)shaderbindump::shBinDump.fshaders[ref.fshId].data, vdecl);
  }
  ~GlslMaterial() { d3d::delete_program(prog); }
  void addRef() override { refs++; }
  void delRef() override
  {
    if (!--refs) delete this;
  }
  bool hasVariable(int id) override
  {
    return id != -1 && (id == idViewport || id == idTex || id == idTransparent || id == idHasTexture);
  }
  void set_int_param(int id, int v) override
  {
    if (id == idTransparent) transparent = v;
    if (id == idHasTexture) hasTexture = v;
  }
  void set_real_param(int, float) override {}
  void set_color4_param(int id, const Color4 &c) override
  {
    if (id == idViewport) viewport = c;
  }
  void set_texture_param(int id, TEXTUREID t) override
  {
    if (id == idTex) tex = t;
  }
  bool checkChannels(const CompiledShaderChannelId *ch, int count) override
  {
    return count == (int)channels.size() && memcmp(ch, channels.data(), sizeof(*ch) * count) == 0;
  }
  const char *getShaderClassName() override { return cls.c_str(); }
  void setStates() override
  {
    // The blur pass's material keeps the state block it applied last; this
    // one changes that state behind it.
    ShaderElement::invalidate_cached_state_block();
    d3d::set_program(prog);
    d3d::setvdecl(vdecl);
    d3d::set_vs_const(0, &viewport, 1);
    const float params[4] = {(float)hasTexture, transparent ? 1.f : 0.f, 0, 0};
    d3d::set_ps_const(0, params, 1);
    BaseTexture *t = tex != BAD_TEXTUREID ? acquire_managed_tex(tex) : nullptr;
    d3d::settex(0, t);
    if (t) release_managed_tex(tex);
    d3d::setablend(transparent != 0);
    if (transparent) d3d::setablend(BLEND_ONE, BLEND_INVSRCALPHA);
    d3d::setzenable(false);
    d3d::setzwrite(false);
    d3d::setcull(CULL_NONE);
  }
};

IGuiMaterial *demo_material(const char *cls)
{
  // The kit's blur class through the shader system, as the inscriptions use it.
  return strcmp(cls, "gui_default") == 0 ? new GlslMaterial : gui_material_from_shaders(cls);
}

std::u32string utf8_to_u32(const char *s)
{
  std::u32string out;
  const unsigned char *p = (const unsigned char *)s;
  while (*p)
  {
    if (*p < 0x80)
      out += (char32_t)*p++;
    else
    {
      out += (char32_t)(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    }
  }
  return out;
}

// One channel of text composed over the background as the GUI's
// premultiplied blend does: each glyph's coverage a of the text's value v
// over what is there, out = v a + (1 - a) dst.
struct Reference
{
  std::vector<float> px;
  explicit Reference(float bg = BG / 255.f) : px((size_t)W * H, bg) {}
  FT_Library lib = nullptr;
  FT_Face face = nullptr;

  bool open()
  {
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, testsupport::DEJAVU_SANS_TTF, 0, &face)) return false;
    return !FT_Set_Pixel_Sizes(face, 0, PIX_HT);
  }
  ~Reference()
  {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
  void line(const std::u32string &text, float x, float baseline, float v = 1)
  {
    int pen = (int)x;
    for (char32_t c : text)
    {
      if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_RENDER)) continue;
      const FT_GlyphSlot g = face->glyph;
      for (unsigned y = 0; y < g->bitmap.rows; y++)
        for (unsigned xx = 0; xx < g->bitmap.width; xx++)
        {
          const int sx = pen + g->bitmap_left + (int)xx, sy = (int)baseline - g->bitmap_top + (int)y;
          if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
          const float a = g->bitmap.buffer[y * g->bitmap.pitch + xx] / 255.f;
          float &d = px[(size_t)sy * W + sx];
          d = v * a + (1 - a) * d;
        }
      pen += (int)(g->advance.x >> 6);
    }
  }
};
} // namespace

TEST(FontDemo, StoredAndRunTimeGlyphsMatchFreeTypesComposition)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  testsupport::SettingsBlock settings("video{resolution:t=\"" + std::to_string(W) + " x " + std::to_string(H) + "\";}");
  void *wnd = nullptr;
  bool windowed = true;
  ASSERT_TRUE(d3d::init_driver());
  ASSERT_TRUE(d3d::init_video(nullptr, nullptr, windowed, "", 0, wnd, nullptr, nullptr, "font demo", nullptr))
      << d3d::get_last_error();
  testsupport::pin_loaded_libraries();
  testsupport::LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});
  testsupport::TempDir dir;

  // The dump: Latin stored, Cyrillic left to run time from the same font.
  std::u32string latin, cyrillic;
  for (char32_t c = 32; c < 127; c++) latin += c;
  for (char32_t c = 0x410; c < 0x450; c++) cyrillic += c;
  cyrillic += U'\u0451';
  testsupport::FontDumpWriter w;
  testsupport::FontDumpFont f;
  ASSERT_TRUE(testsupport::rasterise_font(w, f, "DejaVuSans", testsupport::DEJAVU_SANS_TTF, "DejaVuSans.ttf", PIX_HT, latin,
                                          cyrillic, 256));
  w.version = 6;
  w.fonts = {f};
  ASSERT_TRUE(w.saveTo(dir.file("demo.bin")));

  // The kit's programs, beside the demo's own.
  for (const char *name : {"stdGui.vert", "stdGui.frag", "stdGuiFlat.frag", "stdGuiTarget.vert", "guiBlur.frag"})
  {
    FILE *in = fopen((testsupport::ShaderDumpBuilder::glsl_dir() + "/" + name).c_str(), "rb");
    FILE *out = fopen(dir.file(name).c_str(), "wb");
    ASSERT_TRUE(in && out) << name;
    for (int c; (c = fgetc(in)) != EOF;) fputc(c, out);
    fclose(in);
    fclose(out);
  }
  {
    FILE *fp = fopen(dir.file("fontDemo.frag").c_str(), "wb");
    ASSERT_TRUE(fp);
    fputs(FRAG, fp);
    fclose(fp);
  }
  testsupport::ShaderDumpOptions opt;
  opt.glslDir = dir.file("");
  testsupport::ShaderDumpBuilder builder(opt);
  testsupport::Bytes dump;
  ASSERT_TRUE(builder.build(gui_dump(), dump)) << builder.error();
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));

  gui_material_by_name = demo_material;
  init_render();
  ASSERT_TRUE(get_stdgui_context());
  const std::string fonts_cfg = "fontbins{f:t=\"" + dir.file("demo") +
                                "\"}\ndynamicGen{prefix:t=\"/usr/share/fonts/truetype/dejavu\"}\n"
                                "inscriptionsTexSz:ip2=256,128";
  DataBlock fblk;
  ASSERT_TRUE(fblk.loadText(fonts_cfg.c_str(), (int)fonts_cfg.size()));
  init_fonts(fblk);
  ASSERT_EQ(fonts().size(), 1u);
  enable_font_utf8_mode(true);
  ZarvoFontBinDump::InscriptionsAtlas &atlas = ZarvoFontBinDump::inscr_atlas;
  ASSERT_TRUE(atlas.hasBlur()) << "the blur pass and its target";
  const TEXTUREID blurredId = atlas.blurred.getId();
  uint32_t inscr = 0;
  std::vector<bool> unknown((size_t)W * H, false); // blurred texels that no inscription wrote

  Reference ref[3]; // red, green, blue
  for (int c = 0; c < 3; c++)
  {
    ASSERT_TRUE(ref[c].open());
    ref[c].line(utf8_to_u32(LATIN), LEFT, LATIN_Y);
    ref[c].line(utf8_to_u32(CYRILLIC), LEFT, CYRILLIC_Y);
    ref[c].line(utf8_to_u32(INSCRIPTION), LEFT, INSCR_Y, INSCR_RGB[c] / 255.f);
  }

  for (int frame = 0; frame < 2; frame++)
  {
    SCOPED_TRACE(frame);
    d3d::setview(0, 0, W, H, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000 | BG << 16 | BG << 8 | BG}, 1, 0);
    reset_per_frame_dynamic_buffer_pos();
    start_render();
    set_color(255, 255, 255);
    goto_xy(LEFT, LATIN_Y);
    draw_str_scaled(1, LATIN);
    goto_xy(LEFT, CYRILLIC_Y);
    draw_str_scaled(1, CYRILLIC);
    // Made in the first frame, found again in the second.
    const uint32_t id = get_stdgui_context()->create_inscription(0, 1, INSCRIPTION);
    ASSERT_NE(id, 0u);
    if (frame)
    {
      EXPECT_EQ(id, inscr);
    }
    inscr = id;
    set_color(INSCR_RGB[0], INSCR_RGB[1], INSCR_RGB[2]);
    goto_xy(LEFT, INSCR_Y);
    draw_inscription(id);
    // The blurred copy holds coverage in one channel, as font textures do.
    set_textures(blurredId, BAD_TEXTUREID, true, true);
    render_quad_t(Point2{BLUR_X, BLUR_Y}, Point2{BLUR_X, BLUR_Y + 32}, Point2{BLUR_X + 64, BLUR_Y + 32},
                  Point2{BLUR_X + 64, BLUR_Y}, Point2{0, 0}, Point2{1, 1});
    flush_data();
    end_render(); // the first frame's end renders the queued Cyrillic glyphs
    if (frame == 0)
    {
      EXPECT_FALSE(ZarvoFontBinDump::reqCharGenChanged);
      EXPECT_LT(fonts()[0].getGlyphU(0x436).texIdx, fonts()[0].tex.size()) << "zhe generated";
      d3d::update_screen(true);

      // What the atlas holds around the item: the inscription's coverage, as
      // FreeType composes it, inside the item; zero in the ring around it.
      const DynamicAtlasTex::ItemData *it = atlas.find(id);
      ASSERT_TRUE(it);
      Reference cov(0);
      ASSERT_TRUE(cov.open());
      cov.line(utf8_to_u32(INSCRIPTION), LEFT, INSCR_Y);
      auto texel = [&](int ax, int ay, bool &known)
      {
        known = ax >= it->x - 1 && ax <= it->x + it->allocW && ay >= it->y - 1 && ay <= it->y + it->h;
        if (!known || ax < it->x || ax >= it->x + it->allocW || ay < it->y || ay >= it->y + it->h) return 0.f;
        const int sx = (int)LEFT + it->ox + (ax - it->x), sy = (int)INSCR_Y + it->oy + (ay - it->y);
        return sx < 0 || sy < 0 || sx >= W || sy >= H ? 0.f : lroundf(cov.px[(size_t)sy * W + sx] * 255) / 255.f;
      };
      // The blurred copy: each texel a 4 x 4 block and the ring around it, the ring at half weight.
      for (int by = 0; by < 32; by++)
        for (int bx = 0; bx < 64; bx++)
        {
          float sum = 0;
          bool known = true;
          for (int j = 0; j < 6; j++)
            for (int i = 0; i < 6; i++)
            {
              bool k;
              sum += ((i == 0 || i == 5) ? 1 : 2) * ((j == 0 || j == 5) ? 1 : 2) * texel(4 * bx - 1 + i, 4 * by - 1 + j, k);
              known = known && k;
            }
          const size_t at = (size_t)(BLUR_Y + by) * W + BLUR_X + bx;
          for (int c = 0; c < 3; c++) ref[c].px[at] = INSCR_RGB[c] / 255.f * sum / 100 + (1 - sum / 100) * BG / 255.f;
          unknown[at] = !known;
        }
      continue;
    }

    int w_ = 0, h_ = 0, stride = 0;
    const unsigned char *p = d3d::capture_screen(w_, h_, stride);
    ASSERT_NE(p, nullptr) << d3d::get_last_error();
    ASSERT_EQ(w_, W);
    ASSERT_EQ(h_, H);
    int worst = 0, off = 0, inked = 0;
    double sum = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
      {
        if (unknown[(size_t)y * W + x]) continue;
        for (int c = 0; c < 3; c++)
        {
          const int want = (int)lroundf(ref[c].px[(size_t)y * W + x] * 255);
          const int got = p[y * stride + x * 4 + 2 - c]; // the capture is blue, green, red, alpha
          const int d = abs(got - want);
          worst = d > worst ? d : worst;
          sum += d;
          off += d > 24;
          inked += c == 0 && want > 128;
        }
      }
    // Probes of the blurred copy: where it is densest it shows the
    // inscription's colour, where it is clear the background.
    size_t dense = 0, clear = 0;
    float densest = -1;
    for (int by = 0; by < 32; by++)
      for (int bx = 0; bx < 64; bx++)
      {
        const size_t at = (size_t)(BLUR_Y + by) * W + BLUR_X + bx;
        if (unknown[at]) continue;
        if (ref[2].px[at] > densest) densest = ref[2].px[at], dense = at;
        if (ref[2].px[at] == BG / 255.f) clear = at;
      }
    EXPECT_GT(densest, BG / 255.f + 0.03f) << "the blurred inscription is dense somewhere";
    EXPECT_NE(clear, 0u) << "and clear somewhere";
    for (size_t at : {dense, clear})
      for (int c = 0; at && c < 3; c++)
        EXPECT_NEAR(p[at / W * stride + at % W * 4 + 2 - c], ref[c].px[at] * 255, 6)
            << (at == dense ? "densest" : "clear") << " blurred texel, channel "
            << "rgb"[c];
    if (const char *out = getenv("FONT_DEMO_PPM")) // the screenshot, to look at
      if (FILE *fp = fopen(out, "wb"))
      {
        fprintf(fp, "P6 %d %d 255\n", W, H);
        for (int y = 0; y < H; y++)
          for (int x = 0; x < W; x++)
            for (int c = 2; c >= 0; c--) fputc(p[y * stride + x * 4 + c], fp);
        fclose(fp);
      }
    d3d::release_capture_buffer();
    EXPECT_GT(inked, 500) << "the reference holds both lines";
    EXPECT_EQ(off, 0) << "pixels off by more than 24; worst " << worst;
    EXPECT_LT(sum / (W * H * 3), 1.0) << "mean difference";
    printf("font demo: worst pixel difference %d, mean %.3f, %d inked pixels\n", worst, sum / (W * H * 3), inked);
    d3d::update_screen(true);
  }

  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
  enable_font_utf8_mode(false);
  close_fonts();
  close_render();
  gui_material_by_name = gui_material_from_shaders;
  shaderbindump::shBinDump.clear();
  close_vdecl();
  d3d::release_driver();
}
