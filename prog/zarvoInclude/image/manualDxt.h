// Encoding 8-bit pixels to DXT blocks. Modes: 0 DXT1, 1 DXT3, 2 DXT5, 3 the
// alpha halves of DXT5 alone. Quality above 2 (modes 0 to 2) takes the
// careful block compressor (cluster fit, iterative above 3);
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

// Pixel rows are w x 4 bytes apart; writes ceil(w / 4) x ceil(h / 4) blocks
// to dst, rows of blocks `out_pitch` bytes apart. MODE_DXT5ALPHA writes the
// first 8 bytes of each 16-byte block and leaves the colour half as it is.
void ManualDXT(int mode, TexPixel32 *pixels, int w, int h, int out_pitch, char *dst, int quality);

// One 8-bit channel into BC4 blocks: `src_step` bytes between neighbouring
// source pixels, `src_pitch` between source rows, `out_pitch` between rows of
// blocks. Partial blocks repeat the last pixel.
void CompressBC4(unsigned char *src, int w, int h, int src_pitch, char *out, int out_pitch, int src_step);

// The next smaller level of a w x h image: max(w / 2, 4) x max(h / 2, 4)
// pixels, 2x2 averages (rounded) where the side halves. May run in place
// when neither side of the source is below 4.
void GenNextLevelMipMap(TexPixel32 *src, int w, int h, TexPixel32 *dst);

// A whole DDSx texture (header and `levels` levels, 0 for the full chain) of
// a power-of-two image, encoded with the fast path; zlib-packed when
// zlib_level is not 0 and packing helps. Allocated on tmpmem, the caller frees
// it; null when that memory is not available. The third and eighth arguments
// are unused. Non-power-of-two sizes are fatal.
void *CompressDXT(int mode, TexPixel32 *pixels, int, int w, int h, int levels, int *out_size, int, int zlib_level);
