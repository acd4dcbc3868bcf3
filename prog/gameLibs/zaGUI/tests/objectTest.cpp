// GUI object structure and life.
#include "guiTestEnv.h"

#include <osApiWrappers/critSec.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>

#include <atomic>
#include <set>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <malloc.h>
#include <random>
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif

using namespace zagui;

namespace
{
// A behaviour that records the modal-disable commands and may refuse marks.
struct CmdBhv final : IBehaviour
{
  CmdBhv() { events = BHV_EV_CMD; }
  bool init() override { return true; }
  void onDetach(Object *) override { detached++; }
  bool onCmd(Object *, int cmd, int, void *data) override
  {
    if (cmd == BHVCMD_MODAL_DISABLE) modalCmds.push_back(*(int *)data);
    if (cmd == BHVCMD_MARK_CHANGED && refuseMark) *(bool *)data = false;
    return cmd == BHVCMD_MARK_CHANGED && refuseMark;
  }

  std::vector<int> modalCmds;
  bool refuseMark = false;
  int detached = 0;
};

struct CountedElem final : IRenderElem
{
  explicit CountedElem(int *d) : deaths(d) {}
  ~CountedElem() override { (*deaths)++; }
  int *deaths;
};
} // namespace

class Objects : public guitest::GuiTest
{
};

