// The font list, names and aliases, metrics and text measurement.
#include <gui/guiFonts.h>

#include <gui/guiInscriptions.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/dynAtlas.h>
#include <gui/stdGuiRender.h>
#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <util/fastNameMap.h>
#include <util/unicodeConv.h>

#include <string.h>

namespace StdGuiRender
{
// Loads the fonts named in a settings block into one shared list, resolves names and aliases to
// indices in that list, and measures characters and strings against a font's glyph records. Byte
// strings are widened by convert_str under the current UTF-8 mode and then measured as wide ones,
// except that get_str_bbox measures plain ASCII directly. Glyphs made at run time may still lack a
// texture; glyph_out requests them, and update_dyn_fonts generates what is pending or resets the
// cache when it runs out of room.
std::vector<ZarvoFontBinDump> font_list;
}

namespace
{
Point2 pt2(float x, float y)
{
  return Point2{x, y};
}

std::vector<ZarvoFontBinDump> &rfont = StdGuiRender::font_list;
bool utf8_mode = false;

// Aliases are case-sensitive and outlive close_fonts; the map owns its key copies.
struct AliasMap
{
  FastStrMapT<int64_t, -1> map{tmpmem, false};
  ~AliasMap()
  {
    for (long i = 0; i < map.count; i++) tmpmem->free((void *)map.entries[i].key);
  }
};
// Built on first use, so tmpmem is not needed during static initialization.
AliasMap &aliases()
{
  static AliasMap m;
  return m;
}

// Ignores case, unlike the alias map, and the first match in load order wins.
int loaded_font_by_name(const char *name)
{
  for (size_t i = 0; i < rfont.size(); i++)
    if (rfont[i].name && zd_stricmp(rfont[i].name, name) == 0) return (int)i;
  return -1;
}

// A texIdx past the font's texture list marks a glyph with no image yet; callers then fall back to
// the advance and ascent.
bool has_texture(const ZarvoFontBinDump &f, const ZarvoFontBinDump::GlyphData &g)
{
  return g.texIdx < f.tex.size();
}

BBox2 empty_box()
{
  BBox2 b;
  b.setempty();
  return b;
}

void add_box(BBox2 &b, float x0, float y0, float x1, float y1)
{
  b += pt2(x0, y0);
  b += pt2(x1, y1);
}

// Only x is scaled by sx; y and the advance stay in font units. A glyph without a texture is
// requested if it belongs to a dynamic group, and the caller gets the font's first texture
// meanwhile, or null and BAD_TEXTUREID if the font has none.
void glyph_out(ZarvoFontBinDump &f, const ZarvoFontBinDump::GlyphData &g, uint32_t code, TEXTUREID &tex_id, BaseTexture *&tex,
               Point2 &lt, Point2 &rb, Point2 &tc0, Point2 &tc1, int &advance, float sx)
{
  if (has_texture(f, g))
    tex = f.tex[g.texIdx].tex, tex_id = f.tex[g.texIdx].id;
  else
  {
    if (g.dynGrpIdx > 0) f.reqCharGen(code);
    tex = f.tex.empty() ? nullptr : f.tex[0].tex;
    tex_id = f.tex.empty() ? BAD_TEXTUREID : f.tex[0].id;
  }
  lt = pt2(sx * (f.originX + g.x0), (float)(f.originY + g.y0));
  rb = pt2(sx * (f.originX + g.x1), (float)(f.originY + g.y1));
  tc0 = pt2(g.u0, g.v0);
  tc1 = pt2(g.u1, g.v1);
  advance = g.dx;
}

// The box always reaches down to the baseline at 0, and its top is never below it: a glyph whose
// originY + y0 is -12 gives a top of -12, one at 3 gives 0. Only the horizontal extent is scaled.
BBox2 char_visible_box(const ZarvoFontBinDump &f, const ZarvoFontBinDump::GlyphData &g, float scale)
{
  BBox2 b = empty_box();
  if (has_texture(f, g))
    add_box(b, scale * (f.originX + g.x0), (float)(f.originY + g.y0 < 0 ? f.originY + g.y0 : 0), scale * (f.originX + g.x1), 0);
  else
    add_box(b, 0, (float)-f.ascent, scale * g.dx, 0);
  return b;
}
} // namespace

