// The scene's object pool: slot reuse, queued destruction (also from inside
// an object's own behaviour and from a destructor), the scene references of
// a pooled object, and the resets of device state over every live scene.
#include "guiTestEnv.h"

#include <zaGUI/accessKey.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/objectPool.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeInputDevices.h>

#include <gtest/gtest.h>

using zagui::AccessKey;
using zagui::Object;
using zagui::ObjectPool;
using zagui::ObjScene;

namespace
{
// Tests how the scene's pool takes objects in, queues them for destruction and destroys them
// later, in act() or reset(). delEntity frees the slot at once but leaves the object alive, so
// code that is still running inside it can finish. Tests therefore save an object's uid before
// deleting it and ask afterwards whether that uid is gone, as the pointer may no longer be valid.
// Small stub behaviours delete objects from inside callbacks or count calls. The last tests check
// that hotkey and device resets reach tree objects and pooled objects in every live scene.
bool is_gone(int uid)
{
  WinAutoLock lock(ObjScene::critSec);
  return zagui::get_object_checker().isDeleted(uid);
}

struct Pool : guitest::GuiTest
{
  // The object has no parent, so the pool alone keeps it. In a new scene the first calls fill
  // slots 0, 1, 2 in order.
  Object *pooled()
  {
    Object *o = scene->createObject(nullptr, -1, -1);
    scene->objectPool.addEntity(o);
    return o;
  }
  void TearDown() override
  {
    // The stubs are locals of the test body and have ended by now, so pooled objects must let go
    // of them before the base class takes the scene down. Freed slots hold null and are passed
    // over.
    for (int i = 0; i < scene->objectPool.slotCount(); i++)
      if (Object *o = scene->objectPool.entity(i)) drop_behaviours(o);
    AccessKey::clearDevices();
    guitest::GuiTest::TearDown();
  }
  testsupport::FakeInputDevices dev;
};

// Deletes its own object through the pool while handling an event.
struct SelfDelete final : guitest::BhvStub
{
  int receiveEvent(Object *obj, int, Object *, void *, zagui::InitializerType) override
  {
    obj->scene->objectPool.delEntity(obj);
    // Read right after the delete, while the object's own handler is still on the stack.
    aliveAfter = obj->isValid() && !is_gone(obj->uid);
    obj->scene->objectPool.delEntity(obj);
    return 0;
  }
  bool aliveAfter = false;
};

// Deletes another pooled object when its own object goes.
struct TakesAlong final : guitest::BhvStub
{
  // Runs while the first object is being destroyed, so the pool's queue grows during its own
  // processing.
  void onDetach(Object *obj) override
  {
    if (other) obj->scene->objectPool.delEntity(other);
  }
  Object *other = nullptr;
};

struct KeyCounter final : guitest::BhvStub
{
  void clearHotKeys(Object *) override { cleared++; }
  void regHotKeys(Object *) override { registered++; }
  int cleared = 0, registered = 0;
};
} // namespace

TEST_F(Pool, FreedSlotsAreReusedAndDestroyedOnAct)
{
  Object *a = pooled(), *b = pooled(), *c = pooled();
  EXPECT_TRUE(b->stProps.testBits(zagui::ObjStProps::BIT_POOLED));
  const int b_uid = b->uid;
  scene->objectPool.delEntity(b);
  EXPECT_EQ(scene->objectPool.entity(1), nullptr);
  EXPECT_EQ(scene->objectPool.queuedCount(), 1);
  EXPECT_FALSE(is_gone(b_uid)); // only queued

  // The new object takes the freed slot 1, although b still waits in the queue; slot and object
  // lifetime are separate.
  Object *d = pooled();
  EXPECT_EQ(scene->objectPool.entity(1), d);
  EXPECT_EQ(scene->objectPool.freeSlotCount(), 0);
  EXPECT_EQ(scene->objectPool.slotCount(), 3);

  scene->act(0.f); // the scene's act pass runs the pool
  EXPECT_TRUE(is_gone(b_uid));
  EXPECT_EQ(scene->objectPool.queuedCount(), 0);
  EXPECT_EQ(scene->objectPool.entity(0), a);
  EXPECT_EQ(scene->objectPool.entity(2), c);

  // Not in the pool: nothing happens.
  Object *loose = scene->createObject(nullptr, -1, -1);
  scene->objectPool.delEntity(loose);
  EXPECT_EQ(scene->objectPool.queuedCount(), 0);
  // The pool never held this object, so the test ends it by hand: first the destructor, then its
  // memory through the class's own function.
  loose->~Object();
  Object::freeMem(loose);
}

