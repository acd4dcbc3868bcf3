// Framebuffer objects per context and the common depth buffer.
//
// Each context keeps a list of framebuffer objects and a 128-bucket cache
// keyed by size and the first colour target's pixel format; a found object
// is rebound and only the attachments that differ from its records are
// changed. Texture targets without a depth texture share the common
// depth-stencil renderbuffer, which grows to the largest target in use.
#include <glDrvCmd.h>
#include <glRt.h>
#include <glTex.h>

#include "linux_main.h"

#include <3d/drawStat.h>
#include <generic/zar_tab.h>
#include <memory/memAlloc.h>

#include <initializer_list>
#include <stdio.h>
#include <string.h>

namespace drv3d_gl3
{
namespace
{
// One framebuffer object together with a record of what is attached to it. CurrentRT::set compares
// the wanted targets with the record and skips GL calls that would change nothing, so a record
// must change together with the real attachment, or resetPending must be set. Zero means nothing
// attached, which is why a zero-filled record fits a newly generated object.
struct FBO
{
  intptr_t threadId;
  GLuint fboId;
  uint32_t keyFmt;
  int32_t width, height;
  // For a cube map the face is part of colorTarget; colorLayer counts only for volume slices and
  // array layers.
  uint32_t colorTarget[6], colorTex[6], colorLevel[6], colorLayer[6];
  uint32_t depthKind;
  uint32_t depthAttachedTex;
  uint32_t colorAttachedRBO[6];
  uint32_t depthAttachedRBO;
  uint8_t stencilAttached;
  // Half-open range of colour slots set up by the last CurrentRT::set; equal values mean no colour
  // slots.
  uint8_t firstSlot, endSlot;
  uint8_t resetPending;

  // What GL has bound in each context. Code that calls glBindFramebuffer directly must store the
  // name here as well, or a later bind() would return early with another object bound.
  static GLuint lastBound[MAX_CONTEXTS];

