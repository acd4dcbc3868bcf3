// Ring buffers and the mesh, quad and strip batchers drawing through them.
#include <shaders/dynShaderRing.h>
#include <shaders/shaderVdecl.h>

#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <string.h>

namespace
{
enum
{
  LOCK_DISCARD = VBLOCK_WRITEONLY | VBLOCK_NOSYSLOCK | VBLOCK_DISCARD,    // 28
  LOCK_APPEND = VBLOCK_WRITEONLY | VBLOCK_NOSYSLOCK | VBLOCK_NOOVERWRITE, // 44
  QUADS_PER_DRAW = 8192,
  // 8192 quads of six 2-byte indices take 98304 bytes, which is 0x18000. The two constants have to
  // change together.
  QUAD_IB_BYTES = 0x18000,
};

// Reports a broken condition but does not return from the caller, so the code after it still has
// to cope with that case. The loop form makes it a single statement, also after an `if`.
#define FAIL_UNLESS(cond, text)                                                                                                  \
  do {                                                                                                                           \
    if (!(cond)) ZAR_ASSERT_FAIL(text);                                                                                          \
  } while (0)

void driver_error()
{
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}

// Staging areas on inimem, reallocated only when their size changes.
template<typename T> void resize_staging(T *&p, int &cap, int n)
{
  // Contents are not carried over when the size changes, so callers reset their counts first. `n`
  // counts elements of `T`; zero or less leaves no area at all.
  if (p && cap == n) return;
  if (p) inimem->free(p);
  p = n > 0 ? (T *)inimem->alloc((size_t)n * sizeof(T)) : nullptr;
  cap = n;
}
template<typename T> void free_staging(T *&p, int &cap)
{
  if (p) inimem->free(p);
  p = nullptr, cap = 0;
}

template<typename R> void set_ring(R *&slot, R *ring)
{
  // The new reference is taken before the old one is dropped. With the same ring on both sides,
  // the reverse order could destroy it in between.
  if (ring) ring->addRef();
  if (slot) slot->delRef();
  slot = ring;
}

// The shared quad index buffer.
Ibuffer *quad_ib = nullptr;
// Counts the batchers holding the buffer. It is a plain integer without a lock of its own.
int quad_ib_refs = 0;

void quad_ib_acquire()
{
  // The count goes up even if creation failed, so each acquire pairs with one release. A later
  // holder that finds no buffer tries to create it again.
  if (quad_ib_refs++ > 0 && quad_ib) return;
  quad_ib = d3d::create_ib(QUAD_IB_BYTES, 0);
  if (!quad_ib)
  {
    driver_error();
    return;
  }
  void *p = nullptr;
  if (!quad_ib->lock(0, 0, &p, VBLOCK_WRITEONLY | VBLOCK_NOSYSLOCK) || !p)
  {
    driver_error();
    return;
  }
  uint16_t *ix = (uint16_t *)p;
  for (int q = 0; q < QUADS_PER_DRAW; q++, ix += 6)
  {
    const uint16_t v = (uint16_t)(q * 4);
    // Two triangles share the edge between corners 1 and 3. Quad 1 starts at vertex 4 and gives 4,
    // 5, 7 and 5, 6, 7. The last quad reaches vertex 32767, which fits 16 bits.
    ix[0] = v, ix[1] = v + 1, ix[2] = v + 3, ix[3] = v + 1, ix[4] = v + 2, ix[5] = v + 3;
  }
  if (!quad_ib->unlock()) driver_error();
}

void quad_ib_release()
{
  if (quad_ib_refs <= 0) return;
  if (--quad_ib_refs == 0 && quad_ib)
  {
    quad_ib->destroy();
    quad_ib = nullptr;
  }
}
} // namespace

// ---- Ring buffers ----

void RingDynamicBufCommon::delRef()
{
  // Returns while references remain, and also when the count is already zero, so an extra call
  // does not take it below zero.
  if (!refCount || --refCount) return;
  if (buf) buf->destroy();
  buf = nullptr;
  // The object was built by placement new in memory from memalloc_default, so it is destroyed by
  // hand and its memory is given back separately; a plain `delete` would not match.
  this->~RingDynamicBufCommon();
  memfree_anywhere(this);
}

// After this the next write lands at 0 and discards the contents, so start positions handed out
// earlier no longer lead to their data.
void RingDynamicBufCommon::wrap()
{
  pos = 0;
  wrapCount++;
}

