// Sorting 1,000,000 integers in place, with the machine's ordinary
// comparison and with a script compare function, against Lua 5.4's
// table.sort of the same numbers (without and with a Lua compare function).
// Each iteration refills the array outside the timed part.
#include <sqArray.h>
#include <sqState.h>
#include <sqVm.h>

#include <benchmark/benchmark.h>

// Times one full sort per iteration of the same array of pseudo-random integers in two
// interpreters. Both runners fetch the sort function and the compare function once, before the
// loop, and push them again for each call, so compiling and lookup stay out of the measurement.
// The number list is built once and shared by both sides. Filling happens while the timer is
// paused, since the sort works in place and would otherwise get sorted input from the second
// iteration on.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string.h>
#include <vector>

namespace
{
constexpr SQInteger kCount = 1000000;

const std::vector<SQInteger> &numbers()
{
  static const std::vector<SQInteger> n = []
  {
    std::vector<SQInteger> v(kCount);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (SQInteger &e : v)
    {
      // Xorshift steps: a nonzero state never becomes zero, so the sequence does not get stuck.
      // The start value is fixed, so each run sorts the same numbers.
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      e = SQInteger(x % 100000000);
    }
    return v;
  }();
  return n;
}

void sortOurs(benchmark::State &state, bool withCompare)
{
  HSQUIRRELVM v = sq_open(1024);
  // The result's sign gives the order: 3 and 7 give -4, so 3 goes first.
  const char *src = "return function(a, b) { return a - b }";
  sq_compilebuffer(v, src, SQInteger(strlen(src)), "cmp.nut", SQFalse);
  sq_pushroottable(v);
  sq_call(v, 1, SQTrue, SQFalse);
  // The SQObjectPtr holds a reference, which keeps the function alive once the stack is cleared.
  SQObjectPtr cmp = v->Top();
  sq_settop(v, 0);
  sq_getdefaultdelegate(v, OT_ARRAY);
  sq_pushstring(v, "sort", -1);
  sq_get(v, -2);
  SQObjectPtr sort = v->Top();
  sq_settop(v, 0);
  SQObjectPtr arr(SQArray::Create(v->sharedState, kCount));
  SQArray *a = _array(arr);
  const std::vector<SQInteger> &data = numbers();
  for (auto _ : state)
  {
    state.PauseTiming();
    for (SQInteger i = 0; i < kCount; i++) a->_values[SQUnsignedInteger(i)] = data[size_t(i)];
    // Calling order: the function, then the array as `this`, then the optional compare function.
    // The count given to sq_call includes `this`, hence 1 or 2.
    v->Push(sort);
    v->Push(arr);
    if (withCompare) v->Push(cmp);
    state.ResumeTiming();
    if (SQ_FAILED(sq_call(v, withCompare ? 2 : 1, SQFalse, SQFalse)))
    {
      state.SkipWithError("sort failed");
      break;
    }
    state.PauseTiming();
    // sq_call leaves the called function on the stack, so clear it before the next round.
    sq_settop(v, 0);
    for (SQInteger i = 1; i < kCount; i++)
      if (_integer(a->_values[SQUnsignedInteger(i - 1)]) > _integer(a->_values[SQUnsignedInteger(i)]))
      {
        state.SkipWithError("not sorted");
        break;
      }
    state.ResumeTiming();
  }
  // Release the references before sq_close; the destructors of these locals run only after the VM
  // is gone.
  arr.Null();
  cmp.Null();
  sort.Null();
  sq_close(v);
  state.SetItemsProcessed(state.iterations() * kCount);
}

void sortPeer(benchmark::State &state, bool withCompare)
{
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, "return function(a, b) return a < b end");
  // Absolute stack indices, unaffected by later pushes: compare function 1, library table 2, sort
  // 3, array 4.
  const int cmp = lua_gettop(L);
  lua_getglobal(L, "table");
  lua_getfield(L, -1, "sort");
  const int sort = lua_gettop(L);
  lua_createtable(L, int(kCount), 0);
  const int t = lua_gettop(L);
  const std::vector<SQInteger> &data = numbers();
  for (auto _ : state)
  {
    state.PauseTiming();
    for (SQInteger i = 0; i < kCount; i++)
    {
      lua_pushinteger(L, data[size_t(i)]);
      // Lua arrays start at 1, so data[0] goes to t[1].
      lua_rawseti(L, t, i + 1);
    }
    lua_pushvalue(L, sort);
    lua_pushvalue(L, t);
    if (withCompare) lua_pushvalue(L, cmp);
    state.ResumeTiming();
    // lua_pcall removes the function and its arguments and asks for no results, so the stack is
    // back at the array for the next iteration.
    if (lua_pcall(L, withCompare ? 2 : 1, 0, 0) != LUA_OK)
    {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Sort1M_ours(benchmark::State &state)
{
  sortOurs(state, false);
}
void BM_Sort1M_peer(benchmark::State &state)
{
  sortPeer(state, false);
}
void BM_Sort1MCompare_ours(benchmark::State &state)
{
  sortOurs(state, true);
}
void BM_Sort1MCompare_peer(benchmark::State &state)
{
  sortPeer(state, true);
}
} // namespace

BENCHMARK(BM_Sort1M_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort1M_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort1MCompare_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort1MCompare_peer)->Unit(benchmark::kMillisecond);
