// Texture locks: CPU staging of 2D levels and whole chains with their
// uploads, read locks of cube faces, volume boxes, and the asynchronous
// read-back of render targets through a pixel buffer and a fence.
#include "glRt.h"
#include "glTex.h"

#include <texUtils.h>

#include <3d/drawStat.h>
#include <3d/drv3d.h>
#include <memory/memAlloc.h>

#include <string.h>

namespace drv3d_gl3
{
namespace
{
enum : uint32_t
{
  // A lock whose flags contain none of these gets read and write access from default_access().
  ACCESS_MASK = LOCK_READ | LOCK_WRITE | LOCK_KEEP_CHAIN,
  // With any of these flags, stage() sizes the staging for all levels instead of the locked one.
  CHAIN_MASK = LOCK_WHOLE_CHAIN_UPLOAD | LOCK_KEEP_CHAIN | LOCK_CHAIN_NO_READ,
  // Any of these makes the unlock upload; a lock without them is treated as read only.
  UPLOAD_MASK = LOCK_WRITE | LOCK_WHOLE_CHAIN_UPLOAD | LOCK_KEEP_CHAIN,
  // Either flag makes the unlock upload run from level 0 to the last level. LOCK_KEEP_CHAIN alone
  // also keeps the staging afterwards, see the end of unlockimg().
  FULL_CHAIN_MASK = LOCK_WHOLE_CHAIN_UPLOAD | LOCK_KEEP_CHAIN,
};

const FormatDescEntry &entry(const TexDesc &d)
{
  // The result is dereferenced without a check, so d.fmt must be a format that the table knows.
  return *getFormatDescEntry(d.fmt, &gl_info);
}

void dims(const TexDesc &d, int level, int &w, int &h)
{
  // Each level halves the size, rounding down, and the clamp keeps small sides at one texel: 64x4
  // at level 3 gives 8x0, which becomes 8x1.
  w = d.wd >> level, h = d.ht >> level;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
}

uint32_t row_pitch(const TexDesc &d, int level)
{
  int w, h;
  dims(d, level, w, h);
  const FormatDescEntry &e = entry(d);
  // For compressed formats a row is a row of blocks, with a partial block counted whole. Width 10
  // with 4-wide blocks of 8 bytes is (10 + 3) / 4 = 3 blocks, so 24 bytes.
  if (e.has(FormatDescEntry::blockCompressed)) return (uint32_t)((w + e.blockWidth - 1) / e.blockWidth) * (uint32_t)e.blockBytes;
  return (uint32_t)w * (uint32_t)e.bytesPerPixel;
}

uint32_t slice_bytes(const TexDesc &d, int level)
{
  int w, h;
  dims(d, level, w, h);
  return level_size(d.fmt, w, h);
}

uint32_t vol_depth(const TexDesc &d, int level)
{
  // Volume depth shrinks with the level as well: depth 4 at level 3 shifts to 0 and is answered as
  // 1.
  uint32_t z = (uint32_t)(d.depth >> level);
  return z ? z : 1;
}

uint32_t level_bytes(const TexDesc &d, int level, bool volume)
{
  return slice_bytes(d, level) * (volume ? vol_depth(d, level) : 1);
}

// Sizes the staging for `level` (alone, or in the whole chain) and answers the level's place in it.
uint8_t *stage(BaseTex &t, int level, uint32_t flags, bool volume)
{
  const TexDesc &d = t.desc;
  uint64_t need = 0, at = 0;
  if (flags & CHAIN_MASK)
    for (int i = 0; i < d.levels; i++)
    {
      // The offset of a level is the sum of the levels before it. For an 8x8 texture of 4 bytes
      // per texel and three levels the sizes are 256, 64 and 16, so level 2 starts at 320 of 336.
      // The unlock loops add up offsets in the same order and must stay in step with this.
      if (i == level) at = need;
      need += level_bytes(d, i, volume);
    }
  else
    need = level_bytes(d, level, volume);
  // A buffer of the right size is reused with its contents. Chain locks depend on this: locking
  // the levels one after another finds what was written to the earlier ones. A different size
  // drops the old contents, and the new memory is not cleared.
  if (t.lockData.size != need)
  {
    if (t.lockData.ptr) tmpmem->free(t.lockData.ptr);
    t.lockData.ptr = need ? tmpmem->alloc((size_t)need) : nullptr;
    t.lockData.size = need;
  }
  return (uint8_t *)t.lockData.ptr + at;
}

void free_staging(BaseTex &t)
{
  if (t.lockData.ptr) tmpmem->free(t.lockData.ptr);
  // The zero size goes with the null pointer: it makes the next stage() see a mismatch and
  // allocate again.
  t.lockData = {nullptr, 0};
}

bool on_secondary_context()
{
  // True on a thread other than the main one while a secondary context index is set. Callers then
  // flush, since commands left queued in this context might otherwise not reach the GPU in time
  // for another context to see the result.
  return current_thread_id() != mainThreadID && secContextIdx;
}

// Reads a whole level of the texture bound to `target` into client memory. The caller binds the
// texture first and must have no pixel pack buffer bound, or GL would take dst as an offset into
// that buffer. For a volume target all slices of the level are written, so dst must have room for
// them.
bool read_level(const TexDesc &d, GLenum target, int level, void *dst)
{
  const FormatDescEntry &e = entry(d);
  if (e.has(FormatDescEntry::blockCompressed))
  {
    glGetCompressedTexImage(target, level, dst);
    return DRV3D_CHECK_GL_ERROR("lock compressed target image");
  }
  // A row length left over from other code would spread the rows, while the pitch given to the
  // caller assumes that they follow the image width.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glGetTexImage(target, level, e.glFormat, e.glType, dst);
  return DRV3D_CHECK_GL_ERROR("lock target image");
}

// The order matters: the default is added first and then cut down. Zero flags on a render target
// that has data end as read only; on a plain texture without data they end as write only, as there
// is nothing to read back.
uint32_t default_access(uint32_t flags, const TexDesc &d)
{
  if (!(flags & ACCESS_MASK)) flags |= LOCK_READ | LOCK_WRITE;
  if (d.cflg & TEXCF_RTARGET) flags &= ~(uint32_t)LOCK_WRITE;
  if (!d.hasData) flags &= ~(uint32_t)LOCK_READ;
  return flags;
}

void upload_tex_level(GLenum target, bool srgb, const FormatDescEntry &e, uint32_t size, int w, int h, int level,
                      const void *data)
{
  // The sub-image calls only fill existing storage, so the level must have been allocated. The
  // compressed call also has to name the format that the storage was made with, hence the choice
  // between the sRGB and the linear one.
  if (e.has(FormatDescEntry::blockCompressed))
    glCompressedTexSubImage2D(target, level, 0, 0, w, h, srgb ? e.glSrgbInternalFormat : e.glInternalFormat, (GLsizei)size, data);
  else
    glTexSubImage2D(target, level, 0, 0, w, h, e.glFormat, e.glType, data);
}
} // namespace

// --- 2D -----------------------------------------------------------------------------

namespace
{
// First half of the asynchronous read: starts a GPU copy of the level into a pixel pack buffer and
// returns without waiting for it. map_readback() is the second half and hands the buffer to the
// caller.
void issue_readback(Tex &t, int level, uint32_t flags)
{
  TexDesc &d = t.desc;
  Driver3dRenderTarget saved;
  // If the level is among the current render targets, they are saved and replaced by the default
  // one for the time of the copy, then restored at the end.
  bool switched = get_used_index(&t, level) >= 0;
  if (switched)
  {
    d3d::get_render_target(saved);
    d3d::set_render_target();
    draw_validate_rt();
  }
  t.lockLevel = level;
  // Only the glBufferData() path below sets this usage, so such a buffer is reused by later
  // read-backs. A buffer in persistent storage is deleted and made anew each time.
  if (t.pbo && t.pboUsage == GL_STREAM_READ)
    glBindBuffer(GL_PIXEL_PACK_BUFFER, t.pbo);
  else
  {
    if (t.pbo)
    {
      // The previous read-back is still mapped, as its unlock has not run; it is unmapped before
      // the buffer goes.
      if (t.lockFlags & LOCK_READBACK_MAPPED)
      {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, t.pbo);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
      }
      glDeleteBuffers(1, &t.pbo);
    }
    t.delayedPBOData = nullptr;
    glGenBuffers(1, &t.pbo);
    t.pboSize = 0; // not a copy buffer
    glBindBuffer(GL_PIXEL_PACK_BUFFER, t.pbo);
    // Sized for level 0, the largest, so that a reused buffer holds whichever level is asked for
    // next.
    const GLsizeiptr size = (GLsizeiptr)level_bytes(d, 0, false);
    if (glBufferStorage)
    {
      // Persistent and coherent mapping lets the pointer stay valid while the GPU writes, and the
      // data can be read through it once the fence has signalled.
      const GLbitfield bits = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
      glBufferStorage(GL_PIXEL_PACK_BUFFER, size, nullptr, bits);
      t.delayedPBOData = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, size, bits);
      ZAR_ASSERT(t.delayedPBOData);
    }
    else
    {
      t.pboUsage = GL_STREAM_READ;
      glBufferData(GL_PIXEL_PACK_BUFFER, size, nullptr, GL_STREAM_READ);
    }
  }
  const FormatDescEntry &e = entry(d);
  // With a pack buffer bound, the null pointer means offset 0 in that buffer, so these calls queue
  // a copy instead of filling client memory. The level's data therefore starts at the buffer's
  // beginning, whatever the level.
  if (glGetTextureImage)
    glGetTextureImage(d.glTex, level, e.glFormat, e.glType, (GLsizei)level_bytes(d, level, false), nullptr);
  else if (glGetTextureImageEXT)
    glGetTextureImageEXT(d.glTex, GL_TEXTURE_2D, level, e.glFormat, e.glType, nullptr);
  else
  {
    bind_and_markla(d.target, d.glTex);
    glGetTexImage(GL_TEXTURE_2D, level, e.glFormat, e.glType, nullptr);
  }
  if (t.delayedPBOData)
  {
    // Every issue creates a new sync object, so the one of an earlier read-back is deleted first.
    // The new fence comes after the copy command and signals when the copy is done.
    if (t.pboFence) glDeleteSync(t.pboFence);
    t.pboFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  }
  // Other flags are kept, so a LOCK_NO_WAIT given here still applies when map_readback() runs. The
  // pending bit sends the next lock with a data pointer there.
  t.lockFlags = (flags & ~(uint32_t)LOCK_WRITE) | LOCK_READBACK_PENDING;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (on_secondary_context()) glFlush();
  if (switched) d3d::set_render_target(saved);
}

