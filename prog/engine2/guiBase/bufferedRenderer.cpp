// The GUI's buffered renderer: vertex/index buffer pairs, draw-element
// recording, the quad cache and chunk replay.
#include <gui/bufferedRenderer.h>

#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>

#include <stddef.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace StdGuiRender
{
// --- GuiVertexData

void GuiVertexData::setFormat(const CompiledShaderChannelId *ch, int count)
{
  channels.clear();
  channels.append(count, ch);
  stride = dynrender::getStride(ch, count);
}

bool GuiVertexData::create(int vertex_count, int index_count, const char *name)
{
  if (index_count < 6) index_count = 6;
  vb = d3d::create_vb(vertex_count * stride, 0x860, name);
  ib = vb ? d3d::create_ib(index_count * 4, 0xa60) : nullptr;
  if (!vb || !ib)
  {
    destroy();
    return false;
  }
  maxVertices = vertex_count;
  maxIndices = index_count;
  return true;
}

void GuiVertexData::destroy()
{
  if (vb) vb->destroy();
  if (ib) ib->destroy();
  vb = nullptr;
  ib = nullptr;
}

bool GuiVertexData::lock(bool discard)
{
  vertices = nullptr;
  indices = nullptr;
  if (!vb || !ib) return false;
  const int flags = discard ? (VBLOCK_WRITEONLY | VBLOCK_DISCARD) : (VBLOCK_WRITEONLY | VBLOCK_NOOVERWRITE);
  void *v = nullptr, *i = nullptr;
  if (!vb->lock(0, 0, &v, flags) || !v) return false;
  if (!ib->lock(0, 0, &i, flags) || !i)
  {
    vb->unlock();
    return false;
  }
  vertices = (uint8_t *)v;
  indices = (uint32_t *)i;
  return true;
}

void GuiVertexData::unlock()
{
  if (vertices && vb) vb->unlock();
  if (indices && ib) ib->unlock();
}

void GuiVertexData::logOverflow(int added_vertices, int added_indices)
{
  if (zarvo_frame_no < nextOverflowLogFrame) return;
  logwarn("StdGuiRender: vertex buffer fullfilled v:%d i:%d +v:%d +i:%d", usedVertices, usedIndices, added_vertices,
          added_indices);
  nextOverflowLogFrame = zarvo_frame_no + 60;
}

// --- QuadCache

// Most batches are a quad or a few, none from a context more than 16: a
// call into the library copy costs more than the vertices themselves.
[[gnu::always_inline]] static inline void copy_quads(GuiVertex *dst, const GuiVertex *src, int quad_count)
{
#if defined(__SSE2__)
  if (quad_count <= 16)
  {
    const __m128i *s = (const __m128i *)src;
    __m128i *d = (__m128i *)dst;
    for (int q = 0; q < quad_count; q++, s += 4, d += 4)
    {
      const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2), e = _mm_loadu_si128(s + 3);
      _mm_storeu_si128(d, a), _mm_storeu_si128(d + 1, b), _mm_storeu_si128(d + 2, c), _mm_storeu_si128(d + 3, e);
    }
    return;
  }
#endif
  memcpy(dst, src, sizeof(GuiVertex) * 4 * quad_count);
}

void QuadCache::QuadBuffer::appendQuads(const GuiVertex *v, int quad_count)
{
  ZAR_ASSERT_RETURN(quads);
  copy_quads(quads + used * 4, v, quad_count);
  used += quad_count;
}

QuadCache::QuadCache()
{
  getFreeQuadBuffer();
  usedQuadBuffers = 0;
  curParams.reset(false);
  curFontAttr.reset();
  memset(tileHeads, 0xFF, sizeof(tileHeads));
  memset(tileTop, 0xFF, sizeof(tileTop));
}

QuadCache::~QuadCache()
{
  for (QuadBuffer *qb : quadBuffers)
  {
    midmem->free(qb->quads);
    delete qb;
  }
}

