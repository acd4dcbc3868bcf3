// The glyph-run kernel: the glyphs of a string that change no state (the
// same glyph and effect texture, an unturned transform, finite corners, room
// in the quad cache) written in a tight loop with the run's font, scale,
// clip, transform and colour held in SSE2 lanes, ASCII byte runs in a leaf
// of their own; any other glyph goes to drawGlyph. Its plain twin sends every
// character through drawGlyph. Both record the same quads, driver calls,
// cursor and queue of run-time glyphs for every run: the lanes make
// drawGlyph's products, sums, floor and clip comparisons in its order. It
// halves the instructions of a label (about 1,570 against 3,040) and takes
// a quarter off a frame of 2,000 text and picture elements (bench/zaGUI
// ReFrame: 5.1 against 6.8 million instructions, 1.6 against 2.5 times the
// peer's time, whose goal is 2).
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
