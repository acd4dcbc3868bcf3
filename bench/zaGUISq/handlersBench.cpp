// Clicks through the scripted scene's event sink to a four-parameter script
// handler bound from markup, against sq_call of the same closure with the
// same arguments (its table as this, the object, the cause, the empty text).
// The machine, the scene and the handler live across iterations; each
// iteration makes 100,000 calls.
#include <zaGUISq/zar_guiSqBind.h>

#include <bindSquirrel/sqScriptManagement.h>
#include <sqplus/squirrelVM.h>
#include <zaGUI/object.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/zar_guiApi.h>

#include <benchmark/benchmark.h>

#include <string.h>

namespace
{
const int CLICKS = 100000;
// The handler does nothing but bump the root-table counter ::n, which keeps its own cost small and
// lets the benchmark prove afterwards that every call arrived.
const char HANDLERS[] = "::n <- 0; ::h <- { click = function(obj, cause, text) { ::n++; } }";
const char MARKUP[] = "div { id:t='b'; on_click:t='click' }";

struct Setup
{
  // The order matters: the machine must exist before classes are registered in it, and the script
  // must have run before "h" is read from the root table and handed to the scene, which binds
  // on_click against it.
  Setup()
  {
    zagui::init_prop_names();
    zagui::init_scene_events();
    zagui::add_std_rendelem_creator_factory();
    bindsquirrel::init_vm();
    v = bindsquirrel::get_vm();
    register_zagui_script_classes();
    ScriptedGuiScene::register_script_class();
    SquirrelObject code;
    ok = SquirrelVM::CompileBuffer(HANDLERS, SQInteger(strlen(HANDLERS)), "bench.nut", code) && SquirrelVM::RunScript(code);
    handlers = SquirrelVM::GetRootTable().GetValue("h");
    sgs = new ScriptedGuiScene(16384);
    sgs->loadSceneFromText(MARKUP, int(strlen(MARKUP)), handlers);
    obj = sgs->getObjectById("b");
    // Exactly one click handler has to be bound, as the final count expects one increment of ::n
    // for each click.
    ok = ok && obj && sgs->getHandlerGroup(zagui::EVENT_CLICK)->size() == 1;
  }
  // The scene and the handler table go before the machine is closed. Left to its own destructor,
  // the handlers member would be released only after this body, when the machine is already gone.
  ~Setup()
  {
    delete sgs;
    handlers.Reset();
    bindsquirrel::close_vm();
  }
  SQInteger calls() const { return SquirrelVM::GetRootTable().GetValue("n").ToInteger(); }
  HSQUIRRELVM v = nullptr;
  SquirrelObject handlers;
  ScriptedGuiScene *sgs = nullptr;
  zagui::Object *obj = nullptr;
  bool ok = false;
};

void BM_GuiHandlers_ours(benchmark::State &state)
{
  Setup s;
  if (!s.ok)
  {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < CLICKS; i++) s.sgs->onGuiEvent(zagui::EVENT_CLICK, s.obj, nullptr, zagui::INITIALIZER_INPUT);
  // Each Setup starts ::n at 0, so 3 iterations must leave 300,000; any other total turns the
  // result into an error.
  if (s.calls() != SQInteger(CLICKS) * state.iterations()) state.SkipWithError("handler calls missing");
}

void BM_GuiHandlers_peer(benchmark::State &state)
{
  Setup s;
  if (!s.ok)
  {
    state.SkipWithError("set-up failed");
    return;
  }
  // Declared after s, so it is destroyed first and lets go of the closure while the machine is
  // still open.
  SquirrelObject fn = s.handlers.GetValue("click");
  HSQUIRRELVM v = s.v;
  for (auto _ : state)
    for (int i = 0; i < CLICKS; i++)
    {
      // Five values are pushed below: the closure and its four arguments. sq_call takes the
      // arguments off but leaves the closure, so restoring the saved top keeps the stack from
      // growing by one slot a call.
      const SQInteger top = sq_gettop(v);
      sq_pushobject(v, fn.GetObjectHandle());
      sq_pushobject(v, s.handlers.GetObjectHandle());
      zaguisq::push_object(v, s.obj);
      sq_pushinteger(v, zagui::INITIALIZER_INPUT);
      sq_pushstring(v, "", 0);
      // The 4 counts the this table as well as the three declared parameters. The result is not
      // checked here, since a failed call shows up in the count below.
      sq_call(v, 4, SQFalse, SQTrue);
      sq_settop(v, top);
    }
  if (s.calls() != SQInteger(CLICKS) * state.iterations()) state.SkipWithError("handler calls missing");
}
} // namespace

BENCHMARK(BM_GuiHandlers_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiHandlers_peer)->Unit(benchmark::kMillisecond);
