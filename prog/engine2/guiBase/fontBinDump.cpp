// Font dump loading: choosing the file for the screen height, reading the
// plain and LZMA-packed variants, checking every offset and index of the
// font data, creating the shared textures and attaching the outline-font
// records.
#include <gui/fontBinDump.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <ioSys/fileIo.h>
#include <ioSys/lzmaDecIo.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <osApiWrappers/aux_/fileHooks.h>
#include <osApiWrappers/files.h>
#include <shaders/shaderGlobal.h>
#include <util/fastNameMap.h>

#include <stdio.h>
#include <string.h>

// Loading runs from loadFonts, which picks and opens a file, to loadFontsStream, which checks the
// magic and then reads the font data blobs, the texture block and the outline records in that
// order. Each blob goes through read_font and parse_font before its font joins the caller's
// vector. Fonts of one file hold the same texture pointers and ids, but only the first is marked
// as owner. Damage found after the magic is thrown and caught in loadFontsStream, which then
// removes the fonts that call added. At run time reqCharGen fills the queue that updateGen
// empties.
const int ZarvoFontBinDump::stdHeights[15] = {480, 576, 600, 720, 768, 864, 900, 960, 1024, 1050, 1080, 1200, 1440, 1800, 2160};
bool ZarvoFontBinDump::reqCharGenChanged = false;
uint32_t ZarvoFontBinDump::glyphEpoch = 1;

// Built on first use and shared by all dumps. The ids index the face list in getOutlineFace, so
// names must not be renumbered while faces are loaded.
FastNameMapEx &outline_font_names()
{
  static FastNameMapEx map(tmpmem);
  return map;
}

// Goes through the assignment below so that the member list exists once. Being noexcept, it lets
// std::vector move fonts when it grows.
ZarvoFontBinDump::ZarvoFontBinDump(ZarvoFontBinDump &&o) noexcept
{
  *this = static_cast<ZarvoFontBinDump &&>(o);
}

// Textures the target already owns are not destroyed here, so it has to be cleared first; clear()
// does its releasing before it assigns a blank font.
ZarvoFontBinDump &ZarvoFontBinDump::operator=(ZarvoFontBinDump &&o) noexcept
{
  // Without this test a self-move would reach the end and lose the name and the texture ownership.
  if (this == &o) return *this;
  // The name points into fontData, whose storage moves along with the vector.
  glyph = static_cast<std::vector<GlyphData> &&>(o.glyph);
  // The tab pointers in range point into rangeTabs. Moving both vectors keeps that storage in
  // place; copying them would leave the pointers aimed at the source.
  range = static_cast<std::vector<Range> &&>(o.range);
  tex = static_cast<std::vector<Tex> &&>(o.tex);
  unused48 = o.unused48;
  ascent = o.ascent, descent = o.descent, lineSpacing = o.lineSpacing;
  originX = o.originX, originY = o.originY;
  memcpy(glyphIdx8, o.glyphIdx8, sizeof(glyphIdx8));
  name = o.name;
  fontData = static_cast<std::vector<uint8_t> &&>(o.fontData);
  texKindFlag = o.texKindFlag, reserved = o.reserved;
  fontRecs = static_cast<std::vector<FontRec> &&>(o.fontRecs);
  baseTexCount = o.baseTexCount;
  pendingChars = static_cast<std::vector<uint32_t> &&>(o.pendingChars);
  ownsTex = o.ownsTex;
  dynamic = o.dynamic;
  rangeTabs = static_cast<std::vector<uint16_t> &&>(o.rangeTabs);
  drawGlyphs = static_cast<std::vector<DrawGlyph> &&>(o.drawGlyphs);
  o.name = nullptr;
  // Ownership travels with the textures, so at most one of the two objects may release them.
  o.ownsTex = false;
  return *this;
}

// Keeps pendingChars sorted and free of duplicates, so a character drawn many times before
// updateGen runs is queued once. With {65, 70, 90} queued, 80 moves lo to 2 and is inserted before
// 90, while 70 is found at index 1 and dropped.
void ZarvoFontBinDump::reqCharGen(uint32_t ch)
{
  // Without outline records updateGen has nothing to render from, so such a font queues nothing.
  if (fontRecs.empty()) return;
  size_t lo = 0, hi = pendingChars.size();
  while (lo < hi)
  {
    const size_t mid = (lo + hi) / 2;
    if (pendingChars[mid] < ch)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < pendingChars.size() && pendingChars[lo] == ch) return;
  pendingChars.insert(pendingChars.begin() + lo, ch);
  reqCharGenChanged = true;
}

