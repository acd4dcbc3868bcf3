// GUI bitmap fonts as loaded from font dump files: glyph metrics and texture
// coordinates, the character-to-glyph tables, the textures the fonts of one
// file share and the outline-font records that run-time glyphs come from.
//
// A dump is untrusted input: every offset, count and index in it is checked
// against the font data before anything points into it, and a file that
// fails a check, like a short one, loads none of its fonts.
#pragma once

#include <3d/dynAtlas.h>
#include <3d/textureId.h>

#include <stdint.h>
#include <vector>

class BaseTexture;
class DynamicAtlasTexUpdater;
class IGenLoad;
class FullFileLoadCB;
class FastNameMapEx;

struct FT_FaceRec_;

struct ZarvoFontBinDump
{
  struct GlyphData
  {
    float u0, v0, u1, v1;
    uint8_t x0, y0, x1, y1; // box relative to the font's glyph origin
    int16_t dx;             // advance
    uint8_t texIdx;         // not below the texture count: no texture yet
    int8_t dynGrpIdx;       // above 0: generated at run time from record dynGrpIdx-1
  };
  static_assert(sizeof(GlyphData) == 24, "glyph records are stored as they are in the dump");

  // One high byte of 16-bit character codes: code k*256+j maps to tab[j-first].
  struct Range
  {
    const uint16_t *tab; // null for none
    int32_t first, count;
  };

  struct Tex
  {
    BaseTexture *tex;
    TEXTUREID id;
  };

  // What text drawing derives from a glyph, made once: the box offsets
  // (origin x + x0, x1 - x0, origin y + y0, y1 - y0) as floats, the texture
  // coordinates of the four corners as the vertices store them, the advance
  // as a float, the size (x1 - x0 | (y1 - y0) << 16, for the font effect),
  // the glyph's index and texture index. An entry holds while its stamp equals
  // glyphEpoch, which every change of glyph data or of the code tables moves on.
  struct alignas(16) DrawGlyph
  {
    float box[4];
    int16_t tc[8]; // (u0 v0) (u1 v0) (u1 v1) (u0 v1)
    uint32_t stamp;
    float dx;
    uint32_t fxSize;
    uint16_t glyphIdx;
    uint8_t texIdx;
  };
  static_assert(sizeof(DrawGlyph) == 48);
  // Never 0, the stamp of an entry not made yet.
  static uint32_t glyphEpoch;
  static void touchGlyphs() { glyphEpoch = glyphEpoch + 1 ? glyphEpoch + 1 : 1; }
  // Once text has been drawn (guiText.cpp): one entry per glyph, then one
  // per ASCII code, for the glyph getGlyphU names for it.
  static constexpr int DRAW_ASCII_CODES = 128;
  std::vector<DrawGlyph> drawGlyphs;

  struct FontRec
  {
    int32_t nameId; // in outline_font_names()
    int16_t pixHt;
    uint8_t flags; // bit 0: force the auto-hinter
    uint8_t extra;
  };

  std::vector<GlyphData> glyph;
  std::vector<Range> range;
  std::vector<Tex> tex; // base textures, then one slot per dynamic font atlas
  int32_t unused48 = 0;
  int32_t ascent = 0, descent = 0, lineSpacing = 0;
  int32_t originX = 0, originY = 0;
  uint16_t glyphIdx8[256] = {}; // 8-bit character code -> glyph
  const char *name = nullptr;   // into fontData; null for none
  std::vector<uint8_t> fontData;
  int32_t texKindFlag = 0, reserved = 0;
  std::vector<FontRec> fontRecs;
  int baseTexCount = 0;
  std::vector<uint32_t> pendingChars; // run-time generation requests
  bool ownsTex = false;
  bool dynamic = false;            // loaded from a file made for a screen height
  std::vector<uint16_t> rangeTabs; // storage of the ranges' glyph-index tables

  ZarvoFontBinDump() = default;
  ZarvoFontBinDump(const ZarvoFontBinDump &) = delete;
  ZarvoFontBinDump &operator=(const ZarvoFontBinDump &) = delete;
  ZarvoFontBinDump(ZarvoFontBinDump &&o) noexcept;
  ZarvoFontBinDump &operator=(ZarvoFontBinDump &&o) noexcept;
  ~ZarvoFontBinDump() = default; // textures go only through clear(), together with the owner

  bool isLoaded() const { return !glyph.empty(); }

