// Run-time glyphs: characters a font dump left without pixels are queued on
// their font when drawn, rendered with FreeType from the outline font one of
// the dump's records names, and packed by a skyline into a few shared 8-bit
// atlases. When the atlases are full every generated glyph is dropped and
// the atlases emptied; glyphs come back as they are drawn again.
//
// Outline faces: one per outline-font name, the whole file kept in memory
// for the face's life, the pixel size changed only when a record needs
// another. Main thread only, nothing here is locked.
#include <gui/fontBinDump.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/dynAtlas.h>
#include <3d/texMgr.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <osApiWrappers/files.h>
#include <shaders/shaderGlobal.h>
#include <util/fastNameMap.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdio.h>
#include <string.h>

#include <string>

std::vector<ZarvoFontBinDump::DynamicFontAtlas> ZarvoFontBinDump::dynFontTex;
bool ZarvoFontBinDump::reqCharGenReset = false;
DynamicAtlasTexUpdater ZarvoFontBinDump::gen_sys_tex;

namespace
{
// state: -1 not loaded, -2 failed for good, 0 loaded without a size yet,
// above 0 the pixel height set on the face.
struct ZarvoFreeTypeFontRec
{
  FT_Face face = nullptr;
  int state = -1;
  std::vector<uint8_t> file;
};

std::vector<ZarvoFreeTypeFontRec> faces;
std::string prefix;
FT_Library ft_lib = nullptr;

// The rendered glyph, rows packed (stride = width).
const int BMP_MAX = 256;
uint8_t bitmap[BMP_MAX * BMP_MAX];

// Outline fonts are named by untrusted dumps: they stay inside the prefix.
bool safe_font_name(const char *n)
{
  return n && *n && n[0] != '/' && !strstr(n, "..");
}

bool read_whole_file(const char *path, std::vector<uint8_t> &out)
{
  file_ptr_t h = zf_open(path, ZF_READ | ZF_IGNORE_MISSING);
  if (!h) return false;
  const int len = zf_length(h);
  bool ok = len > 0;
  if (ok)
  {
    if ((int)out.size() != len) out.assign(len, 0);
    ok = zf_read(h, out.data(), len) == len;
  }
  zf_close(h);
  return ok;
}

// Level 0 of an atlas texture for writing; null when it cannot be mapped.
uint8_t *lock_atlas(BaseTexture *t, int &pitch)
{
  void *data = nullptr;
  if (!t || t->restype() != RES3D_TEX || !static_cast<Texture *>(t)->lockimg(&data, pitch, 0, 0x63)) return nullptr;
  if (!data) static_cast<Texture *>(t)->unlockimg();
  return (uint8_t *)data;
}

void unlock_atlas(BaseTexture *t)
{
  static_cast<Texture *>(t)->unlockimg();
}

void release_faces()
{
  for (ZarvoFreeTypeFontRec &f : faces)
    if (f.face) FT_Done_Face(f.face);
  faces.clear();
  faces.shrink_to_fit();
}
} // namespace

void ZarvoFontBinDump::DynamicFontAtlas::prepareTex(int index)
{
  if (tex) return;
  tex = d3d::create_tex(nullptr, size, size, TEXFMT_L8 | 0x300, 1, "dynFontAtlas");
  if (!tex) return;
  char name[32];
  snprintf(name, sizeof(name), "dynFontAtlas%d", index);
  texId = register_managed_tex(name, tex);
  int pitch = 0;
  if (uint8_t *data = lock_atlas(tex, pitch))
  {
    memset(data, 0, (size_t)pitch * size);
    unlock_atlas(tex);
  }
}

void ZarvoFontBinDump::DynamicFontAtlas::destroyTex()
{
  if (!tex) return;
  ShaderGlobal::reset_from_vars(texId);
  unregister_managed_tex(texId);
  tex->destroy();
  tex = nullptr;
  texId = BAD_TEXTUREID;
}

void ZarvoFontBinDump::DynamicFontAtlas::resetSkyline(int tex_sz)
{
  skyline.assign(tex_sz > 0 ? tex_sz : 0, 0);
  runStart.assign(tex_sz > 0 ? tex_sz + 8 : 0, 0);
  if (tex_sz <= 0) return;
  runStart[0] = 1;
  memset(runStart.data() + tex_sz, 1, 8);
}

void ZarvoFontBinDump::initDynFonts(int tex_count, int tex_sz, const char *pfx)
{
  if (tex_count < 0) tex_count = 0;
  for (size_t i = tex_count; i < dynFontTex.size(); i++) dynFontTex[i].destroyTex();
  dynFontTex.resize(tex_count);
  for (DynamicFontAtlas &a : dynFontTex)
  {
    if (a.size != tex_sz) a.destroyTex(); // a texture of the old size would not match the skyline
    a.size = tex_sz;
    a.resetSkyline(tex_sz);
  }
  if (!ft_lib && FT_Init_FreeType(&ft_lib)) ft_lib = nullptr;
  prefix = pfx ? pfx : "";
}

