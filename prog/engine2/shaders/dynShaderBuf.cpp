// Materials made by class name for per-frame geometry, and the batching
// buffer that draws it. The buffer's positions only grow until it is
// emptied: `flush(false)` draws the pending range and keeps it, so the next
// batch is appended behind data the driver may still read (lock flags keep
// the contents); the first write after emptying discards the whole buffer.
#include <shaders/dynShaderBuf.h>
#include <shaders/shaderVdecl.h>

#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <util/str.h>

#include <string.h>

extern bool zarvo_d3d_force_driver_reset;

namespace
{
enum
{
  BAD_VDECL = -1,
  // Both sets of flags are write-only, so memory from a lock made with them may be filled but must
  // not be read back.
  LOCK_DISCARD = VBLOCK_WRITEONLY | VBLOCK_NOSYSLOCK | VBLOCK_DISCARD,    // 28
  LOCK_APPEND = VBLOCK_WRITEONLY | VBLOCK_NOSYSLOCK | VBLOCK_NOOVERWRITE, // 44
};

void driver_error()
{
  // While the device is lost or a reset is forced, an error goes to the reset path and does not
  // stop the program; otherwise it is fatal and carries the driver's text.
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}
} // namespace

bool DynamicShaderHelper::init(const char *class_name, const CompiledShaderChannelId *channels, int num_channels,
                               const char *msg_name, bool optional)
{
  {
    ZPtr<MaterialData> data = new (midmem) MaterialData;
    data->className = str_dup(class_name, strmem);
    material = new_shader_material(*data, false, true);
  }
  if (!material)
  {
    // A dump without the class leaves its user without geometry, not the program without a run.
    if (!optional) logerr("No shader for class = %s", class_name);
    return false;
  }
  // Null `channels` skip this check. On a mismatch the material is dropped again before an element
  // is made from it.
  if (channels && !material->checkChannels(channels, num_channels))
  {
    ZAR_FATAL("%s - invalid channels for shader '%s'!", msg_name, material->getShaderClassName());
    material = nullptr;
    return false;
  }
  shader = material->make_elem(true, nullptr);
  ZAR_ASSERT(shader);
  return true;
}

void DynamicShaderHelper::close()
{
  shader = nullptr;
  material = nullptr;
}

// `pos` and `cap` count vertices and `stride` is in bytes. A non-null `ptr` means the buffer is
// locked, and it points at the start of the buffer, not at `pos`.
struct DynamicShadersBuffer::VbLock
{
  Vbuffer *buf = nullptr;
  int pos = 0, cap = 0, stride = 0, vdecl = -1;
  void *ptr = nullptr;
};
// Here `pos` and `cap` count single 16-bit indices, three to a face.
struct DynamicShadersBuffer::IbLock
{
  Ibuffer *buf = nullptr;
  int pos = 0, cap = 0;
  void *ptr = nullptr;
};

namespace
{
// Locks a whole buffer when it is not locked yet: discarding from position
// 0, keeping the contents behind data already written.
template<typename L> bool ensure_locked(L &l)
{
  // The lock stays open across several additions and ends in bindBuffers or close, so one lock can
  // serve a whole batch.
  if (l.ptr) return true;
  if (!l.buf) return false;
  if (!l.buf->lock(0, 0, &l.ptr, l.pos == 0 ? LOCK_DISCARD : LOCK_APPEND) || !l.ptr)
  {
    // A null pointer keeps the buffer marked as unlocked: a later call tries the lock again and
    // `unlock` leaves it alone.
    l.ptr = nullptr;
    driver_error();
    return false;
  }
  return true;
}
template<typename L> void unlock(L &l)
{
  if (!l.ptr) return;
  l.ptr = nullptr;
  if (!l.buf->unlock()) driver_error();
}
} // namespace

DynamicShadersBuffer::DynamicShadersBuffer(const CompiledShaderChannelId *channels, int num_channels, int max_verts,
                                           int max_faces)
{
  // Indices are 16-bit, so a vertex number has to stay below 65536. The face limit works out at
  // 21845 faces, which is 65535 indices.
  ZAR_ASSERT(max_verts < 65536);
  ZAR_ASSERT(max_faces * 3 < 65536);
  init(channels, num_channels, max_verts, max_faces);
}

