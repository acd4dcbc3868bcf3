// SVG pictures: a file rasterised at the size asked for into a page of the
// SVG updater, then copied into the shared SVG raster atlas, whose texture
// every SVG picture shares. The picture's name is its key
// "<file>:<w>:<h>:<K|F>", so one file at two sizes or modes is two pictures.
#include "picMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/svgRaster.h>
#include <kernel/log.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/files.h>
#include <startup/globals.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace picmgr_internal;

namespace
{
uint32_t fnv1_hash(const char *s)
{
  uint32_t h = 2166136261u;
  for (; *s; s++) h = (h * 16777619u) ^ uint32_t(int32_t(int8_t(*s)));
  return h;
}

struct SvgSize
{
  int w, h;
  float sx, sy;
};

// The largest side a picture may have: no texture is wider, and it keeps the
// float-to-int step below defined for any size a document declares.
constexpr float MAX_SVG_SIDE = 16384;

bool output_size(float iw, float ih, float p, float q, bool keep, SvgSize &out)
{
  const float r = iw / ih;
  float w = iw, h = ih;
  if (p > 0 && q > 0)
  {
    if (keep)
    {
      if (r * q < p)
        w = r * q, h = q;
      else
        w = p, h = p / r;
    }
    else
      w = p, h = q;
  }
  else if (p > 0)
    w = p, h = keep ? p / r : ih;
  else if (q > 0)
    h = q, w = keep ? r * q : iw;
  if (p < 0 && w > -p)
  {
    w = -p;
    if (keep) h = -p / r;
  }
  if (q < 0 && h > -q)
  {
    h = -q;
    if (keep) w = r * -q;
  }
  if (!(w + 0.5f < MAX_SVG_SIDE) || !(h + 0.5f < MAX_SVG_SIDE)) return false;
  out = SvgSize{std::max(1, (int)floorf(w + 0.5f)), std::max(1, (int)floorf(h + 0.5f)), w / iw, h / ih};
  return true;
}

bool read_file(const char *name, std::vector<char> &text)
{
  file_ptr_t fp = zf_open(name, ZF_READ);
  if (!fp) return false;
  const int len = zf_length(fp);
  text.assign(size_t(len > 0 ? len : 0) + 1, 0);
  const int got = len > 0 ? zf_read(fp, text.data(), len) : 0;
  zf_close(fp);
  text[size_t(got > 0 ? got : 0)] = 0;
  return true;
}

// The picture each SVG atlas item belongs to: an item is not evicted while
// that picture is live, since its corners still point at the item's pixels.
// The picture's id and its name (the key's name id), since a freed id can be
// handed to another picture.
struct SvgItemPic
{
  int picId, nameId;
};
std::unordered_map<uint32_t, SvgItemPic> svg_item_pics;

bool svg_item_in_use(uint32_t key, void *)
{
  auto it = svg_item_pics.find(key);
  if (it == svg_item_pics.end()) return false;
  if (is_live(it->second.picId) && pictures[it->second.picId].itemNameId == it->second.nameId) return true;
  svg_item_pics.erase(it);
  return false;
}

// Makes the atlas texture on first use; false while it cannot be made.
bool ensure_svg_atlas()
{
  if (svg_atlas.tex.getId() != BAD_TEXTUREID) return true;
  const IPoint2 sz = PictureManager::svg_atlas_sz;
  if (sz.x > 0 && sz.y > 0)
  {
    svg_atlas.margin = 1;
    svg_atlas.keepItem = svg_item_in_use;
    svg_item_pics.clear();
    svg_atlas.size = sz;
    svg_atlas.invSize = Point2{1.f / sz.x, 1.f / sz.y};
    svg_atlas.packer.Init(sz.x, sz.y);
    svg_atlas.items.reserve(svg_atlas.items.size() + 128);
    svg_atlas.freeItems.reserve(svg_atlas.freeItems.size() + 128);
    if (BaseTexture *t = d3d::create_tex(nullptr, sz.x, sz.y, 0, 1, "svgRasterAtlas")) svg_atlas.tex.set(t, "$svgRasterAtlas");
  }
  if (svg_atlas.tex.getId() != BAD_TEXTUREID) return true;
  logerr("can't init svgRasterAtlas of <%dx%d>", sz.x, sz.y);
  return false;
}

struct ParsedSvg
{
  NSVGimage *image = nullptr;
  NSVGrasterizer *rast = nullptr;
  ~ParsedSvg()
  {
    if (rast) nsvgDeleteRasterizer(rast);
    if (image) nsvgDelete(image);
  }
};
} // namespace