QuadCache::QuadBuffer *QuadCache::getFreeQuadBuffer()
{
  if (usedQuadBuffers == quadBuffers.size())
  {
    QuadBuffer *qb = new QuadBuffer;
    qb->quads = (GuiVertex *)midmem->alloc(sizeof(GuiVertex) * 4 * QUAD_BUFFER_QUADS);
    quadBuffers.push_back(qb);
  }
  QuadBuffer *qb = quadBuffers[usedQuadBuffers++];
  qb->used = 0;
  return qb;
}

namespace
{
bool boxes_overlap(const IBBox2 &n, const IBBox2 &o)
{
  return n.lim[0].x < o.lim[1].x && n.lim[0].y < o.lim[1].y && n.lim[1].x > o.lim[0].x && n.lim[1].y > o.lim[0].y;
}
int tile_bucket(int tx, int ty)
{
  return (tx & (QuadCache::TILE_COLUMNS - 1)) | ((ty & 63) * QuadCache::TILE_COLUMNS);
}
} // namespace

[[gnu::always_inline]] inline void QuadCache::addBox(int layer, const IBBox2 &box)
{
  if (box.isempty()) return; // overlaps nothing
  const int idx = (int)boxes.size();
  const int tx0 = box.lim[0].x >> TILE_SHIFT, tx1 = box.lim[1].x >> TILE_SHIFT;
  const int ty0 = box.lim[0].y >> TILE_SHIFT, ty1 = box.lim[1].y >> TILE_SHIFT;
  const int tiles = (tx1 - tx0 + 1) * (ty1 - ty0 + 1);
  if (tiles > MAX_TILES_PER_BOX)
  {
    boxes.push_back(BoxEntry{box, layer, -1, layer});
    bigBoxes.push_back(idx);
    return;
  }
  // One entry per covered tile, all made at once.
  BoxEntry *e = boxes.grow(tiles);
  int at = idx;
  auto enter = [&](int t, BoxEntry &entry) __attribute__((always_inline))
  {
    int &head = tileHeads[t];
    if (head < 0) usedTiles.push_back(t);
    const int top = layer > tileTop[t] ? layer : tileTop[t];
    tileTop[t] = top;
    entry = BoxEntry{box, layer, head, top};
    head = at++;
  };
  // Most boxes cover one tile or two side by side: without the loops.
  if (tiles <= 2)
  {
    enter(tile_bucket(tx0, ty0), e[0]);
    if (tiles == 2) enter(tile_bucket(tx1, ty1), e[1]);
    return;
  }
  for (int ty = ty0; ty <= ty1; ty++)
    for (int tx = tx0; tx <= tx1; tx++, e++) enter(tile_bucket(tx, ty), *e);
}

[[gnu::always_inline]] inline int QuadCache::highestOverlap(const IBBox2 &box, int floor, int ceiling) const
{
  if (box.isempty()) return floor;
  // Layers below `floor` change nothing for the caller, and once one above
  // `ceiling` overlaps the answer is settled.
  int best = floor;
  for (int i : bigBoxes)
    if (boxes[i].layer > best && boxes_overlap(box, boxes[i].box))
    {
      best = boxes[i].layer;
      if (best > ceiling) return best;
    }
  const int tx0 = box.lim[0].x >> TILE_SHIFT, tx1 = box.lim[1].x >> TILE_SHIFT;
  const int ty0 = box.lim[0].y >> TILE_SHIFT, ty1 = box.lim[1].y >> TILE_SHIFT;
  // Newest first: past an entry whose bucket top is no higher than the
  // answer so far, only lower layers follow.
  auto walk = [&](int t)
  {
    for (int e = tileHeads[t]; e >= 0 && boxes[e].top > best; e = boxes[e].next)
      if (boxes[e].layer > best && boxes_overlap(box, boxes[e].box))
      {
        best = boxes[e].layer;
        if (best > ceiling) return true;
      }
    return false;
  };
  // Most boxes lie in one tile or two side by side: the buckets the loops
  // below would walk, without them (two tiles are two buckets, the hash
  // wraps only far apart).
  const int cols = tx1 - tx0 + 1, rows = ty1 - ty0 + 1;
  if (cols * rows <= 2)
  {
    if (!walk(tile_bucket(tx0, ty0)) && cols * rows == 2) walk(tile_bucket(tx1, ty1));
    return best;
  }
  // Walking the covered buckets visits each entry at most once while the box
  // spans no more buckets than there are (the hash then never repeats one)
  // and costs no more than the full list while it spans fewer tiles than
  // there are entries; past that the full list is shorter.
  if (cols > TILE_COLUMNS || rows > TILE_BUCKETS / TILE_COLUMNS || (size_t)(cols * rows) > boxes.size())
  {
    for (const BoxEntry &b : boxes)
      if (b.layer > best && boxes_overlap(box, b.box))
      {
        best = b.layer;
        if (best > ceiling) return best;
      }
    return best;
  }
  for (int ty = ty0; ty <= ty1; ty++)
    for (int tx = tx0; tx <= tx1; tx++)
    {
      const int t = tile_bucket(tx, ty);
      if (tileTop[t] <= best) continue; // nothing in this tile can raise the answer
      if (walk(t)) return best;
    }
  return best;
}