// Picks the closer of the two table entries around h, a tie going to the taller. For 990 the
// neighbours are 960 and 1024, at distances 30 and 34, giving 960; 588 lies 12 from both 576 and
// 600 and gives 600.
int ZarvoFontBinDump::nearestStdHeight(int h)
{
  if (h <= stdHeights[0]) return stdHeights[0];
  const int n = (int)(sizeof(stdHeights) / sizeof(stdHeights[0]));
  int i = 1;
  while (i < n - 1 && stdHeights[i] < h) i++;
  const int hi = stdHeights[i], lo = stdHeights[i - 1];
  // The loop stops at the last entry even when h exceeds it, so 3000 arrives here with hi = 2160
  // and returns 2160.
  if (h > hi) return (h - hi < h - lo) ? hi : lo; // above the table
  return (h - lo < hi - h) ? lo : hi;
}

// Tries the exact height, the nearest standard one, then standard heights downwards, and last the
// name without a height. For 1000 that is name.1000.bin, name.1024.bin, then from 1024 down to
// 480, then name.bin. On success height_file tells whether the name carried a height, and
// loadFonts passes it on as the fonts' dynamic flag.
bool ZarvoFontBinDump::tryOpenFontFile(FullFileLoadCB &stream, const char *name, int screen_height, bool &height_file)
{
  const int mode = ZF_READ | ZF_IGNORE_MISSING;
  char fn[512];
  height_file = true;
  snprintf(fn, sizeof(fn), "%s.%d.bin", name, screen_height);
  if (stream.open(fn, mode)) return true;
  const int std_h = nearestStdHeight(screen_height);
  snprintf(fn, sizeof(fn), "%s.%d.bin", name, std_h);
  if (stream.open(fn, mode)) return true;
  for (int i = (int)(sizeof(stdHeights) / sizeof(stdHeights[0])) - 1; i >= 0; i--)
  {
    // Heights above the nearest one are passed over, so a missing file is replaced by a smaller
    // size, not a larger one.
    if (stdHeights[i] > std_h) continue;
    snprintf(fn, sizeof(fn), "%s.%d.bin", name, stdHeights[i]);
    if (stream.open(fn, mode)) return true;
  }
  height_file = false;
  snprintf(fn, sizeof(fn), "%s.bin", name);
  return stream.open(fn, mode);
}

void ZarvoFontBinDump::loadFonts(std::vector<ZarvoFontBinDump> &fonts, const char *name, int screen_height)
{
  FullFileLoadCB crd(nullptr);
  bool height_file = false;
  if (!tryOpenFontFile(crd, name, screen_height, height_file))
  {
    // An installed hook takes the place of the assertion. Either way the function returns with the
    // fonts vector unchanged.
    if (zar_on_file_not_found)
    {
      debug("cannot find font file for: <%s>, h=%d", name, screen_height);
      zar_on_file_not_found(name);
    }
    else
      ZAR_ASSERTF(0, "cannot find font file for: <%s>, h=%d", name, screen_height);
    return;
  }
  const int len = zf_length(crd.fileHandle);
  if (len <= 7)
  {
    ZAR_FATAL("bad font file size %d: <%s>, h=%d", len, name, screen_height);
    return;
  }
  debug("load fonts from '%s'", crd.getTargetName());
  loadFontsStream(crd, fonts, name, height_file);
}

