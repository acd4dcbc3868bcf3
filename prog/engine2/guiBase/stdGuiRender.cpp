// The GUI render context: life and target, buffers and shaders, chunks and
// frames, the clip-rectangle stack, and the free functions of the standard
// context. Primitives are in guiPrimitives.cpp.
#include <gui/stdGuiRender.h>

#include <gui/guiInscriptions.h>

#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <osApiWrappers/critSec.h>
#include <shaders/shaderBlock.h>

#include <math.h>
#include <string.h>

namespace StdGuiRender
{
// Records GUI drawing into chunks and renders them, keeping the state that each batch of quads is
// drawn with. A target is set first, then beginChunk resets the state and selects buffer 0,
// primitives queue quads, endChunk closes the recording and renderChunk draws it. Setters mark
// what they change in dirty, where bit 1 stands for the layer and font parameters and bit 2 for
// the extended state; qCacheFlush records the waiting quads before it rolls the new state in. Clip
// rectangles form a stack that must be back to its first entry when the chunk ends. The free
// functions forward to one standard context.
const Point2 P2::ZERO = {0, 0}, P2::ONE = {1, 1}, P2::AXIS_X = {1, 0}, P2::AXIS_Y = {0, 1};

StdGuiShader default_gui_shader;
GuiContext *std_gui_context = nullptr;

namespace
{
// Sizes and scales below this count as zero in setTarget, which then avoids dividing by them.
const float EPS = 1.1920929e-7f;

// Held from start_render to end_render, and by callers between acquire and release.
WinCritSec gui_lock;
// Used by setTarget() when the colour target is not the back buffer.
float rt_pixel_aspect = 1;
// Read once, by init_render, so init_dynamic_buffers has an effect only before it.
int buf_quads = 8192, buf_extra_indices = 1024;
// Filled by init_render. The free size functions return it inside or outside a render, whatever
// target is set later.
Point2 cached_screen = {0, 0};
bool per_act_glyphs = false; // from the first act on glyphs are made per act

GuiContext &ctx()
{
  return std_context();
}

void set_box(GuiViewPort &vp, float l, float t, float r, float b)
{
  vp.left = l, vp.top = t, vp.right = r, vp.bottom = b;
  vp.applied = false;
  vp.isNull = false;
  // A reversed box becomes empty here; its sides are not swapped as normalize() would do.
  if (l >= r || t >= b) vp.setEmpty();
}
} // namespace

// --- life and target

GuiContext::GuiContext()
{
  renderer = new BufferedRenderer;
  // The renderer keeps a pointer into this object, so the context must stay at its address while
  // the renderer lives.
  renderer->bufExtState[0] = (ExtState *)&extState;
  defaultState();
  // Comes after defaultState, which clears the flags: the first roll has to record both kinds of
  // state.
  dirty = 3;
}

GuiContext::~GuiContext()
{
  close();
}

void GuiContext::defaultState()
{
  viewTm.resetViewTm();
  params.reset(false);
  fontAttr.reset();
  memset(&extState, 0, sizeof(extState));
  // The unturned case in the layout setRotViewTm writes: ones on the diagonal, zeros beside it.
  extState.fontTex2rotCCSmS = Color4{1, 1, 0, 0};
  // Quads still queued are dropped, not drawn; whoever wants them must flush before.
  qCacheUsed = 0;
  qCachePushed = 0;
  dirty = 0;
  drawRawLayer = false;
  // No buffer is current, so the next setBuffer(0, false) cannot take its early return.
  bufferId = -1;
  curFontId = -1;
  curRenderFont = StdGuiFontContext{};
  opaqueColorBlend = NO_BLEND;
  fontTexMode = false;
  currentShader = nullptr;
  textPos = Point2{0, 0};
  color = E3DCOLOR{0xFFFFFFFF};
  modeTc[0] = modeTc[1] = 1;
}

void GuiContext::resetFrame()
{
  ZAR_ASSERT(!isInRender);
  renderer->resetBuffers();
  defaultState();
  dirty = 3;
}

void GuiContext::setTarget()
{
  Driver3dRenderTarget rt;
  d3d::get_render_target(rt);
  // A colour target in use without a texture is the back buffer, whose aspect the driver knows.
  const bool backBuffer = rt.isColorUsed(0) && !rt.colorTargets[0].texture;
  pixelAspect = backBuffer ? d3d::get_pixel_aspect_ratio(true) : rt_pixel_aspect;
  d3d::getview(view.x, view.y, view.w, view.h, view.minz, view.maxz);
  physWidth = view.w;
  height = view.h;
  logicalWidth = (int)ceilf(pixelAspect * view.w);
  // Logical x is physical x times the aspect: 1280 pixels at 1.5 become 1920 units. Heights are
  // not scaled.
  set_box(targetViewport, pixelAspect * view.x, (float)view.y, pixelAspect * (view.x + view.w), (float)(view.y + view.h));
  screenSize = Point2{targetViewport.right - targetViewport.left, targetViewport.bottom - targetViewport.top};
  // screenSize is exactly the target's size here, without the rounding of logicalWidth, so no
  // scale is needed.
  logic2realScale = real2logicScale = Point2{1, 1};
}

void GuiContext::setTarget(int width, int h, float pixel_aspect)
{
  physWidth = width;
  height = h;
  view = View{0, 0, width, h, 0, 1};
  pixelAspect = pixel_aspect;
  if (width > 0 && h > 0)
    set_box(targetViewport, 0, 0, pixel_aspect * width, (float)h);
  else
    targetViewport.setEmpty();
  logicalWidth = (int)ceilf(pixel_aspect * width);
  // The width is rounded up here, so the x scale can fall just below 1: 101 pixels at 1.25 make
  // 126.25, the screen is 127 units wide and logic2real is about 0.994.
  screenSize = Point2{(float)logicalWidth, (float)h};
  const float target[2] = {targetViewport.right - targetViewport.left, targetViewport.bottom - targetViewport.top};
  for (int a = 0; a < 2; a++)
  {
    // A screen without size on this axis keeps a scale of 1, where the division would give
    // infinity or NaN.
    if (fabsf(screenSize[a]) < EPS)
    {
      logic2realScale[a] = real2logicScale[a] = 1;
      continue;
    }
    logic2realScale[a] = target[a] / screenSize[a];
    real2logicScale[a] = fabsf(logic2realScale[a]) < EPS ? 0 : 1 / logic2realScale[a];
  }
}

Point2 GuiContext::screen_size() const
{
  // Holds from beginChunk to endChunk; isInRender is already false while the chunk is being
  // rendered.
  ZAR_ASSERT(isInRender);
  return screenSize;
}
float GuiContext::real_screen_width() const
{
  ZAR_ASSERT(isInRender);
  return targetViewport.right - targetViewport.left;
}
float GuiContext::real_screen_height() const
{
  ZAR_ASSERT(isInRender);
  return targetViewport.bottom - targetViewport.top;
}
Point2 GuiContext::logic2real() const
{
  ZAR_ASSERT(isInRender);
  return logic2realScale;
}
Point2 GuiContext::real2logic() const
{
  ZAR_ASSERT(isInRender);
  return real2logicScale;
}

void GuiContext::close()
{
  isInRender = false;
  if (renderer && bufferId >= 0)
  {
    // The flush needs the renderer and the current buffer, so it runs before either is given up.
    qCacheFlush(true);
    clearFontFx();
    bufferId = -1;
  }
  currentShader = nullptr;
  if (renderer)
  {
    // An open chunk is ended before its renderer is deleted.
    if (renderer->isInChunk) renderer->endChunk();
    delete renderer;
  }
  // Lets close() run twice: close_render calls it and the destructor calls it again.
  renderer = nullptr;
}

// --- buffers and shaders

bool GuiContext::createBuffer(int id, GuiShader *shader, int quads, int extra_indices, const char *name)
{
  GuiShader *sh = shader ? shader : &default_gui_shader;
  const CompiledShaderChannelId *ch = nullptr;
  int count = 0;
  // The shader's channels decide the vertex layout of the buffer. A null shader stands for the
  // default one.
  sh->channels(ch, count);
  const bool ok = renderer->createBuffer(id, ch, count, quads, extra_indices, name);
  // On failure the entry is cleared, so that setBuffer does not find a default shader for a buffer
  // that was not made.
  if (id >= 0 && id < MAX_BUFFERS) renderer->bufDefaultShader[id] = ok ? sh : nullptr;
  return ok;
}

void GuiContext::clearFontFx()
{
  LayerParams &p = params;
  // Flags are raised only if something really changes, which saves a new state when the effect is
  // already off.
  if (p.fontFxType || p.fontFxColor.u || p.fontFxFactor || p.fontFxOfsX || p.fontFxOfsY)
  {
    dirty |= 1;
    // Makes drawGlyph note the glyph's texture afresh when an effect is next used.
    fontAttr.fxTexIdx = -1;
    p.fontFxType = p.fontFxFactor = p.fontFxOfsX = p.fontFxOfsY = 0;
    p.fontFxColor = E3DCOLOR{0};
  }
  if (fontAttr.tex2Id != BAD_TEXTUREID)
  {
    // Queued glyphs were made for the second texture and must be recorded before it is dropped.
    // Where only its sizes differ, below, no flush is needed.
    qCacheFlush(true);
    fontAttr.tex2Id = BAD_TEXTUREID;
    fontAttr.tex2W = fontAttr.tex2H = 32, fontAttr.tex2OfsY = 0;
    dirty |= 1;
  }
  else if (fontAttr.tex2W != 32 || fontAttr.tex2H != 32 || fontAttr.tex2OfsY != 0)
  {
    fontAttr.tex2W = fontAttr.tex2H = 32, fontAttr.tex2OfsY = 0;
    dirty |= 1;
  }
}

void GuiContext::setBuffer(int id, bool force)
{
  // force is for setShaderToBuffer, where the buffer stays the same but its shader changes.
  if (id == bufferId && !force) return;
  // Must come before bufferId changes, because the flush picks its path by the buffer the quads
  // were queued for.
  qCacheFlush(true);
  clearFontFx();
  if (id < 0 || id >= MAX_BUFFERS)
  {
    bufferId = -1;
    currentShader = nullptr;
    return;
  }
  bufferId = id;
  // A shader set for this buffer wins over the one it was created with.
  currentShader = renderer->bufShader[id] ? renderer->bufShader[id] : renderer->bufDefaultShader[id];
  ZAR_ASSERT_RETURN(currentShader);
  params.reset(currentShader->combinedColTexFontShader);
  opaqueColorBlend = NO_BLEND;
  fontTexMode = false;
  // The blend mode follows the current colour: an alpha below 255 needs blending from the first
  // primitive on.
  params.blendMode = color.a() != 255 ? PREMULTIPLIED : NO_BLEND;
  dirty |= 3;
  const int stride = renderer->buffers[id].stride;
  qCacheStride = (uint8_t)(stride > 0 && stride < 256 ? stride : 1);
  // The number of quads that fit 1024 bytes of queue: a stride of 16 gives 16 quads. Without a
  // stride nothing can be queued.
  qCacheCap = (uint8_t)(stride > 0 ? 1024 / (4 * stride) : 0);
  renderer->setBufAndShader(id, currentShader);
}

void GuiContext::setShaderToBuffer(int buffer_id, GuiShader *shader)
{
  ZAR_ASSERT_RETURN(buffer_id >= 0 && buffer_id < MAX_BUFFERS);
  // Null goes back to the shader the buffer was created with.
  if (!shader) shader = renderer->bufDefaultShader[buffer_id];
  ZAR_ASSERT_RETURN(shader != NULL);
  if (shader == renderer->bufShader[buffer_id]) return;
  renderer->validateShader(buffer_id, shader);
  renderer->bufShader[buffer_id] = shader;
  // Forced, since setBuffer would otherwise return at once for the current buffer and keep the old
  // shader.
  if (buffer_id == bufferId) setBuffer(buffer_id, true);
}

void GuiContext::setExtStateLocation(int id, ExtState *ext)
{
  // Only the pointer is kept and it is read at later rolls, so ext must outlive its use by the
  // buffer. Ids out of range are ignored.
  if (id >= 0 && id < MAX_BUFFERS) renderer->bufExtState[id] = ext;
}

void GuiContext::setRenderCallback(void (*fn)(CallBackState &), uintptr_t user_value)
{
  renderer->renderCallback = fn;
  renderer->callbackUserValue = user_value;
}

void GuiContext::execCommand(int id)
{
  execCommand(id, P2::ZERO, P2::ZERO);
}

void GuiContext::execCommand(int id, Point2 pos0, Point2 pos1)
{
  // Quads queued so far have to be recorded ahead of the command to keep the drawing order. The
  // flush after it stores any state changed meanwhile.
  qCacheFlush(true);
  renderer->execCommand(id, pos0, pos1);
  qCacheFlush(true);
}

void GuiContext::start_raw_layer()
{
  // Flushed before the flag is set, so that quads queued earlier still take the path they were
  // queued for.
  qCacheFlush(true);
  drawRawLayer = true;
}

void GuiContext::end_raw_layer()
{
  drawRawLayer = false;
}

void GuiContext::overrideShaderElem(IGuiMaterial *mat)
{
  // The flush tests overrideOn to pick its path, so it has to run before the switch changes.
  qCacheFlush(true);
  BufferedRenderer &r = *renderer;
  if (!mat)
  {
    r.overrideOn = false;
    return;
  }
  // While an override is on, another material is ignored; it must first be turned off with null.
  if (r.overrideOn) return;
  // The first material claims the slot together with the current buffer. Turning it off leaves
  // both stored, so afterwards only that same pair can be turned on again here.
  if (r.overrideBuffer == -1 || (r.overrideMat == mat && r.overrideBuffer == r.currentBufferId))
  {
    r.overrideOn = true;
    r.overrideMat = mat;
    r.overrideBuffer = (int8_t)r.currentBufferId;
  }
}

void GuiContext::setZMode(bool write_to_z, bool test_depth)
{
  ZAR_ASSERTF(StdGuiShader::ids.guiWriteToZ != -1, "%s 'gui_write_to_z' shader variable should exist", "setZMode");
  ZAR_ASSERTF(StdGuiShader::ids.guiTestDepth != -1, "%s 'gui_test_depth' shader variable should exist", "setZMode");
  // An unchanged mode raises no flag and so does not split the batch.
  if (fontAttr.writeToZ == write_to_z && fontAttr.testDepth == test_depth) return;
  fontAttr.writeToZ = write_to_z;
  fontAttr.testDepth = test_depth;
  dirty |= 1;
}

void GuiContext::rollStateBlock()
{
  rollStateBlockIn();
}

// Inline in the flush, which rolls at every change of state.
[[gnu::always_inline]] inline void GuiContext::rollStateBlockIn()
{
  // The copies are what quads are recorded with until the next roll, while params and fontAttr are
  // free to change.
  renderer->qCache.curParams = params;
  renderer->qCache.curFontAttr = fontAttr;
  // Pushed once something is recorded with it: most rolls on buffer 0 only change what the quad cache takes.
  if (dirty & 1) renderer->guiStatePending = true;
  // Recorded only if it changed and the current buffer has an extended state; its present contents
  // go into the recording.
  if ((dirty & 2) && bufferId >= 0 && renderer->bufExtState[bufferId])
    record_into(renderer->extStates, *renderer->bufExtState[bufferId]);
  dirty = 0;
}

void GuiContext::qCacheFlush(bool flush_all)
{
  BufferedRenderer &r = *renderer;
  // Under an empty viewport the queued quads are thrown away, as the count is zeroed at the end
  // either way.
  if (!viewport.isNull && qCacheUsed > 0)
  {
    // Raw layers, overridden shaders and buffers other than 0 keep strict order: their quads are
    // copied straight to the vertex buffer and drawn as one run. Plain quads of buffer 0 go to the
    // renderer's quad cache with the parameters of the last roll.
    if (drawRawLayer || bufferId != 0 || r.overrideOn)
    {
      // Counted only if the copy succeeded, so the draw below covers just the quads that are
      // really there.
      if (r.copyQuads(qCache, qCacheUsed)) qCachePushed += qCacheUsed;
    }
    else
      r.qCache.addQuads(r.qCache.curParams, (const GuiVertex *)qCache, qCacheUsed);
  }
  if (flush_all || dirty)
  {
    if (qCachePushed > 0)
    {
      // The pushed run belongs to the old state and must be drawn before the roll replaces it.
      r.drawPrims(DrawElem::DRAW_QUADS, qCachePushed);
      qCachePushed = 0;
    }
    // A change of state alone leaves the quad cache filled, so batches can span it; only a full
    // flush empties it.
    if (flush_all && bufferId == 0) r.qCache.flush();
    rollStateBlockIn();
  }
  qCacheUsed = 0;
}

// --- chunks and frames

int GuiContext::beginChunk()
{
  ZAR_ASSERT(isInRender == false);
  if (viewportStack.size()) ZAR_FATAL("you must call StdGuiRender::end_render() before new StdGuiRender::start_render()!");
  viewportStack.clear();
  textScaleX = pixelAspect;
  // The renderer takes the target's origin and scales here, so setTarget must have been called
  // before.
  renderer->targetOrigin = Point2{targetViewport.left, targetViewport.top};
  renderer->logic2real = logic2realScale;
  renderer->pixelAspect = pixelAspect;
  // Logical coordinates start at 0 0 whatever the target's place; this rectangle is the stack's
  // first entry and bounds all later ones.
  set_box(viewport, 0, 0, screenSize.x, screenSize.y);
  viewport.applied = true;
  viewportStack.push_back(viewport);
  const int chunk = renderer->beginChunk();
  ZAR_ASSERT((qCachePushed + qCacheUsed) == 0);
  qCachePushed = qCacheUsed = 0;
  // Cleared first, so that the flush inside applyViewport records no state left over from the
  // previous chunk.
  dirty = 0;
  if (!viewport.isNull) applyViewport(viewport);
  // Comes before setBuffer: it sets bufferId to -1, without which selecting buffer 0 could return
  // early and leave shader and parameters unset.
  defaultState();
  setBuffer(0, false);
  curRenderFont.kerning = 0;
  // Font 0 is the default; with no fonts loaded the id is -1.
  curFontId = fonts().empty() ? -1 : 0;
  curRenderFont.font = get_font(curFontId);
  renderer->qCache.curParams = params;
  renderer->qCache.curFontAttr = fontAttr;
  // Gives the chunk a complete state of its own to start from, before anything is drawn.
  renderer->pushGuiState(GuiState{params, fontAttr});
  dirty = 3;
  isInRender = true;
  return chunk;
}

void GuiContext::endChunk()
{
  ZAR_ASSERTF(!drawRawLayer, "end_raw_layer is not called");
  // Only the screen entry from beginChunk may remain; a missing restore_viewport ends here.
  if (viewportStack.size() != 1)
    ZAR_FATAL("set_viewport/restore_viewport mismatch! left %d viewports in the stack!", viewportStack.size() - 1);
  viewportStack.clear();
  if (bufferId >= 0)
  {
    // The last quads go in while the chunk is still open and its buffer still current.
    qCacheFlush(true);
    clearFontFx();
    bufferId = -1;
    currentShader = nullptr;
  }
  isInRender = false;
  renderer->endChunk();
}

void GuiContext::renderChunk(int chunk)
{
  // Inscriptions made while recording must be in the blurred copy before this chunk samples it.
  render_pending_inscriptions_blur(this);
  // Clipping has left its own rectangle in view, so the caller's is read back from the driver here
  // and set again once the chunk is drawn.
  d3d::getview(view.x, view.y, view.w, view.h, view.minz, view.maxz);
  // The GUI shader clears the object layer's block; the caller's comes back.
  const int block = ShaderGlobal::getBlock(2);
  renderer->renderChunk(chunk);
  ShaderGlobal::setBlock(block, 2, true);
  d3d::setview(view.x, view.y, view.w, view.h, view.minz, view.maxz);
}

void GuiContext::start_render()
{
  // Stays locked until end_render, so both calls must come in pairs on the same thread.
  gui_lock.lock();
  ZAR_ASSERT(currentChunk == -1);
  d3d::begin_scene();
  currentChunk = beginChunk();
}

void GuiContext::end_render()
{
  // Without an open chunk neither the scene nor the lock is touched.
  ZAR_ASSERT_RETURN(currentChunk != -1);
  endChunk();
  renderChunk(currentChunk);
  currentChunk = -1;
  d3d::end_scene();
  // Glyphs asked for during this frame are made after the scene, and show from the next one. Once
  // update_internals_per_act has run, that call does it instead.
  if (!per_act_glyphs && ZarvoFontBinDump::reqCharGenChanged) update_dyn_fonts();
  gui_lock.unlock();
}

void GuiContext::beginChunkImm()
{
  // Unlike start_render this takes no lock and begins no scene; both are left to the caller, and
  // endChunkImm makes no glyphs.
  ZAR_ASSERT(currentChunk == -1);
  currentChunk = beginChunk();
}

void GuiContext::endChunkImm()
{
  ZAR_ASSERT_RETURN(currentChunk != -1);
  endChunk();
  renderChunk(currentChunk);
  currentChunk = -1;
}

// --- viewports

void GuiContext::applyViewport(GuiViewPort &vp)
{
  // Quads queued so far belong under the old rectangle and must be recorded before the new one is
  // pushed.
  qCacheFlush(true);
  view = View{(int)vp.left, (int)vp.top, (int)(vp.right - vp.left), (int)(vp.bottom - vp.top), 0, 1};
  renderer->pushViewport(vp.left, vp.top, vp.right - vp.left, vp.bottom - vp.top);
  vp.applied = true;
}

void GuiContext::set_viewport(float l, float t, float r, float b)
{
  GuiViewPort vp;
  vp.left = l, vp.top = t, vp.right = r, vp.bottom = b, vp.isNull = false;
  set_viewport(vp);
}

void GuiContext::set_viewport(const GuiViewPort &vp)
{
  // The stack got its copy before the rectangle was applied, so the mark is written back now;
  // restore_viewport searches for it.
  if (viewport.applied && viewportStack.size()) viewportStack.back().applied = true;
  GuiViewPort c = vp;
  // Cut by the current rectangle, so a nested viewport can only shrink.
  viewport.clipView(c);
  const float a = pixelAspect;
  const Point2 l2r = logic2realScale, r2l = real2logicScale;
  if (!c.isNull)
  {
    // Edges move down to whole physical pixels. At an aspect of 1.5 and scales of 1, left 10 is
    // pixel 6.67, snaps to 6 and returns as 9; right 20 returns as 19.5.
    c.left = floorf(c.left * l2r.x / a) * (a * r2l.x);
    c.right = floorf(c.right * l2r.x / a) * (a * r2l.x);
    c.top = floorf(c.top * l2r.y) * r2l.y;
    c.bottom = floorf(c.bottom * l2r.y) * r2l.y;
    // Two edges within one pixel snap together and leave nothing: 9.1 to 10 at that aspect both
    // become 9.
    if (c.top >= c.bottom || c.left >= c.right) c.setEmpty();
  }
  c.applied = false;
  // Pushed even if empty or unchanged, so that each call is matched by one restore_viewport.
  viewportStack.push_back(c);
  if (c.isNull)
  {
    if (!viewport.sameRect(c)) viewport = c;
    return;
  }
  // The same rectangle again needs no flush and no new viewport in the renderer.
  if (!viewport.sameRect(c))
  {
    viewport = c;
    applyViewport(viewport);
  }
}

bool GuiContext::restore_viewport()
{
  // The screen entry is never popped.
  if (viewportStack.size() < 2) return false;
  viewportStack.pop_back();
  // There is something to undo only if the current rectangle reached the renderer. An entry equal
  // to its parent may carry no mark, so the search goes down to the nearest applied one and stops
  // at an empty one, which has nothing to apply.
  if (viewport.applied)
    for (int i = viewportStack.size() - 1; i >= 0; i--)
    {
      GuiViewPort &e = viewportStack[i];
      if (e.isNull) break;
      if (e.applied)
      {
        applyViewport(e);
        break;
      }
    }
  const GuiViewPort &top = viewportStack.back();
  if (!viewport.sameRect(top)) viewport = top;
  return true;
}

// --- free functions

void init_dynamic_buffers(int quads, int extra_indices)
{
  buf_quads = quads;
  buf_extra_indices = extra_indices;
}

void set_rt_pixel_aspect_ratio(float a)
{
  // Takes effect at the next setTarget() without a size.
  rt_pixel_aspect = a;
}

void init_render()
{
  debug("init_render");
  // If the default shader fails, no standard context is made and the pointer stays null.
  if (!default_gui_shader.init("gui_default", true)) return;
  std_gui_context = new GuiContext;
  if (!std_gui_context->createBuffer(0, &default_gui_shader, buf_quads, buf_extra_indices, "stdgui.buf"))
    ZAR_FATAL("Can't init stdgui");
  std_gui_context->setTarget();
  debug("StdGuiRender::init_render: phys res %dx%d -> log res %.1fx%.1f due to pixelAR=%.3f", std_gui_context->physWidth,
        std_gui_context->height, (float)std_gui_context->logicalWidth, (float)std_gui_context->height,
        std_gui_context->pixelAspect);
  int w = 0, h = 0;
  d3d::get_render_target_size(w, h, nullptr);
  cached_screen = Point2{(float)w, (float)h};
}

void close_render()
{
  // The context goes first, since its buffers still point to the default shader.
  if (std_gui_context) std_gui_context->close();
  default_gui_shader.close();
  delete std_gui_context;
  std_gui_context = nullptr;
  per_act_glyphs = false; // a new renderer waits for its own first act
}

void start_render()
{
  ctx().setTarget();
  ctx().start_render();
}

void start_render(int width, int height, float pixel_aspect)
{
  ctx().setTarget(width, height, pixel_aspect);
  ctx().start_render();
}

void continue_render()
{
  // Keeps the target and scales of the last start_render or setTarget.
  ctx().start_render();
}
void end_render()
{
  ctx().end_render();
}
bool is_render_started()
{
  return std_gui_context && std_gui_context->isInRender;
}
void acquire()
{
  gui_lock.lock();
}
void release()
{
  gui_lock.unlock();
}
void reset_per_frame_dynamic_buffer_pos()
{
  // Not allowed while a chunk is being recorded, which resetFrame asserts.
  ctx().resetFrame();
  reset_inscriptions_frame();
}
void update_internals_per_act()
{
  // Stays set until close_render; from now on end_render leaves glyph making to this call.
  per_act_glyphs = true;
  if (ZarvoFontBinDump::reqCharGenChanged) update_dyn_fonts();
}
void after_device_reset()
{
  logmessage(LOGLEVEL_DEBUG, "device reset: resetting font cache");
  // Cleared before the fonts are reset, so a request raised during the reset is not lost.
  ZarvoFontBinDump::reqCharGenReset = false;
  for (ZarvoFontBinDump &f : fonts()) f.resetGen();
  ZarvoFontBinDump::after_device_reset();
}
void flush_data()
{
  ctx().qCacheFlush(true);
}
void start_raw_layer()
{
  ctx().start_raw_layer();
}
void end_raw_layer()
{
  ctx().end_raw_layer();
}

Point2 screen_size()
{
  return cached_screen;
}
float screen_width()
{
  return cached_screen.x;
}
float screen_height()
{
  return cached_screen.y;
}
float real_screen_width()
{
  // The same cached value as screen_width, not the context's target width.
  return cached_screen.x;
}
float real_screen_height()
{
  return cached_screen.y;
}
Point2 logic2real()
{
  // Unlike the cached sizes above, this asks the context and so is meant for use during recording
  // only.
  return ctx().logic2real();
}
Point2 real2logic()
{
  return ctx().real2logic();
}

void set_shader(GuiShader *shader)
{
  // Does nothing when no buffer is current.
  if (ctx().bufferId >= 0) ctx().setShaderToBuffer(ctx().bufferId, shader);
}
void set_shader(ShaderMaterial *)
{
  // Only GuiShader objects can be set; the other two overloads just assert.
  ZAR_ASSERT_FAIL("0");
}
void set_shader(const char *)
{
  ZAR_ASSERT_FAIL("0");
}
void reset_shader()
{
  // The cast picks the overload, as a bare nullptr would fit all three. Null restores the buffer's
  // default shader.
  set_shader((GuiShader *)nullptr);
}
GuiShader *get_shader()
{
  return ctx().currentShader;
}
void override_shader(IGuiMaterial *mat)
{
  ctx().overrideShaderElem(mat);
}

void apply_viewport(GuiViewPort &vp)
{
  // An empty rectangle is not sent to the renderer.
  if (!vp.isNull) ctx().applyViewport(vp);
}
const GuiViewPort &get_viewport()
{
  return ctx().viewport;
}

void set_mask_texture(TEXTUREID tex, const Point3 &row0, const Point3 &row1)
{
  ctx().set_mask_texture(tex, row0, row1);
}
void draw_quads(const void *vertices, int count)
{
  ctx().draw_quads(vertices, count);
}
void draw_faces(const void *vertices, int vertex_count, const uint16_t *indices, int face_count)
{
  ctx().draw_faces(vertices, vertex_count, indices, face_count);
}
} // namespace StdGuiRender

