// The launcher's script natives and host calls against their peers: a script
// loop calling a bool(bool) and a const char *() native through the
// launcher's dispatchers, against Lua 5.4 calling C functions bound with
// lua_pushcclosure that do the same conversions; and script::run_function of
// an empty handler against the same call made bare with sq_call.
#include "nativeDispatch.h"
#include "natives.h"
#include "scriptMachine.h"

#include <bindSquirrel/sqScriptManagement.h>
#include <sqplus/squirrelVM.h>

#include <benchmark/benchmark.h>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string.h>

namespace
{
int flips = 0;
bool flip(bool b)
{
  flips++;
  return !b;
}
const char *text()
{
  return natives::set_result("1.5MB/s");
}

const char SQ_LOOP[] = "local n = 0, t = null\n"
                       "for (local i = 0; i < 1000000; i++) { if (flip(i & 1)) n++; t = text() }\n"
                       "return n\n";
const char LUA_LOOP[] = "local n, t = 0, nil\n"
                        "for i = 0, 999999 do if flip(i & 1 ~= 0) then n = n + 1 end t = text() end\n"
                        "return n\n";

// The machine as the launcher opens it, without the image and its natives.
struct SqMachine
{
  explicit SqMachine(const char *code)
  {
    bindsquirrel::init_vm();
    natives::bind("flip", flip);
    natives::bind("text", text);
    ok = SquirrelVM::CompileBuffer(code, SQInteger(strlen(code)), "bench.nut", closure) && SquirrelVM::RunScript(closure);
  }
  ~SqMachine()
  {
    closure.Reset();
    script::shutdown();
  }
  SquirrelObject closure;
  bool ok = false;
};

// The function address rides in an upvalue, as in the launcher's closures.
int lua_flip(lua_State *L)
{
  bool (*f)(bool) = (bool (*)(bool))lua_touserdata(L, lua_upvalueindex(1));
  // The same check as the launcher's bool parameter: a kind that can be false.
  const int t = lua_type(L, 1);
  if (t != LUA_TNIL && t != LUA_TBOOLEAN && t != LUA_TNUMBER) return luaL_error(L, "Incorrect function argument");
  lua_pushboolean(L, f(lua_toboolean(L, 1)));
  return 1;
}
int lua_text(lua_State *L)
{
  const char *(*f)() = (const char *(*)())lua_touserdata(L, lua_upvalueindex(1));
  lua_pushstring(L, f());
  return 1;
}

struct LuaMachine
{
  explicit LuaMachine(const char *code)
  {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushlightuserdata(L, (void *)flip);
    lua_pushcclosure(L, lua_flip, 1);
    lua_setglobal(L, "flip");
    lua_pushlightuserdata(L, (void *)text);
    lua_pushcclosure(L, lua_text, 1);
    lua_setglobal(L, "text");
    ok = luaL_loadbuffer(L, code, strlen(code), "bench") == LUA_OK;
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~LuaMachine() { lua_close(L); }
  bool run()
  {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    bool r = lua_pcall(L, 0, 1, 0) == LUA_OK;
    lua_pop(L, 1);
    return r;
  }
  lua_State *L;
  int ref = LUA_NOREF;
  bool ok = false;
};

// Runs `step` once per iteration; a failed step ends the case.
template<typename F> void repeat(benchmark::State &state, bool ready, F step)
{
  if (!ready) return state.SkipWithError("compile failed");
  for (auto _ : state)
    if (!step()) return state.SkipWithError("run failed");
}

void BM_NativeCall_ours(benchmark::State &state)
{
  SqMachine m("");
  SquirrelObject loop;
  bool ready = m.ok && SquirrelVM::CompileBuffer(SQ_LOOP, SQInteger(strlen(SQ_LOOP)), "loop.nut", loop);
  repeat(state, ready, [&] { return SquirrelVM::RunScript(loop); });
}
void BM_NativeCall_peer(benchmark::State &state)
{
  LuaMachine m(LUA_LOOP);
  repeat(state, m.ok, [&] { return m.run(); });
}

void BM_RunFunction_ours(benchmark::State &state)
{
  SqMachine m("function onEmpty() {}");
  repeat(state, m.ok, [] { return script::run_function("onEmpty"); });
}
void BM_RunFunction_peer(benchmark::State &state)
{
  SqMachine m("function onEmpty() {}");
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  repeat(state, m.ok,
         [v]
         {
           SQInteger top = sq_gettop(v);
           sq_pushroottable(v);
           sq_pushstring(v, "onEmpty", -1);
           bool ok = SQ_SUCCEEDED(sq_rawget(v, -2));
           sq_remove(v, -2);
           sq_pushroottable(v);
           ok = ok && SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue));
           sq_settop(v, top);
           return ok;
         });
}
} // namespace

BENCHMARK(BM_NativeCall_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCall_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFunction_ours);
BENCHMARK(BM_RunFunction_peer);