  // The glyph of a 16-bit character code; glyph 0 for anything unmapped.
  // Inline: every drawn or measured character asks.
  const GlyphData &getGlyphU(uint32_t code) const
  {
    const uint32_t k = (code & 0xFFFF) >> 8, j = code & 0xFF;
    if (k < range.size())
    {
      const Range &r = range[k];
      const int64_t at = (int64_t)j - r.first;
      if (r.tab && at >= 0 && at < r.count) return glyph[r.tab[at]];
    }
    return glyph[0];
  }
  const GlyphData &getGlyph8(uint8_t ch) const { return glyph[glyphIdx8[ch]]; }

  // Finds the file for `name` and the screen height and appends its fonts.
  static void loadFonts(std::vector<ZarvoFontBinDump> &fonts, const char *name, int screen_height);
  // Opens the best file for `name` and the height; `height_file` tells
  // whether it was one made for a height.
  static bool tryOpenFontFile(FullFileLoadCB &stream, const char *name, int screen_height, bool &height_file);
  // Reads one dump; `name` is the base name its textures get. On a damaged
  // dump the error is fatal and, when the handler declines it, none of the
  // file's fonts stay in `fonts`.
  static void loadFontsStream(IGenLoad &stream, std::vector<ZarvoFontBinDump> &fonts, const char *name, bool dynamic);
  // Queues a character without texture for run-time generation (sorted,
  // each code once); nothing for a font without outline records.
  void reqCharGen(uint32_t ch);
  static bool reqCharGenChanged;

  // Releases the font (and, for the owner, the file's textures).
  void clear();

  // The standard screen heights font files are made for, smallest first.
  static const int stdHeights[15];
  // The standard height nearest to `h` (ties to the larger one).
  static int nearestStdHeight(int h);

  // --- run-time glyphs (dynFonts.cpp)

  // One shared 8-bit atlas of run-time glyphs, packed by a skyline: the
  // height of the occupied area in each texel column.
  struct DynamicFontAtlas
  {
    BaseTexture *tex = nullptr; // made when the first glyph lands
    TEXTUREID texId = BAD_TEXTUREID;
    std::vector<uint16_t> skyline;
    int32_t size = 0; // texels, width and height alike
    // 1 at each column where a run of equal skyline heights starts, and 8
    // sentinel bytes; kept with the skyline by placeGlyph and the resets.
    std::vector<uint8_t> runStart;

    void resetSkyline(int tex_sz);

    void prepareTex(int index);
    void destroyTex();
  };
  // Each loaded font with outline records gets one texture slot per atlas,
  // so the atlases are set up before the fonts load.
  static std::vector<DynamicFontAtlas> dynFontTex;
  // Some atlas had no room: the generated glyphs must be dropped.
  static bool reqCharGenReset;

  static void initDynFonts(int tex_count, int tex_sz, const char *prefix);
  static void termDynFonts();
  // Renders the queued characters into the atlases.
  void updateGen();
  // Reserves room for a w x h bitmap and sets the glyph's texture
  // rectangle; the atlas index, -1 when none has room.
  static int placeGlyph(GlyphData &g, int w, int h);
  // Drops this font's generated glyphs (the atlases stay as they are).
  void resetGen();
  static void resetDynFontsCache();
  // Empties every atlas (skyline and texels) so that dropped glyphs free
  // their room.
  static void clearDynFontAtlases();
  static void dumpDynFontUsage();
  // The outline face of a record at the record's pixel height, loaded on
  // first use; null when the file is missing, refused or unreadable, or no
  // size is set yet.
  static FT_FaceRec_ *getOutlineFace(const FontRec &r);

  // The staging pages of the inscriptions atlas.
  static DynamicAtlasTexUpdater gen_sys_tex;
  // Empties the staging pages (their textures are lost with the device).
  static void after_device_reset();

  // Inscriptions (gui/guiInscriptions.h): the atlas, and rendering one
  // string into an item through the staging pages.
  struct InscriptionsAtlas;
  static InscriptionsAtlas inscr_atlas;
  // Renders `len` characters of `text` (up to a 0) into the atlas area of
  // `item` with `spacing` extra advance a character, at `scale`; lowers the
  // item's width to what was drawn. False when nothing was rendered.
  bool rasterize_str_u(DynamicAtlasTex::ItemData &item, const wchar_t *text, int len, float spacing, float scale);
};

// Names of the outline-font files that the loaded dumps' records refer to.
FastNameMapEx &outline_font_names();
