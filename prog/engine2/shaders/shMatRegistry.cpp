// The material and element registries and the state-block lock.
#include "shMatRegistry.h"
#include "shStateBlock.h"

#include <shaders/shaderBlock.h>

#include <shaders/shaderBinDump.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>

namespace shaders_internal
{
// Gives live materials and elements stable indices and owns the lock that guards them. Registering
// takes a freed slot or appends one; unregistering clears the slot and puts its index on the free
// list, so other indices stay put and anyone walking the lists must skip nulls. init_stateblocks
// has to run before the lock has any effect, and close_stateblocks takes it away again. A separate
// pair of functions steps a debug selection through the loaded dump's classes.
Tab<ShaderMaterial *> shader_mats(midmem);
Tab<int> shader_mats_uu(midmem);
Tab<ShaderElement *> shader_mat_elems(midmem);
Tab<int> shader_mat_elems_uu(midmem);
bool shader_reload_allowed = false;
} // namespace shaders_internal

using namespace shaders_internal;

namespace
{
CritSecStorage block_crit_sec;
bool block_crit_sec_inited = false;

struct BlockLock
{
  BlockLock() { lock_block_critsec(); }
  ~BlockLock() { unlock_block_critsec(); }
};

template<typename T> int register_in(Tab<T *> &list, Tab<int> &free, T *p, const char *what)
{
  BlockLock lock;
  if (free.size())
  {
    // The slot freed last is used first, and the list does not grow while a freed slot is left.
    const int idx = free.back();
    free.pop_back();
    list[idx] = p;
    return idx;
  }
  if (list.size() == list.capacity())
  {
    // Capacity grows to the next multiple of 128: a full list of 128 entries reserves 256.
    list.reserve((list.size() / 128 + 1) * 128);
    logmessage(zar_log_tag("SHST"), "ready for %d %s", list.capacity(), what);
  }
  return list.push_back(p);
}

template<typename T> void unregister_in(Tab<T *> &list, Tab<int> &free, int idx, T *p, const char *fn)
{
  BlockLock lock;
  // With both lists empty the registries were closed, and an owner that dies late is no error.
  if (!list.size() && !free.size())
  {
    logmessage(zar_log_tag("SHST"), "%s(%d, %p) called after mat system was shutdown", fn, idx, (const void *)p);
    return;
  }
  // The pointer must match as well as the index, which catches a second unregistering or a slot
  // that now belongs to another owner.
  if (idx < 0 || idx >= (int)list.size() || list[idx] != p)
  {
    ZAR_ASSERTF_FAIL("idx >= 0 && idx < list.size() && list[idx] == p", "%s(%d, %p)", fn, idx, (const void *)p);
    return;
  }
  list[idx] = nullptr;
  free.push_back(idx, 8);
}
} // namespace

int shaders_internal::register_material(ShaderMaterial *m)
{
  return register_in(shader_mats, shader_mats_uu, m, "materials");
}
void shaders_internal::unregister_material(int index, ShaderMaterial *m)
{
  unregister_in(shader_mats, shader_mats_uu, index, m, "unregister_material");
}
int shaders_internal::register_mat_elem(ShaderElement *e)
{
  return register_in(shader_mat_elems, shader_mat_elems_uu, e, "mat-elems");
}
void shaders_internal::unregister_mat_elem(int index, ShaderElement *e)
{
  unregister_in(shader_mat_elems, shader_mat_elems_uu, index, e, "unregister_mat_elem");
}

void shaders_internal::close_registries()
{
  BlockLock lock;
  shader_mats.reset();
  shader_mats_uu.reset();
  shader_mat_elems.reset();
  shader_mat_elems_uu.reset();
}

void shaders_internal::init_stateblocks()
{
  if (block_crit_sec_inited) return;
  create_critical_section(&block_crit_sec, "shaderStBlockCritSec");
  block_crit_sec_inited = true;
}

void shaders_internal::close_stateblocks()
{
  // These calls come before the section is destroyed because freeing the element blocks still
  // takes the lock.
  close_vprog();
  close_fshader();
  close_shader_block_stateblocks(true);
  close_element_state_blocks();
  if (!block_crit_sec_inited) return;
  destroy_critical_section(&block_crit_sec);
  block_crit_sec_inited = false;
}

void shaders_internal::lock_block_critsec()
{
  if (block_crit_sec_inited) enter_critical_section(&block_crit_sec, "shaderStBlockCritSec");
}

void shaders_internal::unlock_block_critsec()
{
  if (block_crit_sec_inited) leave_critical_section(&block_crit_sec);
}

const shaderbindump::ShaderClass *shaderbindump::shClassUnderDebug = nullptr;
int shaderbindump::shClassUnderDebugIdx = -1;

void debug_next_shader()
{
  using namespace shaderbindump;
  // With no classes the last index is -1, equal to the deselected position, so nothing is indexed.
  if (shClassUnderDebugIdx >= shBinDump.classes.size() - 1) return;
  shClassUnderDebug = &shBinDump.classes[++shClassUnderDebugIdx];
  debug("Selected shader for debug: '%s'", shClassUnderDebug->name.p);
}

void debug_prev_shader()
{
  using namespace shaderbindump;
  if (shClassUnderDebugIdx < 0) return;
  // Stepping back from class 0 leaves the index at -1, from where debug_next_shader selects class
  // 0 again.
  if (--shClassUnderDebugIdx < 0)
  {
    shClassUnderDebug = nullptr;
    debug("Deselected shader for debug");
    return;
  }
  shClassUnderDebug = &shBinDump.classes[shClassUnderDebugIdx];
  debug("Selected shader: '%s'", shClassUnderDebug->name.p);
}