// Copies `n` elements and returns the element they start at, or -1. With size 1000 and `pos` 900,
// a request for 200 does not fit in the last 100, so it wraps, discards, returns 0 and leaves
// `pos` at 200. A following request for 100 returns 200 and keeps the earlier contents.
int RingDynamicBufCommon::append(const void *src, int n)
{
  if (n > size || !buf) return -1;
  if (size - pos < n) wrap();
  const int start = pos;
  if (!buf->updateData((unsigned)(start * elemSize), (unsigned)(n * elemSize), src, start == 0 ? LOCK_DISCARD : LOCK_APPEND))
  {
    driver_error();
    return -1;
  }
  // The position moves only after a successful copy, so a failed one uses up no room.
  pos += n;
  return start;
}

// The driver buffer comes first, so a failure returns null with nothing to undo. `n` counts
// vertices, and the caller owns the first reference.
RingDynamicVB *RingDynamicVB::create(int n, int stride, const char *name)
{
  Vbuffer *vb = d3d::create_vb(n * stride, SBCF_DYNAMIC, name);
  if (!vb) return nullptr;
  RingDynamicVB *r = new (memalloc_default(sizeof(RingDynamicVB))) RingDynamicVB;
  r->buf = vb, r->elemSize = stride, r->size = n, r->refCount = 1;
  return r;
}

RingDynamicIB *RingDynamicIB::create(int n)
{
  Ibuffer *ib = d3d::create_ib(n * 2, SBCF_DYNAMIC);
  if (!ib) return nullptr;
  RingDynamicIB *r = new (memalloc_default(sizeof(RingDynamicIB))) RingDynamicIB;
  // Positions and size of this ring count single 16-bit indices.
  r->buf = ib, r->elemSize = 2, r->size = n, r->refCount = 1;
  return r;
}

// ---- Mesh batcher ----

void DynShaderMeshBuf::setRingBuf(RingDynamicVB *_vb, RingDynamicIB *_ib)
{
  // A zero `stride` means that the batcher is not set up and takes a ring of any layout.
  // Afterwards a new ring must have the same vertex size, because staged bytes are copied into it
  // unchanged.
  FAIL_UNLESS(stride == 0 || (_vb && _vb->getStride() == stride), "stride == 0 || (_vb && _vb->getStride()==stride)");
  set_ring(vb, _vb);
  set_ring(ib, _ib);
}

// Both rings have to be attached with setRingBuf before this runs. `vert_bytes` is in bytes,
// `indices` is a count.
void DynShaderMeshBuf::setup(int vd, int str, int vert_bytes, int indices)
{
  vdecl = vd, stride = str;
  FAIL_UNLESS(vb && ib, "vb && ib");
  FAIL_UNLESS(!vb || stride == vb->getStride(), "stride == vb->getStride()");
  resize_staging(vertData, vertCap, vert_bytes);
  resize_staging(idxData, idxCap, indices);
}

void DynShaderMeshBuf::init(ShaderChannelSlice ch, int max_verts, int max_faces)
{
  ZAR_ASSERT_REPORT_(ch.data() && ch.size(), "ch.ptr() && ch.count()", nullptr);
  if (!ch.data() || !ch.size()) return;
  shader = nullptr;
  numVerts = numIndices = 0;
  const int str = dynrender::getStride(ch.data(), ch.size());
  // The vertex limit becomes bytes and the face limit indices: 100 vertices of 24 bytes and 50
  // faces give 2400 bytes and 150 indices.
  setup(dynrender::addShaderVdecl(ch.data(), ch.size(), -1), str, max_verts * str, max_faces * 3);
}

// Takes the layout and the staging sizes of `o`, but neither its rings nor its staged geometry.
// This batcher needs rings of its own with the same stride.
void DynShaderMeshBuf::initCopy(const DynShaderMeshBuf &o)
{
  shader = nullptr;
  numVerts = numIndices = 0;
  setup(o.vdecl, o.stride, o.vertCap, o.idxCap);
}

void DynShaderMeshBuf::close()
{
  // Uses set_ring directly: setRingBuf with null would fail its stride check while `stride` is
  // still set. Staged geometry is dropped undrawn.
  set_ring(vb, (RingDynamicVB *)nullptr);
  set_ring(ib, (RingDynamicIB *)nullptr);
  free_staging(vertData, vertCap);
  free_staging(idxData, idxCap);
  vdecl = -1, stride = 0;
  shader = nullptr;
  numVerts = numIndices = 0;
}

