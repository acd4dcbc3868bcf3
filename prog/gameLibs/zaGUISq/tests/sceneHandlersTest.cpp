// The scripted scene's handlers and class from the host's side: bindings
// that add and never replace, events the groups do not cover, the debugger
// stop before a handler, and what the class's argument checks pass on.
#include "support/guiSqTestEnv.h"

#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>

#include <bindSquirrel/squirrelDebugger.h>
#include <sqplus/squirrelVM.h>
#include <testSupport/assertRecorder.h>

#include <string>
#include <vector>

using namespace zagui;

namespace
{
// Tests how markup handlers are bound, called and freed, and what the script methods pass on to
// the scene. load() goes through the script's own loadSceneFromText with a handler table from the
// root, and obj() finds the resulting objects natively. Tests then fire events with onGuiEvent and
// check the printed output and the sizes of the handler groups. Where an operation is meant to
// refuse its input, an AssertRecorder collects the failed conditions for comparison.
class SceneHandlers : public guisqtest::GuiSqTest
{
protected:
  // Loads markup text into the scripted scene with the table `handlers` of the root.
  void load(const std::string &markup, const char *handlers = "h")
  {
    // The markup is pasted into a double-quoted script string, so it has to use single quotes and
    // contain no double quotes, backslashes or line breaks.
    out("sgs().loadSceneFromText(\"" + markup + "\", " + std::to_string(markup.size()) + ", " + handlers + ");");
  }
  Object *obj(const char *id) { return env->sgs->getObjectById(id); }
};

TEST_F(SceneHandlers, ABindingAddsAndTheFirstStaysTheOneCalled)
{
  out("::h <- { f = function(o) { print(\"first \" + o.id); } }; ::h2 <- { f = function(o) { print(\"second\"); } };");
  load("div { id:t='x'; on_click:t='f' }");
  Object *x = obj("x");
  SquirrelObject h2 = SquirrelVM::GetRootTable().GetValue("h2");
  env->sgs->collectEventHandlers(x, h2);
  // The second binding is added beside the first, so the group holds two entries for x, yet the
  // click below runs only the first function.
  EXPECT_EQ(env->sgs->getHandlerGroup(EVENT_CLICK)->size(), 2);
  env->sgs->onGuiEvent(EVENT_CLICK, x, nullptr, INITIALIZER_INPUT);
  EXPECT_EQ(env->takeOutput(), "first x\n");

  // A null table binds nothing.
  SquirrelObject none;
  env->sgs->collectEventHandlers(x, none);
  EXPECT_EQ(env->sgs->getHandlerGroup(EVENT_CLICK)->size(), 2);
  // Frees both entries of x in one call.
  env->sgs->freeEventHandlers(x);
  EXPECT_EQ(env->sgs->getHandlerGroup(EVENT_CLICK)->size(), 0);
}

TEST_F(SceneHandlers, EventsNamedLaterGetGroupsAtTheNextBinding)
{
  out("::h <- { f = function(o, cause, text) { print(o.id + \" \" + cause); } };");
  load("div { id:t='x'; on_click:t='f' }");
  const int groups = env->sgs->getHandlerGroupCount();
  EXPECT_EQ(groups, ScriptedGuiScene::EVENT_COUNT);
  const int custom = add_event_name_id("scroll_end_test");
  ASSERT_GE(custom, groups);
  // No group covers it yet: nothing is called, nothing outside the groups is touched.
  env->sgs->onGuiEvent(custom, obj("x"), nullptr, INITIALIZER_INPUT);
  // An id below the range must be ignored just like one above it.
  env->sgs->onGuiEvent(-1, obj("x"), nullptr, INITIALIZER_INPUT);
  EXPECT_EQ(env->takeOutput(), "");

  load("div { id:t='y'; on_scroll_end_test:t='f'; snd_scroll_end_test:t='swish' }");
  // Binding a handler for the new event made the groups grow far enough to cover its id.
  EXPECT_GT(env->sgs->getHandlerGroupCount(), custom);
  env->sgs->onGuiEvent(custom, obj("y"), nullptr, INITIALIZER_INPUT);
  // The 1 is the cause, the value of INITIALIZER_INPUT as the handler receives it.
  EXPECT_EQ(env->takeOutput(), "y 1\n");
  EXPECT_EQ(env->sounds.played, "swish;");
}

TEST_F(SceneHandlers, TheDebuggerStopsBeforeAHandlerWhenArmed)
{
  // Line events need the handler compiled with its line information.
  sq_enabledebuginfo(env->vm, SQTrue);
  out("::h <- { f = function(o) {\n print(\"ran\");\n} };");
  sq_enabledebuginfo(env->vm, SQFalse);
  load("div { id:t='x'; on_click:t='f' }");
  // Static so that the callback can count without a capture. It is set to 0 separately, because
  // the initializer runs only once even if the test is repeated.
  static int stops = 0;
  stops = 0;
  zar_sq_debugger.setBreakCb([](const char *, int) { stops++; });
  zar_sq_debugger.enable(true);
  env->sgs->onGuiEvent(EVENT_CLICK, obj("x"), nullptr, INITIALIZER_INPUT);
  EXPECT_EQ(stops, 0) << "not armed: no stop";
  zar_sq_debugger.pauseOnGuiCall = true;
  env->sgs->onGuiEvent(EVENT_CLICK, obj("x"), nullptr, INITIALIZER_INPUT);
  // At least one stop and not exactly one, since a handler of several lines may stop more than
  // once.
  EXPECT_GE(stops, 1);
  EXPECT_TRUE(zar_sq_debugger.isPaused());
  // The debugger is a global object, so it is disarmed, resumed, disabled and freed of its
  // callback before other tests run.
  zar_sq_debugger.pauseOnGuiCall = false;
  zar_sq_debugger.run();
  zar_sq_debugger.enable(false);
  zar_sq_debugger.setBreakCb(nullptr);
  EXPECT_EQ(env->takeOutput(), "ran\nran\n");
}

TEST_F(SceneHandlers, FalseValuesPassFalseAndNullObjectsReachTheOperation)
{
  struct Row
  {
    const char *value;
    bool want;
  } rows[] = {{"0", false}, {"0.0", false}, {"null", false}, {"false", false}, {"1", true}, {"0.5", true}, {"true", true}};
  for (const Row &r : rows)
  {
    out(std::string("sgs().setUpdatesEnabled(") + r.value + ", false);");
    EXPECT_EQ(env->sgs->getUpdatesEnabled(), r.want) << r.value;
  }
  testsupport::AssertRecorder asserts;
  // Null passes the argument check as a null object. createElement then reports its own condition,
  // "parent", and the script gets null.
  EXPECT_EQ(out("print(sgs().createElement(null, \"button\", null));"), "null\n");
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"parent"});
}

