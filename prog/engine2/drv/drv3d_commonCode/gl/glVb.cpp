// Vertex and index buffers, their tables and the immediate buffers; the
// pending draw state; vertex-array objects per buffer and context with their
// records, the default VAO, dead-VAO lists and the clean-ups of released
// buffers and threads.
//
// Contents:
//   1. The pending state and its setters
//   2. VAOState
//   3. MyVbuffer, MyIbuffer and the tables
//   4. Choosing and setting up a VAO (update_vbuf_vdecl, record_vao)
//   5. Clean-ups, start-up and release
#include "glVb.h"

#include "glDrvCmd.h"
#include "glProgram.h"
#include "glVdecl.h"

#include <3d/drv3d.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/interlocked.h>

#include <new>
#include <string.h>

namespace drv3d_gl3
{
// --- 1. The pending state -------------------------------------------------------------

void DrawVBOState::init()
{
  // Valid because the struct is plain data. minStream becomes 0 here, so the -1 set next to it
  // describes an empty range: loops from 0 to -1 do not run, and record_vao takes its no-stream
  // branch.
  memset(this, 0, sizeof(*this));
  maxStream = -1;
  vdecl = -1;
}

DrawVBOState next_state = {{}, nullptr, {}, {}, {}, 0, 0, -1, -1, 0, 0};

namespace
{
enum
{
  BUFFER_TABLE_STEP = 32,
  DEFAULT_IMM_SIZE = 1 << 20,
  INSTANCE_COUNT_MODE = 0x40000000,
  // The literal is unsigned, so it is cast to compare equal with the signed mode argument of
  // setStreamFreq.
  DIVISOR_MODE = (int)0x80000000u,
};

int buffer_ids = 0;

// Ids begin at 1, which leaves 0 to mean "no buffer" in a VaoRecord. GL may give a deleted
// buffer's name to a new one, so the records are compared by these ids and not by GL names.
uint32_t new_buffer_id()
{
  return (uint32_t)interlocked_increment(buffer_ids);
}

// The stream's offset as bound: the pending one, plus the frame being written
// when more than one stream is in range (with one, a draw folds the frame
// into its base vertex instead). The immediate buffer is written as a ring.
uint32_t bound_offset(int s)
{
  MyVbuffer *vb = next_state.vsrc[s];
  uint32_t ofs = next_state.vofs[s];
  // With vofs 256 and a frame offset of 4096 the result is 4352 when maxStream is 1, but 256 when
  // maxStream is 0. The sum goes into the record, so in the first case a new frame makes
  // streams_fit miss and the pointers are set again.
  if (vb && next_state.maxStream != 0 && vb != genImmediateVB) ofs += vb->frameOffset();
  return ofs;
}
} // namespace

// --- 2. VAOState --------------------------------------------------------------------

unsigned VAOState::binded_vao[MAX_CONTEXTS] = {};
// Counts of the VAOs made by buffer_vao in a context, which let thread_removed_vao end its table
// scans early. A VAO closed elsewhere does not lower them, so they are upper bounds.
int VAOState::vao_thread_cnt_vb[MAX_CONTEXTS] = {};
int VAOState::vao_thread_cnt_ib[MAX_CONTEXTS] = {};
VAOState default_vao[MAX_CONTEXTS];
// A name enters liveVaos when it is generated and leaves when it is deleted. deadVaos holds names
// released by a foreign thread, and those stay in liveVaos too until the owning context deletes
// them.
TabWithLock<unsigned> liveVaos[MAX_CONTEXTS], deadVaos[MAX_CONTEXTS];

void VaoRecord::init()
{
  // The record sits in raw memory from defaultmem, so no constructor has run and this must set
  // every field. A vdecl of -1 fits no program, so a fresh record cannot pass as a match.
  memset(this, 0, sizeof(*this));
  maxStream = -1;
  vdecl = -1;
}

bool VaoRecord::names(unsigned gl_name) const
{
  // Empty entries of a record hold 0, so without this test the name 0 would match nearly any VAO.
  if (!gl_name) return false;
  if (ibName == gl_name) return true;
  for (unsigned n : vbName)
    if (n == gl_name) return true;
  return false;
}

bool VAOState::create(intptr_t thread_id)
{
  // An existing VAO is kept and false is returned, so that buffer_vao counts just the real
  // creations.
  if (id)
  {
    if (thread_id != threadId) ZAR_ASSERT_FAIL("threadId == thread_id");
    return false;
  }
  vboState = (VaoRecord *)defaultmem->alloc(sizeof(VaoRecord));
  vboState->init();
  // The owner's context is current here, which makes this a place where names queued by other
  // threads can be deleted.
  kill_delayed_vaos();
  glGenVertexArrays(1, &id);
  const int c = current_context();
  {
    TabWithLock<unsigned>::Guard g(liveVaos[c]);
    liveVaos[c].push_back(id);
  }
  threadId = thread_id;
  ctx = c;
  enabledMask = divisorMask = 0;
  return true;
}

// Frees the record and clears the id at once on any thread, while the GL object is deleted now or
// queued, depending on the thread. The next use of the buffer sees id 0 and builds a new VAO.
void VAOState::close()
{
  if (!id) return;
  if (threadId == current_thread_id())
  {
    const int c = current_context();
    // The cached binding has to go with the object. If GL later reused the name, bind() would take
    // it for already bound and skip the GL call.
    if (binded_vao[c] == id)
    {
      glBindVertexArray(0);
      binded_vao[c] = 0;
    }
    bool found = false;
    {
      TabWithLock<unsigned>::Guard g(liveVaos[c]);
      for (int i = 0; i < liveVaos[c].size(); i++)
        if (liveVaos[c][i] == id)
        {
          liveVaos[c].erase(i);
          found = true;
          break;
        }
    }
    if (!found) ZAR_ASSERTF_FAIL("found", "vao %d was not found in thread %d idx %d", id, threadId, c);
    glDeleteVertexArrays(1, &id);
  }
  else
  {
    // Only the owner's context may delete it; it stays on the live list there
    // until it is.
    TabWithLock<unsigned>::Guard g(deadVaos[ctx]);
    deadVaos[ctx].push_back(id);
  }
  defaultmem->free(vboState);
  vboState = nullptr;
  id = 0;
  threadId = 0;
  enabledMask = divisorMask = 0;
}

// binded_vao caches the binding of a context to save GL calls. Code that calls glBindVertexArray
// directly must update the cache too, as the other places here do.
void VAOState::bind()
{
  if (!id || threadId != current_thread_id()) ZAR_ASSERT_FAIL("id && threadId == GetCurrentThreadId()");
  unsigned &bound = binded_vao[current_context()];
  if (bound == id) return;
  bound = id;
  glBindVertexArray(id);
}

// Deletes the names other threads queued for the current context, so it must run with that context
// current.
void kill_delayed_vaos()
{
  const int c = current_context();
  TabWithLock<unsigned> &dead = deadVaos[c];
  if (!dead.size()) return;
  TabWithLock<unsigned>::Guard g(dead);
  // Both lists are locked here, dead before live. close() holds one of them at a time, so it
  // cannot deadlock against this order.
  TabWithLock<unsigned>::Guard l(liveVaos[c]);
  for (int i = dead.size() - 1; i >= 0; i--)
  {
    unsigned name = dead[i];
    if (VAOState::binded_vao[c] == name)
    {
      glBindVertexArray(0);
      VAOState::binded_vao[c] = 0;
    }
    for (int k = 0; k < liveVaos[c].size(); k++)
      if (liveVaos[c][k] == name)
      {
        liveVaos[c].erase(k);
        break;
      }
    glDeleteVertexArrays(1, &name);
  }
  dead.clear();
}

// --- 3. Buffers ---------------------------------------------------------------------

TabWithLock<MyVbuffer *> vbuffers(midmem);
TabWithLock<MyIbuffer *> ibuffers(midmem);
MyVbuffer *genImmediateVB = nullptr;
int genImmVbSz = 0, genImmVbOfs = 0;
MyIbuffer *genImmediateIB = nullptr;
int genImmIbSz = 0, genImmIbOfs = 0;

namespace
{
// Freed slots are null and get reused, searching from the end; the table grows when there is none.
// Entries are not moved, so a buffer's tabIdx stays right for its whole life.
template<typename B> void insert_buffer(TabWithLock<B *> &tab, B *b)
{
  typename TabWithLock<B *>::Guard g(tab);
  for (int i = tab.size() - 1; i >= 0; i--)
    if (!tab[i])
    {
      tab[i] = b;
      b->tabIdx = i;
      return;
    }
  b->tabIdx =
      tab.appendOne(BUFFER_TABLE_STEP, disableResEntryRealloc != 0, "!disableResEntryRealloc || tab.count() < tab.totalcount()");
  tab[b->tabIdx] = b;
}

void clear_slot(TabWithLock<MyVbuffer *> &tab, int idx, MyVbuffer *b)
{
  TabWithLock<MyVbuffer *>::Guard g(tab);
  // The slot must still hold b. A buffer with a stale or unset index then cannot wipe the entry of
  // another one.
  if (idx >= 0 && idx < tab.size() && tab[idx] == b) tab[idx] = nullptr;
}
void clear_slot(TabWithLock<MyIbuffer *> &tab, int idx, MyIbuffer *b)
{
  TabWithLock<MyIbuffer *>::Guard g(tab);
  if (idx >= 0 && idx < tab.size() && tab[idx] == b) tab[idx] = nullptr;
}

bool check_range(unsigned ofs, unsigned sz, uint32_t size)
{
  // The sum is made in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 plus size 0x20 would be
  // 0x10 in 32 bits and would pass. A range ending exactly at size is accepted.
  if ((uint64_t)ofs + sz <= size) return true;
  ZAR_ASSERT_FAIL("size_bytes+ofs_bytes<=size");
  return false;
}
} // namespace

MyVbuffer::MyVbuffer(int flags, int sz, const char *name) : size((uint32_t)sz), bufId(new_buffer_id())
{
  memset(statName, 0, sizeof(statName));
  if (name) strncpy(statName, name, sizeof(statName));
  vbo.create(sz, (flags & SBCF_DYNAMIC) != 0);
}

MyVbuffer::~MyVbuffer()
{
  // VAOs of other buffers that read this one go before its name can be reused.
  vbo_removed_vao(vbo.id);
  vbo.close();
  // The table entry and the pending streams hold bare pointers to this object, so both are cleared
  // before its memory is freed.
  clear_slot(vbuffers, tabIdx, this);
  for (int s = 0; s < MAX_VERTEX_STREAMS; s++)
    if (next_state.vsrc[s] == this) next_state.vsrc[s] = nullptr;
  // If the VAO's record named this buffer, vbo_removed_vao has closed it already; close() then
  // finds id 0 and returns.
  vao.close();
}

void MyVbuffer::destroy()
{
  // The object was built by placement new in midmem memory, so it needs an explicit destructor
  // call and a free to the same allocator, not delete.
  this->~MyVbuffer();
  midmem->free(this);
}

bool MyVbuffer::lock(unsigned ofs, unsigned sz, void **ptr, int flags)
{
  uint8_t *p = vbo.map((int)ofs, (int)sz, (int)size, flags);
  if (ptr) *ptr = p;
  return p != nullptr;
}

bool MyVbuffer::unlock()
{
  vbo.unmap();
  return true;
}

bool MyVbuffer::updateData(unsigned ofs, unsigned sz, const void *src, int flags)
{
  if (!check_range(ofs, sz, size)) return false;
  return vbo.updateData((int)ofs, (int)sz, src, flags, (int)size);
}

MyIbuffer::MyIbuffer(int flags, int sz) : indexKind(flags & SBCF_INDEX32 ? 2 : 1), size((uint32_t)sz), bufId(new_buffer_id())
{
  // Binding a new element buffer must not change a bound VAO.
  unsigned &bound = VAOState::binded_vao[current_context()];
  if (bound)
  {
    glBindVertexArray(0);
    bound = 0;
  }
  vbo.create(sz, (flags & SBCF_DYNAMIC) != 0);
}

MyIbuffer::~MyIbuffer()
{
  vbo_removed_vao(vbo.id);
  vbo.close();
  clear_slot(ibuffers, tabIdx, this);
  if (next_state.ib == this) next_state.ib = nullptr;
  vao.close();
}

void MyIbuffer::destroy()
{
  this->~MyIbuffer();
  midmem->free(this);
}

// The element buffer binding is part of the bound VAO's state, so touching this buffer with a
// foreign VAO bound would rewire that VAO. The buffer's own VAO may stay, since it is recorded
// with this buffer as its element buffer.
void MyIbuffer::releaseBoundVao()
{
  unsigned &bound = VAOState::binded_vao[current_context()];
  if (bound && bound != vao.id)
  {
    glBindVertexArray(0);
    bound = 0;
  }
}

bool MyIbuffer::lock(unsigned ofs, unsigned sz, void **ptr, int flags)
{
  DRV3D_CHECK_CONTEXT();
  releaseBoundVao();
  uint8_t *p = vbo.map((int)ofs, (int)sz, (int)size, flags);
  if (ptr) *ptr = p;
  return p != nullptr;
}

bool MyIbuffer::unlock()
{
  DRV3D_CHECK_CONTEXT();
  releaseBoundVao();
  vbo.unmap();
  return true;
}

bool MyIbuffer::updateData(unsigned ofs, unsigned sz, const void *src, int flags)
{
  DRV3D_CHECK_CONTEXT();
  releaseBoundVao();
  if (!check_range(ofs, sz, size)) return false;
  return vbo.updateData((int)ofs, (int)sz, src, flags, (int)size);
}

// The caller must have bound the given VAO first, as record_vao does, because GL stores this
// binding in whichever VAO is current. The record is updated to match.
bool MyIbuffer::bind(VAOState &into)
{
  if (into.vboState)
  {
    into.vboState->ibId = bufId;
    into.vboState->ibName = vbo.id;
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vbo.id);
  return DRV3D_CHECK_GL_ERROR("bind buffer %d", vbo.id);
}

unsigned get_ib_vb_mem_used()
{
  unsigned total = 0;
  for (MyVbuffer *b : vbuffers)
    if (b) total += (unsigned)b->ressize();
  for (MyIbuffer *b : ibuffers)
    if (b) total += (unsigned)b->ressize();
  return total;
}

void reserve_buffers(int vb, int ib, int vd)
{
  if (vbuffers.capacity() < vb && vb > vbuffers.size()) vbuffers.reserve(vb);
  if (ibuffers.capacity() < ib && ib > ibuffers.size()) ibuffers.reserve(ib);
  reserve_vdecls(vd);
}

void get_stat_buffers(bool max, int &vb, int &ib, int &vd)
{
  // Destroyed buffers leave null slots behind, so size() of the buffer tables counts slots in use
  // so far and not live buffers.
  vb = max ? vbuffers.capacity() : vbuffers.size();
  ib = max ? ibuffers.capacity() : ibuffers.size();
  vd = max ? vdecl.capacity() : vdecl.size();
}

// --- 4. Choosing and setting up a VAO ----------------------------------------------

namespace
{
// Stream s is used by the program's declaration.
bool stream_used(const VDecl &p, int s)
{
  return s >= 0 && s < p.numStreams && p.stream_attr[s].numChannels;
}

bool vdecl_fits(const VaoRecord &r, int p_id, const VDecl &p)
{
  // The same declaration id is not enough: a changed version means the attributes differ from
  // those recorded. Another declaration is accepted if it is compatible with the recorded one.
  if (r.vdecl == p_id) return r.vdeclVersion == p.version;
  return r.vdecl >= 0 && vdecl_is_compatible_to(p_id, r.vdecl);
}

bool streams_fit(const VaoRecord &r, const VDecl &p)
{
  // Starts at the lower of the two minimums, so a stream the program reads below the pending range
  // is compared as well. Streams the program does not read are passed over, whatever is set on
  // them.
  const int from = r.minStream < next_state.minStream ? r.minStream : next_state.minStream;
  for (int s = from < 0 ? 0 : from; s <= next_state.maxStream; s++)
  {
    if (!stream_used(p, s)) continue;
    MyVbuffer *vb = next_state.vsrc[s];
    // An unset stream counts as id 0, the same value record_vao stores for a stream it skipped.
    if (r.vbId[s] != (vb ? vb->bufId : 0) || r.strides[s] != next_state.strides[s] || r.vofs[s] != bound_offset(s)) return false;
  }
  return true;
}

// Gives a draw without vertex streams one enabled attribute: two shorts at location 0, offset 0
// and stride 4. The caller's mask becomes exactly bit 0.
void dummy_attribute(uint32_t &enabled)
{
  glEnableVertexAttribArray(0);
  glVertexAttribIPointer(0, 2, GL_SHORT, 4, nullptr);
  enabled = 1;
}

// The VAO of a buffer: made on first use by this thread, reused on a match.
VAOState *buffer_vao(bool indexed, VAOState &vao, int &counter, bool check_ib, const VDecl &p, int p_id)
{
  if (!vao.id)
  {
    // A new VAO has an empty record, so there is nothing to compare and it is recorded straight
    // away.
    if (vao.create(current_thread_id())) counter++;
    return record_vao(indexed, vao) ? &vao : nullptr;
  }
  if (!vao.vboState) ZAR_ASSERT_FAIL("next_state.vsrc[s]->vao.vboState");
  const VaoRecord &r = *vao.vboState;
  // On a hit a single bind replaces the whole set-up. On a miss the same VAO is recorded again,
  // and record_vao touches just the streams that differ.
  const bool hit =
      (!check_ib || r.ibId == (next_state.ib ? next_state.ib->bufId : 0)) && vdecl_fits(r, p_id, p) && streams_fit(r, p);
  if (hit)
  {
    vao.bind();
    return &vao;
  }
  return record_vao(indexed, vao) ? &vao : nullptr;
}
} // namespace

// Picks the VAO for the next draw: that of the index buffer if there is one, else that of the sole
// vertex buffer, else the context's default. Returns null when no declaration is set, the program
// has none, or recording fails.
VAOState *update_vbuf_vdecl(bool indexed)
{
  if (next_state.vdecl == -1) return nullptr;
  const int p_id = get_current_program_vdecl();
  if (p_id < 0 || p_id >= vdecl.size()) return DRV3D_ERROR("no vertex declaration for program %d", current_program), nullptr;
  const VDecl &p = vdecl[p_id];

  // These are references, so the trimming below is written to the pending state, where
  // streams_fit, bound_offset and record_vao read it. With streams 0 to 3 set and a program that
  // reads just stream 2, both become 2 and the draw counts as single-stream. If no set stream is
  // read, the range stays as it was.
  int &lo = next_state.minStream, &hi = next_state.maxStream;
  if (lo <= hi)
  {
    int first = -1, last = -1;
    for (int s = lo; s <= hi; s++)
      if (next_state.vsrc[s] && stream_used(p, s))
      {
        if (first < 0) first = s;
        last = s;
      }
    if (first >= 0)
    {
      lo = first;
      hi = last;
    }
  }

  const intptr_t me = current_thread_id();
  const int c = current_context();
  if (indexed && next_state.ib)
  {
    VAOState &vao = next_state.ib->vao;
    // VAOs are not shared between GL contexts. One made by another thread is unusable here, so the
    // choice falls through to the next candidate.
    if (!vao.id || vao.threadId == me) return buffer_vao(indexed, vao, VAOState::vao_thread_cnt_ib[c], true, p, p_id);
  }
  if (lo == hi && lo >= 0 && next_state.vsrc[lo])
  {
    VAOState &vao = next_state.vsrc[lo]->vao;
    if (!vao.id || vao.threadId == me) return buffer_vao(indexed, vao, VAOState::vao_thread_cnt_vb[c], false, p, p_id);
  }
  // Serves draws over several streams and buffers owned by other threads. It is recorded for each
  // such draw without a match test, though unchanged streams still cost no GL calls.
  VAOState &vao = default_vao[c];
  if (!vao.id) vao.create(me);
  return record_vao(indexed, vao) ? &vao : nullptr;
}

// Brings the VAO in line with the pending state and the current program, using the record to find
// what changed. The record must therefore mirror what GL holds: whatever changes one has to change
// the other.
bool record_vao(bool indexed, VAOState &vao)
{
  vao.bind();
  if (!vao.vboState)
  {
    ZAR_ASSERT_FAIL("vao.vboState");
    return false;
  }
  VaoRecord &r = *vao.vboState;
  const int p_id = get_current_program_vdecl();
  if (p_id < 0 || p_id >= vdecl.size()) return DRV3D_ERROR("no vertex declaration for program %d", current_program);
  const VDecl &p = vdecl[p_id];
  bool ok = true;

  if (indexed)
  {
    MyIbuffer *ib = next_state.ib;
    const uint32_t want = ib ? ib->bufId : 0;
    if (r.ibId != want)
    {
      r.ibId = want;
      r.ibName = 0;
      if (ib) ok &= ib->bind(vao);
    }
  }

  // Attributes of up to four of the highest recorded streams stay enabled when the range shrinks.
  // Going from a maxStream of 3 to 0 keeps the attributes of streams 3, 2 and 1. This has to be
  // worked out before r.maxStream is overwritten below.
  uint32_t keep = 0;
  if (r.vdecl >= 0 && r.vdecl < vdecl.size() && next_state.maxStream < r.maxStream)
  {
    const VDecl &old = vdecl[r.vdecl];
    for (int s = r.maxStream; s > next_state.maxStream && s > r.maxStream - 4; s--)
      if (s >= 0 && s < old.numStreams) keep |= old.stream_attr[s].mask;
  }
  r.minStream = next_state.minStream;
  r.maxStream = next_state.maxStream;

  uint32_t enabled = 0;
  if (next_state.maxStream < next_state.minStream)
  {
    dummy_attribute(enabled);
    keep = 0;
  }
  else
  {
    bool any = false;
    for (int s = next_state.minStream; s <= next_state.maxStream; s++)
    {
      if (!stream_used(p, s))
      {
        // Forgetting the buffer makes a later declaration that does read this stream set its
        // pointers anew.
        r.vbId[s] = 0;
        r.vbName[s] = 0;
        continue;
      }
      MyVbuffer *vb = next_state.vsrc[s];
      if (!vb)
      {
        // Attribute pointers need a buffer to point into.
        r.vdecl = -1;
        return DRV3D_ERROR("stream %d of vdecl %d has no vertex buffer", s, p_id);
      }
      any = true;
      const VDecl::StreamAttrs &sa = p.stream_attr[s];
      // Has to come before the skip below, or the attributes of an unchanged stream would be
      // missing from the mask and get disabled at the end.
      enabled |= sa.mask;
      const uint32_t ofs = bound_offset(s), stride = next_state.strides[s], divisor = next_state.divisors[s];
      // GL still holds these pointers from the last recording. The declaration counts too, since
      // other channels at the same buffer and offset need other pointers.
      if (r.vdecl == p_id && r.vdeclVersion == p.version && r.vbId[s] == vb->bufId && r.strides[s] == stride &&
          r.vofs[s] == ofs && r.divisors[s] == divisor)
        continue;
      r.vbId[s] = vb->bufId;
      r.vbName[s] = vb->vbo.id;
      r.strides[s] = stride;
      r.vofs[s] = ofs;
      r.divisors[s] = divisor;
      // glVertexAttribPointer and its integer form take their buffer from the current array
      // binding, so this must come before the channel loop.
      ok &= vb->bind();
      for (unsigned i = 0; i < sa.numChannels && i < MAX_CHANNELS; i++)
      {
        const unsigned c = sa.channels[i];
        const unsigned loc = p.attrLoc[c];
        if (loc >= MAX_CHANNELS) continue;
        const VDecl::Channel &ch = p.attr[c];
        if (!(vao.enabledMask & (1u << loc))) glEnableVertexAttribArray(loc);
        const unsigned type = ch.glType();
        // With a buffer bound, GL reads this pointer argument as a byte offset into it: the
        // stream's offset plus the channel's place in the vertex.
        const void *at = (const void *)(uintptr_t)(ofs + ch.offset());
        // Shorts that are not normalised go through the integer call, so the shader receives
        // integers; everything else reaches it as floats.
        if (ch.normalised() || type != GL_SHORT)
          glVertexAttribPointer(loc, ch.glSize(), type, ch.normalised(), (GLsizei)stride, at);
        else
          glVertexAttribIPointer(loc, ch.glSize(), type, (GLsizei)stride, at);
        // A fresh attribute has divisor 0, so the call is needed for a non-zero divisor or to
        // clear one left from before. divisorMask remembers the latter.
        if (divisor || (vao.divisorMask & (1u << loc)))
        {
          glVertexAttribDivisor(loc, divisor);
          if (divisor)
            vao.divisorMask |= 1u << loc;
          else
            vao.divisorMask &= ~(1u << loc);
        }
      }
      ok &= DRV3D_CHECK_GL_ERROR("set_vdecl");
    }
    if (!any)
    {
      dummy_attribute(enabled);
      keep = 0;
    }
  }

  // Disables what was on and is neither used nor kept. With enabledMask 0111, enabled 0001 and
  // keep 0010, just bit 2 (0100) goes.
  const uint32_t gone = vao.enabledMask & ~(enabled | keep);
  for (unsigned loc = 0; loc < 32; loc++)
    if (gone & (1u << loc)) glDisableVertexAttribArray(loc);
  vao.enabledMask = enabled | keep;
  // Stored after the stream loop, because the skip test there needs the declaration of the
  // previous recording.
  r.vdecl = p_id;
  r.vdeclVersion = p.version;
  return ok;
}

// --- 5. Clean-ups, start-up and release ----------------------------------------

void vbo_removed_vao(unsigned name)
{
  if (!name) return;
  for (int c = 0; c < max_contexts && c < MAX_CONTEXTS; c++)
    if (default_vao[c].id && default_vao[c].vboState && default_vao[c].vboState->names(name)) default_vao[c].close();
  {
    TabWithLock<MyIbuffer *>::Guard g(ibuffers);
    for (int i = ibuffers.size() - 1; i >= 0; i--)
      if (MyIbuffer *b = ibuffers[i])
        if (b->vao.id && b->vao.vboState && b->vao.vboState->names(name)) b->vao.close();
  }
  TabWithLock<MyVbuffer *>::Guard g(vbuffers);
  for (int i = vbuffers.size() - 1; i >= 0; i--)
    if (MyVbuffer *b = vbuffers[i])
      if (b->vao.id && b->vao.vboState && b->vao.vboState->names(name)) b->vao.close();
}

// Meant for the leaving thread with its context still current: close() then deletes the VAOs
// directly. From any other thread they would merely be queued.
void thread_removed_vao(long thread_id)
{
  const int c = current_context();
  GlArrayVBO().unbind();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (default_vao[c].id)
  {
    if (default_vao[c].threadId != (intptr_t)thread_id)
      ZAR_ASSERT_FAIL("!default_vao[ctx_id].id || default_vao[ctx_id].threadId == threadid");
    default_vao[c].close();
  }
  if (VAOState::vao_thread_cnt_vb[c] || VAOState::vao_thread_cnt_ib[c])
  {
    {
      TabWithLock<MyIbuffer *>::Guard g(ibuffers);
      // Ends as soon as the counted VAOs are found. If some were closed earlier the count stays
      // above zero and the scan runs through the whole table, which is harmless.
      for (int i = ibuffers.size() - 1; i >= 0 && VAOState::vao_thread_cnt_ib[c] > 0; i--)
        if (MyIbuffer *b = ibuffers[i])
          if (b->vao.id && b->vao.threadId == (intptr_t)thread_id)
          {
            b->vao.close();
            VAOState::vao_thread_cnt_ib[c]--;
          }
    }
    TabWithLock<MyVbuffer *>::Guard g(vbuffers);
    for (int i = vbuffers.size() - 1; i >= 0 && VAOState::vao_thread_cnt_vb[c] > 0; i--)
      if (MyVbuffer *b = vbuffers[i])
        if (b->vao.id && b->vao.threadId == (intptr_t)thread_id)
        {
          b->vao.close();
          VAOState::vao_thread_cnt_vb[c]--;
        }
  }
  VAOState::vao_thread_cnt_vb[c] = VAOState::vao_thread_cnt_ib[c] = 0;
}

// Names still waiting in deadVaos are reported as well, since they remain on the live list until
// deleted.
void check_leaked_vaos()
{
  for (int c = 0; c < MAX_CONTEXTS; c++)
    if (liveVaos[c].size()) logerr("leaked %d vaos in context %d", liveVaos[c].size(), c);
}

bool init_vbuffers()
{
  // New contexts have nothing bound.
  for (unsigned &b : VAOState::binded_vao) b = 0;
  for (unsigned &b : GlArrayVBO::binded_vbo) b = 0;
  // These resets come before the buffers are created below, as the MyIbuffer constructor already
  // reads the cached binding.
  for (int c = 0; c < MAX_CONTEXTS; c++) VAOState::vao_thread_cnt_vb[c] = VAOState::vao_thread_cnt_ib[c] = 0;
  next_state.init();
  init_vdecls();
  GLint n = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &n);
  debug("%d max attribs, maxallowed=%d", (int)n, (int)MAX_CHANNELS);
  // The smaller of the driver's limit and the size of the channel tables.
  VDecl::max_attribs = n < MAX_CHANNELS ? (int)n : (int)MAX_CHANNELS;