bool DynShaderMeshBuf::reserve(int num_v, int num_f)
{
  // A batcher that was not set up refuses quietly, without an error line.
  if (!stride) return false;
  ZAR_ASSERT_RETURN(num_v && num_f, false);
  // A mesh larger than the whole staging area (an effect's own data) is
  // refused with an error line: that mesh is not drawn, the program goes on.
  if ((int64_t)num_v * stride > vertCap)
  {
    logerr("too many verts: %d, max=%u", num_v, (unsigned)(vertCap / stride));
    return false;
  }
  if ((int64_t)num_f * 3 > idxCap)
  {
    logerr("too many faces: %d, max=%d", num_f, idxCap / 3);
    return false;
  }
  // A mesh that fits the empty area but not the rest of it pushes the staged ones out first.
  // flush(true) clears the counts even when there is no shader to draw with, so there is room once
  // this returns.
  if (((numVerts + num_v) * stride > vertCap || numIndices + num_f * 3 > idxCap) && numVerts && numIndices) flush(true);
  return true;
}

// The mesh counts as staged as soon as the pointers are handed out, so the caller must fill them
// before the next flush. Its indices must include `start_vertex`, which is relative to the staging
// area and not to the ring.
bool DynShaderMeshBuf::fillRawFacesReserving(void **vertices, int num_v, uint16_t **indices, int num_f, int &start_vertex)
{
  if (!reserve(num_v, num_f)) return false;
  *vertices = vertData + (size_t)numVerts * stride;
  *indices = idxData + numIndices;
  start_vertex = numVerts;
  numVerts += num_v, numIndices += num_f * 3;
  return true;
}

void DynShaderMeshBuf::addFaces(const void *vertices, int num_v, const uint16_t *indices, int num_f)
{
  if (!reserve(num_v, num_f)) return;
  memcpy(vertData + (size_t)numVerts * stride, vertices, (size_t)num_v * stride);
  uint16_t *out = idxData + numIndices;
  // The first mesh starts at vertex 0 and its indices can be copied as they are. Later ones are
  // shifted: behind 24 staged vertices, index 3 becomes 27.
  if (numVerts)
    for (int i = 0; i < num_f * 3; i++) out[i] = (uint16_t)(indices[i] + numVerts);
  else
    memcpy(out, indices, (size_t)num_f * 3 * sizeof(uint16_t));
  numVerts += num_v, numIndices += num_f * 3;
}

void DynShaderMeshBuf::flush(bool clear)
{
  if (!numVerts || !numIndices) return;
  if (shader && stride && vb && ib)
  {
    // If either ring lacks room, both start over: with 50 vertices left and 80 needed, the index
    // ring wraps too, even if it still has space.
    if (vb->size - vb->pos < numVerts || ib->size - ib->pos < numIndices) vb->wrap(), ib->wrap();
    // Indices are not sent when the vertices were refused, as they would have nothing to refer to.
    const int sv = vb->append(vertData, numVerts), si = sv < 0 ? -1 : ib->append(idxData, numIndices);
    if (sv < 0 || si < 0)
      ZAR_FATAL("start_v=%d start_i=%d, when add faces (%d vert, %d ind); buf size=%d, %d", sv, si, numVerts, numIndices,
                vb->size, ib->size);
    else
    {
      // Kept for render(), which can draw the same range again without another copy.
      startVertex = sv, startIndex = si;
      shader->setStates(0, true);
      if (!d3d::setind(ib->getIb())) driver_error();
      if (!d3d::setvsrc_ex(0, vb->getVb(), 0, stride)) driver_error();
      // Staged indices count from the start of the staging area, and `startVertex` shifts them to
      // where the vertices landed in the ring.
      if (!d3d::drawind(PRIM_TRILIST, 0, numVerts, startIndex, numIndices / 3, startVertex, 0)) driver_error();
    }
  }
  // Without `clear` the geometry stays staged, and a later flush copies and draws it again.
  if (clear) numVerts = numIndices = 0;
}

// Repeats a draw from the place where the last successful flush put its data. It sets no shader
// states, so the caller must have done that, and the data has to be still in the rings. `num_i`
// counts indices, not faces.
void DynShaderMeshBuf::render(int num_v, int num_i)
{
  if (!num_v || !num_i || !shader || !stride || !vb || !ib) return;
  if (!d3d::setind(ib->getIb())) driver_error();
  if (!d3d::setvsrc_ex(0, vb->getVb(), 0, stride)) driver_error();
  if (!d3d::drawind(PRIM_TRILIST, 0, num_v, startIndex, num_i / 3, startVertex, 0)) driver_error();
}

