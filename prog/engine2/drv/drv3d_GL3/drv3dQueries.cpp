// GPU event queries over GL sync objects, screen capture into one
// driver-global buffer, and the resource-table counters.
#include <3d/drv3dQueries.h>

#include "linux_main.h"

#include <glDrvCmd.h>
#include <glErrors.h>
#include <glProgram.h>
#include <glShadersGLSL.h>
#include <glVb.h>
#include <gl_api.h>

#include <kernel/log.h>
#include <memory/memAlloc.h>

// Tracks GPU progress with one fence per query, reads the screen back into a single shared buffer
// and reports or reserves resource-table sizes. A query is created empty, issued to place a fence
// after the commands sent so far, then polled or waited on, and can be issued again. Each capture
// frees the previous one, so a returned pixel pointer lasts until the next capture or release.
struct D3dEventQuery
{
  GLsync sync;
};

namespace drv3d_gl3
{
namespace
{
unsigned char *captureBuffer = nullptr;
}

void release_capture_buffer()
{
  memfree_anywhere(captureBuffer);
  // Clearing the pointer keeps a later capture, which releases first, from freeing the same block
  // twice.
  captureBuffer = nullptr;
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

D3dEventQuery *d3d::create_event_query()
{
  auto *q = static_cast<D3dEventQuery *>(defaultmem->alloc(sizeof(D3dEventQuery)));
  // The block comes from the allocator without a constructor, so the field must be set by hand;
  // later calls test it before deleting a fence.
  q->sync = nullptr;
  return q;
}

void d3d::release_event_query(D3dEventQuery *q)
{
  if (!q) return;
  DRV3D_CHECK_CONTEXT();
  if (q->sync) glDeleteSync(q->sync);
  memfree_anywhere(q);
}

bool d3d::issue_event_query(D3dEventQuery *q)
{
  if (!q) return false;
  DRV3D_CHECK_CONTEXT();
  // A query holds one fence, so issuing again drops the earlier one, finished or not.
  if (q->sync) glDeleteSync(q->sync);
  q->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (q->sync) return true;
  DRV3D_CHECK_GL_ERROR("issue_event glFenceSync failed");
  logerr("issue event query fails");
  return false;
}

// A null query or one without a fence counts as finished, so a caller waiting on it does not hang.
// This also covers a query whose issue failed.
bool d3d::get_event_query_status(D3dEventQuery *q, bool flush)
{
  if (!q) return true;
  DRV3D_CHECK_CONTEXT();
  if (!q->sync) return true;
  // With flush the commands are sent and the call blocks for up to 1000000000 ns, one second;
  // without it the timeout is 0 and the call just polls. Running out of time gives false, like a
  // failed wait.
  const GLenum r = glClientWaitSync(q->sync, flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, flush ? 1000000000ull : 0);
  if (r == GL_WAIT_FAILED) DRV3D_CHECK_GL_ERROR("gl event wait failed");
  return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
}

unsigned char *d3d::capture_screen(int &width, int &height, int &stride)
{
  DRV3D_CHECK_CONTEXT();
  drv3d_gl3::release_capture_buffer();
  width = scr_wd;
  height = scr_ht;
  stride = width * 4;
  // Four bytes per pixel: 1920 by 1080 gives a stride of 7680 and 8294400 bytes. The product is
  // formed in size_t so that a large screen does not overflow int.
  captureBuffer = static_cast<unsigned char *>(tmpmem->tryAlloc(size_t(width) * size_t(height) * 4));
  if (!captureBuffer)
  {
    DRV3D_ERROR("Not enough memory");
    return nullptr;
  }
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL counts rows from the bottom: the last GL row is the buffer's first.
  for (int y = height - 1, row = 0; y >= 0; y--, row++)
    glReadPixels(0, y, width, 1, GL_BGRA, GL_UNSIGNED_BYTE, captureBuffer + size_t(row) * size_t(stride));
  // Pack alignment is left at 1 after the capture, not at the value used for the read.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  DRV3D_CHECK_GL_ERROR("capture_screen");
  return captureBuffer;
}

unsigned char *d3d::fast_capture_screen(int &width, int &height, int &stride, int &format)
{
  format = 0;
  return capture_screen(width, height, stride);
}

void d3d::end_fast_capture_screen()
{
  drv3d_gl3::release_capture_buffer();
}

void d3d::release_capture_buffer()
{
  drv3d_gl3::release_capture_buffer();
}

namespace
{
void res_entries(bool max, int &a, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &b)
{
  // These two have no counters here and are reported as 0.
  a = b = 0;
  get_stat_shaders(max, vs, ps);
  get_stat_buffers(max, vb, ib, vdecl);
}
} // namespace

void d3d::get_cur_used_res_entries(int &a, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &b)
{
  res_entries(false, a, vs, ps, vdecl, vb, ib, b);
}

void d3d::get_max_used_res_entries(int &a, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &b)
{
  res_entries(true, a, vs, ps, vdecl, vb, ib, b);
}

void d3d::reserve_res_entries(bool strict, int, int vs, int ps, int vdecl, int vb, int ib, int)
{
  disableResEntryRealloc = strict;
  // The buffer call takes vb, ib, vdecl, an order unlike this function's own; all are plain ints,
  // so the compiler would not notice a swap.
  reserve_buffers(vb, ib, vdecl);
  reserve_shaders(vs, ps);
  reserve_programs(12288);
}

float d3d::get_screen_aspect_ratio()
{
  // Converted before dividing, since 1920 / 1080 in integers would give 1.
  return float(scr_wd) / float(scr_ht);
}
