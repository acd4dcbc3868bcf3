// Inscriptions: the atlas and its blurred copy, the staging ring, rendering
// a string into an atlas item, and the GUI context's inscription calls.
//
// Contents: staging helpers; the atlas; rasterising; context calls.
#include <gui/guiInscriptions.h>

#include <gui/guiFonts.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <startup/globals.h>
#include <util/zarvoSafeArg.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

using StdGuiRender::GuiContext;

// Keeps strings as ready-made images in one texture atlas, so that drawing one takes a single
// quad. create_inscription hashes the text, font and scale into an id, measures the ink, reserves
// an atlas item and has rasterize_str_u build it on a staging page that is copied into the atlas.
// The same step records a quarter-size quad on a private blur context.
// render_pending_inscriptions_blur later turns the recorded quads into the blurred texture, and
// reset_inscriptions_frame readies that context's buffers for new recording. init has to run
// before inscriptions can be made.
ZarvoFontBinDump::InscriptionsAtlas ZarvoFontBinDump::inscr_atlas;

// --- staging helpers

namespace
{
// A rectangle of the staging page that nothing may be written outside of.
struct Clip
{
  int x0, y0, x1, y1;
  // Cuts (x, y, w, h) to the clip; the amounts cut off the left and top in sx, sy.
  bool cut(int &x, int &y, int &w, int &h, int &sx, int &sy) const
  {
    // The source has to skip the same sx and sy that the target moves by. With x0 = 10, x = 7 and
    // w = 8, sx is 3, x becomes 10 and w becomes 5. The right and bottom cuts below rely on the
    // moved x and y.
    sx = x < x0 ? x0 - x : 0;
    sy = y < y0 ? y0 - y : 0;
    x += sx, y += sy, w -= sx, h -= sy;
    if (x + w > x1) w = x1 - x;
    if (y + h > y1) h = y1 - y;
    // On false, w or h is zero or negative, so the caller has to drop the rectangle.
    return w > 0 && h > 0;
  }
};

// A device copy of a stored glyph, made once the page is unlocked.
struct GlyphCopy
{
  BaseTexture *src;
  int sx, sy, w, h, dx, dy;
};
} // namespace

// --- the atlas

void ZarvoFontBinDump::InscriptionsAtlas::init(const DataBlock &blk)
{
  // A repeated init has to release the old context first, since blurCtx is overwritten further
  // down.
  if (hasTex() || blurCtx) term();
  reserve = blk.getInt("inscriptionsCountReserve", 1024);
  const IPoint2 sz = blk.getIPoint2("inscriptionsTexSz", IPoint2{0, 0});
  quadsPerFrame = blk.getInt("inscriptionsQuadPerFrameMax", 4096);
  atlas.margin = 2;
  // A size left at 0x0 makes no texture. init then stops early, create_inscription returns 0 and
  // draw_inscription_scaled falls back to plain text.
  if (sz.x > 0 && sz.y > 0)
  {
    atlas.size = sz;
    atlas.invSize = Point2{1.f / sz.x, 1.f / sz.y};
    atlas.packer.Init(sz.x, sz.y);
    atlas.items.reserve(reserve > 0 ? reserve : 0);
    char name[64];
    snprintf(name, sizeof(name), "$%s", "inscriptionsAtlas");
    if (BaseTexture *t = d3d::create_tex(nullptr, sz.x, sz.y, TEXFMT_L8, 1, "inscriptionsAtlas")) atlas.tex.set(t, name);
  }
  if (!hasTex()) return;

  // Made whenever the atlas exists, with or without blur, because create_inscription checks
  // hasTex() and then uses blurCtx to hold its font.
  blurCtx = new GuiContext;
  // The blurred copy is a quarter of the atlas in each direction: 1024x512 gives 256x128.
  // render_inscription divides its positions by 4 to match.
  blurCtx->setTarget(sz.x / 4, sz.y / 4, 1.0f);
  if (blurShader.init("gui_blur_gui", false))
  {
    if (BaseTexture *t = d3d::create_tex(nullptr, sz.x / 4, sz.y / 4, TEXFMT_L8 | TEXCF_RTARGET, 1, "inscriptionsAtlasBlurred"))
      blurred.set(t, "$inscriptionsAtlasBlurred");
    // Without its buffer the context could not record: inscriptions go on without blur then.
    if (!blurCtx->createBuffer(0, &blurShader, quadsPerFrame, 0, "inscr.buf.blur")) blurred.close();
  }
  else
  {
    blurred.close();
    debug("no gui_blur_gui shader");
  }
  debug("gui: inited inscriptions support, cache_tex=%dx%d, reserve=%d, max.quad/frame=%d", sz.x, sz.y,
        (int)atlas.items.capacity(), quadsPerFrame);
}

