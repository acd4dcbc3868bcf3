// GL buffer objects: names, the array-binding cache, mutable storage, the
// persistent ring behind fences, mapping by lock flags and uploads.
#include "glBuffer.h"

#include <3d/d3dResource.h>
#include <3d/drawStat.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <osApiWrappers/process.h>

#include <string.h>

namespace drv3d_gl3
{
// Gives buffers one of two kinds of storage: a ring of equal frames that stays mapped, or mutable
// storage mapped for each lock. A non-null persistentPtr marks the ring, and map, unmap,
// updateData and close branch on it. A discarding lock leaves the current ring frame behind a
// fence and moves to the next, waiting or enlarging the ring if the GPU is not done with it. Rings
// can share the fence made at present through a small table that counts holders. The array binding
// is cached per context, so code that deletes a bound name must also reset the cache.
template<GLenum Target> unsigned GlVBO<Target>::binded_vbo[MAX_CONTEXTS] = {};

namespace
{
enum
{
  // The same bits go to glBufferStorage and glMapBufferRange, since GL accepts a persistent or
  // coherent mapping only on storage created with those bits.
  PERSISTENT_ACCESS = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT,
  STALL_TIMEOUT_NS = 100000000,
  STALL_LOG_USEC = 2000,
  STALL_STACK_USEC = 5000,
};

bool on_secondary_context()
{
  return current_thread_id() != mainThreadID && secContextIdx;
}

// Fences shared by several rings, with the count of ring frames holding each.
struct SharedFence
{
  GLsync sync;
  // Counts ring frames only. The reference in frame_fence is not included, so a fence with 0
  // holders stays alive while it is the current one.
  int holders;
};
SharedFence shared_fences[PERSISTENT_FRAMES_AHEAD * 4];
GLsync frame_fence = nullptr;   // the last present's, while no draw followed
uint64_t frame_fence_draws = 0; // gl_draw_serial when it was made

// Returns null for a fence that one ring made for itself, which is how drop_fence tells the two
// kinds apart.
SharedFence *find_shared(GLsync f)
{
  for (SharedFence &s : shared_fences)
    if (s.sync && s.sync == f) return &s;
  return nullptr;
}

// The fence a ring frame ends with: the last present's when nothing was
// drawn since (and a share is free), else a new one.
GLsync end_fence()
{
  // The present's fence covers the frame only if no draw came after it. An older fence could
  // signal while a later draw still reads the data.
  if (frame_fence && frame_fence_draws == gl_draw_serial && !on_secondary_context())
    if (SharedFence *s = find_shared(frame_fence))
    {
      s->holders++;
      return frame_fence;
    }
  return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// A fence of a single ring is deleted at once. A shared one held by two frames goes from 2 to 1
// and stays; at 0 it is deleted unless it is still frame_fence, in which case the next present or
// the final release handles it.
void drop_fence(GLsync f)
{
  SharedFence *s = find_shared(f);
  if (!s)
  {
    glDeleteSync(f);
    return;
  }
  if (--s->holders > 0 || f == frame_fence) return;
  glDeleteSync(f);
  s->sync = nullptr;
}
} // namespace

uint64_t gl_draw_serial = 0;

void gl_fence_presented_frame()
{
  if (!glFenceSync) return;
  if (frame_fence)
  {
    SharedFence *s = find_shared(frame_fence);
    GLsync old = frame_fence;
    frame_fence = nullptr;
    // If rings still hold the old fence, it keeps its slot and the last drop_fence deletes it.
    if (s && s->holders == 0) glDeleteSync(old), s->sync = nullptr;
  }
  SharedFence *slot = nullptr;
  for (SharedFence &s : shared_fences)
    if (!s.sync)
    {
      slot = &s;
      break;
    }
  if (!slot) return; // every share is held: the rings make fences of their own
  frame_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!frame_fence) return;
  *slot = SharedFence{frame_fence, 0};
  frame_fence_draws = gl_draw_serial;
}

void gl_release_frame_fence()
{
  if (SharedFence *s = frame_fence ? find_shared(frame_fence) : nullptr)
    if (s->holders == 0) glDeleteSync(frame_fence), s->sync = nullptr;
  frame_fence = nullptr;
  // The rings are closed before the context goes; what is left belongs to it.
  for (SharedFence &s : shared_fences) s = SharedFence{nullptr, 0};
}

// Translates lock flags to GL map bits. Write-only with discard gives write plus
// invalidate-buffer; no-overwrite gives write plus unsynchronized; no flags at all gives read and
// write.
unsigned lock_flags_to_access(int flags)
{
  const bool ro = flags & VBLOCK_READONLY, wo = flags & VBLOCK_WRITEONLY, nosync = flags & VBLOCK_NOSYSLOCK;
  const bool discard = flags & VBLOCK_DISCARD, nooverwrite = flags & VBLOCK_NOOVERWRITE;
  unsigned access;
  if (discard || nooverwrite)
  {
    // Read access is not requested here, because GL rejects a read mapping combined with
    // invalidation.
    access = ro ? 0 : GL_MAP_WRITE_BIT;
    if (discard) access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    if (nosync || nooverwrite) access |= GL_MAP_UNSYNCHRONIZED_BIT;
    return access;
  }
  access = ro ? GL_MAP_READ_BIT : wo ? GL_MAP_WRITE_BIT : GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
  if (nosync) access |= GL_MAP_UNSYNCHRONIZED_BIT;
  return access;
}

template<GLenum Target> void GlVBO<Target>::genName()
{
  if (glCreateBuffers)
    glCreateBuffers(1, &id);
  else
  {
    glGenBuffers(1, &id);
    // Direct-state calls need a buffer object, which the first bind makes.
    if (glNamedBufferData) glBindBuffer(Target, id);
  }
  if (id == 0) ZAR_ASSERT_FAIL("id != 0");
}

// Creates the name and fixes the usage but allocates no storage. The object must not already own a
// buffer.
template<GLenum Target> void GlVBO<Target>::init(bool dynamic)
{
  DRV3D_CHECK_CONTEXT();
  if (id != 0) ZAR_ASSERT_FAIL("id == 0");
  usage = dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  genName();
}

template<GLenum Target> void GlVBO<Target>::create(int size, bool dynamic)
{
  init(dynamic);
  bind();
  // Dynamic buffers try the ring first, with 2 frames below SMALL_DYNAMIC_BUFFER and 1 otherwise.
  // If that fails, the buffer has a fresh name and takes mutable storage below.
  if (usage == GL_DYNAMIC_DRAW && glBufferStorage)
    if (resizePersistentFrames(size < SMALL_DYNAMIC_BUFFER ? 2 : 1, size, nullptr) > 0) return;
  fillData(size, nullptr);
}

template<GLenum Target> bool GlVBO<Target>::bind()
{
  DRV3D_CHECK_CONTEXT();
  // Only the array binding is cached. The element-array binding belongs to the bound vertex-array
  // object and changes with it, so a cached value would go stale.
  if (Target == GL_ARRAY_BUFFER)
  {
    unsigned &cached = binded_vbo[current_context()];
    if (cached == id) return true;
    cached = id;
  }
  glBindBuffer(Target, id);
  return DRV3D_CHECK_GL_ERROR("bind buffer %d", id);
}

template<GLenum Target> void GlVBO<Target>::unbind()
{
  DRV3D_CHECK_CONTEXT();
  unsigned &cached = binded_vbo[current_context()];
  if (!cached) return;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  cached = 0;
}

// Replaces the whole storage, so it works only on a name without immutable storage. Null data
// leaves the contents undefined.
template<GLenum Target> bool GlVBO<Target>::fillData(int size, const void *data)
{
  DRV3D_CHECK_CONTEXT();
  if (glNamedBufferData)
    glNamedBufferData(id, size, data, usage);
  else
  {
    if (!bind()) return false;
    glBufferData(Target, size, data, usage);
  }
  // Storage given on a secondary context reaches the others after a flush.
  if (on_secondary_context()) glFlush();
  return DRV3D_CHECK_GL_ERROR("buffer Data %d", size);
}

template<GLenum Target> void GlVBO<Target>::deleteFences()
{
  for (int i = 0; i < frameCount && i < PERSISTENT_FRAMES_AHEAD; i++)
    if (frameFences[i])
    {
      drop_fence(frameFences[i]);
      frameFences[i] = nullptr;
    }
}

// Immutable storage cannot change size: the buffer goes, with every
// vertex-array object that records it, and a new name takes its place.
template<GLenum Target> void GlVBO<Target>::deleteStorage()
{
  // Done before the name is deleted, because GL may hand out the same number again and old records
  // would then match the new buffer.
  vbo_removed_vao(id);
  deleteFences();
  persistentPtr = nullptr;
  persistentOffset = 0;
  frameCount = 0;
  if (Target == GL_ARRAY_BUFFER && binded_vbo[current_context()] == id) binded_vbo[current_context()] = 0;
  glDeleteBuffers(1, &id);
  id = 0;
  genName();
}

// Returns size on success and 0 on failure. An existing ring is discarded with its contents and
// id; data, when given, fills the first frame only. Two frames of 4096 bytes become one mapping of
// 8192.
template<GLenum Target> int GlVBO<Target>::resizePersistentFrames(int count, int size, const void *data)
{
  DRV3D_CHECK_CONTEXT();
  if (count < 1 || count > PERSISTENT_FRAMES_AHEAD)
  {
    ZAR_ASSERT_FAIL("new_count > 0 && new_count <= PERSISTENT_FRAMES_AHEAD");
    count = count < 1 ? 1 : PERSISTENT_FRAMES_AHEAD;
  }
  if (persistentPtr) deleteStorage();
  if (!bind()) return 0;
  const GLsizeiptr total = (GLsizeiptr)count * size;
  glBufferStorage(Target, total, nullptr, PERSISTENT_ACCESS);
  void *p = glMapBufferRange(Target, 0, total, PERSISTENT_ACCESS);
  if (!p)
  {
    logwarn("Not enough memory for gl storage count=%d size=%d total=%d", count, size, (int)total);
    // Clears the errors of the failed attempt so that a later check does not report them. The name
    // is replaced too, since it may already carry immutable storage that glBufferData cannot
    // redefine.
    clear_errors();
    deleteStorage();
    return 0;
  }
  persistentPtr = (uint8_t *)p;
  frameCount = (uint8_t)count;
  if (data) memcpy(persistentPtr, data, size_t(size));
  for (GLsync &f : frameFences) f = nullptr;
  if (on_secondary_context()) glFlush();
  return size;
}

template<GLenum Target> uint8_t *GlVBO<Target>::mapMutable(int ofs, int sz, int buf_size, int flags)
{
  const unsigned access = lock_flags_to_access(flags);
  // A size of 0 means the whole buffer.
  const int len = sz ? sz : buf_size;
  void *p;
  if (glMapNamedBufferRange)
    p = glMapNamedBufferRange(id, ofs, len, access);
  else
  {
    if (!bind()) return nullptr;
    p = glMapBufferRange(Target, ofs, len, access);
  }
  Stat3D::g_draw_stat.bufferLocks++;
  if (!DRV3D_CHECK_GL_ERROR("map buffer range ofs=%d sz=%d flags=%d", ofs, sz, access)) return nullptr;
  return (uint8_t *)p;
}

template<GLenum Target> uint8_t *GlVBO<Target>::switchFrame(int ofs, int sz, int buf_size, bool &fell_back)
{
  fell_back = false;
  // The frame being left gets its fence before the index moves. With one frame the index returns
  // to 0, so the fence just made is the one tested below.
  frameFences[persistentOffset] = end_fence();
  persistentOffset = (persistentOffset + 1) % frameCount;
  if (GLsync fence = frameFences[persistentOffset])
  {
    // A zero timeout only polls, so the usual case costs no wait.
    GLenum r = glClientWaitSync(fence, 0, 0);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED)
    {
      // The GPU still reads this frame.
      const int64_t start = ref_time_ticks();
      // The flush bit sends the fence to the GPU; an unflushed fence might never signal. The wait
      // is limited to 100 ms.
      glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, STALL_TIMEOUT_NS);
      if (frameCount <= 2)
      {
        const int count = frameCount; // a failed resize leaves none
        // Rings of 1 or 2 frames grow by one, then try their old count, then give way to mutable
        // storage. Each attempt changes id, and a new ring starts at frame 0.
        if (resizePersistentFrames(count + 1, buf_size, nullptr) > 0 || resizePersistentFrames(count, buf_size, nullptr) > 0)
          return persistentPtr + (size_t)persistentOffset * buf_size + ofs;
        if (!fillData(buf_size, nullptr)) return nullptr;
        fell_back = true;
        return nullptr;
      }
      const int stall = get_time_usec(start);
      // A stall of 3000 usec is only logged; one above 5000 usec also dumps the stack.
      if (stall > STALL_LOG_USEC)
      {
        logerr("discard of buffer being used, at %d, requested %d bytes, buffer size %d! persistentOffset=%d, stalled for %dusec",
               ofs, sz, buf_size, persistentOffset, stall);
        if (stall > STALL_STACK_USEC) debug_dump_stack();
      }
    }
    drop_fence(frameFences[persistentOffset]);
    frameFences[persistentOffset] = nullptr;
  }
  // The frame start is computed from buf_size, which must therefore equal the size the ring was
  // made with. Frame 1 of 4096 bytes at offset 256 gives byte 4352.
  return persistentPtr + (size_t)persistentOffset * buf_size + ofs;
}

