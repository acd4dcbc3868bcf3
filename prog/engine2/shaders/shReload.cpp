// Moving live materials and elements onto a replacement dump, forgetting
// driver objects after a driver reset, and closing the dump's programs.
//
// A replacement must keep every global variable and name at its index, so
// that the variable ids callers hold stay valid; otherwise it is refused and
// the loader puts the previous dump back.
#include "scriptSMat.h"
#include "shMatRegistry.h"
#include "shStateBlock.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderBlock.h>
#include <shaders/shaderDbg.h>
#include <shaders/shaderGlobal.h>

#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <kernel/assertion.h>
#include <kernel/log.h>

#include <string.h>

using namespace shaderbindump;

namespace
{
// Carries live rendering objects across a change of dump or a loss of the device. A reload first
// runs the checks that can refuse it, then deletes the old programs, copies global values,
// rebuilds the materials and resets the elements no material holds, with textures pinned
// meanwhile. A driver reset only forgets program ids and resets the elements, since their driver
// objects are already gone. In the program id arrays -1 means not created, and the close functions
// rely on that to delete each program once.
struct BlockLock
{
  BlockLock() { shaders_internal::lock_block_critsec(); }
  ~BlockLock() { shaders_internal::unlock_block_critsec(); }
};

// The view through which the raw bytes of a texture global are read; only id is used here.
struct TexSlot
{
  TEXTUREID id;
  int32_t _pad;
  BaseTexture *tex;
};

void delete_fsh(int id)
{
  // Bit 28 marks a whole program and the low 28 bits are its driver id: 0x10000005 deletes program
  // 5.
  if (id & 0x10000000)
    d3d::delete_program(id & 0x0FFFFFFF);
  else
    d3d::delete_pixel_shader(id);
}

bool same_names(const ScriptedShadersBinDump &prev)
{
  const ScriptedShadersBinDump &cur = shBinDump;
  // The counts are compared first, so memcmp reads the same length from both arrays.
  if (prev.gvMap.size() != cur.gvMap.size() ||
      (prev.gvMap.size() && memcmp(prev.gvMap.data, cur.gvMap.data, sizeof(uint32_t) * size_t(prev.gvMap.size())) != 0))
  {
    logerr("gvMap.count or mapping changed: %d -> %d", prev.gvMap.size(), cur.gvMap.size());
    return false;
  }
  if (prev.varMap.size() != cur.varMap.size())
  {
    logerr("varMap.count changed: %d -> %d", prev.varMap.size(), cur.varMap.size());
    return false;
  }
  for (int i = 0; i < prev.varMap.size(); i++)
    if (strcmp(prev.varMap[i].p, cur.varMap[i].p) != 0)
    {
      logerr("varMap mapping changed at %d: %s -> %s", i, prev.varMap[i].p, cur.varMap[i].p);
      return false;
    }
  return true;
}

void carry_globals(const ScriptedShadersBinDump &prev)
{
  for (uint32_t e : prev.gvMap)
  {
    // An entry packs the variable's index above the index of its name: 0x00030007 is variable 3
    // with name 7.
    const int gi = int(e >> 16), name = int(e & 0xFFFF);
    if (gi >= prev.globVars.v.size() || name >= prev.varMap.size()) continue;
    const Var &v = prev.globVars.v[gi];
    // The id is looked up by name and the value is set through ShaderGlobal, so it lands in the
    // current dump and not in prev.
    const int id = VariableMap::getVariableId(prev.varMap[name].p);
    switch (v.type)
    {
      case SHVT_INT:
        ShaderGlobal::set_int(id, v.i());
        break;
      case SHVT_REAL:
        ShaderGlobal::set_real(id, v.r());
        break;
      case SHVT_COLOR4:
      {
        Color4 c;
        memcpy(&c, v.value.p, sizeof(c));
        ShaderGlobal::set_color4(id, c);
        break;
      }
      case SHVT_TEXTURE:
        ShaderGlobal::set_texture(id, ((const TexSlot *)v.value.p)->id);
        break;
      default:
        break;
    }
  }
}
} // namespace

