// The managed texture registry: textures shared by name and by TEXTUREID,
// with reference counts per quality slot, created through their factory on
// the first reference and handed back to it at the last.
//
// An id is record index * TEXID_QSUM + quality slot; both slots of a record
// name one texture and differ only in which count they touch. Wherever a slot
// is taken, -1 means the default slot (1).
#pragma once

#include <3d/textureId.h>
#include <generic/zar_tab.h>

class BaseTexture;

enum
{
  TEXID_QSUM = 2,
  MAX_TEXTUREID = 65536,
  TEXTAG__COUNT = 16,
};

// Creates and releases the textures of the ids it owns. A factory that goes
// away calls onTexFactoryDeleted(this) from its own destructor, after
// unregistering those of its records that hold no texture.
class TextureFactory
{
public:
  virtual ~TextureFactory() = default;
  // `q`: the highest quality slot still referenced (1, 0, or -1 for none).
  virtual bool changeTextureQuality(TEXTUREID tid, int q) = 0;
  virtual bool setTextureLoadPriority(TEXTUREID tid, int prio) = 0;
  virtual BaseTexture *createTexture(TEXTUREID tid) = 0;
  virtual void releaseTexture(BaseTexture *tex, TEXTUREID tid) = 0;
  virtual void texFactoryActiveChanged(bool /*active*/) {}
  virtual bool getTextureDDSx(TEXTUREID /*tid*/, Tab<char> & /*data*/) { return false; }

  static void onTexFactoryDeleted(TextureFactory *f);
};

// Finds or adds the record of `name`; a record with neither factory nor
// texture takes `factory` (the default factory when null).
TEXTUREID add_managed_texture(const char *name, TextureFactory *factory = nullptr, int texq = -1);
// Finds or adds the record of `name` and stores the ready-made `tex` in it,
// unless the record already has a factory or a texture.
TEXTUREID register_managed_tex(const char *name, BaseTexture *tex, int texq = -1);
TEXTUREID get_managed_texture_id(const char *name, int texq = -1);
// The id of the same record with slot `texq`.
TEXTUREID get_managed_texture_id(TEXTUREID id, int texq);
// The name as first registered (metadata suffix included); null for a free
// or removed record.
const char *get_managed_texture_name(TEXTUREID id);
int get_managed_texture_quality(TEXTUREID id);
// Slot 0 or 1: that slot's count; a negative slot: the id's own; 2 or more: the total.
int get_managed_texture_refcount(TEXTUREID id, int slot = -1);
int get_managed_texture_load_priority(TEXTUREID id);
bool set_managed_texture_load_priority(TEXTUREID id, int prio);
bool check_managed_texture_loaded(TEXTUREID id, bool full = true);
bool check_all_managed_textures_loaded(const TEXTUREID *ids, int count, bool full = true);

BaseTexture *acquire_managed_tex(TEXTUREID id);
void release_managed_tex(TEXTUREID id);
void discard_unused_managed_texture(TEXTUREID id);
// True when the record was freed now, false when it is still referenced (it
// is then freed by its last release) or could not be removed.
bool unregister_managed_tex(TEXTUREID id);
bool change_managed_texture(TEXTUREID id, BaseTexture *tex, TextureFactory *factory);

void set_default_tex_factory(TextureFactory *f);
TextureFactory *get_default_tex_factory();

// Texture tags: lookups made between textag_mark_begin and textag_mark_end
// on a thread mark the records they find.
struct TexTagInfo
{
  volatile int texCount;  // records that carry the tag
  volatile int loadCount; // times a tagged record's loaded level went up
};
void textag_mark_begin(int tag);
void textag_mark_end();
void textag_clear_tag(int tag);
TexTagInfo &textag_get_info(int tag);
void textag_get_list(int tag, Tab<TEXTUREID> &list, bool only_referenced = false);

// Moves every name and key into one block (once the name set is stable).
void pack_managed_tex_list();
void dump_texture_usage(bool skip_free = false);
// Applies the metadata's anisotropy over zgs_tex_anisotropy to every texture.
void reset_anisotropy();
// Sets metadata LOD bias + `add` on every texture whose name holds `substr` (all when null).
void set_add_lod_bias(float add, const char *substr = nullptr);
