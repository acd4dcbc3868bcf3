// mkContent: writes content files with the test kit's writers.
//
//   mkContent picture <out.tga|.psd|.jpg> <w> <h> [key=value...]
//   mkContent picture <out.tga|.psd|.jpg> from=<picture file> [key=value...]
//   mkContent dxp <out.dxp.bin> <name>=<file.ddsx>... [--hq <base>=<file.ddsx>]...
//                 [--cache-image <image> <pack path>]
//   mkContent grp <out.grp> <class id>:<name>=<file>... [--refs <name>=<ref>[,<ref>...]]...
//                 [--cache-image <image> <pack path>]
//   mkContent fxblob <out> <item>...
//   mkContent fxrec <out> <class name> <blob file>
//   mkContent texrec <out> name=<managed texture name> | ddsx=<file.ddsx>
//   mkContent tabin <out.ta.bin> <description.blk> <texture.ddsx>
//   mkContent ddsx <out.ddsx> <w> <h> [key=value...]
//   mkContent ddsx <out.ddsx> from=<picture file> [key=value...]
//   mkContent shdump [shdump's arguments] (the builder's own syntax and exit codes)
//   mkContent guishdump <out.shdump.bin> (the kit's GUI shader dump)
//
// Picture keys: seed, block, alpha, grey, colours (the made picture), or
// from= a picture stb_image reads (PNG, TGA, JPEG, PSD, BMP); for TGA
// type, bits, mapbits, topdown, rtl; for PSD mode, channels, depth, rle; for
// JPEG kind (rgb, grey, two, cmyk, cmyk-noadobe), quality. DDSx keys: the
// made picture's keys, format (argb, dxt1, dxt5), levels (0 for the whole
// chain down to 1x1), pack (none, zlib, lzma). Exit status 0 on success, 1
// when a file cannot be made, 2 for a wrong command line. A grp resource is
// a real and a game resource of one name whose data record is the file's
// bytes; its class id is decimal or 0x-prefixed hex, and --refs gives the
// game resource its references by name ("" for a reference to nothing).
// fxblob items, written in order as little-endian words: i:<int>, f:<float>,
// ver:<n>, ref:<n>, cubic:<c0>,<c1>,<c2>,<c3>, const:<v>,
// seg:<n>/<breakpoints,...>/<coefficients,...>, emitter:<radius>,<height>,
// <width>,<depth>,<volume 0|1>,<second 0|1>,<geometry>, sphere:<x>,<y>,<z>,<r>.
// fxrec makes an effect record of a class over a blob file, texrec a
// texture record (both the data of a grp resource).
#include <testSupport/ddsxWriter.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/jpegWriter.h>
#include <testSupport/picture.h>
#include <testSupport/psdWriter.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/texAtlasWriter.h>
#include <testSupport/tgaWriter.h>
#include <testSupport/vromfsWriter.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

#include <fstream>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
using Args = std::vector<std::string>;

// Returns the exit status, so a command can report and leave in one statement.
int usage(const char *why)
{
  fprintf(stderr, "mkContent: %s\n(see the head of mkContent.cpp for the commands)\n", why);
  return 2;
}

int failed(const std::string &what, const std::string &err)
{
  fprintf(stderr, "mkContent: %s: %s\n", what.c_str(), err.c_str());
  return 1;
}

