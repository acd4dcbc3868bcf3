// Style texts that render elements turn into texts and choices of their own:
// the font effect and alignment names, the frame name of an animated
// picture (a name used with a frame index, never as a format of its own)
// and the shortening of a text, which meets any bytes as UTF-8. The first
// byte picks the buffer size (1 to 64) and the frame index; the rest, up to
// a zero, is the text. The shortened text and the frame name must end inside
// their buffers, and the shortened one must be a prefix of the text and "...".
#include "fuzzTarget.h"

#include <zaGUI/rendElemUtils.h>

#include "rendElemNames.h"

#include <stdlib.h>
#include <string.h>

#include <string>

ZARVO_FUZZ_TARGET(guiTextProps)
{
  zfuzz::setup_engine();
  if (!size) return 0;
  const int buf_size = 1 + data[0] % 64, index = data[0];
  const char *start = reinterpret_cast<const char *>(data + 1);
  const char *zero = static_cast<const char *>(memchr(start, 0, size - 1));
  const std::string text(start, zero ? size_t(zero - start) : size - 1);

  int factor = -1;
  int fx = zagui::resolveFontFx(text.c_str(), factor);
  if (fx < 0 || fx > 4) abort();
  if (zagui::resolveTextAlign(text.c_str()) > 3) abort();

  // Guard bytes after each buffer catch a write past its size.
  char name[72];
  memset(name, 0x5A, sizeof(name));
  zagui::format_frame_name(text.c_str(), index, name, buf_size);
  if (!memchr(name, 0, buf_size) || name[buf_size] != 0x5A) abort();

  char pared[72];
  memset(pared, 0x5A, sizeof(pared));
  zagui::FontAttr fa; // no font: every width 0, so the walk goes back over every byte
  zagui::pareText(text.c_str(), (int)text.size() + (index & 7), 10, index % 3 == 0 ? 20 : 5, fa, pared, buf_size);
  const char *end = static_cast<const char *>(memchr(pared, 0, buf_size));
  if (!end || pared[buf_size] != 0x5A) abort();
  const size_t n = size_t(end - pared);
  if (buf_size >= 4 && (n < 3 || memcmp(end - 3, "...", 3) || memcmp(pared, text.data(), n - 3))) abort();
  return 0;
}
