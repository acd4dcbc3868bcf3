// The file texture factory: files by name, and the substitute for those that
// cannot be loaded.
#include <3d/fileTexFactory.h>

#include <3d/baseTexture.h>
#include <3d/createTexFactory.h>
#include <3d/texMgrInternal.h>
#include <kernel/log.h>

// Creates managed textures from the file name registered for their id and hands out one shared
// substitute when a load fails. A texture that gets the substitute takes its own reference on it
// in createTexture and returns it in releaseTexture, so the two calls must stay paired. The
// substitute's id is registered when first needed, unless one was set beforehand.
FileTextureFactory FileTextureFactory::self;

namespace
{
const char *const MISSING_TEX_NAME = "tex/missing";

struct RegistryLock
{
  RegistryLock() { texmgr_internal::acquire_texmgr_lock(); }
  ~RegistryLock() { texmgr_internal::release_texmgr_lock(); }
};
} // namespace

BaseTexture *FileTextureFactory::createTexture(TEXTUREID tid)
{
  const char *name = get_managed_texture_name(tid);
  if (!name) return nullptr;
  if (BaseTexture *tex = create_texture(name, 0, 0, false, nullptr)) return tex;
  if (!useMissingTex)
  {
    logerr("missing texture '%s'", name);
    return nullptr;
  }
  {
    // Held only for the registration, not for the load of the substitute further down.
    RegistryLock lock;
    if (missingTexId == BAD_TEXTUREID) missingTexId = add_managed_texture(MISSING_TEX_NAME);
  }
  // The substitute itself cannot be loaded: nothing to stand in for it.
  if (get_managed_texture_id(tid, 1) == get_managed_texture_id(missingTexId, 1)) return nullptr;
  logerr("missing texture '%s'", name);
  BaseTexture *sub = acquire_managed_tex(missingTexId);
  RegistryLock lock;
  if (!missingTex) missingTex = sub;
  return missingTex;
}

void FileTextureFactory::releaseTexture(BaseTexture *tex, TEXTUREID tid)
{
  const bool is_sub_record =
      missingTexId != BAD_TEXTUREID && get_managed_texture_id(tid, 1) == get_managed_texture_id(missingTexId, 1);
  // A borrower of the substitute only returns its reference; destroying the object here would take
  // it from the other borrowers.
  if (tex && tex == missingTex && !is_sub_record)
  {
    release_managed_tex(missingTexId);
    return;
  }
  if (tex) tex->destroy();
  // The object is gone by now and its pointer only compared; clearing it lets a later failure
  // store a newly acquired one.
  if (is_sub_record && tex == missingTex) missingTex = nullptr;
}

void FileTextureFactory::setMissingTexture(const char *name, bool replace_bad_tex)
{
  if (missingTex) release_managed_tex(missingTexId);
  missingTexId = add_managed_texture(name);
  replaceBadTex = replace_bad_tex;
  missingTex = nullptr;
}

TEXTUREID FileTextureFactory::getReplaceBadTexId()
{
  // BAD_TEXTUREID tells the caller that replacement is switched off.
  if (!replaceBadTex) return BAD_TEXTUREID;
  if (missingTexId == BAD_TEXTUREID) missingTexId = add_managed_texture(MISSING_TEX_NAME);
  return missingTexId;
}

void set_default_file_texture_factory()
{
  set_default_tex_factory(&FileTextureFactory::self);
}

void set_missing_texture_name(const char *name, bool replace_bad_tex)
{
  FileTextureFactory::self.setMissingTexture(name, replace_bad_tex);
}

void set_missing_texture_usage(bool use)
{
  FileTextureFactory::self.setMissingTextureUsage(use);
}
