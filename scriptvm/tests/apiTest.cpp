// The C interface as a host uses it: value readers and their edge cases,
// handles, the failure of every slot and object function with its message
// and the stack it leaves, the array shrink rule, iteration, classes and type
// tags, parameter masks, closures and environments, calls and generators.
#include "support/sqRunSupport.h"

#include <sqArray.h>
#include <sqClass.h>
#include <sqClosure.h>
#include <sqTable.h>

#include <functional>
#include <string>

namespace
{
// Reads the field directly instead of calling sq_getlasterror, which would push the error onto the
// stack and disturb the top counts the tests check.
std::string lastError(HSQUIRRELVM v)
{
  return sq_type(v->lastError) == OT_STRING ? _stringval(v->lastError) : "<not a string>";
}

// Gives back the preset -12345 when the value is not numeric, so a caller can tell that the top
// holds something else. A float is cut to an integer, as in ValueReaders, so this does not prove
// the type.
SQInteger intAt(HSQUIRRELVM v, SQInteger idx)
{
  SQInteger i = -12345;
  sq_getinteger(v, idx, &i);
  return i;
}

// Converts nothing: an integer such as 5 gives the placeholder text, so comparing the result also
// checks the type. The characters are copied into a std::string, which stays valid after the value
// is popped.
std::string strAt(HSQUIRRELVM v, SQInteger idx)
{
  const SQChar *s = nullptr;
  return SQ_SUCCEEDED(sq_getstring(v, idx, &s)) ? s : "<not a string>";
}

// Compiles and runs `src`, leaving its result on the stack.
void pushResultOf(HSQUIRRELVM v, const char *src)
{
  // A failed ASSERT returns from this helper alone, not from the test that called it, so the
  // caller would go on without a result on the stack.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, SQInteger(strlen(src)), "api.nut", SQFalse))) << lastError(v);
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse))) << lastError(v);
  // sq_call takes its arguments off but leaves the closure under the result. Removing index -2
  // drops the closure, so callers find just the result on top.
  sq_remove(v, -2);
}

// The count includes `this`, so a script call f(1) yields 2. Returning 1 tells the VM that the top
// value is the result.
SQInteger native_argc(HSQUIRRELVM v)
{
  sq_pushinteger(v, sq_gettop(v));
  return 1;
}

SQInteger native_outers(HSQUIRRELVM v)
{
  // Free variables follow the arguments.
  const SQInteger top = sq_gettop(v);
  // Reads by absolute index: the last two slots of the frame, in order. It needs a closure made
  // with at least two free variables, both strings.
  std::string s = strAt(v, top - 1) + strAt(v, top);
  sq_pushstring(v, s.c_str(), -1);
  return 1;
}
} // namespace

using SqApiTest = SqRunTest;

TEST_F(SqApiTest, ValueReaders)
{
  // Collects failed assertions in `entries` while the code under test carries on, so their number
  // and text can be checked.
  SqAssertRecorder asserts;
  SQInteger i = 0;
  SQInt64 i64 = 0;
  SQFloat f = 0;
  // 7 is neither SQTrue nor SQFalse, so a failed sq_getbool that wrote anything would show.
  SQBool b = 7;
  int32_t i32 = 0;

  // Conversion cuts toward zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would give -3.
  sq_pushfloat(v, 2.9f);
  sq_pushfloat(v, -2.9f);
  EXPECT_EQ(SQ_OK, sq_getinteger(v, -2, &i));
  EXPECT_EQ(i, 2);
  EXPECT_EQ(SQ_OK, sq_getinteger(v, -1, &i));
  EXPECT_EQ(i, -2);
  sq_pushinteger(v, 5);
  EXPECT_EQ(SQ_OK, sq_getint64(v, -1, &i64));
  EXPECT_EQ(i64, 5);
  // 16777217 is 2^24 + 1, the first positive integer a 32-bit float cannot hold, so it reads back
  // as 16777216.
  sq_pushinteger(v, 16777217);
  EXPECT_EQ(SQ_OK, sq_getfloat(v, -1, &f));
  EXPECT_EQ(f, 16777216.0f);

  // The 32-bit reader keeps the low half and reports a value that did not fit.
  sq_pushint64(v, 4294967301LL);
  // 4294967301 is 2^32 + 5, so the low half is 5. The call still returns SQ_OK; the loss shows
  // only in the recorded assertion.
  EXPECT_EQ(SQ_OK, sq_getint32(v, -1, &i32));
  EXPECT_EQ(i32, 5);
  ASSERT_EQ(asserts.entries.size(), 1u);
  EXPECT_EQ(asserts.entries[0].func, "sq_getint32");
  EXPECT_EQ(asserts.entries[0].cond, "*i32 == i");
  // A negative value that fits survives the narrowing and back, so the number of recorded
  // assertions stays at one.
  sq_pushinteger(v, -1);
  EXPECT_EQ(SQ_OK, sq_getint32(v, -1, &i32));
  EXPECT_EQ(i32, -1);
  EXPECT_EQ(asserts.entries.size(), 1u);

  // Bools are read only from bools; the truth test takes anything.
  sq_pushinteger(v, 1);
  // Clears any earlier error so that the null check below speaks for sq_getbool alone.
  sq_reseterror(v);
  EXPECT_EQ(SQ_ERROR, sq_getbool(v, -1, &b));
  EXPECT_EQ(b, 7u);
  EXPECT_EQ(sq_type(v->lastError), OT_NULL) << "numeric and bool readers fail without a message";
  sq_tobool(v, -1, &b);
  EXPECT_EQ(b, 1u);
  sq_pushfloat(v, 0.0f);
  sq_tobool(v, -1, &b);
  EXPECT_EQ(b, 0u);
  // An empty string counts as true, unlike 0.0 just above.
  sq_pushstring(v, "", -1);
  sq_tobool(v, -1, &b);
  EXPECT_EQ(b, 1u);
  sq_pushnull(v);
  EXPECT_EQ(SQ_ERROR, sq_getinteger(v, -1, &i));

  // Typed readers name what they wanted and what they got.
  sq_pushinteger(v, 5);
  const SQChar *s = nullptr;
  EXPECT_EQ(SQ_ERROR, sq_getstring(v, -1, &s));
  EXPECT_EQ(lastError(v), "wrong argument type, expected 'string' got '5'");
  SQUserPointer up = nullptr;
  EXPECT_EQ(SQ_ERROR, sq_getuserpointer(v, -1, &up));
  EXPECT_EQ(lastError(v), "wrong argument type, expected 'userdata' got '5'");
  HSQUIRRELVM th = nullptr;
  EXPECT_EQ(SQ_ERROR, sq_getthread(v, -1, &th));
  EXPECT_EQ(lastError(v), "wrong argument type, expected 'thread' got '5'");

  // An explicit length cuts the text, while -1 means up to the terminator. A null pointer pushes
  // null whatever length is given.
  sq_pushstring(v, "abcdef", 3);
  EXPECT_EQ(strAt(v, -1), "abc");
  sq_pushstring(v, nullptr, 3);
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_settop(v, 0);
}

