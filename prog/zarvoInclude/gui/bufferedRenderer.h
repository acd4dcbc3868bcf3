// The recording back end of the GUI renderer. A context writes vertices into
// one of four dynamic vertex/index buffer pairs and records per batch a
// DrawElem naming the buffer, the GUI shader and the indices of its viewport,
// GUI state and extended state. Recording runs between beginChunk and
// endChunk; renderChunk replays a chunk in order and is the only place that
// sets device states and draws, skipping every state that would repeat.
//
// The QuadCache re-orders screen-space quads into layers of equal drawing
// parameters without changing what overlaps what: a batch joins the lowest
// compatible layer that no later layer's box overlaps.
//
// Invariants: a DrawElem covers exactly what was copied into its buffer since
// the previous element of that buffer; a batch that does not fit is dropped
// whole, never split; state indices and counts are 32-bit, so nothing wraps.
#pragma once

#include <gui/guiShader.h>
#include <gui/guiVertex.h>

#include <generic/zar_tab.h>
#include <math/bbox.h>

#include <stdint.h>

#include <vector>

class Vbuffer;
class Ibuffer;

namespace StdGuiRender
{
enum
{
  MAX_BUFFERS = 4,
  MAX_SHADERS = 16, // distinct GUI shaders one renderer tells apart
  QUAD_BUFFER_QUADS = 512,
};

struct GuiVertexData
{
  uint8_t *vertices = nullptr; // locked storage, null when not locked
  uint32_t *indices = nullptr;
  int usedVertices = 0, usedIndices = 0;
  uint32_t recordedVertices = 0, recordedIndices = 0;
  int maxVertices = 0, maxIndices = 0;
  int stride = 0;
  uint32_t nextOverflowLogFrame = 0;
  Vbuffer *vb = nullptr;
  Ibuffer *ib = nullptr;
  Tab<CompiledShaderChannelId> channels{midmem};

  void setFormat(const CompiledShaderChannelId *ch, int count);
  bool create(int vertex_count, int index_count, const char *name);
  void destroy();
  bool lock(bool discard);
  void unlock();
  void logOverflow(int added_vertices, int added_indices);
};

struct DrawElem
{
  enum Command : uint8_t
  {
    DRAW_QUADS = 0,
    DRAW_FACES = 1,
    DRAW_LINE_STRIP = 3,
    EXEC_COMMAND = 4,
  };
  enum : uint8_t
  {
    OVERRIDE_BIT = 0x80,
  };
  uint8_t command;
  uint8_t shaderAndBuffer; // shader index * 16 + buffer index
  uint32_t viewportIdx, guiStateIdx, extStateIdx;
  uint32_t primCount;
  uint32_t startVertex;
  uint32_t startIndex; // the command id for EXEC_COMMAND