TEST_F(Pool, DeletedFromItsOwnCallbackLivesUntilAct)
{
  SelfDelete bhv;
  Object *o = pooled();
  guitest::attach(o, &bhv);
  const int uid = o->uid;
  o->sendEvent(o, 77, zagui::InitializerType(0), nullptr);
  EXPECT_TRUE(bhv.aliveAfter);
  EXPECT_EQ(scene->objectPool.queuedCount(), 1); // the second delete no longer found it
  // The stub has done its work. List and mask are emptied together, so destruction no longer
  // involves it.
  o->bhv.clear();
  o->bhvCommonMask = 0;
  scene->objectPool.act();
  EXPECT_TRUE(is_gone(uid));
}

TEST_F(Pool, DestructionThatDeletesAnotherIsDoneInTheSameAct)
{
  TakesAlong along;
  Object *a = pooled(), *b = pooled();
  along.other = b;
  guitest::attach(a, &along);
  const int a_uid = a->uid, b_uid = b->uid;
  scene->objectPool.delEntity(a);
  // Destroying a queues b, and this same call must go on until the queue is empty.
  scene->objectPool.act();
  EXPECT_TRUE(is_gone(a_uid));
  EXPECT_TRUE(is_gone(b_uid));
  EXPECT_EQ(scene->objectPool.queuedCount(), 0);
  EXPECT_EQ(scene->objectPool.freeSlotCount(), 2);
}

TEST_F(Pool, SceneReferencesGoWithThePooledObject)
{
  Object *list = pooled();
  Object *item = scene->createObject(list, -1, -1);
  scene->addObject(list, item, -1);
  scene->setCapture(list);
  scene->setHoverObject(item);
  scene->objectPool.delEntity(list);
  EXPECT_EQ(list->parent, nullptr);
  // Deleting from the pool drops the list's own capture at once. The hover on its child stays
  // until act() destroys the child with it.
  EXPECT_EQ(scene->getCapture(), nullptr);
  scene->objectPool.act();
  EXPECT_EQ(scene->getHovered(), nullptr); // a child's references went with its destruction
}

TEST_F(Pool, ResetEmptiesSlotsQueueAndFreeSlots)
{
  Object *a = pooled();
  pooled();
  const int a_uid = a->uid;
  // Leaves one queued object, one free slot and one live object, so the reset has something of
  // each kind to clear.
  scene->objectPool.delEntity(a);
  scene->objectPool.reset();
  EXPECT_TRUE(is_gone(a_uid));
  EXPECT_EQ(scene->objectPool.slotCount(), 0);
  EXPECT_EQ(scene->objectPool.queuedCount(), 0);
  EXPECT_EQ(scene->objectPool.freeSlotCount(), 0);
}

TEST_F(Pool, NullIsRejected)
{
  testsupport::AssertRecorder asserts;
  scene->objectPool.addEntity(nullptr);
  scene->objectPool.delEntity(nullptr);
  // Both calls report the failed condition "e" and return without touching the slots.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"e", "e"}));
  EXPECT_EQ(scene->objectPool.slotCount(), 0);
}

TEST_F(Pool, DeviceResetsReachEveryScene)
{
  zagui::register_device_keyboard();
  ObjScene *second = new ObjScene(nullptr, 0x100000);
  second->createEmptyScene();
  KeyCounter tree, pool, other;
  // One counter each for the tree, the pool and a second scene, so a sum of 3 shows that all three
  // places were visited.
  guitest::attach(add(), &tree);
  guitest::attach(pooled(), &pool);
  guitest::attach(second->getRoot(), &other);
  const int g = scene->regShortcut("Ctrl F1");
  EXPECT_GE(g, 0);
  EXPECT_EQ(scene->getShortcutCombos().size(), 1);

  zagui::reset_hotkeys();
  EXPECT_EQ(scene->getShortcutCombos().size(), 0);
  EXPECT_FALSE(ObjScene::isShortcutInGroup(g, 0)); // the group table is empty too
  EXPECT_EQ(tree.registered + pool.registered + other.registered, 3);
  // Resetting hotkeys keeps the key names, which the F2 registration below needs; clearing the
  // devices forgets them.
  EXPECT_TRUE(AccessKey::hasKeyNames());

  scene->regAccesskey("F2");
  zagui::clear_devices();
  EXPECT_EQ(scene->getAccessKeyCombos().size(), 0);
  EXPECT_EQ(tree.cleared + pool.cleared + other.cleared, 3);
  EXPECT_FALSE(AccessKey::hasKeyNames());

  // The stub belongs to the test, so the root lets go of it before the scene is deleted.
  second->getRoot()->bhv.clear();
  delete second;
}

TEST(PoolNoScene, ClearDevicesStillForgetsKeyNames)
{
  testsupport::FakeInputDevices dev;
  // With no scene to walk over, the key names must still be cleared, since they are not kept per
  // scene.
  ASSERT_EQ(ObjScene::getSceneCount(), 0);
  zagui::register_device_keyboard();
  ASSERT_TRUE(AccessKey::hasKeyNames());
  zagui::clear_devices();
  EXPECT_FALSE(AccessKey::hasKeyNames());
}
