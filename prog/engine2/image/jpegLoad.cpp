// JPEG decoding over libjpeg and the ".jpg"/".jpeg" entry of the loader
// registry.
//
// libjpeg reports errors through an exit routine that must not return; ours
// jumps back to the decode's recovery point. The function that holds that
// point keeps only plain data in its frame (no destructors to skip), and
// everything a failed decode must release is reachable from JpegJob.
#include <image/jpegLoad.h>
#include <image/loadImageFactory.h>

#include <ioSys/fileIo.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include <jerror.h>

namespace
{
// libjpeg-turbo's fast Huffman path runs only while a few kilobytes of input
// stand in the buffer; a 4 KiB buffer keeps it on the slow path for a large
// share of the data. 64 KiB costs little and lets it run.
enum
{
  SRC_BUF_SIZE = 65536,
};

struct StreamSource
{
  jpeg_source_mgr pub;
  IGenLoad *crd;
  JOCTET *buf;
  int startOfFile;
};

void src_init(j_decompress_ptr cinfo)
{
  ((StreamSource *)cinfo->src)->startOfFile = 1;
}

boolean src_fill(j_decompress_ptr cinfo)
{
  StreamSource *s = (StreamSource *)cinfo->src;
  int n = s->crd->tryRead(s->buf, SRC_BUF_SIZE);
  if (n <= 0)
  {
    if (s->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buf[0] = 0xFF, s->buf[1] = JPEG_EOI;
    n = 2;
  }
  s->pub.next_input_byte = s->buf;
  s->pub.bytes_in_buffer = (size_t)n;
  s->startOfFile = 0;
  return TRUE;
}

void src_skip(j_decompress_ptr cinfo, long n)
{
  if (n <= 0) return;
  StreamSource *s = (StreamSource *)cinfo->src;
  while (n > (long)s->pub.bytes_in_buffer)
  {
    n -= (long)s->pub.bytes_in_buffer;
    src_fill(cinfo);
  }
  s->pub.next_input_byte += n;
  s->pub.bytes_in_buffer -= (size_t)n;
}

void src_term(j_decompress_ptr) {}

struct ErrorExit
{
  jpeg_error_mgr pub;
  jmp_buf jb;
};

void error_exit(j_common_ptr cinfo)
{
  longjmp(((ErrorExit *)cinfo->err)->jb, 1);
}

enum class Out
{
  Rgba,
  L,
  La
};

// Everything one decode owns; plain data only.
struct JpegJob
{
  Out kind;
  IAllocImg *alloc; // Rgba
  IMemAlloc *mem;   // L, La
  void *handle;     // the image (handle of alloc, or the block from mem)
  uint8_t *first;
  int stride;
};

bool is_adobe_cmyk(const jpeg_decompress_struct &ci)
{
  return ci.saw_Adobe_marker && (ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK);
}

void convert_row(const JpegJob &job, const jpeg_decompress_struct &ci, const JSAMPLE *s, uint8_t *d)
{
  const int n = (int)ci.output_width, comps = ci.output_components;
  const bool adobe = comps == 4 && is_adobe_cmyk(ci);
  for (int x = 0; x < n; x++, s += comps)
  {
    int r, g, b, a = 255;
    if (comps == 1)
      r = g = b = s[0];
    else if (adobe)
    {
      // Adobe writes the inks inverted: each sample is 255 - ink.
      r = s[0] * s[3] / 255, g = s[1] * s[3] / 255, b = s[2] * s[3] / 255;
    }
    else
    {
      r = s[0], g = s[1], b = s[2];
      if (comps == 4) a = s[3];
    }
    switch (job.kind)
    {
      case Out::Rgba:
        d[x * 4] = (uint8_t)b, d[x * 4 + 1] = (uint8_t)g, d[x * 4 + 2] = (uint8_t)r, d[x * 4 + 3] = (uint8_t)a;
        break;
      case Out::L:
        d[x] = uint8_t(comps == 1 ? r : (r + g + b) / 3);
        break;
      case Out::La:
        d[x * 2] = uint8_t(comps == 1 ? r : (r + g + b) / 3), d[x * 2 + 1] = (uint8_t)a;
        break;
    }
  }
}

bool alloc_target(JpegJob &job, int w, int h)
{
  if (job.kind == Out::Rgba)
  {
    // The size is checked here too: a custom allocator may not.
    if (!tex_image_bytes(w, h, 4)) return false;
    TexPixel32 *p = nullptr;
    int stride = 0;
    job.handle = job.alloc->allocImg32(w, h, &p, &stride);
    job.first = (uint8_t *)p, job.stride = stride;
    return job.handle != nullptr;
  }
  const int esz = job.kind == Out::La ? 2 : 1;
  const int64_t sz = tex_image_bytes(w, h, esz);
  if (!sz) return false;
  int16_t *im = (int16_t *)job.mem->alloc((size_t)sz);
  if (!im) return false;
  im[0] = (int16_t)w, im[1] = (int16_t)h;
  job.handle = im, job.first = (uint8_t *)(im + 2), job.stride = w * esz;
  return true;
}

void release_target(JpegJob &job)
{
  if (!job.handle) return;
  if (job.kind == Out::Rgba)
    job.alloc->freeImg32(job.handle);
  else
    job.mem->free(job.handle);
  job.handle = nullptr;
}

// True with job.handle holding the filled image; false with nothing held.
bool decode(IGenLoad &crd, JpegJob &job)
{
  ErrorExit err;
  jpeg_decompress_struct ci;
  ci.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = error_exit;
  if (setjmp(err.jb))
  {
    jpeg_destroy_decompress(&ci);
    release_target(job);
    return false;
  }
  jpeg_create_decompress(&ci);
  jpeg_stream_src(&ci, crd);
  jpeg_read_header(&ci, TRUE);

  const bool adobe = is_adobe_cmyk(ci);
  // Plain three- and one-component images come out of the library as the
  // pixels we store (B, G, R, 255), straight into the target rows.
  const bool direct =
      job.kind == Out::Rgba && (ci.num_components == 3 || ci.num_components == 1) &&
      (ci.jpeg_color_space == JCS_YCbCr || ci.jpeg_color_space == JCS_RGB || ci.jpeg_color_space == JCS_GRAYSCALE);
  if (direct)
    ci.out_color_space = JCS_EXT_BGRA;
  else if (adobe)
    ci.out_color_space = JCS_CMYK;
  jpeg_calc_output_dimensions(&ci);
  const int comps = direct ? 3 : ci.out_color_components;
  // The target is taken before the library sets up its own buffers, so a
  // size we refuse costs nothing.
  if ((comps != 1 && comps != 3 && comps != 4) || !alloc_target(job, (int)ci.output_width, (int)ci.output_height))
  {
    jpeg_destroy_decompress(&ci);
    release_target(job);
    return false;
  }
  jpeg_start_decompress(&ci);
  JSAMPARRAY row = direct ? nullptr : (*ci.mem->alloc_sarray)((j_common_ptr)&ci, JPOOL_IMAGE, ci.output_width * 4, 1);
  while (ci.output_scanline < ci.output_height)
  {
    uint8_t *dst = job.first + size_t(ci.output_scanline) * job.stride;
    if (direct)
    {
      JSAMPROW r = dst;
      jpeg_read_scanlines(&ci, &r, 1);
    }
    else
    {
      jpeg_read_scanlines(&ci, row, 1);
      convert_row(job, ci, row[0], dst);
    }
  }
  jpeg_finish_decompress(&ci);
  jpeg_destroy_decompress(&ci);
  return true;
}

void *load_into(IGenLoad &crd, IAllocImg &a)
{
  JpegJob job = {Out::Rgba, &a, nullptr, nullptr, nullptr, 0};
  if (!decode(crd, job)) return nullptr;
  a.finishImg32Fill(job.handle, (TexPixel32 *)job.first);
  return job.handle;
}

template<typename Img> Img *load_grey(IGenLoad &crd, IMemAlloc *mem, Out kind)
{
  JpegJob job = {kind, nullptr, mem ? mem : tmpmem, nullptr, nullptr, 0};
  return decode(crd, job) ? (Img *)job.handle : nullptr;
}

bool is_jpeg(const char *fext)
{
  return fext && (zd_stricmp(fext, ".jpg") == 0 || zd_stricmp(fext, ".jpeg") == 0);
}

class JpegLoadImageFactory final : public ILoadImageFactory
{
public:
  TexImage32 *loadImage(const char *fn, IMemAlloc *mem, const char *fext, bool *out_used_alpha) override
  {
    if (!is_jpeg(fext)) return nullptr;
    if (out_used_alpha) *out_used_alpha = false;
    return load_jpeg32(fn, mem);
  }
  TexImage32 *loadImage(IGenLoad &crd, IMemAlloc *mem, const char *fext, bool *out_used_alpha) override
  {
    if (!is_jpeg(fext)) return nullptr;
    if (out_used_alpha) *out_used_alpha = false;
    return load_jpeg32(crd, mem);
  }
  bool supportLoadImage2() override { return true; }
  void *loadImage2(const char *fn, IAllocImg &a, const char *fext) override
  {
    if (!is_jpeg(fext)) return nullptr;
    FullFileLoadCB crd(fn);
    return crd.fileHandle ? load_into(crd, a) : nullptr;
  }
  void *loadImage2(IGenLoad &crd, IAllocImg &a, const char *fext) override { return is_jpeg(fext) ? load_into(crd, a) : nullptr; }
};
JpegLoadImageFactory jpeg_factory;

template<typename Img, typename F> Img *from_file(const char *fn, F f)
{
  FullFileLoadCB crd(fn);
  return crd.fileHandle ? f(crd) : nullptr;
}
} // namespace

void jpeg_stream_src(jpeg_decompress_struct *cinfo, IGenLoad &crd)
{
  if (!cinfo->src)
  {
    StreamSource *s = (StreamSource *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(StreamSource));
    s->buf = (JOCTET *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, SRC_BUF_SIZE);
    cinfo->src = &s->pub;
  }
  StreamSource *s = (StreamSource *)cinfo->src;
  s->pub.init_source = src_init;
  s->pub.fill_input_buffer = src_fill;
  s->pub.skip_input_data = src_skip;
  s->pub.resync_to_restart = jpeg_resync_to_restart;
  s->pub.term_source = src_term;
  s->crd = &crd;
  s->pub.bytes_in_buffer = 0;
  s->pub.next_input_byte = nullptr;
}

TexImage32 *load_jpeg32(IGenLoad &crd, IMemAlloc *mem)
{
  TexImage32Alloc a(mem);
  return (TexImage32 *)load_into(crd, a);
}

void *load_jpeg32(IGenLoad &crd, IAllocImg &a)
{
  return load_into(crd, a);
}

TexImage32 *load_jpeg32(const char *fn, IMemAlloc *mem)
{
  return from_file<TexImage32>(fn, [&](IGenLoad &c) { return load_jpeg32(c, mem); });
}

TexImage8 *load_jpeg8(IGenLoad &crd, IMemAlloc *mem)
{
  return load_grey<TexImage8>(crd, mem, Out::L);
}

TexImage8 *load_jpeg8(const char *fn, IMemAlloc *mem)
{
  return from_file<TexImage8>(fn, [&](IGenLoad &c) { return load_jpeg8(c, mem); });
}

TexImage8a *load_jpeg8a(IGenLoad &crd, IMemAlloc *mem)
{
  return load_grey<TexImage8a>(crd, mem, Out::La);
}

TexImage8a *load_jpeg8a(const char *fn, IMemAlloc *mem)
{
  return from_file<TexImage8a>(fn, [&](IGenLoad &c) { return load_jpeg8a(c, mem); });
}

void register_jpeg_tex_load_factory()
{
  add_load_image_factory(&jpeg_factory);
}
