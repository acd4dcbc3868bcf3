// Halving 8-bit four-channel images (any channel order): the box averages
// and the Kaiser-windowed sinc filter that make the smaller levels of a
// texture on the processor. Every function may work in place (dst == src).
#pragma once

namespace imagefunctions
{
enum
{
  KAISER_TAPS = 12,
  KAISER_SUBPOS = 32,
  KAISER_KERNEL_SIZE = KAISER_TAPS * KAISER_SUBPOS, // floats
};

// Fills `kernel` (KAISER_KERNEL_SIZE floats) for halving: sub-position s of
// tap t weighs the source pixel at distance t - 5 - s/32 from the sample
// point; the weights of each sub-position add up to 1.
void prepare_kaiser_kernel(float alpha, float stretch, float *kernel);
// Halves a (2 dst_w) x (2 dst_h) image with the kernel; edges repeat their
// last pixel. `src` serves as working space. `scratch` needs 4 x the source
// width bytes and 4 x min(16, max(1, dst_w / 2)) x the source height bytes,
// which source width x height bytes cover whenever both sides are at least 4.
void kaiser_downsample(int dst_w, int dst_h, unsigned char *src, unsigned char *dst, float *kernel, void *scratch);

// dst_w x dst_h pixels, each the 2x2 square below it averaged (sum >> 2).
// The aligned form works two pixels a step and needs dst_w >= 2; the other
// takes any width.
void downsample4x_simda(unsigned char *dst, unsigned char *src, int dst_w, int dst_h);
void downsample4x_simdu(unsigned char *dst, unsigned char *src, int dst_w, int dst_h);
// n pixels, each a pair of consecutive source pixels averaged (sum >> 1).
void downsample2x_simdu(unsigned char *dst, unsigned char *src, int n);
} // namespace imagefunctions