void ZarvoFontBinDump::termDynFonts()
{
  for (DynamicFontAtlas &a : dynFontTex) a.destroyTex();
  dynFontTex.clear();
  dynFontTex.shrink_to_fit();
  release_faces();
  if (ft_lib) FT_Done_FreeType(ft_lib);
  ft_lib = nullptr;
}

void ZarvoFontBinDump::resetDynFontsCache()
{
  for (DynamicFontAtlas &a : dynFontTex) a.destroyTex();
  dynFontTex.clear();
  ShaderGlobal::reset_textures(true);
}

void ZarvoFontBinDump::clearDynFontAtlases()
{
  for (DynamicFontAtlas &a : dynFontTex)
  {
    a.resetSkyline(a.size);
    int pitch = 0;
    if (uint8_t *data = lock_atlas(a.tex, pitch))
    {
      memset(data, 0, (size_t)pitch * a.size);
      unlock_atlas(a.tex);
    }
  }
}

void ZarvoFontBinDump::dumpDynFontUsage()
{
  for (size_t i = 0; i < dynFontTex.size(); i++)
  {
    const DynamicFontAtlas &a = dynFontTex[i];
    if (!a.tex || a.size <= 0) continue;
    int64_t sum = 0;
    for (uint16_t h : a.skyline) sum += h;
    debug("dynFontAtlas[%d] %dx%d, %d%% used", (int)i, a.size, a.size, (int)(sum * 100 / a.size / a.size));
  }
}

void ZarvoFontBinDump::after_device_reset()
{
  gen_sys_tex.releasePages();
  gen_sys_tex.curIdx = -1;
  gen_sys_tex.sysTexCount = 0;
}

int ZarvoFontBinDump::placeGlyph(GlyphData &g, int w, int h)
{
  touchGlyphs(); // its texture rectangle may change
  for (size_t ai = 0; ai < dynFontTex.size(); ai++)
  {
    DynamicFontAtlas &a = dynFontTex[ai];
    const int S = a.size;
    if (S <= 0 || (int)a.skyline.size() != S || (int)a.runStart.size() != S + 8 || w < 0 || h < 0) continue;
    const uint16_t *H = a.skyline.data();
    const int top = S - h;
    // Candidate x covers the columns x .. x + w + 1 (those inside): its
    // height is their maximum, or S when one beside x is above S - h; the
    // leftmost lowest wins, and only one below S - h can fit. Along a run
    // of equal heights the maximum only grows and a high column beside
    // stays beside, so only the run's first column is a candidate; and a
    // column that rules a candidate out rules out every later one holding it.
    const uint8_t *edge = a.runStart.data();
    auto run_start = [&](int from)
    {
      for (;; from += 8)
      {
        uint64_t v;
        memcpy(&v, edge + from, 8);
        if (v) return from + __builtin_ctzll(v) / 8;
      }
    };
    int best_x = -1, best_y = S;
    for (int x = 0; x + w < S;)
    {
      if (H[x] >= best_y || H[x] > top)
      {
        x = run_start(x + 1);
        continue;
      }
      const int end = x + w + 1 < S ? x + w + 1 : S - 1;
      int y = H[x], next = -1;
      for (int c = x + 1; c <= end; c++)
      {
        const int hc = H[c];
        if (hc > top || hc >= best_y)
        {
          next = hc > top ? c : c + 1;
          break;
        }
        y = hc > y ? hc : y;
      }
      if (next < 0) best_y = y, best_x = x, next = x + 1;
      x = next < S ? run_start(next) : S;
    }
    if (best_x < 0 || best_y >= S - h) continue;
    const int x = best_x, y = best_y;
    const int lo = (x > 1 ? x : 1) - 1, hi = x + w < S ? x + w : S - 1;
    for (int c = lo; c <= hi; c++)
      if (a.skyline[c] <= y + h) a.skyline[c] = (uint16_t)(y + h + 1);
    for (int c = lo > 1 ? lo : 1; c <= hi + 1 && c < S; c++) a.runStart[c] = a.skyline[c] != a.skyline[c - 1];
    const float bias = 1.f / 32;
    g.u0 = (x + bias) / S, g.v0 = (y + bias) / S;
    g.u1 = (x + w + bias) / S, g.v1 = (y + h + bias) / S;
    if (x != int(g.u0 * S) || y != int(g.v0 * S)) ZAR_ASSERT_FAIL("x0 == int(g.u0*tex_sz) && y0 == int(g.v0*tex_sz)");
    return (int)ai;
  }
  return -1;
}

