// GUI primitives of a context: colour, blend, texture and mask selection,
// quads, boxes, frames, lines, textured rectangles and the raw paths.
// Every primitive is one quad of four vertices in the context's quad cache.
#include <gui/stdGuiRender.h>

#include <3d/drv3d.h>
#include <kernel/assertion.h>
#include <kernel/log.h>

#include <math.h>

namespace StdGuiRender
{
namespace
{
// Turns boxes, lines, frames and textured rectangles into quads in the context's cache. A
// primitive first selects its textures, which may mark the state dirty, and then takes room
// through qCacheAlloc, which flushes older quads before a changed state applies. Shapes end in
// emitBox, the short path for upright boxes, or in emitQuad for free corners. The raw calls at the
// end flush the cache first, so that drawing order is kept. EPS is the limit below which a
// thickness or a coordinate difference counts as zero.
const float EPS = 1.1920929e-7f;
}

void GuiContext::setTexturesSlow(TEXTUREID tex, TEXTUREID tex2, bool font, bool font_flag)
{
  LayerParams &p = params;
  bool changed = false, fxActive;
  if (!font)
  {
    // The pair goes into the vertices and tells the shader what a quad samples: (1, 1) no texture,
    // (0, 1) a colour texture, (1, 0) a font.
    modeTc[0] = tex == BAD_TEXTUREID ? 1 : 0, modeTc[1] = 1;
    if (p.texId != tex || p.texId2 != tex2)
    {
      p.texId = tex, p.texId2 = tex2;
      // A new texture puts the blend mode back to premultiplied, so another mode has to be chosen
      // after the texture, not before.
      opaqueColorBlend = PREMULTIPLIED;
      p.blendMode = PREMULTIPLIED;
      changed = true;
    }
    if (fontTexMode) fontTexMode = false, changed = true;
    fxActive = false;
  }
  else
  {
    modeTc[0] = 1, modeTc[1] = 0;
    // The flag bit is part of the stored id, so the same texture used with the other font_flag
    // counts as a change.
    const int f = font_flag ? tex : (tex | FONT_TEX_FLAG);
    if (p.fontTexId != f)
    {
      p.fontTexId = f, p.texId2 = tex2;
      opaqueColorBlend = PREMULTIPLIED;
      p.blendMode = PREMULTIPLIED;
      changed = true;
    }
    if (!fontTexMode) fontTexMode = true, changed = true;
    fxActive = p.fontFxType != 0;
  }
  if (p.fontFxActive != fxActive) p.fontFxActive = fxActive, changed = true;
  // Without the combined shader a batch holds either a colour texture or a font, so the other slot
  // is cleared. The combined shader keeps both, and the two kinds of quad can then share a batch.
  if (!p.combinedColTexFontShader)
  {
    if (font && p.texId != BAD_TEXTUREID) p.texId = p.texId2 = BAD_TEXTUREID, changed = true;
    if (!font && p.fontTexId != BAD_TEXTUREID) p.fontTexId = BAD_TEXTUREID, changed = true;
  }
  if (changed) dirty |= 1;
}

void GuiContext::set_mask_texture(TEXTUREID tex, const Point3 &row0, const Point3 &row1)
{
  const float m[2][3] = {{row0.x, row0.y, row0.z}, {row1.x, row1.y, row1.z}};
  bool same = params.maskTexId == tex;
  for (int r = 0; r < 2 && same; r++)
    for (int c = 0; c < 3; c++) same = same && params.maskMatrix[r][c] == m[r][c];
  // Setting the same mask again leaves dirty alone and so does not split the batch.
  if (same) return;
  params.maskTexId = tex;
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 3; c++) params.maskMatrix[r][c] = m[r][c];
  dirty |= 1;
}

void *GuiContext::qCacheAllocSlow(int num)
{
  ZAR_ASSERT_RETURN(num <= qCacheCapacity(), nullptr);
  // Flushing first keeps the new quads apart from those gathered under the old state. It also
  // makes room: with a capacity of 100, 99 used and 2 wanted, the cache is emptied.
  if (dirty || qCacheUsed + num > qCacheCap) qCacheFlush(false);
  // num and qCacheUsed count quads, hence the factor of 4 vertices. The pointer holds until a
  // later allocation flushes, so the vertices should be filled at once.
  void *p = qCache + (size_t)qCacheUsed * qCacheStride * 4;
  qCacheUsed += num;
  return p;
}

void GuiContext::emitQuad(const Point2 p[4], const Point2 tc[4])
{
  GuiVertex *v = qCacheAllocT<GuiVertex>(1);
  if (!v) return;
  for (int i = 0; i < 4; i++)
  {
    v[i].setPos(viewTm, p[i]);
    v[i].color = color;
    v[i].setTc0(tc[i]);
    v[i].tc1u = modeTc[0], v[i].tc1v = modeTc[1];
  }
}

