// Tables and string interning of the script machine against Lua 5.4 doing the
// same work through its C API: 1,000,000 integer keys (a dense run, and keys
// spread over the 64-bit range so that Lua's array part cannot take them) and
// 1,000,000 string keys, inserted into a new table and looked up again, and
// the same strings interned into a fresh state and interned again once
// present. Creating and closing the states is outside the timed part.
#include <sqState.h>
#include <sqString.h>
#include <sqTable.h>
#include <sqVm.h>

#include <benchmark/benchmark.h>

// Each benchmark wraps a machine in Ours or Peer, fills a table or a set of held strings through
// the shared helpers, and reports keys per second. The insert and new-string benchmarks build a
// fresh state in every iteration with the timer paused, while the lookup and existing-string ones
// fill one state before the loop and only read it. Both sides take their keys from intKey() or
// stringKeys() and store the index as the value, so they do matching work.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <stdio.h>
#include <string>
#include <vector>

namespace
{
constexpr SQInteger kKeys = 1000000;

// Dense keys run from 1 to 1000000, which suits Lua's array part. Spread keys multiply by an odd
// constant modulo 2^64, which maps different inputs to different keys, so no insertion overwrites
// another. The product is unsigned because signed overflow would be undefined; many keys come out
// negative.
SQInteger intKey(SQInteger i, bool spread)
{
  return spread ? SQInteger(uint64_t(i + 1) * 0x9E3779B97F4A7C15ull) : i + 1;
}

// Holds "key_0" to "key_999999", made once and kept for the life of the process. Callers fetch it
// before their timed loop, so that formatting a million strings is never measured.
const std::vector<std::string> &stringKeys()
{
  static const std::vector<std::string> keys = []
  {
    std::vector<std::string> k;
    k.reserve(kKeys);
    char buf[32];
    for (SQInteger i = 0; i < kKeys; i++)
    {
      snprintf(buf, sizeof(buf), "key_%ld", long(i));
      k.emplace_back(buf);
    }
    return k;
  }();
  return keys;
}

// Owns one machine. v must be declared before ss, which is initialised from it. Objects of the
// machine have to be declared after the Ours they belong to, so that they are released before
// sq_close.
struct Ours
{
  HSQUIRRELVM v = sq_open(64);
  SQSharedState *ss = v->sharedState;
  ~Ours() { sq_close(v); }
};

// Owns one Lua state; closing it frees everything created in it, so the tables need no release of
// their own.
struct Peer
{
  lua_State *L = luaL_newstate();
  ~Peer() { lua_close(L); }
};

void fillOurs(SQTable *t, bool spread)
{
  for (SQInteger i = 0; i < kKeys; i++) t->NewSlot(SQObjectPtr(intKey(i, spread)), SQObjectPtr(i));
}

// Expects the table on top of the stack. With key and value pushed, the table is at -3, and
// lua_rawset pops both, leaving the stack ready for the next key.
void fillPeer(lua_State *L, bool spread)
{
  for (SQInteger i = 0; i < kKeys; i++)
  {
    lua_pushinteger(L, intKey(i, spread));
    lua_pushinteger(L, i);
    lua_rawset(L, -3);
  }
}

void BM_IntInsert_ours(benchmark::State &state)
{
  bool spread = state.range(0) != 0;
  for (auto _ : state)
  {
    // The inner block exists for its closing brace: the table and the machine are destroyed there
    // while the timer is paused.
    state.PauseTiming();
    {
      Ours o;
      // Starts with no requested capacity, as lua_newtable does for the peer, so growing and
      // rehashing are part of the insert time.
      SQObjectPtr t(SQTable::Create(o.ss, 0));
      state.ResumeTiming();
      fillOurs(_table(t), spread);
      benchmark::DoNotOptimize(_table(t)->CountUsed());
      state.PauseTiming();
    }
    // The timer must be running again before the next turn, which begins by pausing it.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_IntInsert_peer(benchmark::State &state)
{
  bool spread = state.range(0) != 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    {
      Peer p;
      lua_newtable(p.L);
      state.ResumeTiming();
      fillPeer(p.L, spread);
      // Only gives the optimiser a value it must keep; the number itself is not checked.
      benchmark::DoNotOptimize(lua_rawlen(p.L, -1));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_IntLookup_ours(benchmark::State &state)
{
  bool spread = state.range(0) != 0;
  Ours o;
  SQObjectPtr t(SQTable::Create(o.ss, 0));
  fillOurs(_table(t), spread);
  for (auto _ : state)
  {
    // With every key found, the values 0 to 999999 add up to 499999500000. The sum keeps the
    // lookups from being optimised away.
    SQInteger sum = 0;
    SQObjectPtr val;
    for (SQInteger i = 0; i < kKeys; i++)
      if (_table(t)->Get(SQObjectPtr(intKey(i, spread)), val)) sum += _integer(val);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_IntLookup_peer(benchmark::State &state)
{
  bool spread = state.range(0) != 0;
  Peer p;
  lua_newtable(p.L);
  fillPeer(p.L, spread);
  for (auto _ : state)
  {
    lua_Integer sum = 0;
    for (SQInteger i = 0; i < kKeys; i++)
    {
      lua_pushinteger(p.L, intKey(i, spread));
      if (lua_rawget(p.L, -2) == LUA_TNUMBER) sum += lua_tointeger(p.L, -1);
      // lua_rawget replaces the key with a value even when nothing is found, in which case it
      // pushes nil, so there is always exactly one element to pop.
      lua_pop(p.L, 1);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Creating the string object from its text belongs to the measured work here, just as
// lua_pushlstring does in fillPeerStrings().
void fillOursStrings(SQSharedState *ss, SQTable *t)
{
  const std::vector<std::string> &keys = stringKeys();
  for (SQInteger i = 0; i < kKeys; i++)
  {
    const std::string &k = keys[i];
    t->NewSlot(SQObjectPtr(SQString::Create(ss, k.data(), SQInteger(k.size()))), SQObjectPtr(i));
  }
}

void fillPeerStrings(lua_State *L)
{
  const std::vector<std::string> &keys = stringKeys();
  for (SQInteger i = 0; i < kKeys; i++)
  {
    const std::string &k = keys[i];
    lua_pushlstring(L, k.data(), k.size());
    lua_pushinteger(L, i);
    lua_rawset(L, -3);
  }
}

void BM_StringInsert_ours(benchmark::State &state)
{
  // The result is ignored: the call makes sure the keys exist before the timer starts, since
  // fillOursStrings() would otherwise build them inside the first timed stretch.
  stringKeys();
  for (auto _ : state)
  {
    state.PauseTiming();
    {
      Ours o;
      SQObjectPtr t(SQTable::Create(o.ss, 0));
      state.ResumeTiming();
      fillOursStrings(o.ss, _table(t));
      benchmark::DoNotOptimize(_table(t)->CountUsed());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StringInsert_peer(benchmark::State &state)
{
  stringKeys();
  for (auto _ : state)
  {
    state.PauseTiming();
    {
      Peer p;
      lua_newtable(p.L);
      state.ResumeTiming();
      fillPeerStrings(p.L);
      // The table has string keys only, so this length is 0; it merely serves as a value to
      // consume.
      benchmark::DoNotOptimize(lua_rawlen(p.L, -1));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// A lookup by text interns the text first (finding the existing string), as a
// script or a host call does, and then looks the table up.
void BM_StringLookup_ours(benchmark::State &state)
{
  const std::vector<std::string> &keys = stringKeys();
  Ours o;
  SQObjectPtr t(SQTable::Create(o.ss, 0));
  fillOursStrings(o.ss, _table(t));
  for (auto _ : state)
  {
    SQInteger sum = 0;
    SQObjectPtr val;
    for (SQInteger i = 0; i < kKeys; i++)
    {
      const std::string &k = keys[i];
      if (_table(t)->Get(SQObjectPtr(SQString::Create(o.ss, k.data(), SQInteger(k.size()))), val)) sum += _integer(val);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StringLookup_peer(benchmark::State &state)
{
  const std::vector<std::string> &keys = stringKeys();
  Peer p;
  lua_newtable(p.L);
  fillPeerStrings(p.L);
  for (auto _ : state)
  {
    lua_Integer sum = 0;
    for (SQInteger i = 0; i < kKeys; i++)
    {
      const std::string &k = keys[i];
      // Lua interns strings of up to 40 characters, and these keys have at most 10, so this finds
      // the string already used as the table's key.
      lua_pushlstring(p.L, k.data(), k.size());
      if (lua_rawget(p.L, -2) == LUA_TNUMBER) sum += lua_tointeger(p.L, -1);
      lua_pop(p.L, 1);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// New strings, each kept alive (ours in a host vector, Lua's in a preallocated array).
void BM_InternNew_ours(benchmark::State &state)
{
  const std::vector<std::string> &keys = stringKeys();
  for (auto _ : state)
  {
    state.PauseTiming();
    {
      Ours o;
      // Declared after o, so the references are dropped before the machine closes, and both happen
      // with the timer paused.
      std::vector<SQObjectPtr> held;
      // Keeps reallocation of the vector out of the timed loop, to match the array that the peer
      // sizes in advance.
      held.reserve(kKeys);
      state.ResumeTiming();
      for (SQInteger i = 0; i < kKeys; i++) held.emplace_back(SQString::Create(o.ss, keys[i].data(), SQInteger(keys[i].size())));
      benchmark::DoNotOptimize(held.back()._unVal.raw);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_InternNew_peer(benchmark::State &state)
{
  const std::vector<std::string> &keys = stringKeys();
  for (auto _ : state)
  {
    state.PauseTiming();
    {
      Peer p;
      lua_createtable(p.L, int(kKeys), 0);
      state.ResumeTiming();
      for (SQInteger i = 0; i < kKeys; i++)
      {
        lua_pushlstring(p.L, keys[i].data(), keys[i].size());
        // Pops the string and stores it at i + 1, since Lua's array part starts at 1. The table
        // keeps the string reachable for the collector.
        lua_rawseti(p.L, -2, i + 1);
      }
      benchmark::DoNotOptimize(lua_rawlen(p.L, -1));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Interning texts that are already present: the string table's hit path.
void BM_InternExisting_ours(benchmark::State &state)
{
  const std::vector<std::string> &keys = stringKeys();
  Ours o;
  std::vector<SQObjectPtr> held;
  held.reserve(kKeys);
  // These references last for the whole benchmark, so each Create in the timed loop meets a string
  // that already exists.
  for (SQInteger i = 0; i < kKeys; i++) held.emplace_back(SQString::Create(o.ss, keys[i].data(), SQInteger(keys[i].size())));
  for (auto _ : state)
  {
    uint64_t acc = 0;
    for (SQInteger i = 0; i < kKeys; i++)
    {
      SQObjectPtr s(SQString::Create(o.ss, keys[i].data(), SQInteger(keys[i].size())));
      // Adding up the object references gives the loop a result that depends on every string; the
      // total has no meaning of its own.
      acc += s._unVal.raw;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_InternExisting_peer(benchmark::State &state)
{
  const std::vector<std::string> &keys = stringKeys();
  Peer p;
  // This table stays at the bottom of the stack and keeps all the strings alive. Without it the
  // collector could free them, and the loop would measure new strings.
  lua_createtable(p.L, int(kKeys), 0);
  for (SQInteger i = 0; i < kKeys; i++)
  {
    lua_pushlstring(p.L, keys[i].data(), keys[i].size());
    lua_rawseti(p.L, -2, i + 1);
  }
  for (auto _ : state)
  {
    uint64_t acc = 0;
    for (SQInteger i = 0; i < kKeys; i++)
    {
      // lua_pushlstring returns the address of Lua's own copy of the text, which plays the part of
      // the reference summed in our version.
      acc += uintptr_t(lua_pushlstring(p.L, keys[i].data(), keys[i].size()));
      lua_pop(p.L, 1);
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
} // namespace

// Argument 0 runs the dense keys and 1 the spread ones, shown in the benchmark name as spread:0
// and spread:1.
BENCHMARK(BM_IntInsert_ours)->ArgName("spread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntInsert_peer)->ArgName("spread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLookup_ours)->ArgName("spread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLookup_peer)->ArgName("spread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringInsert_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringInsert_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringLookup_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringLookup_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternNew_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternNew_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternExisting_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternExisting_peer)->Unit(benchmark::kMillisecond);