// ---- Quad batcher ----

Ibuffer *DynShaderQuadBuf::sharedQuadIb()
{
  // Null until some batcher has a ring, and again once the last one has given its ring up.
  return quad_ib;
}

void DynShaderQuadBuf::setRingBuf(RingDynamicVB *_vb)
{
  FAIL_UNLESS(qStride == 0 || (_vb && _vb->getStride() * 4 == qStride), "qStride == 0 || (_vb && _vb->getStride()*4==qStride)");
  set_ring(vb, _vb);
  // One reference to the shared index buffer per batcher that has a ring.
  if (_vb && !holdsQuadIb)
    quad_ib_acquire(), holdsQuadIb = true;
  else if (!_vb && holdsQuadIb)
    quad_ib_release(), holdsQuadIb = false;
}

void DynShaderQuadBuf::init(ShaderChannelSlice ch, int max_quads)
{
  ZAR_ASSERT_REPORT_(ch.data() && ch.size(), "ch.ptr() && ch.count()", nullptr);
  if (!ch.data() || !ch.size()) return;
  shader = nullptr;
  count = 0;
  vdecl = dynrender::addShaderVdecl(ch.data(), ch.size(), -1);
  // `qStride` is the size of a whole quad: vertices of 24 bytes give 96. `dataCap` is in bytes
  // too, while `count` is in quads.
  qStride = dynrender::getStride(ch.data(), ch.size()) * 4;
  FAIL_UNLESS(vb, "vb");
  FAIL_UNLESS(!vb || qStride == vb->getStride() * 4, "qStride == vb->getStride()*4");
  resize_staging(data, dataCap, max_quads * qStride);
}

void DynShaderQuadBuf::initCopy(const DynShaderQuadBuf &o)
{
  shader = nullptr;
  count = 0;
  vdecl = o.vdecl, qStride = o.qStride;
  FAIL_UNLESS(vb, "vb");
  FAIL_UNLESS(!vb || qStride == vb->getStride() * 4, "qStride == vb->getStride()*4");
  // The size in bytes can be taken over directly because `qStride` is the same.
  resize_staging(data, dataCap, o.dataCap);
}

void DynShaderQuadBuf::close()
{
  set_ring(vb, (RingDynamicVB *)nullptr);
  // The flag keeps release paired with acquire, so closing twice, or closing without a ring, does
  // not take a reference from another batcher.
  if (holdsQuadIb) quad_ib_release(), holdsQuadIb = false;
  free_staging(data, dataCap);
  vdecl = -1, qStride = 0;
  shader = nullptr;
  count = 0;
}

// Hands out staging memory and counts the quads at once, so the caller has to fill it before the
// next flush. A request above the whole staging area is fatal here, unlike in the mesh batcher.
bool DynShaderQuadBuf::fillRawQuads(void **out, int num_q)
{
  if (!qStride) return false;
  ZAR_ASSERT_RETURN(num_q, false);
  if (num_q * qStride > dataCap)
  {
    ZAR_FATAL("too many quads: %d, max=%u", num_q, (unsigned)(dataCap / qStride));
    return false;
  }
  if ((count + num_q) * qStride > dataCap && count) flush();
  *out = data + (size_t)count * qStride;
  count += num_q;
  return true;
}

void DynShaderQuadBuf::addQuads(const void *src, int num_q)
{
  void *out = nullptr;
  if (fillRawQuads(&out, num_q)) memcpy(out, src, (size_t)num_q * qStride);
}

// Draws `quads` quads from start_vertex in runs of at most 8192.
void DynShaderQuadBuf::drawQuads(int start_vertex, int quads, bool log_only)
{
  // With `log_only` a failed draw costs a debug line; otherwise it takes the usual driver error
  // path.
  auto failed = [&]
  {
    if (log_only)
      debug("%s:Driver3d error: \n%s", "flush", d3d::get_last_error());
    else
      driver_error();
  };
  // The shared index buffer covers 8192 quads, so longer runs move the base vertex instead: 10000
  // quads are drawn as 8192 and then 1808, the second run starting 32768 vertices further on.
  while (quads > 0)
  {
    const int n = quads > QUADS_PER_DRAW ? QUADS_PER_DRAW : quads;
    if (!d3d::setind(quad_ib) || !d3d::drawind(PRIM_TRILIST, 0, n * 4, 0, n * 2, start_vertex, 0))
    {
      failed();
      // The first failure ends the loop, and the remaining runs are not tried.
      return;
    }
    quads -= n, start_vertex += n * 4;
  }
}