bool map_readback(Tex &t, void **data, int &stride, int level, uint32_t flags)
{
  const TexDesc &d = t.desc;
  // LOCK_NO_WAIT on the issue or on this lock polls the fence: while the GPU
  // is still copying the lock fails and the read-back stays pending, so that
  // the caller can simply try again. The poll flushes, or it might never end.
  const bool poll = ((flags | t.lockFlags) & LOCK_NO_WAIT) && t.delayedPBOData && t.pboFence;
  const GLenum polled = poll ? glClientWaitSync(t.pboFence, GL_SYNC_FLUSH_COMMANDS_BIT, 0) : 0;
  // Returns before lockFlags is touched, which is what leaves the pending bit set for the next
  // try.
  if (polled == GL_TIMEOUT_EXPIRED) return false;
  t.lockFlags = LOCK_READBACK_MAPPED | LOCK_READ;
  t.lockLevel = level;
  Stat3D::g_draw_stat.textureLocks++;
  stride = (int)row_pitch(d, level);
  const GLsizeiptr size = (GLsizeiptr)level_bytes(d, level, false);
  if (t.delayedPBOData)
  {
    if (t.pboFence)
    {
      // A poll that has already succeeded is not repeated. Otherwise the wait lasts at most
      // 1000000000 ns, one second, and a timeout or an error fails the lock.
      const GLenum r = poll ? polled : glClientWaitSync(t.pboFence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
      if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) return false;
    }
    *data = t.delayedPBOData;
    return true;
  }
  void *p;
  // The named call needs no binding. The fallback maps through the pack target, which is unbound
  // again afterwards so that later reads go to client memory.
  if (glMapNamedBufferRange)
    p = glMapNamedBufferRange(t.pbo, 0, size, GL_MAP_READ_BIT);
  else
  {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, t.pbo);
    p = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, size, GL_MAP_READ_BIT);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  *data = p;
  // A mapping GL refused is a failed lock, not a null success.
  return p != nullptr;
}
} // namespace

