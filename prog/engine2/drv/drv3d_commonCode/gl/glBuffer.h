// GlVBO: the owner of one GL buffer object, for the array target (vertex
// buffers) or the element target (index buffers).
//
// Storage is mutable (glBufferData) or, for a dynamic buffer on a GL with
// glBufferStorage, a persistently mapped ring of 1 to 3 copies of the buffer
// ("frames") with a fence each: a lock writes the current frame through a
// pointer, a discard moves to the next one, waiting for its fence, and grows
// the ring when the GPU still reads it. The object keeps no size: callers
// pass the buffer's size to every operation that needs it.
//
// Direct-state-access entry points are used whenever the loader found them.
#pragma once

#include "glDrvCmd.h"

#include <stdint.h>

namespace drv3d_gl3
{
enum
{
  PERSISTENT_FRAMES_AHEAD = 3,
  SMALL_DYNAMIC_BUFFER = 8192, // dynamic buffers below this start with two frames
};

// The GL access bits of glMapBufferRange for engine lock flags.
unsigned lock_flags_to_access(int flags);

// Draw calls issued so far (never reset): a fence made after the last of
// them covers every buffer frame those draws read.
extern uint64_t gl_draw_serial;
// After a present: one fence that the persistent rings share as the end of
// the frame they wrote. A fence made mid-frame instead makes a tiled
// software renderer run what was queued so far (the clear) apart from the
// rest of the frame, loading and storing every tile twice.
void gl_fence_presented_frame();
// Before the context goes: the shared fence and the holders' count.
void gl_release_frame_fence();

template<GLenum Target> class GlVBO
{
public:
  unsigned id = 0;
  GLenum usage = 0;
  uint8_t *persistentPtr = nullptr;
  int persistentOffset = 0; // the frame written now
  GLsync frameFences[PERSISTENT_FRAMES_AHEAD] = {};
  uint8_t frameCount = 0; // 0: mutable storage

  // The name last bound to GL_ARRAY_BUFFER in each context (the element
  // binding belongs to the bound vertex-array object and is not cached).
  static unsigned binded_vbo[MAX_CONTEXTS];

  void init(bool dynamic);
  void create(int size, bool dynamic);
  bool bind();
  void unbind();
  bool fillData(int size, const void *data);
  // `count` frames of `size` bytes: `size` on success, 0 when GL refused.
  int resizePersistentFrames(int count, int size, const void *data);
  // Null when ofs + sz (0: the whole buffer) runs past `buf_size` or GL refuses.
  uint8_t *map(int ofs, int sz, int buf_size, int flags);
  bool unmap();
  bool updateData(int ofs, int sz, const void *data, int flags, int buf_size);
  int getPersistentOffset() const { return persistentOffset; }
  bool isPersistent() const { return persistentPtr != nullptr; }
  void close();

private:
  void genName();
  void deleteFences();
  void deleteStorage();
  // The discard step of a persistent map: the next frame, once the GPU is done with it.
  uint8_t *switchFrame(int ofs, int sz, int buf_size, bool &fell_back);
  uint8_t *mapMutable(int ofs, int sz, int buf_size, int flags);
};

// Both instances and their static members are defined in glBuffer.cpp.
extern template class GlVBO<GL_ARRAY_BUFFER>;
extern template class GlVBO<GL_ELEMENT_ARRAY_BUFFER>;
using GlArrayVBO = GlVBO<GL_ARRAY_BUFFER>;
using GlElementVBO = GlVBO<GL_ELEMENT_ARRAY_BUFFER>;

// Closes every vertex-array object whose record names the GL buffer `name`.
void vbo_removed_vao(unsigned name);
} // namespace drv3d_gl3