// The view-transform statics work on the standard context.
void GuiVertex::resetViewTm()
{
  StdGuiRender::GuiContext &c = StdGuiRender::ctx();
  c.viewTm.resetViewTm();
  // The rotation for the second font texture goes back to none together with the transform.
  c.extState.fontTex2rotCCSmS = Color4{1, 1, 0, 0};
}
void GuiVertex::setViewTm(const float m[2][3])
{
  StdGuiRender::GuiContext &c = StdGuiRender::ctx();
  c.viewTm.setViewTm(m);
  c.extState.fontTex2rotCCSmS = Color4{1, 1, 0, 0};
}
void GuiVertex::setViewTm(Point2 ax, Point2 ay, Point2 ofs, bool add)
{
  StdGuiRender::GuiContext &c = StdGuiRender::ctx();
  // Both branches leave the second font texture's rotation as it was.
  if (add)
    c.viewTm.addViewTm(ax, ay, ofs);
  else
    c.viewTm.setViewTm(ax, ay, ofs);
}
void GuiVertex::getViewTm(float m[2][3], bool pixels)
{
  StdGuiRender::ctx().viewTm.getViewTm(m, pixels);
}
void GuiVertex::setRotViewTm(float cx, float cy, float angle, float skew, bool add)
{
  StdGuiRender::GuiContext &c = StdGuiRender::ctx();
  // The inverse rotation is written straight into the extended state, where start_font_str's
  // texture placement belongs too.
  c.viewTm.setRotViewTm(c.extState.fontTex2rotCCSmS, cx, cy, angle, skew, add);
}
