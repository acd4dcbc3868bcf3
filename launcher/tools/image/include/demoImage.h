// The demo launcher's image "launcher.vromfs.bin", made from text and code:
// the files of launcher/demo, the GUI shader dump, DejaVu Sans rasterised
// into font dumps, an atlas of pictures drawn here, the launcher's status
// pages and "version.txt", all under "dorovi/".
#pragma once

#include <testSupport/bytes.h>
#include <testSupport/vromfsWriter.h>

#include <string>
#include <vector>

namespace demo_image
{
struct Sources
{
  std::string demoDir; // launcher/demo
  std::string resDir;  // the launcher's own files (its status pages)
  std::string ttf;     // the outline font; empty: DejaVu Sans
  std::string version = "1.0.0";
};

// The files of launcher/demo the image carries.
const std::vector<std::string> &demo_files();
// The name the shader dump goes under: the GL dump of the lowest level the
// GL driver offers, which the downward search of the levels finds. Image
// names are kept in lower case, as lookups are made.
extern const char SHADER_DUMP_NAME[];
// The fonts' files and names, and the atlas with its pictures.
extern const char NORMAL_FONT[], TITLE_FONT[], ATLAS[];
extern const char *const PICTURES[];
// The characters every font holds: printable ASCII and Cyrillic.
std::u32string font_characters();
// Those and every other character of the texts (UTF-8), once each: the
// image's fonts hold what any text of the demo's sources can show.
std::u32string font_characters(const std::vector<std::string> &texts);

// Every file of the image, names with their "dorovi/" prefix; false and the
// reason in `err` when a source is missing or cannot be made.
bool image_files(const Sources &src, std::vector<testsupport::VromfsFile> &out, std::string *err);
// The image itself, stored unpacked.
bool image_bytes(const Sources &src, testsupport::Bytes &out, std::string *err);
} // namespace demo_image
