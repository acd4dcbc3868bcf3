// GUI elements passed to script handlers: one weak handle per element, its
// count following the script values that hold it, and failing handlers that
// leave the machine's stack as it was. "ZaGuiObject" is a bare class here,
// as the GUI's script binding registers it.
#include "scriptHost.h"

#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>

#include <ioSys/dataBlock.h>
#include <sqplus/sqPlus.h>
#include <testSupport/logRecorder.h>

namespace
{
// Only the address matters: it is the type tag that marks instances of this class.
char zagui_tag;

// Passed to startFile as a hook, so the class exists before a handler is given an element.
void bind_gui_class()
{
  SquirrelObject cls;
  ASSERT_TRUE(SqPlus::CreateClass(SquirrelVM::GetVMPtr(), cls, &zagui_tag, "ZaGuiObject"));
}

class Handles : public scripttest::ScriptHost
{
protected:
  void SetUp() override
  {
    ScriptHost::SetUp();
    // The property and event names are set up before the scene that uses them.
    zagui::init_prop_names();
    zagui::init_scene_events();
    DataBlock settings;
    scene = new zagui::ObjScene(settings.addBlock("gui-settings"), 0x10000);
    scene->createEmptyScene();
    element = scene->createObject(scene->getRoot(), -1, -1);
    scene->addObject(scene->getRoot(), element, -1);
  }
  void TearDown() override
  {
    ScriptHost::TearDown(); // the machine's values release their handles first
    delete scene;
  }

  zagui::ObjScene *scene = nullptr;
  zagui::Object *element = nullptr;
};
} // namespace

TEST_F(Handles, OneHandleCountedByTheScriptValues)
{
  ASSERT_TRUE(startFile("runFunction.nut", bind_gui_class));
  ASSERT_TRUE(script::run_function("keep", element));
  zagui::ProxyObject *h = element->getProxyHandle();
  ASSERT_NE(h, nullptr);
  // The handle points at the element without owning it. The count follows the script values alone,
  // and the scene keeps the element after the handle is freed.
  EXPECT_EQ(h->obj, element);
  EXPECT_EQ(h->refCount, 1);
  ASSERT_TRUE(script::run_function("keep", element));
  EXPECT_EQ(element->getProxyHandle(), h) << "the element's one handle, reused";
  // The second value shares the handle, so the count goes from 1 to 2 and no second handle
  // appears.
  EXPECT_EQ(h->refCount, 2);
  ASSERT_TRUE(script::run_function("drop_all"));
  EXPECT_EQ(element->getProxyHandle(), nullptr) << "freed with the last script value";
}

TEST_F(Handles, TheElementGoesInAsAZaGuiObject)
{
  ASSERT_TRUE(startFile("runFunction.nut", bind_gui_class));
  ASSERT_TRUE(script::run_function("takes", element));
  EXPECT_EQ(scripttest::notes(), std::vector<std::string>{"instance"});
  EXPECT_EQ(element->getProxyHandle(), nullptr) << "the argument died with the call";
}

TEST_F(Handles, WithoutTheClassTheHandleIsNotKept)
{
  // Without the hook there is no class to make an instance of. Pushing the argument fails, and
  // both the new handle and the stack slots must be given back.
  ASSERT_TRUE(startFile("runFunction.nut"));
  testsupport::LogRecorder log;
  const SQInteger before = depth();
  EXPECT_FALSE(script::run_function("keep", element));
  EXPECT_TRUE(log.hasText("Squirrel error Push(): could not create INSTANCE of ZaGuiObject"));
  EXPECT_EQ(element->getProxyHandle(), nullptr);
  EXPECT_EQ(depth(), before);
}

TEST_F(Handles, AThousandFailingClicksKeepTheStack)
{
  ASSERT_TRUE(startFile("runFunction.nut", bind_gui_class));
  testsupport::LogRecorder log;
  const SQInteger before = depth();
  for (int i = 0; i < 1000; i++)
  {
    ASSERT_FALSE(script::run_function("click_fails", element));
    ASSERT_FALSE(script::run_function("needs_an_argument", element));
    // The depth is compared after each pair of calls, so a single leaked slot shows at once, with
    // the number of the round.
    ASSERT_EQ(depth(), before) << "call " << i;
  }
  // Failed calls must release their argument too, or a handle would survive here.
  EXPECT_EQ(element->getProxyHandle(), nullptr);
}