void DynShaderQuadBuf::flush()
{
  if (!count || !shader || !qStride || !vb) return;
  shader->setStates(0, true);
  // The ring counts vertices, hence four for each quad.
  const int sv = vb->append(data, count * 4);
  if (sv < 0)
    ZAR_FATAL("start_v=%d when %d vertices; buf size=%d", -1, count * 4, vb->size);
  else
  {
    if (!d3d::setvsrc_ex(0, vb->getVb(), 0, qStride / 4)) driver_error();
    drawQuads(sv, count, true);
  }
  count = 0;
}

// Lets the caller write quads straight into the ring without a staging copy. Null means that the
// caller should use the staged calls instead. After any other result it must call drawRingQuads.
// Staged quads rule this way out, because they would otherwise be drawn after these newer ones.
void *DynShaderQuadBuf::lockRingQuads(int num_q)
{
  // The checks of fillRawQuads and append: whatever they would refuse or
  // find fatal goes the staged way.
  if (count || ringLock || !shader || !qStride || !vb || !vb->buf || num_q <= 0 || num_q * qStride > dataCap ||
      num_q * 4 > vb->size)
    return nullptr;
  shader->setStates(0, true);
  const int n = num_q * 4;
  // The position is not moved yet. drawRingQuads reads the start of the range from it, so nothing
  // else may append to this ring in between.
  if (vb->size - vb->pos < n) vb->wrap();
  void *p = nullptr;
  const int flags = vb->pos == 0 ? LOCK_DISCARD : LOCK_APPEND; // already write-only, as append locks
  if (!vb->buf->lock((unsigned)(vb->pos * vb->elemSize), (unsigned)(n * vb->elemSize), &p, flags) || !p)
  {
    driver_error();
    ZAR_FATAL("start_v=%d when %d vertices; buf size=%d", -1, n, vb->size);
    // State 2 means that the lock failed and staging memory was lent instead. The caller can still
    // write its quads, as their size was checked against `dataCap`, and drawRingQuads then draws
    // nothing.
    ringLock = 2;
    return data;
  }
  ringLock = 1;
  return p;
}

void DynShaderQuadBuf::drawRingQuads(int num_q)
{
  const bool locked = ringLock == 1;
  // Cleared first, so a second call without a new lock does nothing.
  ringLock = 0;
  if (!locked) return;
  const int n = num_q * 4;
  if (!vb->buf->unlock())
  {
    driver_error();
    ZAR_FATAL("start_v=%d when %d vertices; buf size=%d", -1, n, vb->size);
    return;
  }
  const int sv = vb->pos;
  // The range is claimed only after a successful unlock. `num_q` must not exceed the number that
  // was locked.
  vb->pos += n;
  if (!d3d::setvsrc_ex(0, vb->getVb(), 0, qStride / 4)) driver_error();
  drawQuads(sv, num_q, true);
}

// Another direct way into the ring, limited by the ring's size and not by the staging area. It
// needs no shader and returns null on failure without reporting it. As with lockRingQuads, `pos`
// stays at the start of the range until the draw.
void *DynShaderQuadBuf::lockData(int num_q)
{
  if (!num_q || !vb || vb->size < num_q * 4 || !vb->buf) return nullptr;
  if (vb->size - vb->pos < num_q * 4) vb->wrap();
  const int flags = vb->pos == 0 ? (VBLOCK_WRITEONLY | VBLOCK_DISCARD) : (VBLOCK_WRITEONLY | VBLOCK_NOOVERWRITE); // 20, 36
  void *p = nullptr;
  if (!vb->buf->lock((unsigned)(vb->pos * vb->elemSize), (unsigned)(num_q * 4 * vb->elemSize), &p, flags) || !p) return nullptr;
  return p;
}

void DynShaderQuadBuf::unlockDataAndFlush(int num_q)
{
  if (!shader || !qStride || !num_q || !vb) return;
  shader->setStates(0, true);
  count = 0;
  const int sv = vb->pos;
  vb->pos += num_q * 4;
  if (!vb->buf->unlock()) driver_error();
  if (!d3d::setvsrc_ex(0, vb->getVb(), 0, qStride / 4)) driver_error();
  // Passes false, so a failed draw here goes to driver_error, whereas flush just logs it.
  drawQuads(sv, num_q, false);
}

// ---- Strip batcher ----

