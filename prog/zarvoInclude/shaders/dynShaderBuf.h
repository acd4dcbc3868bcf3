// Geometry built every frame, drawn with a shader class of the dump.
// DynamicShaderHelper makes a material and its render element by class
// name; DynamicShadersBuffer owns a dynamic vertex buffer and a 16-bit index
// buffer, collects triangles for the current element and draws them in
// batches (one render call per run of the same element). It never sets the
// element's states: callers prepare them and only `render` is called.
#pragma once

#include <shaders/shaders.h>
#include <util/simpleString.h>
#include <util/zObject.h>

struct CompiledShaderChannelId;
class Vbuffer;
class Ibuffer;

class DynamicShaderHelper
{
public:
  ZPtr<ShaderMaterial> material;
  ZPtr<ShaderElement> shader;

  // True when a material and an element exist afterwards. A missing class
  // is an error line unless `optional`; channels the class does not read are fatal.
  bool init(const char *class_name, const CompiledShaderChannelId *channels, int num_channels, const char *msg_name,
            bool optional = false);
  void close();
};

// A helper with its class name (an owned copy), as the effects keep them.
struct NamedDynamicShaderHelper : DynamicShaderHelper
{
  SimpleString className;
};

class DynamicShadersBuffer
{
public:
  DynamicShadersBuffer() = default;
  DynamicShadersBuffer(const CompiledShaderChannelId *channels, int num_channels, int max_verts, int max_faces);
  ~DynamicShadersBuffer() { close(); }
  DynamicShadersBuffer(const DynamicShadersBuffer &) = delete;
  DynamicShadersBuffer &operator=(const DynamicShadersBuffer &) = delete;

  void init(const CompiledShaderChannelId *channels, int num_channels, int max_verts, int max_faces);
  void close();

  // Draws the pending batch with the old element first.
  void setCurrentShader(ShaderElement *shader);
  // Copies the vertices and the triangles (indices relative to `vertices`).
  void addFaces(const void *vertices, int num_verts, const int *indices, int num_faces);
  // Reserves room; the caller writes the vertices and indices, adding the
  // returned start vertex to its indices.
  int fillRawFaces(void **vertex_data, int num_verts, uint16_t **indices, int num_faces, int &start_vertex);
  // Draws what is pending; with `empty` the buffers start over.
  void flush(bool empty = false);

  int getNumVerts() const { return numVerts; }
  int getNumFaces() const { return numFaces; }
  Vbuffer *getVertexBuffer() const;
  Ibuffer *getIndexBuffer() const;

  struct VbLock;
  struct IbLock;

private:
  bool fitsAtAll(int num_verts, int num_faces) const;
  int maxVerts = 0, maxFaces = 0;
  VbLock *vb = nullptr;
  IbLock *ib = nullptr;
  int batchStartVert = 0, batchStartFace = 0;
  ZPtr<ShaderElement> shader;
  int numVerts = 0, numFaces = 0;

  void drawBatch();
  void bindBuffers();
};
