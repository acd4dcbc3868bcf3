// The TexImage32 allocator and the ordered
// registry of image loaders, with the loader for names without an extension.
#include <image/loadImageFactory.h>

#include <generic/zar_tab.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/directory.h>
#include <util/initOnDemand.h>

#include <string>

// The handle returned is the TexImage32 itself, which lets a caller such as load_jpeg32 cast the
// result of a decode straight to an image. Rows are packed, so the stride is w * 4 bytes. When
// creation fails, the two outputs are left as they were.
void *TexImage32Alloc::allocImg32(int w, int h, TexPixel32 **out_data, int *out_stride)
{
  TexImage32 *img = TexImage32::create(w, h, mem);
  if (!img) return nullptr;
  if (out_data) *out_data = img->getPixels();
  if (out_stride) *out_stride = w * 4;
  return img;
}

void TexImage32Alloc::freeImg32(void *handle)
{
  memfree_anywhere(handle);
}

namespace
{
struct TabLoadImageFactory : Tab<ILoadImageFactory *>
{
  TabLoadImageFactory() : Tab<ILoadImageFactory *>(inimem) {}
};
// Built by the first registration. Lookups use get() and take null to mean that nothing is
// registered. The order of registration is the order in which loaders are tried.
InitOnDemand<TabLoadImageFactory, true> loaders;

int find_loader(TabLoadImageFactory &t, ILoadImageFactory *f)
{
  for (int i = 0; i < (int)t.size(); i++)
    if (t[i] == f) return i;
  return -1;
}

const char *ext_of(const char *fn)
{
  // The extension is sought in the file name alone, so a dot in a directory name, as in "a.b/tex",
  // is not taken for one.
  return zd_get_fname_ext(zd_get_fname(fn));
}

// Tries "<name>.jpg", then "<name>.tga" through the whole registry.
class AnyLoadImageFactory final : public ILoadImageFactory
{
public:
  TexImage32 *loadImage(const char *fn, IMemAlloc *mem, const char *fext, bool *out_used_alpha) override
  {
    // This test also ends the recursion: the nested load_image walks the same registry and reaches
    // this loader again, but with ".jpg" or ".tga" set, so it declines.
    if (fext) return nullptr;
    std::string n = std::string(fn) + ".jpg";
    if (TexImage32 *img = load_image(n.c_str(), mem, out_used_alpha, ".jpg")) return img;
    n = std::string(fn) + ".tga";
    return load_image(n.c_str(), mem, out_used_alpha, ".tga");
  }
  bool supportLoadImage2() override { return true; }
  void *loadImage2(const char *fn, IAllocImg &a, const char *fext) override
  {
    if (fext) return nullptr;
    std::string n = std::string(fn) + ".jpg";
    if (void *h = load_image2(n.c_str(), a, ".jpg")) return h;
    n = std::string(fn) + ".tga";
    return load_image2(n.c_str(), a, ".tga");
  }
  using ILoadImageFactory::loadImage;
  using ILoadImageFactory::loadImage2;
};
AnyLoadImageFactory any_factory;
} // namespace

void add_load_image_factory(ILoadImageFactory *f)
{
  TabLoadImageFactory *t = loaders.demandInit();
  // Loaders are compared by address, so registering the same object twice keeps one entry.
  if (f && find_loader(*t, f) < 0) t->push_back(f);
}

void del_load_image_factory(ILoadImageFactory *f)
{
  TabLoadImageFactory *t = loaders.get();
  if (!t) return;
  int i = find_loader(*t, f);
  if (i >= 0) t->erase(i);
}

TexImage32 *load_image(const char *fn, IMemAlloc *mem, bool *out_used_alpha, const char *fext)
{
  TabLoadImageFactory *t = loaders.get();
  if (!t || !fn) return nullptr;
  // A name without an extension leaves fext null, the case AnyLoadImageFactory accepts.
  if (!fext) fext = ext_of(fn);
  if (out_used_alpha) *out_used_alpha = false;
  for (int i = 0; i < (int)t->size(); i++)
    if (TexImage32 *img = (*t)[i]->loadImage(fn, mem, fext, out_used_alpha)) return img;
  return nullptr;
}

TexImage32 *load_image(IGenLoad &crd, const char *fext, IMemAlloc *mem, bool *out_used_alpha)
{
  TabLoadImageFactory *t = loaders.get();
  if (!t) return nullptr;
  if (out_used_alpha) *out_used_alpha = false;
  // Nothing rewinds crd between attempts, so a loader has to decline by fext before it reads.
  for (int i = 0; i < (int)t->size(); i++)
    if (TexImage32 *img = (*t)[i]->loadImage(crd, mem, fext, out_used_alpha)) return img;
  return nullptr;
}

void *load_image2(const char *fn, IAllocImg &a, const char *fext)
{
  TabLoadImageFactory *t = loaders.get();
  if (!t || !fn) return nullptr;
  if (!fext) fext = ext_of(fn);
  for (int i = 0; i < (int)t->size(); i++)
    if (void *h = (*t)[i]->loadImage2(fn, a, fext)) return h;
  return nullptr;
}

void *load_image2(IGenLoad &crd, const char *fext, IAllocImg &a)
{
  TabLoadImageFactory *t = loaders.get();
  if (!t) return nullptr;
  for (int i = 0; i < (int)t->size(); i++)
    if (void *h = (*t)[i]->loadImage2(crd, a, fext)) return h;
  return nullptr;
}

void register_any_tex_load_factory()
{
  // The ".jpg" and ".tga" loaders are looked up at load time, so they may be registered after this
  // one.
  add_load_image_factory(&any_factory);
}
