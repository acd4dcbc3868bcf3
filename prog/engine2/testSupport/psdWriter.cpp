// The PSD writer: the 26-byte header, the three length-prefixed sections, the
// compression word and the channel planes.
#include <testSupport/psdWriter.h>

#include <map>
#include <string.h>

namespace testsupport
{
namespace
{
// Builds a PSD document in memory from a picture, with its numbers written high byte first.
// psd_bytes checks the options, then for an indexed document gathers the palette, because the
// section that holds it comes before the pixels. It appends header, sections and channel planes to
// one buffer; row_of builds each row from the values the sample lambda returns. With o.rle a table
// of row lengths is reserved ahead of the rows and filled in as they are packed. write_psd sends
// the finished buffer to a file.
void be16(Bytes &b, uint32_t v)
{
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void be32(Bytes &b, uint32_t v)
{
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}
// Overwrites two bytes that must already exist; it fills the reserved row-length table, where be16
// could only append.
void put_be16(Bytes &b, size_t at, uint32_t v)
{
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
bool fail(std::string *err, const char *why)
{
  if (err) *err = why;
  return false;
}

// PackBits: repeat packets for three or more equal bytes, literal packets
// otherwise, 128 bytes at most either way.
Bytes packbits(const uint8_t *p, size_t n)
{
  Bytes out;
  size_t i = 0;
  while (i < n)
  {
    size_t run = 1;
    while (i + run < n && run < 128 && p[i + run] == p[i]) run++;
    if (run >= 3)
    {
      // The count byte is 1 - run as a signed value: a run of 3 gives -2 (0xFE), and the longest,
      // 128, gives -127 (0x81).
      out.push_back(uint8_t(int8_t(1 - int(run))));
      out.push_back(p[i]);
      i += run;
      continue;
    }
    size_t lit = 0;
    while (i + lit < n && lit < 128)
    {
      // Stops the literal where three equal bytes begin, so the next round packs them as a run. At
      // lit 0 this cannot hit, since run was below 3, so i moves on every time.
      if (i + lit + 2 < n && p[i + lit] == p[i + lit + 1] && p[i + lit] == p[i + lit + 2]) break;
      lit++;
    }
    out.push_back(uint8_t(lit - 1));
    out.insert(out.end(), p + i, p + i + lit);
    i += lit;
  }
  return out;
}
} // namespace

bool psd_bytes(const Picture &pic, const PsdOptions &o, Bytes &out, std::string *err)
{
  // Zero or a negative count picks the default: three channels for mode 3, otherwise one.
  const int channels = o.channels > 0 ? o.channels : (o.mode == 3 ? 3 : 1);
  if (channels > 56) return fail(err, "at most 56 channels");
  if (o.depth != 8 && o.depth != 16) return fail(err, "depth must be 8 or 16");
  if (pic.w <= 0 || pic.h <= 0) return fail(err, "empty picture");
  if (o.mode == 2 && o.depth != 8) return fail(err, "indexed documents take 8 bits");

  std::vector<uint32_t> colours;
  std::map<uint32_t, uint8_t> index;
  if (o.mode == 2)
    for (int y = 0; y < pic.h; y++)
      for (int x = 0; x < pic.w; x++)
      {
        const uint8_t *p = pic.at(x, y);
        // Alpha is left out of the key, so pixels that differ only in alpha share one palette
        // entry.
        uint32_t c = p[0] | p[1] << 8 | p[2] << 16;
        if (index.count(c)) continue;
        if (colours.size() == 256) return fail(err, "more than 256 colours for an indexed document");
        // The index is the size before the push: the first colour gets 0 and the 256th gets 255,
        // which still fits a byte.
        index[c] = uint8_t(colours.size());
        colours.push_back(c);
      }

  auto sample = [&](int c, int x, int y) -> uint8_t
  {
    const uint8_t *p = pic.at(x, y);
    if (o.mode == 3 && c < 4) return p[c];
    if (o.mode != 3 && c == 1) return p[3];
    if (o.mode != 3 && c == 0)
    {
      if (o.mode == 2) return index[uint32_t(p[0] | p[1] << 8 | p[2] << 16)];
      return uint8_t((p[0] + p[1] + p[2]) / 3);
    }
    // Channels past colour and alpha get a made-up gradient: in mode 3, channel 5 has k = 1, so
    // the pixel at x 2, y 3 is 2 + 3 + 37 = 42.
    const int k = c - (o.mode == 3 ? 4 : 2);
    return uint8_t(x + y + 37 * k);
  };

  out.clear();
  const char *sig = o.broken == PsdBroken::WrongSignature ? "8BPX" : "8BPS";
  out.insert(out.end(), sig, sig + 4);
  be16(out, o.broken == PsdBroken::WrongVersion ? 2 : 1);
  out.insert(out.end(), 6, 0);
  be16(out, uint32_t(channels));
  be32(out, uint32_t(pic.h));
  be32(out, uint32_t(pic.w));
  be16(out, uint32_t(o.depth));
  be16(out, uint32_t(o.mode));

  Bytes mode = o.modeData;
  if (o.mode == 2)
  {
    // The palette replaces o.modeData and is planar: colour 0x332211 at index 5 puts 0x11 at 5,
    // 0x22 at 261 and 0x33 at 517.
    mode.assign(768, 0);
    for (size_t i = 0; i < colours.size(); i++)
      for (int k = 0; k < 3; k++) mode[256 * k + i] = uint8_t(colours[i] >> (8 * k));
  }
  be32(out, uint32_t(mode.size()));
  out.insert(out.end(), mode.begin(), mode.end());
  be32(out, uint32_t(o.resources.size()));
  out.insert(out.end(), o.resources.begin(), o.resources.end());
  be32(out, uint32_t(o.layers.size()));
  out.insert(out.end(), o.layers.begin(), o.layers.end());
  be16(out, o.rle ? 1 : 0);
  const size_t imageStart = out.size();

  const int bps = o.depth / 8;
  const size_t rowBytes = size_t(pic.w) * size_t(bps);
  auto row_of = [&](int c, int y)
  {
    Bytes row(rowBytes);
    for (int x = 0; x < pic.w; x++)
    {
      uint8_t v = sample(c, x, y);
      // At 16 bits both bytes take the same value, so 0x80 becomes 0x8080 and 255 becomes the full
      // 65535.
      for (int k = 0; k < bps; k++) row[size_t(x) * bps + k] = v;
    }
    return row;
  };

  if (!o.rle)
  {
    for (int c = 0; c < channels; c++)
      for (int y = 0; y < pic.h; y++)
      {
        Bytes row = row_of(c, y);
        out.insert(out.end(), row.begin(), row.end());
      }
  }
  else
  {
    const size_t table = out.size();
    out.resize(table + 2 * size_t(channels) * size_t(pic.h), 0);
    for (int c = 0; c < channels; c++)
      for (int y = 0; y < pic.h; y++)
      {
        Bytes row = row_of(c, y);
        const bool first = c == 0 && y == 0;
        // The broken row is packed one byte longer, so its last packet reaches past the row.
        if (first && o.broken == PsdBroken::RunPastRow) row.push_back(row.back());
        Bytes packed = packbits(row.data(), row.size());
        uint32_t len = uint32_t(packed.size()) + (first && o.broken == PsdBroken::RowLengthOff ? 1 : 0);
        if (len > 0xFFFF) return fail(err, "a packed row longer than 65535 bytes");
        // Entries run channel by channel, then row by row: with 10 rows, channel 1 row 2 is entry
        // 12.
        put_be16(out, table + 2 * (size_t(c) * size_t(pic.h) + size_t(y)), len);
        out.insert(out.end(), packed.begin(), packed.end());
      }
  }
  // Halves only what follows the compression word; the header and sections stay whole.
  if (o.broken == PsdBroken::CutImageData) out.resize(imageStart + (out.size() - imageStart) / 2);
  return true;
}

bool write_psd(const std::string &path, const Picture &pic, const PsdOptions &o, std::string *err)
{
  Bytes b;
  return psd_bytes(pic, o, b, err) && write_output_file(path, b, err);
}
} // namespace testsupport
