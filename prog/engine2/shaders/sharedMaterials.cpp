// Shared materials: numbered groups of distinct materials (by their
// properties, textures aside), looked up newest first.
#include <shaders/sharedMaterials.h>

#include "scriptSMat.h"

#include <shaders/shaderBinDump.h>

#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>

#include <strings.h>

using namespace shaderbindump;

namespace
{
CritSecStorage crit;
// Until this is set, Lock does nothing. It must not change while a Lock is alive, since the
// destructor tests it again.
bool crit_inited = false;
Tab<SharedMaterials::Group *> groups(inimem);

struct Lock
{
  Lock()
  {
    if (crit_inited) enter_critical_section(&crit, "SharedMaterials");
  }
  ~Lock()
  {
    if (crit_inited) leave_critical_section(&crit);
  }
};

// Removes the group's own reference from each material; those held elsewhere live on. Later groups
// move down by one, so saved indices become stale.
void drop_group(int idx)
{
  SharedMaterials::Group *g = groups[idx];
  for (ShaderMaterial *m : g->mats) m->delRef();
  groups.erase(idx);
  delete g;
}

// Must be called under Lock. The group keeps one reference to a new material, and the caller gets
// none: whoever stores the result has to add its own, or release_unused may drop it.
ShaderMaterial *get_or_make(const ShaderMaterialProperties &p, int id)
{
  SharedMaterials::Group &g = *groups[SharedMaterials::find_group_idx(id, true)];
  for (int i = g.mats.size() - 1; i >= 0; i--)
  {
    // The cast is valid because only ScriptedShaderMaterial objects are added to a group here.
    ScriptedShaderMaterial *m = static_cast<ScriptedShaderMaterial *>(g.mats[i]);
    if (m->getProps().isEqual(p)) return m;
  }
  ScriptedShaderMaterial *m = ScriptedShaderMaterial::create(p);
  if (!m) return nullptr;
  m->addRef();
  g.mats.push_back(m, 8);
  return m;
}
} // namespace

SharedMaterials::Group::Group() : mats(midmem) {}

void SharedMaterials::init_shared_materials()
{
  if (crit_inited) return;
  create_critical_section(&crit, "SharedMaterials");
  crit_inited = true;
}

void SharedMaterials::close_shared_materials()
{
  if (!crit_inited) return;
  destroy_critical_section(&crit);
  crit_inited = false;
}

ShaderMaterial *SharedMaterials::get_mat(MaterialData &m, int id, bool)
{
  if (!m.className || !*m.className)
  {
    logerr("empty material in SharedMaterials::get_mat()");
    return nullptr;
  }
  const ShaderClass *sc = shBinDump.findShaderClass(m.className);
  if (!sc) return nullptr;
  // The lookup may answer with a class of another name, so the name is compared again, ignoring
  // case.
  if (strcasecmp(sc->name.p, m.className) != 0)
  {
    ZAR_FATAL("Shader '%s' not found", m.className);
    return nullptr;
  }
  // Parsing the script needs no lock.
  ShaderMaterialProperties *p = ShaderMaterialProperties::create(sc, m);
  ShaderMaterial *res;
  {
    Lock lock;
    res = get_or_make(*p, id);
  }
  memfree_anywhere(p);
  return res;
}

ShaderMaterial *SharedMaterials::get_mat_native(const void *props, int id)
{
  Lock lock;
  return get_or_make(*(const ShaderMaterialProperties *)props, id);
}

// Returns a position that holds only until a group is dropped; the id is the lasting key. With
// create set the result is never -1.
int SharedMaterials::find_group_idx(int id, bool create)
{
  for (int i = 0; i < groups.size(); i++)
    if (groups[i]->id == id) return i;
  if (!create) return -1;
  Group *g = new Group;
  g->id = id;
  return groups.push_back(g, 16);
}

SharedMaterials::Group &SharedMaterials::find_group(int id)
{
  return *groups[find_group_idx(id, true)];
}

void SharedMaterials::release_unused(int id, bool drop_empty)
{
  Lock lock;
  const int idx = find_group_idx(id, false);
  if (idx < 0) return;
  Group &g = *groups[idx];
  // Runs backwards so that erase(i) moves only entries already visited. A count of 1 means that
  // the group is the last holder.
  for (int i = g.mats.size() - 1; i >= 0; i--)
    if (g.mats[i]->getRefCount() <= 1)
    {
      ShaderMaterial *m = g.mats[i];
      g.mats.erase(i);
      m->delRef();
    }
  // g is not used after this point, since drop_group deletes it.
  if (drop_empty && !g.mats.size()) drop_group(idx);
}

void SharedMaterials::release_all(int id)
{
  Lock lock;
  const int idx = find_group_idx(id, false);
  if (idx >= 0) drop_group(idx);
}

void SharedMaterials::release_all_groups()
{
  Lock lock;
  while (groups.size()) drop_group(groups.size() - 1);
  groups.reset();
}