TEST(ObjectIds, FirstObjectOfAProcessGetsIdOne)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no object made yet
  EXPECT_EXIT(
      {
        init_main_thread_id();
        ObjScene *s = guitest::host_select_scene(nullptr, 4096);
        Object *a = s->createObject(nullptr, -1, -1);
        Object *b = s->createObject(nullptr, -1, -1);
        _exit(a->uid == 1 && b->uid == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Objects, IdsRiseAndValidateAfterDeleteIsFatal)
{
  Object *a = add();
  Object *b = add();
  EXPECT_EQ(b->uid, a->uid + 1);
  EXPECT_TRUE(a->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_EQ(a->rotationCs, -2);
  EXPECT_EQ(a->viewTmIdx, -1);

  // Destroyed in place: the storage stays readable for the check.
  int id = b->uid;
  scene->getRoot()->child.pop_back();
  b->~Object();
  {
    testsupport::AssertRecorder asserts;
    testsupport::FatalRecorder fatal;
    b->validate();
    ASSERT_EQ(fatal.messages().size(), 1u);
    EXPECT_EQ(fatal.messages()[0], "ERROR: object with id = " + std::to_string(id) + " [" +
                                       std::to_string(get_object_checker().lastId()) + "] has been deleted or not exist!");
    ASSERT_EQ(asserts.conds().size(), 1u);
    EXPECT_EQ(asserts.conds()[0], "debug_watermark == _MAKE4C('ZGUI')");

    // A live watermark with an id never issued is caught the same way.
    fatal.clear();
    asserts.clear();
    b->debug_watermark = Object::WATERMARK;
    b->uid = get_object_checker().lastId() + 5;
    b->validate();
    EXPECT_EQ(fatal.messages().size(), 1u);
    EXPECT_TRUE(asserts.empty());
  }
  Object::freeMem(b);
  a->validate();
}

// An object takes the stamps of its four sets in one go: they must stay
// apart from each other, from the next object's and from sets made alone
// meanwhile, on this thread or another, as sets made one by one are.
TEST_F(Objects, StampsOfAnObjectsSetsAreFreshAndDistinct)
{
  std::atomic<bool> stop{false};
  std::atomic<int> made_there{0};
  std::vector<uint64_t> loose;
  std::thread other(
      [&]
      {
        while (!stop.load() && made_there.load() < 50000)
        {
          ObjStProps st;
          ObjDynProps dyn(scene->getStrTable());
          loose.push_back(st.stamp);
          loose.push_back(dyn.stamp);
          made_there++;
        }
      });
  // Both threads make sets at once for the whole run.
  while (!made_there.load()) std::this_thread::yield();
  std::vector<uint64_t> all;
  std::vector<Object *> made;
  for (int i = 0; i < 2000; i++)
  {
    Object *o = scene->createObject(nullptr, -1, -1);
    made.push_back(o);
    ObjDynProps alone(scene->getStrTable());
    for (uint64_t st : {o->stProps.stamp, o->inlineStyleProps.stamp, o->props.stamp, o->finalProps.stamp, alone.stamp})
      all.push_back(st);
  }
  const int before_stop = made_there.load();
  while (made_there.load() == before_stop && before_stop < 50000) std::this_thread::yield();
  stop = true;
  other.join();
  for (Object *o : made)
  {
    o->~Object();
    Object::freeMem(o);
  }
  all.insert(all.end(), loose.begin(), loose.end());
  std::set<uint64_t> seen;
  for (uint64_t st : all)
  {
    EXPECT_EQ(st % props_detail::SET_STAMP_SPAN, 0u); // nothing written yet
    EXPECT_TRUE(seen.insert(st).second) << st;
  }
}

// A host destroys an object it made as every object is destroyed: its
// destructor, then memfree_anywhere.
TEST_F(Objects, AHostFreesItsObjectsWithMemfreeAnywhere)
{
  std::vector<Object *> made;
  for (int i = 0; i < 200; i++) made.push_back(scene->createObject(nullptr, -1, -1));
  for (Object *o : made)
  {
    o->~Object();
    memfree_anywhere(o);
  }
}

TEST_F(Objects, SharedSecondElementIsReleasedOnce)
{
  int deaths = 0;
  Object *a = add();
  a->re = new CountedElem(&deaths);
  a->re->addRef();
  a->re2 = a->re;
  Object *b = add();
  b->re = new CountedElem(&deaths);
  b->re->addRef();
  b->re2 = new CountedElem(&deaths);
  b->re2->addRef();
  b->re2->addRef(); // someone else holds it too
  IRenderElem *kept = b->re2;
  scene->delObjectChilds(scene->getRoot());
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(kept->getRefCount(), 1);
  kept->delRef();
  EXPECT_EQ(deaths, 3);
}

// --- storage -------------------------------------------------------------------------

TEST(ObjectStorage, SlotsAreLineAlignedDisjointAndReused)
{
  // Several slabs' worth, each slot filled whole: an overlap shows as a torn pattern.
  const int n = 300;
  std::vector<uint8_t *> slots;
  for (int i = 0; i < n; i++)
  {
    uint8_t *p = (uint8_t *)Object::allocMem();
    EXPECT_EQ((uintptr_t)p % 64, 0u) << i;
    memset(p, i & 0xFF, sizeof(Object));
    slots.push_back(p);
  }
  for (int i = 0; i < n; i++)
    for (size_t b = 0; b < sizeof(Object); b += 97) ASSERT_EQ(slots[i][b], i & 0xFF) << i;

  std::set<uint8_t *> freed;
  for (int i = 0; i < n; i += 2)
  {
    Object::freeMem(slots[i]);
    freed.insert(slots[i]);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(slots[i] + 100)) << "a free slot reads as freed memory";
#endif
  }
  // While half-full slabs have room, no fresh memory is taken.
  std::set<uint8_t *> again;
  for (size_t i = 0; i < freed.size(); i++) again.insert((uint8_t *)Object::allocMem());
  EXPECT_EQ(again, freed);
  for (int i = 1; i < n; i += 2) ASSERT_EQ(slots[i][0], i & 0xFF) << i;
  for (uint8_t *p : again) Object::freeMem(p);
  for (int i = 1; i < n; i += 2) Object::freeMem(slots[i]);
  Object::freeMem(nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's heap keeps its own count (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

static size_t heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(ObjectStorage, SlabRunsServeRandomTurnsAndGoBackToTheHeap)
{
  // Enough objects for runs of every size; slots taken and given back in a
  // random order must stay disjoint against a model of the live set, and
  // once all are back the heap holds no more than the one run kept empty.
  // Every other slot goes back through memfree_anywhere, as a host frees.
  std::mt19937 rng(7);
  std::vector<uint32_t *> live;
  std::set<uint32_t *> model;
  live.reserve(4000);
  const size_t before = heap_in_use();
  uint32_t stamp = 0;
  auto take = [&]
  {
    uint32_t *p = (uint32_t *)Object::allocMem();
    ASSERT_EQ((uintptr_t)p % 64, 0u);
    ASSERT_TRUE(model.insert(p).second) << "a live slot handed out again";
    p[0] = p[sizeof(Object) / 4 - 1] = ++stamp;
    live.push_back(p);
  };
  auto give = [&]
  {
    size_t k = rng() % live.size();
    uint32_t *p = live[k];
    ASSERT_EQ(p[0], p[sizeof(Object) / 4 - 1]) << "a torn slot";
    live[k] = live.back();
    live.pop_back();
    model.erase(p);
    if (stamp & 1)
      memfree_anywhere(p);
    else
      Object::freeMem(p);
  };
  for (int round = 0; round < 3; round++)
  {
    for (int i = 0; i < 3000; i++)
      if (live.empty() || rng() % 4 != 0)
        take();
      else
        give();
    while (!live.empty()) give();
    EXPECT_LE(heap_in_use(), before + 8 * (32 << 10) + 4096) << round;
  }
}

TEST(ObjectStorage, FreeingTwiceIsReportedAndHandsTheSlotOutOnce)
{
  void *keep = Object::allocMem(); // holds the slab
  void *p = Object::allocMem();
  Object::freeMem(p);
  {
    testsupport::AssertRecorder asserts;
    Object::freeMem(p);
    Object::freeMem((char *)keep + 8);
    EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"slot", "slot"}));
  }
  void *a = Object::allocMem();
  void *b = Object::allocMem();
  EXPECT_NE(a, b);
  for (void *q : {a, b, keep}) Object::freeMem(q);
}

TEST(ObjectStorage, ThreadsTakeAndReturnSlotsTogether)
{
  // Detached loads make and destroy objects beside the main thread; half of
  // the slots go back through memfree_anywhere while other threads' runs
  // come and go.
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back(
        [t, &torn]
        {
          for (int round = 0; round < 300; round++)
          {
            uint32_t *batch[50];
            for (int i = 0; i < 50; i++)
            {
              batch[i] = (uint32_t *)Object::allocMem();
              for (size_t w = 0; w < sizeof(Object) / 4; w += 16) batch[i][w] = uint32_t(t << 24 | round << 8 | i);
            }
            for (int i = 0; i < 50; i++)
            {
              for (size_t w = 0; w < sizeof(Object) / 4; w += 16)
                if (batch[i][w] != uint32_t(t << 24 | round << 8 | i)) torn++;
              if (i & 1)
                memfree_anywhere(batch[i]);
              else
                Object::freeMem(batch[i]);
            }
          }
        });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(DeletedIds, MarkedIdsAreFoundInAnyOrderAndOthersAreNot)
{
  // A checker of its own: a future id marked in the process's one would kill
  // whichever later test's object is given that id.
  ZaguiExtendedChecker c;
  // Ids across several bit words, marked out of order as a torn-down tree marks them.
  int ids[70];
  for (int &id : ids) id = c.issueId();
  for (int i = 69; i >= 0; i -= 2) c.markDeleted(ids[i]);
  for (int i = 0; i < 70; i++) EXPECT_EQ(c.isDeleted(ids[i]), i % 2 == 1) << i;
  // Ids not issued yet, and negative ones, are remembered as well.
  const int future = c.lastId() + 1000;
  EXPECT_FALSE(c.isDeleted(future));
  c.markDeleted(future);
  c.markDeleted(-7);
  EXPECT_TRUE(c.isDeleted(future));
  EXPECT_TRUE(c.isDeleted(-7));
  EXPECT_FALSE(c.isDeleted(-8));
  EXPECT_FALSE(c.isDeleted(future + 1));
}

TEST_F(Objects, DestroyingAParentKillsChildrenLastFirstAndHandles)
{
  Object *p = add(nullptr, "p");
  Object *c1 = add(p, "c1");
  Object *c2 = add(p, "c2");
  ProxyObject *h1 = c1->proxy();
  ProxyObject *h2 = c2->proxy();
  EXPECT_EQ(c2->proxy(), h2);
  EXPECT_EQ(h2->refCount, 2);
  int u1 = c1->uid, u2 = c2->uid;
  scene->delObject(p->parent, p, true);
  EXPECT_EQ(h1->obj, nullptr);
  EXPECT_EQ(h2->obj, nullptr);
  EXPECT_TRUE(get_object_checker().isDeleted(u1));
  EXPECT_TRUE(get_object_checker().isDeleted(u2));
  EXPECT_EQ(scene->getRoot()->childrenCount(), 0);
  ProxyObject::onRelease(h1, 0);
  ProxyObject::onRelease(h2, 0);
  ProxyObject::onRelease(h2, 0);
  testsupport::AssertRecorder asserts;
  EXPECT_EQ(ProxyObject::onRelease(nullptr, 0), 0);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"ptr"});
}

