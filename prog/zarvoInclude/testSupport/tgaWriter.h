// A TGA writer: true-colour (types 2 and 10, 16, 24 or 32 bits), greyscale
// (3 and 11, 8 bits) and colour-mapped (1 and 9, 8-bit indices into a map of
// 16-, 24- or 32-bit entries), uncompressed or run-length encoded, with the
// image descriptor's row order, mirror and alpha-depth bits as asked.
//
// Pixels are laid out as the file stores them: B, G, R (, A); a 16-bit word
// with blue in bits 0-4, green 5-9, red 10-14 and bit 15 set for alpha of 128
// or more; greyscale as (R + G + B) / 3. The colour map holds the picture's
// distinct colours in the order they are first met (top row first).
//
// A sound file starts a fresh run-length packet in every row. The broken
// forms are named, so a test says what it feeds the reader.
#pragma once

#include <testSupport/picture.h>

#include <string>

namespace testsupport
{
enum class TgaBroken
{
  None,
  CutHeader,     // the file ends inside the 18-byte header
  CutPixels,     // the last half of the pixel data is missing
  RunAcrossRows, // run-length packets run on over the ends of rows
};

struct TgaOptions
{
  int type = 2;             // 1, 2, 3, 9, 10 or 11
  int bits = 32;            // bits per pixel: 16, 24 or 32 (true colour), 8 (greyscale and indices)
  int mapBits = 24;         // colour-map entry size of types 1 and 9: 16, 24 or 32
  bool topDown = false;     // descriptor bit 5: the first row stored is the top row
  bool rightToLeft = false; // descriptor bit 4: each row is stored from its right end
  int alphaBits = -1;       // descriptor bits 0-3; -1: 8 for 32-bit colours, 1 for 16-bit, else 0
  std::string id = {};      // the image ID after the header (at most 255 bytes)
  TgaBroken broken = TgaBroken::None;
};

// False (err says why) for an option the format cannot hold or a picture with
// more colours than a map of 8-bit indices takes.
bool tga_bytes(const Picture &pic, const TgaOptions &o, Bytes &out, std::string *err = nullptr);
bool write_tga(const std::string &path, const Picture &pic, const TgaOptions &o = {}, std::string *err = nullptr);
} // namespace testsupport