namespace
{
// Thrown when the bytes could be read but their contents are inconsistent; LoadException covers
// failed reads.
struct BadDump
{
};

// The last header field parse_font reads is 4 bytes at offset 604, so one check against 608 covers
// all its fixed-offset reads.
const int FONT_HDR_SIZE = 608;

// Reads `size` bytes in pieces, so a huge stated size costs only what the
// stream really holds before it runs dry.
void read_data(IGenLoad &crd, std::vector<uint8_t> &data, int size)
{
  if (size < 0) throw IGenLoad::LoadException("negative font data size", crd.tell());
  data.clear();
  const int PIECE = 1 << 16;
  while ((int)data.size() < size)
  {
    // A size of 150000 is read as 65536, 65536 and 18928 bytes, the vector growing just before
    // each read. Size 0 gives an empty vector, which parse_font rejects.
    const int n = size - (int)data.size() < PIECE ? size - (int)data.size() : PIECE;
    const size_t at = data.size();
    data.resize(at + n);
    crd.read(data.data() + at, n);
  }
}

// Copies bytes because offsets in the data need not be aligned. There is no bounds check: the
// caller must have proved the range first, by the header size or span_ok.
template<typename T> T rd(const std::vector<uint8_t> &d, uint32_t ofs)
{
  T v;
  memcpy(&v, d.data() + ofs, sizeof(T));
  return v;
}

// An array of `count` items of `item_size` bytes at `ofs` inside the data.
bool span_ok(const std::vector<uint8_t> &d, int64_t ofs, int64_t count, int64_t item_size)
{
  // Works in 64 bits and compares against the space left after ofs, so large 32-bit counts cannot
  // wrap. With 1000 bytes and ofs 900, six 16-byte items (96) fit and seven (112) do not.
  return ofs >= 0 && count >= 0 && ofs <= (int64_t)d.size() && count * item_size <= (int64_t)d.size() - ofs;
}

// Turns the font data into the font's fields; false for a damaged font.
bool parse_font(ZarvoFontBinDump &f)
{
  const std::vector<uint8_t> &d = f.fontData;
  if (d.size() < (size_t)FONT_HDR_SIZE) return false;
  const uint32_t g_ofs = rd<uint32_t>(d, 0), r_ofs = rd<uint32_t>(d, 16), t_ofs = rd<uint32_t>(d, 32);
  const int32_t g_cnt = rd<int32_t>(d, 4), r_cnt = rd<int32_t>(d, 20), t_cnt = rd<int32_t>(d, 36);
  // At least one glyph is required, because the 8-bit table, the space and the replaced 0xFFFF
  // entries all need a valid glyph index.
  if (g_cnt <= 0 || !span_ok(d, g_ofs, g_cnt, sizeof(ZarvoFontBinDump::GlyphData))) return false;
  if (r_cnt < 0 || r_cnt > 256 || (r_cnt && !span_ok(d, r_ofs, r_cnt, 16))) return false;
  // A glyph's texIdx is 8 bits with 255 meaning no texture, so real indices have to stay below
  // 255. An empty array skips the offset check, as its offset is not used.
  if (t_cnt < 0 || t_cnt > 255 || (t_cnt && !span_ok(d, t_ofs, t_cnt, 16))) return false;

  f.glyph.resize(g_cnt);
  memcpy(f.glyph.data(), d.data() + g_ofs, (size_t)g_cnt * sizeof(ZarvoFontBinDump::GlyphData));
  for (const ZarvoFontBinDump::GlyphData &g : f.glyph)
    if (g.texIdx >= t_cnt && g.texIdx != 255) return false;

  f.unused48 = rd<int32_t>(d, 48);
  f.ascent = rd<int32_t>(d, 52);
  f.descent = rd<int32_t>(d, 56);
  f.lineSpacing = rd<int32_t>(d, 60);
  f.originX = rd<int32_t>(d, 64);
  f.originY = rd<int32_t>(d, 68);
  memcpy(f.glyphIdx8, d.data() + 72, sizeof(f.glyphIdx8));
  // The space set-up below and disagreeing_code8 index glyph with these values without checking
  // again.
  for (uint16_t gi : f.glyphIdx8)
    if (gi >= g_cnt) return false;

  const int32_t name_ofs = rd<int32_t>(d, 584);
  f.name = nullptr;
  if (name_ofs >= 0)
  {
    // The name is used in place as a C string, so its terminator must lie inside the data. The
    // size test comes first to keep the memchr length from wrapping.
    if ((size_t)name_ofs >= d.size() || !memchr(d.data() + name_ofs, 0, d.size() - name_ofs)) return false;
    f.name = (const char *)d.data() + name_ofs;
  }
  f.texKindFlag = rd<int32_t>(d, 600);
  f.reserved = rd<int32_t>(d, 604);

  // Range tables are copied out so that they are aligned and the 0xFFFF fix
  // does not touch the data; their offsets into rangeTabs become pointers last.
  f.range.resize(r_cnt);
  f.rangeTabs.clear();
  // Offsets are kept because push_back may move rangeTabs while it grows; -1 marks a range without
  // a table, whose tab stays null and whose count becomes 0.
  std::vector<int64_t> tab_at(r_cnt, -1);
  for (int i = 0; i < r_cnt; i++)
  {
    const uint32_t at = r_ofs + i * 16;
    const int32_t tofs = rd<int32_t>(d, at);
    const int32_t first = rd<int32_t>(d, at + 8), cnt = rd<int32_t>(d, at + 12);
    f.range[i] = {nullptr, first, tofs < 0 ? 0 : cnt};
    if (tofs < 0) continue;
    if (cnt < 0 || !span_ok(d, tofs, cnt, 2)) return false;
    tab_at[i] = (int64_t)f.rangeTabs.size();
    for (int j = 0; j < cnt; j++)
    {
      uint16_t gi = rd<uint16_t>(d, tofs + j * 2);
      if (gi == 0xFFFF) gi = 0;
      if (gi >= g_cnt) return false;
      f.rangeTabs.push_back(gi);
    }
  }
  // From here on rangeTabs must not grow, or the pointers set here would dangle.
  for (int i = 0; i < r_cnt; i++)
    if (tab_at[i] >= 0) f.range[i].tab = f.rangeTabs.data() + tab_at[i];

  f.tex.assign(t_cnt, ZarvoFontBinDump::Tex{nullptr, BAD_TEXTUREID});

  // A space draws nothing and only advances.
  ZarvoFontBinDump::GlyphData &sp = f.glyph[f.glyphIdx8[32]];
  // The offsets cancel the origin: with originX = -4 and an advance of 10, x0 is 4 and x1 is 14, a
  // box as wide as the advance. Equal y0 and y1 leave it no height.
  sp.x0 = (uint8_t)-f.originX;
  sp.y0 = sp.y1 = (uint8_t)-f.originY;
  sp.x1 = (uint8_t)((sp.dx & 0xFF) - f.originX);
  return true;
}

// Run-time glyphs are generated by character code through the 16-bit
// tables, while 8-bit text requests them through the 8-bit table: a code
// whose two tables name different glyphs, the 8-bit one left to run time,
// would ask for a glyph that is never made. -1 when the tables agree, else
// the first such code.
int disagreeing_code8(const ZarvoFontBinDump &f)
{
  for (int c = 0; c < 256; c++)
  {
    const uint16_t g8 = f.glyphIdx8[c];
    // Comparing addresses compares glyph identity. Glyphs that have their pixels in the dump may
    // differ between the tables, as they are never requested.
    if (f.glyph[g8].dynGrpIdx > 0 && &f.getGlyphU(c) != &f.glyph[g8]) return c;
  }
  return -1;
}

void read_font(IGenLoad &crd, ZarvoFontBinDump &f, int version)
{
  // Version 7 wraps each font in a block whose length bounds the packed stream, and the unpacked
  // size is the first integer inside that stream. The other versions store the size and the bytes
  // plainly.
  if (version == 7)
  {
    const int blk = crd.beginBlock();
    LzmaLoadCB z;
    z.open(crd, blk);
    const int size = z.readInt();
    read_data(z, f.fontData, size);
    // The stream may hold more than the font data: the reader is stopped
    // before it is closed, and the block's end skips the rest.
    z.ceaseReading();
    z.close();
    crd.endBlock();
  }
  else
    read_data(crd, f.fontData, crd.readInt());
}
} // namespace

