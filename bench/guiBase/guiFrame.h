// The GUI frame the renderer's benchmarks draw: 8,192 textured quads of
// 6 x 6 pixels in a grid on 1280 x 720, each with the next of 16 textures
// and blends alternating every 16 quads, recorded through StdGuiRender.
#pragma once

#include <gui/stdGuiRender.h>

#include <3d/texMgr.h>

#include <stdint.h>
#include <time.h>

namespace guiframe
{
enum
{
  QUADS = 8192,
  COLUMNS = 128,
  TEXTURES = 16,
  W = 1280,
  H = 720,
};

inline double thread_cpu_ms()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

inline uint32_t tex_color(int t)
{
  return 0xFF000000u | (uint32_t)(t * 2654435761u >> 8);
}
inline uint32_t quad_color(int q)
{
  return (q / TEXTURES) % 2 ? 0x80FFFFFFu : 0xFFFFFFFFu;
}
inline int quad_blend(int q)
{
  return (q / TEXTURES) % 2 ? StdGuiRender::PREMULTIPLIED : StdGuiRender::NO_BLEND;
}
inline float quad_x(int q)
{
  return 8.f * (q % COLUMNS) + 4;
}
inline float quad_y(int q)
{
  return 8.f * (q / COLUMNS) + 4;
}

// The frame's quads into the standard GUI context, up to its flush (the
// replay is end_render's).
inline void record(const TEXTUREID *ids)
{
  using namespace StdGuiRender;
  reset_per_frame_dynamic_buffer_pos();
  start_render();
  for (int q = 0; q < QUADS; q++)
  {
    set_texture(ids[q % TEXTURES]);
    set_color(E3DCOLOR{quad_color(q)});
    set_alpha_blend(quad_blend(q));
    const float x = quad_x(q), y = quad_y(q);
    render_rect_t(x, y, x + 6, y + 6, Point2{0, 0}, Point2{1, 1});
  }
  flush_data();
}
} // namespace guiframe