  static bool bind(GLuint name)
  {
    GLuint &lb = lastBound[current_context()];
    if (lb == name) return true;
    lb = name;
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    return DRV3D_CHECK_GL_ERROR("bind frame buffer buffer %d", (int)name);
  }
  bool match(int w, int h, uint32_t fmt) const
  {
    // Framebuffer objects are not shared between GL contexts, so a record may be tested only on
    // the thread that created it.
    ZAR_ASSERT(threadId == current_thread_id());
    return width == w && height == h && keyFmt == fmt;
  }
  // Works on the framebuffer that is bound now, so the caller binds this object first. The
  // recorded target picks the GL call, and a slot whose target is 0 is left alone.
  void detachColor(int i)
  {
    if (!colorTarget[i]) return;
    GLenum at = GL_COLOR_ATTACHMENT0 + i;
    if (colorTarget[i] == GL_TEXTURE_3D)
      glFramebufferTexture3D(GL_FRAMEBUFFER, at, GL_TEXTURE_3D, 0, 0, 0);
    else if (colorTarget[i] == GL_TEXTURE_2D_ARRAY)
      glFramebufferTextureLayer(GL_FRAMEBUFFER, at, 0, 0, 0);
    else
      glFramebufferTexture2D(GL_FRAMEBUFFER, at, colorTarget[i], 0, 0);
    DRV3D_CHECK_GL_ERROR("detach tex");
    colorTarget[i] = colorTex[i] = colorLevel[i] = colorLayer[i] = 0;
  }
  // Needs this object bound, like detachColor. Stencil is always attached from the same object as
  // depth, so depthKind picks the call for both; with depthKind 0 no GL call is made and only the
  // fields are cleared.
  void detachDepth()
  {
    if (depthKind == GL_RENDERBUFFER)
    {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
      if (stencilAttached) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    else if (depthKind == GL_TEXTURE_2D_ARRAY)
    {
      glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, 0, 0, 0);
      if (stencilAttached) glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, 0, 0, 0);
    }
    else if (depthKind == GL_TEXTURE_2D)
    {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
      if (stencilAttached) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    }
    depthKind = depthAttachedTex = depthAttachedRBO = 0;
    stencilAttached = 0;
  }
  // Another context forgot this object's attachments: start from nothing.
  void resetIfPending()
  {
    // When the flag is set the records were zeroed without any GL call, so they cannot tell what
    // is still attached. Each colour slot and the depth and stencil points are therefore detached
    // without looking at them.
    if (!resetPending) return;
    resetPending = 0;
    for (int i = 0; i < 6; i++)
    {
      GLenum at = GL_COLOR_ATTACHMENT0 + i;
      glFramebufferTexture2D(GL_FRAMEBUFFER, at, GL_TEXTURE_2D, 0, 0);
      glFramebufferTexture3D(GL_FRAMEBUFFER, at, GL_TEXTURE_3D, 0, 0, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, at, GL_RENDERBUFFER, 0);
      colorTarget[i] = colorTex[i] = colorLevel[i] = colorLayer[i] = colorAttachedRBO[i] = 0;
    }
    for (GLenum at : {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT})
    {
      glFramebufferTexture2D(GL_FRAMEBUFFER, at, GL_TEXTURE_2D, 0, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, at, GL_RENDERBUFFER, 0);
    }
    depthKind = depthAttachedTex = depthAttachedRBO = 0;
    // The empty slot range keeps CurrentRT::set from looking for old colour slots to detach.
    stencilAttached = firstSlot = endSlot = 0;
  }
  bool bindForWork()
  {
    // The bind has to come first, because the reset acts on whatever framebuffer is bound.
    bool ok = bind(fboId);
    if (ok) resetIfPending();
    return ok;
  }
};
GLuint FBO::lastBound[MAX_CONTEXTS];

struct FboKey
{
  uint16_t w, h;
  uint32_t fmt;
  bool operator==(const FboKey &o) const { return w == o.w && h == o.h && fmt == o.fmt; }
};
struct CacheEntry
{
  FboKey key;
  // Position in ContextFbos::list. An index stays right when the list grows and its elements move;
  // a pointer would not.
  int32_t index;
};

enum
{
  // Must stay a power of two, since bucket_of masks with BUCKETS - 1.
  BUCKETS = 128,
};

struct ContextFbos
{
  Tab<FBO> list{midmem};
  Tab<CacheEntry> buckets[BUCKETS];

  ContextFbos()
  {
    for (Tab<CacheEntry> &b : buckets) b = Tab<CacheEntry>(midmem);
  }
  void freeBuckets()
  {
    for (Tab<CacheEntry> &b : buckets) b.reset();
  }
};
ContextFbos all_fbos[MAX_CONTEXTS];

uint32_t wang_hash(uint32_t a)
{
  // The value is signed so that the right shifts copy the sign bit, while the multiplications go
  // through uint32_t because signed overflow is undefined.
  int32_t s = (int32_t)a;
  s = (s ^ 61) ^ (s >> 16);
  s = (int32_t)((uint32_t)s * 9u);
  s = s ^ (s >> 4);
  s = (int32_t)((uint32_t)s * 0x27D4EB2Du);
  s = s ^ (s >> 15);
  return (uint32_t)s;
}

int bucket_of(const FboKey &k)
{
  // Height goes in the upper 16 bits and width in the lower: 1920x1080 is hashed as 0x04380780.
  // The mask limits the result to 0..127.
  return (int)((wang_hash((uint32_t)k.w | (uint32_t)k.h << 16) | wang_hash(k.fmt)) & (BUCKETS - 1));
}

int find_fbo_id(ContextFbos &c, const FboKey &k)
{
  // Different keys can share a bucket, so the whole key is compared. The result is an index into
  // c.list, or -1 when no object has this size and format.
  const Tab<CacheEntry> &b = c.buckets[bucket_of(k)];
  for (int i = 0; i < b.size(); i++)
    if (b[i].key == k) return b[i].index;
  return -1;
}

struct RBO
{
  GLuint rboId = 0;
  uint32_t width = 0, height = 0;
  GLenum format = GL_DEPTH24_STENCIL8;
  uint8_t hasStencil = 0;