void ZarvoFontBinDump::loadFontsStream(IGenLoad &crd, std::vector<ZarvoFontBinDump> &fonts, const char *name, bool dynamic)
{
  touchGlyphs();
  char magic[4];
  if (crd.tryRead(magic, 4) != 4)
  {
    ZAR_FATAL("Error reading fonts file '%s'", name);
    return;
  }
  int version = 0;
  if (memcmp(magic, "ZFB\x05", 4) == 0)
    version = 5;
  else if (memcmp(magic, "ZFB\x06", 4) == 0)
    version = 6;
  else if (memcmp(magic, "ZFz\x07", 4) == 0)
    version = 7;
  else
  {
    logerr("font file '%s' is not a font dump", name);
    return;
  }

  // Fonts already in the vector stay untouched; this index marks where a failed load cuts back to.
  const size_t first = fonts.size();
  try
  {
    const int font_count = crd.readInt();
    const int rec_count = version == 7 ? crd.readInt() : 0;
    if (font_count < 0 || rec_count < 0) throw BadDump();

    for (int i = 0; i < font_count; i++)
    {
      ZarvoFontBinDump f;
      f.dynamic = dynamic;
      read_font(crd, f, version);
      if (!parse_font(f)) throw BadDump();
      if (f.name) debug("  font <%s>", f.name);
      if (const int c = disagreeing_code8(f); c >= 0)
      {
        logerr("font <%s> in '%s': 8-bit code %d names glyph %d, made at run time, but its 16-bit entry is glyph %d",
               f.name ? f.name : "", name, c, f.glyphIdx8[c], (int)(&f.getGlyphU(c) - f.glyph.data()));
        throw BadDump();
      }
      // The texture loop below writes tex[t] in every font of the file, so their counts must match
      // the first font's.
      if (i > 0 && f.tex.size() != fonts[first].tex.size()) throw BadDump();
      fonts.push_back(static_cast<ZarvoFontBinDump &&>(f));
    }

    if (font_count > 0)
    {
      // Taken only after the last push_back, since growth of the vector would invalidate the
      // reference.
      ZarvoFontBinDump &f0 = fonts[first];
      f0.ownsTex = true;
      crd.beginBlock();
      char tex_name[512];
      for (size_t t = 0; t < f0.tex.size(); t++)
      {
        // Each texture has its own block, so the next one is found by the block's end and not by
        // how much the texture loader consumed.
        crd.beginBlock();
        BaseTexture *tex = d3d::create_ddsx_tex(crd, 0, 0, 0, name);
        if (!tex)
        {
          if (zarvo_d3d_force_driver_reset || d3d::device_lost())
            d3derr_in_device_reset("Driver3d error");
          else
            ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
        }
        snprintf(tex_name, sizeof(tex_name), "%s@%i", name, (int)t);
        const TEXTUREID id = register_managed_tex(tex_name, tex);
        for (size_t fi = first; fi < fonts.size(); fi++) fonts[fi].tex[t] = {tex, id};
        crd.endBlock();
      }
      crd.endBlock();
    }
    // Marks where the file's textures end. Slots from here on hold run-time atlases: resetGen
    // blanks those, and clear() leaves them to dynFontTex.
    for (size_t fi = first; fi < fonts.size(); fi++) fonts[fi].baseTexCount = (int)fonts[fi].tex.size();

    // Version 5 has no records, version 6 stores a 16-bit count inside the block, and version 7
    // gave the count up front and has no block when it is 0.
    if (font_count > 0 && (version == 6 || (version == 7 && rec_count != 0)))
    {
      crd.beginBlock();
      int cnt = rec_count;
      if (version == 6)
      {
        uint16_t c16;
        crd.readExact(c16);
        cnt = c16;
      }
      ZarvoFontBinDump &f0 = fonts[first];
      std::vector<uint8_t> fn;
      for (int r = 0; r < cnt; r++)
      {
        const int n = crd.readInt();
        if (n < 0 || n > crd.getBlockRest()) throw BadDump();
        read_data(crd, fn, n); // a block length is no proof that the bytes exist
        fn.push_back(0);
        // Names are padded to a multiple of 4 bytes: a length of 10 skips 2 more, a length of 12
        // skips none.
        if (n & 3) crd.seekrel(4 - (n & 3));
        FontRec rec;
        crd.readExact(rec.pixHt);
        crd.readExact(rec.flags);
        crd.readExact(rec.extra);
        rec.nameId = outline_font_names().addNameId((const char *)fn.data());
        // File order must be kept, because a glyph's dynGrpIdx is the record's position counted
        // from 1.
        f0.fontRecs.push_back(rec);
      }
      crd.endBlock();
      for (size_t fi = first; fi < fonts.size(); fi++)
      {
        if (fi != first) fonts[fi].fontRecs = f0.fontRecs;
        // Reserves one slot per atlas: 2 file textures and 3 atlases give 5 slots, of which
        // updateGen searches 2 to 4. The atlas count is taken now, so initDynFonts has to run
        // before fonts are loaded.
        fonts[fi].tex.resize(fonts[fi].baseTexCount + dynFontTex.size(), Tex{nullptr, BAD_TEXTUREID});
      }
    }
  }
  catch (const IGenLoad::LoadException &)
  {
    // Accepted versions are 5 to 7, so a negative value serves as the failure mark for both
    // handlers.
    version = -1;
  }
  catch (const BadDump &)
  {
    version = -1;
  }
  if (version >= 0) return;

  // A damaged file keeps none of its fonts: the owner goes last so that the
  // others never point at released textures while they exist.
  ZAR_FATAL("Error reading fonts file '%s'", name);
  for (size_t fi = fonts.size(); fi > first; fi--) fonts[fi - 1].clear();
  fonts.resize(first);
}

void ZarvoFontBinDump::clear()
{
  touchGlyphs();
  // A blank font returns here, so clearing twice does no harm.
  if (fontData.empty() && glyph.empty() && tex.empty()) return;
  if (ownsTex)
    for (int i = 0; i < baseTexCount && i < (int)tex.size(); i++)
    {
      Tex &t = tex[i];
      if (t.id == BAD_TEXTUREID) continue;
      // An id the texture manager no longer knows is not unregistered again. Otherwise shader
      // variables let go of the texture first, then it is unregistered, and only then destroyed.
      if (get_managed_texture_name(t.id))
      {
        debug("%p.del tex[%d]: %p, %d (%d)", (void *)this, i, (void *)t.tex, t.id, get_managed_texture_refcount(t.id));
        ShaderGlobal::reset_from_vars(t.id);
        unregister_managed_tex(t.id);
      }
      if (t.tex) t.tex->destroy();
    }
  *this = ZarvoFontBinDump();
}
