// The script class of GUI objects seen from the native side: handle counts,
// the constants table, clones, layout of absolute objects, user data and
// removal of children.
#include "support/guiSqTestEnv.h"

#include <sqplus/squirrelVM.h>
#include <testSupport/assertRecorder.h>

#include <string>

using namespace zagui;
using guisqtest::GuiSqTest;

namespace
{
// Tests script instances of GUI objects against the native objects behind them. A test builds its
// objects through env, runs a snippet with out() or err(), and compares the printed text or the
// error with the native state. The fixture adds bind(), which puts a chosen object under a global
// script name and so reaches objects a snippet could not walk to from root(). Such a name holds a
// reference, so tests that use it set it to null before they end.
struct Bound : GuiSqTest
{
  // Sets a root-table slot to a new instance of obj.
  void bind(const char *name, Object *obj)
  {
    // The stack is root table, name, instance. sq_newslot takes the upper two, and the final pop
    // removes the table, so the height is unchanged.
    sq_pushroottable(env->vm);
    sq_pushstring(env->vm, name, -1);
    zaguisq::push_object(env->vm, obj);
    sq_newslot(env->vm, -3, SQFalse);
    sq_poptop(env->vm);
  }
};

TEST_F(Bound, InstancesOfOneObjectShareOneHandleFreedWithTheLast)
{
  Object *o = env->add(nullptr, "a");
  // Adding an object natively makes no handle; the first push to a script does.
  EXPECT_EQ(o->getProxyHandle(), nullptr);
  EXPECT_EQ(out("a1 <- root().getChild(0); a2 <- root().getChild(0);"), "");
  ProxyObject *h = o->getProxyHandle();
  ASSERT_NE(h, nullptr);
  // One count for each of the variables a1 and a2, both holding the same handle.
  EXPECT_EQ(h->refCount, 2);
  EXPECT_EQ(h->obj, o);
  EXPECT_EQ(out("a1 = null;"), "");
  EXPECT_EQ(h->refCount, 1);
  EXPECT_EQ(out("a2 = null;"), "");
  // From here h points at a freed handle, so the test asks the object and no longer reads h.
  EXPECT_EQ(o->getProxyHandle(), nullptr) << "the last instance frees the handle and the object forgets it";
  // A new push makes a new handle.
  EXPECT_EQ(out("print(handle_count(root().getChild(0)));"), "1\n");
}

TEST_F(Bound, AHandleOutlivesItsObject)
{
  Object *o = env->add(nullptr, "a");
  bind("dead", o);
  ProxyObject *h = o->getProxyHandle();
  // The script variable still holds a reference, so the handle survives the deletion and only its
  // object pointer is cleared.
  env->scene()->delObject(env->root(), o, true);
  EXPECT_EQ(h->obj, nullptr);
  EXPECT_EQ(out("print(dead.isValid()); dead = null;"), "false\n");
}

TEST_F(Bound, ConstantsCoverTheScriptIdsOnly)
{
  HSQUIRRELVM v = env->vm;
  int count = 0;
  bool has34 = false;
  sq_pushconsttable(v);
  sq_pushnull(v);
  // The iterator lies on top of the table. Each successful step pushes a key and a value, which
  // the pop at the end of the loop removes so that the iterator is on top again.
  while (SQ_SUCCEEDED(sq_next(v, -2)))
  {
    const char *k = "";
    SQInteger id = -1;
    sq_getstring(v, -2, &k);
    sq_getinteger(v, -1, &id);
    // 13 is the length of the prefix "ZAGUI_PROPID_", so the other constants in the table are
    // passed over.
    if (strncmp(k, "ZAGUI_PROPID_", 13) == 0)
    {
      count++;
      has34 |= id == 34;
      EXPECT_NE(get_prop_name_by_id((int)id), nullptr) << k;
      EXPECT_LE(id, 178) << k;
    }
    sq_pop(v, 2);
  }
  // The failed last step pushes nothing, which leaves the iterator and the table to remove.
  sq_pop(v, 2);
  // An exact count: one more property constant visible to scripts has to raise it.
  EXPECT_EQ(count, 172);
  EXPECT_FALSE(has34);
}

TEST_F(Bound, CloneGoesLastUnderTheParentWithPropsAndChildren)
{
  Object *src = env->add(nullptr, "src");
  env->add(src, "kid");
  Object *other = env->add(nullptr, "other");
  // A child already in place shows that the clone is appended: it must land at index 1, not 0.
  env->add(other, "first");
  EXPECT_EQ(out("print(root().getClone());"), "null\n") << "the root has no parent";
  EXPECT_EQ(out("c <- root().getChild(0).getClone(root().getChild(1)); print(c.id); print(c.childrenCount());"), "src\n1\n");
  ASSERT_EQ(other->childrenCount(), 2);
  EXPECT_STREQ(other->child[1]->props.getProp(PROPID_ID), "src");
  // Without an argument the clone goes under the source's own parent. The root then has three
  // children, src, other and this clone, since the earlier clone went under other.
  EXPECT_EQ(out("print(root().getChild(0).getClone().getParent().isEqual(root()));"), "true\n");
  EXPECT_EQ(env->root()->childrenCount(), 3);
  EXPECT_EQ(err("root().getChild(0).getClone(5);"), "GetInstance: Invalid argument type");
  out("c = null;");
}

TEST_F(Bound, AbsoluteObjectsAreLaidOutAtOnceOthersWaitForThePass)
{
  Object *parent = env->add(nullptr, "p");
  Object *child = env->add(parent, "c");
  out("give_elem(root().getChild(0), 100, 50, 400, 300);"
      "give_elem(root().getChild(0).getChild(0), 0, 0, 10, 10);");
  child->props.setProp(PROPID_POS, "7, 9");
  child->finalProps.setProp(PROPID_POS, "7, 9");
  child->props.setProp(PROPID_SIZE, "20, 30");
  child->finalProps.setProp(PROPID_SIZE, "20, 30");

  // Not absolute: only the scene is marked.
  env->scene()->clearChanged();
  EXPECT_EQ(out("root().getChild(0).getChild(0).recalcPos(); print(root().getChild(0).getChild(0).getPos()[0]);"), "0\n");
  EXPECT_TRUE(env->scene()->isChanged());

  // With this style set, the same calls work at once. The parent stands at 100, 50 and the child's
  // offset is 7, 9, which gives 107, 59, and the scene is not marked as changed.
  child->stProps.setProp(PROPID_POSITION, 2);
  env->scene()->clearChanged();
  EXPECT_EQ(out("local c = root().getChild(0).getChild(0); c.recalcSize(); c.recalcPos();"
                "print(c.getPos()[0] + \",\" + c.getPos()[1]); print(c.getPosRC()[0] + \",\" + c.getPosRC()[1]);"),
            "107,59\n107,59\n");
  EXPECT_FALSE(env->scene()->isChanged());
  EXPECT_EQ(out("local r = root(); print(r.getPosRC()[0] + \",\" + r.getPosRC()[1]);"), "0,0\n");
  // This object never went through give_elem, and its size is reported as -1.
  EXPECT_EQ(out("print(add(root(), \"bare\").getSize()[0]);"), "-1\n");
}

TEST_F(Bound, UserDataIsHeldUntilReplacedOrTheObjectGoes)
{
  Object *o = env->add(nullptr, "a");
  EXPECT_EQ(out("local o = root().getChild(0); print(o.getUserData()); o.setUserData({n = 5}); print(o.getUserData().n);"),
            "null\n5\n");
  ASSERT_NE(o->userData, nullptr);
  EXPECT_EQ(out("local o = root().getChild(0); o.setUserData([1, 2]); print(o.getUserData().len());"), "2\n");
  // Setting null does more than store a null value: the native pointer is cleared too, as the next
  // check shows.
  EXPECT_EQ(out("local o = root().getChild(0); o.setUserData(null); print(o.getUserData());"), "null\n");
  EXPECT_EQ(o->userData, nullptr);
  // Left on an object that then goes: the scene's deletion releases it (ASan sees a leak otherwise).
  out("root().getChild(0).setUserData(\"kept\");");
  env->scene()->delObject(env->root(), o, true);
}

TEST_F(Bound, DeleteChildrenEmptiesTheObjectAndAnswersZero)
{
  Object *p = env->add(nullptr, "p");
  env->add(p, "a");
  env->add(p, "b");
  // The child is taken before the deletion, so its instance outlives the object and must report
  // itself invalid.
  EXPECT_EQ(out("local p = root().getChild(0); local a = p.getChild(0); print(p.deleteChildren()); print(a.isValid());"),
            "0\nfalse\n");
  EXPECT_EQ(p->childrenCount(), 0);
}

TEST_F(Bound, FocusVisibilityAndHitTests)
{
  Object *o = env->add(nullptr, "a");
  out("give_elem(root().getChild(0), 10, 10, 20, 20);");
  EXPECT_EQ(out("local o = root().getChild(0); print(o.isFocused()); o.select(); print(o.isFocused());"), "false\ntrue\n");
  EXPECT_EQ(env->scene()->getFocused(), o);
  // With this bit set, isVisible() answers false while isVisible(false) still answers true, so the
  // argument decides whether the bit counts.
  o->stProps.bits |= ObjStProps::BIT_NONE;
  EXPECT_EQ(out("local o = root().getChild(0); print(o.isVisible()); print(o.isVisible(false)); print(o.isHovered());"),
            "false\ntrue\nfalse\n");
}

TEST_F(Bound, EventsByNameOrIdAndUnknownNamesRefused)
{
  env->add(nullptr, "a");
  EXPECT_EQ(out("local o = root().getChild(0); o.sendNotify(\"click\"); o.sendNotify(3); o.sendSceneEvent(\"select\");"), "");
  // An event may be given by name or by number. An unknown name is an error that repeats the name,
  // and a value that is neither, such as an array, is refused by kind.
  EXPECT_EQ(err("root().getChild(0).sendNotify(\"no_such_event\");"), "Unknown event name 'no_such_event'");
  EXPECT_EQ(err("root().getChild(0).sendSceneEvent([]);"), "Incorrect function argument");
}

TEST_F(Bound, ObjectsOfAnUnownedSceneHaveNoScriptedScene)
{
  testsupport::AssertRecorder asserts;
  ObjScene plain(nullptr, 4096);
  plain.createEmptyScene();
  bind("other", plain.getRoot());
  // Asking for the scripted scene reports the assertion "sgs" and answers null, while calls on the
  // object itself still work. The name is cleared before plain is destroyed.
  EXPECT_EQ(out("print(other.getScene()); print(other.childrenCount()); other = null;"), "null\n0\n");
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"sgs"});
}
} // namespace
