// Whole programs against Lua 5.4 running the same programs the same way: an
// iteration opens a machine, compiles the source, runs it, checks the
// integer it returns and closes the machine, so that start-up, compiling,
// running and freeing are all in the time. The programs: fib(30), a for loop
// and a while loop summing 10,000,000 integers, 3,000,000 method calls,
// 1,000,000 appends to an array, sorting 300,000 numbers with and without a
// script comparator, and building a string of 20,000 numbers.
#include <squirrel.h>

#include <benchmark/benchmark.h>

// Each PROGRAM line at the end defines and registers a pair of benchmarks that hand one constant
// Program to runOurs or runPeer. Both runners get the wanted integer from expected() before their
// timed loop, so the host's own sorting and counting cost the measurements nothing. Inside the
// loop a machine lives for exactly one iteration. A failed compile, a failed run or a wrong
// integer marks the benchmark as an error and ends the loop after the machine is closed.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

namespace
{
// One program written in both languages. The two texts must return the same integer, because both
// are checked against the same wanted value.
struct Program
{
  const char *ours, *peer;
  // Compared only when expected() does not work the value out itself; the two sort programs and
  // the string program leave it 0.
  SQInteger result;
};

// Must agree with the 300000 written inside the SORT_FILL texts, and half of it with the index the
// sort programs return. Changing it here alone makes the check compare medians of different
// sequences.
constexpr SQInteger kSortCount = 300000;

// The median of the numbers both sort programs make with the same LCG.
SQInteger sortedMedian()
{
  std::vector<SQInteger> v;
  SQInteger x = 1;
  for (SQInteger i = 0; i < kSortCount; i++)
  {
    // x stays below 2147483648, so the product stays under about 2.4e18 and fits a signed 64-bit
    // integer. Nothing wraps and the remainder is never negative, which keeps the sequence
    // identical here and in both scripts. From x = 1 the first number stored is 1103515245 + 12345
    // = 1103527590.
    x = (x * 1103515245 + 12345) % 2147483648;
    v.push_back(x);
  }
  // Puts at index 150000 the value a full sort would put there, without ordering the rest. Equal
  // numbers do no harm, since only the value is compared.
  std::nth_element(v.begin(), v.begin() + kSortCount / 2, v.end());
  return v[kSortCount / 2];
}

// The length of "0,1,2,...,19999,".
SQInteger builtLength()
{
  SQInteger n = 0;
  // Each number adds its digits and one comma: 10 + 180 + 2700 + 36000 + 50000 = 88890 digits for
  // 0 to 19999, plus 20000 commas, gives 108890.
  for (int i = 0; i < 20000; i++) n += SQInteger(std::to_string(i).size()) + 1;
  return n;
}

// Almost pure call overhead: fib(30) makes 2692537 calls, counting the outermost one.
const Program kFib = {"function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
                      "return fib(30);",
                      "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
                      "return fib(30)",
                      832040};

// The sum of 0 to 9999999 is 10000000 * 9999999 / 2 = 49999995000000, which needs integers wider
// than 32 bits.
const Program kForSum = {"local s = 0;\n"
                         "for (local i = 0; i < 10000000; i++) s += i;\n"
                         "return s;",
                         "local s = 0\n"
                         "for i = 0, 9999999 do s = s + i end\n"
                         "return s",
                         49999995000000};

// The same sum as kForSum, but the script itself tests and increments the counter. Lua's numeric
// for does both in a dedicated loop instruction, so this pair measures ordinary comparison,
// addition and jumps instead.
const Program kWhileSum = {"local s = 0, i = 0;\n"
                           "while (i < 10000000) { s += i; i++; }\n"
                           "return s;",
                           "local s, i = 0, 0\n"
                           "while i < 10000000 do s = s + i i = i + 1 end\n"
                           "return s",
                           49999995000000};

// The returned c.n reaches 3000000 only if the bare n inside add names the instance's member; Lua
// has to spell that as self.n. The loops start at 0 and at 1 but make the same number of calls.
const Program kMethods = {"class Counter { n = 0; function add(k) { n = n + k; return n; } }\n"
                          "local c = Counter();\n"
                          "for (local i = 0; i < 3000000; i++) c.add(1);\n"
                          "return c.n;",
                          "local Counter = {} Counter.__index = Counter\n"
                          "function Counter:add(k) self.n = self.n + k return self.n end\n"
                          "local c = setmetatable({n = 0}, Counter)\n"
                          "for i = 1, 3000000 do c:add(1) end\n"
                          "return c.n",
                          3000000};

// The Lua text asks for the length before every store, its usual way to append, so the table grows
// step by step in both programs.
const Program kAppend = {"local a = [];\n"
                         "for (local i = 0; i < 1000000; i++) a.append(i);\n"
                         "return a.len();",
                         "local a = {}\n"
                         "for i = 0, 999999 do a[#a + 1] = i end\n"
                         "return #a",
                         1000000};

// Literal text that the compiler joins to the start of each sort program, so it ends in a newline.
// x is advanced before it is stored, in the same order as in sortedMedian(); storing first would
// shift the sequence by one and could change the median.
#define SORT_FILL_OURS                                                                                                           \
  "local a = [], x = 1;\n"                                                                                                       \
  "for (local i = 0; i < 300000; i++) { x = (x * 1103515245 + 12345) % 2147483648; a.append(x); }\n"
#define SORT_FILL_PEER                                                                                                           \
  "local a, x = {}, 1\n"                                                                                                         \
  "for i = 1, 300000 do x = (x * 1103515245 + 12345) % 2147483648 a[i] = x end\n"

// Index 150000 counted from 0 and index 150001 counted from 1 are the same element of the sorted
// array.
const Program kSort = {SORT_FILL_OURS "a.sort();\n"
                                      "return a[150000];",
                       SORT_FILL_PEER "table.sort(a)\n"
                                      "return a[150001]",
                       0};

// The comparators follow different conventions: ours returns a signed difference, Lua's answers
// whether p comes before q. The numbers lie between 0 and 2147483647, so p - q cannot overflow.
const Program kSortCompare = {SORT_FILL_OURS "a.sort(function(p, q) { return p - q; });\n"
                                             "return a[150000];",
                              SORT_FILL_PEER "table.sort(a, function(p, q) return p < q end)\n"
                                             "return a[150001]",
                              0};

// Ours first joins the number and the comma and then appends the result to s. In Lua the chain of
// .. operators is a single concatenation of three values.
const Program kStringBuild = {"local s = \"\";\n"
                              "for (local i = 0; i < 20000; i++) s += i + \",\";\n"
                              "return s.len();",
                              "local s = \"\"\n"
                              "for i = 0, 19999 do s = s .. i .. \",\" end\n"
                              "return #s",
                              0};

// Recognises the computed cases by the address of the Program, so callers must pass the named
// constants themselves. A copy of kSort would fall through to its result of 0.
SQInteger expected(const Program &p)
{
  if (&p == &kSort || &p == &kSortCompare)
  {
    // Computed on the first request and then shared by both sort programs and both machines.
    static const SQInteger median = sortedMedian();
    return median;
  }
  if (&p == &kStringBuild)
  {
    static const SQInteger length = builtLength();
    return length;
  }
  return p.result;
}

void runOurs(benchmark::State &state, const Program &p)
{
  const SQInteger want = expected(p);
  const SQInteger len = SQInteger(strlen(p.ours));
  for (auto _ : state)
  {
    HSQUIRRELVM v = sq_open(1024);
    // No program's wanted value is negative, so -1 remains as a mark of failure when compiling or
    // calling fails, and the single test after sq_close covers every error.
    SQInteger r = -1;
    if (SQ_FAILED(sq_compilebuffer(v, p.ours, len, "program.nut", SQFalse)))
      state.SkipWithError("compile failed");
    else
    {
      // The root table becomes the environment object of the main function and is the one argument
      // that sq_call counts. The first flag asks for the return value to stay on the stack, where
      // sq_getinteger reads it at -1.
      sq_pushroottable(v);
      if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse)))
        state.SkipWithError("run failed");
      else if (SQ_FAILED(sq_getinteger(v, -1, &r)) || r != want)
        state.SkipWithError("wrong result");
    }
    // Comes before the break so that a failed iteration closes its machine too. It also makes
    // popping the closure and the result unnecessary.
    sq_close(v);
    // SkipWithError does not leave a range-based benchmark loop by itself.
    if (r != want) break;
  }
}

