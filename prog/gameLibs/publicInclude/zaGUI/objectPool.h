// zagui::ObjectPool: the free-standing objects of a scene (drop-down lists,
// menus and the like that live outside its tree). The pool keeps them
// reachable for the scene-wide services and destroys them safely: deleting
// one only queues it, and the queue is destroyed on the next act, so an
// object may delete itself from inside one of its own behaviour calls.
// Main thread only. Source: core/objectPool.cpp.
#pragma once

#include <generic/zar_tab.h>

#include <stdint.h>

namespace zagui
{
class Object;
class ObjScene;

class ObjectPool
{
public:
  explicit ObjectPool(ObjScene &scene);
  ~ObjectPool();
  ObjectPool(const ObjectPool &) = delete;
  ObjectPool &operator=(const ObjectPool &) = delete;

  // Takes ownership and sets the pooled bit; a freed slot is reused, last first.
  void addEntity(Object *e);
  // Drops the scene's references to e and queues it for destruction; an
  // object not in the pool is left alone.
  void delEntity(Object *e);
  // Destroys the queue, and whatever its destruction queues in turn.
  void act();
  // Destroys every entity and the queue: the pool is empty afterwards.
  void reset();

  // The key states or hot keys of every pooled object's behaviours.
  void clearDevices();
  void resetHotkeys();

  // An object that is going by another way (its destructor is running):
  // its slot and any queued entry are dropped so nothing frees it again.
  void forget(Object *e);

  int slotCount() const { return entities.size(); }
  // Null for a freed slot.
  Object *entity(int slot) const { return entities[slot]; }
  int queuedCount() const { return destroyQueue.size(); }
  Object *queued(int i) const { return destroyQueue[i]; }
  int freeSlotCount() const { return freeSlots.size(); }

private:
  ObjScene &scene;
  Tab<Object *> entities;
  Tab<Object *> destroyQueue;
  Tab<int32_t> freeSlots;
};

// The scene-wide resets of device state: clear_devices before the input
// devices are registered again, reset_hotkeys after, to rebuild hot keys.
void clear_devices();
void reset_hotkeys();
} // namespace zagui
