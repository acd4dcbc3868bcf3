// A private folder, made once per process and added as a base path, where a
// picture-manager target writes its input as the file the manager reads;
// then the lookups every target makes: pictures by name and by id, whose
// corners must stay inside the texture.
#pragma once

#include "fuzzTarget.h"

#include <3d/picMgr.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/basePath.h>
#include <util/str.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace zfuzz
{
// Stands in for the texture factories: every texture fails to load, as a
// missing file would, which the manager must survive.
struct NoTextures final : TextureFactory
{
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID) override { return nullptr; }
  void releaseTexture(BaseTexture *, TEXTUREID) override {}
};

inline const std::string &pic_fuzz_dir()
{
  static const std::string dir = []
  {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zfuzz_pic_XXXXXX";
    if (!mkdtemp(tmpl.data())) fail("cannot make a temporary folder");
    mkdir((tmpl + "/fz").c_str(), 0700);
    zd_add_base_path((tmpl + "/").c_str());
    return tmpl;
  }();
  return dir;
}

inline void put_pic_fuzz_file(const char *rel, const uint8_t *data, size_t size, const char *other)
{
  const std::string dir = pic_fuzz_dir() + "/";
  remove((dir + other).c_str());
  FILE *f = fopen((dir + rel).c_str(), "wb");
  if (!f) fail("cannot write the input file");
  if (size && fwrite(data, 1, size, f) != size) fail("short write");
  fclose(f);
}

// Looks up entries of atlas "fz/a" and checks every live picture.
inline void probe_atlas_pictures()
{
  namespace pm = PictureManager;
  static NoTextures none;
  TextureFactory *was = get_default_tex_factory();
  set_default_tex_factory(&none);
  pm::init(nullptr);
  // By size first: a name the atlas lacks is then not looked up as a picture,
  // which would report the missing picture as a failed check.
  for (const char *n : {"fz/a#p", "fz/a#run1", "fz/a#", "fz/a#x"})
  {
    Point2 ts, us;
    if (!pm::get_picture_size(n, ts, us)) continue;
    pm::PicDesc d;
    pm::get_picture(n, d);
    pm::free_picture(d.picId);
  }
  DataBlock blk;
  String tex;
  pm::load_tex_atlas_data("fz/a", blk, tex);
  for (int id = 0; id < 4096; id++)
  {
    Point2 uv0, uv1;
    if (pm::get_picture_data(id, uv0, uv1) == BAD_TEXTUREID && pm::get_picture_ref_count(id) == 0) continue;
    for (float c : {uv0.x, uv0.y, uv1.x, uv1.y})
      if (!(c >= 0.f && c <= 1.f)) fail("picture corner outside the texture");
  }
  pm::release();
  set_default_tex_factory(was);
}
} // namespace zfuzz
