// The default delegates: conversions, string and array methods, the sort
// (its order, its failures and its depth), function calls and descriptions,
// threads, generators, classes, instances and weak references.
#include "support/sqRunSupport.h"

#include <sqArray.h>

namespace
{
// Both sides are script or output text, so a case passes only if the printed form matches exactly.
// A number must therefore carry its type prefix, as in "integer 3".
struct Case
{
  const char *src; // an expression
  const char *result;
};

// Each expression's value as a string (with its type for numbers), or
// "error: <text>".
std::string eval(SqRunTest &, HSQUIRRELVM v, const char *expr)
{
  // The expression becomes the initializer of a local, so a case that needs statements wraps them
  // in a function literal and calls it. Null is returned early as the text "null". Strings and
  // bools get no prefix, so `(65).tochar()` gives plain "A" while `"12abc".tointeger()` gives
  // "integer 12".
  std::string src = std::string("local r = ") + expr +
                    "; local t = typeof r; if (r == null) return \"null\";"
                    "return (t == \"integer\" || t == \"float\" || t == \"int64\" ? t + \" \" : \"\") + r";
  SqRun r = sq_test_run(v, src);
  // A separate prefix keeps a syntax error in a case from matching an expected "error: ..."
  // result, which stands for a failure at run time.
  if (!r.compiled) return "compile: " + r.error;
  return r.ok ? r.result : "error: " + r.error;
}
} // namespace

class SqDelegatesTest : public SqRunTest
{
protected:
  // The cases share one VM and run in order. EXPECT rather than ASSERT lets the rest run after a
  // mismatch, and the source text is printed to tell which case failed.
  void expectAll(const std::vector<Case> &cases)
  {
    for (const Case &c : cases) EXPECT_EQ(eval(*this, v, c.src), c.result) << c.src;
  }
};

// Conversions to integer cut toward zero, so -2.7 gives -2. 16777217 is 2^24 + 1, which a
// single-precision float can't hold, so the round trip loses one. `tochar` keeps the low byte: 321
// - 256 = 65, the code of "A". A bool becomes a one-character string holding byte 0, even for
// true.
TEST_F(SqDelegatesTest, NumberAndTextConversions)
{
  expectAll({
      {"true.tointeger()", "integer 1"},
      {"false.tofloat()", "float 0"},
      {"(-2.7).tointeger()", "integer -2"},
      {"(5).toint64()", "int64 5"},
      {"(-2.7).toint64()", "int64 -2"},
      {"(5L).tofloat()", "float 5"},
      {"(16777217).tofloat().tointeger()", "integer 16777216"},
      {"\"12abc\".tointeger()", "integer 12"},
      {"\"abc\".tointeger()", "error: cannot convert the string"},
      {"\"\".tofloat()", "error: cannot convert the string"},
      {"\"0x10\".tointeger()", "integer 16"},
      {"\"0x1F\".toint64()", "int64 31"},
      {"\"2.7\".tointeger()", "integer 2"},
      {"\"2.7\".toint64()", "int64 2"},
      {"\"2.5\".tofloat()", "float 2.5"},
      {"\"0xFFFFFFFFFFFFFFFF\".tointeger()", "integer -1"},
      {"(65).tochar()", "A"},
      {"(321).tochar()", "A"},
      {"(65.9).tochar()", "A"},
      {"true.tochar().len()", "integer 1"},
      {"true.tochar()[0]", "integer 0"},
      {"(1.5).tostring()", "1.5"},
      {"(7).weakref()", "integer 7"},
  });
}

