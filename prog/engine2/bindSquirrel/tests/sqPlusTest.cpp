// The binding kit: typed functions and methods with their argument checks,
// exceptions of bound functions as script errors, classes, copies, members
// and handles.
#include "bindTestEnv.h"

#include <sqplus/squirrelFunction.h>

#include <math/point3.h>

namespace
{
// Plain functions, a small class and a bare Point3 serve as binding targets. The kit derives
// argument checks and result conversion from each C++ signature, so every signature here stands
// for a conversion of its own; changing a parameter type changes what the rows test.
int add(int a, int b)
{
  return a + b;
}
const char *pick(bool which, const char *a, const char *b)
{
  return which ? a : b;
}
float half(float x)
{
  return x / 2;
}
// Takes a full 64-bit integer, in contrast to add, whose int parameters refuse 5000000000.
int64_t wide(int64_t x)
{
  return x + 1;
}
void fails(const char *msg)
{
  // The exception leaves native code through the kit, which must turn it into a script error
  // before it reaches the machine's frames.
  throw SquirrelError(msg);
}

struct Counter
{
  int n = 0;
  // Changes the object, so repeated calls show whether scripts reach the same record; get is const
  // and covers the other kind of method pointer.
  int inc(int by) { return n += by; }
  int get() const { return n; }
};

float length_of(const Point3 &p)
{
  return p.length();
}
// Returning by value means the kit has to make a script instance, which it can do only for a type
// that has a registered class.
Point3 doubled(const Point3 &p)
{
  return p * 2;
}

struct Kit : ScriptEnv
{
  void SetUp() override
  {
    ScriptEnv::SetUp();
    SquirrelObject root = SquirrelVM::GetRootTable();
    SqPlus::Register(root, add, "add");
    SqPlus::Register(root, pick, "pick");
    SqPlus::Register(root, half, "half");
    SqPlus::Register(root, wide, "wide");
    SqPlus::Register(root, fails, "fails");
    SqPlus::Register(root, length_of, "length_of");
    SqPlus::Register(root, doubled, "doubled");

    SquirrelObject counter;
    // Fills the handle that the method registrations below need. A fatal failure in SetUp makes
    // gtest skip the test body.
    ASSERT_TRUE(SqPlus::CreateClass<Counter>(vm, counter, "Counter"));
    SqPlus::RegisterMethod(counter, &Counter::inc, "inc");
    SqPlus::RegisterMethod(counter, &Counter::get, "get");

    SquirrelObject p3;
    ASSERT_TRUE(SqPlus::CreateClass<Point3>(vm, p3, "P3"));
    // Members are described by type and byte offset, so scripts read and write the C++ field
    // directly. Just these three are registered and no operators, unlike the full Point3 of the
    // math classes.
    SqPlus::RegisterMemberFloat(p3, SqPlus::ClassType<Point3>::type(), "x", offsetof(Point3, x));
    SqPlus::RegisterMemberFloat(p3, SqPlus::ClassType<Point3>::type(), "y", offsetof(Point3, y));
    SqPlus::RegisterMemberFloat(p3, SqPlus::ClassType<Point3>::type(), "z", offsetof(Point3, z));
  }
};
} // namespace