FT_FaceRec_ *ZarvoFontBinDump::getOutlineFace(const FontRec &r)
{
  if (r.nameId < 0) return nullptr;
  if ((int)faces.size() <= r.nameId) faces.resize(r.nameId + 1);
  ZarvoFreeTypeFontRec &f = faces[r.nameId];
  if (f.state == -2) return nullptr;
  if (f.state == -1)
  {
    const char *fn = outline_font_names().getName(r.nameId);
    if (!safe_font_name(fn))
    {
      logerr("refused outline font name: %s", fn ? fn : "");
      f.state = -2;
      return nullptr;
    }
    std::string path = prefix.empty() ? std::string(fn) : prefix + "/" + fn;
    if (!read_whole_file(path.c_str(), f.file))
    {
      logerr("failed to load font: %s", path.c_str());
      f.state = -2;
      return nullptr;
    }
    if (!ft_lib || FT_New_Memory_Face(ft_lib, f.file.data(), (FT_Long)f.file.size(), 0, &f.face))
    {
      f.face = nullptr;
      logerr("failed to open font: %s", path.c_str());
      f.state = -2;
      return nullptr;
    }
    if (FT_Set_Char_Size(f.face, 0, 2048, 300, 300))
    {
      FT_Done_Face(f.face); // tried again with the next character
      f.face = nullptr;
      return nullptr;
    }
    f.state = 0;
  }
  if (r.pixHt != 0 && r.pixHt != f.state && !FT_Set_Pixel_Sizes(f.face, 0, (FT_UInt)r.pixHt)) f.state = r.pixHt;
  return f.state >= 1 ? f.face : nullptr;
}

void ZarvoFontBinDump::updateGen()
{
  if (pendingChars.empty()) return;
  debug("font %p requires %d chars", (void *)this, (int)pendingChars.size());
  for (size_t qi = 0; qi < pendingChars.size(); qi++)
  {
    const uint32_t ch = pendingChars[qi];
    GlyphData &g = const_cast<GlyphData &>(getGlyphU(ch));
    if (g.dynGrpIdx <= 0)
    {
      ZAR_ASSERT_FAIL("g.dynGrpIdx>0");
      continue;
    }
    if (g.dynGrpIdx > (int)fontRecs.size()) continue; // the dump names a record it lacks: never generated
    const FontRec &r = fontRecs[g.dynGrpIdx - 1];
    if (r.nameId >= 0 && r.nameId < (int)faces.size() && faces[r.nameId].state == -2) continue;
    FT_Face face = getOutlineFace(r);
    if (r.nameId < 0 || faces[r.nameId].state < 0) continue;

    int w = 0, rows = 0;
    if (face && !FT_Load_Glyph(face, FT_Get_Char_Index(face, ch), (r.flags & 1) ? 0x24 : 4) &&
        !FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
    {
      const FT_Bitmap &b = face->glyph->bitmap;
      // Bigger bitmaps are clipped to the buffer, and to what an empty atlas holds.
      int lim = BMP_MAX;
      for (const DynamicFontAtlas &a : dynFontTex)
        if (a.size - 1 < lim) lim = a.size - 1;
      if (lim < 0) lim = 0;
      w = (int)b.width < lim ? (int)b.width : lim;
      rows = (int)b.rows < lim ? (int)b.rows : lim;
      for (int y = 0; y < rows; y++) memcpy(bitmap + y * w, b.buffer + (ptrdiff_t)y * b.pitch, w);
    }

    const int ai = placeGlyph(g, w, rows);
    if (ai < 0)
    {
      debug("  no area left, resetting cache");
      reqCharGenReset = true;
      pendingChars.erase(pendingChars.begin(), pendingChars.begin() + qi); // the rest waits for later
      return;
    }
    DynamicFontAtlas &a = dynFontTex[ai];
    a.prepareTex(ai);
    int slot = -1;
    for (int i = baseTexCount; i < (int)tex.size() && slot < 0; i++)
      if (tex[i].id != BAD_TEXTUREID && tex[i].id == a.texId) slot = i;
    for (int i = baseTexCount; i < (int)tex.size() && slot < 0; i++)
      if (tex[i].id == BAD_TEXTUREID) slot = i, tex[i] = Tex{a.tex, a.texId};
    if (slot < 0)
    {
      ZAR_ASSERT_FAIL("g.texIdx < tex.count()");
      continue;
    }
    g.texIdx = (uint8_t)slot;
    touchGlyphs();

    int pitch = 0;
    uint8_t *data = rows > 0 && w > 0 ? lock_atlas(a.tex, pitch) : nullptr;
    if (data)
    {
      const int x0 = int(g.u0 * a.size), y0 = int(g.v0 * a.size);
      for (int y = 0; y < rows; y++) memcpy(data + (size_t)(y0 + y) * pitch + x0, bitmap + y * w, w);
      unlock_atlas(a.tex);
    }
  }
  pendingChars.clear();
  pendingChars.shrink_to_fit();
}

void ZarvoFontBinDump::resetGen()
{
  touchGlyphs();
  for (GlyphData &g : glyph)
    if (g.dynGrpIdx > 0) g.texIdx = 255;
  for (size_t i = baseTexCount; i < tex.size(); i++) tex[i] = Tex{nullptr, BAD_TEXTUREID};
}
