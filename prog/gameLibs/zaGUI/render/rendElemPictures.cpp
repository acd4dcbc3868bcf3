// Pictures and textures of render elements: a property's name turned into
// exactly one held reference, either a picture of the picture manager or a
// plain managed texture, replaced only when the name resolves to something
// else. A background load keeps the owning element alive through its
// reference count until the picture manager reports the picture.
#include <zaGUI/objScene.h>
#include <zaGUI/rendElemUtils.h>
#include <zaGUI/guiProps.h>

#include "rendElemNames.h"

#include <3d/baseTexture.h>
#include <3d/picMgr.h>
#include <3d/texMgr.h>
#include <kernel/assertion.h>
#include <kernel/log.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace zagui
{
namespace
{
IWebcacheTexFactory *webcache_factory = nullptr;
datacache::Backend *webcache_backend = nullptr;

struct NameParts
{
  const char *proper = nullptr;
  bool sharp = false, async = false, alt = false;
};

// Inline: every update of an element with a picture splits its name.
[[gnu::always_inline]] inline NameParts split_name(const char *name)
{
  NameParts p;
  for (; *name == '#' || *name == '@' || *name == '!'; name++)
  {
    if (*name == '#') p.sharp = true;
    if (*name == '@') p.async = true;
    if (*name == '!') p.alt = true;
  }
  p.proper = name;
  return p;
}

void release_tex(TEXTUREID id)
{
  if (id == BAD_TEXTUREID) return;
  release_managed_tex(id);
  if (get_managed_texture_refcount(id) == 0) unregister_managed_tex(id);
}

Point2 tex_size(BaseTexture *tex)
{
  TextureInfo ti{};
  if (tex && tex->restype() == RES3D_TEX && static_cast<Texture *>(tex)->getinfo(ti, 0)) return Point2{(float)ti.w, (float)ti.h};
  return Point2{0, 0};
}

Point2 abs2(const Point2 &p)
{
  return Point2{fabsf(p.x), fabsf(p.y)};
}

void clear_desc(PictureDescLight &pic)
{
  free_texture(pic.texId, pic.picId);
  pic.size = Point2{0, 0};
}

void on_async_load_done(int pic_id, TEXTUREID tex_id, const Point2 *, const Point2 *, const Point2 *size, void *arg)
{
  ZAR_ASSERT(is_main_thread());
  ZAR_ASSERT_RETURN(arg);
  PictureDescLight &pic = *(PictureDescLight *)arg;
  note_draw_change();
  free_texture(pic.texId, pic.picId);
  pic.picId = pic_id;
  pic.texId = tex_id;
  if (size) pic.size = abs2(*size);
  if (pic.re)
  {
    pic.re->onTexSizeChange();
    pic.re->delRef();
  }
}

void on_webcache_tex_loaded(void *arg)
{
  PictureDescLight *pic = (PictureDescLight *)arg;
  ZAR_ASSERT_RETURN(pic && pic->re);
  note_draw_change();
  if (BaseTexture *tex = acquire_managed_tex(pic->texId))
  {
    pic->size = tex_size(tex);
    pic->re->onTexSizeChange();
    release_managed_tex(pic->texId);
  }
  else
    ZAR_ASSERT_FAIL("tex");
  pic->re->delRef();
}

// The managed id of a plain texture name, registered when new.
TEXTUREID resolve_plain(const char *name)
{
  TEXTUREID id = get_managed_texture_id(name, -1);
  if (id == BAD_TEXTUREID) id = add_managed_texture(name, webcache_factory, -1);
  return id;
}

// Whether the held plain texture is the one the name resolves to, told
// without the look-up by name that every update would repeat: a texture
// registered under exactly this name, in the quality a look-up gives now.
bool holds_plain(TEXTUREID held, int pic_id, const char *name)
{
  if (held == BAD_TEXTUREID || pic_id != PictureManager::BAD_PICTUREID) return false;
  const char *held_name = get_managed_texture_name(held);
  return held_name && !strcmp(held_name, name) && get_managed_texture_id(held, -1) == held;
}

// The texture object of an id with one reference (null, holding none, when
// it cannot be made). An acquire counts its reference even when it makes
// no texture, so a failed one is given back.
BaseTexture *acquire_plain(TEXTUREID id, PictureDescLight *pic)
{
  if (webcache_factory)
  {
    bool pending = false;
    if (!pic || !pic->re)
      webcache_factory->request(id, pending, nullptr, pic);
    else
    {
      pic->re->addRef();
      webcache_factory->request(id, pending, on_webcache_tex_loaded, pic);
      if (!pending) pic->re->delRef();
    }
  }
  BaseTexture *tex = acquire_managed_tex(id);
  if (!tex && webcache_factory)
  {
    // Meanwhile the texture comes from the default factory.
    TextureFactory *def = get_default_tex_factory();
    if (def && (tex = def->createTexture(id)) != nullptr) change_managed_texture(id, tex, def);
  }
  if (!tex) release_tex(id);
  return tex;
}

} // namespace

// The name comes from styles, so it is never used as a format itself.
void format_frame_name(const char *fmt, int index, char *out, int out_size)
{
  if (!out || out_size <= 0) return;
  int n = 0;
  bool used = false;
  auto put = [&](const char *s, int len)
  {
    for (int k = 0; k < len && n < out_size - 1; k++) out[n++] = s[k];
  };
  for (const char *p = fmt; *p;)
  {
    if (*p != '%')
    {
      put(p++, 1);
      continue;
    }
    if (p[1] == '%')
    {
      put("%", 1);
      p += 2;
      continue;
    }
    const char *q = p + 1;
    // At most four flags and three digits of width: the conversion then fits
    // its copy, and no frame number is padded wider than that.
    for (int flags = 0; *q && strchr("-+ 0#", *q) && flags < 4; flags++) q++;
    for (int digits = 0; *q >= '0' && *q <= '9' && digits < 3; digits++) q++;
    if (!used && *q && strchr("diuxX", *q))
    {
      char conv[16], num[48];
      int len = (int)(q - p);
      memcpy(conv, p, len);
      conv[len] = *q == 'i' ? 'd' : *q;
      conv[len + 1] = 0;
      int k = snprintf(num, sizeof(num), conv, index);
      put(num, k < 0 ? 0 : (k < (int)sizeof(num) ? k : (int)sizeof(num) - 1));
      used = true;
      p = q + 1;
      continue;
    }
    put(p++, 1);
  }
  out[n] = 0;
}

void free_texture(TEXTUREID &tex_id, int &pic_id)
{
  if (pic_id != PictureManager::BAD_PICTUREID)
  {
    PictureManager::free_picture(pic_id);
    pic_id = PictureManager::BAD_PICTUREID;
  }
  else
    release_tex(tex_id);
  tex_id = BAD_TEXTUREID;
}

bool update_texture_by_name(const char *name, PictureDescLight &pic, bool *alt_blend)
{
  if (!name)
  {
    clear_desc(pic);
    return false;
  }
  NameParts np = split_name(name);
  if (alt_blend) *alt_blend = np.alt;
  bool async = np.async && pic.re;
  if (async || (np.sharp && strchr(np.proper, '#')))
  {
    int pid = PictureManager::BAD_PICTUREID;
    TEXTUREID tid = BAD_TEXTUREID;
    Point2 size{0, 0};
    if (async)
    {
      pic.re->addRef();
      if (PictureManager::get_picture_ex(np.proper, pid, tid, nullptr, nullptr, &size, on_async_load_done, &pic))
        pic.re->delRef();
    }
    else
      PictureManager::get_picture_ex(np.proper, pid, tid, nullptr, nullptr, &size);
    if (pid == pic.picId && tid == pic.texId)
    {
      if (pid != PictureManager::BAD_PICTUREID) PictureManager::free_picture(pid);
      return false;
    }
    free_texture(pic.texId, pic.picId);
    pic.picId = pid;
    pic.texId = tid;
    pic.size = abs2(size);
    return true;
  }

  if (holds_plain(pic.texId, pic.picId, np.proper)) return false;
  TEXTUREID id = resolve_plain(np.proper);
  if (id == pic.texId && pic.picId == PictureManager::BAD_PICTUREID) return false;
  BaseTexture *tex = id == BAD_TEXTUREID ? nullptr : acquire_plain(id, &pic);
  clear_desc(pic);
  if (tex)
  {
    pic.texId = id;
    pic.size = tex_size(tex);
  }
  return true;
}

bool update_texture(int prop_id, const ObjDynProps &props, PictureDescLight &pic, bool *alt_blend)
{
  const char *text = props.getProp(prop_id);
  if (!text)
  {
    clear_desc(pic);
    return false;
  }
  return update_texture_by_name(text, pic, alt_blend);
}

void update_font_tex(const char *name, TEXTUREID &font_tex)
{
  if (!name)
  {
    release_tex(font_tex);
    font_tex = BAD_TEXTUREID;
    return;
  }
  NameParts np = split_name(name);
  if (np.sharp && strchr(np.proper, '#'))
  {
    // A font texture is a plain texture, never a picture.
    ZAR_ASSERT_FAIL("pic.picId == BAD_PICTUREID");
    return;
  }
  if (holds_plain(font_tex, PictureManager::BAD_PICTUREID, np.proper)) return;
  TEXTUREID id = resolve_plain(np.proper);
  if (id == font_tex) return;
  BaseTexture *tex = id == BAD_TEXTUREID ? nullptr : acquire_plain(id, nullptr);
  release_tex(font_tex);
  // Only an id that holds a reference is kept, so that its release balances.
  font_tex = tex ? id : BAD_TEXTUREID;
}

bool update_anim_texture(int image_prop, int frames_prop, int fps_prop, int &frames, int &fps, Tab<int> &anim_tex,
                         Tab<int> &anim_pic, ObjDynProps &props, Point2 *max_size)
{
  frames = props.getPropInt(frames_prop, 24);
  fps = props.getPropInt(fps_prop, 24);
  const char *image = props.getProp(image_prop);
  if (!image || image[0] != '#') frames = fps = 0;
  if (frames < 0) frames = 0;
  ZAR_ASSERT_RETURN(anim_tex.size() == anim_pic.size(), false);
  for (int i = frames; i < anim_pic.size(); i++)
    if (anim_pic[i] != PictureManager::BAD_PICTUREID) PictureManager::free_picture(anim_pic[i]);
  int old = anim_pic.size();
  anim_tex.resize(frames);
  anim_pic.resize(frames);
  for (int i = old; i < frames; i++) anim_tex[i] = anim_pic[i] = -1;
  if (!frames)
  {
    if (max_size) *max_size = Point2{0, 0};
    return false;
  }
  Point2 mx{0, 0};
  char name[512];
  for (int i = 0; i < frames; i++)
  {
    format_frame_name(image + 1, i, name, sizeof(name));
    int pid = PictureManager::BAD_PICTUREID;
    TEXTUREID tid = BAD_TEXTUREID;
    Point2 size{0, 0};
    PictureManager::get_picture_ex(name, pid, tid, nullptr, nullptr, &size);
    if (pid == anim_pic[i] && tid == anim_tex[i])
    {
      if (pid != PictureManager::BAD_PICTUREID) PictureManager::free_picture(pid);
    }
    else
    {
      if (anim_pic[i] != PictureManager::BAD_PICTUREID) PictureManager::free_picture(anim_pic[i]);
      anim_pic[i] = pid;
      anim_tex[i] = tid;
    }
    if (fabsf(size.x) > mx.x) mx.x = fabsf(size.x);
    if (fabsf(size.y) > mx.y) mx.y = fabsf(size.y);
  }
  if (max_size) *max_size = mx;
  return true;
}

void set_webcache_tex_factory_internal(IWebcacheTexFactory *factory, datacache::Backend *backend)
{
  webcache_factory = factory;
  webcache_backend = backend;
}

datacache::Backend *get_webcache_internal()
{
  return webcache_backend;
}

void destroy_webcache()
{
  webcache_backend = nullptr;
  if (webcache_factory)
  {
    delete webcache_factory;
    webcache_factory = nullptr;
  }
}
} // namespace zagui
