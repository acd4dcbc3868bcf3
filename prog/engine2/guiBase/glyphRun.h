// The glyph-run kernel: the glyphs of a string that change no state (the
// same glyph and effect texture, an unturned transform, finite corners, room
// in the quad cache) written in a tight loop with the run's font, scale,
// clip, transform and colour held in SSE2 lanes, ASCII byte runs in a leaf
// of their own; any other glyph goes to drawGlyph. Its plain twin sends every
// character through drawGlyph. Both record the same quads, driver calls,
// cursor and queue of run-time glyphs for every run: the lanes make
// drawGlyph's products, sums, floor and clip comparisons in its order. It
// halves the instructions per string (about 1,600 against 2,400 for a
// label), a fifth of a frame of 2,000 text and picture elements (the ReFrame
// benchmark of bench/zaGUI: 6.2 against 7.9 million instructions).
#pragma once

#include <gui/stdGuiRender.h>

namespace StdGuiRender
{
// The context's choice of the two, which is the build's unless a test picks one.
template<typename Ch> inline void GuiContext::glyphRun(float scale, const Ch *str, int count)
{
  if (tunedGlyphRuns)
    glyphRunTuned(scale, str, count);
  else
    glyphRunPlain(scale, str, count);
}
} // namespace StdGuiRender