// A render target locked without a data pointer starts an asynchronous read-back, and the next
// lock with a pointer collects it. Every other lock goes through CPU staging, filled from GL at
// once if reading is wanted.
bool Tex::lockimg(void **data, int &stride, int level, unsigned flags)
{
  DRV3D_CHECK_CONTEXT();
  // Clamping from above first and from below second gives level 0 even if the level count is 0.
  if (level > desc.levels - 1) level = desc.levels - 1;
  if (level < 0) level = 0;
  const bool rt = (desc.cflg & TEXCF_RTARGET) != 0;
  if (rt && !data)
  {
    issue_readback(*this, level, flags);
    return true;
  }
  // The buffer holds the level given when the read-back was issued. The level given here only sets
  // the pitch and mapped size, so the caller must pass the same one.
  if (rt && (lockFlags & LOCK_READBACK_PENDING)) return map_readback(*this, data, stride, level, flags);

  lockLevel = level;
  lockFlags = default_access(flags, desc);
  // Such a lock allocates nothing, but staging kept from earlier chain locks is still there, and
  // the unlock can upload it.
  if (!data) return true;
  stride = (int)row_pitch(desc, level);
  *data = stage(*this, level, lockFlags, false);
  if ((lockFlags & LOCK_READ) && !(lockFlags & LOCK_CHAIN_NO_READ))
  {
    if (on_secondary_context() && rt) glFlush();
    bind_and_markla(desc.target, desc.glTex);
    return read_level(desc, desc.target, level, *data);
  }
  return true;
}

