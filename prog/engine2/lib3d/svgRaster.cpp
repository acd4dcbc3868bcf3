// The SVG adapter over librsvg and cairo. cairo draws premultiplied ARGB32,
// which on this little-endian target is TexPixel32's byte order; the alpha
// is divided out so that the atlas holds straight colours like every other
// picture source.
#include <3d/svgRaster.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <string.h>

#include <cmath>

#include <string>

// Kept per thread, so a parse on one thread leaves the message of another alone. nsvgParse clears
// it on entry, so it describes the calling thread's latest parse.
static thread_local std::string last_error;

// The pointer leads into last_error itself: it is good until the next nsvgParse on this thread,
// and the text is empty after a success.
const char *nsvgLastError()
{
  return last_error.c_str();
}

NSVGimage *nsvgParse(char *input, const char *units, float dpi)
{
  last_error.clear();
  if (!input || !*input || !units || strcmp(units, "px") != 0)
  {
    last_error = "empty input";
    return nullptr;
  }
  GError *err = nullptr;
  RsvgHandle *h = rsvg_handle_new_from_data((const guint8 *)input, strlen(input), &err);
  if (!h)
  {
    last_error = err && err->message ? err->message : "not an SVG document";
    if (err) g_error_free(err);
    return nullptr;
  }
  rsvg_handle_set_dpi(h, dpi);
  gdouble w = 0, hgt = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt))
  {
    // Without absolute width and height the view box gives the size.
    gboolean hasW, hasH, hasVb;
    RsvgLength lw, lh;
    RsvgRectangle vb;
    rsvg_handle_get_intrinsic_dimensions(h, &hasW, &lw, &hasH, &lh, &hasVb, &vb);
    if (hasVb) w = vb.width, hgt = vb.height;
  }
  // The negated comparisons also catch NaN. A document with neither a pixel size nor a view box
  // gets here with both sizes still 0.
  if (!(w > 0) || !(hgt > 0) || !std::isfinite(w) || !std::isfinite(hgt))
  {
    last_error = "document has no finite size";
    g_object_unref(h);
    return nullptr;
  }
  // The image takes over the handle's reference, which nsvgDelete drops.
  return new NSVGimage{float(w), float(hgt), h};
}

void nsvgDelete(NSVGimage *image)
{
  if (!image) return;
  g_object_unref((RsvgHandle *)image->handle);
  delete image;
}

NSVGrasterizer *nsvgCreateRasterizer()
{
  return new NSVGrasterizer{0.25f, 0.01f};
}

void nsvgDeleteRasterizer(NSVGrasterizer *r)
{
  delete r;
}

void nsvgRasterize(NSVGrasterizer *r, NSVGimage *image, float tx, float ty, float sx, float sy, unsigned char *dst, int w, int h,
                   int stride)
{
  if (!r || !image || !dst || w <= 0 || h <= 0) return;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
  {
    cairo_surface_destroy(s);
    return;
  }
  cairo_t *cr = cairo_create(s);
  // Translation is set before scale, so a point is scaled first and then moved: x = 10 with sx = 2
  // and tx = 5 lands on 25.
  cairo_translate(cr, tx, ty);
  cairo_scale(cr, sx, sy);
  const RsvgRectangle viewport{0, 0, image->width, image->height};
  rsvg_handle_render_document((RsvgHandle *)image->handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  // Pending drawing must reach the pixel memory before it is read directly.
  cairo_surface_flush(s);

  const unsigned char *src = cairo_image_surface_get_data(s);
  const int srcStride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; y++)
  {
    const uint32_t *in = (const uint32_t *)(src + size_t(y) * srcStride);
    unsigned char *out = dst + size_t(y) * stride;
    for (int x = 0; x < w; x++, out += 4)
    {
      const uint32_t p = in[x];
      const unsigned a = p >> 24;
      unsigned rr = (p >> 16) & 0xFF, gg = (p >> 8) & 0xFF, bb = p & 0xFF;
      // Alpha 0 would divide by zero and alpha 255 changes nothing. Otherwise the division rounds
      // to nearest: a stored 64 at alpha 128 gives (16320 + 64) / 128 = 128.
      if (a && a != 255)
      {
        rr = (rr * 255 + a / 2) / a;
        gg = (gg * 255 + a / 2) / a;
        bb = (bb * 255 + a / 2) / a;
      }
      out[0] = (unsigned char)bb;
      out[1] = (unsigned char)gg;
      out[2] = (unsigned char)rr;
      out[3] = (unsigned char)a;
    }
  }
  cairo_surface_destroy(s);
}