void DynamicShadersBuffer::init(const CompiledShaderChannelId *channels, int num_channels, int max_verts, int max_faces)
{
  // Closing first lets a buffer be set up again with another layout or size; geometry still
  // pending is dropped undrawn.
  close();
  ZAR_ASSERT_RETURN(channels);
  maxVerts = max_verts, maxFaces = max_faces;
  vb = new VbLock;
  ib = new IbLock;
  vb->vdecl = dynrender::addShaderVdecl(channels, num_channels, -1);
  vb->stride = dynrender::getStride(channels, num_channels);
  vb->cap = max_verts, ib->cap = max_faces * 3;
  vb->buf = d3d::create_vb(max_verts * vb->stride, SBCF_DYNAMIC, "dynShaderBuf");
  if (!vb->buf) driver_error();
  // A face takes three 2-byte indices, so 100 faces need 600 bytes while `cap` becomes 300
  // indices.
  ib->buf = d3d::create_ib(max_faces * 6, SBCF_DYNAMIC);
  if (!ib->buf) driver_error();
  if (ib->buf) ZAR_ASSERT(!(ib->buf->getFlags() & SBCF_INDEX32));
}

void DynamicShadersBuffer::close()
{
  if (vb)
  {
    // The buffer has to be unlocked before it is destroyed.
    unlock(*vb);
    if (vb->buf) vb->buf->destroy();
    delete vb;
    vb = nullptr;
  }
  if (ib)
  {
    unlock(*ib);
    if (ib->buf) ib->buf->destroy();
    delete ib;
    ib = nullptr;
  }
  shader = nullptr;
  numVerts = numFaces = batchStartVert = batchStartFace = 0;
}

Vbuffer *DynamicShadersBuffer::getVertexBuffer() const
{
  return vb ? vb->buf : nullptr;
}
Ibuffer *DynamicShadersBuffer::getIndexBuffer() const
{
  return ib ? ib->buf : nullptr;
}

// Ends the locks, since the driver must not draw from a locked buffer. The next addition locks
// again behind `pos`. Callers make sure that `vb` is set.
void DynamicShadersBuffer::bindBuffers()
{
  unlock(*vb);
  if (!d3d::setvsrc_ex(0, vb->buf, 0, vb->stride)) driver_error();
  if (ib->buf)
  {
    unlock(*ib);
    if (!d3d::setind(ib->buf)) driver_error();
  }
}

void DynamicShadersBuffer::drawBatch()
{
  ZAR_ASSERT(vb->vdecl != BAD_VDECL);
  if (!d3d::setvdecl(vb->vdecl)) driver_error();
  bindBuffers();
  // Indices count from the start of the buffer, not of the batch. With batch starts of 40 vertices
  // and 20 faces and totals of 100 and 50, this draws 60 vertices from 40 and 30 triangles from
  // index 60.
  shader->render(batchStartVert, numVerts - batchStartVert, batchStartFace * 3, numFaces - batchStartFace, 0, PRIM_TRILIST);
}

void DynamicShadersBuffer::flush(bool empty)
{
  // Without a shader nothing is drawn and nothing is emptied, even when `empty` is set.
  if (!numVerts || !numFaces || !shader || !vb) return;
  if (numFaces == batchStartFace)
  {
    if (!empty) return;
    // Nothing is pending, yet the locks must end before the positions go back to 0: with `ptr`
    // still set, ensure_locked would return at once and the discarding lock would not happen.
    bindBuffers();
  }
  else
  {
    drawBatch();
    if (!empty)
    {
      batchStartVert = numVerts, batchStartFace = numFaces;
      return;
    }
  }
  vb->pos = 0, ib->pos = 0;
  numVerts = numFaces = batchStartVert = batchStartFace = 0;
}

