// Running scripts against Lua 5.4 running the same programs: recursive fib,
// an arithmetic loop, method calls on an instance and string concatenation.
// Each program is compiled once outside the timed part; an iteration calls
// its main function and checks the result.
#include <squirrel.h>

#include <benchmark/benchmark.h>

// Small functions at the end bind one constant Program to runOurs or runPeer, which compile it and
// keep the resulting function on the machine's stack for the whole run. Each successful iteration
// must leave the stack as it found it, with just that function on top, because the next one calls
// it again. Results are compared as integers, with a string represented by its length.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string.h>

namespace
{
struct Program
{
  const char *ours, *peer;
  SQInteger result; // the integer both return (or the length of the string)
};

// One run makes 635621 calls of fib, counting the outermost one.
const Program kFib = {"function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
                      "return fib(27);",
                      "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
                      "return fib(27)",
                      196418};

// Twice the sum of 0 to 2999999 is 8999997000000. The remainders add up to 428571 full cycles of
// 21 plus 0 + 1 + 2, which is 8999994, and the difference is 8999988000006.
const Program kArith = {"local s = 0;\n"
                        "for (local i = 0; i < 3000000; i++) s = s + i * 2 - (i % 7);\n"
                        "return s;",
                        "local s = 0\n"
                        "for i = 0, 2999999 do s = s + i * 2 - (i % 7) end\n"
                        "return s",
                        8999988000006};

// The instance is created inside the program, so every iteration counts from 0 again although the
// machine is kept.
const Program kMethods = {"class Counter { n = 0; function add(k) { n = n + k; return n; } }\n"
                          "local c = Counter();\n"
                          "for (local i = 0; i < 1000000; i++) c.add(1);\n"
                          "return c.n;",
                          "local Counter = {} Counter.__index = Counter\n"
                          "function Counter:add(k) self.n = self.n + k return self.n end\n"
                          "local c = setmetatable({n = 0}, Counter)\n"
                          "for i = 0, 999999 do c:add(1) end\n"
                          "return c.n",
                          1000000};

// Returns the string itself, 20000 * 2 = 40000 characters. Lua builds a new string at each step,
// so the lengths 2, 4 and so on up to 40000 make it write 400020000 bytes per run.
const Program kConcat = {"local s = \"\";\n"
                         "for (local i = 0; i < 20000; i++) s = s + \"ab\";\n"
                         "return s;",
                         "local s = \"\"\n"
                         "for i = 0, 19999 do s = s .. \"ab\" end\n"
                         "return s",
                         40000};

void runOurs(benchmark::State &state, const Program &p)
{
  HSQUIRRELVM v = sq_open(1024);
  // On success the compiled main function is left on the stack, where every sq_call below finds
  // it.
  if (SQ_FAILED(sq_compilebuffer(v, p.ours, SQInteger(strlen(p.ours)), "bench.nut", SQFalse)))
  {
    state.SkipWithError("compile failed");
    sq_close(v);
    return;
  }
  for (auto _ : state)
  {
    // Only the environment object is pushed again, since sq_call removes its arguments but leaves
    // the function in place.
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse)))
    {
      state.SkipWithError("run failed");
      break;
    }
    SQInteger r = -1;
    if (sq_gettype(v, -1) == OT_STRING)
    {
      const SQChar *s = "";
      sq_getstring(v, -1, &s);
      // strlen gives the full length because the only string result, from kConcat, contains no
      // zero byte.
      r = SQInteger(strlen(s));
    }
    else
      sq_getinteger(v, -1, &r);
    if (r != p.result) state.SkipWithError("wrong result");
    // Drops the result so that the function is on top again; otherwise the next call would try to
    // call the old result.
    sq_pop(v, 1);
  }
  sq_close(v);
}

void runPeer(benchmark::State &state, const Program &p)
{
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, p.peer) != LUA_OK)
  {
    state.SkipWithError("compile failed");
    lua_close(L);
    return;
  }
  for (auto _ : state)
  {
    // lua_pcall consumes the function it calls, so it is given a copy and the original stays for
    // the next iteration.
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK)
    {
      state.SkipWithError("run failed");
      break;
    }
    // The type is tested first because lua_tointeger would try to convert a string to a number
    // instead of giving its length.
    SQInteger r = lua_type(L, -1) == LUA_TSTRING ? SQInteger(lua_rawlen(L, -1)) : SQInteger(lua_tointeger(L, -1));
    if (r != p.result) state.SkipWithError("wrong result");
    // Removes the result, so that index -1 is the compiled function when the next iteration copies
    // it.
    lua_pop(L, 1);
  }
  lua_close(L);
}

void BM_RunFib_ours(benchmark::State &state)
{
  runOurs(state, kFib);
}
void BM_RunFib_peer(benchmark::State &state)
{
  runPeer(state, kFib);
}
void BM_RunArith_ours(benchmark::State &state)
{
  runOurs(state, kArith);
}
void BM_RunArith_peer(benchmark::State &state)
{
  runPeer(state, kArith);
}
void BM_RunMethods_ours(benchmark::State &state)
{
  runOurs(state, kMethods);
}
void BM_RunMethods_peer(benchmark::State &state)
{
  runPeer(state, kMethods);
}
void BM_RunConcat_ours(benchmark::State &state)
{
  runOurs(state, kConcat);
}
void BM_RunConcat_peer(benchmark::State &state)
{
  runPeer(state, kConcat);
}
} // namespace

BENCHMARK(BM_RunFib_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFib_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunArith_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunArith_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunMethods_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunMethods_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunConcat_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunConcat_peer)->Unit(benchmark::kMillisecond);
