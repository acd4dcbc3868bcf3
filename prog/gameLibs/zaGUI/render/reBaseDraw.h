// The base element's background set-up, inline in the elements that draw
// a background of their own as well as in the base's.
#pragma once

#include <zaGUI/reBase.h>

#include <gui/stdGuiRender.h>

#include <stddef.h>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace zagui
{
// The background's frames and box (beginBgBox) and its fill set-up
// (beginBgFill) on the renderer's context, fetched once: what every drawn
// background runs.
[[gnu::always_inline]] static inline bool bg_box(RendElemBase &re, Point2 &lt, Point2 &rb)
{
  if (!re.size.x || !re.size.y) return false;
  // The far edges summed wide: layout saturates a size at the end of int.
  lt = Point2{(float)re.pos.x, (float)re.pos.y};
  rb = Point2{(float)((int64_t)re.pos.x + re.size.x), (float)((int64_t)re.pos.y + re.size.y)};
  if ((re.flags & RendElemBase::FLAG_BORDER) && re.borderColor.u) draw_frame(lt, rb, 0, re.borderColor);
  if ((re.flags & RendElemBase::FLAG_FOCUS_FRAME) && re.focusColor.u) draw_frame(lt, rb, re.focusPadding, re.focusColor);
  return !(re.flags & RendElemBase::FLAG_NO_BG);
}

[[gnu::always_inline]] static inline bool bg_fill(RendElemBase &re, StdGuiRender::GuiContext &ctx, int alpha)
{
  E3DCOLOR c = re.bgColor;
  if (alpha != 100)
  {
    ctx.set_alpha_blend(1);
    c = scale_color(c, alpha, 100);
  }
  if (!c.u) return false;
  ctx.set_color(c);
  ctx.set_textures(re.bgPic.texId, BAD_TEXTUREID, false, true);
  ctx.set_alpha_blend(re.altBlend ? 2 : 1);
  return true;
}

// Inline in the tests and the restore, which every element runs up to three
// times a frame.
[[gnu::always_inline]] static inline void record_view_port(RendElemBase &re)
{
  const StdGuiRender::GuiContext *c = StdGuiRender::get_stdgui_context();
  if (!c) return;
  const GuiViewPort &vp = c->get_viewport();
#if defined(__SSE2__) && defined(__x86_64__)
  // The four edges converted at once, each as the scalar conversion does it:
  // truncated to int (the integer indefinite when out of range), then its
  // low 16 bits.
  static_assert(offsetof(GuiViewPort, top) == offsetof(GuiViewPort, left) + 4 &&
                    offsetof(GuiViewPort, right) == offsetof(GuiViewPort, left) + 8 &&
                    offsetof(GuiViewPort, bottom) == offsetof(GuiViewPort, left) + 12,
                "the edges lie in a row");
  __m128i e = _mm_cvttps_epi32(_mm_loadu_ps(&vp.left));
  e = _mm_shufflelo_epi16(e, _MM_SHUFFLE(3, 3, 2, 0));
  e = _mm_shufflehi_epi16(e, _MM_SHUFFLE(3, 3, 2, 0));
  e = _mm_shuffle_epi32(e, _MM_SHUFFLE(3, 3, 2, 0));
  const uint64_t v = (uint64_t)_mm_cvtsi128_si64(e);
  re.vpLeft = (int16_t)v, re.vpTop = (int16_t)(v >> 16), re.vpRight = (int16_t)(v >> 32), re.vpBottom = (int16_t)(v >> 48);
#else
  re.vpLeft = (int16_t)vp.left, re.vpTop = (int16_t)vp.top, re.vpRight = (int16_t)vp.right, re.vpBottom = (int16_t)vp.bottom;
#endif
}
} // namespace zagui
