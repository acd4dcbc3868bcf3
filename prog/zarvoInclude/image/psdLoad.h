// Photoshop documents: the flattened composite image after the header,
// colour data, image resources and layer section (layers are skipped).
// ReadPSD fills a BMGImageStruct; load_psd32 turns it into a TexImage32.
#pragma once

#include <image/texImage32.h>

#include <stdint.h>

class IGenLoad;
class IMemAlloc;

// Result codes of ReadPSD and AllocateBMGImage.
enum BMGError
{
  BMG_OK = 0,
  errInvalidPixelFormat = 2,
  errMemoryAllocation = 3,
  errInvalidSize = 4,
  errUnsupportedFileFormat = 8,
  errFileRead = 11,
  errCorruptFile = 16,
};

struct BMGImageStruct
{
  uint32_t width, height;
  uint8_t *bits;    // rows top to bottom; 4 spare bytes precede the first
  uint8_t *palette; // palette entries, or null
  uint8_t bits_per_pixel;
  uint8_t bytes_per_palette_entry;
  uint16_t palette_size;
  uint32_t scan_width; // bytes of one row
};

void InitBMGImage(BMGImageStruct *img);
// Safe to call twice.
void FreeBMGImage(BMGImageStruct *img);
// Buffers come from `mem` (null: tmpmem); its alloc may fail (code 3).
BMGError AllocateBMGImage(BMGImageStruct *img, IMemAlloc *mem = nullptr);
// On failure the image is freed.
BMGError ReadPSD(IGenLoad &crd, BMGImageStruct *img, IMemAlloc *mem = nullptr);

// 32-bit documents give their pixels as they are (out_used_alpha true);
// 24-bit RGB and 8-bit grey, duotone or indexed documents are widened to
// opaque 32-bit pixels; anything else is null.
TexImage32 *load_psd32(const char *fn, IMemAlloc *mem, bool *out_used_alpha = nullptr);
TexImage32 *load_psd32(IGenLoad &crd, IMemAlloc *mem, bool *out_used_alpha = nullptr);