// Equal keys for every two non-combined parameter sets that cmpEq calls
// equal; for the plain ones (no mask, no text effect) the key is the four
// fields cmpEq compares, so that equal keys are equal parameters.
[[gnu::always_inline]] static inline QuadCache::LayerKey layer_key(const LayerParams &p)
{
  auto two = [](int32_t lo, int32_t hi) { return (uint64_t)(uint32_t)lo | (uint64_t)(uint32_t)hi << 32; };
  if (p.combinedColTexFontShader) return QuadCache::LayerKey{0, 0, QuadCache::COMBINED};
  if (!p.fontFxActive && p.maskTexId == BAD_TEXTUREID)
    return QuadCache::LayerKey{two(p.texId, p.texId2), two(p.fontTexId, p.blendMode), QuadCache::SIMPLE};
  uint64_t h = 0x9E3779B97F4A7C15ull;
  auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  // Two fields a step: each step is one-to-one in what it takes.
  mix(two(p.maskTexId, p.fontTexId));
  if (p.fontFxActive)
    mix(two(p.fontFxType, (int32_t)p.fontFxColor.u)), mix(two(p.fontFxFactor, p.fontFxOfsX)), mix(two(p.fontFxOfsY, 1));
  else
    mix(two(p.texId, p.texId2)), mix(two(p.blendMode, 0));
  return QuadCache::LayerKey{h, 0, QuadCache::HASHED};
}

// cmpEq of a batch and a layer of equal keys.
[[gnu::noinline]] static bool same_layer_full(const LayerParams &l, const LayerParams &p)
{
  return l.cmpEq(p);
}

// The scan from the top layer down stops at the first layer that overlaps;
// of the equal layers met up to there (that one included) the lowest wins.
// The highest equal layer is found first: without one no overlap needs
// looking up, and the look-up may stop at any overlap above it.
[[gnu::always_inline]] inline int QuadCache::findTarget(const LayerParams &params, const LayerKey &key, const IBBox2 &box) const
{
  const int n = layers.size();
  if (n == 0) return -1;
  const LayerKey *keys = layerKeys.data();
  auto equal = [&](int i) __attribute__((always_inline))
  {
    if (key.kind == COMBINED) return layers[i].params.cmpEq(params);
    return keys[i] == key && (key.kind == SIMPLE || same_layer_full(layers[i].params, params));
  };
  if (equal(n - 1)) return n - 1;
  int highest = n - 2;
  while (highest >= 0 && !equal(highest)) highest--;
  if (highest < 0) return -1;
  // The next equal layer down: along the links of equal keys (a hashed key
  // may still differ), or layer by layer for a combined shader.
  int below;
  if (key.kind != COMBINED)
    for (below = layers[highest].sameKeyBelow; below >= 0 && !equal(below);) below = layers[below].sameKeyBelow;
  else
    for (below = highest - 1; below >= 0 && !equal(below);) below--;
  // The only candidate: overlaps with it or under it change nothing.
  if (below < 0) return highestOverlap(box, highest, highest) > highest ? -1 : highest;
  const int stop = highestOverlap(box, -1, highest);
  if (stop > highest) return -1;
  if (below < stop) return highest;
  int found = below;
  for (int i = below - 1; i >= 0 && i >= stop; i--)
    if (equal(i)) found = i;
  return found;
}