// A negative index has the length added once: `slice(2, -1)` on six characters ends at 5 and gives
// "cde", while -7 becomes -1 and is refused. A start equal to the length is valid and gives "".
// The doubled backslashes leave the escapes for the script compiler, so `len` has to count an
// embedded zero byte.
TEST_F(SqDelegatesTest, StringMethods)
{
  expectAll({
      {"\"abcdef\".slice(1, 3)", "bc"},
      {"\"abcdef\".slice(-2)", "ef"},
      {"\"abcdef\".slice(2, -1)", "cde"},
      {"\"abcdef\".slice(3, 2)", "error: wrong indexes"},
      {"\"abcdef\".slice(0, 7)", "error: slice out of range"},
      {"\"abcdef\".slice(6)", ""},
      {"\"abcdef\".slice()", "abcdef"},
      {"\"abcdef\".slice(-7)", "error: slice out of range"},
      {"\"abcdef\".slice(-100, 2)", "error: slice out of range"},
      {"\"hello\".find(\"l\")", "integer 2"},
      {"\"hello\".find(\"l\", 3)", "integer 3"},
      {"\"hello\".find(\"l\", 5)", "null"},
      {"\"hello\".find(\"l\", -1)", "null"},
      {"\"hello\".find(\"z\")", "null"},
      {"\"hello\".find(\"\")", "integer 0"},
      {"\"\".find(\"\")", "null"},
      {"\"MiXeD 1\\xe9\".tolower()", "mixed 1\xe9"},
      {"\"MiXeD\".toupper()", "MIXED"},
      {"\"abc\".len()", "integer 3"},
      {"\"a\\0b\".len()", "integer 3"},
  });
}

// Inserting at the length appends, and one past it fails. `remove` hands back the element, hence 2
// * 10 + 2 = 22. Extending an array with itself must add just the two original elements, so 2 + 2
// + 1 + 1 = 6. For `slice(-10)` on three elements the start is -7, which gives seven nulls
// followed by 1, 2, 3. Strings refuse the same start.
TEST_F(SqDelegatesTest, ArrayMethods)
{
  expectAll({
      {"[1, 2, 3].top()", "integer 3"},
      {"[].top()", "error: top() on a empty array"},
      {"[].pop()", "error: empty array"},
      {"(function() { local a = [1, 2, 3]; a.insert(3, 4); return a.top() })()", "integer 4"},
      {"(function() { local a = [1, 2, 3]; a.insert(0, 0); return a[0] + a[1] })()", "integer 1"},
      {"[1, 2, 3].insert(4, 0)", "error: index out of range"},
      {"[1, 2, 3].remove(3)", "error: idx out of range"},
      {"[1, 2, 3].remove(-1)", "error: idx out of range"},
      {"(function() { local a = [1, 2, 3]; return a.remove(1) * 10 + a.len() })()", "integer 22"},
      {"(function() { local a = [1]; a.resize(3, \"x\"); return a[2] + a.len() })()", "x3"},
      {"(function() { local a = [1, 2, 3]; a.resize(1); return a.len() })()", "integer 1"},
      {"[1].resize(-1)", "error: negative size"},
      {"(function() { local a = [1, 2]; a.extend(a); a.push(5); a.append(6); return a.len() })()", "integer 6"},
      {"(function() { local a = [1, 2, 3]; a.reverse(); return a[0] * 100 + a[2] })()", "integer 301"},
      {"[1, 2, 3, 4].slice(1, 3).len()", "integer 2"},
      {"[1, 2, 3, 4].slice(-1)[0]", "integer 4"},
      // A start still before the first element after adding the length: nulls.
      {"(function() { local a = [1, 2, 3].slice(-10); local n = 0; foreach (x in a) if (x == null) n++; "
       "return a.len() + \" \" + n + \" \" + a[7] + a[9] })()",
       "10 7 13"},
      {"[1, 2, 3].slice(-5, 1).len()", "integer 3"},
      {"[1, 2, 3].slice(-5, -4)[0]", "null"},
      {"[1, 2, 3].slice(-5, -6)", "error: wrong indexes"},
      {"\"abc\".slice(-10)", "error: slice out of range"},
      {"[1, 2, 3].slice(2, 1)", "error: wrong indexes"},
      {"(function() { local a = [1, 2]; a.clear(); return a.len() })()", "integer 0"},
      {"(function() { local t = {}; local a = [t.weakref()]; return typeof a.slice(0)[0] })()", "table"},
  });
}