bool Tex::unlockimg()
{
  if (lockLevel == -1) return DRV3D_ERROR("image not locked");
  // LOCK_CHAIN_NO_READ without the two upload flags leaves the staging in place, so a caller can
  // fill a chain level by level and upload it with the last unlock. A pending read-back also
  // survives: lockFlags is not changed, and a later lock can still map it.
  if ((lockFlags & CHAIN_MASK) == LOCK_CHAIN_NO_READ || (lockFlags & LOCK_READBACK_PENDING))
  {
    lockLevel = -1;
    return true;
  }
  if (lockFlags & LOCK_READBACK_MAPPED)
  {
    DRV3D_CHECK_CONTEXT();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The persistent mapping is gone with it: the next read-back makes a new buffer.
    delayedPBOData = nullptr;
    lockLevel = -1;
    // Without this, the next issue_readback() would try to unmap the buffer a second time.
    lockFlags &= ~(uint32_t)LOCK_READBACK_MAPPED;
    return true;
  }
  if (!(lockFlags & UPLOAD_MASK))
  {
    // Nothing to upload. A render target keeps its staging, so that repeated reads of the same
    // size need no new allocation.
    if (!(desc.cflg & TEXCF_RTARGET)) free_staging(*this);
    lockLevel = -1;
    return true;
  }

  DRV3D_CHECK_CONTEXT();
  bind_and_markla(desc.target, desc.glTex);
  // The uploads below replace parts of existing storage, so a texture that has none yet gets it
  // here.
  if (!desc.hasData) allocate_tex_space(desc, true, statName);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  const FormatDescEntry &e = entry(desc);
  const bool srgb = (desc.cflg & TEXCF_SRGB_SAMPLED) && d3d_use_srgb;
  const bool chain = (lockFlags & FULL_CHAIN_MASK) != 0;
  bool ok = true;
  uint64_t ofs = 0;
  // With four levels and level 2 locked, a chain upload runs over 0 to 3 and a plain one over 2
  // alone. The offset starts at 0 in both cases, because stage() puts a level locked alone at the
  // start of the buffer.
  for (int i = chain ? 0 : lockLevel; i <= (chain ? desc.levels - 1 : lockLevel); i++)
  {
    uint32_t sz = slice_bytes(desc, i);
    if (!lockData.ptr || lockData.size < ofs + sz)
    {
      // The staging does not hold this level (a lock without a data pointer): upload nothing.
      ZAR_ASSERT_REPORT_(false, "lockData.count()>=lockOfs+surface_size", nullptr);
      ok = DRV3D_ERROR("unlockimg: the staging does not hold level %d", i);
      break;
    }
    int w, h;
    dims(desc, i, w, h);
    upload_tex_level(GL_TEXTURE_2D, srgb, e, sz, w, h, i, (uint8_t *)lockData.ptr + ofs);
    ofs += sz;
  }
  // Generating after a chain upload with LOCK_KEEP_CHAIN would overwrite the levels that the
  // caller supplied.
  if (ok && (desc.cflg & TEXCF_AUTOGENMIPMAP) && lockLevel == 0 && !(lockFlags & LOCK_KEEP_CHAIN)) desc.generateMipmaps();
  Stat3D::g_draw_stat.textureLocks++;
  setHasData(desc);
  if ((lockFlags & FULL_CHAIN_MASK) != LOCK_KEEP_CHAIN) free_staging(*this);
  lockLevel = -1;
  if (on_secondary_context() && (lockFlags & LOCK_WRITE) && (desc.cflg & TEXCF_CPU_UPDATED)) glFlush();
  // The GL check stands first so that it runs, and reports errors, even if the staging check has
  // failed.
  return DRV3D_CHECK_GL_ERROR("unlock image") && ok;
}

