// SVG text through the adapter: parsed at 96 dpi and, when it parses,
// rasterised into at most 64 x 64 pixels with separate scales; a pixel
// without alpha must carry no colour.
#include "fuzzTarget.h"

#include <3d/svgRaster.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Text in a drawing makes librsvg start fontconfig, whose process-wide font
// cache is never freed: not a leak of ours.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

ZARVO_FUZZ_TARGET(svgRaster)
{
  if (size > 64 * 1024) return 0;
  std::string text((const char *)data, size);
  NSVGimage *img = nsvgParse(text.data(), "px", 96);
  if (!img) return 0;
  if (!(img->width > 0) || !(img->height > 0) || !std::isfinite(img->width) || !std::isfinite(img->height))
    zfuzz::fail("parsed image without a finite size");
  NSVGrasterizer *r = nsvgCreateRasterizer();
  const int w = int(std::clamp(img->width, 1.f, 64.f)), h = int(std::clamp(img->height, 1.f, 64.f));
  const float sx = w / img->width, sy = h / img->height;
  const int stride = w * 4 + 8;
  std::vector<unsigned char> px(size_t(stride) * h + 4, 0xCD);
  nsvgRasterize(r, img, 0, 0, sx, sy, px.data(), w, h, stride);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      const unsigned char *p = &px[size_t(y) * stride + x * 4];
      if (p[3] == 0 && (p[0] | p[1] | p[2])) zfuzz::fail("colour under zero alpha");
    }
  for (int y = 0; y < h; y++)
    for (int k = w * 4; k < stride; k++)
      if (px[size_t(y) * stride + k] != 0xCD) zfuzz::fail("wrote past the row");
  nsvgDeleteRasterizer(r);
  nsvgDelete(img);
  return 0;
}
