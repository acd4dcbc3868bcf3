// TGA images: true colour (16, 24, 32 bits) and greyscale (8 bits), plain or
// run-length encoded, in either row order and mirrored or not. Colour-mapped
// images are refused. out_used_alpha (when given) tells whether a 32-bit
// image has any pixel that is not fully opaque.
#pragma once

#include <image/texImage32.h>

class IGenLoad;
class IMemAlloc;

// The image is taken from mem with tryAlloc (mem must not be null).
TexImage32 *load_tga32(const char *fn, IMemAlloc *mem, bool *out_used_alpha = nullptr);
TexImage32 *load_tga32(IGenLoad &crd, IMemAlloc *mem, bool *out_used_alpha = nullptr);
// Into an existing image of the file's size; false (image untouched) for
// another size. A failure part-way keeps the rows already read.
bool load_tga32(TexImage32 *im, const char *fn, bool *out_used_alpha = nullptr);
TexImage8a *load_tga8a(const char *fn, IMemAlloc *mem);
TexImage8 *load_tga8(const char *fn, IMemAlloc *mem);