// --- cube and volume ------------------------------------------------------------------

bool CubeTex::lockimg(void **data, int &stride, int face, int level, unsigned flags)
{
  // Cube faces can only be read, so the access bits must be exactly LOCK_READ; zero flags do not
  // fall back to a default here.
  if ((flags & ACCESS_MASK) != LOCK_READ) return DRV3D_ERROR("cannot lock cube tex image for write - n/a!");
  if (!data || face < 0 || face > 5) return DRV3D_ERROR("cube lockimg: bad arguments");
  if (level > desc.levels - 1) level = desc.levels - 1;
  if (level < 0) level = 0;
  DRV3D_CHECK_CONTEXT();
  bind_and_markla(desc.target, desc.glTex);
  stride = (int)row_pitch(desc, level);
  *data = stage(*this, level, 0, false);
  // The six face targets have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so face 3 is
  // -Y. The staging holds this one face and level only.
  return read_level(desc, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, *data);
}

bool CubeTex::unlockimg()
{
  free_staging(*this);
  return true;
}

bool VolTex::lockbox(void **data, int &row_pitch_out, int &slice_pitch, int level, unsigned flags)
{
  if (!data) return DRV3D_ERROR("lockbox: no data pointer");
  lockFlags = default_access(flags, desc);
  if (level > desc.levels - 1) level = desc.levels - 1;
  if (level < 0) level = 0;
  lockLevel = level;
  row_pitch_out = (int)row_pitch(desc, level);
  slice_pitch = (int)slice_bytes(desc, level);
  *data = stage(*this, level, lockFlags, true);
  // The staging was sized with all slices of the level, which the read needs, since it returns the
  // whole box and not one slice.
  if ((lockFlags & LOCK_READ) && !(lockFlags & LOCK_CHAIN_NO_READ))
  {
    DRV3D_CHECK_CONTEXT();
    bind_and_markla(desc.target, desc.glTex);
    return read_level(desc, desc.target, level, *data);
  }
  return true;
}

