// The JPEG writer: one libjpeg compression into memory, its errors turned
// into a false result through the error manager's exit.
#include <testSupport/jpegWriter.h>

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

namespace testsupport
{
namespace
{
// Encodes an RGBA picture as a JPEG in memory, or into a file through write_jpeg. jpeg_bytes
// checks the size, rearranges the pixels into the components of the chosen kind and passes them to
// compress, which drives libjpeg; damage picked by broken is applied to the finished bytes.
// ErrorExit links libjpeg's error callback to compress, carrying the message and the place to jump
// back to.
struct ErrorExit
{
  // Must stay the first member, as error_exit casts the manager's address to an ErrorExit.
  jpeg_error_mgr mgr;
  jmp_buf back;
  char text[JMSG_LENGTH_MAX];
};

void error_exit(j_common_ptr c)
{
  ErrorExit *e = reinterpret_cast<ErrorExit *>(c->err);
  (*c->err->format_message)(c, e->text);
  // libjpeg does not expect this handler to return, so it jumps out.
  longjmp(e->back, 1);
}

// Only plain data lives across the setjmp: samples and the output buffer come in ready.
bool compress(const uint8_t *samples, int w, int h, int comps, J_COLOR_SPACE in, J_COLOR_SPACE stored, bool adobe,
              const JpegOptions &o, unsigned char **mem, unsigned long *size, char *why)
{
  jpeg_compress_struct c;
  ErrorExit e;
  c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = error_exit;
  e.text[0] = 0;
  // Set before jpeg_create_compress because that call can already report an error.
  if (setjmp(e.back))
  {
    jpeg_destroy_compress(&c);
    // The message is copied out because e ends with this call.
    snprintf(why, JMSG_LENGTH_MAX, "%s", e.text);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, mem, size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = comps;
  c.in_color_space = in;
  // Reads in_color_space to choose its defaults, so that field has to be set first.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  // Comes after jpeg_set_colorspace, which sets this flag itself and would undo the choice.
  c.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&c, o.quality, TRUE);
  // For YCbCr, libjpeg by default stores colour at half resolution both ways; factors of 1 keep it
  // full.
  if (o.fullChroma)
    for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height)
  {
    JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(c.next_scanline) * size_t(w) * size_t(comps));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}
} // namespace

bool jpeg_bytes(const Picture &pic, const JpegOptions &o, Bytes &out, std::string *err)
{
  out.clear();
  if (pic.w <= 0 || pic.h <= 0 || pic.w > 65500 || pic.h > 65500)
  {
    if (err) *err = "width and height must be 1 to 65500";
    return false;
  }
  // Succeeds with no bytes at all, so write_jpeg goes on to write an empty file.
  if (o.broken == JpegBroken::Empty) return true;

  int comps = 3;
  J_COLOR_SPACE in = JCS_RGB, stored = JCS_YCbCr;
  switch (o.kind)
  {
    case JpegKind::Rgb:
      break;
    case JpegKind::Grey:
      comps = 1, in = stored = JCS_GRAYSCALE;
      break;
    case JpegKind::TwoComponents:
      comps = 2, in = stored = JCS_UNKNOWN;
      break;
    case JpegKind::Cmyk:
    case JpegKind::CmykNoAdobe:
      comps = 4, in = stored = JCS_CMYK;
      break;
  }
  std::vector<uint8_t> samples(size_t(pic.w) * size_t(pic.h) * size_t(comps));
  for (size_t i = 0, n = size_t(pic.w) * size_t(pic.h); i < n; i++)
  {
    const uint8_t *p = &pic.rgba[i * 4];
    uint8_t *s = &samples[i * size_t(comps)];
    // A plain integer average: 10, 20 and 31 give 20.
    const uint8_t grey = uint8_t((p[0] + p[1] + p[2]) / 3);
    if (comps == 1) s[0] = grey;
    if (comps == 2) s[0] = grey, s[1] = p[3];
    // With three components the alpha is dropped; with four, the RGBA bytes serve unconverted as
    // CMYK.
    if (comps >= 3) memcpy(s, p, size_t(comps));
  }

  // The Adobe marker is what tells a reader the four components are CMYK
  // rather than YCCK; libjpeg writes it for CMYK unless told not to.
  const bool adobe = o.kind == JpegKind::Cmyk;
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  char why[JMSG_LENGTH_MAX] = {};
  bool ok = compress(samples.data(), pic.w, pic.h, comps, in, stored, adobe, o, &mem, &size, why);
  if (ok) out.assign(mem, mem + size);
  free(mem);
  if (!ok)
  {
    if (err) *err = std::string("libjpeg: ") + why;
    return false;
  }

  if (o.broken == JpegBroken::WrongMagic) out[0] = 0x00, out[1] = 0x00;
  if (o.broken == JpegBroken::CutData)
  {
    // The start-of-scan marker, then its header: cut halfway through what follows.
    size_t sos = 2;
    while (sos + 3 < out.size() && !(out[sos] == 0xFF && out[sos + 1] == 0xDA)) sos++;
    // The header's length has its high byte first and counts its own two bytes: with 0x00, 0x0C
    // the scan data starts 14 bytes after the marker's first byte. Of 100 bytes from there on, 50
    // stay.
    const size_t data = sos + 2 + (size_t(out[sos + 2]) << 8 | out[sos + 3]);
    out.resize(data + (out.size() - data) / 2);
  }
  return true;
}

bool write_jpeg(const std::string &path, const Picture &pic, const JpegOptions &o, std::string *err)
{
  Bytes b;
  // The file is not touched when encoding fails.
  return jpeg_bytes(pic, o, b, err) && write_output_file(path, b, err);
}
} // namespace testsupport
