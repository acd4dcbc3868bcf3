// Ring buffers of dynamic vertex and index space, and the batchers that
// stage geometry in memory and draw it through them with one element.
//
// A ring is shared by reference count (the holder that drops the last one
// destroys its driver buffer and frees the record). Appending n elements
// writes at the position, or from 0 when the rest is too short (the wrap
// count grows): discarding at 0, keeping the contents elsewhere, so data
// the driver may still read stays intact until the ring comes round.
//
// Quads need no index data: one shared 16-bit index buffer addresses 8192
// quads (4 vertices, two triangles each); longer runs are drawn 8192 at a
// time with the start vertex moved on. Strips are staged as vertex pairs,
// joined by degenerate triangles.
#pragma once

#include <generic/zar_genSlice.h>
#include <shaders/shaders.h>
#include <util/zObject.h>

#include <stdint.h>

struct CompiledShaderChannelId;
class Vbuffer;
class Ibuffer;
class Sbuffer;

struct RingDynamicBufCommon
{
  Sbuffer *buf = nullptr;
  int elemSize = 0; // the vertex stride; 2 for indices
  int pos = 0, size = 0;
  uint16_t refCount = 0, wrapCount = 0;

  int getStride() const { return elemSize; }
  void addRef() { refCount++; }
  // The last reference destroys the driver buffer and frees the record.
  void delRef();
  // Starts over from 0 (wrap count + 1).
  void wrap();
  // Appends n elements (wrapping when the rest is too short); the start
  // element, or -1 when the ring is smaller than n or the write failed.
  int append(const void *data, int n);
};

struct RingDynamicVB : RingDynamicBufCommon
{
  Vbuffer *getVb() const { return (Vbuffer *)buf; }
  // A new record (reference count 1) over a dynamic buffer of n vertices;
  // null when the driver refuses it.
  static RingDynamicVB *create(int n, int stride, const char *name);
};

struct RingDynamicIB : RingDynamicBufCommon
{
  Ibuffer *getIb() const { return (Ibuffer *)buf; }
  static RingDynamicIB *create(int n);
};

using ShaderChannelSlice = GenSlice<const CompiledShaderChannelId>;

class DynShaderMeshBuf
{
public:
  ~DynShaderMeshBuf() { close(); }
  void setRingBuf(RingDynamicVB *vb, RingDynamicIB *ib);
  void init(ShaderChannelSlice channels, int max_verts, int max_faces);
  void initCopy(const DynShaderMeshBuf &other);
  void close();
  // In line when the staging arrays have room (the common case for the many
  // small meshes an effect writes a frame); the rest goes through reserve.
  bool fillRawFaces(void **vertices, int num_v, uint16_t **indices, int num_f, int &start_vertex)
  {
    // In 64 bits: a count near the top of int must not wrap into room.
    if (num_v > 0 && num_f > 0 && stride && ((int64_t)numVerts + num_v) * stride <= vertCap &&
        numIndices + (int64_t)num_f * 3 <= idxCap)
    {
      *vertices = vertData + (size_t)numVerts * stride;
      *indices = idxData + numIndices;
      start_vertex = numVerts;
      numVerts += num_v, numIndices += num_f * 3;
      return true;
    }
    return fillRawFacesReserving(vertices, num_v, indices, num_f, start_vertex);
  }
  void addFaces(const void *vertices, int num_v, const uint16_t *indices, int num_f);
  void flush(bool clear = true);
  void render(int num_v, int num_i);
  void setCurrentShader(ShaderElement *e)
  {
    if (e == shader.get()) return;
    flush(true);
    shader = e;
    if (shader) shader->replaceVdecl(vdecl);
  }
  int getStride() const { return stride; }
  int getNumVerts() const { return numVerts; }
  int getNumIndices() const { return numIndices; }
  const uint16_t *getStagedIndices() const { return idxData; }

private:
  char *vertData = nullptr;
  int vertCap = 0; // bytes
  uint16_t *idxData = nullptr;
  int idxCap = 0; // indices
  ZPtr<ShaderElement> shader;
  int vdecl = -1;
  RingDynamicVB *vb = nullptr;
  RingDynamicIB *ib = nullptr;
  int startVertex = 0, startIndex = 0;
  int stride = 0;
  int numVerts = 0, numIndices = 0;

  void setup(int vd, int str, int vert_bytes, int indices);
  bool reserve(int num_v, int num_f);
  bool fillRawFacesReserving(void **vertices, int num_v, uint16_t **indices, int num_f, int &start_vertex);
};

class DynShaderQuadBuf
{
public:
  ~DynShaderQuadBuf() { close(); }
  void setRingBuf(RingDynamicVB *vb);
  void init(ShaderChannelSlice channels, int max_quads);
  void initCopy(const DynShaderQuadBuf &other);
  void close();
  bool fillRawQuads(void **out, int num_q);
  void addQuads(const void *data, int num_q);
  void *lockData(int num_q);
  void unlockDataAndFlush(int num_q);
  // Quads written straight into the vertex ring and drawn at once, with the
  // driver calls of staging them and flushing: the vertices of num_q quads,
  // or null (stage them instead) unless the batcher is empty and can draw.
  // A non-null result is followed by drawRingQuads(num_q).
  void *lockRingQuads(int num_q);
  void drawRingQuads(int num_q);
  void flush();
  void setCurrentShader(ShaderElement *e)
  {
    if (e == shader.get()) return;
    flush();
    shader = e;
    if (shader) shader->replaceVdecl(vdecl);
  }
  int getCount() const { return count; }
  // The shared quad index buffer while any quad batcher holds it.
  static Ibuffer *sharedQuadIb();

private:
  char *data = nullptr;
  int dataCap = 0; // bytes
  ZPtr<ShaderElement> shader;
  RingDynamicVB *vb = nullptr;
  int vdecl = -1;
  int qStride = 0;
  int count = 0;
  bool holdsQuadIb = false;
  // 1 while the ring is locked by lockRingQuads, 2 when that lock failed
  // (the caller writes into the staging area, nothing is drawn).
  char ringLock = 0;

  void drawQuads(int start_vertex, int quads, bool log_only);
};

class DynShaderStripBuf
{
public:
  ~DynShaderStripBuf() { close(); }
  void setRingBuf(RingDynamicVB *vb);
  void init(ShaderChannelSlice channels, int max_pairs);
  void initCopy(const DynShaderStripBuf &other);
  void close();
  bool fillRawVertPairs(void **out, int num_pairs);
  void addVertPairs(const void *data, int num_pairs, bool join);
  void flush();
  void setCurrentShader(ShaderElement *e)
  {
    if (e == shader.get()) return;
    flush();
    shader = e;
    if (shader) shader->replaceVdecl(vdecl);
  }
  int getCount() const { return count; }

private:
  char *data = nullptr;
  int dataCap = 0;
  ZPtr<ShaderElement> shader;
  RingDynamicVB *vb = nullptr;
  int vdecl = -1;
  int pStride = 0;
  int count = 0;
};