TEST_F(SqApiTest, StackOperations)
{
  sq_pushinteger(v, 1);
  sq_pushinteger(v, 2);
  sq_pushinteger(v, 3);
  sq_settop(v, 3);
  EXPECT_EQ(sq_gettop(v), 3);
  // Raising the top fills the new slots with null; lowering it drops values. Positive indexes
  // count from 1 at the frame's base, negative ones from -1 at the top.
  sq_settop(v, 5);
  EXPECT_EQ(sq_gettype(v, 4), OT_NULL);
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_settop(v, 3);
  // Removing the bottom value shifts the rest down: 1, 2, 3 becomes 2, 3.
  sq_remove(v, 1);
  EXPECT_EQ(sq_gettop(v), 2);
  EXPECT_EQ(intAt(v, 1), 2);
  EXPECT_EQ(intAt(v, 2), 3);
  EXPECT_EQ(sq_gettype(v, 3), OT_NULL) << "the vacated top slot is null";
  sq_remove(v, -1);
  EXPECT_EQ(sq_gettop(v), 1);

  sq_pushinteger(v, 7);
  // The sign compares the top value with the one below it. Neither is popped, so the two pops that
  // follow remove 7 and 1 and leave the 2.
  EXPECT_GT(sq_cmp(v), 0) << "7 above 2";
  sq_pushinteger(v, 1);
  EXPECT_LT(sq_cmp(v), 0) << "1 below 7";
  sq_poptop(v);
  sq_poptop(v);

  // A value left above the top stays referenced until wiped.
  sq_newtable(v);
  SQTable *t = _table(v->Top());
  // The extra count keeps `t` valid after the pop, when the stack no longer holds it.
  t->_uiRef++;
  sq_poptop(v);
  // Writes past the top by hand, so the slot holds a counted reference that sq_gettop does not
  // see. The two counts are this slot and the manual one.
  v->valueStack[SQUnsignedInteger(v->_top) + 1] = SQObjectPtr(t);
  EXPECT_EQ(t->_uiRef, 2u);
  sq_wipe_unused_stack(v);
  EXPECT_EQ(t->_uiRef, 1u);
  EXPECT_EQ(sq_gettop(v), 1);
  // A plain decrement frees nothing. Once the manual count is back at zero, Release has to be
  // called explicitly.
  t->_uiRef--;
  t->Release();

  // Reserving makes the room exactly.
  const SQInteger room = SQInteger(v->valueStack.size()) - v->_top;
  // `room` is what is free already, so asking for room + 10 must lengthen the stack by 10 slots.
  // Both figures use the absolute `_top`, not the frame's own count.
  sq_reservestack(v, room + 10);
  EXPECT_EQ(SQInteger(v->valueStack.size()), v->_top + room + 10);
  sq_settop(v, 0);

  SqAssertRecorder asserts;
  // Popping from an empty frame is caught by an assertion in each function, not by a return value,
  // hence the recorder.
  sq_poptop(v);
  sq_pop(v, 3);
  ASSERT_EQ(asserts.entries.size(), 2u);
  EXPECT_EQ(asserts.entries[0].cond, "v->_top >= 1");
  EXPECT_EQ(asserts.entries[1].cond, "v->_top >= nelemstopop");
}

TEST_F(SqApiTest, SizesHandlesAndWeakReferences)
{
  sq_pushstring(v, "abcd", -1);
  EXPECT_EQ(sq_getsize(v, -1), 4);
  sq_newarray(v, 3);
  EXPECT_EQ(sq_getsize(v, -1), 3);
  // The capacity equals the requested size, with no spare room.
  EXPECT_EQ(_array(v->Top())->_values.capacity(), 3u);
  sq_newuserdata(v, 24);
  EXPECT_EQ(sq_getsize(v, -1), 24);
  sq_newtable(v);
  sq_pushstring(v, "k", -1);
  sq_pushinteger(v, 1);
  sq_newslot(v, -3, SQFalse);
  EXPECT_EQ(sq_getsize(v, -1), 1);
  sq_newclass(v, SQFalse);
  // The stack is now string, array, userdata, table, class. A class has no size, so the call
  // returns -1 and sets an error.
  EXPECT_EQ(sq_getsize(v, -1), -1);
  EXPECT_EQ(lastError(v), "unexpected type class");

  HSQOBJECT o;
  // Index -2 is the table under the class. The handle is used without a count of its own until
  // sq_addref is called on it below.
  sq_getstackobj(v, -2, &o);
  // The handle converters do not fail on a wrong type; they return nullptr or 0 and set no result
  // code.
  EXPECT_EQ(sq_objtostring(&o), nullptr);
  EXPECT_EQ(sq_objtointeger(&o), 0);
  HSQOBJECT s;
  sq_getstackobj(v, 1, &s);
  EXPECT_STREQ(sq_objtostring(&s), "abcd");
  sq_pushinteger(v, 9);
  HSQOBJECT n;
  sq_getstackobj(v, -1, &n);
  // Only a bool converts to a bool here, so 9 gives 0, though sq_tobool applies a truth test to
  // numbers. The float converter does accept an integer.
  EXPECT_EQ(sq_objtobool(&n), 0u);
  EXPECT_EQ(sq_objtofloat(&n), 9.0f);
  // A plain value has no reference count, and its release reports 1, the same answer as for the
  // last reference to a counted object.
  EXPECT_EQ(sq_release(v, &n), 1);
  sq_weakref(v, -1);
  EXPECT_EQ(sq_gettype(v, -1), OT_INTEGER) << "a plain value is its own weak reference";

  // A reference held from outside keeps the table after its slot is gone.
  sq_addref(v, &o);
  // Two references are taken so both answers of sq_release can be seen: 0 while one remains, 1
  // when the last handle reference goes.
  sq_addref(v, &o);
  sq_settop(v, 0);
  EXPECT_EQ(sq_release(v, &o), 0);
  sq_pushobject(v, o);
  EXPECT_EQ(sq_getsize(v, -1), 1);
  sq_weakref(v, -1);
  sq_weakref(v, -2);
  EXPECT_TRUE(sq_same_object(v->GetUp(-1), v->GetUp(-2))) << "one weak reference per target";
  sq_pop(v, 1);
  // The handle's last reference goes first, then the table's own stack slot. That order leaves the
  // weak reference alone on the stack with nothing keeping the table alive.
  EXPECT_EQ(sq_release(v, &o), 1);
  sq_remove(v, 1);
  EXPECT_EQ(SQ_OK, sq_getweakrefval(v, -1));
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL) << "the target is gone";
  sq_pushinteger(v, 1);
  EXPECT_EQ(SQ_ERROR, sq_getweakrefval(v, -1));
  EXPECT_EQ(lastError(v), "the object must be a weakref");
  // The handle still carries the address of the freed table, so it is reset to null before
  // anything can use it.
  sq_resetobject(&o);
  EXPECT_EQ(o._type, OT_NULL);
  sq_settop(v, 0);
}