void DynamicShadersBuffer::setCurrentShader(ShaderElement *elem)
{
  // Setting the same element again keeps the batch growing, so callers may do it for each piece of
  // geometry.
  if (elem == shader.get()) return;
  if (numVerts && numFaces && shader && vb && numFaces != batchStartFace)
  {
    // The pending faces belong to the old element and have to be drawn before it is replaced.
    // Their data stays in the buffer and the new batch starts behind it.
    drawBatch();
    batchStartVert = numVerts, batchStartFace = numFaces;
  }
  shader = elem;
  // The element must read vertices in this buffer's layout, whatever declaration it had before.
  if (shader && vb) shader->replaceVdecl(vb->vdecl);
}

// A request larger than the whole buffer is refused with an error line: the
// caller loses that geometry, the program goes on.
bool DynamicShadersBuffer::fitsAtAll(int num_verts, int num_faces) const
{
  if (num_verts > maxVerts)
    logerr("num_verts > maxVerts!\nnum_verts=%d maxVerts=%d num_faces=%d maxFaces=%d", num_verts, maxVerts, num_faces, maxFaces);
  if (num_faces > maxFaces)
    logerr("num_faces > maxFaces!\nnum_verts=%d maxVerts=%d num_faces=%d maxFaces=%d", num_verts, maxVerts, num_faces, maxFaces);
  return num_verts <= maxVerts && num_faces <= maxFaces;
}

void DynamicShadersBuffer::addFaces(const void *vertices, int num_verts, const int *indices, int num_faces)
{
  if (!vb) return;
  ZAR_ASSERT_RETURN(num_verts && num_faces);
  if (!fitsAtAll(num_verts, num_faces)) return;
  // When either limit would be passed, the pending range is drawn and both buffers start again
  // from 0. The test on `numVerts` leaves out a flush that would have nothing to draw.
  if ((numVerts + num_verts > maxVerts || numFaces + num_faces > maxFaces) && numVerts) flush(true);

  if (vb->pos + num_verts <= vb->cap && ensure_locked(*vb))
  {
    memcpy((char *)vb->ptr + (size_t)vb->pos * vb->stride, vertices, (size_t)num_verts * vb->stride);
    vb->pos += num_verts;
  }
  if (ib->pos + num_faces * 3 > ib->cap || !ensure_locked(*ib))
  {
    ZAR_ASSERT_FAIL("iBuffer");
    return;
  }
  uint16_t *out = (uint16_t *)ib->ptr + ib->pos;
  // The caller's indices count from its own first vertex and are moved behind the vertices already
  // stored: with 40 stored, index 2 becomes 42.
  for (int i = 0; i < num_faces * 3; i++) out[i] = (uint16_t)((indices[i] & 0xFFFF) + numVerts);
  ib->pos += num_faces * 3;
  numFaces += num_faces;
  numVerts += num_verts;
}

// Hands out room inside the locked buffers instead of copying. The caller must write all of it
// before the next draw, which ends the locks, and must add `start_vertex` to its indices itself,
// as addFaces does. Returns -1 on failure.
int DynamicShadersBuffer::fillRawFaces(void **vertex_data, int num_verts, uint16_t **indices, int num_faces, int &start_vertex)
{
  *vertex_data = nullptr, *indices = nullptr;
  ZAR_ASSERT_RETURN(vb, -1);
  if (!fitsAtAll(num_verts, num_faces)) return -1;
  if ((numVerts + num_verts > maxVerts || numFaces + num_faces > maxFaces) && numVerts) flush(true);

  if (vb->pos + num_verts <= vb->cap && ensure_locked(*vb))
  {
    *vertex_data = (char *)vb->ptr + (size_t)vb->pos * vb->stride;
    vb->pos += num_verts;
  }
  if (!*vertex_data)
  {
    ZAR_ASSERT_FAIL("*vertex_data");
    return -1;
  }
  if (ib->pos + num_faces * 3 <= ib->cap && ensure_locked(*ib))
  {
    *indices = (uint16_t *)ib->ptr + ib->pos;
    ib->pos += num_faces * 3;
  }
  if (!*indices)
  {
    ZAR_ASSERT_FAIL("*indices");
    return -1;
  }
  start_vertex = numVerts;
  numVerts += num_verts, numFaces += num_faces;
  return start_vertex;
}
