// Draw calls: every piece of pending state reaches GL in a fixed order
// (render states, render target and viewport, texture stages, program and
// constants, vertex array), then one GL draw, counted in the frame's draw
// statistics. Draws from caller memory go through the immediate buffers.
#include "glProgram.h"
#include "glRt.h"
#include "glStates.h"
#include "glTex.h"
#include "glVb.h"

#include <3d/drawStat.h>
#include <3d/drv3d.h>

namespace drv3d_gl3
{
namespace
{
const GLenum PRIM_MODES[8] = {GL_POINTS,    GL_POINTS,         GL_LINES,        GL_LINE_STRIP,
                              GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_POINTS};

// Vertices (or indices) of n primitives: add + n x mult from a nibble per type.
bool prim_count(int prim, int n, GLenum &mode, int &count)
{
  // The unsigned compare turns a negative type into a huge number, so one test rejects both ends,
  // and neither the shift nor PRIM_MODES is reached with a bad index.
  if ((unsigned)prim > 7) return DRV3D_ERROR("bad primitive type %d", prim);
  // Each nibble holds the added vertices in its low two bits and the multiplier less one in the
  // next two. Type 4 (triangles) has nibble 8: add 0, multiply by 3, so 10 primitives need 30
  // vertices. Type 5 (strip) has nibble 2: add 2, multiply by 1, so 10 primitives need 12.
  unsigned e = (0x2281400u >> (4 * prim)) & 0xF;
  count = (int)(e & 3) + n * (int)(((e >> 2) & 3) + 1);
  mode = PRIM_MODES[prim];
  return true;
}

// Stops at the first step that fails, so later state stays unapplied and the caller must not draw.
// The vertex array is not part of this: a draw sets it up afterwards with update_vbuf_vdecl, which
// has to know whether indices are used.
bool update_things()
{
  g_frameState.applyStates();
  return draw_validate_rt() && texvalid() && apply_constants(next_state.vdecl);
}

// A dynamic single-stream buffer in persistent storage is addressed by its
// frame's first vertex rather than by rebinding the stream.
int dynamic_vertex_offset()
{
  MyVbuffer *vb = next_state.vsrc[0];
  // The immediate buffer is left out because draw_up and drawind_up already count its frame into
  // the stream offset or the base vertex; adding it here would apply it twice.
  if (next_state.maxStream != 0 || !vb || vb == genImmediateVB) return 0;
  int frame = vb->vbo.getPersistentOffset();
  uint32_t stride = next_state.strides[0];
  if (!frame || !stride) return 0;
  // A frame can be reached by a vertex number only if it starts on a whole vertex, hence the check
  // that the size divides evenly.
  if (vb->size % stride)
    zar_assertion_failed_args(false, __FILE__, __LINE__, "getDynamicVertexOffset",
                              "!vbo.getPersistentOffset() || (size % vstride == 0)", "size =%d, stride = %d", (int)vb->size,
                              (int)stride)
        ? zar_assertion_stop()
        : (void)0;
  // For a 4096-byte buffer with a stride of 32, a frame holds 128 vertices, so frame 2 starts at
  // vertex 256.
  return frame * (int)(vb->size / stride);
}

// Called after the GL draw, so that a fence made later is compared with a serial that includes
// this draw. A numInstances of 0 means a plain draw, not an empty one.
void count_draw(int prims)
{
  DrawStatSingle &s = Stat3D::g_draw_stat;
  s.drawCalls++;
  gl_draw_serial++;
  if (next_state.numInstances)
  {
    s.instances += (int32_t)next_state.numInstances;
    // Widened before multiplying, since primitives times instances can pass 32 bits.
    s.primitives += (int64_t)prims * next_state.numInstances;
  }
  else
    s.primitives += prims;
}

// What an immediate draw must put back into stream 0 of the pending state once it has borrowed it.
struct Stream0
{
  MyVbuffer *vb;
  uint32_t ofs, stride;
};

Stream0 save_stream0()
{
  return {next_state.vsrc[0], next_state.vofs[0], next_state.strides[0]};
}

// Also widens the range of used streams to include 0: an empty range, with maxStream at -1,
// becomes 0..0. Streams above 0 stay as the caller set them.
void set_stream0(MyVbuffer *vb, uint32_t ofs, uint32_t stride)
{
  next_state.vsrc[0] = vb, next_state.vofs[0] = ofs, next_state.strides[0] = stride;
  if (next_state.minStream > 0) next_state.minStream = 0;
  if (next_state.maxStream < 0) next_state.maxStream = 0;
}

void restore_stream0(const Stream0 &s)
{
  next_state.vsrc[0] = s.vb, next_state.vofs[0] = s.ofs, next_state.strides[0] = s.stride;
  // With no saved buffer, a range that ends at stream 0 goes back to empty (-1); a higher
  // maxStream is kept because other streams still need it.
  if (s.vb)
  {
    if (next_state.minStream > 0) next_state.minStream = 0;
    if (next_state.maxStream < 0) next_state.maxStream = 0;
  }
  else if (next_state.maxStream == 0)
    next_state.maxStream = -1;
}

// Byte offset of the frame being written, for example 2 x 4096 = 8192 in frame 2. It changes when
// a discard switches frames, so a value taken before an upload may be out of date after it.
uint32_t frame_base(MyVbuffer *vb)
{
  return (uint32_t)vb->vbo.getPersistentOffset() * vb->size;
}
} // namespace

// The result is dropped: a failed step goes unseen here, and the vertex array is not touched.
void flush_all()
{
  update_things();
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

bool d3d::draw(int prim, int start_vertex, int num_prims, int)
{
  DRV3D_CHECK_RENDER_THREAD();
  DRV3D_CHECK_CONTEXT();
  GLenum mode;
  int count;
  if (!prim_count(prim, num_prims, mode, count)) return false;
  if (!update_things()) return DRV3D_ERROR("draw: update_things() failed");
  if (!update_vbuf_vdecl(false)) return DRV3D_ERROR("draw: update_vbuf_vdecl() failed");
  start_vertex += dynamic_vertex_offset();
  if (next_state.numInstances)
    glDrawArraysInstanced(mode, start_vertex, count, (GLsizei)next_state.numInstances);
  else
    glDrawArrays(mode, start_vertex, count);
  // Counted before the error check, so a draw that GL rejects is in the statistics too.
  count_draw(num_prims);
  return DRV3D_CHECK_GL_ERROR("draw");
}

bool d3d::drawind(int prim, int min_vertex, int num_vertices, int start_index, int num_prims, int base_vertex, int)
{
  DRV3D_CHECK_RENDER_THREAD();
  DRV3D_CHECK_CONTEXT();
  GLenum mode;
  int count;
  if (!prim_count(prim, num_prims, mode, count)) return false;
  MyIbuffer *ib = next_state.ib;
  if (!ib) return DRV3D_ERROR("no indices");
  // A negative argument selects the base vertex stored in the pending state; 0 is a real value and
  // is used as given.
  if (base_vertex < 0) base_vertex = next_state.ibBaseVertex;
  if (!update_things()) return DRV3D_ERROR("drawind: update_things() failed");
  if (!update_vbuf_vdecl(true)) return DRV3D_ERROR("drawind: update_vbuf_vdecl_ind() failed");
  base_vertex += dynamic_vertex_offset();
  const bool i32 = ib->indexKind == 2;
  const GLenum type = i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  // With an element buffer bound, GL takes this pointer argument as a byte offset. Start index 6
  // with 16-bit indices in frame 1 of a 1000-byte buffer gives 12 + 1000 = 1012.
  const uintptr_t ofs = (uintptr_t)start_index * (i32 ? 4 : 2) + (uintptr_t)ib->vbo.getPersistentOffset() * ib->size;
  const void *p = (const void *)ofs;
  if (next_state.numInstances)
  {
    GLsizei n = (GLsizei)next_state.numInstances;
    // The base-vertex entry points are used only for a nonzero base. In the range calls below, the
    // limits are inclusive and describe the index values before the base is added.
    if (base_vertex)
      glDrawElementsInstancedBaseVertex(mode, count, type, p, n, base_vertex);
    else
      glDrawElementsInstanced(mode, count, type, p, n);
  }
  else if (base_vertex)
    glDrawRangeElementsBaseVertex(mode, (GLuint)min_vertex, (GLuint)(min_vertex + num_vertices - 1), count, type, p, base_vertex);
  else
    glDrawRangeElements(mode, (GLuint)min_vertex, (GLuint)(min_vertex + num_vertices - 1), count, type, p);
  count_draw(num_prims);
  return DRV3D_CHECK_GL_ERROR("drawind");
}

bool d3d::draw_up(int prim, int num_prims, const void *vertices, int stride)
{
  DRV3D_CHECK_RENDER_THREAD();
  DRV3D_CHECK_CONTEXT();
  if (!genImmVbSz || !genImmediateVB) return false;
  GLenum mode;
  int count;
  if (!prim_count(prim, num_prims, mode, count)) return false;
  const int bytes = count * stride;
  bool uploaded;
  // Appending promises not to touch data that earlier draws may still read. Data that would end
  // exactly at the buffer's end takes the discard branch instead and starts again at 0.
  if (genImmVbOfs + bytes < genImmVbSz)
    uploaded =
        genImmediateVB->updateData((unsigned)genImmVbOfs, (unsigned)bytes, vertices, VBLOCK_NOOVERWRITE | VBLOCK_WRITEONLY);
  else if (bytes > genImmVbSz)
  {
    logerr_ctx("(v_num=%d)*(stride=%d) > (genImmVbSz=%d)", count, stride, genImmVbSz);
    return false;
  }
  else
  {
    genImmVbOfs = 0;
    uploaded = genImmediateVB->updateData(0, (unsigned)bytes, vertices, VBLOCK_DISCARD | VBLOCK_WRITEONLY);
  }
  if (!uploaded) return DRV3D_ERROR("draw_up: the immediate upload failed");

  Stream0 saved = save_stream0();
  // The frame base is read after the upload because a discard may have moved to another frame. The
  // whole position goes into the stream offset, so the draw below starts at vertex 0.
  set_stream0(genImmediateVB, frame_base(genImmediateVB) + (uint32_t)genImmVbOfs, (uint32_t)stride);
  bool result = draw(prim, 0, num_prims, 0);
  // Advanced even if the draw failed; the next call then writes behind this data.
  genImmVbOfs += bytes;
  restore_stream0(saved);
  return result;
}

bool d3d::drawind_up(int prim, int min_vertex, int num_vertices, int num_prims, unsigned short *indices, const void *vertices,
                     int stride)
{
  DRV3D_CHECK_RENDER_THREAD();
  DRV3D_CHECK_CONTEXT();
  if (!genImmVbSz || !genImmediateVB || !genImmediateIB || stride <= 0) return false;
  GLenum mode;
  int icount;
  if (!prim_count(prim, num_prims, mode, icount)) return false;

  // Vertices start on a multiple of the stride in the whole buffer, so that a base vertex reaches them.
  auto align_up = [&]()
  {
    // The remainder is taken from the position in the whole ring, not in the frame. In frame 1 of
    // a 1000-byte buffer at offset 0 with stride 32, 1000 leaves 8, so the offset grows by 24 and
    // the data lands at 1024, vertex 32.
    uint32_t real = frame_base(genImmediateVB) + (uint32_t)genImmVbOfs;
    if (uint32_t rem = real % (uint32_t)stride) genImmVbOfs += (int)((uint32_t)stride - rem);
  };
  align_up();
  const int vbBytes = num_vertices * stride;
  bool uploaded;
  if (genImmVbOfs + vbBytes <= genImmVbSz)
    uploaded =
        genImmediateVB->updateData((unsigned)genImmVbOfs, (unsigned)vbBytes, vertices, VBLOCK_NOOVERWRITE | VBLOCK_WRITEONLY);
  else if (vbBytes > genImmVbSz)
  {
    logerr_ctx("(nv=%d)*(stride=%d) > (genImmVbSz=%d)", num_vertices, stride, genImmVbSz);
    return false;
  }
  else
  {
    // The discard may move to another frame: place the data, then align in the frame it landed in.
    genImmVbOfs = 0;
    uploaded = genImmediateVB->updateData(0, (unsigned)vbBytes, vertices, VBLOCK_DISCARD | VBLOCK_WRITEONLY);
    // If the new frame does not start on a multiple of the stride, the vertices are written a
    // second time at the aligned offset. No draw has used the first copy, so overwriting it needs
    // no further discard.
    uint32_t real = frame_base(genImmediateVB);
    if (uploaded && real % (uint32_t)stride)
    {
      align_up();
      if (genImmVbOfs + vbBytes > genImmVbSz) return DRV3D_ERROR("drawind_up: no aligned room in the immediate buffer");
      uploaded =
          genImmediateVB->updateData((unsigned)genImmVbOfs, (unsigned)vbBytes, vertices, VBLOCK_NOOVERWRITE | VBLOCK_WRITEONLY);
    }
  }
  if (!uploaded) return DRV3D_ERROR("drawind_up: the immediate vertex upload failed");
  // Taken after the upload, so that a frame switch of the discard is seen.
  const uint32_t realVbOfs = frame_base(genImmediateVB) + (uint32_t)genImmVbOfs;

  // Indices given by the caller are 16-bit, two bytes each, so every step of genImmIbOfs made here
  // is even and halving it below loses nothing.
  const int ibBytes = icount * 2;
  if (genImmIbOfs + ibBytes <= genImmIbSz)
    uploaded =
        genImmediateIB->updateData((unsigned)genImmIbOfs, (unsigned)ibBytes, indices, VBLOCK_NOOVERWRITE | VBLOCK_WRITEONLY);
  else if (ibBytes > genImmIbSz)
  {
    logerr_ctx("(i_num=%d)*(sizeof(*ind)=%d) > (genImmIbSz=%d)", icount, 2, genImmIbSz);
    return false;
  }
  else
  {
    genImmIbOfs = 0;
    uploaded = genImmediateIB->updateData(0, (unsigned)ibBytes, indices, VBLOCK_DISCARD | VBLOCK_WRITEONLY);
  }
  if (!uploaded) return DRV3D_ERROR("drawind_up: the immediate index upload failed");

  // Both uploads are finished before the pending state is changed, so the early returns above have
  // nothing to restore.
  MyIbuffer *savedIb = next_state.ib;
  int savedBase = next_state.ibBaseVertex;
  Stream0 saved = save_stream0();
  // Offset 0, because the position is passed as a base vertex instead; that is why the data had to
  // be aligned to the stride.
  set_stream0(genImmediateVB, 0, (uint32_t)stride);
  next_state.ib = genImmediateIB;
  next_state.ibBaseVertex = 0;
  if (realVbOfs % (uint32_t)stride) ZAR_ASSERT_REPORT_(false, "realVbOfs % stride == 0", nullptr);
  // The start index counts from the frame's own start, as drawind adds the index buffer's frame
  // itself. The vertex frame is already in realVbOfs: 1024 with stride 32 gives base vertex 32.
  bool result = drawind(prim, min_vertex, num_vertices, genImmIbOfs / 2, num_prims, (int)(realVbOfs / (uint32_t)stride), 0);
  genImmVbOfs += vbBytes;
  genImmIbOfs += ibBytes;
  next_state.ib = savedIb;
  next_state.ibBaseVertex = savedBase;
  restore_stream0(saved);
  return result;
}

// From here to the end, the indirect draws, dispatches and constant buffer binding ignore their
// arguments and return false without setting an error text.
bool d3d::draw_indirect(int, Sbuffer *, unsigned)
{
  return false;
}
bool d3d::draw_indexed_indirect(int, Sbuffer *, unsigned)
{
  return false;
}
bool d3d::multi_draw_indirect(int, Sbuffer *, unsigned, unsigned, unsigned)
{
  return false;
}
bool d3d::multi_draw_indexed_indirect(int, Sbuffer *, unsigned, unsigned, unsigned)
{
  return false;
}
bool d3d::dispatch(unsigned, unsigned, unsigned)
{
  return false;
}
bool d3d::dispatch_indirect(Sbuffer *, unsigned)
{
  return false;
}
bool d3d::set_const_buffer(unsigned, unsigned, Sbuffer *)
{
  return false;
}