// Every failing slot and object function: its message and what it leaves on
// the stack (the values named in `left`, from the bottom).
TEST_F(SqApiTest, FailuresLeaveTheirMessageAndStack)
{
  // One row of the table. `setup` runs on an empty frame, so the first value it pushes is index 1,
  // and `call` must then return SQ_ERROR with exactly `message`.
  struct Case
  {
    const char *what;
    std::function<void()> setup;
    std::function<SQRESULT()> call;
    const char *message;
    SQInteger top; // values left in the frame
  };
  // These helpers each push one value, and rows chain them with the comma operator, which runs
  // them left to right. The order written is the order on the stack from the bottom.
  auto table = [&] { sq_newtable(v); };
  auto array = [&](SQInteger n) { sq_newarray(v, n); };
  auto str = [&](const char *s) { sq_pushstring(v, s, -1); };
  auto i = [&](SQInteger n) { sq_pushinteger(v, n); };
  auto null = [&] { sq_pushnull(v); };
  auto cls = [&] { sq_newclass(v, SQFalse); };
  // What a failure leaves differs by cause, even within one function. A null key in newslot leaves
  // all 3 values, while a locked class leaves 1, the key and value having been popped. A host that
  // cleans up after an error must not assume one rule.
  const Case cases[] = {
      {"newslot, too few values", [&] { table(); }, [&] { return sq_newslot(v, 1, SQFalse); }, "not enough params in the stack",
       1},
      {"newslot, null key", [&] { table(), null(), i(1); }, [&] { return sq_newslot(v, 1, SQFalse); }, "null is not a valid key",
       3},
      {"newslot on an array", [&] { array(0), str("k"), i(1); }, [&] { return sq_newslot(v, 1, SQFalse); },
       "unexpected type array", 3},
      {"newslot in a locked class", [&] { cls(), sq_createinstance(v, 1), sq_poptop(v), str("k"), i(1); },
       [&] { return sq_newslot(v, 1, SQFalse); }, "trying to modify a class that has already been instantiated", 1},
      {"set of a missing key", [&] { table(), str("k"), i(1); }, [&] { return sq_set(v, 1); }, "the index 'k' does not exist", 3},
      {"set past an array's end", [&] { array(1), i(4), i(1); }, [&] { return sq_set(v, 1); }, "the index '4' does not exist", 3},
      {"get of a missing key", [&] { table(), str("k"); }, [&] { return sq_get(v, 1); }, "the index doesn't exist", 1},
      {"rawget of a key only the delegate has",
       [&] { table(), table(), str("k"), i(1), sq_newslot(v, -3, SQFalse), sq_setdelegate(v, 1), str("k"); },
       [&] { return sq_rawget(v, 1); }, "the index doesn't exist", 1},
      {"rawget of an integer", [&] { i(1), str("k"); }, [&] { return sq_rawget(v, 1); },
       "rawget works only on array/table/instance and class", 1},
      {"rawset, null key", [&] { table(), null(), i(1); }, [&] { return sq_rawset(v, 1); }, "null key", 3},
      {"rawset of an integer", [&] { i(1), str("k"), i(1); }, [&] { return sq_rawset(v, 1); },
       "rawset works only on array/table/class and instance", 1},
      {"rawset of an instance's method",
       [&]
       {
         // The class is removed after the instance is made, so the instance moves down to index 1,
         // where the call looks. The method is not a field the instance can overwrite, so the
         // write is refused as a missing index.
         cls(), str("m"), sq_newclosure(v, native_argc, 0), sq_newslot(v, 1, SQFalse), sq_createinstance(v, 1), sq_remove(v, 1),
             str("m"), i(1);
       },
       [&] { return sq_rawset(v, 1); }, "the index 'm' does not exist", 3},
      {"deleteslot, too few values", [&] { table(); }, [&] { return sq_deleteslot(v, 1, SQFalse); },
       "not enough params in the stack", 1},
      {"deleteslot of an array", [&] { array(0), str("k"); }, [&] { return sq_deleteslot(v, 1, SQFalse); },
       "wrong argument type, expected 'table' got 'array'", 2},
      {"deleteslot, null key", [&] { table(), null(); }, [&] { return sq_deleteslot(v, 1, SQFalse); }, "null is not a valid key",
       2},
      {"deleteslot of a missing key", [&] { table(), str("k"); }, [&] { return sq_deleteslot(v, 1, SQTrue); },
       "the index 'k' does not exist", 2},
      {"rawdeleteslot of an integer", [&] { i(1), str("k"); }, [&] { return sq_rawdeleteslot(v, 1, SQFalse); },
       "wrong argument type, expected 'table' got '1'", 2},
      {"clear of a string", [&] { str("s"); }, [&] { return sq_clear(v, 1); }, "clear only works on table and array", 1},
      {"clone of an integer", [&] { i(1); }, [&] { return sq_clone(v, 1); }, "unexpected type integer", 1},
      {"arrayappend, too few values", [&] { array(0); }, [&] { return sq_arrayappend(v, 1); }, "not enough params in the stack",
       1},
      {"arrayappend to a table", [&] { table(), i(1); }, [&] { return sq_arrayappend(v, 1); },
       "wrong argument type, expected 'array' got 'table'", 2},
      {"arraypop of an empty array", [&] { array(0); }, [&] { return sq_arraypop(v, 1, SQTrue); }, "empty array", 1},
      {"arrayremove past the end", [&] { array(2); }, [&] { return sq_arrayremove(v, 1, 2); }, "index out of range", 1},
      {"arrayremove before the start", [&] { array(2); }, [&] { return sq_arrayremove(v, 1, -1); }, "index out of range", 1},
      {"arrayinsert past size + 1", [&] { array(2), i(1); }, [&] { return sq_arrayinsert(v, 1, 3); }, "index out of range", 1},
      {"arrayresize to a negative size", [&] { array(2); }, [&] { return sq_arrayresize(v, 1, -1); }, "negative size", 1},
      {"arrayreverse of a string", [&] { str("s"); }, [&] { return sq_arrayreverse(v, 1); },
       "wrong argument type, expected 'array' got 's'", 1},
      {"setdelegate into a cycle", [&] { table(), table(), sq_push(v, 1), sq_setdelegate(v, 2), sq_push(v, 2); },
       [&] { return sq_setdelegate(v, 1); }, "delagate cycle", 3},
      {"setdelegate to an integer", [&] { table(), i(1); }, [&] { return sq_setdelegate(v, 1); }, "unexpected type table", 2},
      {"setdelegate of an array", [&] { array(0), table(); }, [&] { return sq_setdelegate(v, 1); }, "unexpected type array", 2},
      {"getdelegate of an array", [&] { array(0); }, [&] { return sq_getdelegate(v, 1); }, "wrong type", 1},
      {"default delegate of null", [] {}, [&] { return sq_getdefaultdelegate(v, OT_NULL); },
       "the type doesn't have a default delegate", 0},
      {"setroottable to an integer", [&] { i(1); }, [&] { return sq_setroottable(v); }, "ivalid type", 1},
      {"setconsttable to null", [&] { null(); }, [&] { return sq_setconsttable(v); }, "ivalid type, expected table", 1},
      {"newclass on a table", [&] { table(); }, [&] { return sq_newclass(v, SQTrue); }, "invalid base type", 1},
      {"createinstance of a table", [&] { table(); }, [&] { return sq_createinstance(v, 1); },
       "wrong argument type, expected 'class' got 'table'", 1},
      {"settypetag of a table", [&] { table(); }, [&] { return sq_settypetag(v, 1, nullptr); }, "invalid object type", 1},
      {"gettypetag of an array", [&] { array(0); },
       [&]
       {
         // Left unset because the call must fail and the value is not read afterwards.
         SQUserPointer tag;
         return sq_gettypetag(v, 1, &tag);
       },
       "invalid object type", 1},
      {"setinstanceup of a class", [&] { cls(); }, [&] { return sq_setinstanceup(v, 1, nullptr); },
       "the object is not a class instance", 1},
      {"setclassudsize of a table", [&] { table(); }, [&] { return sq_setclassudsize(v, 1, 8); }, "the object is not a class", 1},
      {"setclassudsize of a locked class", [&] { cls(), sq_createinstance(v, 1), sq_poptop(v); },
       [&] { return sq_setclassudsize(v, 1, 8); }, "the class is locked", 1},
      {"instanceof without an instance", [&] { cls(), cls(); }, [&] { return sq_instanceof(v); }, "invalid param type", 2},
      {"getattributes of a missing member", [&] { cls(), str("m"); }, [&] { return sq_getattributes(v, 1); }, "wrong index", 2},
      {"setattributes of a missing member", [&] { cls(), str("m"), i(1); }, [&] { return sq_setattributes(v, 1); }, "wrong index",
       3},
      {"getbase of an instance", [&] { cls(), sq_createinstance(v, 1); }, [&] { return sq_getbase(v, 2); },
       "wrong argument type, expected 'class' got 'instance'", 2},
      {"getclass of a class", [&] { cls(); }, [&] { return sq_getclass(v, 1); },
       "wrong argument type, expected 'instance' got 'class'", 1},
      {"getuserdata of a table", [&] { table(); },
       [&]
       {
         SQUserPointer p;
         return sq_getuserdata(v, 1, &p, nullptr);
       },
       "wrong argument type, expected 'userdata' got 'table'", 1},
      {"next over a generator", [&] { pushResultOf(v, "function g() { yield 1 } return g()"), null(); },
       [&] { return sq_next(v, 1); }, "cannot iterate a generator", 2},
      {"next over an integer", [&] { i(3), null(); }, [&] { return sq_next(v, 1); }, "cannot iterate integer", 2},
  };
  for (const Case &c : cases)
  {
    // Rows share the same checks, so the trace names the row that failed.
    SCOPED_TRACE(c.what);
    // Drops whatever the row before left behind, since the count differs from row to row.
    sq_settop(v, 0);
    c.setup();
    const SQInteger before = sq_gettop(v);
    // Done after the setup, so neither an earlier row nor the setup itself can supply the expected
    // message.
    sq_reseterror(v);
    EXPECT_EQ(c.call(), SQ_ERROR);
    EXPECT_EQ(lastError(v), c.message);
    EXPECT_EQ(sq_gettop(v), c.top) << "before: " << before;
  }
  sq_settop(v, 0);
}

