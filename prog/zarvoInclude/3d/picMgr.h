// The picture manager: GUI picture names resolved to a managed texture and a
// rectangle of it. A picture is a whole image file ("ui/logo"), an entry of
// a texture atlas ("ui/skin#btn", the atlas described in BLK or in a packed
// ".ta.bin"), or an SVG file rasterised into the shared SVG atlas
// ("icons/a.svg", "icons/a.svg:64:32:F"). Pictures are shared by name
// (letter case ignored) and reference counted; every id handed out carries
// one reference for the caller, given back with free_picture. Nothing is
// freed at once: a picture only the manager holds goes at the next
// discard_unused_picture.
//
// All state is process-wide, guarded by one recursive lock; ids are valid
// only while a reference is held.
#pragma once

#include <3d/textureId.h>
#include <math/point2.h>

class BaseTexture;
class DataBlock;
class String;

namespace PictureManager
{
enum
{
  BAD_PICTUREID = -1
};

struct PicDesc
{
  int picId = BAD_PICTUREID;
  TEXTUREID texId = BAD_TEXTUREID;
  Point2 uv0 = {0, 0}, uv1 = {0, 0};
};

typedef void (*load_done_cb)(int pic_id, TEXTUREID tex_id, const Point2 *uv0, const Point2 *uv1, const Point2 *size, void *arg);

// Settings (null: none): "asyncLoadJobMgr" (-1: every load synchronous),
// "asyncTextureStub" ("whiteTex"), "debugAsyncSleep", "svgAtlasSz",
// "svgAtlasUpdTexSz".
void init(const DataBlock *settings);
void release();

// Any name form; always synchronous.
void get_picture(const char *name, PicDesc &out);
// True: the outputs are final. False: they describe the stub picture and
// `cb` reports the real one later, from the thread that releases jobs.
bool get_picture_ex(const char *name, int &pic_id, TEXTUREID &tex_id, Point2 *uv0 = nullptr, Point2 *uv1 = nullptr,
                    Point2 *size = nullptr, load_done_cb cb = nullptr, void *arg = nullptr);
// A whole-texture picture of `tex`, or of the file `name` when tex is null;
// 1 + (add_ref ? 1 : 0) references.
int add_picture(BaseTexture *tex, const char *name, bool add_ref);
void free_picture(int pic_id);
void discard_unused_picture();

bool get_picture_size(int pic_id, Point2 &tex_size, Point2 &uv_size);
// By name, loading when needed, without taking a reference.
bool get_picture_size(const char *name, Point2 &tex_size, Point2 &uv_size);
TEXTUREID get_picture_data(int pic_id, Point2 &uv0, Point2 &uv1);
Point2 get_picture_pix_size(int pic_id);
// References held on a live picture (0 for a free or invalid id).
int get_picture_ref_count(int pic_id);

// size: the box asked for (0 or negative: see the picture code); true when
// the picture is available now.
bool get_svg_picture_ex(const char *file_name, int &pic_id, TEXTUREID &tex_id, const Point2 &size, bool keep_ratio,
                        Point2 *uv0 = nullptr, Point2 *uv1 = nullptr, Point2 *pix_size = nullptr);

// The atlas's description and the name of its texture, without making pictures.
bool load_tex_atlas_data(const char *atlas_name, DataBlock &blk, String &tex_name);

extern IPoint2 svg_atlas_sz;
} // namespace PictureManager
