// Member access through long delegate chains, and metamethods that fail: a
// failing _get, _set or operator metamethod is an error of its own, while one
// that declines (throws null, or does not take the key's type) reads as a
// missing member.
#include "support/sqRunSupport.h"

#include <sqstdaux.h>

class SqMemberAccessTest : public SqRunTest
{
};

TEST_F(SqMemberAccessTest, LongDelegateChainsStayOffTheNativeStack)
{
  // Every step of a chain this long would be native frames if the lookup
  // recursed; releasing and marking the chain walks it the same way.
  SqRun r = run("local head = {}, cur = head;\n"
                "for (local i = 0; i < 100000; i++) { local d = {}; delegate d : cur; cur = d }\n"
                "cur.deep <- 7;\n"
                "local got = head.deep;\n"
                "head.deep = 8;\n"
                "collectgarbage();\n"
                "local missing = \"\";\n"
                "try { head.nothere } catch (e) { missing = e }\n"
                "local mid = head; for (local i = 0; i < 50000; i++) mid = mid.parent;\n"
                "mid.inMid <- 1;\n"
                "return got + \" \" + cur.deep + \" \" + head.len() + \" \" + head.inMid + \" \" + missing");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result, "7 8 0 1 the index 'nothere' does not exist");
}

TEST_F(SqMemberAccessTest, DelegateChainFallbacksKeepTheirOrder)
{
  // The deepest delegate's slots come first, then the _get of each level from
  // the bottom up, then the table default delegate.
  SqRun r = run("local bottom = { _get = function(k) { if (k == \"a\") return \"bottom\"; throw null } };\n"
                "local mid = { _get = function(k) { if (k == \"b\") return \"mid\"; throw null } };\n"
                "delegate bottom : mid;\n"
                "local top = {}; delegate mid : top;\n"
                "bottom.slot <- \"slot\";\n"
                "return top.slot + \" \" + top.b + \" \" + top.a + \" \" + top.len()");
  ASSERT_TRUE(r.ok) << r.error;
  // top's _get is mid's (b); mid's _get is bottom's (a).
  EXPECT_EQ(r.result, "slot mid bottom 0");
}

TEST_F(SqMemberAccessTest, FailingMetaMethodsRaiseTheirOwnErrors)
{
  const char *prelude = "class C {\n"
                        "  function _get(k) { if (k == \"gone\") throw null; throw \"get refused \" + k }\n"
                        "  function _set(k, v) { if (k == \"gone\") throw null; throw \"set refused \" + k }\n"
                        "  function _add(o) { throw \"no adding\" }\n"
                        "  function _sub(o) { return [][1] }\n"
                        "  function _unm() { throw \"no negating\" }\n"
                        "  function _cmp(o) { throw \"no comparing\" }\n"
                        "  function _nexti(k) { throw \"no iterating\" }\n"
                        "  function _newslot(k, v) { throw \"no new slots\" }\n"
                        "}\n"
                        "local c = C();\n"
                        "local t = {}; delegate { _get = function(k) { throw \"table get \" + k }, "
                        "_delslot = function(k) { throw \"no deleting\" } } : t;\n";
  struct Case
  {
    const char *body, *error;
  } cases[] = {
      {"return c.x", "get refused x"},
      {"return c.gone", "the index 'gone' does not exist"},
      {"c.x = 1", "set refused x"},
      {"c.gone = 1", "the index 'gone' does not exist"},
      {"return c + 1", "no adding"},
      {"return c - 1", "the index '1' does not exist"},
      {"return -c", "no negating"},
      {"return c < C()", "no comparing"},
      {"foreach (k, v in c) {}", "no iterating"},
      {"c.n <- 1", "no new slots"},
      {"return t.y", "table get y"},
      {"return \"y\" in c", "get refused y"},
      {"delete t.y", "no deleting"},
  };
  for (const Case &k : cases)
  {
    std::string src = std::string(prelude) + k.body;
    SqRun r = run(src);
    ASSERT_TRUE(r.compiled) << k.body << ": " << r.error;
    EXPECT_FALSE(r.ok) << k.body;
    EXPECT_EQ(r.error, k.error) << k.body;
  }
  // Declining metamethods still let the default delegates answer.
  SqRun r = run("class D { function _get(k) { throw null } }\nlocal d = D();\n"
                "return typeof d.getclass() + \" \" + d.tostring().len() * 0 + \" \" + (\"x\" in d)");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result, "class 0 false");
}

TEST_F(SqMemberAccessTest, AFailingMetaMethodIsReportedWithItsCallStack)
{
  // The error handler sees the metamethod's message once, where the access
  // escaped uncaught, with the frames that made the access.
  sqstd_seterrorhandlers(v);
  sq_test_capture_print(v);
  SqRun r = run("class C { function _get(k) { throw \"bad member \" + k } }\n"
                "function reader(o) { return o.field }\n"
                "return reader(C())",
                true);
  sq_setprintfunc(v, nullptr);
  const std::string &reported = r.output;
  EXPECT_EQ(r.error, "bad member field");
  EXPECT_EQ(reported.find("AN ERROR HAS OCCURED [bad member field]"), reported.rfind("AN ERROR HAS OCCURED")) << reported;
  EXPECT_NE(reported.find("AN ERROR HAS OCCURED [bad member field]"), std::string::npos) << reported;
  EXPECT_NE(reported.find("*FUNCTION [reader()]"), std::string::npos) << reported;
}

namespace
{
SQInteger num_get(HSQUIRRELVM v)
{
  SQInteger i = 0;
  sq_getinteger(v, 2, &i);
  if (i < 0) return sq_throwerror(v, "negative element");
  sq_pushinteger(v, i * 10);
  return 1;
}
} // namespace

TEST_F(SqMemberAccessTest, NativeMetaMethodsThatRefuseTheKeyTypeDecline)
{
  // A native _get whose type mask takes only numbers does not handle names;
  // its own errors on numbers still come through.
  sq_test_register(v, "numget", num_get, 2, ".n");
  const char *cls = "class N { _get = numget }\nlocal n = N();\n";
  SqRun r = run(std::string(cls) + "return n[3] + \" \" + typeof n.getclass()");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result, "30 class");
  EXPECT_EQ(err(std::string(cls) + "return n[-1]"), "negative element");
  EXPECT_EQ(err(std::string(cls) + "return n.name"), "the index 'name' does not exist");
}