void ZarvoFontBinDump::InscriptionsAtlas::term()
{
  if (hasTex())
  {
    debug("gui: max %d inscriptions", (int)atlas.items.size());
    // The context goes before blurShader, because createBuffer was given a pointer to that shader.
    if (blurCtx) blurCtx->close();
    delete blurCtx;
    blurCtx = nullptr;
    blurShader.close();
    blurred.close();
  }
  atlas.clear();
  atlas.packer.Init(0, 0);
}

namespace StdGuiRender
{
// Draws the quads recorded since the last call into the blurred texture. currentChunk is -1 when
// nothing is pending, so a repeated call does nothing, and a call made for the blur context itself
// returns at once. The render target and viewport are saved and restored so that the caller's
// drawing can go on.
void render_pending_inscriptions_blur(const GuiContext *caller)
{
  ZarvoFontBinDump::InscriptionsAtlas &ia = ZarvoFontBinDump::inscr_atlas;
  if (!ia.hasTex() || !ia.blurCtx || caller == ia.blurCtx || ia.blurCtx->currentChunk == -1 || !ia.blurred.getTex()) return;
  GuiContext &b = *ia.blurCtx;
  // render_inscription leaves its chunk open, so it is ended here before rendering. The -1 set
  // afterwards lets the next inscription open a new one.
  b.endChunk();
  Driver3dRenderTarget rt;
  d3d::get_render_target(rt);
  int x, y, w, h;
  float zn, zf;
  d3d::getview(x, y, w, h, zn, zf);
  if (d3d::set_render_target()) d3d::set_render_target(0, static_cast<Texture *>(ia.blurred.getTex()), 0);
  b.renderChunk(b.currentChunk);
  b.currentChunk = -1;
  d3d::set_render_target(rt);
  d3d::setview(x, y, w, h, zn, zf);
}

// Resets the blur context for another round of recording. It must not run while that context is
// rendering, and pending quads have to be rendered before it, since their buffers are reset here.
void reset_inscriptions_frame()
{
  ZarvoFontBinDump::InscriptionsAtlas &ia = ZarvoFontBinDump::inscr_atlas;
  if (!ia.hasTex() || !ia.blurCtx) return;
  GuiContext &b = *ia.blurCtx;
  ZAR_ASSERT(!b.isInRender);
  b.renderer->resetBuffers();
  b.defaultState();
  b.dirty = 3;
}

// FNV-1 over the bytes, multiplying before the xor, followed by an end marker, the font and the
// scale. A negative len reads up to the zero byte. The scale counts in steps of 1/64: 1.0 gives 64
// and 1.5 gives 96, while 1.01 also gives 64 and so shares its id with 1.0.
uint32_t inscription_id(const char *str, int len, int font_id, float scale)
{
  const uint32_t P = 16777619u;
  uint32_t t = 0x811c9dc5u;
  for (int i = 0; (len < 0 || i < len) && str[i]; i++) t = (t * P) ^ (uint8_t)str[i];
  const uint32_t e = ((t * P) ^ 1u) * P;
  return ((e ^ uint32_t(font_id + 1)) * P) ^ uint32_t(int(scale * 64));
}
} // namespace StdGuiRender

// --- rasterising