// Inline in the boxes and rectangles, which call it once each: a plain box
// then builds no texture coordinates.
[[gnu::always_inline]] inline void GuiContext::emitBox(float l, float t, float r, float b, const Point2 tc[4])
{
  const GuiVertexTransform &tm = viewTm;
  // Without rotation or skew (and with finite corners, for which 0 * y adds
  // nothing) two conversions per axis serve all four corners.
  const bool finite = l - l == 0.f && t - t == 0.f && r - r == 0.f && b - b == 0.f;
  // An infinite or NaN corner minus itself is NaN, which fails the test for finite and sends the
  // box down the general path.
  if (tm.vtm[0][1] != 0 || tm.vtm[1][0] != 0 || !finite)
  {
    // Out of line, so that the corners are not laid out before the test.
    [this](float l, float t, float r, float b, const Point2 tc[4]) __attribute__((noinline))
    {
      const Point2 p[4] = {{l, t}, {r, t}, {r, b}, {l, b}}, zero[4] = {};
      emitQuad(p, tc ? tc : zero);
    }
    (l, t, r, b, tc);
    return;
  }
  // The room check inline, as for glyphs; qCacheAllocT asserts on another stride.
  GuiVertex *v = qCacheStride == sizeof(GuiVertex) ? (GuiVertex *)qCacheAlloc(1) : qCacheAllocT<GuiVertex>(1);
  if (!v) return;
  // Order is left, right, top, bottom. With a scale of 2 and an offset of 5, l = 10 and r = 20
  // become 25 and 45.
  const float pf[4] = {tm.vtm[0][0] * l + tm.vtm[0][2], tm.vtm[0][0] * r + tm.vtm[0][2], tm.vtm[1][1] * t + tm.vtm[1][2],
                       tm.vtm[1][1] * b + tm.vtm[1][2]};
  const Point2 zero[4] = {}, *c4 = tc ? tc : zero;
  const float tf[8] = {c4[0].x, c4[0].y, c4[1].x, c4[1].y, c4[2].x, c4[2].y, c4[3].x, c4[3].y};
  int16_t p[4], q[8];
  GuiVertex::posFromFloat4(pf, p);
  GuiVertex::tcFromFloat4(tf, q);
  GuiVertex::tcFromFloat4(tf + 4, q + 4);
  const int16_t xs[4] = {p[0], p[1], p[1], p[0]}, ys[4] = {p[2], p[2], p[3], p[3]};
  // Read once: the vertex stores could alias the context for the compiler.
  const E3DCOLOR c = color;
  const int16_t m0 = modeTc[0], m1 = modeTc[1];
  for (int i = 0; i < 4; i++) v[i] = GuiVertex{xs[i], ys[i], c, q[2 * i], q[2 * i + 1], m0, m1};
}

void GuiContext::render_quad(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 t0, Point2 t1, Point2 t2, Point2 t3)
{
  if (viewportPreClip && !viewport.isVisible(p0, p1, p2, p3)) return;
  // Corners come in as left-top, left-bottom, right-bottom, right-top, and are stored the other
  // way round to match emitBox. The coordinates have to be reordered in step.
  const Point2 p[4] = {p0, p3, p2, p1}, tc[4] = {t0, t3, t2, t1};
  emitQuad(p, tc);
}

void GuiContext::render_quad_t(Point2 p0, Point2 p1, Point2 p2, Point2 p3, Point2 tlt, Point2 trb)
{
  render_quad(p0, p1, p2, p3, tlt, Point2{tlt.x, trb.y}, trb, Point2{trb.x, tlt.y});
}

void GuiContext::render_box(float l, float t, float r, float b)
{
  if (l > r)
  {
    const float x = l;
    l = r, r = x;
  }
  if (t > b)
  {
    const float y = t;
    t = b, b = y;
  }
  if (preClipped(l, t, r, b)) return;
  // This clears the context's colour texture. A later render_rect finds no texture and draws a
  // plain box until the caller selects one again.
  set_textures(BAD_TEXTUREID, BAD_TEXTUREID, false, true);
  emitBox(l, t, r, b, nullptr);
}

// The side strips stop short of the top and bottom ones, so a translucent corner is not blended
// twice. For a 100x50 frame with th = 2, the sides run from y = 2 to 48.
void GuiContext::render_frame(float l, float t, float r, float b, float th)
{
  if (fabsf(th) < EPS) return;
  render_box(l, t, r, t + th);
  render_box(l, b - th, r, b);
  render_box(l, t + th, l + th, b - th);
  render_box(r - th, t + th, r, b - th);
}

void GuiContext::solid_frame(float l, float t, float r, float b, float th, E3DCOLOR fill, E3DCOLOR frame)
{
  // No fill when the sides meet: l = 0, r = 10 and th = 5 leave nothing between. The context keeps
  // the last colour set here.
  if (r - th > l + th)
  {
    set_color(fill);
    render_box(l + th, t + th, r - th, b - th);
  }
  if (th > 0)
  {
    set_color(frame);
    render_frame(l, t, r, b, th);
  }
}

