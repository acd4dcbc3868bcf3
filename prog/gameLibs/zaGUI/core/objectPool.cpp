// The scene's pool of free-standing objects and the resets of device state
// over every live scene.
#include <zaGUI/objectPool.h>
#include <zaGUI/accessKey.h>
#include <zaGUI/guiProps.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include <kernel/assertion.h>
#include <memory/memAlloc.h>

namespace zagui
{
static void destroy_object(Object *o)
{
  o->~Object();
  Object::freeMem(o);
}

ObjectPool::ObjectPool(ObjScene &s) : scene(s), entities(uimem), destroyQueue(uimem), freeSlots(uimem) {}

ObjectPool::~ObjectPool()
{
  reset();
  entities.reset();
  destroyQueue.reset();
  freeSlots.reset();
}

void ObjectPool::addEntity(Object *e)
{
  ZAR_ASSERT_RETURN(e, );
  e->stProps.bits |= ObjStProps::BIT_POOLED;
  if (freeSlots.size())
  {
    int slot = freeSlots.back();
    freeSlots.pop_back();
    entities[slot] = e;
  }
  else
    entities.push_back(e);
}

void ObjectPool::delEntity(Object *e)
{
  ZAR_ASSERT_RETURN(e, );
  int slot = entities.size() - 1;
  while (slot >= 0 && entities[slot] != e) slot--;
  if (slot < 0) return;
  entities[slot] = nullptr;
  freeSlots.push_back(slot);
  scene.removeObjDependences(e, true);
  e->parent = nullptr;
  destroyQueue.push_back(e);
}

void ObjectPool::forget(Object *e)
{
  for (int i = entities.size() - 1; i >= 0; i--)
    if (entities[i] == e)
    {
      entities[i] = nullptr;
      freeSlots.push_back(i);
    }
  for (int i = destroyQueue.size() - 1; i >= 0; i--)
    if (destroyQueue[i] == e) destroyQueue.erase(i);
}

void ObjectPool::act()
{
  while (destroyQueue.size())
  {
    Tab<Object *> batch(tmpmem);
    batch = destroyQueue;
    destroyQueue.clear();
    for (Object *o : batch)
      if (o) destroy_object(o);
  }
}

void ObjectPool::reset()
{
  // Taken out first: dropping references and destroying must not find them in the slots.
  Tab<Object *> all(tmpmem);
  all = entities;
  entities.clear();
  freeSlots.clear();
  for (Object *o : all)
    if (o)
    {
      o->parent = nullptr;
      scene.removeObjDependences(o, true);
    }
  for (Object *o : all)
    if (o) destroy_object(o);
  act();
  entities.clear();
  freeSlots.clear();
}

void ObjectPool::clearDevices()
{
  for (int i = 0; i < entities.size(); i++)
    if (entities[i]) entities[i]->clearDevices();
}

void ObjectPool::resetHotkeys()
{
  for (int i = 0; i < entities.size(); i++)
    if (entities[i]) entities[i]->resetHotkeys();
}

// --- device state over the scenes ---------------------------------------------------

void ObjScene::clearDevices()
{
  accessKeyCombos.clear();
  shortcutCombos.clear();
  if (root) root->clearDevices();
  objectPool.clearDevices();
}

void ObjScene::resetHotkeys()
{
  accessKeyCombos.clear();
  shortcutCombos.clear();
  if (root) root->resetHotkeys();
  objectPool.resetHotkeys();
}

void clear_devices()
{
  for (int i = ObjScene::getSceneCount() - 1; i >= 0; i--)
    if (ObjScene *s = ObjScene::getScene(i)) s->clearDevices();
  AccessKey::clearDevices();
}

void reset_hotkeys()
{
  clear_shortcut_groups();
  for (int i = ObjScene::getSceneCount() - 1; i >= 0; i--)
    if (ObjScene *s = ObjScene::getScene(i)) s->resetHotkeys();
}
} // namespace zagui
