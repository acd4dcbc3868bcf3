// What the render elements share: the picture rectangles of the seven draw
// modes, frames and side offsets; pictures and textures named by properties
// and held by reference; and the measuring, shortening, aligning and
// drawing of text. Main thread only, inside or around the GUI frame.
#pragma once

#include <zaGUI/renderElem.h>

#include <3d/texMgr.h>
#include <3d/textureId.h>
#include <generic/zar_tab.h>
#include <math/color.h>
#include <math/point2.h>

namespace datacache
{
class Backend;
}

struct ZarvoFontBinDump;

namespace zagui
{
class ObjDynProps;

// The scale of pattern tiles, nine-part borders and frame lines.
extern float patternSizeMul;

// Picture draw modes, as kept in an element's flag word.
enum
{
  DRAW_NO_REPEAT = 0,
  DRAW_EXPAND = 1,
  DRAW_STRETCH = 2,
  DRAW_REPEAT = 3,
  DRAW_REPEAT_X = 4,
  DRAW_REPEAT_Y = 5,
  DRAW_ASPECT_RATIO = 6,
};

// Fills lt..rb with the current colour, texture and blend mode. borders are
// the picture's borders in pixels, tcBorderLt/Rb the same in texture units,
// tcLt/tcRb the picture's corners in its texture, size the box size and
// picSize the picture's size in pixels.
void draw_rect(int mode, const Point2 &lt, const Point2 &rb, const IRenderElem::Indentions &borders, const Point2 *tcLt,
               const Point2 *tcRb, const Point2 &tcBorderRb, const Point2 &tcBorderLt, const Point2 &size, const Point2 &picSize);
// A frame around lt..rb: padding 1 on the box edge, 0 a pixel outside.
void draw_frame(const Point2 &lt, const Point2 &rb, int padding, E3DCOLOR color);
// Four side offsets from a shorthand (one to four values) and the four side
// properties; whether any output changed. A shorthand that does not parse
// counts as absent.
bool read_offsets(Object *obj, int all, int left, int top, int right, int bottom, int16_t &l, int16_t &t, int16_t &r, int16_t &b);

// --- pictures and textures

// A picture or plain managed texture held by one reference.
struct PictureDescLight
{
  TEXTUREID texId = BAD_TEXTUREID;
  int picId = -1;
  Point2 size = {0, 0};
  IRenderElem *re = nullptr; // only a descriptor with an owner loads in the background

  explicit PictureDescLight(IRenderElem *owner = nullptr) : re(owner) {}
};

// A texture factory that may fetch its textures from elsewhere; request sets
// pending when it will call cb(arg) once the texture is there.
class IWebcacheTexFactory : public TextureFactory
{
public:
  virtual void request(TEXTUREID id, bool &pending, void (*cb)(void *arg), void *arg) = 0;
};

// Names may start with "#" (a picture, when the rest holds "#" too), "@"
// (load in the background; implies "#") and "!" (the alternative blend,
// reported through alt_blend). Whether the descriptor changed.
bool update_texture_by_name(const char *name, PictureDescLight &pic, bool *alt_blend);
bool update_texture(int prop_id, const ObjDynProps &props, PictureDescLight &pic, bool *alt_blend);
void free_texture(TEXTUREID &tex_id, int &pic_id);
inline void free_texture(PictureDescLight &pic)
{
  free_texture(pic.texId, pic.picId);
  pic.size = Point2{0, 0};
}
// A plain managed texture for text (a picture name is an error).
void update_font_tex(const char *name, TEXTUREID &font_tex);
// The frames of an animated picture, the image text ("#name%d") formatted
// with each frame index; whether there are frames.
bool update_anim_texture(int image_prop, int frames_prop, int fps_prop, int &frames, int &fps, Tab<int> &anim_tex,
                         Tab<int> &anim_pic, ObjDynProps &props, Point2 *max_size);

void set_webcache_tex_factory_internal(IWebcacheTexFactory *factory, datacache::Backend *backend);
datacache::Backend *get_webcache_internal();
void destroy_webcache();

// --- text

struct FontAttr
{
  int font = -1;     // -1: no font
  int kerning = 0;   // below 1: the renderer's current kerning
  float scale = 1.f; // of every measured and drawn size
  float angle = 0.f;