  void storage()
  {
    glBindRenderbuffer(GL_RENDERBUFFER, rboId);
    // The storage is replaced under the same renderbuffer name, so framebuffers that have it
    // attached need no new attachment when it grows. The old contents are lost.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, (GLsizei)width, (GLsizei)height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  void remove()
  {
    if (!rboId) return;
    GLuint &lb = FBO::lastBound[current_context()];
    GLuint prev = lb;
    bool rebound = false;
    for (ContextFbos &c : all_fbos)
      for (int i = 0; i < c.list.size(); i++)
      {
        FBO &f = c.list[i];
        bool color = false;
        for (uint32_t r : f.colorAttachedRBO) color |= r == rboId;
        if (!color && f.depthAttachedRBO != rboId) continue;
        rebound = true;
        f.bindForWork();
        if (f.depthAttachedRBO == rboId) f.detachDepth();
      }
    glDeleteRenderbuffers(1, &rboId);
    rboId = 0;
    if (rebound) FBO::bind(prev);
  }
};
RBO commonZbuf;

void delete_context_fbos(int ctx, bool free_memory)
{
  ContextFbos &c = all_fbos[ctx];
  GLuint &lb = FBO::lastBound[current_context()];
  for (int i = c.list.size() - 1; i >= 0; i--)
  {
    FBO &f = c.list[i];
    if (!f.fboId) continue;
    // GL itself falls back to framebuffer 0 when the bound one is deleted. Doing it openly keeps
    // lastBound in step, so a new object that gets the same name is not taken for one already
    // bound.
    if (f.fboId == lb)
    {
      lb = 0;
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glDeleteFramebuffers(1, &f.fboId);
    f.fboId = 0;
  }
  if (free_memory)
    c.list.reset();
  else
    c.list.clear();
  // The buckets hold indices into the list just emptied; left in place they would lead find_fbo_id
  // to records that are gone.
  c.freeBuckets();
}

const char *status_text(GLenum s)
{
  switch (s)
  {
    case GL_FRAMEBUFFER_COMPLETE:
      return "complete";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      return "Framebuffer incomplete: Attachment is NOT complete.";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      return "Framebuffer incomplete: No image is attached to FBO.";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
      return "Framebuffer incomplete: Draw buffer.";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
      return "Framebuffer incomplete: Read buffer.";
    case GL_FRAMEBUFFER_UNSUPPORTED:
      return "Unsupported by FBO implementation.";
  }
  // An unknown status is formatted into this shared buffer, so the returned text holds only until
  // the next unknown status. The known ones return constant strings.
  static char buf[128];
  snprintf(buf, sizeof(buf), "Unknown fb error %X.", (unsigned)s);
  return buf;
}

// Logs the attachments of the framebuffer that is bound now, so it has to run before anything else
// is bound.
void dump_incomplete(GLenum status)
{
  logerr("%s", status_text(status));
  DRV3D_CHECK_GL_ERROR("checkFramebufferStatus");
  debug("FBO status");
  GLint n = 0;
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &n);
  debug("Max Number of Color Buffer Attachment Points: %d", (int)n);
  auto describe = [](GLenum point, GLint &type, GLint &name)
  {
    // Preset so that a failed query reads as an empty attachment point.
    type = GL_NONE, name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_NONE)
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
  };
  GLint type, name;
  for (int i = 0; i < n; i++)
  {
    describe(GL_COLOR_ATTACHMENT0 + i, type, name);
    if (type != GL_NONE) debug("Color Attachment %d: %s", i, get_attachment_desc((GLenum)type, (GLuint)name).str());
  }
  describe(GL_DEPTH_ATTACHMENT, type, name);
  if (type != GL_NONE) debug("Depth Attachment: %s", get_attachment_desc((GLenum)type, (GLuint)name).str());
  describe(GL_STENCIL_ATTACHMENT, type, name);
  if (type != GL_NONE) debug("Stencil Attachment: %s", get_attachment_desc((GLenum)type, (GLuint)name).str());
}
} // namespace

GLuint current_bound_fbo()
{
  return FBO::lastBound[current_context()];
}

const char *getFramebufferStatusStr(GLenum status)
{
  return status_text(status);
}

