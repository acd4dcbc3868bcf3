// DXT1, DXT3 and DXT5 blocks decoded to 8-bit pixels in TexPixel32 order
// (blue, green, red, alpha in memory), rows of dst_pitch bytes. A w x h
// image reads ceil(w / 4) x ceil(h / 4) blocks and writes each block whole,
// so dst must hold ceil(w / 4) * 4 pixels a row and ceil(h / 4) * 4 rows;
// zero or negative sizes decode nothing. decompress_dxt1 decodes every block
// with four colours, decompress_dxt1a (and the halving DXT1 form) honour the
// three-colour blocks with transparent black.
//
// The _downsample4x forms take lw x lh pixels of blocks (lw at least 4, both
// multiples of 4) and `row_pitch` = lw * 4, the byte width of a decoded row
// of blocks; anything else is a failed check and decodes nothing. They write
// the image at half size as a tightly packed (lw / 2) x (lh / 2) image, each
// 2x2 square averaged (sum >> 2), decoding one row of blocks at a time into
// `tmp` (four rows of row_pitch bytes, 16 x lw).
#pragma once

void decompress_dxt1(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst);
void decompress_dxt1a(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst);
// decompress_dxt1 when is_dxt1, else decompress_dxt5.
void decompress_dxt(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst, bool is_dxt1);
void decompress_dxt3(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst);
void decompress_dxt5(const unsigned char *src, int w, int h, int dst_pitch, unsigned char *dst);
void decompress_dxt1_downsample4x(const unsigned char *src, int lw, int lh, int row_pitch, unsigned char *dst,
                                  unsigned char *tmp);
void decompress_dxt3_downsample4x(const unsigned char *src, int lw, int lh, int row_pitch, unsigned char *dst,
                                  unsigned char *tmp);
void decompress_dxt5_downsample4x(const unsigned char *src, int lw, int lh, int row_pitch, unsigned char *dst,
                                  unsigned char *tmp);
