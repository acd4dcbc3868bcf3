// Drawing through a render element: program and state block of a pass made
// on first use, applied, then the pass's per-draw code and the draw.
//
// A block program that begins with STATIC_BLOCK is recorded once into the
// shared table (shStateBlock.cpp); any other is an old-style block, run
// again on every application with the constant array held back. An
// element reuses the block of another of its passes with the same program.
#include "scriptSMat.h"

#include "shMatRegistry.h"
#include "shStateBlock.h"
#include "shStcodeRun.h"

#include <shaders/shOpcode.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <osApiWrappers/process.h>

using namespace shaderbindump;

namespace
{
// Direct blocks: the pass reference per index, and the indices free again.
Tab<const ShaderCode::ShRef *> direct_blocks(midmem);
Tab<int> direct_free(midmem);

// Holds the block critical section for a scope, so each early return in makeBlock leaves it
// released.
struct BlockLock
{
  BlockLock() { shaders_internal::lock_block_critsec(); }
  ~BlockLock() { shaders_internal::unlock_block_critsec(); }
};
} // namespace

// Returns the id to store in the pass entry, or -1 when the pass names a program outside the dump
// or recording is refused. It leaves the entry itself to the caller. A pass sharing its program
// with one that already has a block takes that id, and this also covers two passes that both have
// no block program.
int ScriptedShaderElement::makeBlock(int variant, int pass)
{
  BlockLock lock;
  const ShaderCode::ShRef *p = code->passes[variant].rpass[pass].p;
  for (int v = 0; v < passIdCount; v++)
    for (int k = 0; k < 4 && code->passes[v].rpass[k].p; k++)
    {
      const int id = passIds[4 * v + k].id;
      if (id < 0 || code->passes[v].rpass[k].p->stblkcodeId != p->stblkcodeId) continue;
      // Each entry holding a recorded id owns one reference, which resetStateBlocks gives back
      // entry by entry. Direct ids are not counted.
      if (id < MAX_STATE_BLOCKS) ShaderStateBlock::blocks[id].refCount++;
      return id;
    }
  // A pass without a block program (0xFFFF) has a block that sets nothing.
  if (p->stblkcodeId != ShaderCode::INVALID_FSH_VPR_ID && p->stblkcodeId >= shBinDump.stcode.size())
  {
    ZAR_ASSERT_FAIL("p.stblkcodeId < shBinDump().stcode.count()");
    return -1;
  }
  if (p->stblkcodeId != ShaderCode::INVALID_FSH_VPR_ID && shBinDump.stcode[p->stblkcodeId].size() &&
      shaderopcode::getOp(shBinDump.stcode[p->stblkcodeId][0]) == SHCOD_STATIC_BLOCK)
    return recordStateBlock(*p);
  int idx;
  if (direct_free.size())
  {
    // Freed indices are used before the table grows, so an old direct id can come back for a
    // different program.
    idx = direct_free.back();
    direct_free.pop_back();
    if (idx & OLDSTYLE_SB_FLAG) ZAR_ASSERT_FAIL("!(id&OLDSTYLE_SB_FLAG)");
    // The table keeps a pointer to the pass record, not a copy, so the record must outlive the
    // index.
    direct_blocks[idx] = p;
  }
  else
    idx = direct_blocks.push_back(p);
  // The flag tells a direct index from a recorded id: index 3 is stored as 3 | OLDSTYLE_SB_FLAG,
  // and applyBlock masks the flag off to find entry 3 again.
  return idx | OLDSTYLE_SB_FLAG;
}

bool ScriptedShaderElement::applyBlock(int id, bool use_cache)
{
  // With use_cache false the block is applied even when it is the cached one, and the cached id is
  // left as it was.
  if (use_cache && id == shaders_internal::cached_state_block) return true;
  if (!(id & OLDSTYLE_SB_FLAG))
  {
    if (!shaders_internal::apply_state_block(id)) return false;
    if (use_cache) shaders_internal::cached_state_block = id;
    return true;
  }
  if ((id & ~OLDSTYLE_SB_FLAG) >= direct_blocks.size() || !direct_blocks[id & ~OLDSTYLE_SB_FLAG])
  {
    ZAR_ASSERTF_FAIL("0", "Null shader block at %d", id);
    return false;
  }
  const ShaderCode::ShRef *p = direct_blocks[id & ~OLDSTYLE_SB_FLAG];
  if (p->stblkcodeId == ShaderCode::INVALID_FSH_VPR_ID)
  {
    // There is nothing to run, but the id still becomes the cached one, so going back to the
    // earlier block applies that one again.
    if (use_cache) shaders_internal::cached_state_block = id;
    return true;
  }
  if (p->stblkcodeId >= shBinDump.stcode.size())
  {
    ZAR_ASSERT_FAIL("p.stblkcodeId < shBinDump().stcode.count()");
    return false;
  }
  // The constant array belongs to the per-draw code: held back here.
  const uint32_t kept = flags & 0x10000;
  flags |= 0x10000;
  exec_stcode(GenSlice<int>(shBinDump.stcode[p->stblkcodeId].data, shBinDump.stcode[p->stblkcodeId].num));
  // Puts the bit back as it was, so the per-draw code that follows still sets the constant array.
  flags = (flags & ~0x10000u) | kept;
  if (use_cache) shaders_internal::cached_state_block = id;
  return true;
}