// Makes GL match the wanted targets: trims the slot range, finds or creates the object for this
// size and format, binds it, updates colour, draw buffers and depth in that order, then asks GL
// whether the result is complete. Returns false on an incomplete framebuffer or a GL error along
// the way.
bool CurrentRT::set()
{
  // Empty slots at both ends are cut off and the members keep the trimmed range. With slots 0..3
  // requested and textures only in 1 and 2, the range becomes 1..2; with no texture it becomes
  // 0..-1, which the loops below treat as empty.
  int first = -1, last = -1;
  for (int i = start_rt; i <= last_rt; i++)
    if (color[i].tex)
    {
      if (first < 0) first = i;
      last = i;
    }
  start_rt = first < 0 ? 0 : first;
  last_rt = first < 0 ? -1 : last;

  const int ctx = current_context();
  // Neither colour nor depth target is given, so drawing goes to the window's own framebuffer 0
  // and no cached object is needed.
  if (last_rt < start_rt && depth.target == NONE)
  {
    GLuint &lb = FBO::lastBound[ctx];
    if (lb != 0)
    {
      lb = 0;
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    drawn = false;
    return true;
  }

  clear_errors();
  int w, h;
  getTargetSize(w, h);
  // Format 0 marks an object without a colour target, so depth-only targets get cache entries of
  // their own.
  uint32_t fmt = last_rt >= start_rt && color[start_rt].target != NONE ? color[start_rt].tex->desc.fmt : 0;
  ContextFbos &c = all_fbos[ctx];
  int idx = -1;
  // The object of the previous call is tried first, which avoids hashing. The bounds check covers
  // a list that has been emptied since, and match() covers a changed size or format.
  if (fboIndex >= 0 && fboIndex < c.list.size() && c.list[fboIndex].match(w, h, fmt))
    idx = fboIndex;
  else
  {
    FboKey key = {(uint16_t)w, (uint16_t)h, fmt};
    idx = find_fbo_id(c, key);
    if (idx < 0)
    {
      // While reallocation is disabled, the new record must fit in the space reserved by
      // init_common_zbuf.
      ZAR_ASSERT(!disableResEntryRealloc || c.list.size() < c.list.capacity());
      idx = c.list.size();
      FBO f;
      // All-zero records say that nothing is attached, which is true of a new framebuffer object.
      memset(&f, 0, sizeof(f));
      f.keyFmt = fmt, f.width = w, f.height = h;
      glGenFramebuffers(1, &f.fboId);
      f.threadId = current_thread_id();
      c.list.push_back(f, 64);
      c.buckets[bucket_of(key)].push_back({key, idx}, 8);
      debug("%d: created id=%d %dx%d thread=%X", idx, (int)f.fboId, w, h, f.threadId);
    }
  }
  fboIndex = idx;
  if (idx < 0) return DRV3D_ERROR("cant find FBO");
  Stat3D::g_draw_stat.renderTargetChanges++;

  FBO &f = c.list[idx];
  bool ok = f.bindForWork();
  // Slots used last time but outside the new range are detached. If the object last had slots 0..3
  // and now needs 0..1, slots 2 and 3 go; otherwise they would still be attached and count towards
  // completeness.
  for (int i = f.firstSlot; i < f.endSlot && i < 6; i++)
    if (i < start_rt || i > last_rt) f.detachColor(i);
  f.firstSlot = (uint8_t)start_rt;
  f.endSlot = (uint8_t)(last_rt + 1);

  // Fragment output i goes to attachment i. A slot without a texture keeps GL_NONE, so a gap
  // inside the range does not shift the outputs after it.
  GLenum buffers[6] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  for (int i = start_rt; i <= last_rt; i++)
  {
    const Entry &e = color[i];
    GLenum at = GL_COLOR_ATTACHMENT0 + i;
    if (e.target == NONE || !e.tex)
    {
      f.detachColor(i);
      continue;
    }
    buffers[i] = at;
    GLuint name = e.tex->desc.glTex;
    switch (e.target)
    {
      case TEX:
      case CUBE_FACE:
      {
        // The six cube face constants follow one another, so layer 0 is +X, 1 is -X and 3 is -Y.
        GLenum t = e.target == TEX ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + e.layer;
        // The layer needs no test here because a cube face is already part of t.
        if (f.colorTex[i] == name && f.colorTarget[i] == t && f.colorLevel[i] == e.level) break;
        glFramebufferTexture2D(GL_FRAMEBUFFER, at, t, name, (GLint)e.level);
        ok &= e.target == TEX ? DRV3D_CHECK_GL_ERROR("attach color tex id=%d level=%d", (int)name, (int)e.level)
                              : DRV3D_CHECK_GL_ERROR("attach cube tex");
        f.colorTarget[i] = t, f.colorTex[i] = name, f.colorLevel[i] = e.level;
        break;
      }
      case VOL_SLICE:
      case ARR_LAYER:
      {
        GLenum t = e.target == VOL_SLICE ? GL_TEXTURE_3D : GL_TEXTURE_2D_ARRAY;
        if (f.colorTex[i] == name && f.colorTarget[i] == t && f.colorLevel[i] == e.level && f.colorLayer[i] == e.layer) break;
        if (t == GL_TEXTURE_3D)
        {
          glFramebufferTexture3D(GL_FRAMEBUFFER, at, GL_TEXTURE_3D, name, (GLint)e.level, (GLint)e.layer);
          ok &= DRV3D_CHECK_GL_ERROR("attach vol tex");
        }
        else
        {
          glFramebufferTextureLayer(GL_FRAMEBUFFER, at, name, (GLint)e.level, (GLint)e.layer);
          ok &= DRV3D_CHECK_GL_ERROR("attach arr tex");
        }
        f.colorTarget[i] = t, f.colorTex[i] = name, f.colorLevel[i] = e.level, f.colorLayer[i] = e.layer;
        break;
      }
    }
  }
  if (f.endSlot > f.firstSlot)
    glDrawBuffers(6, buffers);
  else
  {
    // Without colour attachments both buffers are set to none, since a draw or read buffer that
    // names an empty attachment can make the framebuffer incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
  }
  ok &= DRV3D_CHECK_GL_ERROR("glDrawBuffers %d", 6);

  if (!depthUsed)
  {
    if (f.depthKind) f.detachDepth();
  }
  else
  {
    // Depth is detached and attached again on each call that uses it, with no comparison as for
    // colour. This also clears depthAttachedRBO, so the test against the common buffer below
    // succeeds whenever that buffer exists.
    f.detachDepth();
    if (depth.target == NONE)
    {
      // Grown before it is attached: drawing is limited to the area all attachments share, so a
      // smaller depth buffer would cut the target off.
      if ((uint32_t)w > commonZbuf.width || (uint32_t)h > commonZbuf.height) align_tex_zbuf_size(w, h, false);
      if (commonZbuf.rboId && f.depthAttachedRBO != commonZbuf.rboId)
      {
        f.depthAttachedRBO = commonZbuf.rboId, f.depthKind = GL_RENDERBUFFER;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, commonZbuf.rboId);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, commonZbuf.rboId);
        f.stencilAttached = 1;
      }
    }
    else if (depth.target == TEX && depth.tex)
    {
      GLuint name = depth.tex->desc.glTex;
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, (GLint)depth.level);
      // Only a format with stencil may be attached to the stencil point; a depth-only texture
      // there would make the framebuffer incomplete.
      if (depth.tex->desc.hasStencil)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, name, (GLint)depth.level);
      f.depthAttachedTex = name, f.depthKind = GL_TEXTURE_2D, f.stencilAttached = depth.tex->desc.hasStencil;
    }
    else if (depth.target == ARR_LAYER && depth.tex)
    {
      GLuint name = depth.tex->desc.glTex;
      glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, name, (GLint)depth.level, (GLint)depth.layer);
      if (depth.tex->desc.hasStencil)
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, name, (GLint)depth.level, (GLint)depth.layer);
      f.depthAttachedTex = name, f.depthKind = GL_TEXTURE_2D_ARRAY, f.stencilAttached = depth.tex->desc.hasStencil;
    }
    ok &= DRV3D_CHECK_GL_ERROR("attach depth");
  }

  drawn = false;
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) return ok;
  dump_incomplete(status);
  return false;
}

