// Compiling a generated 1 MB script into the closure of its main function,
// against Lua 5.4's luaL_loadbuffer of the same program written in Lua: the
// same functions with locals, a table constructor with a nested array, a
// counted loop with an if/else, a while loop, member access, arithmetic,
// string literals and global calls. The machines live across iterations;
// each iteration compiles the whole text and drops the result.
#include <sqVm.h>

#include <benchmark/benchmark.h>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <stdio.h>
#include <string>

namespace
{
constexpr size_t kScriptBytes = 1 << 20;

std::string generate(bool lua)
{
  std::string out;
  out.reserve(kScriptBytes + 1024);
  char buf[1024];
  for (int i = 0; out.size() < kScriptBytes; i++)
  {
    if (lua)
      snprintf(buf, sizeof(buf),
               "function f%d(a, b)\n"
               "  local s, t = 0, {x = %d, y = \"name%d\", z = {1, 2, 3}}\n"
               "  for i = 0, a - 1 do\n"
               "    if s > b * 2 + %d then s = s - i else s = s + i * %d end\n"
               "    t.x = t.x + s %% 7\n"
               "  end\n"
               "  while s > 100 do s = s / 2 end\n"
               "  local r = g%d(s, t.y) + t.z[2]\n"
               "  return r\n"
               "end\n",
               i, i, i, i % 97, i % 13, i % 50);
    else
      snprintf(buf, sizeof(buf),
               "function f%d(a, b) {\n"
               "  local s = 0, t = {x = %d, y = \"name%d\", z = [1, 2, 3]}\n"
               "  for (local i = 0; i < a; i++) {\n"
               "    if (s > b * 2 + %d) s = s - i; else s = s + i * %d\n"
               "    t.x = t.x + s %% 7\n"
               "  }\n"
               "  while (s > 100) s = s / 2\n"
               "  local r = g%d(s, t.y) + t.z[1]\n"
               "  return r\n"
               "}\n",
               i, i, i, i % 97, i % 13, i % 50);
    out += buf;
  }
  return out;
}

void BM_Compile1MB_ours(benchmark::State &state)
{
  const std::string src = generate(false);
  HSQUIRRELVM v = sq_open(64);
  for (auto _ : state)
  {
    if (SQ_FAILED(sq_compilebuffer(v, src.data(), SQInteger(src.size()), "bench.nut", SQFalse)))
    {
      state.SkipWithError("compile failed");
      break;
    }
    v->Pop();
  }
  sq_close(v);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_Compile1MB_peer(benchmark::State &state)
{
  const std::string src = generate(true);
  lua_State *L = luaL_newstate();
  for (auto _ : state)
  {
    if (luaL_loadbuffer(L, src.data(), src.size(), "bench.lua") != LUA_OK)
    {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
  lua_close(L);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
} // namespace

BENCHMARK(BM_Compile1MB_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile1MB_peer)->Unit(benchmark::kMillisecond);