TEST_F(SceneHandlers, NegativeSizesAreReportedAndLeaveTheContentEmpty)
{
  out("::h <- {};");
  load("div { id:t='x'; a {} b {} }");
  testsupport::AssertRecorder asserts;
  // Only sizes above the text length are cut, so -1 reaches the operation. It reports the size,
  // and the old children a and b are gone all the same.
  out("sgs().replaceContentFromText(\"x\", \"c {}\", -1, null);");
  EXPECT_EQ(obj("x")->child.size(), 0);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"size >= 0"});
}
} // namespace

namespace
{
TEST_F(SceneHandlers, DelayedDeletionFreesTheHandlersOfTheSubtree)
{
  out("::h <- { f = function(o) {} };");
  load("div { id:t='keep'; on_click:t='f' } div { id:t='gone'; on_click:t='f'; b { on_click:t='f'; on_hover:t='f' } }");
  // Three click handlers: one on keep, one on gone and one on the b inside gone.
  EXPECT_EQ(env->sgs->getHandlerGroup(EVENT_CLICK)->size(), 3);
  Object *gone = obj("gone");
  env->scene()->delObjectDelayed(gone);
  EXPECT_EQ(env->sgs->getHandlerGroup(EVENT_CLICK)->size(), 3) << "still there until the scene's act";
  // The deletion asked for above takes place in this call, even with a time step of 0. It takes
  // the handlers of gone and of its child b, so only the one of keep remains and the hover group
  // is empty.
  env->sgs->act(0.f);
  const ScriptedGuiScene::EventHandlerGroup &g = *env->sgs->getHandlerGroup(EVENT_CLICK);
  ASSERT_EQ(g.size(), 1);
  EXPECT_EQ(g[0]->obj, obj("keep"));
  EXPECT_EQ(env->sgs->getHandlerGroup(EVENT_HOVER)->size(), 0);
  EXPECT_EQ(env->scene()->getRoot()->child.size(), 1);
}
} // namespace
