// The registry's default texture factory: it creates each managed texture
// from the file its name gives (through create_texture) and, for a file that
// cannot be loaded, hands out the substitute texture ("tex/missing" unless
// set otherwise), taking one reference on the substitute per texture it
// stands in for.
#pragma once

#include <3d/texMgr.h>

class FileTextureFactory final : public TextureFactory
{
public:
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID tid) override;
  void releaseTexture(BaseTexture *tex, TEXTUREID tid) override;

  void setMissingTexture(const char *name, bool replace_bad_tex);
  void setMissingTextureUsage(bool use) { useMissingTex = use; }
  // BAD_TEXTUREID when bad textures are not to be replaced.
  TEXTUREID getReplaceBadTexId();

  static FileTextureFactory self;

  TEXTUREID missingTexId = BAD_TEXTUREID;
  BaseTexture *missingTex = nullptr;
  bool replaceBadTex = true;
  bool useMissingTex = true;
};

void set_default_file_texture_factory();
void set_missing_texture_name(const char *name, bool replace_bad_tex);
void set_missing_texture_usage(bool use);