void DynShaderStripBuf::setRingBuf(RingDynamicVB *_vb)
{
  FAIL_UNLESS(pStride == 0 || (_vb && _vb->getStride() * 2 == pStride), "pStride == 0 || (_vb && _vb->getStride()*2==pStride)");
  set_ring(vb, _vb);
}

void DynShaderStripBuf::init(ShaderChannelSlice ch, int max_pairs)
{
  ZAR_ASSERT_REPORT_(ch.data() && ch.size(), "ch.ptr() && ch.count()", nullptr);
  if (!ch.data() || !ch.size()) return;
  shader = nullptr;
  count = 0;
  vdecl = dynrender::addShaderVdecl(ch.data(), ch.size(), -1);
  // `pStride` is the size of a pair, two vertices: 20-byte vertices give 40. Staging is measured
  // in these units.
  pStride = dynrender::getStride(ch.data(), ch.size()) * 2;
  FAIL_UNLESS(vb, "vb");
  FAIL_UNLESS(!vb || pStride == vb->getStride() * 2, "pStride == vb->getStride()*2");
  resize_staging(data, dataCap, max_pairs * pStride);
}

void DynShaderStripBuf::initCopy(const DynShaderStripBuf &o)
{
  shader = nullptr;
  count = 0;
  vdecl = o.vdecl, pStride = o.pStride;
  FAIL_UNLESS(vb, "vb");
  FAIL_UNLESS(!vb || pStride == vb->getStride() * 2, "pStride == vb->getStride()*2");
  resize_staging(data, dataCap, o.dataCap);
}

void DynShaderStripBuf::close()
{
  // set_ring is used directly for the same reason as in the other batchers: the check in
  // setRingBuf rejects null while `pStride` is set.
  set_ring(vb, (RingDynamicVB *)nullptr);
  free_staging(data, dataCap);
  vdecl = -1, pStride = 0;
  shader = nullptr;
  count = 0;
}

// All staged pairs are drawn as one strip, so pairs from separate calls connect to each other
// unless a seam is put between them, as addVertPairs does with `join`.
bool DynShaderStripBuf::fillRawVertPairs(void **out, int num_pairs)
{
  if (!pStride) return false;
  ZAR_ASSERT_REPORT_(num_pairs, "v_pair_num", nullptr);
  if (!num_pairs) return false;
  if (num_pairs * pStride > dataCap)
  {
    ZAR_FATAL("too many vert pairs: %d, max=%u", num_pairs, (unsigned)(dataCap / pStride));
    return false;
  }
  if ((count + num_pairs) * pStride > dataCap && count) flush();
  *out = data + (size_t)count * pStride;
  count += num_pairs;
  return true;
}

void DynShaderStripBuf::addVertPairs(const void *src, int num_pairs, bool join)
{
  const int vs = pStride / 2;
  // A seam costs one more pair, hence the `+ 1`. With nothing staged there is no strip to connect
  // to, and the pairs are added plainly.
  if (join && count && (count + num_pairs + 1) * pStride <= dataCap)
  {
    // The last staged vertex and the first new one: two degenerate triangles.
    const char *last = data + (size_t)count * pStride - vs;
    void *out = nullptr;
    // `last` was taken before this call, which moves `count` past the new pairs.
    if (!fillRawVertPairs(&out, num_pairs + 1)) return;
    // The seam repeats the vertices on both sides: a strip ending in a, b followed by c, d becomes
    // a, b, b, c, c, d. Each triangle across the seam then has a repeated vertex and covers no
    // area.
    memmove(out, last, vs);
    memcpy((char *)out + vs, src, vs);
    memcpy((char *)out + pStride, src, (size_t)num_pairs * pStride);
    return;
  }
  void *out = nullptr;
  if (fillRawVertPairs(&out, num_pairs)) memcpy(out, src, (size_t)num_pairs * pStride);
}

void DynShaderStripBuf::flush()
{
  if (!count || !shader || !pStride || !vb) return;
  shader->setStates(0, true);
  // Two vertices for each pair, and a strip has two triangles fewer than vertices: 10 pairs make
  // 20 vertices and 18 triangles.
  const int sv = vb->append(data, count * 2);
  if (sv < 0)
    ZAR_FATAL("start_v=%d when %d vertices; buf size=%d", -1, count * 2, vb->size);
  else if (!d3d::setvsrc_ex(0, vb->getVb(), 0, pStride / 2) || !d3d::draw(PRIM_TRISTRIP, sv, count * 2 - 2, 0))
    driver_error();
  count = 0;
}