bool shaders_internal::reload_shaders_materials(ScriptedShadersBinDump &prev)
{
  // With no earlier classes there is nothing to move, so a first load succeeds even while
  // reloading is prohibited.
  if (!prev.classes.size()) return true;
  if (!shader_reload_allowed)
  {
    logerr("shaders reload prohibited");
    return false;
  }
  // This is the last test that can refuse the reload. It must stay ahead of the deletions below,
  // because a caller told false goes on using prev.
  if (!same_names(prev)) return false;
  BlockLock lock;

  for (int &id : prev.vprId)
    if (id != -1) d3d::delete_vertex_shader(id);
  for (int &id : prev.fshId)
    if (id != -1) delete_fsh(id);

  // The copy is made while prev still holds its textures; those references are dropped near the
  // end.
  carry_globals(prev);

  // No texture may be freed and loaded again while materials are rebuilt.
  Tab<uint32_t> kept_bits(tmpmem);
  // One bit for each texture id: id 37 is bit 5 of word 1.
  kept_bits.resize(MAX_TEXTUREID / 32);
  memset(kept_bits.data(), 0, sizeof(uint32_t) * size_t(kept_bits.size()));
  int last_kept = -1;
  for (int id = 0; id < MAX_TEXTUREID; id++)
    if (get_managed_texture_refcount(id, 2) > 0)
    {
      kept_bits[id / 32] |= 1u << (id % 32);
      // Exactly one extra reference is taken for each marked id, and the loop over kept_bits below
      // gives back the same ones.
      acquire_managed_tex(id);
      last_kept = id;
    }

  // The walk uses a copy, so a registration made or dropped during recreateMat cannot move the
  // array under the loop.
  Tab<ShaderMaterial *> mats(shader_mats);
  Tab<ShaderElement *> attached(tmpmem);
  for (ShaderMaterial *m : mats)
  {
    if (!m) continue;
    ScriptedShaderMaterial *sm = static_cast<ScriptedShaderMaterial *>(m);
    sm->recreateMat();
    if (sm->getElem()) attached.push_back(sm->getElem());
  }
  Tab<ShaderElement *> elems(shader_mat_elems);
  // Freed slots stay in the list as nulls, so the live count is the size less the free list.
  const int registered = shader_mat_elems.size() - shader_mat_elems_uu.size();
  for (int i = 0; i < elems.size(); i++)
  {
    ShaderElement *e = elems[i];
    if (!e) continue;
    bool found = false;
    for (ShaderElement *a : attached) found |= a == e;
    ScriptedShaderElement *se = static_cast<ScriptedShaderElement *>(e);
    if (found)
    {
      // The element belongs to a material that was just recreated, so its programs and blocks are
      // not reset again here.
      se->acquireTexRefs();
      continue;
    }
    logmessage(zar_log_tag("SHST"), "detached elem %d (of %d/%d)", i, registered, attached.size());
    se->resetShaderPrograms();
    se->resetStateBlocks();
  }

  for (int id = 0; id <= last_kept; id++)
    if (kept_bits[id / 32] & (1u << (id % 32))) release_managed_tex(id);
  // The previous dump's hold on its texture globals ends.
  for (uint32_t e : prev.gvMap)
  {
    const int gi = int(e >> 16);
    if (gi < prev.globVars.v.size() && prev.globVars.v[gi].type == SHVT_TEXTURE)
      release_managed_tex(((const TexSlot *)prev.globVars.v[gi].value.p)->id);
  }
  close_shader_block_stateblocks(false);
  resetInvalidVariantMarks();
  return true;
}

bool shaders_internal::reload_shaders_materials_on_driver_reset()
{
  BlockLock lock;
  // The driver objects went with the device: nothing to delete.
  for (int &id : shBinDump.vprId) id = -1;
  // With -1 in place, close_vprog and close_fshader will not hand dead ids to the driver.
  for (int &id : shBinDump.fshId) id = -1;
  Tab<ShaderElement *> elems(shader_mat_elems);
  for (ShaderElement *e : elems)
  {
    if (!e) continue;
    ScriptedShaderElement *se = static_cast<ScriptedShaderElement *>(e);
    se->resetShaderPrograms();
    se->resetStateBlocks();
  }
  close_shader_block_stateblocks(false);
  resetInvalidVariantMarks();
  return true;
}

void rebuild_shaders_stateblocks()
{
  BlockLock lock;
  for (ShaderMaterial *m : shaders_internal::shader_mats)
    if (m && static_cast<ScriptedShaderMaterial *>(m)->getElem())
      static_cast<ScriptedShaderMaterial *>(m)->getElem()->resetStateBlocks();
}

void shaders_internal::close_vprog()
{
  for (int &id : shBinDump.vprId)
  {
    if (id == -1) continue;
    if (!d3d::is_inited()) ZAR_ASSERT_FAIL("d3d::is_inited()");
    d3d::delete_vertex_shader(id);
    // Forgetting the id makes a second call pass over it.
    id = -1;
  }
}

void shaders_internal::close_fshader()
{
  for (int &id : shBinDump.fshId)
  {
    if (id == -1) continue;
    if (!d3d::is_inited()) ZAR_ASSERT_FAIL("d3d::is_inited()");
    delete_fsh(id);
    id = -1;
  }
}
