// Pictures the image writers take: plain RGBA pixels, rows top to bottom, a
// deterministic made picture for fixtures and demo content, and the one way
// the writers put a file on disk.
//
// write_output_file writes beside the target and renames over it, so a
// failed write never leaves a half-written file under the target's name.
#pragma once

#include <testSupport/bytes.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
struct Picture
{
  int w = 0, h = 0;
  std::vector<uint8_t> rgba; // R, G, B, A per pixel, rows top to bottom

  Picture() = default;
  Picture(int w_, int h_) : w(w_), h(h_), rgba(size_t(w_) * size_t(h_) * 4, 0) {}
  uint8_t *at(int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
  const uint8_t *at(int x, int y) const { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};

struct MadePictureOptions
{
  uint32_t seed = 1;
  int block = 4;      // squares of one colour, block × block pixels
  bool alpha = false; // some squares fully transparent (alpha 0), the rest 255
  bool grey = false;  // R = G = B
  int colours = 0;    // above 0: at most this many distinct colours (for colour-mapped forms)
};

// Squares of colours drawn from the seed: the same options give the same pixels.
Picture made_picture(int w, int h, const MadePictureOptions &o = {});

// Writes the whole file through a temporary beside it and a rename. On failure
// nothing is left at either name; err (when given) says why.
bool write_output_file(const std::string &path, const Bytes &data, std::string *err = nullptr);
} // namespace testsupport
