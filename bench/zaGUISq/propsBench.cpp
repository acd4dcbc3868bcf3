// A script working a GUI object's properties through ZaGuiObject, against
// Lua 5.4 doing the same through a userdata whose metamethods call the same
// property sets and value query. The machines, the scene and the compiled
// scripts live across iterations; each iteration runs the script once.
#include <zaGUISq/guiSqBind.h>

#include <bindSquirrel/sqScriptManagement.h>
#include <sqplus/squirrelVM.h>
#include <zaGUI/zar_guiApi.h>

#include <benchmark/benchmark.h>

// The Lua headers declare plain C functions without a linkage guard of their own, so without this
// wrapper the linker would look for C++ names.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string.h>

namespace
{
// Both scripts make 1,000,000 rounds of one write, one read and one getValue call: i < 1000000
// here, and an inclusive 0 to 999999 in Lua. Copying obj to a local keeps a global look-up out of
// every round.
const char SQ_PROPS[] = "local o = obj, t = null, v = null\n"
                        "for (local i = 0; i < 1000000; i++) { o.text = \"label\"; t = o.text; v = o.getValue() }\n"
                        "return t\n";
const char LUA_PROPS[] = "local o, t, v = obj, nil, nil\n"
                         "for i = 0, 999999 do o.text = \"label\"; t = o.text; v = o:getValue() end\n"
                         "return t\n";

// One scene with a root and one child, the object both scripts work on.
struct Scene
{
  Scene()
  {
    zagui::init_prop_names();
    zagui::init_scene_events();
    scene = new zagui::ObjScene(nullptr, 65536);
    scene->createEmptyScene();
    obj = scene->createObject(scene->getRoot(), -1, -1);
    scene->addObject(scene->getRoot(), obj, -1);
  }
  ~Scene() { delete scene; }
  zagui::ObjScene *scene;
  zagui::Object *obj;
};

// SqRun and LuaRun share the shape that run_case relies on: a constructor taking the script text
// and the object, an ok flag for compilation, and run() for one execution.
struct SqRun
{
  SqRun(const char *text, zagui::Object *obj)
  {
    bindsquirrel::init_vm();
    register_zagui_script_classes();
    HSQUIRRELVM v = bindsquirrel::get_vm();
    // With the root table, the key and the value pushed, the table sits at -3. sq_newslot takes
    // the key and value off, and sq_poptop then removes the table.
    sq_pushroottable(v);
    sq_pushstring(v, "obj", -1);
    zaguisq::push_object(v, obj);
    sq_newslot(v, -3, SQFalse);
    sq_poptop(v);
    ok = SquirrelVM::CompileBuffer(text, SQInteger(strlen(text)), "bench.nut", closure);
  }
  ~SqRun()
  {
    // The closure is released by hand because its own destructor runs only after this body, when
    // the machine is closed.
    closure.Reset();
    bindsquirrel::close_vm();
  }
  bool run() { return SquirrelVM::RunScript(closure); }
  SquirrelObject closure;
  bool ok = false;
};

// The userdata holds the object; its metamethods do what _get, _set and
// getValue do: a name look-up, both dynamic sets, the change marks, the
// three value queries.
zagui::Object *check_obj(lua_State *L)
{
  // luaL_checkudata raises a Lua error unless argument 1 is a userdata with this metatable, so the
  // dereference never sees a null pointer.
  return *(zagui::Object **)luaL_checkudata(L, 1, "ZaGuiObject");
}

int lua_get_value(lua_State *L)
{
  zagui::Object *o = check_obj(L);
  int i;
  bool b;
  const char *s = nullptr;
  // The first query that succeeds decides the Lua type, so a value readable as an integer is never
  // returned as a string. If all three fail, the script gets nil.
  if (zagui::get_value_int(o, i))
    lua_pushinteger(L, i);
  else if (zagui::get_value_bool(o, b))
    lua_pushboolean(L, b);
  else if (zagui::get_value_str(o, s))
    lua_pushstring(L, s);
  else
    lua_pushnil(L);
  return 1;
}

int lua_index(lua_State *L)
{
  zagui::Object *o = check_obj(L);
  const char *key = luaL_checkstring(L, 2);
  // The method name is tested before the property look-up, so o:getValue() passes through here
  // first and then calls the function returned.
  if (strcmp(key, "getValue") == 0)
  {
    lua_pushcfunction(L, lua_get_value);
    return 1;
  }
  int id = zagui::get_prop_name_id(key);
  // Reading an unknown name gives nil, whereas writing one in lua_newindex raises an error.
  const char *text = id >= 0 ? o->props.getProp(id) : nullptr;
  if (text)
    lua_pushstring(L, text);
  else
    lua_pushnil(L);
  return 1;
}

int lua_newindex(lua_State *L)
{
  zagui::Object *o = check_obj(L);
  const char *key = luaL_checkstring(L, 2);
  int id = zagui::get_prop_name_id(key);
  if (id < 0) return luaL_error(L, "Invalid property %s", key);
  const char *text = lua_isnil(L, 3) ? nullptr : luaL_checkstring(L, 3);
  // Each result goes into its own variable so that both sets run. Written as one || expression, a
  // true first call would skip finalProps.
  bool a = o->props.setProp(id, text);
  bool b = o->finalProps.setProp(id, text);
  if (a || b)
  {
    o->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
    o->scene->markChanged();
  }
  return 0;
}

struct LuaRun
{
  LuaRun(const char *text, zagui::Object *obj)
  {
    L = luaL_newstate();
    luaL_openlibs(L);
    luaL_newmetatable(L, "ZaGuiObject");
    lua_pushcfunction(L, lua_index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, lua_newindex);
    lua_setfield(L, -2, "__newindex");
    // The metatable leaves the stack but stays in the registry under its name, where
    // luaL_setmetatable finds it for the userdata created next.
    lua_pop(L, 1);
    *(zagui::Object **)lua_newuserdatauv(L, sizeof(zagui::Object *), 0) = obj;
    // The userdata holds only a pointer and has no __gc, so Lua never frees the object and the
    // scene must outlive the state.
    luaL_setmetatable(L, "ZaGuiObject");
    lua_setglobal(L, "obj");
    ok = luaL_loadbuffer(L, text, strlen(text), "bench") == LUA_OK;
    // luaL_ref pops whatever the load left, the compiled chunk or an error message. In the second
    // case ok is false and run_case never calls run().
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~LuaRun() { lua_close(L); }
  bool run()
  {
    // lua_pcall consumes the function, so every run fetches it again. It leaves one value, either
    // the result or the error message, and the single pop below fits both.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    bool r = lua_pcall(L, 0, 1, 0) == LUA_OK;
    lua_pop(L, 1);
    return r;
  }
  lua_State *L;
  int ref = LUA_NOREF;
  bool ok = false;
};

template<typename R> void run_case(benchmark::State &state, const char *text)
{
  // The inner block closes the script machine before the scene is deleted, as the machine still
  // refers to the scene's object.
  Scene s;
  {
    R r(text, s.obj);
    if (!r.ok)
    {
      state.SkipWithError("compile failed");
      return;
    }
    for (auto _ : state)
      if (!r.run())
      {
        state.SkipWithError("run failed");
        break;
      }
  }
}

void BM_ZaGuiObjectProps_ours(benchmark::State &state)
{
  run_case<SqRun>(state, SQ_PROPS);
}
void BM_ZaGuiObjectProps_peer(benchmark::State &state)
{
  run_case<LuaRun>(state, LUA_PROPS);
}
} // namespace

// An iteration is a million rounds, so a reading of 250 ms means 250 ns a round.
BENCHMARK(BM_ZaGuiObjectProps_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZaGuiObjectProps_peer)->Unit(benchmark::kMillisecond);