// A new top layer, linked to the one below it of an equal key (the layers
// of a combined shader are compared in full, never by the links).
void QuadCache::pushLayer(const LayerParams &params, const LayerKey &key)
{
  int below = -1;
  if (key.kind != COMBINED)
    for (below = layers.size() - 1; below >= 0 && !(layerKeys[below] == key);) below--;
  layers.push_back(Layer{params, getFreeQuadBuffer(), below});
  layerKeys.push_back(key);
}

void QuadCache::storeInFreshLayer(const LayerParams &params, const IBBox2 &box, const GuiVertex *v, int quad_count)
{
  pushLayer(params, layer_key(params));
  layers.back().qb->appendQuads(v, quad_count);
  addBox(layers.size() - 1, box);
}

// Inline in both public forms: every batch of the frame passes here.
[[gnu::always_inline]] inline void QuadCache::addQuadsIn(const LayerParams &params, const IBBox2 &box, const GuiVertex *v,
                                                         int quad_count)
{
  const LayerKey key = layer_key(params);
  for (;;)
  {
    const int t = findTarget(params, key, box);
    if (t < 0)
      pushLayer(params, key);
    else if (layers[t].params.combinedColTexFontShader && !layers[t].params.fontFxActive)
      layers[t].params.mergeEqLayer(params); // a no-op for any other layer
    const int target = t < 0 ? layers.size() - 1 : t;
    Layer &l = layers[target];
    if (l.qb->used + quad_count <= l.qb->capacity)
    {
      QuadBuffer &qb = *l.qb;
      if (qb.quads) [[likely]]
      {
        copy_quads(qb.quads + qb.used * 4, v, quad_count);
        qb.used += quad_count;
      }
      else
        qb.appendQuads(v, quad_count); // asserts
      addBox(target, box);
      return;
    }
    flush();
    while (quad_count > QUAD_BUFFER_QUADS)
    {
      storeInFreshLayer(params, box, v, QUAD_BUFFER_QUADS);
      flush();
      v += QUAD_BUFFER_QUADS * 4;
      quad_count -= QUAD_BUFFER_QUADS;
    }
  }
}

void QuadCache::addQuads(const LayerParams &params, const IBBox2 &box, const GuiVertex *v, int quad_count)
{
  addQuadsIn(params, box, v, quad_count);
}

IBBox2 quad_box_scalar(const GuiVertex *v, int quad_count)
{
  IBBox2 box = {{{2147483647, 2147483647}, {-2147483647 - 1, -2147483647 - 1}}};
  for (int i = 0; i < quad_count * 4; i++)
  {
    if (v[i].px < box.lim[0].x) box.lim[0].x = v[i].px;
    if (v[i].py < box.lim[0].y) box.lim[0].y = v[i].py;
    if (v[i].px > box.lim[1].x) box.lim[1].x = v[i].px;
    if (v[i].py > box.lim[1].y) box.lim[1].y = v[i].py;
  }
  return box;
}

