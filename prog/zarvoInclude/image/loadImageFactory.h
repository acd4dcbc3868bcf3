// The image loaders and their process-wide registry. A loader turns a file
// (or a stream) of its extensions into a TexImage32, or decodes it straight
// into memory the caller owns through IAllocImg (a locked texture, say).
// load_image and load_image2 ask the registered loaders in registration
// order; a loader that does not know the extension declines at once, without
// touching the file, the stream or the alpha flag.
//
// Registration happens at start-up and the table has no lock: loads may run
// on several threads afterwards, they only read it.
#pragma once

#include <image/texImage32.h>

class IGenLoad;
class IMemAlloc;

// Memory an image is decoded into: rows of TexPixel32, top to bottom, one
// every `stride` bytes (stride may exceed w * 4).
class IAllocImg
{
public:
  // The handle load_image2 returns at the end; null when there is no memory.
  virtual void *allocImg32(int w, int h, TexPixel32 **out_data, int *out_stride) = 0;
  // Once, after every row has been written.
  virtual void finishImg32Fill(void *handle, TexPixel32 *data) = 0;
  // Gives the memory back unused (a failed decode).
  virtual void freeImg32(void *handle) = 0;

protected:
  ~IAllocImg() = default;
};

// Produces a TexImage32 on `mem` (null: tmpmem); the handle is the image.
class TexImage32Alloc final : public IAllocImg
{
public:
  explicit TexImage32Alloc(IMemAlloc *m = nullptr) : mem(m) {}
  void *allocImg32(int w, int h, TexPixel32 **out_data, int *out_stride) override;
  void finishImg32Fill(void *, TexPixel32 *) override {}
  void freeImg32(void *handle) override;

  IMemAlloc *mem;
};

class ILoadImageFactory
{
public:
  virtual TexImage32 *loadImage(const char *fn, IMemAlloc *mem, const char *fext, bool *out_used_alpha) = 0;
  virtual TexImage32 *loadImage(IGenLoad &, IMemAlloc *, const char * /*fext*/, bool * /*out_used_alpha*/) { return nullptr; }
  virtual bool supportLoadImage2() = 0;
  virtual void *loadImage2(const char *fn, IAllocImg &a, const char *fext) = 0;
  virtual void *loadImage2(IGenLoad &, IAllocImg &, const char * /*fext*/) { return nullptr; }

protected:
  ~ILoadImageFactory() = default;
};

void add_load_image_factory(ILoadImageFactory *f);
void del_load_image_factory(ILoadImageFactory *f);

// fext null: the extension of the name's file part (null when it has none).
TexImage32 *load_image(const char *fn, IMemAlloc *mem, bool *out_used_alpha = nullptr, const char *fext = nullptr);
// A stream has no name: with a null extension every loader declines.
TexImage32 *load_image(IGenLoad &crd, const char *fext, IMemAlloc *mem, bool *out_used_alpha = nullptr);
void *load_image2(const char *fn, IAllocImg &a, const char *fext = nullptr);
void *load_image2(IGenLoad &crd, const char *fext, IAllocImg &a);

// Each adds the one static instance of its loader.
void register_jpeg_tex_load_factory();
void register_tga_tex_load_factory();
void register_psd_tex_load_factory();
// Names without an extension: "<name>.jpg", then "<name>.tga" (never .psd).
void register_any_tex_load_factory();