namespace StdGuiRender
{
std::vector<ZarvoFontBinDump> &fonts()
{
  return rfont;
}

void init_fonts(const DataBlock &blk)
{
  int w = 0, h = 0;
  d3d::get_target_size(w, h);

  if (const DataBlock *dg = blk.getBlockByName("dynamicGen"))
    ZarvoFontBinDump::initDynFonts(dg->getInt("texCount", 1), dg->getInt("texSz", 256), dg->getStr("prefix", "."));
  // Must come before the updater's size is chosen below, which asks whether this atlas has a
  // texture and takes its width.
  ZarvoFontBinDump::inscr_atlas.init(blk);
  const ZarvoFontBinDump::InscriptionsAtlas &ia = ZarvoFontBinDump::inscr_atlas;
  DynamicAtlasTexUpdater &st = ZarvoFontBinDump::gen_sys_tex;
  st.texSz = blk.getIPoint2("genSysTexSz", ia.hasTex() ? IPoint2{ia.atlas.size.x, 128} : IPoint2{256, 256});
  st.fmt = TEXFMT_L8;
  st.bytesPerPixel = 1;

  if (blk.findParam("fontSizeByWidthCap") >= 0)
  {
    // A target at least three times as wide as high counts as a third of its width. At 5760 by
    // 1080 with a cap of 0.5, w becomes 1920 and h drops from 1080 to 960, so fonts load for the
    // smaller height.
    if (w >= 3 * h) w /= 3;
    const float cap = blk.getReal("fontSizeByWidthCap", 1.0f);
    if (int(cap * w) < h) h = int(cap * w);
  }

  const DataBlock *bins = blk.getBlockByName("fontbins");
  // Without a fontbins block the system font is loaded alone, and the alias block is not read.
  if (!bins)
  {
    ZarvoFontBinDump::loadFonts(rfont, "gui/system", h);
    return;
  }
  int named = 0;
  for (int i = 0; i < bins->paramCount(); i++)
    if (bins->getParamType(i) == DataBlock::TYPE_STRING)
    {
      ZarvoFontBinDump::loadFonts(rfont, bins->getStr(i), h);
      named++;
    }

  if (const DataBlock *alias = blk.getBlockByName("alias"))
    for (int i = 0; i < alias->paramCount(); i++)
    {
      if (alias->getParamType(i) != DataBlock::TYPE_STRING) continue;
      const char *name = alias->getParamName(i), *target = alias->getStr(i);
      // A loaded font hides an alias of the same name, and the first definition of an alias
      // stands.
      if (loaded_font_by_name(name) >= 0 || aliases().map.find(name)) continue;
      // The target may itself be an alias added earlier, since get_font_id searches both.
      const int id = get_font_id(target);
      if (id < 0)
      {
        logerr("cannot alias virtual name <%s> to non-existing font <%s>", name, target);
        continue;
      }
      aliases().map.addStrId(str_dup(name, tmpmem), id);
      logmessage(3, "alias <%s> to font_id=%d (%s)", name, id, target);
    }

  // Fatal only if at least one font file was named; an empty fontbins block leaves the list empty
  // without complaint.
  if (named > 0 && rfont.empty()) ZAR_FATAL("No fonts found.");
}

void close_fonts()
{
  acquire(); // never while a frame still draws with them
  for (size_t i = rfont.size(); i > 0; i--) rfont[i - 1].clear();
  rfont.clear();
  rfont.shrink_to_fit();
  ZarvoFontBinDump::termDynFonts();
  ZarvoFontBinDump::inscr_atlas.term();
  ZarvoFontBinDump::after_device_reset();
  release();
}

void update_dyn_fonts()
{
  const int t0 = get_time_msec();
  logmessage(LOGLEVEL_DEBUG, "reqCharGenChanged");
  bool stopped = false;
  for (ZarvoFontBinDump &f : rfont)
  {
    // Checked before each font, because an earlier updateGen may have raised it; generating more
    // would be wasted when the whole cache is about to be dropped.
    if (ZarvoFontBinDump::reqCharGenReset)
    {
      stopped = true;
      break;
    }
    f.updateGen();
  }
  ZarvoFontBinDump::reqCharGenChanged = false;
  // The second test catches a reset raised by the last font, after which the loop makes no further
  // check.
  if (stopped || ZarvoFontBinDump::reqCharGenReset)
  {
    logwarn("out of area, trying to reset font cache");
    ZarvoFontBinDump::reqCharGenReset = false;
    for (ZarvoFontBinDump &f : rfont) f.resetGen();
    // Otherwise the full skylines stay full and every reset after is in vain.
    ZarvoFontBinDump::clearDynFontAtlases();
  }
  ZarvoFontBinDump::dumpDynFontUsage();
  const int dt = get_time_msec() - t0;
  if (dt >= 500) logmessage(LOGLEVEL_DEBUG, "%s %d ms", "update_dyn_fonts", dt);
}

// Loaded fonts come first, then aliases; a negative result means the name is unknown.
int get_font_id(const char *name)
{
  const int i = loaded_font_by_name(name);
  if (i >= 0) return i;
  return (int)aliases().map.getStrId(name);
}

const char *get_font_name(int font_id)
{
  // The unsigned cast turns a negative id into a huge one, so a single comparison rejects both
  // ends.
  return (unsigned)font_id < rfont.size() ? rfont[font_id].name : nullptr;
}

bool get_font_context(StdGuiFontContext &ctx, int font_id, int kerning)
{
  ctx.kerning = kerning;
  ctx.font = get_font(font_id);
  return ctx.font != nullptr;
}

// Width is the advance of a space and height is the ascent alone, without the descent. A missing
// font gives 1 by 1.
Point2 get_font_cell_size(int font_id)
{
  ZAR_ASSERT(font_id >= 0);
  const ZarvoFontBinDump *f = get_font(font_id);
  if (!f) return pt2(1, 1);
  return pt2(f->getGlyph8(' ').dx, (float)f->ascent);
}

bool is_font_dynamic(int font_id)
{
  const ZarvoFontBinDump *f = get_font(font_id);
  return f && f->dynamic;
}

namespace
{
int std_font_id()
{
  const GuiContext *c = get_stdgui_context();
  // With no context or no font selected, the overloads without an id fall back to font 0.
  ZAR_ASSERT_RETURN(c && c->curFontId >= 0, 0);
  return c->curFontId;
}
} // namespace

Point2 get_font_cell_size()
{
  return get_font_cell_size(std_font_id());
}
float get_font_line_spacing()
{
  return get_font_line_spacing(std_font_id());
}
int get_font_ascent()
{
  return get_font_ascent(std_font_id());
}
int get_font_descent()
{
  return get_font_descent(std_font_id());
}

void enable_font_utf8_mode(bool on)
{
  utf8_mode = on;
}
bool is_utf8_mode()
{
  return utf8_mode;
}

void get_glyph(int font_id, unsigned char ch, TEXTUREID &tex_id, BaseTexture *&tex, Point2 &lt, Point2 &rb, Point2 &tc0,
               Point2 &tc1, int &advance)
{
  // On a bad id the output arguments are left untouched.
  ZAR_ASSERT_RETURN(font_id >= 0 && font_id < (int)rfont.size());
  ZarvoFontBinDump &f = rfont[font_id];
  glyph_out(f, f.getGlyph8(ch), ch, tex_id, tex, lt, rb, tc0, tc1, advance, 1.f);
}

void get_glyph_u(int font_id, wchar_t wch, TEXTUREID &tex_id, BaseTexture *&tex, Point2 &lt, Point2 &rb, Point2 &tc0, Point2 &tc1,
                 int &advance, float sx)
{
  ZAR_ASSERT_RETURN(font_id >= 0 && font_id < (int)rfont.size());
  ZarvoFontBinDump &f = rfont[font_id];
  // Glyph tables are looked up by 16-bit codes, so where wchar_t is wider the upper bits are
  // dropped: 0x1F600 is looked up as 0xF600.
  const uint32_t code = (uint32_t)wch & 0xFFFF;
  glyph_out(f, f.getGlyphU(code), code, tex_id, tex, lt, rb, tc0, tc1, advance, sx);
}

float get_char_width(unsigned char ch, const StdGuiFontContext &fctx)
{
  return (float)(fctx.font->getGlyph8(ch).dx + fctx.kerning);
}
float get_char_width_u(wchar_t ch, const StdGuiFontContext &fctx)
{
  return (float)(fctx.font->getGlyphU((uint32_t)ch).dx + fctx.kerning);
}

BBox2 get_char_bbox(unsigned char ch, const StdGuiFontContext &fctx)
{
  BBox2 b = empty_box();
  add_box(b, 0, (float)-fctx.font->ascent, fctx.font->getGlyph8(ch).dx, 0);
  return b;
}
BBox2 get_char_bbox_u(wchar_t ch, const StdGuiFontContext &fctx)
{
  BBox2 b = empty_box();
  add_box(b, 0, (float)-fctx.font->ascent, fctx.font->getGlyphU((uint32_t)ch).dx, 0);
  return b;
}

BBox2 get_char_visible_bbox(unsigned char ch, const StdGuiFontContext &fctx, float scale)
{
  return char_visible_box(*fctx.font, fctx.font->getGlyph8(ch), scale);
}
BBox2 get_char_visible_bbox_u(wchar_t ch, const StdGuiFontContext &fctx, float scale)
{
  return char_visible_box(*fctx.font, fctx.font->getGlyphU((uint32_t)ch), scale);
}

// Returns the number of characters written, not counting the terminating 0. The vector is sized by
// bytes, so after UTF-8 decoding it can be longer than the text; use the return value or the
// terminator, not out.size().
int convert_str(const char *str, int len, std::vector<wchar_t> &out)
{
  int n = 0;
  // For a terminated string, one byte past the maximum is enough to tell that the text is too long
  // without scanning the rest.
  const int limit = len < 0 ? MAX_STR_BYTES + 1 : len;
  while (n < limit && str[n]) n++;
  if (n > MAX_STR_BYTES)
  {
    logerr("text of %d bytes or more cut to %d: %.512s", MAX_STR_BYTES + 1, MAX_STR_BYTES, str);
    n = MAX_STR_BYTES;
  }
  out.resize(n + 1);
  int used = 0;
  if (utf8_mode)
    used = n ? utf8_to_wcs_ex(str, n, out.data(), n + 1) : 0;
  else
    for (; used < n; used++) out[used] = (wchar_t)(unsigned char)str[used]; // bytes above 0x7F are Latin-1, not negative
  out[used] = 0;
  return used;
}

namespace
{
// Kerning is not scaled and moves the cursor without widening the box. With scale 2, advances of
// 10 and kerning 1, two glyphs cover 0 to 20 and 21 to 41, so the box ends at 41.
template<typename Ch> BBox2 str_bbox(const Ch *str, int count, const StdGuiFontContext &fctx, float scale)
{
  BBox2 b = empty_box();
  const ZarvoFontBinDump &f = *fctx.font;
  float x = 0;
  for (int i = 0; (count < 0 || i < count) && str[i]; i++)
  {
    const ZarvoFontBinDump::GlyphData &g = f.getGlyphU((uint32_t)str[i]);
    const float x1 = x + scale * g.dx;
    // A glyph with a negative advance adds no box but still moves the cursor.
    if (x <= x1 && f.ascent >= 0) add_box(b, x, (float)-f.ascent, x1, 0);
    x += scale * g.dx + fctx.kerning;
  }
  return b;
}
} // namespace

BBox2 get_str_bbox_u(const wchar_t *str, int count, const StdGuiFontContext &fctx, float scale)
{
  ZAR_ASSERT_RETURN(fctx.font, empty_box());
  if (!str) return empty_box();
  return str_bbox(str, count, fctx, scale);
}

BBox2 get_str_bbox(const char *str, int len, const StdGuiFontContext &fctx, float scale)
{
  if (!str) return empty_box();
  // Plain ASCII is its own characters in either mode: measured without a copy.
  const unsigned char *b = (const unsigned char *)str;
  const int limit = len < 0 ? MAX_STR_BYTES + 1 : len;
  int n = 0;
  while (n < limit && b[n] && b[n] < 0x80) n++;
  // True when the scan stopped at the end of the text, not at a byte of 0x80 or more. Text over
  // the maximum goes to convert_str instead, which logs and cuts it.
  if (n <= MAX_STR_BYTES && (n == limit || !b[n]))
  {
    ZAR_ASSERT_RETURN(fctx.font, empty_box());
    return str_bbox(b, n, fctx, scale);
  }
  // Kept from call to call: no allocation per string.
  static thread_local std::vector<wchar_t> w;
  convert_str(str, len, w);
  return get_str_bbox_u(w.data(), -1, fctx, scale);
}

// Sums whole font units with no scale. Glyphs with a texture add their image box, stretched to the
// baseline; others add the box of their advance and the font's ascent.
BBox2 get_str_visible_bbox_u(const wchar_t *str, int count, const StdGuiFontContext &fctx)
{
  ZAR_ASSERT_RETURN(fctx.font, empty_box());
  BBox2 b = empty_box();
  if (!str) return b;
  const ZarvoFontBinDump &f = *fctx.font;
  int x = 0;
  for (int i = 0; (count < 0 || i < count) && str[i]; i++)
  {
    const ZarvoFontBinDump::GlyphData &g = f.getGlyphU((uint32_t)str[i]);
    if (has_texture(f, g))
    {
      const int x0 = x + f.originX + g.x0, x1 = x + f.originX + g.x1;
      const int top = f.originY + g.y0 < 0 ? f.originY + g.y0 : 0;
      if (x0 <= x1) add_box(b, (float)x0, (float)top, (float)x1, 0);
    }
    else if (f.ascent >= 0 && g.dx >= 0)
      add_box(b, (float)x, (float)-f.ascent, (float)(x + g.dx), 0);
    x += g.dx + fctx.kerning;
  }
  return b;
}

BBox2 get_str_visible_bbox(const char *str, int len, const StdGuiFontContext &fctx)
{
  if (!str) return empty_box();
  // Kept from call to call: no allocation per string.
  static thread_local std::vector<wchar_t> w;
  convert_str(str, len, w);
  return get_str_visible_bbox_u(w.data(), -1, fctx);
}
} // namespace StdGuiRender
