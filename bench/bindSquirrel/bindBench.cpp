// Script code calling into the engine's bindings, against Lua 5.4 doing the
// same through its C API. The machines and compiled scripts live across
// iterations; each iteration runs the script once.
#include <bindSquirrel/sqBindMath.h>
#include <bindSquirrel/sqScriptManagement.h>
#include <sqplus/sqPlus.h>

#include <benchmark/benchmark.h>

// Lua's headers declare plain C functions without a linkage guard of their own; without this block
// the C++ compiler would mangle the names and linking against a C build of Lua would fail.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <math.h>
#include <string.h>

namespace
{
int add(int a, int b)
{
  return a + b;
}

// Both texts make 1,000,000 calls and return 1000000: the Squirrel loop stops before its limit,
// while Lua's `for` includes its upper bound, hence 999999.
const char SQ_CALLS[] = "local s = 0\n"
                        "for (local i = 0; i < 1000000; i++) s = add(s, 1)\n"
                        "return s\n";
const char LUA_CALLS[] = "local s = 0\n"
                         "for i = 0, 999999 do s = add(s, 1) end\n"
                         "return s\n";

// Each of the 100,000 rounds does one scaling, one addition and one length. `p` moves by (0.5, 1,
// 1.5) a round and ends at (50000, 100000, 150000) in both languages.
const char SQ_VECTORS[] = "local p = Point3(0, 0, 0), q = Point3(1, 2, 3), l = 0.0\n"
                          "for (local i = 0; i < 100000; i++) { p = p + q * 0.5; l = p.length() }\n"
                          "return l\n";
const char LUA_VECTORS[] = "local p, q, l = vec(0, 0, 0), vec(1, 2, 3), 0.0\n"
                           "for i = 0, 99999 do p = p + q * 0.5; l = p:length() end\n"
                           "return l\n";

// A script machine with the bindings and one compiled script.
struct SqRun
{
  // The machine must exist before anything is registered in it. Compilation comes last and its
  // result stays in `ok`, which run_case checks before the first run.
  explicit SqRun(const char *text)
  {
    bindsquirrel::init_vm();
    bindsquirrel::register_math_classes();
    SqPlus::Register(SquirrelVM::GetRootTable(), add, "add");
    ok = SquirrelVM::CompileBuffer(text, SQInteger(strlen(text)), "bench.nut", closure);
  }
  ~SqRun()
  {
    // The closure refers to an object inside the machine, so it is released first. Left to the
    // member's own destructor, that would happen only after close_vm.
    closure.Reset();
    bindsquirrel::close_vm();
  }
  bool run() { return SquirrelVM::RunScript(closure); }
  SquirrelObject closure;
  bool ok = false;
};

int lua_add(lua_State *L)
{
  lua_Integer a = luaL_checkinteger(L, 1), b = luaL_checkinteger(L, 2);
  // The sum is narrowed to int to match the C++ `add` on the other side.
  lua_pushinteger(L, int(a + b));
  return 1;
}

struct Vec
{
  float x, y, z;
};
// Leaves the new userdata on top of the stack, where the callers return it as their one result.
// Lua's collector owns the memory, and Vec needs no destructor, so the metatable has no __gc.
Vec *push_vec(lua_State *L, Vec v)
{
  Vec *p = (Vec *)lua_newuserdatauv(L, sizeof(Vec), 0);
  *p = v;
  luaL_setmetatable(L, "vec");
  return p;
}
int vec_new(lua_State *L)
{
  push_vec(L, {float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3))});
  return 1;
}
int vec_add(lua_State *L)
{
  // luaL_checkudata raises a Lua error unless the argument carries the "vec" metatable, so the
  // casts only ever see a Vec.
  const Vec *a = (const Vec *)luaL_checkudata(L, 1, "vec"), *b = (const Vec *)luaL_checkudata(L, 2, "vec");
  push_vec(L, {a->x + b->x, a->y + b->y, a->z + b->z});
  return 1;
}
int vec_mul(lua_State *L)
{
  // The vector has to be the left operand: `q * 0.5` works, while `0.5 * q` would arrive with the
  // number first and raise an error.
  const Vec *a = (const Vec *)luaL_checkudata(L, 1, "vec");
  float k = float(luaL_checknumber(L, 2));
  push_vec(L, {a->x * k, a->y * k, a->z * k});
  return 1;
}
int vec_length(lua_State *L)
{
  const Vec *a = (const Vec *)luaL_checkudata(L, 1, "vec");
  lua_pushnumber(L, sqrtf(a->x * a->x + a->y * a->y + a->z * a->z));
  return 1;
}

struct LuaRun
{
  explicit LuaRun(const char *text)
  {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "add", lua_add);
    lua_register(L, "vec", vec_new);
    // The metatable stays on top of the stack while it is filled; after each push it sits at index
    // -2, where lua_setfield looks for it.
    luaL_newmetatable(L, "vec");
    lua_pushcfunction(L, vec_add);
    lua_setfield(L, -2, "__add");
    lua_pushcfunction(L, vec_mul);
    lua_setfield(L, -2, "__mul");
    // A second table holds the methods. Once `length` is in it, it becomes the metatable's
    // __index, which is how `p:length()` finds the function.
    lua_newtable(L);
    lua_pushcfunction(L, vec_length);
    lua_setfield(L, -2, "length");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    ok = luaL_loadbuffer(L, text, strlen(text), "bench") == LUA_OK;
    // luaL_loadbuffer pushes one value either way, the chunk or an error message, and luaL_ref
    // pops it. So `ref` names a runnable chunk only when `ok` is true.
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~LuaRun() { lua_close(L); }
  bool run()
  {
    // The call consumes the pushed chunk and leaves one value, the result or an error message.
    // Popping it in both cases keeps the stack from growing over the iterations.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    bool r = lua_pcall(L, 0, 1, 0) == LUA_OK;
    lua_pop(L, 1);
    return r;
  }
  lua_State *L;
  int ref = LUA_NOREF;
  bool ok = false;
};

// R needs a constructor from the script text, an `ok` flag and a `run()`. The object is built
// ahead of the loop, so starting the machine and compiling are not timed.
template<typename R> void run_case(benchmark::State &state, const char *text)
{
  R r(text);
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

void BM_BindCallTyped_ours(benchmark::State &state)
{
  run_case<SqRun>(state, SQ_CALLS);
}
void BM_BindCallTyped_peer(benchmark::State &state)
{
  run_case<LuaRun>(state, LUA_CALLS);
}
void BM_BindVectorOps_ours(benchmark::State &state)
{
  run_case<SqRun>(state, SQ_VECTORS);
}
void BM_BindVectorOps_peer(benchmark::State &state)
{
  run_case<LuaRun>(state, LUA_VECTORS);
}
} // namespace

BENCHMARK(BM_BindCallTyped_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindCallTyped_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindVectorOps_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindVectorOps_peer)->Unit(benchmark::kMillisecond);