// Inline in the quad cache's add, which every batch passes.
[[gnu::always_inline]] static inline IBBox2 box_of_quads(const GuiVertex *v, int quad_count)
{
#if defined(__SSE2__)
  static_assert(sizeof(GuiVertex) == 16 && offsetof(GuiVertex, px) == 0 && offsetof(GuiVertex, py) == 2,
                "a vertex is one register, its position first");
  if (quad_count <= 0) return quad_box_scalar(v, quad_count);
  // The first 32 bits of a vertex are px and py: a quad's four pairs are
  // gathered into one register, so that a quad costs one min and one max.
  const __m128i *p = (const __m128i *)v;
  __m128i lo = _mm_shuffle_epi32(_mm_loadu_si128(p), 0), hi = lo;
  for (int q = 0; q < quad_count; q++, p += 4)
  {
    const __m128i ab = _mm_unpacklo_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
    const __m128i cd = _mm_unpacklo_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
    const __m128i x = _mm_unpacklo_epi64(ab, cd);
    lo = _mm_min_epi16(lo, x);
    hi = _mm_max_epi16(hi, x);
  }
  lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
  hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
  lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
  hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
  // (lo.x lo.y hi.x hi.y) widened to 32 bits with their signs: the box's four ints in order.
  static_assert(sizeof(IBBox2) == 4 * sizeof(int32_t) && sizeof(IPoint2) == 2 * sizeof(int32_t), "a box is four ints");
  const __m128i t = _mm_unpacklo_epi32(lo, hi);
  IBBox2 box;
  _mm_storeu_si128((__m128i *)&box, _mm_srai_epi32(_mm_unpacklo_epi16(t, t), 16));
  return box;
#else
  return quad_box_scalar(v, quad_count);
#endif
}

IBBox2 quad_box(const GuiVertex *v, int quad_count)
{
  return box_of_quads(v, quad_count);
}

void QuadCache::addQuads(const LayerParams &params, const GuiVertex *v, int quad_count)
{
  addQuadsIn(params, box_of_quads(v, quad_count), v, quad_count);
}

void QuadCache::flush()
{
  if (layers.size() == 0) return;
  ZAR_ASSERT(renderer->currentBuffer);
  const FontFxAttr fa = curFontAttr;
  renderer->guiStatePending = false; // each layer's own state comes next
  for (const Layer &l : layers)
  {
    if (!l.qb->used) continue;
    renderer->pushGuiState(GuiState{l.params, fa});
    if (renderer->copyQuads(l.qb->quads, l.qb->used)) renderer->drawPrims(DrawElem::DRAW_QUADS, l.qb->used);
  }
  clear();
}

void QuadCache::clear()
{
  layers.clear();
  layerKeys.clear();
  usedQuadBuffers = 0;
  boxes.clear();
  bigBoxes.clear();
  // Only the buckets taken since the last clear: a frame clears many times.
  for (int t : usedTiles) tileHeads[t] = tileTop[t] = -1;
  usedTiles.clear();
}

// --- BufferedRenderer

BufferedRenderer::BufferedRenderer()
{
  qCache.renderer = this;
}

BufferedRenderer::~BufferedRenderer()
{
  ZAR_ASSERT(!isInLock && !isInChunk);
  for (GuiVertexData &b : buffers) b.destroy();
}

bool BufferedRenderer::createBuffer(int index, const CompiledShaderChannelId *ch, int count, int quads, int extra_indices,
                                    const char *name)
{
  if (index < 0 || index >= MAX_BUFFERS) return false;
  GuiVertexData &b = buffers[index];
  b.destroy();
  b.setFormat(ch, count);
  resetFlags[index] = false;
  const int indices = quads * 6 + extra_indices;
  return b.create(quads * 4, indices > 6 ? indices : 6, name);
}

void BufferedRenderer::validateShader(int index, GuiShader *shader)
{
  if (index < 0 || index >= MAX_BUFFERS || !shader || !shader->material) return;
  const GuiVertexData &b = buffers[index];
  if (!shader->material->checkChannels(b.channels.data(), b.channels.size()))
    ZAR_FATAL("StdGuiRender - invalid channels for shader '%s'!", shader->material->getShaderClassName());
}