  const DataBlock *root = zgs_get_settings();
  const DataBlock *gl_blk = root ? root->getBlockByName(root->getNameId("openGL"), -1, true) : nullptr;
  // Without settings or an openGL block, the empty block makes both getInt calls return the
  // default of 1048576 bytes.
  if (!gl_blk) gl_blk = &DataBlock::emptyBlock;
  genImmVbSz = gl_blk->getInt("immVbSize", DEFAULT_IMM_SIZE);
  genImmVbOfs = 0;
  genImmediateVB = (MyVbuffer *)d3d::create_vb(0, genImmVbSz, SBCF_DYNAMIC, "genImmediateVB");
  genImmIbSz = gl_blk->getInt("immIbSize", DEFAULT_IMM_SIZE);
  genImmIbOfs = 0;
  genImmediateIB = (MyIbuffer *)d3d::create_ib(genImmIbSz, SBCF_DYNAMIC);
  if (genImmVbSz) debug("created vertex buffer for immediate render: %d", genImmVbSz);
  if (genImmIbSz) debug("created  index buffer for immediate render: %d", genImmIbSz);
  return true;
}

void close_vbuffers()
{
  if (disableResEntryRealloc) ZAR_ASSERT_FAIL("!disableResEntryRealloc");
  {
    // destroy() takes this same lock again in vbo_removed_vao and clear_slot, so the holding
    // thread must be able to re-enter it. Slots are nulled and not removed, which keeps the loop
    // index valid.
    TabWithLock<MyVbuffer *>::Guard g(vbuffers);
    for (int i = vbuffers.size() - 1; i >= 0; i--)
      if (MyVbuffer *b = vbuffers[i]) b->destroy();
    vbuffers.reset();
  }
  {
    TabWithLock<MyIbuffer *>::Guard g(ibuffers);
    for (int i = ibuffers.size() - 1; i >= 0; i--)
      if (MyIbuffer *b = ibuffers[i]) b->destroy();
    ibuffers.reset();
  }
  // The immediate buffers were made by create_vb and create_ib and sit in the tables, so the loops
  // have destroyed them already; just the pointers are left to clear.
  genImmediateVB = nullptr;
  genImmediateIB = nullptr;
  close_vdecls();
  for (VAOState &v : default_vao) v.close();
  glBindVertexArray(0);
  VAOState::binded_vao[current_context()] = 0;
  check_leaked_vaos();
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

Vbuffer *d3d::create_vb(int, int size, int flags, const char *name)
{
  DRV3D_CHECK_CONTEXT();
  MyVbuffer *b = new (midmem->alloc(sizeof(MyVbuffer))) MyVbuffer(flags, size, name);
  // Done after construction, so that code walking the table does not meet a half-built buffer.
  insert_buffer(vbuffers, b);
  return b;
}

Vbuffer *d3d::create_vb(int size, int flags, const char *name)
{
  return d3d::create_vb(0, size, flags, name);
}

Ibuffer *d3d::create_ib(int size, int flags)
{
  DRV3D_CHECK_CONTEXT();
  clear_errors();
  MyIbuffer *b = new (midmem->alloc(sizeof(MyIbuffer))) MyIbuffer(flags, size);
  insert_buffer(ibuffers, b);
  return b;
}

Vbuffer *d3d::create_vertex_sbuffer(int, int, unsigned, unsigned, const char *)
{
  return nullptr;
}

// Stores the stream in the pending state without a GL call; update_vbuf_vdecl applies it at the
// next draw. The buffer is not owned, and its destructor clears the entry.
bool d3d::setvsrc_ex(int stream, Vbuffer *vb, int ofs, int stride)
{
  if (stream < 0 || stream >= MAX_VERTEX_STREAMS) return DRV3D_ERROR("stream %d out of range", stream);
  DrawVBOState &n = next_state;
  n.vsrc[stream] = static_cast<MyVbuffer *>(vb);
  n.vofs[stream] = (uint32_t)ofs;
  n.strides[stream] = (uint32_t)stride;
  if (vb)
  {
    if (stream < n.minStream) n.minStream = stream;
    if (stream > n.maxStream) n.maxStream = stream;
  }
  else if (stream == n.maxStream)
  {
    // Clearing the top stream lowers the range to the next one that is set. With streams 0 and 2
    // set, clearing 2 skips the empty 1 and gives 0; clearing the last one gives -1, the empty
    // range.
    int s = stream - 1;
    while (s >= 0 && !n.vsrc[s]) s--;
    n.maxStream = s;
  }
  return true;
}

bool d3d::setind(Ibuffer *ib, int base_vertex)
{
  next_state.ib = static_cast<MyIbuffer *>(ib);
  next_state.ibBaseVertex = base_vertex;
  return true;
}

bool d3d::setind(Ibuffer *ib)
{
  return d3d::setind(ib, 0);
}

bool d3d::setvdecl(int vd)
{
  next_state.vdecl = vd;
  return true;
}

// The instance count belongs to the whole draw, so the stream number matters just for divisors. A
// mode that is neither constant resets the stream's divisor and the count together.
bool d3d::setStreamFreq(int stream, int mode, int value)
{
  if (stream < 0 || stream >= MAX_VERTEX_STREAMS) return DRV3D_ERROR("stream %d out of range", stream);
  if (mode == INSTANCE_COUNT_MODE)
    next_state.numInstances = (uint32_t)value;
  else if (mode == DIVISOR_MODE)
    next_state.divisors[stream] = (uint32_t)value;
  else
  {
    next_state.divisors[stream] = 0;
    next_state.numInstances = 0;
  }
  return true;
}