bool PictureManager::get_svg_picture_ex(const char *file_name, int &pic_id, TEXTUREID &tex_id, const Point2 &size,
                                        bool keep_ratio, Point2 *uv0, Point2 *uv1, Point2 *pix_size)
{
  pic_id = -1;
  if (!inited || !file_name) return false;
  PicLock lock;

  char key[ZARVO_MAX_PATH + 64];
  const int keyLen = snprintf(key, sizeof(key), "%s:%.0f:%.0f:%c", file_name, size.x, size.y, keep_ratio ? 'K' : 'F');
  if (keyLen < 0 || keyLen >= ZARVO_MAX_PATH)
  {
    logerr("SVG picture name too long: '%.64s...'", file_name);
    return false;
  }

  // The key's live picture, if any; the caller's reference is added only
  // when the answer is true, so a false answer leaves nothing to free.
  int live = -1;
  {
    int atlas, entry;
    if (decode_file_name(key, atlas, entry) && entry >= 0)
      for (int i = 0; i < (int)pictures.size(); i++)
        if (pictures[i].refCount > 0 && pictures[i].itemNameId == entry)
        {
          live = i;
          break;
        }
  }

  std::vector<char> text;
  if (!read_file(file_name, text))
  {
    logerr("no such file %s", file_name);
    return false;
  }
  ParsedSvg svg;
  svg.image = text[0] ? nsvgParse(text.data(), "px", 96) : nullptr;
  if (!svg.image)
  {
    logerr("Could not open SVG image for <%s>.", file_name);
    return false;
  }
  svg.rast = nsvgCreateRasterizer();
  if (!svg.rast)
  {
    logerr("Could not init rasterizer.\n");
    return false;
  }
  SvgSize out;
  if (!output_size(svg.image->width, svg.image->height, size.x, size.y, keep_ratio, out))
  {
    logerr("SVG picture <%s> of %gx%g is too large", key, svg.image->width, svg.image->height);
    return false;
  }

  if (!ensure_svg_atlas()) return false;
  const uint32_t hash = fnv1_hash(key);
  if (!hash) return false;

  if (live >= 0 && svg_atlas.findItem(hash))
  {
    pic_id = live;
    output_picture(live, tex_id, uv0, uv1, pix_size);
    return true;
  }

  DynamicAtlasTex::ItemData *item = svg_atlas.addItem(0, 0, out.w, out.h, hash);
  if (!item) return false;
  const int ix = item->x, iy = item->y;
  const Point2 c0{item->uLeft, item->vTop}, c1{item->uRight, item->vBottom};
  const int W = out.w + 2, H = out.h + 2;

  BaseTexture *page = nullptr;
  int px = 0, py = 0;
  if (!svg_updater.alloc(W, H, page, px, py))
  {
    logwarn("get_svg_picture_ex() failed to allocate temp storage for %dx%d (max rect is %dx%d, svg=<%s>)", W, H,
            svg_updater.texSz.x, svg_updater.texSz.y, key);
    return false;
  }

  int id = live;
  if (id < 0)
  {
    id = add_picture(svg_atlas.tex.getTex(), key, true);
    if (id < 0) return false;
  }
  pictures[id].uv0 = c0;
  pictures[id].uv1 = c1;

  Texture *pageTex = static_cast<Texture *>(page);
  void *data = nullptr;
  int stride = 0;
  if (pageTex->lockimg(&data, stride, 0, 3) && data)
  {
    const int bpp = svg_updater.bytesPerPixel;
    unsigned char *region = (unsigned char *)data + size_t(py) * stride + size_t(px) * bpp;
    for (int y = 0; y < H; y++) memset(region + size_t(y) * stride, 0, size_t(W) * bpp);
    nsvgRasterize(svg.rast, svg.image, 0, 0, out.sx, out.sy, region + stride + bpp, out.w, out.h, stride);
    pageTex->unlockimg();
  }
  if (BaseTexture *atlasTex = svg_atlas.tex.getTex())
    atlasTex->updateSubRegion(page, 0, px, py, 0, W, H, 1, 0, ix - 1, iy - 1, 0);

  pic_id = id;
  TEXTUREID t;
  output_picture(id, t, uv0, uv1, pix_size);
  tex_id = t;
  svg_item_pics[hash] = SvgItemPic{id, pictures[id].itemNameId};
  return true;
}