  // Sets this to the interpolation at t of a and b (the font stays) and
  // mirrors it into the object's numeric properties.
  void blend(Object *obj, const FontAttr &a, const FontAttr &b, float t);
};

enum TextAlignType
{
  TEXT_ALIGN_LEFT = 0,
  TEXT_ALIGN_CENTER = 1,
  TEXT_ALIGN_RIGHT = 2,
  TEXT_ALIGN_NONE = 3,
};

// The renderer's font effects.
enum TextShadeType
{
  TEXT_SHADE_NONE = 0,
  TEXT_SHADE_SMOOTH = 1,
  TEXT_SHADE_GLOW = 2,
  TEXT_SHADE_BLUR = 3,
  TEXT_SHADE_OUTLINE = 4,
};

// Sizes are scaled by the font scale and truncated to whole pixels, held
// within +-TEXT_PX_MAX: a font scale from a style text may be anything, and
// elements add a few sizes, descents and paddings together in int. The limit
// lies far past anything drawable and below where floats skip integers.
constexpr int TEXT_PX_MAX = 1 << 24;
inline int text_px(float v)
{
  if (!(v == v)) return 0;
  if (v >= (float)TEXT_PX_MAX) return TEXT_PX_MAX;
  if (v <= (float)-TEXT_PX_MAX) return -TEXT_PX_MAX;
  return (int)v;
}
// The font's descent times the font scale, as text_px gives it; 0 without a font.
int get_text_descent(const FontAttr &fa);
IPoint2 get_text_size(const char *text, const FontAttr &fa, bool visible);
IPoint2 get_text_size_full(const char *text, const FontAttr &fa);
IPoint2 get_text_size_ex(const char *text, const FontAttr &fa, int &descent);
int get_text_width(int bytes, const char *text, const FontAttr &fa);
// get_text_width of ever longer prefixes of one text, each step measuring
// only the characters added since the last: word wrap stays linear.
class PrefixWidth
{
public:
  PrefixWidth(const char *text, const FontAttr &fa);
  // Starts again on another text, the font kept.
  void reset(const char *text);
  // The width of the first `bytes` bytes, as get_text_width gives it;
  // `bytes` must not shrink between resets.
  int width(int bytes);

private:
  const char *text;
  const FontAttr &fa;
  const ::ZarvoFontBinDump *font = nullptr;
  int kerning = 0;
  bool utf8 = false;
  int done = 0;        // bytes of whole characters taken into the box
  bool broken = false; // ill-formed UTF-8 or a terminator met
  float x = 0, minX, maxX;
};

// Per character; the last one counts whole, so used may exceed bytes.
int get_text_width_utf8(int bytes, const char *text, const FontAttr &fa, int &used);
void draw_text(const Point2 &pos, const E3DCOLOR &color, const FontAttr &fa, TextShadeType shade, int shade_x, int shade_y,
               E3DCOLOR shade_color, int shade_factor, const char *text);
// Cuts characters off the end of the first `length` bytes until the rest
// fits max_width, then appends "..."; writes at most buffer_size bytes with
// the terminator, cut at a character boundary.
void pareText(const char *text, int length, int width, int max_width, const FontAttr &fa, char *buffer, int buffer_size);
IPoint2 align_text(TextAlignType align, const Point2 &text_size, const IPoint2 &box_size, const IRenderElem *re, int descent);
TextAlignType resolveTextAlign(const char *text);
TextShadeType resolveFontFx(const char *text, int &factor);
int getFontKerning(Object *obj);
} // namespace zagui