bool ZarvoFontBinDump::rasterize_str_u(DynamicAtlasTex::ItemData &item, const wchar_t *text, int len, float spacing, float scale)
{
  InscriptionsAtlas &ia = inscr_atlas;
  // One texel of border on each side: a 30x12 item takes 32x14. The border is cleared and copied
  // along with the text, so old atlas content next to the item does not bleed in under filtering.
  const int rw = item.w + 2, rh = item.h + 2;
  BaseTexture *page = nullptr;
  int px = 0, py = 0;
  if (!gen_sys_tex.alloc(rw, rh, page, px, py))
  {
    logwarn("rasterize_str_u() failed to allocate temp storage for %dx%d (max rect is %dx%d, font=<%s> ht=%d scaledHt=%.0f)", rw,
            rh, gen_sys_tex.texSz.x, gen_sys_tex.texSz.y, name ? name : "", ascent, ascent * scale);
    return false;
  }
  Texture *stage = static_cast<Texture *>(page);
  uint8_t *mem = nullptr;
  int pitch = 0;
  if (!stage->lockimg((void **)&mem, pitch, 0, 3) || !mem) return false;
  const int bpp = gen_sys_tex.bytesPerPixel;
  for (int y = 0; y < rh; y++) memset(mem + size_t(py + y) * pitch + size_t(px) * bpp, 0, size_t(rw) * bpp);

  // Glyph pixels never leave the string's rectangle, whatever the metrics say.
  const Clip clip{px, py, px + rw, py + rh};
  // Puts the ink's left edge just inside the border. With px = 0 and ox = -2 the pen starts at 3,
  // and ink that begins 2 left of the pen lands on column 1.
  const int penX0 = px + 1 - item.ox, penY = py + 1 - item.oy;
  // Applied to stored glyphs alone. FreeType's bitmap_left and bitmap_top are already measured
  // from the pen and the baseline.
  const int ofsX = int(originX * scale), ofsY = int(originY * scale);
  int penX = penX0;
  std::vector<GlyphCopy> copies;
  BaseTexture *infoTex = nullptr;
  int texW = 1, texH = 1;
  FT_Face face = nullptr;
  int faceRec = -1;

  for (int i = 0; (len < 0 || i < len) && text[i]; i++)
  {
    const uint32_t ch = (uint32_t)text[i];
    if (ch < 32) continue;
    const GlyphData &g = getGlyphU(ch);
    // dynGrpIdx counts from 1, so a value of 1 means record 0. Zero or less, or an index past
    // fontRecs, selects the stored glyph in a font texture.
    const int rec = g.dynGrpIdx - 1;
    if (g.dynGrpIdx <= 0 || rec >= (int)fontRecs.size())
    {
      BaseTexture *ft = g.texIdx < tex.size() ? tex[g.texIdx].tex : nullptr;
      if (ft && ft != infoTex)
      {
        TextureInfo ti;
        infoTex = ft;
        texW = texH = 1;
        if (static_cast<Texture *>(ft)->getinfo(ti, 0)) texW = ti.w, texH = ti.h;
      }
      int x = penX + ofsX + g.x0, y = penY + ofsY + g.y0, w = g.x1 - g.x0, h = g.y1 - g.y0, cx, cy;
      // Adding 0.5 rounds to the nearest texel: u0 = 0.25 in a texture 256 wide gives 64. The cut
      // shifts source and target alike.
      if (ft && clip.cut(x, y, w, h, cx, cy))
        copies.push_back(GlyphCopy{ft, int(g.u0 * texW + 0.5f) + cx, int(g.v0 * texH + 0.5f) + cy, w, h, x, y});
      penX = int(penX + (g.dx + spacing) * scale);
      continue;
    }

    // faceRec is set even when no face was obtained, so a failing record is not tried again for
    // each glyph of a run. Such glyphs leave no pixels but still move the pen by their stored
    // width.
    if (rec != faceRec)
    {
      // The shared faces, set to the record's height at this scale.
      FontRec scaled = fontRecs[rec];
      scaled.pixHt = int16_t(scaled.pixHt * scale);
      face = scaled.pixHt > 0 ? getOutlineFace(scaled) : nullptr;
      faceRec = rec;
    }
    const FT_UInt gi = face ? FT_Get_Char_Index(face, ch) : 0;
    const FT_Int32 flags = FT_LOAD_RENDER | ((fontRecs[rec].flags & 1) ? FT_LOAD_FORCE_AUTOHINT : 0);
    if (!face || FT_Load_Glyph(face, gi, flags) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
    {
      penX = int(penX + (g.dx + spacing) * scale);
      continue;
    }
    const FT_GlyphSlot s = face->glyph;
    const FT_Bitmap &bm = s->bitmap;
    int x = penX + s->bitmap_left, y = penY - s->bitmap_top, w = (int)bm.width, h = (int)bm.rows, cx, cy;
    if (bm.buffer && clip.cut(x, y, w, h, cx, cy))
      for (int r = 0; r < h; r++)
      {
        const uint8_t *src = bm.buffer + (ptrdiff_t)(r + cy) * bm.pitch + cx;
        uint8_t *dst = mem + size_t(y + r) * pitch + size_t(x) * bpp;
        // Neighbouring glyph boxes can overlap, so coverage is merged with OR. A plain store would
        // let the empty corner of one glyph erase part of the one before.
        for (int c = 0; c < w; c++) dst[c * bpp] |= src[c];
      }
    long adv = s->advance.x;
    // The bound is tested before the next character is read, since a text with a given len need
    // not end in zero. At the end next is 0 and no kerning is looked up.
    const int next = (len < 0 || i + 1 < len) ? (int)text[i + 1] : 0;
    if (next)
    {
      FT_Vector k;
      if (!FT_Get_Kerning(face, gi, FT_Get_Char_Index(face, (FT_ULong)next), FT_KERNING_DEFAULT, &k)) adv += k.x;
    }
    // FreeType advances are in 1/64 pixel: 448 with a kerning of -64 gives 384, which moves the
    // pen by 6. Fractions are dropped at each glyph.
    penX = int(penX + spacing * scale + (adv >> 6));
  }

  // Ink may reach past the pen's final position. The item is then narrowed to the travel and
  // uRight follows: x = 100 and travel 18 put it at texel 118. rw keeps the old width, so the
  // whole rectangle is still copied.
  const int travel = penX - penX0;
  if (travel < item.w)
  {
    item.w = uint16_t(travel > 0 ? travel : 0);
    item.uRight = float(item.x + item.w) * ia.atlas.invSize.x;
  }
  stage->unlockimg();
  // After the unlock: the unlock uploads the whole locked level and would
  // overwrite device copies made into the page while it was locked.
  for (const GlyphCopy &c : copies) stage->updateSubRegion(c.src, 0, c.sx, c.sy, 0, c.w, c.h, 1, 0, c.dx, c.dy, 0);
  // The page rectangle starts at the border, hence the target one texel left of and above the
  // item.
  if (BaseTexture *dst = ia.atlas.tex.getTex())
    dst->updateSubRegion(stage, 0, px, py, 0, rw, rh, 1, 0, item.x - 1, item.y - 1, 0);
  return true;
}

// --- the context's inscription calls

namespace StdGuiRender
{
namespace
{
ZarvoFontBinDump::InscriptionsAtlas &ia()
{
  return ZarvoFontBinDump::inscr_atlas;
}

// One font-texture quad: texture corners (u0, v0)-(u1, v1); with a text
// effect the second coordinates carry the quad's size in texels.
void font_quad(GuiContext &c, TEXTUREID tex, TEXTUREID tex2, bool font_flag, float x0, float y0, float x1, float y1, float u0,
               float v0, float u1, float v1, int gw, int gh)
{
  // Has to precede the allocation. A changed texture marks the state dirty, which makes the
  // allocation flush the older quads first, and the call also sets the modeTc pair copied below.
  c.set_textures(tex, tex2, true, font_flag);
  GuiVertex *v = c.qCacheAllocT<GuiVertex>(1);
  if (!v) return;
  const Point2 p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const Point2 tc[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  const bool fx = c.params.fontFxType != 0;
  const int16_t w = (int16_t)gw, h = (int16_t)gh;
  const int16_t t1[4][2] = {{int16_t(-w), int16_t(-h)}, {w, int16_t(-h)}, {w, h}, {int16_t(-w), h}};
  for (int i = 0; i < 4; i++)
  {
    v[i].setPos(c.viewTm, p[i]);
    v[i].color = c.color;
    v[i].setTc0(tc[i]);
    v[i].tc1u = fx ? t1[i][0] : c.modeTc[0];
    v[i].tc1v = fx ? t1[i][1] : c.modeTc[1];
  }
}

bool font_flag_of(const ZarvoFontBinDump *f)
{
  return !f || f->texKindFlag != 0;
}

// The ink box of a text in the blur context's font, every glyph counted,
// and the pen's final position.
BBox2 ink_box(const wchar_t *w, int n, const StdGuiFontContext &fctx, int &advance)
{
  BBox2 b;
  b.setempty();
  advance = 0;
  const ZarvoFontBinDump &f = *fctx.font;
  int x = 0;
  for (int i = 0; i < n; i++)
  {
    const ZarvoFontBinDump::GlyphData &g = f.getGlyphU((uint32_t)w[i]);
    b += Point2{float(x + f.originX + g.x0), float(f.originY + g.y0)};
    b += Point2{float(x + f.originX + g.x1), float(f.originY + g.y1)};
    x += g.dx + fctx.kerning;
  }
  advance = x;
  return b;
}

// Renders the text of an item into the atlas and, when there is a blurred
// copy, records the item's area on the blur context.
void render_inscription(DynamicAtlasTex::ItemData &item, const wchar_t *w, int n, ZarvoFontBinDump &font, float scale)
{
  ZarvoFontBinDump::InscriptionsAtlas &a = ia();
  GuiContext &b = *a.blurCtx;
  const TEXTUREID atlasId = a.atlas.tex.getId();
  // The first inscription after a blur pass opens the chunk, and later ones add to it until
  // render_pending_inscriptions_blur closes it.
  if (a.hasBlur() && b.currentChunk == -1)
  {
    b.currentChunk = b.beginChunk();
    b.set_textures(atlasId, BAD_TEXTUREID, false, true);
  }
  // Runs before the blur quad is built, because it can narrow item.w and move uRight.
  font.rasterize_str_u(item, w, n, (float)b.curRenderFont.kerning, scale);
  item.lastUsedFrame = int32_t(zarvo_frame_no);
  if (!a.hasBlur()) return;
  const int m = a.atlas.margin;
  const Point2 inv = a.atlas.invSize;
  // The quad is widened by the margin so that the blur can spread past the ink. With x = 40, w =
  // 100 and m = 2 it spans 9.5 to 35.5 in the quarter-size target.
  font_quad(b, atlasId, BAD_TEXTUREID, true, (item.x - m) / 4.f, (item.y - m) / 4.f, (item.x + item.w + m) / 4.f,
            (item.y + item.h + m) / 4.f, item.uLeft - m * inv.x, item.vTop - m * inv.y, item.uRight + m * inv.x,
            item.vBottom + m * inv.y, item.w + 2 * m, item.h + 2 * m);
}
} // namespace

uint32_t GuiContext::create_inscription(int font_id, float scale, const char *str, int len)
{
  if (!str || !len || !*str) return 0;
  int bytes = 0;
  while ((len < 0 || bytes < len) && str[bytes] && bytes <= MAX_INSCRIPTION_BYTES) bytes++;
  // The loop above may go one byte past the limit, which tells a text that is too long from one
  // that just fits. Long texts are refused, not cut.
  if (bytes > MAX_INSCRIPTION_BYTES || !ia().hasTex()) return 0;
  const uint32_t id = inscription_id(str, bytes, font_id, scale);
  // An existing item is returned as it is, without measuring or rasterising again.
  if (ia().find(id)) return id;
  ZAR_ASSERTF_RETURN(font_id >= 0 && font_id < 255, 0, "fontId=%d", font_id);

  GuiContext &b = *ia().blurCtx;
  ZarvoFontBinDump *font = get_font(font_id);
  b.curFontId = font ? font_id : -1;
  // Kerning is fixed at 0 because the id does not include it: callers with different kerning would
  // otherwise share one image made for the first of them.
  b.curRenderFont = StdGuiFontContext{font, 0};
  ZAR_ASSERT_RETURN(b.curRenderFont.font, 0);

  std::vector<wchar_t> w;
  const int n = convert_str(str, bytes, w);
  int advance = 0;
  const BBox2 box = ink_box(w.data(), n, b.curRenderFont, advance);
  if (box.isempty()) return 0;
  // Rounded outwards so that no ink is lost: at scale 1.5, a box from 1 to 9 becomes 1 to 14.
  DynamicAtlasTex::ItemData *item = ia().atlas.addItem(int(floorf(box.lim[0].x * scale)), int(floorf(box.lim[0].y * scale)),
                                                       int(ceilf(box.lim[1].x * scale)), int(ceilf(box.lim[1].y * scale)), id);
  if (!item) return 0;
  // The pen travel, kept as a signed 16-bit value in an unsigned field. drawInscriptionItem casts
  // it back, so a negative travel survives.
  item->user = uint16_t(int16_t(advance * scale));
  render_inscription(*item, w.data(), n, *font, scale);
  return id;
}

void GuiContext::drawInscriptionItem(const DynamicAtlasTex::ItemData &it, float scale, bool pre_clip)
{
  const float sx = scale * textScaleX;
  // x snaps down to a quarter pixel after a nudge of 0.05: 10.22 becomes 10.25 and 10.10 becomes
  // 10.0. y is not snapped.
  const float x0 = floorf((it.ox * sx + textPos.x + 0.05f) * 4) / 4, y0 = it.oy * scale + textPos.y;
  const float x1 = x0 + it.w * sx, y1 = y0 + it.h * scale;
  const TEXTUREID blur = ia().blurred.getTex() ? ia().blurred.getId() : BAD_TEXTUREID;
  if (!pre_clip || (x0 != x1 && y0 != y1 && !preClipped(x0, y0, x1, y1)))
    font_quad(*this, ia().atlas.tex.getId(), blur, font_flag_of(curRenderFont.font), x0, y0, x1, y1, it.uLeft, it.vTop, it.uRight,
              it.vBottom, it.w, it.h);
  // The pen moves even when the quad was clipped away, so the text that follows keeps its place.
  textPos.x += int16_t(it.user) * sx;
}

void GuiContext::draw_inscription(uint32_t id, float scale)
{
  if (const DynamicAtlasTex::ItemData *it = ia().find(id)) drawInscriptionItem(*it, scale, false);
}

// Draws word by word, so that texts sharing words share atlas items. Words are made at scale 1 and
// stretched when drawn, which lets one item serve many sizes. For "ab cd" the words are bytes 0-1
// and 3-4, and the space just moves the pen.
void GuiContext::draw_inscription_scaled(float scale, const char *str, int len)
{
  ZAR_ASSERT_RETURN(curRenderFont.font);
  if (!str) return;
  if (!ia().hasTex())
  {
    draw_str_scaled(scale, str, len);
    return;
  }
  int n = 0;
  while ((len < 0 || n < len) && str[n]) n++;
  auto separator = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
  const ZarvoFontBinDump &f = *curRenderFont.font;
  int i = 0;
  while (i < n)
  {
    for (; i < n && separator(str[i]); i++)
      if (str[i] == ' ') textPos.x += (f.getGlyph8(' ').dx + curRenderFont.kerning) * scale * textScaleX;
    if (i >= n) return;
    int e = i;
    while (e < n && !separator(str[e])) e++;
    // i still points at the start of the word on this and the later breaks, so the rest of the
    // text, this word included, goes to draw_str_scaled below.
    if (e - i > MAX_INSCRIPTION_BYTES) break;
    if (curFontId < 0 || curFontId >= 255)
    {
      ZAR_ASSERTF_FAIL("fontId>=0 && fontId < 255", "fontId=%d", curFontId);
      break;
    }
    const uint32_t id = inscription_id(str + i, e - i, curFontId, 1.f);
    if (!id) break;
    const DynamicAtlasTex::ItemData *it = ia().find(id);
    if (!it && create_inscription(curFontId, 1.f, str + i, e - i) == id) it = ia().find(id);
    if (!it) break;
    drawInscriptionItem(*it, scale, viewportPreClip);
    i = e;
  }
  if (i < n) draw_str_scaled(scale, str + i, n - i);
}

void GuiContext::draw_inscription_v(float scale, const char *fmt, const ZarvoSafeArg *args, int arg_count)
{
  char buf[2048];
  ZarvoSafeArg::print_fmt(buf, sizeof(buf), fmt, args, arg_count);
  buf[sizeof(buf) - 1] = 0;
  draw_inscription_scaled(scale, buf, -1);
}

BBox2 GuiContext::get_inscription_size(uint32_t id)
{
  BBox2 b;
  // An unknown id gives a zero-sized box at the origin, not an empty one.
  b.lim[0] = b.lim[1] = Point2{0, 0};
  if (const DynamicAtlasTex::ItemData *it = ia().find(id))
  {
    b.lim[0] = Point2{(float)it->ox, (float)it->oy};
    b.lim[1] = Point2{float(it->ox + it->w), float(it->oy + it->h)};
  }
  return b;
}

void GuiContext::touch_inscription(uint32_t id)
{
  ia().find(id);
}

void GuiContext::purge_inscription(uint32_t id)
{
  // The item stays in the atlas. Its stamp is set back to frame 0, so that it counts as long
  // unused.
  if (DynamicAtlasTex::ItemData *it = ia().find(id)) it->lastUsedFrame = 0;
}

bool GuiContext::is_inscription_ready(uint32_t id)
{
  return ia().find(id) != nullptr;
}

void draw_inscription(uint32_t id, float scale)
{
  get_stdgui_context()->draw_inscription(id, scale);
}
void draw_inscription_scaled(float scale, const char *str, int len)
{
  get_stdgui_context()->draw_inscription_scaled(scale, str, len);
}
void draw_inscription_v(float scale, const char *fmt, const ZarvoSafeArg *args, int arg_count)
{
  get_stdgui_context()->draw_inscription_v(scale, fmt, args, arg_count);
}
} // namespace StdGuiRender
