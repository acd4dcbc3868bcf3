// get_text_descent inline, for the text element, which asks it at every
// sizing and placement.
#pragma once

#include <zaGUI/rendElemUtils.h>

#include <gui/fontBinDump.h>
#include <gui/guiFonts.h>

namespace zagui
{
// The font's descent as get_font_descent reads it, from the one look-up.
[[gnu::always_inline]] inline int text_descent(const FontAttr &fa)
{
  const ZarvoFontBinDump *f = fa.font < 0 ? nullptr : StdGuiRender::get_font(fa.font);
  return f ? text_px(f->descent * fa.scale) : 0;
}
} // namespace zagui
