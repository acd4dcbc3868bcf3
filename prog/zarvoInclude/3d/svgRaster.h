// SVG parsing and rasterisation behind the small interface the picture
// code calls, over librsvg (parsing, at 96 dpi) and cairo (drawing).
//
// The text is parsed from memory with no base location, so a document can
// never pull in another file. Rasterising draws the whole document scaled by
// (sx, sy) from (tx, ty) into straight-alpha TexPixel32 rows (blue, green,
// red, alpha in memory order).
#pragma once

struct NSVGimage
{
  float width, height; // in pixels at the parse's dpi
  void *handle;        // the parsed document
};

struct NSVGrasterizer
{
  float tessTol, distTol;
};

// Null when the text is empty or not SVG; `units` must be "px".
NSVGimage *nsvgParse(char *input, const char *units, float dpi);
void nsvgDelete(NSVGimage *image);

NSVGrasterizer *nsvgCreateRasterizer();
void nsvgDeleteRasterizer(NSVGrasterizer *r);
// Writes w x h pixels at `dst`, one row every `stride` bytes; what the
// document leaves uncovered becomes transparent black.
void nsvgRasterize(NSVGrasterizer *r, NSVGimage *image, float tx, float ty, float sx, float sy, unsigned char *dst, int w, int h,
                   int stride);
// The error text of the last failed parse on this thread ("" when none).
const char *nsvgLastError();