// The comparator's sign gives the order, so `b - a` sorts downward. An empty array must never
// reach the comparator, or "called" would show up as an error. A thrown string passes through
// unchanged, while a thrown table or a result that is no number becomes "compare func failed". A
// comparator that is never consistent, or that shrinks the array, must end in an error and not in
// an access outside it.
TEST_F(SqDelegatesTest, SortOrdersAndFails)
{
  expectAll({
      {"(function() { local n = 0; [].sort(function(a, b) : (n) { throw \"called\" }); return \"none\" })()", "none"},
      {"(function() { local a = [3, 1, 2]; a.sort(); return a[0] + \",\" + a[1] + \",\" + a[2] })()", "1,2,3"},
      {"(function() { local a = [3, 1, 2, 5, 4]; a.sort(function(a, b) { return b - a }); "
       "return a[0] + \",\" + a[1] + \",\" + a[4] })()",
       "5,4,1"},
      {"(function() { local a = [\"b\", \"c\", \"a\"]; a.sort(); return a[0] + a[1] + a[2] })()", "abc"},
      {"(function() { local a = [2.5, 1, 3L]; a.sort(); return a[0] + \" \" + a[2] })()", "1 3"},
      {"[1, 2, 3].sort(function(a, b) { return 1 })", "error: Invalid qsort, probably compare function defect"},
      {"[1, \"a\"].sort()", "error: comparsion between 'a' and '1'"},
      {"[1, 2].sort(function(a, b) { throw \"bad compare\" })", "error: bad compare"},
      {"[1, 2].sort(function(a, b) { throw {} })", "error: compare func failed"},
      {"[1, 2].sort(function(a, b) { return \"x\" })", "error: compare func failed"},
      {"(function() { local a = [3, 2, 1]; a.sort(function(x, y) : (a) { a.pop(); return x - y }); return 0 })()",
       "error: array resized during sort"},
  });
}

TEST_F(SqDelegatesTest, SortedAndReversedMillionsStayFlat)
{
  // Ordered input is where a first-element pivot degenerates: quadratic time
  // and, with recursion, a native stack as deep as the array is long.
  const SQInteger n = 1000000;
  // Fills an array through `value`, sorts it with the script's own `sort` method and checks the
  // result. The check expects element i to equal i, so `value` must produce each number from 0 to
  // n - 1 exactly once.
  auto sorted = [&](SQInteger (*value)(SQInteger, SQInteger))
  {
    SQArray *a = SQArray::Create(ss, n);
    // This reference keeps the array alive after the VM stack is cleared, since the raw pointer
    // `a` is read again in the check below.
    SQObjectPtr hold(a);
    for (SQInteger i = 0; i < n; i++) a->_values[SQUnsignedInteger(i)] = value(i, n);
    // Stack steps: the array, then the key "sort", which `sq_get` replaces with the method. The
    // array is pushed again as `this`, the one argument that `sq_call` counts.
    sq_pushobject(v, hold);
    sq_pushstring(v, "sort", -1);
    EXPECT_EQ(SQ_OK, sq_get(v, -2));
    sq_push(v, -2);
    EXPECT_EQ(SQ_OK, sq_call(v, 1, SQFalse, SQFalse));
    // Drops the array and the method still on the stack, so the next ordering starts from an empty
    // one.
    sq_settop(v, 0);
    // A plain comparison with early return, because an EXPECT for each of a million elements would
    // flood the log on failure.
    for (SQInteger i = 0; i < n; i++)
      if (_integer(a->_values[SQUnsignedInteger(i)]) != i) return false;
    return true;
  };
  EXPECT_TRUE(sorted([](SQInteger i, SQInteger) { return i; }));
  // Strictly descending input: index 0 gets 999999 and the last index gets 0.
  EXPECT_TRUE(sorted([](SQInteger i, SQInteger k) { return k - 1 - i; }));
  // A rotation: the largest first, then the rest ascending.
  EXPECT_TRUE(sorted([](SQInteger i, SQInteger k) { return i == 0 ? k - 1 : i - 1; }));
  // With a compare function, and with many equal keys.
  SqRun r = run("local n = 20000, a = array(n);\n"
                "for (local i = 0; i < n; i++) a[i] = i % 3 == 0 ? i : n - i;\n"
                "a.sort(function(x, y) { return x - y });\n"
                "for (local i = 1; i < n; i++) if (a[i - 1] > a[i]) return \"unsorted\";\n"
                "local c = array(n, 7); c.sort(); return \"ok\"");
  // The mixed fill holds duplicates too: a[3] is 3, and a[19997] is 20000 - 19997 = 3. For the
  // array of equal sevens the order proves nothing, so that part only shows that the sort finishes
  // without an error.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result, "ok");
}