TEST_F(SqApiTest, SlotsReadWriteAndDelete)
{
  sq_newtable(v);
  sq_pushstring(v, "a", -1);
  sq_pushinteger(v, 1);
  EXPECT_EQ(SQ_OK, sq_newslot(v, 1, SQFalse));
  sq_pushstring(v, "a", -1);
  sq_pushinteger(v, 2);
  // sq_set changes an existing slot and fails on a missing key, so the slot is made with
  // sq_newslot first. Both take the key and value off on success.
  EXPECT_EQ(SQ_OK, sq_set(v, 1));
  sq_pushstring(v, "a", -1);
  EXPECT_EQ(SQ_OK, sq_get(v, 1));
  EXPECT_EQ(intAt(v, -1), 2);
  sq_poptop(v);
  sq_pushstring(v, "a", -1);
  EXPECT_EQ(SQ_OK, sq_deleteslot(v, 1, SQTrue));
  EXPECT_EQ(intAt(v, -1), 2) << "the removed value replaces the key";
  sq_poptop(v);
  sq_pushstring(v, "gone", -1);
  // The raw form accepts a missing key and pushes null in its place, whereas sq_deleteslot reports
  // an error for one.
  EXPECT_EQ(SQ_OK, sq_rawdeleteslot(v, 1, SQTrue));
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_poptop(v);
  EXPECT_EQ(sq_getsize(v, 1), 0);

  // Raw access on arrays, classes and instances.
  sq_newarray(v, 2);
  // The emptied table is still at index 1, so the array is at index 2. Its raw keys are positions
  // counted from 0.
  sq_pushinteger(v, 1);
  sq_pushstring(v, "x", -1);
  EXPECT_EQ(SQ_OK, sq_rawset(v, 2));
  sq_pushinteger(v, 1);
  EXPECT_EQ(SQ_OK, sq_rawget(v, 2));
  EXPECT_EQ(strAt(v, -1), "x");
  sq_settop(v, 0);
  sq_newclass(v, SQFalse);
  sq_pushstring(v, "f", -1);
  sq_pushinteger(v, 10);
  // The field has to be in the class before the instance is created: the instance takes its fields
  // from the class, and creating one locks the class against new slots.
  EXPECT_EQ(SQ_OK, sq_rawset(v, 1));
  sq_createinstance(v, 1);
  sq_pushstring(v, "f", -1);
  sq_pushinteger(v, 11);
  EXPECT_EQ(SQ_OK, sq_rawset(v, 2));
  sq_pushstring(v, "f", -1);
  EXPECT_EQ(SQ_OK, sq_rawget(v, 2));
  EXPECT_EQ(intAt(v, -1), 11);
  sq_pushstring(v, "f", -1);
  EXPECT_EQ(SQ_OK, sq_rawget(v, 1));
  EXPECT_EQ(intAt(v, -1), 10) << "the class keeps the default";
  sq_settop(v, 0);

  // Attributes: the class's own and a member's; the old ones come back.
  sq_newclass(v, SQFalse);
  sq_pushstring(v, "m", -1);
  sq_pushinteger(v, 0);
  sq_newslot(v, 1, SQFalse);
  // A null key selects the attributes of the class itself. The old value, null the first time,
  // replaces the key and value on the stack.
  sq_pushnull(v);
  sq_pushstring(v, "class attrs", -1);
  EXPECT_EQ(SQ_OK, sq_setattributes(v, 1));
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_pushstring(v, "m", -1);
  sq_pushinteger(v, 5);
  EXPECT_EQ(SQ_OK, sq_setattributes(v, 1));
  sq_pushstring(v, "m", -1);
  EXPECT_EQ(SQ_OK, sq_getattributes(v, 1));
  EXPECT_EQ(intAt(v, -1), 5);
  sq_pushnull(v);
  EXPECT_EQ(SQ_OK, sq_getattributes(v, 1));
  EXPECT_EQ(strAt(v, -1), "class attrs");
  sq_settop(v, 0);

  // Root and constant tables.
  sq_newtable(v);
  HSQOBJECT t;
  sq_getstackobj(v, -1, &t);
  // Holds a counted reference, so the original root table survives being replaced and can be put
  // back below.
  SQObjectPtr oldRoot = v->rootTable;
  EXPECT_EQ(SQ_OK, sq_setroottable(v));
  sq_pushroottable(v);
  EXPECT_EQ(_table(v->Top()), t._unVal.pTable);
  sq_poptop(v);
  v->rootTable = oldRoot;
  // Both integer types share one delegate table, so a method found for one is found for the other.
  sq_getdefaultdelegate(v, OT_INT64);
  sq_getdefaultdelegate(v, OT_INTEGER);
  EXPECT_TRUE(sq_same_object(v->GetUp(-1), v->GetUp(-2)));
  sq_settop(v, 0);
}

