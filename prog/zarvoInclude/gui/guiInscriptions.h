// Inscriptions: whole strings rendered once into one shared 8-bit atlas and
// then drawn as one textured quad each, found again by a 32-bit hash of
// text, font and scale. Beside the atlas lives a quarter-size blurred copy,
// filled by a GUI context of its own (the blur context) whose pending chunk
// the other contexts replay before theirs, so a frame can draw an
// inscription's glow in the same frame it was made.
//
// Strings reach the atlas through a ring of up to three processor-writable
// staging pages (ZarvoFontBinDump::gen_sys_tex): stored glyphs are copied
// from the font texture on the device, run-time glyphs are rasterised by
// FreeType into the page, and the finished rectangle is copied into the
// atlas. A page is wiped for reuse only once it has been idle for 3 frames.
//
// Main thread only, inside the GUI frame.
#pragma once

#include <3d/dynAtlas.h>
#include <3d/textureIDHolder.h>
#include <gui/fontBinDump.h>
#include <gui/stdGuiRender.h>

#include <stdint.h>

class DataBlock;

struct ZarvoFontBinDump::InscriptionsAtlas
{
  DynamicAtlasTex atlas;                       // items keyed by inscription id
  TextureIDHolder blurred;                     // a quarter of the atlas in each direction; none without the blur shader
  StdGuiRender::GuiContext *blurCtx = nullptr; // draws into `blurred`; exists while the atlas texture does
  StdGuiRender::StdGuiShader blurShader;       // "gui_blur_gui"
  int reserve = 0, quadsPerFrame = 0;

  // From the GUI settings: "inscriptionsTexSz" (none by default: no
  // inscriptions), "inscriptionsCountReserve", "inscriptionsQuadPerFrameMax".
  void init(const DataBlock &settings);
  void term();

  bool hasTex() const { return atlas.tex.getTex() != nullptr; }
  bool hasBlur() const { return blurCtx && blurred.getTex(); }
  // The live item of an inscription, marked used in this frame; null when none.
  DynamicAtlasTex::ItemData *find(uint32_t id) { return id && hasTex() ? atlas.findItem(id) : nullptr; }
};

namespace StdGuiRender
{
// The id of a text in a font at a scale (0 is never a valid id's meaning:
// it stands for no inscription). `len` -1: up to the zero byte.
uint32_t inscription_id(const char *str, int len, int font_id, float scale);
// Longest text, in bytes, kept as one inscription.
constexpr int MAX_INSCRIPTION_BYTES = 256;

// Run by a context before it replays a chunk of its own: renders the blur
// context's pending chunk into the blurred copy (nothing for the blur
// context itself, or when nothing is pending).
void render_pending_inscriptions_blur(const GuiContext *caller);
// Rewinds the blur context's buffers with the standard context's frame.
void reset_inscriptions_frame();
} // namespace StdGuiRender