template<GLenum Target> uint8_t *GlVBO<Target>::map(int ofs, int sz, int buf_size, int flags)
{
  DRV3D_CHECK_CONTEXT();
  // Because a size of 0 stands for buf_size, it passes only with offset 0: offset 200 in a
  // 1000-byte buffer would end at 1200 and is refused. The sum is 64-bit so it cannot overflow.
  if (ofs < 0 || sz < 0 || (int64_t)ofs + (sz ? sz : buf_size) > buf_size)
    return DRV3D_ERROR("lock out of the buffer: ofs=%d sz=%d size=%d", ofs, sz, buf_size), nullptr;
  if (persistentPtr)
  {
    // Without discard the current frame is returned with no wait, so the caller must not overwrite
    // bytes that the GPU may still read.
    if (!(flags & VBLOCK_DISCARD)) return persistentPtr + (size_t)persistentOffset * buf_size + ofs;
    bool fell_back;
    uint8_t *p = switchFrame(ofs, sz, buf_size, fell_back);
    if (!fell_back) return p;
  }
  return mapMutable(ofs, sz, buf_size, flags);
}

template<GLenum Target> bool GlVBO<Target>::unmap()
{
  DRV3D_CHECK_CONTEXT();
  // A ring stays mapped for its whole life, and its coherent mapping needs no flush.
  if (persistentPtr) return true;
  if (glUnmapNamedBuffer)
    glUnmapNamedBuffer(id);
  else
  {
    if (!bind()) return false;
    GLint mapped = 0;
    glGetBufferParameteriv(Target, GL_BUFFER_MAPPED, &mapped);
    if (!mapped) ZAR_ASSERT_FAIL("bufferMapped != 0");
    glUnmapBuffer(Target);
  }
  return DRV3D_CHECK_GL_ERROR("unmap buffer");
}