TEST_F(SqApiTest, ArrayEditsAndTheShrinkRule)
{
  // Reserving first fixes the capacity before the values go in. Each element equals its index,
  // which makes later moves visible. The returned pointer is uncounted and good while the array
  // stays on the stack.
  auto makeArray = [&](SQUnsignedInteger size, SQUnsignedInteger capacity)
  {
    sq_newarray(v, 0);
    SQArray *a = _array(v->Top());
    a->_values.reserve(capacity);
    for (SQUnsignedInteger k = 0; k < size; k++) a->Append(SQObjectPtr(SQInteger(k)));
    return a;
  };
  SQArray *a = makeArray(9, 36);
  // Removing one of 9 leaves 8 in room for 36, less than a quarter, and the buffer shrinks to
  // exactly the size.
  EXPECT_EQ(SQ_OK, sq_arrayremove(v, -1, 0));
  EXPECT_EQ(a->_values.size(), 8u);
  EXPECT_EQ(a->_values.capacity(), 8u);
  // The array is still on top and is not a number, so the helper returns its preset value.
  EXPECT_EQ(intAt(v, -1), -12345) << "nothing pushed";
  sq_poptop(v);
  a = makeArray(5, 36);
  EXPECT_EQ(SQ_OK, sq_arraypop(v, -1, SQTrue));
  EXPECT_EQ(intAt(v, -1), 4);
  sq_poptop(v);
  EXPECT_EQ(a->_values.size(), 4u);
  EXPECT_EQ(a->_values.capacity(), 36u) << "four elements are never shrunk";
  sq_poptop(v);
  a = makeArray(20, 20);
  // 5 of 20 is exactly a quarter and still shrinks. Growing to 7 afterwards allocates just 7,
  // without doubling.
  EXPECT_EQ(SQ_OK, sq_arrayresize(v, -1, 5));
  EXPECT_EQ(a->_values.capacity(), 5u);
  EXPECT_EQ(SQ_OK, sq_arrayresize(v, -1, 7));
  EXPECT_EQ(a->_values.capacity(), 7u);
  EXPECT_EQ(sq_gettype(v, -1), OT_ARRAY);

  // Insert at the size appends; a full array grows by exactly one.
  sq_pushstring(v, "end", -1);
  // The value is on top, so the array is at -2. After success the value is gone and the array is
  // on top again.
  EXPECT_EQ(SQ_OK, sq_arrayinsert(v, -2, 7));
  EXPECT_EQ(a->_values.capacity(), 8u);
  EXPECT_STREQ(_stringval(a->_values[7]), "end");
  sq_pushstring(v, "first", -1);
  // The old elements move up by one, so the former element 0 is now at index 1. The array holds 9
  // elements, which is why the reversal below puts "first" at index 8.
  EXPECT_EQ(SQ_OK, sq_arrayinsert(v, -2, 0));
  EXPECT_STREQ(_stringval(a->_values[0]), "first");
  EXPECT_EQ(_integer(a->_values[1]), 0);
  EXPECT_EQ(SQ_OK, sq_arrayreverse(v, -1));
  EXPECT_STREQ(_stringval(a->_values[0]), "end");
  EXPECT_STREQ(_stringval(a->_values[8]), "first");
  sq_pushinteger(v, 1);
  EXPECT_EQ(SQ_OK, sq_arrayappend(v, -2));
  // The array was full at 9, so appending one value takes it to 18, unlike inserting, which added
  // a single slot.
  EXPECT_EQ(a->_values.capacity(), 18u) << "appending doubles";
  // Clearing drops the elements but keeps the buffer, so the shrink rule does not apply here.
  EXPECT_EQ(SQ_OK, sq_clear(v, -1));
  EXPECT_EQ(a->_values.size(), 0u);
  EXPECT_EQ(a->_values.capacity(), 18u);
  sq_settop(v, 0);
}

