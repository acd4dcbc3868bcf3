// A texture object its owner made, registered under a name while held, and
// optionally stored in the global shader variable of the same name.
//
// The shader variable calls go through hooks that the shader library sets
// when it is linked in, so that this library stays below it; without it the
// holder has no variable.
#pragma once

#include <3d/textureId.h>

class BaseTexture;

struct TextureIDHolderHooks
{
  int (*getVariableId)(const char *name);    // -1: no such variable
  void (*resetFromVars)(TEXTUREID tex_id);   // drop it from every texture variable
  void (*setTexture)(int var_id, TEXTUREID); // store it in a texture variable
};
extern TextureIDHolderHooks texture_id_holder_hooks;

class TextureIDHolder
{
public:
  TextureIDHolder() = default;
  TextureIDHolder(const TextureIDHolder &) = delete;
  TextureIDHolder &operator=(const TextureIDHolder &) = delete;
  ~TextureIDHolder() { close(); }

  // Releases what is held, then holds `tex` (owned) registered as `name`.
  void set(BaseTexture *tex, const char *name);
  void close();
  void setVar() const;

  BaseTexture *getTex() const { return tex; }
  TEXTUREID getId() const { return id; }
  int getVarId() const { return varId; }

  BaseTexture *tex = nullptr;
  TEXTUREID id = BAD_TEXTUREID;
  int varId = -1;
};
