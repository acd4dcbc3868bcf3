// The status poll a launcher script makes from "scriptWorkCycle": status,
// progress, completion, error, four speeds and three seed counts read through
// the launcher's natives while a thread publishes the content driver's values
// 100 times a second, as the downloader's callbacks do. The peer is Lua 5.4
// calling the same natives bound with lua_pushcclosure.
//
// Counters: us_per_poll, and lock_wait_p99_us, the 99th percentile of the
// publisher's wait for the driver's lock, which every poll takes.
#include "nativeDispatch.h"
#include "natives.h"
#include "scriptMachine.h"

#include <app.h>
#include <downlProject.h>

#include <bindSquirrel/sqScriptManagement.h>
#include <sqplus/squirrelVM.h>

#include <benchmark/benchmark.h>

// Times a batch of 1000 status polls in Squirrel and in Lua against one shared source of changing
// values. Each benchmark creates a Publisher, which installs its own project as
// app::downloader_project and updates it from a thread, then binds the getters and hands a
// precompiled script to measure(). measure() runs that script once per iteration and then asks the
// Publisher for its lock waits, which also ends the thread. The Publisher is declared before the
// script machine, so the project outlives the scripts that read it.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string.h>
#include <thread>
#include <vector>

namespace
{
// Must equal the loop count written out in both scripts, because measure() divides by it.
constexpr int POLLS = 1000;

const char SQ_POLL[] = "local n = 0\n"
                       "for (local i = 0; i < 1000; i++) {\n"
                       "  local s = get_status(), p = get_progress(), c = get_complete(), e = get_error()\n"
                       "  local a = get_down_speed_total(), b = get_down_speed_p2p(), h = get_down_speed_http()\n"
                       "  local u = get_up_speed_total(), ps = get_p2p_seeds(), hs = get_http_seeds(), t = get_seeds_total()\n"
                       "  if (c) n++\n"
                       "}\n"
                       "return n\n";
// Makes the same eleven calls as the Squirrel loop; Lua's upper bound is inclusive, so 1 to 1000
// is also 1000 polls.
const char LUA_POLL[] = "local n = 0\n"
                        "for i = 1, 1000 do\n"
                        "  local s, p, c, e = get_status(), get_progress(), get_complete(), get_error()\n"
                        "  local a, b, h = get_down_speed_total(), get_down_speed_p2p(), get_down_speed_http()\n"
                        "  local u, ps, hs, t = get_up_speed_total(), get_p2p_seeds(), get_http_seeds(), get_seeds_total()\n"
                        "  if c then n = n + 1 end\n"
                        "end\n"
                        "return n\n";

// One table feeds both machines, so they bind the same string getters under the same names.
// Progress and completion are bound separately because they return int and bool.
struct Text
{
  const char *name;
  const char *(*fn)();
};
const Text TEXTS[] = {{"get_status", natives::getStatus},
                      {"get_error", natives::getError},
                      {"get_down_speed_total", natives::getDownSpeedTotal},
                      {"get_down_speed_p2p", natives::getDownSpeedP2p},
                      {"get_down_speed_http", natives::getDownSpeedHttp},
                      {"get_up_speed_total", natives::getUpSpeedTotal},
                      {"get_p2p_seeds", natives::getP2pSeeds},
                      {"get_http_seeds", natives::getHttpSeeds},
                      {"get_seeds_total", natives::getSeedsTotal}};

// The content driver with a thread that publishes its values every 10 ms.
struct Publisher
{
  Publisher()
  {
    // Set before the thread starts and before a script runs.
    app::downloader_project = &dp;
    thread = std::thread(
        [this]
        {
          Kovala2DownloaderNetStatus s = {};
          for (int i = 0; !stop; i++)
          {
            // The remainder is taken before the addition: i = 0 gives 1000, i = 1 gives 1997, and
            // the value stays below 3001000.
            s.p2pDownloadSpeed = 1000 + i * 997 % 3000000;
            s.httpDownloadSpeed = 500 + i * 613 % 2000000;
            s.uploadSpeed = i * 311 % 100000;
            s.p2pPeers = i % 7;
            s.httpPeers = i % 3;
            const auto start = std::chrono::steady_clock::now();
            // Taken and released only to time the wait; the setters that follow stay outside the
            // measured span.
            dp.section.lock();
            const auto end = std::chrono::steady_clock::now();
            dp.section.unlock();
            waits.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            dp.setNetStatus(&s);
            dp.setProgress(i % 101);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        });
  }
  ~Publisher()
  {
    // The thread uses dp and waits, so it has to be joined before the members are destroyed.
    finish();
    app::downloader_project = nullptr;
  }
  void finish()
  {
    // The thread tests the flag once per round, so the join can last for the rest of a sleep. A
    // second call finds nothing to join, which lets both p99() and the destructor call this.
    stop = true;
    if (thread.joinable()) thread.join();
  }
  // Ends publishing first: waits has no lock of its own and may be sorted only once its writer has
  // been joined. With 250 samples the index is 250 * 99 / 100 = 247.
  double p99()
  {
    finish();
    if (waits.empty()) return 0;
    std::sort(waits.begin(), waits.end());
    return waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
  }
  DownloaderProject dp;
  std::atomic<bool> stop{false};
  std::vector<double> waits;
  std::thread thread;
};

// Runs `step` once per iteration and reports the counters.
template<typename F> void measure(benchmark::State &state, Publisher &pub, F step)
{
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!step())
    {
      state.SkipWithError("run failed");
      break;
    }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  // One iteration is a whole script run, so 5000 us over 2 iterations gives 5000 / (2 * 1000) =
  // 2.5 us per poll.
  if (state.iterations() > 0) state.counters["us_per_poll"] = us / (double(state.iterations()) * POLLS);
  // Read after the elapsed time is taken, since p99() stops the publisher and may wait for it.
  state.counters["lock_wait_p99_us"] = pub.p99();
}

void BM_StatusPoll_ours(benchmark::State &state)
{
  Publisher pub;
  pub.dp.setStatus("Downloading");
  bindsquirrel::init_vm();
  for (const Text &t : TEXTS) natives::bind(t.name, t.fn);
  natives::bind("get_progress", natives::getProgress);
  natives::bind("get_complete", natives::getComplete);
  SquirrelObject poll;
  if (!SquirrelVM::CompileBuffer(SQ_POLL, SQInteger(strlen(SQ_POLL)), "poll.nut", poll))
    state.SkipWithError("compile failed");
  else
    measure(state, pub, [&] { return SquirrelVM::RunScript(poll); });
  // The compiled script is released while its machine still exists.
  poll.Reset();
  script::shutdown();
}

int lua_text(lua_State *L)
{
  const char *(*f)() = (const char *(*)())lua_touserdata(L, lua_upvalueindex(1));
  // Lua makes its own copy of the string, so the getter's buffer need not outlast this call.
  lua_pushstring(L, f());
  return 1;
}
// Every getter reads its function from its upvalue, as the launcher's
// closures do from theirs.
int lua_progress(lua_State *L)
{
  int (*f)() = (int (*)())lua_touserdata(L, lua_upvalueindex(1));
  lua_pushinteger(L, f());
  return 1;
}
int lua_complete(lua_State *L)
{
  bool (*f)() = (bool (*)())lua_touserdata(L, lua_upvalueindex(1));
  lua_pushboolean(L, f());
  return 1;
}

void BM_StatusPoll_peer(benchmark::State &state)
{
  Publisher pub;
  pub.dp.setStatus("Downloading");
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  for (const Text &t : TEXTS)
  {
    lua_pushlightuserdata(L, (void *)t.fn);
    lua_pushcclosure(L, lua_text, 1);
    lua_setglobal(L, t.name);
  }
  lua_pushlightuserdata(L, (void *)natives::getProgress);
  lua_pushcclosure(L, lua_progress, 1);
  lua_setglobal(L, "get_progress");
  lua_pushlightuserdata(L, (void *)natives::getComplete);
  lua_pushcclosure(L, lua_complete, 1);
  lua_setglobal(L, "get_complete");
  if (luaL_loadbuffer(L, LUA_POLL, strlen(LUA_POLL), "poll") != LUA_OK)
    state.SkipWithError("compile failed");
  else
  {
    // lua_pcall removes the function it calls from the stack, so the compiled chunk is kept in the
    // registry and pushed again for each run.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    measure(state, pub,
            [&]
            {
              lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
              const bool ok = lua_pcall(L, 0, 1, 0) == LUA_OK;
              // Drops the one value left by the call, the count or the error message, so the stack
              // does not grow over the iterations.
              lua_pop(L, 1);
              return ok;
            });
  }
  lua_close(L);
}
} // namespace

// The reported time is for 1000 polls; us_per_poll carries the cost of one.
BENCHMARK(BM_StatusPoll_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusPoll_peer)->Unit(benchmark::kMicrosecond);