TEST_F(SqApiTest, NextWalksEveryContainerKind)
{
  auto walk = [&](const char *src)
  {
    std::string out;
    pushResultOf(v, src);
    // A null iterator starts the walk. Each successful sq_next updates it in place and pushes a
    // key and a value, so the container stays at -2 at the start of every round.
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2)))
    {
      // The first call pushes the key's text, which moves the value to -2, so the same index in
      // the second call converts the value. The four pops remove both texts, the value and the
      // key, leaving the iterator on top.
      sq_tostring(v, -2);
      sq_tostring(v, -2);
      out += strAt(v, -2) + "=" + strAt(v, -1) + ";";
      sq_pop(v, 4);
    }
    // The final sq_next pushes nothing, so only the iterator and the container are left to remove.
    sq_pop(v, 2);
    return out;
  };
  sq_reseterror(v);
  EXPECT_EQ(walk("return [10, 20, 30]"), "0=10;1=20;2=30;");
  EXPECT_EQ(sq_type(v->lastError), OT_NULL) << "the end sets no error";
  EXPECT_EQ(walk("return {a = 1}"), "a=1;");
  // A string yields character codes: 'h' is 104 and 'i' is 105.
  EXPECT_EQ(walk("return \"hi\""), "0=104;1=105;");
  EXPECT_EQ(walk("class C { x = 1 } return C"), "x=1;");
  EXPECT_EQ(walk("return []"), "");
  // An instance iterates through its _nexti.
  EXPECT_EQ(walk("class C { function _nexti(i) { return i == null ? 0 : (i < 2 ? i + 1 : null) }\n"
                 "function _get(k) { return k * 10 } }\nreturn C()"),
            "0=0;1=10;2=20;");
  EXPECT_EQ(sq_gettop(v), 0);
}

TEST_F(SqApiTest, ClassesInstancesAndTypeTags)
{
  // Only the addresses serve as tags; the integers are not read. They need to be two distinct
  // objects.
  static int tagA, tagB;
  sq_newclass(v, SQFalse);
  EXPECT_EQ(SQ_OK, sq_settypetag(v, -1, &tagA));
  // sq_newclass takes the base off the stack, so a copy is pushed to keep the base at index 1. The
  // derived class ends up at index 2.
  sq_push(v, -1);
  EXPECT_EQ(SQ_OK, sq_newclass(v, SQTrue));
  EXPECT_EQ(sq_gettop(v), 2) << "the base was popped";
  // The size must be set before the first instance, because creating one locks the class.
  EXPECT_EQ(SQ_OK, sq_setclassudsize(v, 2, 16));
  EXPECT_EQ(SQ_OK, sq_createinstance(v, 2));
  SQUserPointer up = nullptr;
  // The derived class has no tag, so the match is found by searching up to its base.
  EXPECT_EQ(SQ_OK, sq_getinstanceup(v, 3, &up, &tagA)) << "a base's tag";
  EXPECT_NE(up, nullptr) << "the user bytes";
  int payload = 0;
  EXPECT_EQ(SQ_OK, sq_setinstanceup(v, 3, &payload));
  up = nullptr;
  // tagB belongs to neither class, so the search fails. A caller that ignores the result still
  // sees the pointer changed.
  EXPECT_EQ(SQ_ERROR, sq_getinstanceup(v, 3, &up, &tagB));
  EXPECT_EQ(lastError(v), "invalid type tag");
  EXPECT_EQ(up, &payload) << "written before the search";
  SQUserPointer tag = nullptr;
  EXPECT_EQ(SQ_OK, sq_gettypetag(v, 3, &tag));
  EXPECT_EQ(tag, nullptr) << "the derived class has no tag of its own";
  // The class goes below and the instance on top. sq_instanceof leaves both, hence the pop of two
  // after each check.
  sq_push(v, 1);
  sq_push(v, 3);
  EXPECT_EQ(sq_instanceof(v), 1);
  sq_pop(v, 2);
  sq_newclass(v, SQFalse);
  sq_push(v, 3);
  EXPECT_EQ(sq_instanceof(v), 0);
  sq_pop(v, 2);
  EXPECT_EQ(SQ_OK, sq_getclass(v, 3));
  // GetAt takes an absolute position counted from 0, so `_stackbase + 1` is the frame's index 2,
  // the derived class.
  EXPECT_TRUE(sq_same_object(v->GetUp(-1), v->GetAt(v->_stackbase + 1)));
  EXPECT_EQ(SQ_OK, sq_getbase(v, -1));
  EXPECT_TRUE(sq_same_object(v->GetUp(-1), v->GetAt(v->_stackbase)));
  // A class with no base gives null with SQ_OK, so a loop up the chain has to test the value, not
  // the result code.
  EXPECT_EQ(SQ_OK, sq_getbase(v, -1));
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_settop(v, 0);

  // User data: tag, delegate and release hook.
  static SQInteger released = 0;
  SQUserPointer p = sq_newuserdata(v, 8);
  memset(p, 0xAB, 8);
  sq_settypetag(v, -1, &tagB);
  sq_setreleasehook(v, -1,
                    [](SQUserPointer, SQInteger size)
                    {
                      released = size;
                      return SQInteger(1);
                    });
  SQUserPointer got = nullptr;
  EXPECT_EQ(SQ_OK, sq_getuserdata(v, -1, &got, &tag));
  EXPECT_EQ(got, p);
  EXPECT_EQ(tag, &tagB);
  sq_newtable(v);
  // The delegate table is popped on success, which puts the userdata back at -1 for the next call.
  EXPECT_EQ(SQ_OK, sq_setdelegate(v, -2));
  EXPECT_EQ(SQ_OK, sq_getdelegate(v, -1));
  EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
  // Dropping the last reference runs the hook at once, with the size the userdata was created
  // with.
  sq_settop(v, 0);
  EXPECT_EQ(released, 8);
}

