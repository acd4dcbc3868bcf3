// JPEG decoding over libjpeg from any IGenLoad. Three-component images come
// as RGB, one-component as grey, four-component ones with their fourth
// sample as alpha, except Adobe CMYK and YCCK documents, which are converted
// to colour with alpha 255. Two or more than four components give null, as
// does any error the library reports; a stream that ends early gives the
// full-size image the library completes.
#pragma once

#include <image/texImage32.h>

class IGenLoad;
class IMemAlloc;
class IAllocImg;
struct jpeg_decompress_struct;

// Feeds the decompression object from `crd` (read from its current position).
void jpeg_stream_src(jpeg_decompress_struct *cinfo, IGenLoad &crd);

TexImage32 *load_jpeg32(IGenLoad &crd, IMemAlloc *mem = nullptr);
void *load_jpeg32(IGenLoad &crd, IAllocImg &a);
TexImage32 *load_jpeg32(const char *fn, IMemAlloc *mem = nullptr);
TexImage8 *load_jpeg8(IGenLoad &crd, IMemAlloc *mem);
TexImage8 *load_jpeg8(const char *fn, IMemAlloc *mem);
TexImage8a *load_jpeg8a(IGenLoad &crd, IMemAlloc *mem);
TexImage8a *load_jpeg8a(const char *fn, IMemAlloc *mem);
