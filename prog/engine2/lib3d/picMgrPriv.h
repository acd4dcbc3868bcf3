// The picture manager's tables, shared by the manager, the atlas
// descriptions and the SVG pictures. Everything here is touched only under
// `pic_lock`; loads leave it, so code holds indexes, never pointers, across
// getTexture.
#pragma once

#include <3d/dynAtlas.h>
#include <3d/picMgr.h>
#include <osApiWrappers/critSec.h>
#include <util/fastNameMap.h>

#include <vector>

class DataBlock;

namespace PictureManager
{
struct PictureSmartNameId
{
  static FastNameMapEx nameMap;
};

struct PictureDesc
{
  int texIdx = -1;
  int atlasNameId = -1;
  int itemNameId = -1;
  int refCount = 0;
  bool loading = false;
  Point2 uv0 = {0, 0}, uv1 = {0, 0};

  static constexpr float cRangeMin = 0.f, cRangeMax = 1.f;
};

struct TextureDesc
{
  TEXTUREID texId = BAD_TEXTUREID;
  int nameId = -1;
  Point2 size = {0, 0};
  int refCount = 0;
  bool keepRegistered = true;
  DataBlock *texBlk = nullptr;
  // The texture is being loaded with the lock left; a second request for
  // the same name waits for it instead of making another record.
  bool loadingTex = false;
  // acquire_managed_tex gave a texture, so a reference is held to give back.
  bool texHeld = false;
};
} // namespace PictureManager

namespace picmgr_internal
{
using PictureManager::PictureDesc;
using PictureManager::TextureDesc;

extern CritSecStorage pic_lock;
extern bool inited;
extern std::vector<PictureDesc> pictures;
extern std::vector<TextureDesc> textures;
extern std::vector<int> free_picture_ids;
extern uint16_t last_found_picture_idx[256];
extern IPoint2 svg_upd_tex_sz;

// The SVG raster atlas and its staging pages.
extern DynamicAtlasTex svg_atlas;
extern DynamicAtlasTexUpdater svg_updater;

struct PicLock
{
  PicLock() { enter_critical_section(&pic_lock); }
  ~PicLock() { leave_critical_section(&pic_lock); }
};

inline float clamp_c(float v)
{
  return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}
inline Point2 clamp_c(Point2 p)
{
  return Point2{clamp_c(p.x), clamp_c(p.y)};
}
inline bool is_live(int pic_id)
{
  return (unsigned)pic_id < (unsigned)pictures.size() && pictures[pic_id].refCount > 0;
}

// The name's id in the map (added when new); -1 for an empty or null name.
int name_id(const char *name);
const char *name_of(int id);
// Splits a picture name into atlas and entry ids; false for a name too long.
bool decode_file_name(const char *name, int &atlas_id, int &entry_id);
// The live picture of atlas#entry, starting at the cached index; -2 when the
// atlas has live pictures but not this entry, -1 when it has none.
int find_atlas_entry(int atlas_id, int entry_id);
// A picture record from the free list or appended (index).
int take_picture_record();
// Finds or makes the texture record of `name_id`, loading the texture.
int get_texture(int name_id, BaseTexture *tex, DataBlock **in_out_tex_blk);
// Drops one reference of a texture record; at the last releases its texture
// (leaving the lock around the registry calls).
void drop_texture_ref(int tex_idx);
// A texture record left without pictures gives its texture back.
void release_texture_if_unused(int tex_idx);
// Outputs of a live picture, adding the caller's reference.
void output_picture(int pic_id, TEXTUREID &tex_id, Point2 *uv0, Point2 *uv1, Point2 *size);

// Atlas descriptions: makes every picture of the atlas; the id of `entry_id`'s picture or -1.
int load_from_blk(int atlas_id, int entry_id);
} // namespace picmgr_internal