TEST_F(SqApiTest, ParameterChecksAndNativeClosures)
{
  sq_newclosure(v, native_argc, 0);
  // This special count means that the number is taken from the mask: ".ns" describes three
  // parameters, so 3 is stored.
  EXPECT_EQ(SQ_OK, sq_setparamscheck(v, -99999, ".ns"));
  EXPECT_EQ(_nativeclosure(v->Top())->_nparamscheck, 3);
  // The mask ends after the bar with no type to follow, so it is rejected.
  EXPECT_EQ(SQ_ERROR, sq_setparamscheck(v, -99999, "n|"));
  EXPECT_EQ(lastError(v), "invalid typemask");
  EXPECT_EQ(_nativeclosure(v->Top())->_nparamscheck, -99999) << "the count is stored before the mask fails";
  EXPECT_EQ(_nativeclosure(v->Top())->_typecheck.size(), 3u) << "the old masks stay";
  sq_poptop(v);
  sq_pushinteger(v, 1);
  EXPECT_EQ(SQ_ERROR, sq_setparamscheck(v, 1, nullptr));
  EXPECT_EQ(lastError(v), "native closure expected");
  EXPECT_EQ(SQ_ERROR, sq_setnativeclosurename(v, -1, "x"));
  EXPECT_EQ(lastError(v), "the object is not a nativeclosure");
  sq_settop(v, 0);

  // A negative count is a minimum: at least 2, including `this`. The mask accepts anything as
  // `this` and a number or string next. Parameters beyond the mask are unchecked, so the null in
  // f("s", null, 3) passes and the count is 4.
  sq_test_register(v, "f", native_argc, -2, ".n|s");
  EXPECT_EQ(out("print(f(1)); print(f(\"s\", null, 3));"), "2\n4\n");
  EXPECT_EQ(err("f()"), "wrong number of parameters (1 passed, -2 required)");
  // The message numbers parameters without counting `this`, though the count error above does
  // include it.
  EXPECT_EQ(err("f(null)"), "parameter 1 has an invalid type 'null' ; expected: 'integer|float|string'");
  EXPECT_EQ(err("f(1L)"), "parameter 1 has an invalid type 'int64' ; expected: 'integer|float|string'");

  // Free variables: the top value comes first.
  sq_pushstring(v, "A", -1);
  sq_pushstring(v, "B", -1);
  // Both values are popped into the closure: B, from the top, becomes variable 0 and A variable 1.
  // That is why the call gives "BA".
  sq_newclosure(v, native_outers, 2);
  EXPECT_EQ(sq_gettop(v), 1);
  EXPECT_EQ(sq_getfreevariable(v, -1, 0), nullptr) << "natives have no named free variables";
  EXPECT_EQ(sq_gettop(v), 1);
  sq_pushroottable(v);
  ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
  EXPECT_EQ(strAt(v, -1), "BA");
  sq_poptop(v);
  sq_pushstring(v, "C", -1);
  // Index 1 held A, so the next call gives "BC". A successful set pops the value; the failed one
  // at index 2 leaves it, hence the pop after it.
  EXPECT_EQ(SQ_OK, sq_setfreevariable(v, -2, 1));
  sq_pushstring(v, "C", -1);
  EXPECT_EQ(SQ_ERROR, sq_setfreevariable(v, -2, 2));
  EXPECT_EQ(lastError(v), "invalid free var index");
  sq_poptop(v);
  sq_pushroottable(v);
  ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
  EXPECT_EQ(strAt(v, -1), "BC");
  sq_settop(v, 0);
}

