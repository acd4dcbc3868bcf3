// The progress element ("progress"): its foreground picture drawn as a
// fill over a fraction of the inner box, right after the background and so
// under the children. The progress behaviour hands the fill over with
// specDataIo op 18: `in` a 32-bit direction (above 0: from the left-top
// corner, else the rest from the fill point), `out` the Point2 fractions
// of the inner width and height, which the element reads.
#pragma once

#include <zaGUI/reBaseFg.h>

namespace zagui
{
enum
{
  RE_OP_PROGRESS_FILL = 18,
};

class RendElemProgress : public RendElemBaseFg
{
public:
  bool specDataIo(int op, const void *in, void *out) override;
  void renderBg(int alpha) override;
  void renderFg(int) override {}
  virtual void renderFgUnderChilds(int alpha);

  Point2 fill = {0, 0};
  bool fillFromStart = true;
};
} // namespace zagui