void CurrentRT::clear_render_targets()
{
  for (int c = 0; c < MAX_CONTEXTS; c++) delete_context_fbos(c, true);
  // The index pointed into a list that is now empty.
  physicalRT.fboIndex = -1;
  // Comes after the lists are emptied, so remove() finds no record that still refers to the
  // renderbuffer.
  commonZbuf.remove();
}

void thread_removed_fbo()
{
  // The list is emptied with clear() instead of reset(), unlike in clear_render_targets.
  delete_context_fbos(current_context(), false);
  physicalRT.fboIndex = -1;
}

void remove_tex_from_fbo(GLuint tex)
{
  // Zero stands for an empty slot in the records and would match nearly every object.
  if (!tex) return;
  const int me = current_context();
  GLuint prev = FBO::lastBound[me];
  bool rebound = false;
  int n = max_contexts < MAX_CONTEXTS ? max_contexts : MAX_CONTEXTS;
  for (int k = 0; k < n; k++)
    for (int i = 0; i < all_fbos[k].list.size(); i++)
    {
      FBO &f = all_fbos[k].list[i];
      bool hit = f.depthAttachedTex == tex;
      for (uint32_t t : f.colorTex) hit |= t == tex;
      if (!hit) continue;
      // Only the current context's objects can be changed with GL calls here. For another context
      // the records are cleared and resetPending is set, and the real detaching waits until that
      // context next calls bindForWork.
      if (k == me)
      {
        rebound = true;
        f.bindForWork();
        for (int s = 0; s < 6; s++)
          if (f.colorTex[s] == tex) f.detachColor(s);
        if (f.depthAttachedTex == tex) f.detachDepth();
      }
      else
      {
        for (int s = 0; s < 6; s++)
          if (f.colorTex[s] == tex) f.colorTarget[s] = f.colorTex[s] = f.colorLevel[s] = f.colorLayer[s] = 0;
        if (f.depthAttachedTex == tex) f.depthKind = f.depthAttachedTex = 0, f.stencilAttached = 0;
        f.resetPending = 1;
      }
    }
  // Detaching bound other objects on the way, so the caller's framebuffer is put back.
  if (rebound) FBO::bind(prev);
}