TEST_F(SqApiTest, ScriptClosuresAndEnvironments)
{
  pushResultOf(v, "local x = 5, y = 6; return function(a, b) : (x, y) { return this.k + a + x }");
  SQUnsignedInteger nparams = 0, nfree = 0;
  EXPECT_EQ(SQ_OK, sq_getclosureinfo(v, -1, &nparams, &nfree));
  // The three parameters are `this`, a and b.
  EXPECT_EQ(nparams, 3u);
  EXPECT_EQ(nfree, 2u);
  // Returns the name and pushes the value, so the 6 must be popped. An index past the last returns
  // nullptr and pushes nothing.
  EXPECT_STREQ(sq_getfreevariable(v, -1, 1), "y");
  EXPECT_EQ(intAt(v, -1), 6);
  sq_poptop(v);
  EXPECT_EQ(sq_getfreevariable(v, -1, 2), nullptr);
  sq_pushinteger(v, 100);
  // Changes x from 5 to 100 before the closure is copied, and the copy made below carries the new
  // value.
  EXPECT_EQ(SQ_OK, sq_setfreevariable(v, -2, 0));

  // The copy sees the environment as `this` and does not keep it alive.
  sq_newtable(v);
  sq_pushstring(v, "k", -1);
  sq_pushinteger(v, 1000);
  sq_newslot(v, -3, SQFalse);
  sq_pushinteger(v, 7);
  EXPECT_EQ(SQ_ERROR, sq_bindenv(v, 1));
  EXPECT_EQ(lastError(v), "invalid environment");
  sq_poptop(v);
  // sq_bindenv pops the environment on success, so a second reference is pushed to keep the table
  // alive at index 2. After a refusal, as with the 7, the value stays and is popped by hand.
  sq_push(v, -1);
  EXPECT_EQ(SQ_OK, sq_bindenv(v, 1));
  EXPECT_EQ(sq_gettop(v), 3);
  EXPECT_EQ(sq_gettype(v, 1), OT_CLOSURE) << "the original stays";
  sq_pushnull(v); // `this`, replaced by the environment
  sq_pushinteger(v, 10);
  sq_pushinteger(v, 0);
  ASSERT_EQ(SQ_OK, sq_call(v, 3, SQTrue, SQFalse)) << lastError(v);
  // k is 1000, a is 10 and x is 100, giving 1110. Had the copy kept x at 5, the result would be
  // 1015.
  EXPECT_EQ(intAt(v, -1), 1110);
  sq_poptop(v);
  EXPECT_EQ(sq_type(_closure(v->Top())->_env), OT_WEAKREF);
  // Drops the last counted reference to the table, as the bound closure holds only a weak one.
  sq_remove(v, 2);
  sq_pushnull(v);
  sq_pushinteger(v, 10);
  sq_pushinteger(v, 0);
  EXPECT_EQ(SQ_ERROR, sq_call(v, 3, SQTrue, SQFalse)) << "the environment went with its table";
  EXPECT_EQ(lastError(v), "the index 'k' does not exist");
  sq_pushinteger(v, 1);
  EXPECT_EQ(SQ_ERROR, sq_bindenv(v, -1));
  EXPECT_EQ(lastError(v), "the target is not a closure");
  sq_settop(v, 0);
}

TEST_F(SqApiTest, CallsAndGenerators)
{
  // A failing call pops its arguments but not the closure.
  pushResultOf(v, "return function(a) { throw \"boom \" + a }");
  sq_pushroottable(v);
  sq_pushinteger(v, 1);
  // Both arguments are popped and no result is pushed, even though one was asked for.
  EXPECT_EQ(SQ_ERROR, sq_call(v, 2, SQTrue, SQFalse));
  EXPECT_EQ(sq_gettop(v), 1);
  sq_getlasterror(v);
  EXPECT_EQ(strAt(v, -1), "boom 1");
  sq_settop(v, 0);
  sq_reseterror(v);
  sq_getlasterror(v);
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_poptop(v);
  // Only records the value and returns SQ_ERROR, so a native function can pass that return
  // straight back to the VM.
  EXPECT_EQ(sq_throwerror(v, "x"), SQ_ERROR);
  EXPECT_EQ(lastError(v), "x");

  // Resuming: each yield lands in the result slot; the generator stays.
  pushResultOf(v, "function g() { yield 1; yield 2; return 3 } return g()");
  SQInteger got[3];
  // Each result is popped before the next round, because sq_resume expects the generator on top.
  // The third round collects the `return` value, which arrives just like a yield and finishes the
  // generator.
  for (SQInteger &r : got)
  {
    ASSERT_EQ(SQ_OK, sq_resume(v, SQTrue, SQFalse)) << lastError(v);
    r = intAt(v, -1);
    sq_poptop(v);
  }
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 2);
  EXPECT_EQ(got[2], 3);
  EXPECT_EQ(sq_gettop(v), 1);
  // No result is requested this time, yet the failed resume still leaves a slot, so a host has to
  // pop it.
  EXPECT_EQ(SQ_ERROR, sq_resume(v, SQFalse, SQFalse));
  EXPECT_EQ(lastError(v), "resuming dead generator");
  EXPECT_EQ(sq_gettop(v), 2) << "the result slot stays after a failure";
  sq_settop(v, 0);
  sq_newtable(v);
  EXPECT_EQ(SQ_ERROR, sq_resume(v, SQTrue, SQFalse));
  EXPECT_EQ(lastError(v), "only generators can be resumed");
  // The type check comes before the result slot is pushed, so this failure leaves the stack as it
  // was.
  EXPECT_EQ(sq_gettop(v), 1);
  sq_settop(v, 0);
}

TEST_F(SqApiTest, ThreadsShareTheRootTableAndKeepTheirOwnStack)
{
  // The new thread is pushed onto v's stack, and that slot keeps it alive. `t` is a bare pointer,
  // good until the stack is cleared at the end.
  HSQUIRRELVM t = sq_newthread(v, 12);
  EXPECT_EQ(sq_gettype(v, -1), OT_THREAD);
  EXPECT_EQ(t->valueStack.size(), 12u);
  EXPECT_TRUE(sq_same_object(t->rootTable, v->rootTable));
  HSQUIRRELVM got = nullptr;
  EXPECT_EQ(SQ_OK, sq_getthread(v, -1, &got));
  EXPECT_EQ(got, t);
  sq_pushinteger(v, 42);
  // Pushes v's top value onto the other thread's stack, where it is the first value in the frame.
  sq_move(t, v, -1);
  EXPECT_EQ(sq_gettop(t), 1);
  EXPECT_EQ(intAt(t, -1), 42);
  EXPECT_EQ(sq_getvmstate(t), SQ_VMSTATE_IDLE);
  int host = 0;
  sq_setforeignptr(t, &host);
  EXPECT_EQ(sq_getforeignptr(t), &host);
  // The foreign pointer belongs to one thread, so setting it on t leaves v's unset.
  EXPECT_EQ(sq_getforeignptr(v), nullptr);
  sq_settop(v, 0);
}