// The raw methods look at the table itself and skip its delegate, so "b" is found by neither
// `rawin` nor `rawget`. `rawdelete` returns the removed value, giving 5 * 10 + 0 = 50, or null for
// a missing key. `instance()` must not run the constructor, whose throw would surface as an error.
// In the last case nothing else holds the table, so its weak reference yields null.
TEST_F(SqDelegatesTest, TablesClassesInstancesAndWeakReferences)
{
  expectAll({
      {"{a = 1}.len()", "integer 1"},
      {"{a = 1}.rawin(\"a\")", "true"},
      {"{a = 1}.rawin(\"b\")", "false"},
      {"(delegate {b = 2} : {a = 1}).rawin(\"b\")", "false"},
      {"(delegate {b = 2} : {a = 1}).rawget(\"b\")", "error: the index doesn't exist"},
      {"(function() { local t = {}; t.rawset(\"k\", 5); return t.rawget(\"k\") })()", "integer 5"},
      {"{}.rawset(null, 1)", "error: null key"},
      {"(function() { local t = {k = 5}; return t.rawdelete(\"k\") * 10 + t.len() })()", "integer 50"},
      {"{}.rawdelete(\"k\")", "null"},
      {"(function() { local t = {a = 1, b = 2}; t.clear(); return t.len() })()", "integer 0"},
      {"(function() { class C { x = 1 } return C.rawin(\"x\") + \" \" + C.rawin(\"y\") })()", "true false"},
      {"(function() { class C { x = 1 } return C().rawin(\"x\") })()", "true"},
      {"(function() { class C { </ a = 1 /> x = 1 } return C.getattributes(\"x\").a })()", "integer 1"},
      {"(function() { class C { x = 1 } local old = C.setattributes(\"x\", 5); return (old == null) + \" \" + "
       "C.getattributes(\"x\") })()",
       "true 5"},
      {"(function() { class C { x = 1 } return C.getattributes(\"y\") })()", "error: wrong index"},
      {"(function() { class C { constructor() { throw \"ran\" } } return typeof C.instance() })()", "instance"},
      {"(function() { class C {} local c = C(); return c.getclass() == C })()", "true"},
      {"(function() { local t = {}; local w = t.weakref(); return (w.ref() == t) + \" \" + typeof w })()", "true weakref"},
      {"(function() { local w = {}.weakref(); return w.ref() })()", "null"},
  });
}