void GuiContext::draw_line(float x0, float y0, float x1, float y1, float th)
{
  if (fabsf(th) < EPS) return;
  const float h = th / 2;
  if (fabsf(x0 - x1) < EPS)
  {
    render_box(x0 - h, y0, x0 + h, y1);
    return;
  }
  if (fabsf(y0 - y1) < EPS)
  {
    render_box(x0, y0 - h, x1, y0 + h);
    return;
  }
  set_textures(BAD_TEXTUREID, BAD_TEXTUREID, false, true);
  const Point2 d = {x1 - x0, y1 - y0};
  const float l2 = d.x * d.x + d.y * d.y;
  Point2 n = {0, 0};
  // n is the line's normal scaled to half the thickness. From (0, 0) to (3, 4) with th = 2, the
  // length is 5 and n is (-0.8, 0.6). The length test avoids dividing by zero.
  if (l2 > 1.6e-37f) n = Point2{y0 - y1, x1 - x0} * (h / sqrtf(l2));
  const Point2 s = {x0, y0}, e = {x1, y1};
  render_quad(s - n, e - n, e + n, s + n, Point2{0, 0}, Point2{0, 1}, Point2{1, 1}, Point2{1, 0});
}

// The four corners' coordinates as given (left-top, right-top, right-bottom,
// left-bottom of the rectangle as passed), mirrored to the corners on screen.
namespace
{
// Sorts the edges and swaps the coordinates with them, so a rectangle passed with r < l shows its
// image mirrored and still passes the clip test, which needs sorted edges.
void order_rect(float &l, float &t, float &r, float &b, Point2 tc[4])
{
  if (r < l)
  {
    const float x = l;
    l = r, r = x;
    Point2 s = tc[0];
    tc[0] = tc[1], tc[1] = s;
    s = tc[3], tc[3] = tc[2], tc[2] = s;
  }
  if (b < t)
  {
    const float y = t;
    t = b, b = y;
    Point2 s = tc[0];
    tc[0] = tc[3], tc[3] = s;
    s = tc[1], tc[1] = tc[2], tc[2] = s;
  }
}
} // namespace

void GuiContext::render_rect(float l, float t, float r, float b, Point2 t0, Point2 du, Point2 dv)
{
  // render_box sorts the edges itself, so they are passed on untouched.
  if (params.texId == BAD_TEXTUREID)
  {
    render_box(l, t, r, b);
    return;
  }
  Point2 tc[4] = {t0, t0 + du, t0 + du + dv, t0 + dv};
  order_rect(l, t, r, b, tc);
  if (viewportPreClip && (l == r || t == b)) return;
  if (preClipped(l, t, r, b)) return;
  emitBox(l, t, r, b, tc);
}

void GuiContext::render_rect_t(float l, float t, float r, float b, Point2 tlt, Point2 trb)
{
  if (params.texId == BAD_TEXTUREID)
  {
    render_box(l, t, r, b);
    return;
  }
  Point2 tc[4] = {tlt, {trb.x, tlt.y}, trb, {tlt.x, trb.y}};
  order_rect(l, t, r, b, tc);
  if (viewportPreClip && (l == r || t == b)) return;
  if (preClipped(l, t, r, b)) return;
  emitBox(l, t, r, b, tc);
}

// Nine patches from four cuts per axis, so that corners can keep their size while the middle
// stretches. Each patch is clipped on its own.
void GuiContext::render_rect_grid(const float xs[4], const float ys[4], const float us[4], const float vs[4])
{
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++)
      render_rect_t(xs[c], ys[r], xs[c + 1], ys[r + 1], Point2{us[c], vs[r]}, Point2{us[c + 1], vs[r + 1]});
}

void GuiContext::draw_quads(const void *vertices, int count)
{
  // Quads already cached have to go out first, or they would be drawn on top of these.
  qCacheFlush(true);
  if (viewport.isNull || count < 1) return;
  BufferedRenderer &r = *renderer;
  // Outside a raw layer, on buffer 0, the data is read as GuiVertex and joins the renderer's cache
  // under its current parameters. Otherwise it is copied and drawn directly.
  if (!drawRawLayer && bufferId == 0)
    r.qCache.addQuads(r.qCache.curParams, (const GuiVertex *)vertices, count);
  else if (r.copyQuads(vertices, count))
    r.drawPrims(DrawElem::DRAW_QUADS, count);
}

void GuiContext::draw_faces(const void *vertices, int vertex_count, const uint16_t *indices, int face_count)
{
  if (!drawRawLayer)
  {
    logerr("draw_faces requires raw_layer clause");
    return;
  }
  if (viewport.isNull || vertex_count < 1) return;
  qCacheFlush(true);
  if (renderer->copyFaces(vertices, vertex_count, indices, face_count * 3)) renderer->drawPrims(DrawElem::DRAW_FACES, face_count);
}

void GuiContext::draw_prims(int type, int count, const void *vertices, const uint16_t *indices)
{
  if (!drawRawLayer)
  {
    logerr("draw_prim requires raw_layer clause");
    return;
  }
  if (viewport.isNull || count < 1) return;
  qCacheFlush(true);
  if (type != PRIM_LINESTRIP) return;
  ZAR_ASSERT_RETURN(indices == NULL);
  // count is in segments, so a strip of 4 reads 5 vertices.
  if (renderer->copyFaces(vertices, count + 1, nullptr, 0)) renderer->drawPrims(DrawElem::DRAW_LINE_STRIP, count);
}
} // namespace StdGuiRender
