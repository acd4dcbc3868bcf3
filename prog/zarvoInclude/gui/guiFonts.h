// The GUI renderer's fonts: the one list of loaded fonts (a font id is an
// index into it, -1 for none), names and aliases, metrics, glyph lookup and
// the measuring of characters and strings that layout uses.
#pragma once

#include <gui/fontBinDump.h>
#include <kernel/assertion.h>
#include <math/bbox.h>
#include <math/point2.h>

#include <vector>

class DataBlock;

struct StdGuiFontContext
{
  ZarvoFontBinDump *font = nullptr;
  int kerning = 0; // extra advance after every character
};

namespace StdGuiRender
{
// Loads the font files the settings name for the screen height.
void init_fonts(const DataBlock &blk);
// Releases every font, last first.
void close_fonts();
// The loaded fonts, in id order.
std::vector<ZarvoFontBinDump> &fonts();

// The list itself, for the inline look-ups below; fonts() is its interface.
extern std::vector<ZarvoFontBinDump> font_list;

int get_font_id(const char *name);
// Inline, as the metrics by id: elements ask several times per draw.
inline ZarvoFontBinDump *get_font(int font_id)
{
  return (unsigned)font_id < font_list.size() ? &font_list[font_id] : nullptr;
}
const char *get_font_name(int font_id);
bool get_font_context(StdGuiFontContext &ctx, int font_id, int kerning = 0);

Point2 get_font_cell_size(int font_id);
inline float get_font_line_spacing(int font_id)
{
  ZAR_ASSERT(font_id >= 0);
  const ZarvoFontBinDump *f = get_font(font_id);
  return f ? (float)f->lineSpacing : 0.f;
}
inline int get_font_ascent(int font_id)
{
  ZAR_ASSERT(font_id >= 0);
  const ZarvoFontBinDump *f = get_font(font_id);
  return f ? f->ascent : 0;
}
inline int get_font_descent(int font_id)
{
  ZAR_ASSERT(font_id >= 0);
  const ZarvoFontBinDump *f = get_font(font_id);
  return f ? f->descent : 0;
}
bool is_font_dynamic(int font_id);
// The same for the standard context's current font, which must be set.
Point2 get_font_cell_size();
float get_font_line_spacing();
int get_font_ascent();
int get_font_descent();

// Renders every font's queued run-time glyphs; when an atlas ran out of
// room, drops all generated glyphs instead (they are queued again as drawn).
void update_dyn_fonts();

void enable_font_utf8_mode(bool on);
bool is_utf8_mode();

// A glyph's texture, box and texture corners; a glyph still to be made at
// run time is requested and gets the font's first texture.
void get_glyph(int font_id, unsigned char ch, TEXTUREID &tex_id, BaseTexture *&tex, Point2 &lt, Point2 &rb, Point2 &tc0,
               Point2 &tc1, int &advance);
void get_glyph_u(int font_id, wchar_t wch, TEXTUREID &tex_id, BaseTexture *&tex, Point2 &lt, Point2 &rb, Point2 &tc0, Point2 &tc1,
                 int &advance, float sx = 1.f);

float get_char_width(unsigned char ch, const StdGuiFontContext &fctx);
float get_char_width_u(wchar_t ch, const StdGuiFontContext &fctx);
BBox2 get_char_bbox(unsigned char ch, const StdGuiFontContext &fctx);
BBox2 get_char_bbox_u(wchar_t ch, const StdGuiFontContext &fctx);
BBox2 get_char_visible_bbox(unsigned char ch, const StdGuiFontContext &fctx, float scale = 1.f);
BBox2 get_char_visible_bbox_u(wchar_t ch, const StdGuiFontContext &fctx, float scale = 1.f);

// 8-bit strings: `len` -1 for zero-terminated; decoded from UTF-8 in UTF-8
// mode, else one character per byte. Wide strings: `count` -1 for all.
BBox2 get_str_bbox(const char *str, int len, const StdGuiFontContext &fctx, float scale = 1.f);
BBox2 get_str_bbox_u(const wchar_t *str, int count, const StdGuiFontContext &fctx, float scale = 1.f);
BBox2 get_str_visible_bbox(const char *str, int len, const StdGuiFontContext &fctx);
BBox2 get_str_visible_bbox_u(const wchar_t *str, int count, const StdGuiFontContext &fctx);

// The longest 8-bit string measured or drawn; longer ones are cut, with an error line.
constexpr int MAX_STR_BYTES = 8191;
// An 8-bit string as the wide characters it stands for (zero-terminated in
// `out`); the count of characters.
int convert_str(const char *str, int len, std::vector<wchar_t> &out);
} // namespace StdGuiRender
