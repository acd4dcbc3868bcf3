// Vertex and index buffers, the pending draw state and the vertex-array cache.
//
// Callers record the geometry of the next draws in next_state; a draw asks
// update_vbuf_vdecl for a vertex-array object (VAO) that matches it and the
// current program's declaration. VAOs are cached on the index buffer
// (indexed draws), on the vertex buffer (single-stream draws) and one default
// per context; each remembers in a record what it was set up for. Records
// hold GL names and buffer ids, never buffer pointers, so nothing reads a
// destroyed buffer through them; a destroyed buffer closes every VAO whose
// record names it.
//
// A VAO belongs to the thread and context that made it. One released on
// another thread is queued in its context's deadVaos and deleted there.
#pragma once

#include "glBuffer.h"
#include "tabWithLock.h"

#include <3d/d3dResource.h>

#include <stdint.h>

namespace drv3d_gl3
{
class MyVbuffer;
class MyIbuffer;

enum
{
  MAX_VERTEX_STREAMS = 16,
  BUFFER_NAME_SIZE = 128,
};

// The pending draw state.
struct DrawVBOState
{
  MyVbuffer *vsrc[MAX_VERTEX_STREAMS];
  MyIbuffer *ib;
  uint32_t vofs[MAX_VERTEX_STREAMS];
  uint32_t strides[MAX_VERTEX_STREAMS];
  uint32_t divisors[MAX_VERTEX_STREAMS];
  uint32_t numInstances;
  int minStream; // lowest stream that may be in use
  int maxStream; // highest stream with a buffer, -1 for none
  int vdecl;
  int vdeclVersion;
  int ibBaseVertex;

  void init();
};
// The driver's one pending state, shared by all threads.
extern DrawVBOState next_state;

// What a VAO was set up for. A buffer is named by its id (unique for the
// process's life) and its GL name; 0 for none.
struct VaoRecord
{
  uint32_t vbId[MAX_VERTEX_STREAMS];
  unsigned vbName[MAX_VERTEX_STREAMS];
  uint32_t vofs[MAX_VERTEX_STREAMS]; // binding offsets, persistent frame included
  uint32_t strides[MAX_VERTEX_STREAMS];
  uint32_t divisors[MAX_VERTEX_STREAMS];
  uint32_t ibId;
  unsigned ibName;
  int minStream, maxStream;
  int vdecl, vdeclVersion;

  void init();
  bool names(unsigned gl_name) const;
};

struct VAOState
{
  unsigned id = 0;
  uint32_t enabledMask = 0;
  VaoRecord *vboState = nullptr; // from defaultmem, with the VAO
  intptr_t threadId = 0;
  uint32_t divisorMask = 0;
  int ctx = 0; // the owner's context

  // The name bound in each context, 0 for none.
  static unsigned binded_vao[MAX_CONTEXTS];
  // VAOs made on vertex and index buffers per context since the last clean-up.
  static int vao_thread_cnt_vb[MAX_CONTEXTS];
  static int vao_thread_cnt_ib[MAX_CONTEXTS];

  bool create(intptr_t thread_id);
  void close();
  // Binds it in the calling context unless it is bound there.
  void bind();
};
extern VAOState default_vao[MAX_CONTEXTS];
extern TabWithLock<unsigned> liveVaos[MAX_CONTEXTS], deadVaos[MAX_CONTEXTS];

class MyVbuffer final : public Vbuffer
{
public:
  GlArrayVBO vbo;
  int tabIdx = -1;
  uint32_t size;
  VAOState vao;
  char statName[BUFFER_NAME_SIZE]; // not terminated when the name is longer
  uint32_t bufId;

  MyVbuffer(int flags, int size, const char *name);
  ~MyVbuffer() override;
  void destroy() override;
  int restype() const override { return RES3D_VB; }
  int ressize() const override { return (int)size; }
  bool lock(unsigned ofs, unsigned sz, void **ptr, int flags) override;
  bool unlock() override;
  int getFlags() const override { return 0; }
  bool updateData(unsigned ofs, unsigned sz, const void *src, int flags) override;
  bool bind() { return vbo.bind(); }
  // Byte offset of the frame being written (0 with mutable storage).
  uint32_t frameOffset() const { return (uint32_t)vbo.getPersistentOffset() * size; }
};

class MyIbuffer final : public Ibuffer
{
public:
  uint32_t indexKind; // 1: 16-bit, 2: 32-bit indices
  GlElementVBO vbo;
  int tabIdx = -1;
  uint32_t size;
  VAOState vao;
  uint32_t bufId;

  MyIbuffer(int flags, int size);
  ~MyIbuffer() override;
  void destroy() override;
  int restype() const override { return RES3D_IB; }
  int ressize() const override { return (int)size; }
  bool lock(unsigned ofs, unsigned sz, void **ptr, int flags) override;
  bool unlock() override;
  int getFlags() const override { return indexKind == 2 ? SBCF_INDEX32 : 0; }
  bool updateData(unsigned ofs, unsigned sz, const void *src, int flags) override;
  // Makes this the element buffer of `into`, which is bound in this context.
  bool bind(VAOState &into);

private:
  // The element binding belongs to the bound VAO: unbind one that has another.
  void releaseBoundVao();
};

extern TabWithLock<MyVbuffer *> vbuffers;
extern TabWithLock<MyIbuffer *> ibuffers;

// The immediate buffers of draws from caller memory.
extern MyVbuffer *genImmediateVB;
extern int genImmVbSz, genImmVbOfs;
extern MyIbuffer *genImmediateIB;
extern int genImmIbSz, genImmIbOfs;

// Chooses, sets up and binds the VAO of the coming draw; null without a
// declaration, when a used stream has no buffer, or on a GL error.
VAOState *update_vbuf_vdecl(bool indexed);
bool record_vao(bool indexed, VAOState &vao);

unsigned get_ib_vb_mem_used();
void reserve_buffers(int vb, int ib, int vdecl);
void get_stat_buffers(bool max, int &vb, int &ib, int &vdecl);
void check_leaked_vaos();
} // namespace drv3d_gl3