void BufferedRenderer::setBufAndShader(int index, GuiShader *shader)
{
  if (index == currentBufferId && currentShaderId >= 0 && shaders[currentShaderId] == shader) return;
  shaderRefused = false;
  if (index < 0 || index >= MAX_BUFFERS || !shader)
  {
    currentShaderId = currentBufferId = -1;
    currentBuffer = nullptr;
    return;
  }
  currentBufferId = index;
  currentBuffer = &buffers[index];
  int id = -1;
  for (int i = 0; i < shaders.size(); i++)
    if (shaders[i] == shader)
    {
      id = i;
      break;
    }
  if (id < 0 && shaders.size() >= MAX_SHADERS)
  {
    // Draw elements name 16 shaders at most; another one would alias shader 0.
    logerr("StdGuiRender - more than %d GUI shaders in one renderer: '%s' refused, its batches dropped", (int)MAX_SHADERS,
           shader->material ? shader->material->getShaderClassName() : "?");
    currentShaderId = -1;
    shaderRefused = true;
    return;
  }
  if (id < 0)
  {
    id = shaders.size();
    shaders.push_back(shader);
  }
  currentShaderId = id;
}

void BufferedRenderer::pushViewport(float x, float y, float w, float h)
{
  if (viewports.size())
  {
    const Viewport &l = viewports.back();
    if (l.x == x && l.y == y && l.w == w && l.h == h) return;
  }
  record_into(viewports, Viewport{x, y, w, h});
}

bool BufferedRenderer::roomFor(int v, int i, int log_v, int log_i)
{
  GuiVertexData &b = *currentBuffer;
  if (!b.vertices || !b.indices) return false;
  if (b.usedVertices + v > b.maxVertices || b.usedIndices + i > b.maxIndices)
  {
    b.logOverflow(log_v, log_i);
    return false;
  }
  return true;
}

bool BufferedRenderer::copyQuads(const void *vertices, int quad_count)
{
  ZAR_ASSERT_RETURN(currentBuffer, false);
  ZAR_ASSERT_RETURN(isInLock, false);
  if (shaderRefused || quad_count <= 0) return false;
  if (!roomFor(quad_count * 4, quad_count * 6, quad_count * 4, 0)) return false;
  GuiVertexData &b = *currentBuffer;
  memcpy(b.vertices + (size_t)b.usedVertices * b.stride, vertices, (size_t)quad_count * 4 * b.stride);
  uint32_t *ind = b.indices + b.usedIndices;
#if defined(__SSE2__)
  // v v+1 v+2 v+3, then v v+2: one 16-byte and one 8-byte store a quad.
  __m128i v = _mm_add_epi32(_mm_set1_epi32(b.usedVertices), _mm_setr_epi32(0, 1, 2, 3));
  const __m128i step = _mm_set1_epi32(4);
  for (int q = 0; q < quad_count; q++, ind += 6, v = _mm_add_epi32(v, step))
  {
    _mm_storeu_si128((__m128i *)ind, v);
    _mm_storel_epi64((__m128i *)(ind + 4), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0)));
  }
#else
  for (uint32_t q = 0, v = (uint32_t)b.usedVertices; q < (uint32_t)quad_count; q++, v += 4, ind += 6)
    ind[0] = v, ind[1] = v + 1, ind[2] = v + 2, ind[3] = v + 3, ind[4] = v, ind[5] = v + 2;
#endif
  b.usedVertices += quad_count * 4;
  b.usedIndices += quad_count * 6;
  return true;
}

bool BufferedRenderer::copyFaces(const void *vertices, int vertex_count, const uint16_t *indices, int index_count)
{
  ZAR_ASSERT_RETURN(currentBuffer, false);
  ZAR_ASSERT_RETURN(isInLock, false);
  if (shaderRefused || vertex_count <= 0) return false;
  if (!indices) index_count = 0;
  if (!roomFor(vertex_count, index_count, vertex_count, index_count)) return false;
  GuiVertexData &b = *currentBuffer;
  memcpy(b.vertices + (size_t)b.usedVertices * b.stride, vertices, (size_t)vertex_count * b.stride);
  for (int i = 0; i < index_count; i++) b.indices[b.usedIndices + i] = indices[i];
  b.usedVertices += vertex_count;
  b.usedIndices += index_count;
  return true;
}