// The first argument of `call`, or the first array element for `acall`, becomes `this`: 1 + 2 + 3
// = 6. `bindenv` doesn't keep its environment alive, so a table with no other owner reads as null
// inside the function. The parameter list starts with "this", so a function of two parameters
// reports three, and a variadic one ends with "...".
TEST_F(SqDelegatesTest, FunctionCallsAndDescriptions)
{
  expectAll({
      {"(function(a) { return this.k + a }).call({k = 1}, 2)", "integer 3"},
      {"(function(a, b) { return this.k + a + b }).acall([{k = 1}, 2, 3])", "integer 6"},
      {"(function() { throw \"p\" }).pcall(null)", "error: p"},
      {"(function(a) { return a }).pacall([null, 9])", "integer 9"},
      {"(function() { local t = {k = 4}; return (function() { return this.k }).bindenv(t)() })()", "integer 4"},
      {"(function() { return this }).bindenv({})()", "null"},
      {"(function() {}).bindenv(1)", "error: parameter 1 has an invalid type 'integer' ; expected: 'table|class|instance'"},
      {"print.getinfos().native", "true"},
      {"print.getinfos().name", "print"},
      {"print.getinfos().paramscheck", "integer 2"},
      {"print.getinfos().typecheck", "null"},
      {"\"\".len.getinfos().typecheck.len() + \" \" + \"\".len.getinfos().typecheck[0]", "1 16"},
      {"(function() { function f(a, b) {} local i = f.getinfos(); local p = i.parameters;"
       "return i.native + \" \" + i.name + \" \" + p[0] + p[1] + p[2] + \" \" + p.len() + \" \" + i.varargs + \" \" + i.src })()",
       "false f thisab 3 false test.nut"},
      {"(function() { local g = function(...) {}; local p = g.getinfos().parameters; return p.len() + p[0] + p[1] + "
       "g.getinfos().varargs })()",
       "2this...true"},
  });
  // The error handler sees what call raises, not what pcall does.
  EXPECT_TRUE(run("seterrorhandler(function(e) { ::seen <- e })").ok);
  // The handler and the `seen` slot outlive a single run, so this run raises the error and a later
  // one reads what was recorded. The failure of this run is expected and its result is ignored.
  run("::seen <- null; (function() { throw \"c\" }).call(null)");
  EXPECT_EQ(run("return ::seen").result, "c");
  // The slot is set back to null first. Otherwise the "c" recorded above would remain and hide
  // whether `pcall` reached the handler.
  run("::seen <- null; (function() { throw \"p\" }).pcall(null)");
  EXPECT_EQ(run("return ::seen == null").result, "true");
}

// Calling a generator function only creates it in the suspended state. The first resume reaches
// the yield and the second runs off the end, which leaves it dead. In the long thread case,
// call(10) suspends with 11, wakeup(5) makes b = 5 and returns 10 + 5 = 15, and call(1) restarts
// the body and suspends with 2. Errors thrown inside a thread reach whoever called or woke it.
TEST_F(SqDelegatesTest, GeneratorsAndThreads)
{
  expectAll({
      {"(function() { function g() { yield 1 } local x = g(); local s = x.getstatus(); resume x; resume x;"
       "return s + \" \" + x.getstatus() })()",
       "suspended dead"},
      {"(function() { local t = newthread(function(k) { return k * 2 }); return t.call(1) + t.call(2) })()", "integer 6"},
      {"newthread(function() {}).wakeup()", "error: cannot wakeup a idle thread"},
      {"newthread(function() {}).getstatus()", "idle"},
      // A thread that suspends hands out the suspend value, is woken with a
      // value, and can be called again afterwards.
      {"(function() { local t = newthread(function(a) { local b = suspend(a + 1); return a + b });"
       "local first = t.call(10); local st = t.getstatus(); local done = t.wakeup(5);"
       "return first + \" \" + st + \" \" + done + \" \" + t.getstatus() + \" \" + t.call(1) })()",
       "11 suspended 15 idle 2"},
      {"(function() { local t = newthread(function() { suspend(0) }); t.call(); return t.call() })()",
       "error: cannot call a suspended thread"},
      {"newthread(function() { throw \"in thread\" }).call()", "error: in thread"},
      {"(function() { local t = newthread(function() { suspend(1); throw \"late\" }); t.call(); return t.wakeup() })()",
       "error: late"},
  });
}
