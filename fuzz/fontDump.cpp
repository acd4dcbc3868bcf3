// GUI font dumps through ZarvoFontBinDump::loadFontsStream, their textures
// made by the driver's code over a fake GL. Every loaded font's glyph
// lookup is then walked over all 16-bit codes; a damaged dump must leave no
// font behind. Glyphs left to run time, as 16-bit and as 8-bit text asks
// for them, are then generated from the system's DejaVu fonts into small
// atlases, as far as the records name them.
#include "driverOnFakeGl.h"
#include "fuzzTarget.h"

#include <gui/fontBinDump.h>
#include <ioSys/memIo.h>
#include <testSupport/fatalRecorder.h>

#include <string>

#include <vector>

ZARVO_FUZZ_TARGET(fontDump)
{
  zfuzz::setup_engine();
  driver_on_fake_gl().gl.clearCalls();
  testsupport::FatalRecorder fatal;
  ZarvoFontBinDump::initDynFonts(size ? data[0] & 3 : 0, 64, "/usr/share/fonts/truetype/dejavu");
  std::vector<ZarvoFontBinDump> fonts;
  MemGeneralLoadCB crd(data, (int)size);
  ZarvoFontBinDump::loadFontsStream(crd, fonts, "fuzz/font", false);
  // A texture the driver refuses is complained about and loading goes on;
  // a damaged dump must leave nothing.
  for (const std::string &m : fatal.messages())
    if (m == "Error reading fonts file 'fuzz/font'" && !fonts.empty()) zfuzz::fail("a damaged dump left fonts");
  unsigned sum = 0;
  for (const ZarvoFontBinDump &f : fonts)
  {
    if ((int)f.tex.size() < f.baseTexCount) zfuzz::fail("fewer textures than the base count");
    for (uint32_t c = 0; c < 0x10000; c++) sum += f.getGlyphU(c).dx;
    for (int c = 0; c < 256; c++)
    {
      const ZarvoFontBinDump::GlyphData &g = f.getGlyph8((uint8_t)c);
      if (g.texIdx < f.tex.size()) sum += f.tex[g.texIdx].id;
    }
  }
  for (ZarvoFontBinDump &f : fonts)
  {
    for (uint32_t c = 0; c < 0x10000 && f.pendingChars.size() < 64; c++)
      if (f.getGlyphU(c).dynGrpIdx > 0) f.reqCharGen(c);
    // 8-bit text asks for its run-time glyphs by the same codes.
    for (int c = 0; c < 256; c++)
      if (f.getGlyph8((uint8_t)c).dynGrpIdx > 0) f.reqCharGen(c);
    for (uint32_t c : f.pendingChars)
      if (f.getGlyphU(c).dynGrpIdx <= 0) zfuzz::fail("a character was requested that has no run-time glyph");
    f.updateGen();
    for (const ZarvoFontBinDump::GlyphData &g : f.glyph)
      if (g.texIdx < f.tex.size() && g.texIdx >= f.baseTexCount && g.dynGrpIdx <= 0)
        zfuzz::fail("a glyph of the dump got an atlas slot");
  }
  for (size_t i = fonts.size(); i > 0; i--) fonts[i - 1].clear();
  ZarvoFontBinDump::termDynFonts();
  return (int)(sum & 0);
}
