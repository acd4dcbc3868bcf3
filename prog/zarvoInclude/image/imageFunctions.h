// Halving four-channel images (8-bit or float, any channel order; channel 3
// is alpha): the box averages and the Kaiser-windowed sinc filter that make
// the smaller levels of a texture on the processor, and the conversions
// between bytes and floats with or without a gamma exponent. The reductions
// may work in place (dst == src). Names ending in _c are the plain forms,
// simda the vector forms over 16-byte-aligned buffers, simdu any alignment;
// vector conversions take pixel counts that are multiples of 4.
#pragma once

namespace imagefunctions
{
enum
{
  KAISER_TAPS = 12,
  KAISER_SUBPOS = 32,               // samples averaged into each tap
  KAISER_KERNEL_SIZE = KAISER_TAPS, // floats
};

// Fills the 12 taps of the halving kernel: tap t weighs source pixel
// 2k - 5 + t for destination pixel k. Symmetric, the taps add up to 1.
void prepare_kaiser_kernel(float alpha, float stretch, float *kernel);
// Temporary images of the float Kaiser form (w x 2h pixels, 16-byte
// aligned, on tmpmem); the char form's also serves as the byte form's scratch.
float *kaiser_allocate_tmp_float_image(int w, int h);
unsigned char *kaiser_allocate_tmp_char_image(int w, int h);
void kaiser_free_tmp_image(void *tmp);
// The float form: a (2w) x (2h) image to w x h through `tmp`, without
// clamping; src may be dst. Returns 0.
int kaiser_downsample(int w, int h, float *src, float *dst, float *kernel, float *tmp);
// Halves a (2 dst_w) x (2 dst_h) image with the kernel; edges repeat their
// last pixel. `src` serves as working space. `scratch` needs 4 x the source
// width bytes and 4 x min(16, max(1, dst_w / 2)) x the source height bytes,
// which source width x height bytes cover whenever both sides are at least 4.
// Each pass rounds to nearest (ties to even) and clamps to 0..255. Returns 0.
int kaiser_downsample(int dst_w, int dst_h, unsigned char *src, unsigned char *dst, float *kernel, void *scratch);

// dst_w x dst_h pixels, each the 2x2 square below it averaged (sum >> 2).
// The aligned form works two pixels a step and needs dst_w >= 2; the other
// takes any width.
void downsample4x_simda(unsigned char *dst, unsigned char *src, int dst_w, int dst_h);
void downsample4x_simdu(unsigned char *dst, unsigned char *src, int dst_w, int dst_h);
void downsample4x_c(unsigned char *dst, unsigned char *src, int dst_w, int dst_h);
// n pixels, each a pair of consecutive source pixels averaged (sum >> 1).
void downsample2x_simdu(unsigned char *dst, unsigned char *src, int n);
// Float images: (a + b + c + d) * 0.25 and (a + b) * 0.5; the plain form
// hands aligned buffers to the vector one.
void downsample4x_c(float *dst, float *src, int w, int h);
void downsample4x_simda(float *dst, float *src, int w, int h);
void downsample4x_simdu(float *dst, float *src, int w, int h);
void downsample2x_simdu(float *dst, float *src, int n);
// The 2x2 average in linear light (through the 2.2 gamma table), back with
// the approximate power; w even.
void downsample4x_simda_gamma_correct(unsigned char *dst, unsigned char *src, int w, int h);

// Bytes to floats in 0..1 (exactly i x the single-precision 1/255).
void convert_to_float_c(const unsigned char *src, float *dst, int n);
void convert_to_float_simda(const unsigned char *src, float *dst, int n);
// Floats to bytes: the plain form truncates v x 255 + 0.5 (halves round up),
// the vector form rounds to nearest with ties to even; both saturate.
void convert_from_float_c(const float *src, unsigned char *dst, int n);
void convert_from_float_simda(const float *src, unsigned char *dst, int n);
// Bytes to floats with the colour channels raised to `power` (alpha never):
// the plain form by table (the 2.2 table within 0.001 of it), the vector
// forms by the approximate power.
void exponentiate4_c(const unsigned char *src, float *dst, int n, float power);
void exponentiate4_simda(const unsigned char *src, float *dst, int n, float power);
void exponentiate4_simdu(const unsigned char *src, float *dst, int n, float power);
// Floats to bytes with the colour channels raised to `power`.
void convert_to_linear_c(const float *src, unsigned char *dst, int n, float power);
void convert_to_linear_simda(const float *src, unsigned char *dst, int n, float power);
} // namespace imagefunctions