namespace
{
// Compressed volume blocks as GL_NV_texture_compression_vtc lays them out:
// slices in groups of four, block p of each slice of a group in turn.
void vtc_rearrange(const uint8_t *src, uint8_t *dst, uint32_t slice, uint32_t depth, uint32_t block)
{
  // The output has the same size as the input; only the order of blocks changes. With depth 6 the
  // groups hold slices 0-3 and 4-5. In the first group, block 0 of slices 0, 1, 2 and 3 comes
  // first, then block 1 of the same four slices.
  const uint32_t blocks = slice / block;
  for (uint32_t g = 0; g < depth; g += 4)
  {
    uint32_t n = depth - g < 4 ? depth - g : 4;
    for (uint32_t p = 0; p < blocks; p++)
      for (uint32_t s = 0; s < n; s++, dst += block) memcpy(dst, src + (size_t)(g + s) * slice + (size_t)p * block, block);
  }
}
} // namespace

bool VolTex::unlockbox()
{
  if (lockLevel < 0) return DRV3D_ERROR("box is not locked");
  if ((lockFlags & CHAIN_MASK) == LOCK_CHAIN_NO_READ) return true;
  if (!(lockFlags & UPLOAD_MASK))
  {
    if (!(desc.cflg & TEXCF_RTARGET)) free_staging(*this);
    lockLevel = -1;
    return true;
  }
  DRV3D_CHECK_CONTEXT();
  bind_and_markla(desc.target, desc.glTex);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  const FormatDescEntry &e = entry(desc);
  const GLenum internal = desc.internalFormat();
  const bool chain = (lockFlags & FULL_CHAIN_MASK) != 0;
  bool ok = true;
  uint64_t ofs = 0;
  for (int i = chain ? 0 : lockLevel; i <= (chain ? desc.levels - 1 : lockLevel); i++)
  {
    int w, h;
    dims(desc, i, w, h);
    const uint32_t s = slice_bytes(desc, i), z = vol_depth(desc, i);
    // The slice size is widened to 64 bits before the multiplication, so the product cannot wrap
    // and let a level pass that the staging does not hold.
    if (!lockData.ptr || lockData.size < ofs + (uint64_t)s * z)
    {
      ok = DRV3D_ERROR("unlockbox: the staging does not hold level %d", i);
      break;
    }
    const uint8_t *src = (const uint8_t *)lockData.ptr + ofs;
    if (e.has(FormatDescEntry::blockCompressed))
    {
      // With this extension GL expects compressed volumes in the grouped order, so the plain
      // slices from the staging are reordered into a temporary copy. It can be freed right after
      // the call, as GL has read client memory by the time it returns.
      if (gl_info.ext[GL_EXT_IDX_NV_TEXTURE_COMPRESSION_VTC])
      {
        uint8_t *tmp = (uint8_t *)tmpmem->alloc((size_t)s * z);
        vtc_rearrange(src, tmp, s, z, (uint32_t)e.blockBytes);
        glCompressedTexImage3D(GL_TEXTURE_3D, i, internal, w, h, (GLsizei)z, 0, (GLsizei)(s * z), tmp);
        tmpmem->free(tmp);
      }
      else
        glCompressedTexImage3D(GL_TEXTURE_3D, i, internal, w, h, (GLsizei)z, 0, (GLsizei)(s * z), src);
    }
    else
      glTexImage3D(GL_TEXTURE_3D, i, (GLint)internal, w, h, (GLsizei)z, 0, e.glFormat, e.glType, src);
    ofs += (uint64_t)s * z;
  }
  // As for 2D textures, LOCK_KEEP_CHAIN alone keeps the staging for further locks. With
  // LOCK_WHOLE_CHAIN_UPLOAD added, this was the last upload and the memory goes.
  if ((lockFlags & FULL_CHAIN_MASK) != LOCK_KEEP_CHAIN) free_staging(*this);
  lockLevel = -1;
  setHasData(desc);
  return DRV3D_CHECK_GL_ERROR("lockbox") && ok;
}
} // namespace drv3d_gl3