TEST_F(Kit, TypedArgumentsAndResults)
{
  // An int argument drops the fraction, so 2.9 + 3 gives 5, and it refuses values that do not fit
  // instead of cutting them. A bool accepts null and 0 as false but no string, while a float
  // refuses null. In the doubled row p is (1, 0, 2) and q is (2, 0, 4), so 2 + 40 + 100 = 142 also
  // shows that p was not altered. The uncaught errors come back from run with "error: " in front.
  struct Case
  {
    const char *code, *expected;
  } cases[] = {
      {"return add(2, 3)", "5"},
      {"return add(2.9, 3)", "5"},
      {"return add(2L, 3)", "5"},
      {"return pick(true, \"a\", \"b\")", "a"},
      {"return pick(null, \"a\", \"b\")", "b"},
      {"return pick(0, \"a\", \"b\")", "b"},
      {"return half(3)", "1.5"},
      {"return wide(4294967296)", "4294967297"},
      {"return add(\"2\", 3)", "error: Incorrect function argument"},
      {"return pick(\"x\", \"a\", \"b\")", "error: Incorrect function argument"},
      {"return pick(true, 1, \"b\")", "error: Incorrect function argument"},
      {"return half(null)", "error: Incorrect function argument"},
      {"return add(5000000000, 1)", "error: integer argument out of range"},
      {"return length_of(P3())", "0"},
      {"return length_of({})", "error: Incorrect function argument"},
      {"local p = P3(); p.x = 3; p.y = 4; return length_of(p)", "5"},
      {"local p = P3(); p.x = 1; p.z = 2; local q = doubled(p); return q.x + q.z * 10 + p.x * 100", "142"},
      // A bound function keeps its target in a copy bound to an environment.
      {"return add.bindenv({})(2, 3)", "5"},
      {"local c = Counter(); return c.inc.bindenv(c)(2) + c.get()", "4"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(Kit, ResultsTakeTheClassRegisteredLast)
{
  EXPECT_EQ(run("return doubled(P3()) instanceof P3"), "true");
  SquirrelObject again;
  // Registers the same C++ type under a second name. Results made from then on belong to Q3 and
  // are no longer instances of P3.
  ASSERT_TRUE(SqPlus::CreateClass<Point3>(vm, again, "Q3"));
  EXPECT_EQ(run("return (doubled(P3()) instanceof Q3) + \"/\" + (doubled(P3()) instanceof P3)"), "true/false");
}

TEST_F(Kit, MembersOfARecord)
{
  EXPECT_EQ(run("local p = P3(); p.x = 2; return p.x"), "2");
  // A string or bool written to a float member stores 0 without an error, but an array is refused
  // further down.
  EXPECT_EQ(run("local p = P3(); p.x = \"a\"; return p.x"), "0");
  EXPECT_EQ(run("local p = P3(); p.x = 5; p.x = true; return p.x"), "0");
  EXPECT_EQ(run("local p = P3(); return (\"y\" in p) + \"/\" + (\"w\" in p)"), "true/false");
  // The machine treats a failed _get as a missing member.
  EXPECT_EQ(run("local p = P3(); try { return p.w } catch (e) { return e }"), "the index 'w' does not exist");
  EXPECT_EQ(run("local p = P3(); try { p.x = [] } catch (e) { return \"refused\" }"), "refused");
  // A clone carries no record: reading through it is refused, not a wild read.
  EXPECT_EQ(run("local p = clone P3(); try { return length_of(p) } catch (e) { return e }"), "Incorrect function argument");
  EXPECT_EQ(run("local p = clone P3(); try { p.y = 1 } catch (e) { return \"refused\" }"), "refused");
}

TEST_F(Kit, MethodsNeedTheirInstance)
{
  EXPECT_EQ(run("local c = Counter(); c.inc(2); c.inc(3); return c.get()"), "5");
  EXPECT_EQ(run("local c = Counter(); return c.inc(\"x\")"), "error: Incorrect function argument");
  EXPECT_EQ(run("local c = Counter(); try { return c.get.call(P3()) } catch (e) { return e }"),
            "GetInstance: Invalid argument type");
  // The default constructor fills only a record of its own class.
  EXPECT_EQ(run("try { P3.constructor.call(Counter()) } catch (e) { return e }"), "GetInstance: Invalid argument type");
  // Running the default constructor again on an instance that already has its record leaves the
  // contents alone, so the count stays 4.
  EXPECT_EQ(run("local c = Counter(); c.inc(4); c.constructor(); return c.get()"), "4");
}

TEST_F(Kit, ThrownErrorsBecomeCatchableScriptErrors)
{
  // Far more calls than the machine's native depth allows: each failed call
  // must give its frame and depth back.
  EXPECT_EQ(run("local n = 0\n"
                "for (local i = 0; i < 300; i++) try { fails(\"boom\") } catch (e) { if (e == \"boom\") n++ }\n"
                "return n"),
            "300");
  // A failure deep inside nested script calls unwinds to the script's own try.
  EXPECT_EQ(run("function inner(d) { if (d == 0) fails(\"deep\"); return inner(d - 1) }\n"
                "try { inner(20) } catch (e) { return e + \"|\" + add(1, 1) }"),
            "deep|2");
  // Uncaught, it fails the host's call with the message.
  EXPECT_EQ(run("fails(\"out\")"), "error: out");
  // Failed calls, caught or not, must leave nothing behind on the stack.
  EXPECT_EQ(sq_gettop(vm), 0);
}

TEST_F(Kit, InstancesAndHandles)
{
  Counter c;
  c.n = 7;
  // Wraps an existing C++ object, and the null release hook means the script instance does not
  // free it; c lives on this function's stack.
  ASSERT_TRUE(SqPlus::CreateNativeClassInstance(vm, "Counter", &c, nullptr));
  SquirrelObject inst;
  inst.AttachToStackObject(-1);
  sq_poptop(vm);
  SquirrelObject root = SquirrelVM::GetRootTable();
  ASSERT_TRUE(root.SetValue("host", inst));
  EXPECT_EQ(run("host.inc(1); return host.get()"), "8");
  // The script's inc(1) changed the C++ object itself: 7 became 8.
  EXPECT_EQ(c.n, 8);
  // An unknown class name makes the call fail, and it must push nothing, as the stack check after
  // it confirms.
  EXPECT_FALSE(SqPlus::CreateNativeClassInstance(vm, "NoSuchClass", &c, nullptr));
  EXPECT_EQ(sq_gettop(vm), 0);

  SquirrelObject arr = SquirrelVM::CreateArray();
  arr.ArrayAppend("a");
  arr.ArrayAppend(inst);
  EXPECT_EQ(arr.Len(), 2);
  // The cast selects the index overload, because a literal 0 could also convert to a null string
  // pointer.
  EXPECT_STREQ(arr.GetValue(SQInteger(0)).ToString(), "a");
  SquirrelObject t = SquirrelVM::CreateTable();
  t.SetValue("k", SQInteger(4));
  t.SetValue("s", "text");
  int n = 0;
  SquirrelObject key, val;
  for (t.BeginIteration(); t.Next(key, val);) n++;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(t.GetValue("k").ToInteger(), 4);
  EXPECT_TRUE(t.GetValue("missing").IsNull());
  root.SetValue("host", SquirrelObject());
}

TEST_F(Kit, AKeptFunctionHoldsItsFunctionAndEnvironment)
{
  // The weak references watch both objects without keeping them alive. Reading such a slot gives
  // the object, or null once it is gone.
  ASSERT_EQ(run("::env <- {name = \"e\"}; ::fn <- function() { return name; };"
                "::wenv <- ::env.weakref(); ::wfn <- ::fn.weakref(); return 0"),
            "0");
  SquirrelObject root = SquirrelVM::GetRootTable();
  SqPlus::SquirrelFunction<void> kept(vm, root.GetValue("env"), root.GetValue("fn"));
  EXPECT_FALSE(kept.IsNull());
  // With both globals deleted, only kept still holds the function and its environment.
  EXPECT_EQ(run("delete ::env; delete ::fn; return (wenv != null) + \",\" + (wfn != null)"), "true,true");
  SqPlus::SquirrelFunction<void> copy = kept;
  kept.Reset();
  EXPECT_TRUE(kept.IsNull());
  EXPECT_EQ(run("return (wenv != null) + \",\" + (wfn != null)"), "true,true") << "the copy holds them";
  copy.Reset();
  // Resetting the last holder frees both, so a leaked reference in the copy or in Reset would show
  // here.
  EXPECT_EQ(run("return (wenv == null) + \",\" + (wfn == null)"), "true,true");
}

TEST(KitLifetime, HandlesOutlivingTheMachineReleaseNothing)
{
  // Declared before the machine is opened so that the handle is still there after the close. This
  // is a plain TEST because it has to open and close the machine itself.
  SquirrelObject kept;
  bindsquirrel::init_vm();
  kept = SquirrelVM::CreateTable();
  kept.SetValue("a", SQInteger(1));
  bindsquirrel::close_vm();
  kept.Reset(); // would touch the closed machine without the generation check
  EXPECT_TRUE(kept.IsNull());
}