void BufferedRenderer::drawPrims(int command, int count)
{
  if (shaderRefused) return;
  pushPendingGuiState();
  ZAR_ASSERT_RETURN(currentShaderId >= 0 && currentBufferId >= 0);
  ZAR_ASSERT_RETURN(viewports.size() > 0 && guiStates.size() > 0 && extStates.size() > 0);
  ZAR_ASSERT_RETURN(currentBuffer);
  DrawElem e;
  e.command = (uint8_t)command;
  if (overrideOn && overrideBuffer == currentBufferId) e.command |= DrawElem::OVERRIDE_BIT;
  e.shaderAndBuffer = (uint8_t)(currentShaderId * 16 + currentBufferId);
  e.viewportIdx = viewports.size() - 1;
  e.guiStateIdx = guiStates.size() - 1;
  e.extStateIdx = extStates.size() - 1;
  e.primCount = (uint32_t)count;
  e.startVertex = currentBuffer->recordedVertices;
  e.startIndex = currentBuffer->recordedIndices;
  currentBuffer->recordedVertices = currentBuffer->usedVertices;
  currentBuffer->recordedIndices = currentBuffer->usedIndices;
  record_into(elems, e);
}

void BufferedRenderer::execCommand(int id, Point2 pos0, Point2 pos1)
{
  pushPendingGuiState();
  ZAR_ASSERT_RETURN(viewports.size() > 0 && guiStates.size() > 0 && extStates.size() > 0);
  ExtState last = extStates.back();
  ExtState withPos = last;
  memcpy(withPos.data, &pos0, sizeof(Point2));
  memcpy(withPos.data + sizeof(Point2), &pos1, sizeof(Point2));
  record_into(extStates, withPos);
  DrawElem e = {};
  e.command = DrawElem::EXEC_COMMAND;
  e.shaderAndBuffer = (uint8_t)((currentShaderId > 0 ? currentShaderId : 0) * 16 + (currentBufferId > 0 ? currentBufferId : 0));
  e.viewportIdx = viewports.size() - 1;
  e.guiStateIdx = guiStates.size() - 1;
  e.extStateIdx = extStates.size() - 1;
  e.startIndex = (uint32_t)id;
  record_into(elems, e);
  record_into(extStates, last);
}

void BufferedRenderer::lock()
{
  for (int i = 0; i < MAX_BUFFERS; i++)
  {
    if (!buffers[i].vb) continue;
    buffers[i].lock(resetFlags[i]);
    resetFlags[i] = false;
  }
  isInLock = true;
}

void BufferedRenderer::unlock()
{
  isInLock = false;
  for (GuiVertexData &b : buffers) b.unlock();
}

void BufferedRenderer::resetBuffers()
{
  ZAR_ASSERT_RETURN(!isInChunk && !isInLock);
  viewports.clear();
  extStates.clear();
  guiStates.clear();
  guiStatePending = false;
  elems.clear();
  chunkEnds.clear();
  qCache.clear();
  for (int i = 0; i < MAX_BUFFERS; i++)
  {
    GuiVertexData &b = buffers[i];
    if (b.recordedVertices + b.recordedIndices == 0) continue;
    resetFlags[i] = true;
    b.usedVertices = b.usedIndices = 0;
    b.recordedVertices = b.recordedIndices = 0;
  }
}

int BufferedRenderer::beginChunk()
{
  ZAR_ASSERT(!isInChunk);
  ZAR_ASSERT(!isInLock);
  overrideMat = nullptr;
  overrideBuffer = -1;
  overrideOn = false;
  isInChunk = true;
  lock();
  return chunkEnds.size();
}

void BufferedRenderer::endChunk()
{
  ZAR_ASSERT(isInChunk);
  isInChunk = false;
  if (isInLock) unlock();
  chunkEnds.push_back(elems.size());
}