bool ScriptedShaderElement::setStates(int pass, bool run_dynamic_code)
{
  unsigned key;
  selectDynamicVariant(key);
  // A variant has four pass entries, hence the range 0 to 3.
  if (!codeCp || pass < 0 || pass > 3) return false;
  OSSpinlockScopedLock guard(lock);
  PassId &pid = curPasses[pass];
  if (pid.id == -1) return false;
  flags &= ~0x10000u;
  if (code->blockSupport.p) checkBlockStateWord();
  if (pid.pr == -2) prepareShaderProgram(curVariant, pass, key);
  if (pid.id == -2) pid.id = makeBlock(curVariant, pass);
  // A refused block leaves -1 in the entry, the same mark as a missing pass, so later calls stop
  // at the check above and do not try again.
  if (pid.id < 0) return false;
  d3d::set_program(pid.pr);
  if (!applyBlock(pid.id, true)) return false;
  const ShaderCode::ShRef *r = codeCp->rpass[pass].p;
  if (run_dynamic_code && r->stcodeId != ShaderCode::INVALID_FSH_VPR_ID)
  {
    if (r->stcodeId >= shBinDump.stcode.size())
      ZAR_ASSERT_FAIL("codeCp->rpass[passNo]->stcodeId < shBinDump().stcode.count()");
    else
      exec_stcode(GenSlice<int>(shBinDump.stcode[r->stcodeId].data, shBinDump.stcode[r->stcodeId].num));
  }
  return true;
}

void ScriptedShaderElement::render(int first_vertex, int vertex_count, int first_index, int primitive_count, int base_vertex,
                                   int primitive_type)
{
  unsigned key;
  selectDynamicVariant(key);
  if (!codeCp) return;
  flags &= ~0x10000u;
  OSSpinlockScopedLock guard(lock);
  if (code->blockSupport.p) checkBlockStateWord();
  // Passes are drawn in order up to the first entry marked -1. One whose block cannot be made or
  // applied is skipped and the loop goes on.
  for (int i = 0; i < 4 && curPasses[i].id != -1; i++)
  {
    PassId &pid = curPasses[i];
    if (pid.pr == -2) prepareShaderProgram(curVariant, i, key);
    if (pid.id == -2) pid.id = makeBlock(curVariant, i);
    if (pid.id < 0) continue;
    d3d::set_program(pid.pr);
    if (!applyBlock(pid.id, true)) continue;
    const ShaderCode::ShRef *r = codeCp->rpass[i].p;
    if (r->stcodeId != ShaderCode::INVALID_FSH_VPR_ID)
    {
      if (r->stcodeId >= shBinDump.stcode.size())
        ZAR_ASSERT_FAIL("codeCp->rpass[i]->stcodeId < shBinDump().stcode.count()");
      else
        exec_stcode(GenSlice<int>(shBinDump.stcode[r->stcodeId].data, shBinDump.stcode[r->stcodeId].num));
    }
    // A first_index of -1 selects the non-indexed draw, which ignores vertex_count and
    // base_vertex.
    const bool ok = first_index == -1
                        ? d3d::draw(primitive_type, first_vertex, primitive_count, 0)
                        : d3d::drawind(primitive_type, first_vertex, vertex_count, first_index, primitive_count, base_vertex, 0);
    if (!ok) stcode::driver_error();
  }
}

// Works on the variant selected last, without selecting one or running per-draw code. The block is
// applied past the cache.
bool ScriptedShaderElement::setRenderPassDbg(int pass)
{
  if (!codeCp || pass < 0 || pass > 3) return false;
  OSSpinlockScopedLock guard(lock);
  PassId &pid = curPasses[pass];
  if (pid.id == -1) return false;
  if (pid.pr == -2) prepareShaderProgram(curVariant, pass, 0);
  if (pid.id == -2) pid.id = makeBlock(curVariant, pass);
  if (pid.id < 0) return false;
  d3d::set_program(pid.pr);
  return applyBlock(pid.id, false);
}