TEST_F(Objects, FindObjectOrderAndSearches)
{
  Object *first = add(nullptr, "first");
  Object *second = add(nullptr, "second");
  Object *grandchild = add(add(first, "mid"), "ok");
  Object *secondsChild = add(second, "ok");
  Object *root = scene->getRoot();
  EXPECT_EQ(root->findObject("ok", PROPID_ID, false), nullptr);
  EXPECT_EQ(root->findObject("OK", PROPID_ID, true), grandchild);
  EXPECT_EQ(second->findObject("ok", PROPID_ID, false), secondsChild);
  EXPECT_EQ(root->findObject("SECOND", PROPID_ID, false), second);
  EXPECT_EQ(root->findObjByUid(secondsChild->uid), secondsChild);
  EXPECT_EQ(root->findObjByUid(0), nullptr);
  EXPECT_TRUE(root->isObjExist(grandchild));
  EXPECT_FALSE(root->isObjExist(root));
  EXPECT_FALSE(second->isObjExist(grandchild));

  testsupport::AssertRecorder asserts;
  EXPECT_EQ(root->getChild(2), nullptr);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"(uint32_t)i < (uint32_t)child.count()"});
}

TEST_F(Objects, BringToTopAndSwapAcrossParents)
{
  Object *o1 = add(), *o2 = add(), *o3 = add();
  o3->bringToTop();
  o1->bringToTop();
  Object *root = scene->getRoot();
  EXPECT_EQ(root->getChild(0), o2);
  EXPECT_EQ(root->getChild(1), o3);
  EXPECT_EQ(root->getChild(2), o1);

  static CmdBhv bhv;
  Object *x = add(o2);
  Object *y = add(o3);
  add(o3);
  x->bhv.push_back(&bhv);
  x->updateBhvCommonMask();
  x->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  scene->setHoverObject(y);
  x->swapObject(y);
  EXPECT_EQ(x->parent, o3);
  EXPECT_EQ(y->parent, o2);
  EXPECT_EQ(o2->getChild(0), y);
  EXPECT_EQ(o3->getChild(0), x);
  EXPECT_EQ(x->bhv.size(), 0);
  EXPECT_EQ(bhv.detached, 1);
  EXPECT_TRUE(x->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_EQ(scene->getHovered(), nullptr);

  // Not found in its parent's list: no exchange, but the behaviours still go.
  Object *stray = scene->createObject(o1, -1, -1);
  stray->bhv.push_back(&bhv);
  stray->swapObject(x);
  EXPECT_EQ(x->parent, o3);
  EXPECT_EQ(stray->bhv.size(), 0);
  stray->~Object();
  Object::freeMem(stray);
}

TEST_F(Objects, NestedModalLayersCountAndUndo)
{
  static CmdBhv pb;
  Object *p = add();
  Object *a = add(p);
  Object *aChild = add(a);
  Object *b = add(p);
  Object *bChild = add(b);
  p->bhv.push_back(&pb);
  p->updateBhvCommonMask();
  scene->selectTrg(aChild, false, false);

  a->doModal();
  EXPECT_EQ(p->modalDisableCount, 1);
  EXPECT_EQ(a->modalDisableCount, 0);
  EXPECT_EQ(b->modalDisableCount, 1);
  EXPECT_EQ(bChild->modalDisableCount, 1);
  b->doModal();
  EXPECT_EQ(p->modalDisableCount, 2);
  EXPECT_EQ(b->modalDisableCount, 0);
  EXPECT_EQ(bChild->modalDisableCount, 0);
  EXPECT_EQ(a->modalDisableCount, 1);
  EXPECT_EQ(aChild->modalDisableCount, 1);
  EXPECT_EQ(scene->getFocused(), nullptr); // a disabled object loses the focus
  EXPECT_EQ(pb.modalCmds, (std::vector<int>{1, 1}));

  b->delModal();
  EXPECT_EQ(p->modalDisableCount, 1);
  EXPECT_EQ(a->modalDisableCount, 0);
  EXPECT_EQ(aChild->modalDisableCount, 0);
  a->delModal();
  EXPECT_EQ(p->modalDisableCount, 0);
  EXPECT_EQ(b->modalDisableCount, 0);
  // Never below zero, and the command is still sent.
  p->decModalDisable();
  EXPECT_EQ(p->modalDisableCount, 0);
  EXPECT_EQ(pb.modalCmds, (std::vector<int>{1, 1, 0, 0, 0}));

  // Inserted under a disabled parent: inherits its count.
  a->doModal();
  Object *late = add(b);
  EXPECT_EQ(late->modalDisableCount, 1);
}

TEST_F(Objects, MarkChangedRefusedByABehaviourAndUserData)
{
  static CmdBhv bhv;
  Object *o = add();
  o->bhv.push_back(&bhv);
  o->updateBhvCommonMask();
  o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  scene->clearChanged();
  bhv.refuseMark = true;
  EXPECT_FALSE(o->markChanged());
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_FALSE(scene->isChanged());
  bhv.refuseMark = false;
  EXPECT_TRUE(o->markChanged());
  EXPECT_TRUE(scene->isChanged());

  struct Notify final : ObjScene::IUserEventNotify
  {
    bool onGuiEvent(int, Object *, void *, InitializerType) override { return false; }
    void cloneObjectEventHandlers(Object *, Object *) override {}
    void onUserDataDelete(Object *obj) override { dropped.push_back(obj); }
    std::vector<Object *> dropped;
  } notify;
  scene->setUserEventHandler(&notify);
  int data = 0;
  o->setUserData(&data);
  o->setUserData(&data);
  EXPECT_EQ(notify.dropped.size(), 1u);
  scene->delObject(o->parent, o, true);
  EXPECT_EQ(notify.dropped.size(), 2u);
  scene->setUserEventHandler(nullptr);
}

TEST_F(Objects, SceneMessagesAndConstants)
{
  struct Errors final : ObjScene::IErrorHandler
  {
    void onMessage(const char *text, ObjScene::MessageType t) override { got.push_back(std::to_string(t) + ":" + text); }
    std::vector<std::string> got;
  } errors;
  scene->errorMessage(ObjScene::MSG_WARNING, "no props to pop: %p", (void *)nullptr);
  scene->setErrorHandler(&errors);
  scene->errorMessage(ObjScene::MSG_ERROR, "not 're' created: %s | %d", "text", 5);
  EXPECT_EQ(errors.got, std::vector<std::string>{"2:not 're' created: text | 5"});
  scene->setErrorHandler(nullptr);

  scene->addConstant("main", "#fff");
  scene->addConstant("other", "1");
  scene->addConstant("main", "#000");
  EXPECT_STREQ(scene->getConstantValue("main"), "#000");
  EXPECT_STREQ(scene->getConstantValue("other"), "1");
  EXPECT_EQ(scene->getConstantValue("mai"), nullptr);
}
