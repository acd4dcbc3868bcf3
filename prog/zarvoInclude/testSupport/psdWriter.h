// A PSD writer for the composite image: greyscale, indexed or RGB documents
// (or any colour-mode word, for the modes a reader refuses), with any number
// of channels, 8 or 16 bits per channel, raw or run-length (PackBits) data.
//
// Channel planes, in file order: RGB R, G, B, A, then further planes; grey
// (R + G + B) / 3, A, further planes; indexed the colour index, A, further
// planes; any other mode the grey planes. A further plane k (counted from 0) holds (x + y + 37 k) & 255.
// Indexed colour data is the standard 768-byte table: 256 reds, then 256
// greens, then 256 blues, the picture's distinct colours in the order first
// met. Sixteen-bit samples repeat the byte (v × 257), big-endian.
//
// Run-length rows are PackBits packets of at most 128 bytes and never use the
// header byte 0x80, which readers disagree on.
#pragma once

#include <testSupport/picture.h>

#include <string>

namespace testsupport
{
enum class PsdBroken
{
  None,
  WrongSignature, // "8BPX"
  WrongVersion,   // version 2
  RowLengthOff,   // the first row's length in the run-length table is one more than its packets take
  RunPastRow,     // the first row's packets hold one byte more than the row
  CutImageData,   // the file ends halfway through the image data
};

struct PsdOptions
{
  int mode = 3;     // colour mode: 1 greyscale, 2 indexed, 3 RGB; any other value is written as given
  int channels = 0; // 0: the mode's own (3 for RGB, 1 otherwise)
  int depth = 8;    // 8 or 16
  bool rle = false;
  Bytes modeData = {};  // colour-mode data of a mode other than indexed (indexed writes its table)
  Bytes resources = {}; // the image-resources section
  Bytes layers = {};    // the layer-and-mask section
  PsdBroken broken = PsdBroken::None;
};

bool psd_bytes(const Picture &pic, const PsdOptions &o, Bytes &out, std::string *err = nullptr);
bool write_psd(const std::string &path, const Picture &pic, const PsdOptions &o = {}, std::string *err = nullptr);
} // namespace testsupport