template<GLenum Target> bool GlVBO<Target>::updateData(int ofs, int sz, const void *data, int flags, int buf_size)
{
  DRV3D_CHECK_CONTEXT();
  uint8_t *p = map(ofs, sz, buf_size, flags | VBLOCK_WRITEONLY);
  if (!p) return false;
  memcpy(p, data, size_t(sz));
  if (persistentPtr) return true;
  // The bind-based unmap relies on map having left this buffer bound to Target.
  if (glUnmapNamedBuffer)
    glUnmapNamedBuffer(id);
  else
    glUnmapBuffer(Target);
  return DRV3D_CHECK_GL_ERROR("unmap buffer");
}

// Does nothing without a buffer, so a second call has no effect. The ring is not unmapped
// explicitly, as deleting a buffer ends its mapping.
template<GLenum Target> void GlVBO<Target>::close()
{
  if (!id) return;
  DRV3D_CHECK_CONTEXT();
  if (persistentPtr)
  {
    deleteFences();
    persistentPtr = nullptr;
    persistentOffset = 0;
    frameCount = 0;
  }
  if (Target == GL_ARRAY_BUFFER && binded_vbo[current_context()] == id) binded_vbo[current_context()] = 0;
  glDeleteBuffers(1, &id);
  id = 0;
}

// The member bodies are in this source, so only these two targets are available to other code.
template class GlVBO<GL_ARRAY_BUFFER>;
template class GlVBO<GL_ELEMENT_ARRAY_BUFFER>;
} // namespace drv3d_gl3
