// The demo launcher's image from its sources (see demoImage.h).
#include "demoImage.h"

#include <testSupport/ddsxWriter.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/picture.h>
#include <testSupport/texAtlasWriter.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace demo_image
{
// Builds the image in memory: image_files gathers pairs of name and content, and image_bytes has
// them packed. The demo files are read first and their texts kept, because the characters found in
// them decide what both fonts must hold. The atlas is drawn in code and needs no source file. The
// first source that fails ends the build with false.
const char SHADER_DUMP_NAME[] = "dorovi/gamegl.ps20.shdump.bin";
const char NORMAL_FONT[] = "dorovi/fonts/normal.bin", TITLE_FONT[] = "dorovi/fonts/title.bin";
const char ATLAS[] = "dorovi/ui/demo.ta.bin";
// The null pointer ends the list, so a loop over it needs no count. The names are those of the
// entries in atlas_file.
const char *const PICTURES[] = {"logo", "bullet", nullptr};

namespace
{
const int ATLAS_SIZE = 64;

// An empty file counts as read: copying no characters marks s as failed, not in. A caller that
// needs content has to test for it.
bool read_file(const std::string &path, std::string &out)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return bool(in) || in.eof();
}

std::string as_text(const testsupport::Bytes &b)
{
  return std::string(b.begin(), b.end());
}

// One font file of DejaVu Sans at `pix_ht` pixels, every character stored.
bool font_file(const std::string &ttf, const char *name, int pix_ht, int atlas, const std::u32string &chars, std::string &out,
               std::string *err)
{
  testsupport::FontDumpWriter w;
  testsupport::FontDumpFont f;
  if (!testsupport::rasterise_font(w, f, name, ttf, std::string(name) + ".ttf", pix_ht, chars, U"", atlas))
  {
    if (err)
      *err = "cannot rasterise " + ttf + " at " + std::to_string(pix_ht) + " pixels into " + std::to_string(atlas) + " texels";
    return false;
  }
  w.fonts.push_back(std::move(f));
  out = as_text(w.save());
  return true;
}

// The atlas texture: a logo (a ring around a bar, in the caption's blue) and
// a bullet (a green disc), drawn here, on transparent texels.
testsupport::Picture atlas_picture()
{
  testsupport::Picture p(ATLAS_SIZE, ATLAS_SIZE);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 48; x++)
    {
      // Adding 0.5 measures from the texel's centre, which keeps the shape symmetric: x = 0 gives
      // dx = -23.5 and x = 47 gives 23.5. The bar reaches a radius of about 12, well inside the
      // ring's inner 17, so the order of the two tests doesn't matter.
      const double dx = x + 0.5 - 24, dy = y + 0.5 - 24, r = std::sqrt(dx * dx + dy * dy);
      if (r >= 17 && r <= 23)
        p.set(x, y, 0x1E, 0x32, 0x50);
      else if (std::fabs(dx) <= 3 && std::fabs(dy) <= 12)
        p.set(x, y, 0x2E, 0x8B, 0x57);
    }
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
    {
      const double dx = x + 0.5 - 8, dy = y + 0.5 - 8;
      // A radius of 7 leaves the outermost texels of the 16 x 16 cell transparent: at x = 0, dx is
      // -7.5 and its square 56.25 is over 49. The shift by 48 puts the disc beside the logo.
      if (dx * dx + dy * dy <= 49) p.set(48 + x, y, 0x2E, 0x8B, 0x57);
    }
  return p;
}

std::string atlas_file()
{
  const testsupport::Picture pic = atlas_picture();
  testsupport::DdsxDesc d;
  d.w = d.h = uint16_t(ATLAS_SIZE);
  // A8R8G8B8: B, G, R, A in memory.
  testsupport::Bytes level;
  for (size_t i = 0; i < pic.rgba.size(); i += 4)
    level.insert(level.end(), {pic.rgba[i + 2], pic.rgba[i + 1], pic.rgba[i], pic.rgba[i + 3]});
  const testsupport::Bytes ddsx = testsupport::write_ddsx(d, testsupport::ddsx_body(d, {level}));
  testsupport::AtlasTex tex;
  tex.name = "demo";
  tex.wd = tex.ht = float(ATLAS_SIZE);
  // These rectangles repeat the places where atlas_picture draws; move a shape there and its entry
  // has to follow.
  tex.entries.push_back({"logo", 0, 0, 48, 48});
  tex.entries.push_back({"bullet", 48, 0, 16, 16});
  return as_text(testsupport::ta_bin_bytes(testsupport::atlas_blk({tex}), ddsx));
}
} // namespace