void BufferedRenderer::renderChunk(int chunk)
{
  ZAR_ASSERT_RETURN(!isInChunk);
  if (chunk < 0 || chunk >= chunkEnds.size()) return;
  const int from = chunk ? chunkEnds[chunk - 1] : 0, to = chunkEnds[chunk];
  if (from >= to) return;

  int cachedVp = -1, cachedGs = -1, cachedEs = -1;
  GuiShader *cachedShader = nullptr;
  float rect[5] = {0, 0, 0, 0, pixelAspect};
  for (int i = from; i < to; i++)
  {
    const DrawElem &e = elems[i];
    const bool vpChanged = (int)e.viewportIdx != cachedVp;
    if (vpChanged)
    {
      const Viewport &v = viewports[e.viewportIdx];
      d3d::setview((int)v.x, (int)v.y, (int)v.w, (int)v.h, 0, 1);
      rect[0] = v.x, rect[1] = v.y, rect[2] = v.w, rect[3] = v.h;
    }
    const int cmd = e.command & ~DrawElem::OVERRIDE_BIT;
    if (cmd == DrawElem::EXEC_COMMAND)
    {
      if (renderCallback)
      {
        const ExtState &es = extStates[e.extStateIdx];
        CallBackState cb;
        cb.guiState = &guiStates[e.guiStateIdx];
        memcpy(&cb.pos0, es.data, sizeof(Point2));
        memcpy(&cb.pos1, es.data + sizeof(Point2), sizeof(Point2));
        cb.userValue = callbackUserValue;
        cb.command = (int)e.startIndex;
        renderCallback(cb);
      }
      cachedVp = cachedGs = cachedEs = -1;
      cachedShader = nullptr;
      continue;
    }

    GuiShader *shader = shaders[e.shaderIdx()];
    const bool overridden = (e.command & DrawElem::OVERRIDE_BIT) != 0;
    const bool gsChanged = (int)e.guiStateIdx != cachedGs, esChanged = (int)e.extStateIdx != cachedEs;
    const GuiState &gs = guiStates[e.guiStateIdx];
    const ExtState *es = &extStates[e.extStateIdx];
    if (shader != cachedShader || overridden)
    {
      if (cachedShader) cachedShader->cleanup();
      cachedShader = shader;
      shader->setStates(rect, gs, es, true, true, true, overridden ? overrideMat : nullptr);
    }
    else if (vpChanged)
      shader->setStates(rect, gs, es, true, gsChanged, esChanged, nullptr);
    else if (gsChanged)
      shader->setStates(rect, gs, es, false, true, esChanged, nullptr);
    else if (esChanged)
      shader->setStates(rect, gs, es, false, false, true, nullptr);
    cachedGs = (int)e.guiStateIdx;
    cachedEs = (int)e.extStateIdx;
    cachedVp = (int)e.viewportIdx;
    if (overridden)
    {
      cachedVp = -1;
      cachedShader = nullptr;
    }

    const GuiVertexData &b = buffers[e.bufferIdx()];
    d3d::setvsrc_ex(0, b.vb, 0, b.stride);
    switch (cmd)
    {
      case DrawElem::DRAW_QUADS:
        d3d::setind(b.ib, 0);
        d3d::drawind(PRIM_TRILIST, 0, 999999, (int)e.startIndex, (int)e.primCount * 2, 0);
        break;
      case DrawElem::DRAW_FACES:
        d3d::setind(b.ib, (int)e.startVertex);
        d3d::drawind(PRIM_TRILIST, 0, 999999, (int)e.startIndex, (int)e.primCount, (int)e.startVertex);
        break;
      case DrawElem::DRAW_LINE_STRIP:
        d3d::draw(PRIM_LINESTRIP, (int)e.startVertex, (int)e.primCount);
        break;
      default:
        ZAR_ASSERT_FAIL("0");
    }
  }
  if (cachedShader) cachedShader->cleanup();
}
} // namespace StdGuiRender