// Returns false when the file cannot be opened. An empty file succeeds and leaves out empty, as
// assign replaces what it held.
bool read_whole(const std::string &path, Bytes &out)
{
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool ends_with(const std::string &s, const char *tail)
{
  size_t n = strlen(tail);
  // The length is tested first, so the pointer cannot fall before the start of a short name. Case
  // is ignored: "A.TGA" ends with ".tga".
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// A picture file as stb_image reads it, as RGBA.
bool read_picture(const std::string &path, Picture &pic, std::string &err)
{
  int w = 0, h = 0, comp = 0;
  // The 4 asks for four channels whatever the file holds, so p has w * h * 4 bytes; comp receives
  // the file's own channel count and is not used.
  unsigned char *p = stbi_load(path.c_str(), &w, &h, &comp, 4);
  if (!p)
  {
    err = stbi_failure_reason() ? stbi_failure_reason() : "cannot read";
    return false;
  }
  pic = Picture(w, h);
  // The length comes from the new picture, so this relies on Picture(w, h) holding four bytes a
  // pixel, the same as the decoded buffer.
  memcpy(pic.rgba.data(), p, pic.rgba.size());
  stbi_image_free(p);
  return true;
}

int cmd_picture(const Args &a)
{
  // from= stands in place of both the width and the height, so the keys start at argument 2
  // instead of 3.
  const bool from = a.size() >= 2 && a[1].rfind("from=", 0) == 0;
  if (a.size() < (from ? 2 : 3)) return usage("picture needs <out> <w> <h>, or <out> from=<file>");
  const std::string out = a[0];
  Picture source;
  std::string err;
  if (from && !read_picture(a[1].substr(5), source, err)) return failed(a[1].substr(5), err);
  // atoi gives 0 for text that is not a number, which the next test then refuses.
  const int w = from ? source.w : atoi(a[1].c_str()), h = from ? source.h : atoi(a[2].c_str());
  if (w <= 0 || h <= 0) return usage("width and height must be positive");
  std::map<std::string, std::string> kv;
  for (size_t i = from ? 2 : 3; i < a.size(); i++)
  {
    size_t eq = a[i].find('=');
    if (eq == std::string::npos) return usage(("not key=value: " + a[i]).c_str());
    // The split is at the first '=', so a value may hold more of them. A key given twice keeps its
    // last value.
    kv[a[i].substr(0, eq)] = a[i].substr(eq + 1);
  }
  // Reading a key also takes it out of the map, so whatever is left once a format has read its
  // keys is unknown to it. Every key a format accepts must be read before its kv.empty() test, or
  // that key is refused. A value that is not a number counts as 0.
  auto num = [&](const char *k, int def)
  {
    auto it = kv.find(k);
    int v = it == kv.end() ? def : atoi(it->second.c_str());
    kv.erase(k);
    return v;
  };
  // These keys are read even when from= supplies the picture; they are then accepted but have no
  // effect.
  MadePictureOptions mo;
  mo.seed = uint32_t(num("seed", 1));
  mo.block = num("block", 4);
  mo.alpha = num("alpha", 0) != 0;
  mo.grey = num("grey", 0) != 0;
  mo.colours = num("colours", 0);
  // Captures by reference and runs only when a writer is called, so it sees the colour limit that
  // a format branch may set in mo after this line.
  auto picture = [&] { return from ? source : made_picture(w, h, mo); };

  bool ok = false;
  if (ends_with(out, ".tga"))
  {
    TgaOptions o;
    o.type = num("type", 2);
    // Clearing the bit of value 8 folds the run-length types 9, 10 and 11 onto 1, 2 and 3. Type 10
    // becomes 2 and defaults to 32 bits, type 11 becomes 3 and defaults to 8.
    o.bits = num("bits", (o.type & ~8) == 2 ? 32 : 8);
    o.mapBits = num("mapbits", 24);
    o.topDown = num("topdown", 0) != 0;
    o.rightToLeft = num("rtl", 0) != 0;
    // A colour-mapped file needs a limited set of colours, so a made picture gets at most 256
    // unless the caller chose a number.
    if ((o.type & ~8) == 1 && mo.colours == 0) mo.colours = 256;
    // Tested after the last key is read and before the writer runs, so a mistyped key leaves no
    // file behind.
    if (!kv.empty()) return usage(("unknown key " + kv.begin()->first).c_str());
    ok = write_tga(out, picture(), o, &err);
  }
  else if (ends_with(out, ".psd"))
  {
    PsdOptions o;
    o.mode = num("mode", 3);
    o.channels = num("channels", 0);
    o.depth = num("depth", 8);
    o.rle = num("rle", 0) != 0;
    // Mode 2 is the indexed one, with the same need for a limited set of colours as a
    // colour-mapped TGA.
    if (o.mode == 2 && mo.colours == 0) mo.colours = 256;
    if (!kv.empty()) return usage(("unknown key " + kv.begin()->first).c_str());
    ok = write_psd(out, picture(), o, &err);
  }
  else if (ends_with(out, ".jpg") || ends_with(out, ".jpeg"))
  {
    JpegOptions o;
    // The kind is text, so it cannot go through num; it has to be erased by hand or the test for
    // unknown keys would trip over it.
    std::string kind = kv.count("kind") ? kv["kind"] : "rgb";
    kv.erase("kind");
    static const std::map<std::string, JpegKind> kinds = {{"rgb", JpegKind::Rgb},
                                                          {"grey", JpegKind::Grey},
                                                          {"two", JpegKind::TwoComponents},
                                                          {"cmyk", JpegKind::Cmyk},
                                                          {"cmyk-noadobe", JpegKind::CmykNoAdobe}};
    // Checked first because at() throws for a kind that is not in the table.
    if (!kinds.count(kind)) return usage(("unknown JPEG kind " + kind).c_str());
    o.kind = kinds.at(kind);
    o.quality = num("quality", 95);
    if (!kv.empty()) return usage(("unknown key " + kv.begin()->first).c_str());
    ok = write_jpeg(out, picture(), o, &err);
  }
  else
    return usage("the picture's name must end in .tga, .psd, .jpg or .jpeg");
  return ok ? 0 : failed(out, err);
}

// Reads each texture while walking the arguments and writes only after the last one has passed, so
// a bad argument leaves no pack.
int cmd_dxp(const Args &a)
{
  if (a.size() < 2) return usage("dxp needs <out> and at least one <name>=<file.ddsx>");
  DxpPackWriter w;
  std::string image, packPath;
  for (size_t i = 1; i < a.size(); i++)
  {
    bool hq = false;
    if (a[i] == "--cache-image")
    {
      // The option needs two more arguments. They are stepped over here and the loop's own
      // increment passes the option itself; if it is given twice, the last one counts.
      if (i + 2 >= a.size()) return usage("--cache-image needs <image> <pack path>");
      image = a[i + 1];
      packPath = a[i + 2];
      i += 2;
      continue;
    }
    std::string arg = a[i];
    if (arg == "--hq")
    {
      if (++i >= a.size()) return usage("--hq needs <base>=<file.ddsx>");
      hq = true;
      arg = a[i];
    }
    // Splits at the last '=', so a name may contain one but a path may not: "a=b=c.ddsx" is the
    // name "a=b" and the file "c.ddsx".
    size_t eq = arg.rfind('=');
    if (eq == std::string::npos || eq == 0) return usage(("not <name>=<file.ddsx>: " + arg).c_str());
    Bytes ddsx;
    if (!read_whole(arg.substr(eq + 1), ddsx)) return failed(arg.substr(eq + 1), "cannot read");
    if (hq)
      w.addHqPart(arg.substr(0, eq), std::move(ddsx));
    else
      w.addDdsx(arg.substr(0, eq), std::move(ddsx));
  }
  std::string err;
  if (!w.write(a[0], DxpBroken::None, &err)) return failed(a[0], err);
  if (!image.empty())
  {
    VromfsWriter v;
    w.addHeaderCache(v, packPath);
    if (!write_output_file(image, v.image(), &err))
    {
      // The pack is already on disk at this point. It is removed so that a failed run does not
      // leave a pack without its cache image.
      remove(a[0].c_str());
      return failed(image, err);
    }
  }
  return 0;
}

// Collects resources and references separately and joins them by name after the loop, so --refs
// may stand before or after the resource it belongs to.
int cmd_grp(const Args &a)
{
  if (a.size() < 2) return usage("grp needs <out> and at least one <class id>:<name>=<file>");
  struct Res
  {
    uint32_t classId;
    std::string name;
    Bytes data;
  };
  std::vector<Res> list;
  std::map<std::string, std::vector<std::string>> refs;
  std::string image, packPath;
  for (size_t i = 1; i < a.size(); i++)
  {
    if (a[i] == "--cache-image")
    {
      if (i + 2 >= a.size()) return usage("--cache-image needs <image> <pack path>");
      image = a[i + 1];
      packPath = a[i + 2];
      i += 2;
      continue;
    }
    if (a[i] == "--refs")
    {
      if (++i >= a.size()) return usage("--refs needs <name>=<ref>[,<ref>...]");
      const size_t eq = a[i].find('=');
      if (eq == std::string::npos || eq == 0) return usage(("not <name>=<refs>: " + a[i]).c_str());
      // A second --refs for the same name adds to the first one's list.
      std::vector<std::string> &r = refs[a[i].substr(0, eq)];
      // Cuts at each comma and keeps empty pieces, since an empty reference has a meaning: "a,,b"
      // gives "a", "" and "b", and nothing after the '=' gives a single "".
      for (size_t from = eq + 1;;)
      {
        const size_t comma = a[i].find(',', from);
        r.push_back(a[i].substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      continue;
    }
    // The '=' is looked for only after the colon. Without a colon the search starts at 0, and its
    // result does not matter because the next test refuses the argument.
    const size_t colon = a[i].find(':'), eq = a[i].find('=', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || colon == 0 || eq == std::string::npos || eq == colon + 1)
      return usage(("not <class id>:<name>=<file>: " + a[i]).c_str());
    char *end = nullptr;
    const std::string cls = a[i].substr(0, colon);
    const unsigned long id = strtoul(cls.c_str(), &end, 0);
    // A character left at end means the id was not wholly a number. Zero is refused too, as is a
    // value that would not fit the 32-bit field.
    if (*end || id == 0 || id > 0xFFFFFFFFul) return usage(("not a class id: " + cls).c_str());
    Res r{uint32_t(id), a[i].substr(colon + 1, eq - colon - 1), {}};
    if (!read_whole(a[i].substr(eq + 1), r.data)) return failed(a[i].substr(eq + 1), "cannot read");
    list.push_back(std::move(r));
  }
  if (list.empty()) return usage("grp needs at least one <class id>:<name>=<file>");
  GrpPackWriter w;
  for (const Res &r : list)
  {
    auto it = refs.find(r.name);
    w.addRes(r.name, r.classId, string_of(r.data), it == refs.end() ? std::vector<std::string>{} : it->second);
    // References are erased once used, so those left over name no resource in the pack. If two
    // resources share a name, the first takes the references and the second gets none.
    if (it != refs.end()) refs.erase(it);
  }
  // Checked before the pack is written, so a misspelt name in --refs makes no file.
  if (!refs.empty()) return usage(("--refs for a resource not in the pack: " + refs.begin()->first).c_str());
  std::string err;
  if (!w.write(a[0], &err)) return failed(a[0], err);
  if (!image.empty())
  {
    VromfsWriter v;
    w.addHeaderCache(v, packPath);
    if (!write_output_file(image, v.image(), &err))
    {
      remove(a[0].c_str());
      return failed(image, err);
    }
  }
  return 0;
}

// Both inputs are read before the output is touched, so an unreadable one leaves no new file.
int cmd_tabin(const Args &a)
{
  if (a.size() != 3) return usage("tabin needs <out> <description.blk> <texture.ddsx>");
  Bytes desc, ddsx;
  if (!read_whole(a[1], desc)) return failed(a[1], "cannot read");
  if (!read_whole(a[2], ddsx)) return failed(a[2], "cannot read");
  std::string err;
  return write_ta_bin(a[0], string_of(desc), ddsx, TaBinBroken::None, &err) ? 0 : failed(a[0], err);
}

// Halves a picture by averaging 2×2 pixels (an odd edge repeats its last pixel).
Picture half(const Picture &p)
{
  // Sides are halved rounding down but never below 1: 5×3 becomes 2×1, and 1×8 becomes 1×4. This
  // lets a long thin picture go on shrinking down to 1×1.
  Picture q(std::max(p.w / 2, 1), std::max(p.h / 2, 1));
  for (int y = 0; y < q.h; y++)
    for (int x = 0; x < q.w; x++)
      for (int c = 0; c < 4; c++)
      {
        int s = 0;
        // The clamp takes effect only for a side of 1, whose single pixel is then counted twice;
        // the sum thus always has four samples.
        for (int dy = 0; dy < 2; dy++)
          for (int dx = 0; dx < 2; dx++) s += p.at(std::min(2 * x + dx, p.w - 1), std::min(2 * y + dy, p.h - 1))[c];
        // Adding 2 rounds to the nearest value: a sum of 6 gives 2. The largest sum, 1020, gives
        // 255, so the cast loses nothing.
        q.at(x, y)[c] = uint8_t((s + 2) / 4);
      }
  return q;
}

// One level as the format stores it: B, G, R, A bytes, or DXT blocks row by row.
Bytes level_data(const Picture &p, uint32_t format)
{
  Bytes out;
  // 21 is the number cmd_ddsx sets for argb; any other format is packed into blocks below.
  if (format == 21)
  {
    for (size_t i = 0; i < p.rgba.size(); i += 4) out.insert(out.end(), {p.rgba[i + 2], p.rgba[i + 1], p.rgba[i], p.rgba[i + 3]});
    return out;
  }
  const bool alpha = format == DDSX_DXT5;
  // Block counts are rounded up, so a partly covered block at the edge is still written: a width
  // of 5 takes 2 blocks.
  for (int by = 0; by < std::max((p.h + 3) / 4, 1); by++)
    for (int bx = 0; bx < std::max((p.w + 3) / 4, 1); bx++)
    {
      unsigned char block[64], packed[16];
      // k walks the 4×4 block row by row, k % 4 being the column and k / 4 the row. Past the edge
      // the last pixel is repeated: at a width of 5 the second block reads column 4 four times.
      for (int k = 0; k < 16; k++)
        memcpy(block + 4 * k, p.at(std::min(bx * 4 + k % 4, p.w - 1), std::min(by * 4 + k / 4, p.h - 1)), 4);
      // The buffer has room for a 16-byte DXT5 block; DXT1 fills only the first 8 bytes, and only
      // those are appended.
      stb_compress_dxt_block(packed, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
      out.insert(out.end(), packed, packed + (alpha ? 16 : 8));
    }
  return out;
}

// Works in three steps: read the picture and keys, fill the description from them, then build the
// levels from the largest down and write them as one file.
int cmd_ddsx(const Args &a)
{
  const bool from = a.size() >= 2 && a[1].rfind("from=", 0) == 0;
  if (a.size() < (from ? 2 : 3)) return usage("ddsx needs <out> <w> <h>, or <out> from=<file>");
  Picture pic;
  std::string err;
  if (from && !read_picture(a[1].substr(5), pic, err)) return failed(a[1].substr(5), err);
  std::map<std::string, std::string> kv;
  for (size_t i = from ? 2 : 3; i < a.size(); i++)
  {
    size_t eq = a[i].find('=');
    if (eq == std::string::npos) return usage(("not key=value: " + a[i]).c_str());
    kv[a[i].substr(0, eq)] = a[i].substr(eq + 1);
  }
  // Like num in cmd_picture, but returns text. The value is copied before the erase, which would
  // leave the iterator invalid.
  auto take = [&](const char *k, const char *def)
  {
    auto it = kv.find(k);
    std::string v = it == kv.end() ? def : it->second;
    if (it != kv.end()) kv.erase(it);
    return v;
  };
  MadePictureOptions mo;
  mo.seed = uint32_t(atoi(take("seed", "1").c_str()));
  mo.block = atoi(take("block", "4").c_str());
  mo.alpha = atoi(take("alpha", "0").c_str()) != 0;
  mo.grey = atoi(take("grey", "0").c_str()) != 0;
  mo.colours = atoi(take("colours", "0").c_str());
  const std::string format = take("format", "argb"), packing = take("pack", "none");
  int levels = atoi(take("levels", "1").c_str());
  // All the keys have been taken by now, so anything left is unknown. With from= the made
  // picture's keys are accepted and ignored.
  if (!kv.empty()) return usage(("unknown key " + kv.begin()->first).c_str());
  if (!from)
  {
    const int w = atoi(a[1].c_str()), h = atoi(a[2].c_str());
    if (w <= 0 || h <= 0) return usage("width and height must be positive");
    pic = made_picture(w, h, mo);
  }
  // Must come before the 16-bit casts below, where a side of 65536 would turn into 0.
  if (pic.w > 65535 || pic.h > 65535) return usage("a DDSx texture is at most 65535 pixels a side");

  DdsxDesc d;
  d.w = uint16_t(pic.w), d.h = uint16_t(pic.h);
  // The block shifts agree with level_data: 1 << 3 is the 8 bytes of a DXT1 block, 1 << 4 the 16
  // of a DXT5 one.
  if (format == "argb")
    d.format = 21, d.bitsPerPixel = 32;
  else if (format == "dxt1")
    d.format = DDSX_DXT1, d.bitsPerPixel = 0, d.blockShift = 3;
  else if (format == "dxt5")
    d.format = DDSX_DXT5, d.bitsPerPixel = 0, d.blockShift = 4;
  else
    return usage(("unknown DDSx format " + format).c_str());
  if (packing == "zlib")
    d.pack = DdsxPack::zlib;
  else if (packing == "lzma")
    d.pack = DdsxPack::lzma;
  else if (packing != "none")
    return usage(("unknown packing " + packing).c_str());
  // Counts the levels down to 1×1, the longer side deciding: 8×4 stops at chain = 4, for 8×4, 4×2,
  // 2×1 and 1×1.
  int chain = 1;
  while ((pic.w >> chain) || (pic.h >> chain)) chain++;
  // Zero, a negative number or more levels than the picture can have all mean the whole chain.
  if (levels <= 0 || levels > chain) levels = chain;
  d.levels = uint8_t(levels);

  std::vector<Bytes> surfaces;
  // The picture is halved after its level is stored, so the first surface has full size. This
  // overwrites pic, which is why the width and height went into d beforehand.
  for (int l = 0; l < levels; l++, pic = half(pic)) surfaces.push_back(level_data(pic, d.format));
  return write_output_file(a[0], write_ddsx(d, ddsx_body(d, surfaces)), &err) ? 0 : failed(a[0], err);
}

// Ties a command's name to its function. The function gets the arguments after the name and
// returns the exit status.
struct Command
{
  const char *name;
  int (*run)(const Args &);
};

// The shader-dump builder keeps its own argument syntax.
int cmd_shdump(const Args &a)
{
  std::vector<char *> argv;
  // A writable array, because argv holds char * and a string literal is const.
  static char name[] = "shdump";
  argv.push_back(name);
  for (const std::string &s : a) argv.push_back(const_cast<char *>(s.c_str()));
  argv.push_back(nullptr);
  return shdump_main(int(a.size()) + 1, argv.data());
}

// Numbers separated by commas; false on anything else.
bool parse_floats(const std::string &s, std::vector<float> &out)
{
  out.clear();
  // An empty string is a valid empty list, so a caller that needs a certain number of values must
  // check the size itself.
  if (s.empty()) return true;
  for (size_t from = 0;;)
  {
    const size_t comma = s.find(',', from);
    const std::string one = s.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    char *end = nullptr;
    const float v = strtof(one.c_str(), &end);
    // An empty piece needs its own test: strtof stops at once on it and *end is then zero, as
    // after a good number. So "1,,2" is refused.
    if (one.empty() || *end) return false;
    out.push_back(v);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

bool parse_int(const std::string &s, int32_t &out)
{
  char *end = nullptr;
  const long v = strtol(s.c_str(), &end, 0);
  // The range joins the signed and the unsigned one, so a word can be written either way:
  // 0xFFFFFFFF and -1 both store -1. Base 0 above is what admits the hex form.
  if (s.empty() || *end || v < INT32_MIN || v > 0xFFFFFFFFl) return false;
  out = (int32_t)v;
  return true;
}

// Turns each item into words in the order given and keeps them in memory; the file is written only
// when all items have been accepted.
int cmd_fxblob(const Args &a)
{
  if (a.size() < 2) return usage("fxblob needs <out> and at least one item");
  FxBlobWriter w;
  for (size_t i = 1; i < a.size(); i++)
  {
    const size_t colon = a[i].find(':');
    if (colon == std::string::npos) return usage(("not <kind>:<value>: " + a[i]).c_str());
    const std::string kind = a[i].substr(0, colon), val = a[i].substr(colon + 1);
    std::vector<float> f;
    int32_t n = 0;
    bool ok = true;
    // The three integer kinds write the same word. In this chain the comma expression makes the
    // writer call and then yields true, and && reaches it only after the value has parsed with the
    // right count. A bad item therefore adds nothing and leaves ok false.
    if (kind == "i" || kind == "ver" || kind == "ref")
      ok = parse_int(val, n) && (w.i32(n), true);
    else if (kind == "f")
      ok = parse_floats(val, f) && f.size() == 1 && (w.f32(f[0]), true);
    else if (kind == "cubic")
      ok = parse_floats(val, f) && f.size() == 4 && (w.cubic(f[0], f[1], f[2], f[3]), true);
    else if (kind == "const")
      ok = parse_floats(val, f) && f.size() == 1 && (w.constant(f[0]), true);
    else if (kind == "emitter")
      ok =
          parse_floats(val, f) && f.size() == 7 && (w.emitter(f[0], f[1], f[2], f[3], f[4] != 0, f[5] != 0, (int32_t)f[6]), true);
    else if (kind == "sphere")
      ok = parse_floats(val, f) && f.size() == 4 && (w.visSphere(f[0], f[1], f[2], f[3]), true);
    else if (kind == "seg")
    {
      // Without a first slash s2 also stays npos, so a single test of s2 covers both slashes.
      const size_t s1 = val.find('/'), s2 = s1 == std::string::npos ? s1 : val.find('/', s1 + 1);
      std::vector<float> bp, cf;
      // All three parts are parsed before any word is written. Either list may be empty, as
      // parse_floats accepts an empty string.
      ok = s2 != std::string::npos && parse_int(val.substr(0, s1), n) && parse_floats(val.substr(s1 + 1, s2 - s1 - 1), bp) &&
           parse_floats(val.substr(s2 + 1), cf);
      if (ok)
      {
        // Written as -1, then n, the breakpoints and the coefficients. The lengths of the two
        // lists are not stored.
        w.i32(-1).i32(n);
        for (float b : bp) w.f32(b);
        for (float c : cf) w.f32(c);
      }
    }
    else
      return usage(("unknown fxblob item: " + kind).c_str());
    if (!ok) return usage(("bad fxblob item: " + a[i]).c_str());
  }
  std::string err;
  if (!write_output_file(a[0], w.data(), &err)) return failed(a[0], err);
  return 0;
}

int cmd_fxrec(const Args &a)
{
  if (a.size() != 3) return usage("fxrec needs <out> <class name> <blob file>");
  // Tested before the blob is read, so a bad class name is reported as a wrong command line even
  // if the file is missing too.
  if (a[1].empty() || a[1].size() > 0xFFFF) return usage("fxrec needs a class name of 1 to 65535 bytes");
  Bytes blob;
  if (!read_whole(a[2], blob)) return failed(a[2], "cannot read");
  std::string err;
  if (!write_output_file(a[0], fx_record(a[1], blob), &err)) return failed(a[0], err);
  return 0;
}

int cmd_texrec(const Args &a)
{
  if (a.size() != 2) return usage("texrec needs <out> and name=<texture> or ddsx=<file>");
  Bytes rec;
  // A bare "name=" fails the size test and ends in the usage message, whereas a bare "ddsx=" goes
  // on and fails as a file that cannot be read.
  if (a[1].rfind("name=", 0) == 0 && a[1].size() > 5)
    rec = tex_record_named(a[1].substr(5));
  else if (a[1].rfind("ddsx=", 0) == 0)
  {
    Bytes ddsx;
    if (!read_whole(a[1].substr(5), ddsx)) return failed(a[1].substr(5), "cannot read");
    rec = tex_record_ddsx(ddsx);
  }
  else
    return usage(("not name=<texture> or ddsx=<file>: " + a[1]).c_str());
  std::string err;
  if (!write_output_file(a[0], rec, &err)) return failed(a[0], err);
  return 0;
}

int cmd_guishdump(const Args &a)
{
  if (a.size() != 1) return usage("guishdump takes one output file");
  Bytes dump;
  std::string err;
  // The || stops at the first step that fails, so err holds the message of that step and nothing
  // is written without a dump.
  if (!build_gui_shader_dump(dump, &err) || !write_output_file(a[0], dump, &err)) return failed(a[0], err);
  return 0;
}

// main searches this table by exact name, so a new command needs an entry here as well as its
// function.
const Command commands[] = {
    {"ddsx", cmd_ddsx},     {"picture", cmd_picture},     {"dxp", cmd_dxp},       {"grp", cmd_grp},     {"tabin", cmd_tabin},
    {"shdump", cmd_shdump}, {"guishdump", cmd_guishdump}, {"fxblob", cmd_fxblob}, {"fxrec", cmd_fxrec}, {"texrec", cmd_texrec},
};
} // namespace

int main(int argc, char **argv)
{
  // Keeps argv[1] and argv + 2 below within the argument array.
  if (argc < 2) return usage("no command");
  for (const Command &c : commands)
    if (strcmp(argv[1], c.name) == 0) return c.run(Args(argv + 2, argv + argc));
  return usage((std::string("unknown command ") + argv[1]).c_str());
}