void runPeer(benchmark::State &state, const Program &p)
{
  const SQInteger want = expected(p);
  for (auto _ : state)
  {
    lua_State *L = luaL_newstate();
    // The programs need setmetatable and table.sort, so loading the standard libraries is part of
    // the peer's timed start-up.
    luaL_openlibs(L);
    SQInteger r = -1;
    if (luaL_loadstring(L, p.peer) != LUA_OK)
      state.SkipWithError("compile failed");
    else if (lua_pcall(L, 0, 1, 0) != LUA_OK)
      state.SkipWithError(lua_tostring(L, -1));
    else if ((r = SQInteger(lua_tointeger(L, -1))) != want)
      state.SkipWithError("wrong result");
    lua_close(L);
    if (r != want) break;
  }
}

// Case is pasted into the function names, so ProgFib gives BM_ProgFib_ours and BM_ProgFib_peer.
// The last registration has no semicolon because the line using the macro supplies it.
#define PROGRAM(Case, program)                                                                                                   \
  void BM_##Case##_ours(benchmark::State &state)                                                                                 \
  {                                                                                                                              \
    runOurs(state, program);                                                                                                     \
  }                                                                                                                              \
  void BM_##Case##_peer(benchmark::State &state)                                                                                 \
  {                                                                                                                              \
    runPeer(state, program);                                                                                                     \
  }                                                                                                                              \
  BENCHMARK(BM_##Case##_ours)->Unit(benchmark::kMillisecond);                                                                    \
  BENCHMARK(BM_##Case##_peer)->Unit(benchmark::kMillisecond)

PROGRAM(ProgFib, kFib);
PROGRAM(ProgForSum, kForSum);
PROGRAM(ProgWhileSum, kWhileSum);
PROGRAM(ProgMethods, kMethods);
PROGRAM(ProgAppend, kAppend);
PROGRAM(ProgSort, kSort);
PROGRAM(ProgSortCompare, kSortCompare);
PROGRAM(ProgStringBuild, kStringBuild);
} // namespace
