// Encoding 8-bit pixels to DXT blocks. Modes: 0 DXT1, 1 DXT3, 2 DXT5, 3 the
// alpha halves of DXT5 alone (8 bytes a block). Quality above 2 (modes 0 to
// 2) takes the careful block compressor, at its higher setting above 3;
// otherwise the fast path runs, which takes power-of-two sizes only.
// Partial blocks at the right and bottom edges repeat the last pixel.
#pragma once

union TexPixel32;

enum
{
  MODE_DXT1 = 0,
  MODE_DXT3 = 1,
  MODE_DXT5 = 2,
  MODE_DXT5ALPHA = 3,
};

// `pitch`: bytes from one row of pixels to the next. Writes ceil(w / 4) x
// ceil(h / 4) blocks to dst, row by row.
void ManualDXT(int mode, TexPixel32 *pixels, int w, int h, int pitch, char *dst, int quality);