void ScriptedShaderElement::resetStateBlocks()
{
  while (!lock.tryLock()) sleep_msec(1);
  // Recorded ids carry one reference per entry; an old-style index is one
  // per element however many passes share it.
  Tab<int> ids(tmpmem);
  for (int v = 0; v < passIdCount; v++)
    for (int p = 3; p >= 0; p--)
    {
      PassId &pid = passIds[4 * v + p];
      if (pid.id < 0) continue;
      bool seen = false;
      // Two entries sharing recorded id 5 list it twice and release it twice, matching their two
      // references. A shared direct id must be listed once, or its index would enter direct_free
      // twice and be handed to two different programs.
      if (pid.id & OLDSTYLE_SB_FLAG)
        for (int x : ids) seen |= x == pid.id;
      if (!seen) ids.push_back(pid.id);
      // Back to "not made yet", so the next use builds the block again. Entries at -1 were skipped
      // above and stay missing.
      pid.id = -2;
    }
  // The ids are now in a local list, so the element lock is dropped before the block lock is
  // taken.
  lock.unlock();
  BlockLock block_lock;
  for (int id : ids)
  {
    if (id < MAX_STATE_BLOCKS)
    {
      shaders_internal::release_state_block(id);
      continue;
    }
    if (!(id & OLDSTYLE_SB_FLAG))
    {
      ZAR_ASSERT_FAIL("id & OLDSTYLE_SB_FLAG");
      continue;
    }
    const int idx = id & ~OLDSTYLE_SB_FLAG;
    if (idx >= direct_blocks.size()) continue;
    direct_blocks[idx] = nullptr;
    direct_free.push_back(idx);
    // The index may be reused under the same id. Were it still cached, applyBlock would take the
    // new block for one already applied and skip it.
    if (shaders_internal::cached_state_block == id) shaders_internal::cached_state_block = -1;
  }
}

void ScriptedShaderElement::preCreateStateBlocks()
{
  for (int v = 0; v < passIdCount; v++)
    for (int p = 0; p < 4; p++)
    {
      PassId &pid = passIds[4 * v + p];
      if (pid.id != -2) continue;
      if (pid.pr == -2) prepareShaderProgram(v, p, 0);
      // Looked at again because preparing the program may have changed the entry.
      if (pid.id != -2) continue;
      pid.id = makeBlock(v, p);
    }
}

int ScriptedShaderElement::prepareCompute()
{
  unsigned key;
  selectDynamicVariant(key);
  if (!codeCp) return -1;
  const ShaderCode::ShRef *r = codeCp->rpass[0].p;
  if (!r || r->fshId == ShaderCode::INVALID_FSH_VPR_ID)
  {
    ZAR_ASSERT_FAIL("Compute shader is null");
    return -1;
  }
  // A compute pass has its program in the pixel-shader slot alone, so a vertex program here is
  // refused.
  if (r->vprId != ShaderCode::INVALID_FSH_VPR_ID)
  {
    ZAR_ASSERTF_FAIL("0", "Unexpected vpr=%d in compute shader", (int)r->vprId);
    return -1;
  }
  const int prg = get_compute_prg(r->fshId);
  if (prg < 0) return -1;
  d3d::set_program(prg);
  // Distinct from -1 so that the dispatch still goes ahead; unbindComputeTextures ignores any
  // negative id.
  if (r->stcodeId == ShaderCode::INVALID_FSH_VPR_ID) return -2;
  if (r->stcodeId >= shBinDump.stcode.size())
  {
    ZAR_ASSERT_FAIL("codeCp->rpass[passNo]->stcodeId < shBinDump().stcode.count()");
    return -1;
  }
  flags &= ~0x10000u;
  exec_stcode(GenSlice<int>(shBinDump.stcode[r->stcodeId].data, shBinDump.stcode[r->stcodeId].num));
  return r->stcodeId;
}

void ScriptedShaderElement::unbindComputeTextures(int stcode_id)
{
  if (stcode_id < 0) return;
  const PatchableSlice<int> &prog = shBinDump.stcode[stcode_id];
  // Steps by whole instructions, so that operand words are not read as opcodes. The slot is
  // counted down from 7: an operand of 2 unbinds slot 5.
  for (int i = 0; i < prog.size(); i += shaderopcode::insnWords(prog[i]))
    if (shaderopcode::getOp(prog[i]) == SHCOD_RWTEX)
      d3d::set_rwtex(0, unsigned(7 - shaderopcode::getOp2p1(prog[i])), nullptr, 0, 0);
}

// The element lock is held from variant selection to unbinding, so the calls made in between must
// not take it again.
bool ScriptedShaderElement::dispatchCompute(int x, int y, int z)
{
  OSSpinlockScopedLock guard(lock);
  const int st = prepareCompute();
  if (st == -1) return false;
  const bool ok = d3d::dispatch(unsigned(x), unsigned(y), unsigned(z));
  // Unbinds even when the dispatch failed, since the code has already bound its textures.
  unbindComputeTextures(st);
  return ok;
}

// As dispatchCompute, with the group counts read from `args` by the driver.
bool ScriptedShaderElement::dispatchComputeIndirect(Sbuffer *args, int ofs)
{
  OSSpinlockScopedLock guard(lock);
  const int st = prepareCompute();
  if (st == -1) return false;
  const bool ok = d3d::dispatch_indirect(args, unsigned(ofs));
  unbindComputeTextures(st);
  return ok;
}