const std::vector<std::string> &demo_files()
{
  static const std::vector<std::string> files = {"script.nut",         "gui.blk",  "css.css",
                                                 "app_properties.blk", "main.csv", "fonts.blk"};
  return files;
}

std::u32string font_characters()
{
  std::u32string s;
  for (char32_t c = 32; c < 127; c++) s += c;
  // Ё (0x401) and ё (0x451) lie outside the run from А to я, so the range is stretched to take in
  // both.
  for (char32_t c = 0x401; c <= 0x451; c++) s += c;
  return s;
}

std::u32string font_characters(const std::vector<std::string> &texts)
{
  std::u32string s = font_characters();
  for (const std::string &t : texts)
    for (size_t i = 0; i < t.size();)
    {
      const unsigned char b = (unsigned char)t[i];
      // The lead byte's high bits tell the length of the sequence; 0 marks a byte that cannot
      // start one. For "→" (E2 86 92) the length is 3, the mask 0x0F leaves 2, and two rounds of
      // six bits make 0x86 and then 0x2192.
      const int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
      // ASCII is passed over here because the set already holds its printable part. The length
      // test keeps a sequence cut off by the end of the text from being read past it.
      if (len < 2 || i + len > t.size())
      {
        i++;
        continue;
      }
      char32_t c = b & (0x7F >> len);
      bool ok = true;
      for (int k = 1; k < len; k++)
      {
        const unsigned char n = (unsigned char)t[i + k];
        ok = ok && (n & 0xC0) == 0x80;
        c = (c << 6) | (n & 0x3F);
      }
      // A broken sequence costs only its first byte, so a valid character that begins inside it is
      // still found.
      i += ok ? len : 1;
      if (ok && s.find(c) == std::u32string::npos) s += c;
    }
  return s;
}

// out is emptied first and filled as the sources are read, so after a failure it may hold the
// first part of the files. Use it only when the result is true.
bool image_files(const Sources &src, std::vector<testsupport::VromfsFile> &out, std::string *err)
{
  out.clear();
  std::vector<std::string> texts;
  for (const std::string &name : demo_files())
  {
    std::string text;
    if (!read_file(src.demoDir + "/" + name, text))
    {
      if (err) *err = "cannot read " + src.demoDir + "/" + name;
      return false;
    }
    out.push_back({"dorovi/" + name, text});
    texts.push_back(text);
  }
  for (const char *page : {"webui.html", "launcher-status.html"})
  {
    std::string text;
    // An empty page is refused here, while an empty demo file is accepted above.
    if (!read_file(src.resDir + "/" + page, text) || text.empty())
    {
      if (err) *err = "cannot read the status page " + src.resDir + "/" + page;
      return false;
    }
    out.push_back({std::string("dorovi/") + page, text});
  }
  out.push_back({"dorovi/version.txt", src.version + "\n"});

  testsupport::Bytes dump;
  if (!testsupport::build_gui_shader_dump(dump, err)) return false;
  out.push_back({SHADER_DUMP_NAME, as_text(dump)});

  const std::string ttf = src.ttf.empty() ? testsupport::DEJAVU_SANS_TTF : src.ttf;
  // Whatever the demo's texts and script can show, beyond ASCII and Cyrillic.
  const std::u32string chars = font_characters(texts);
  std::string normal, title;
  // Both fonts get the same characters, so a text can be shown in either.
  if (!font_file(ttf, "normal", 18, 512, chars, normal, err) || !font_file(ttf, "title", 30, 512, chars, title, err))
    return false;
  out.push_back({NORMAL_FONT, normal});
  out.push_back({TITLE_FONT, title});
  out.push_back({ATLAS, atlas_file()});
  return true;
}

// out is assigned only once every file is there; on failure it keeps what it held.
bool image_bytes(const Sources &src, testsupport::Bytes &out, std::string *err)
{
  std::vector<testsupport::VromfsFile> files;
  if (!image_files(src, files, err)) return false;
  out = testsupport::VromfsWriter(std::move(files)).image();
  return true;
}
} // namespace demo_image