void init_common_zbuf(IPoint2 size, IPoint2)
{
  debug("zbuf = %dx%d", size.x, size.y);
  ZAR_ASSERT(commonZbuf.rboId == 0);
  glGenRenderbuffers(1, &commonZbuf.rboId);
  commonZbuf.width = (uint32_t)size.x, commonZbuf.height = (uint32_t)size.y;
  commonZbuf.hasStencil = 1;
  commonZbuf.storage();
  // Room is reserved up front, 128 more records for context 0 and 48 for the others, which is what
  // lets CurrentRT::set add objects while reallocation is disabled.
  for (int k = 0; k < max_contexts && k < MAX_CONTEXTS; k++)
    all_fbos[k].list.reserve(all_fbos[k].list.size() + (k == 0 ? 128 : 48));
  for (GLuint &lb : FBO::lastBound) lb = 0;
}

bool align_tex_zbuf_size(int &w, int &h, bool)
{
  if ((uint32_t)w <= commonZbuf.width && (uint32_t)h <= commonZbuf.height) return false;
  // Each side grows on its own and never shrinks: a 1920x1080 buffer asked for 1024x2048 becomes
  // 1920x2048.
  uint32_t nw = (uint32_t)w > commonZbuf.width ? (uint32_t)w : commonZbuf.width;
  uint32_t nh = (uint32_t)h > commonZbuf.height ? (uint32_t)h : commonZbuf.height;
  logwarn("screen depth resolution has changed from %dx%d to %dx%d", (int)commonZbuf.width, (int)commonZbuf.height, (int)nw,
          (int)nh);
  commonZbuf.width = nw, commonZbuf.height = nh;
  commonZbuf.hasStencil = 1;
  // Before the renderbuffer exists only the size is noted.
  if (commonZbuf.rboId) commonZbuf.storage();
  return false;
}
} // namespace drv3d_gl3