  int shaderIdx() const { return shaderAndBuffer >> 4; }
  int bufferIdx() const { return shaderAndBuffer & 3; }
};

struct CallBackState
{
  const GuiState *guiState;
  Point2 pos0, pos1;
  uintptr_t userValue;
  int command;
};

class BufferedRenderer;

// A growable array of plain records whose new slots are left unset, so that
// a run of records is reserved at once and then written in place.
template<typename T> class PodBuffer
{
public:
  PodBuffer() = default;
  ~PodBuffer() { midmem->free(items); }
  PodBuffer(const PodBuffer &) = delete;
  PodBuffer &operator=(const PodBuffer &) = delete;

  T *data() { return items; }
  const T *data() const { return items; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T &operator[](size_t i) { return items[i]; }
  const T &operator[](size_t i) const { return items[i]; }
  const T *begin() const { return items; }
  const T *end() const { return items + count; }
  void clear() { count = 0; }
  // n unset records at the end.
  T *grow(size_t n)
  {
    if (count + n > cap) reserve(count + n);
    T *r = items + count;
    count += n;
    return r;
  }
  void push_back(const T &v) { *grow(1) = v; }

private:
  T *items = nullptr;
  size_t count = 0, cap = 0;

  void reserve(size_t n)
  {
    // Doubling: thousands of records a frame.
    cap = n > 2 * cap ? (n > 64 ? n : 64) : 2 * cap;
    items = (T *)midmem->realloc(items, cap * sizeof(T));
  }
};

// The box of the quads' vertex positions (empty for none): quad_box is the
// form the quad cache uses, quad_box_scalar the plain loop it must match.
IBBox2 quad_box(const GuiVertex *v, int quad_count);
IBBox2 quad_box_scalar(const GuiVertex *v, int quad_count);

class QuadCache
{
public:
  struct QuadBuffer
  {
    GuiVertex *quads = nullptr; // room for QUAD_BUFFER_QUADS quads of four vertices
    int used = 0, capacity = QUAD_BUFFER_QUADS;

    void appendQuads(const GuiVertex *v, int quad_count);
  };
  struct Layer
  {
    LayerParams params;
    QuadBuffer *qb;
    int sameKeyBelow; // the next lower layer of an equal key, -1 for none
  };
  // The screen box of every batch a layer took, indexed by coarse tiles (a
  // hash of 64-pixel tiles) so that the overlap search looks only near the
  // new box; boxes over many tiles sit in one list checked every time.
  struct BoxEntry
  {
    IBBox2 box;
    int layer, next;
    // The highest layer of this entry and every older one in its bucket: a
    // walk from the newest entry stops where nothing further can be higher.
    int top;
  };
  // What cmpEq compares, exactly, for a layer of no combined shader, mask or
  // text effect (SIMPLE); a hash of it for one with a mask or an effect
  // (HASHED, then compared in full); nothing for a combined one (COMBINED,
  // always compared in full).
  enum KeyKind : uint32_t
  {
    COMBINED = 0,
    HASHED = 1,
    SIMPLE = 2,
  };
  struct LayerKey
  {
    uint64_t lo, hi;
    uint32_t kind;
    bool operator==(const LayerKey &o) const { return lo == o.lo && hi == o.hi && kind == o.kind; }
  };
  enum
  {
    TILE_SHIFT = 8, // 256 quarter pixels
    TILE_COLUMNS = 128,
    TILE_BUCKETS = TILE_COLUMNS * 64,
    MAX_TILES_PER_BOX = 64,
  };

  Tab<Layer> layers{midmem};
  // Per layer, kept apart for a tight scan.
  Tab<LayerKey> layerKeys{midmem};
  Tab<QuadBuffer *> quadBuffers{midmem};
  int usedQuadBuffers = 0;
  // Thousands of appends a frame, each an inline store; a box's tile entries
  // are reserved at once.
  PodBuffer<BoxEntry> boxes;
  std::vector<int> bigBoxes;
  int tileHeads[TILE_BUCKETS];
  int tileTop[TILE_BUCKETS];  // the highest layer in each bucket's list, -1 when empty
  std::vector<int> usedTiles; // the buckets whose list is not empty
  BufferedRenderer *renderer = nullptr;
  LayerParams curParams;
  FontFxAttr curFontAttr;

  QuadCache();
  ~QuadCache();
  QuadCache(const QuadCache &) = delete;
  QuadCache &operator=(const QuadCache &) = delete;

  void addQuads(const LayerParams &params, const IBBox2 &box, const GuiVertex *v, int quad_count);
  void addQuads(const LayerParams &params, const GuiVertex *v, int quad_count);
  void flush();
  void clear();
  QuadBuffer *getFreeQuadBuffer();
  bool empty() const { return layers.size() == 0; }

private:
  // The highest layer holding a box that overlaps `box`, at least `floor`;
  // the search may stop at the first one above `ceiling`.
  int highestOverlap(const IBBox2 &box, int floor, int ceiling) const;
  int findTarget(const LayerParams &params, const LayerKey &key, const IBBox2 &box) const;
  void addQuadsIn(const LayerParams &params, const IBBox2 &box, const GuiVertex *v, int quad_count);
  void addBox(int layer, const IBBox2 &box);
  void storeInFreshLayer(const LayerParams &params, const IBBox2 &box, const GuiVertex *v, int quad_count);
  void pushLayer(const LayerParams &params, const LayerKey &key);
};

// The recording tables fill anew each frame and can reach tens of thousands
// of entries: each growth at least doubles them, so that a frame records in
// time linear in its entries (a fixed step copies the table at every step).
template<typename T> inline void record_into(Tab<T> &t, const T &v)
{
  t.push_back(v, t.size() > 32 ? t.size() : 32);
}

class BufferedRenderer
{
public:
  struct Viewport
  {
    float x, y, w, h;
  };

  Tab<GuiShader *> shaders{midmem};
  Tab<Viewport> viewports{midmem};
  Tab<ExtState> extStates{midmem};
  Tab<GuiState> guiStates{midmem};
  Tab<DrawElem> elems{midmem};
  Tab<int> chunkEnds{midmem};
  bool isInChunk = false, isInLock = false;
  int currentShaderId = -1, currentBufferId = -1;
  GuiVertexData *currentBuffer = nullptr;
  QuadCache qCache;
  GuiVertexData buffers[MAX_BUFFERS];
  bool resetFlags[MAX_BUFFERS] = {};
  GuiShader *bufShader[MAX_BUFFERS] = {};
  GuiShader *bufDefaultShader[MAX_BUFFERS] = {};
  ExtState *bufExtState[MAX_BUFFERS] = {};
  IGuiMaterial *overrideMat = nullptr;
  int8_t overrideBuffer = -1;
  bool overrideOn = false;
  bool shaderRefused = false; // the current shader would be the 17th: its batches are dropped
  void (*renderCallback)(CallBackState &) = nullptr;
  uintptr_t callbackUserValue = 0;
  // From beginChunk of the owning context: where and at what scale the chunk draws.
  Point2 targetOrigin = {0, 0}, logic2real = {1, 1};
  float pixelAspect = 1;

  BufferedRenderer();
  ~BufferedRenderer();
  BufferedRenderer(const BufferedRenderer &) = delete;
  BufferedRenderer &operator=(const BufferedRenderer &) = delete;

  bool createBuffer(int index, const CompiledShaderChannelId *ch, int count, int quads, int extra_indices, const char *name);
  void validateShader(int index, GuiShader *shader);
  void setBufAndShader(int index, GuiShader *shader);
  void pushGuiState(const GuiState &s)
  {
    record_into(guiStates, s);
    guiStatePending = false;
  }
  // The context's state rolled since the last push, pushed when something is recorded with it.
  bool guiStatePending = false;
  void pushPendingGuiState()
  {
    if (guiStatePending) pushGuiState(GuiState{qCache.curParams, qCache.curFontAttr});
  }
  GuiState &currentGuiState() { return guiStates.back(); }
  void pushViewport(float x, float y, float w, float h);
  bool copyQuads(const void *vertices, int quad_count);
  bool copyFaces(const void *vertices, int vertex_count, const uint16_t *indices, int index_count);
  void drawPrims(int command, int count);
  void execCommand(int id, Point2 pos0, Point2 pos1);

  void lock();
  void unlock();
  void resetBuffers();
  int beginChunk();
  void endChunk();
  void renderChunk(int chunk);

private:
  bool roomFor(int vertices, int indices, int log_vertices, int log_indices);
};
} // namespace StdGuiRender
