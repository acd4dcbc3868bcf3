// A JPEG writer over libjpeg's compressor: RGB (stored as YCbCr), greyscale,
// two components, and four-component CMYK with or without the Adobe marker.
//
// Samples per kind: RGB the picture's R, G, B; grey (R + G + B) / 3; two
// components the grey and the alpha; CMYK the R, G, B and A bytes as the four
// components, untransformed. A reader that takes a four-component image's
// samples as R, G, B, A therefore gets the picture back (within the loss).
#pragma once

#include <testSupport/picture.h>

#include <string>

namespace testsupport
{
enum class JpegKind
{
  Rgb,
  Grey,
  TwoComponents,
  Cmyk,        // with the Adobe marker
  CmykNoAdobe, // the same samples without it
};

enum class JpegBroken
{
  None,
  Empty,      // no bytes at all
  WrongMagic, // the start-of-image marker replaced
  CutData,    // the file ends halfway through the entropy-coded data
};

struct JpegOptions
{
  JpegKind kind = JpegKind::Rgb;
  int quality = 95;
  bool fullChroma = false; // no chroma subsampling (RGB only)
  JpegBroken broken = JpegBroken::None;
};

bool jpeg_bytes(const Picture &pic, const JpegOptions &o, Bytes &out, std::string *err = nullptr);
bool write_jpeg(const std::string &path, const Picture &pic, const JpegOptions &o = {}, std::string *err = nullptr);
} // namespace testsupport
