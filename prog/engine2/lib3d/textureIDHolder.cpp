// Texture objects held under a name, and their shader variable.
#include <3d/textureIDHolder.h>

#include <3d/baseTexture.h>
#include <3d/texMgr.h>

// Ties a texture object to its managed id and shader variable, reaching the shader side through
// optional hooks that are each tested before use.
TextureIDHolderHooks texture_id_holder_hooks = {};

void TextureIDHolder::set(BaseTexture *t, const char *name)
{
  close();
  if (t)
  {
    tex = t;
    id = register_managed_tex(name, t);
  }
  varId = texture_id_holder_hooks.getVariableId && name ? texture_id_holder_hooks.getVariableId(name) : -1;
}

void TextureIDHolder::close()
{
  if (id != BAD_TEXTUREID)
  {
    // The hook gets the id while it is still registered; the object is destroyed last.
    if (texture_id_holder_hooks.resetFromVars) texture_id_holder_hooks.resetFromVars(id);
    unregister_managed_tex(id);
  }
  if (tex) tex->destroy();
  tex = nullptr, id = BAD_TEXTUREID, varId = -1;
}

void TextureIDHolder::setVar() const
{
  if (texture_id_holder_hooks.setTexture) texture_id_holder_hooks.setTexture(varId, id);
}
