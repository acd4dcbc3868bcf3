// KoParserVal: what each kind answers, and the sharing rules of its handles.
#include "koParserVal.h"
#include "koValueText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

namespace
{
KoParserVal make(long v)
{
  KoParserVal r;
  r.assign(v);
  return r;
}
KoParserVal makeF(float v)
{
  KoParserVal r;
  r.assign(v);
  return r;
}
KoParserVal makeB(bool v)
{
  KoParserVal r;
  r.assign(v);
  return r;
}
KoParserVal makeS(const std::string &v)
{
  KoParserVal r;
  r.assign(v);
  return r;
}

struct KindRow
{
  const char *name;
  KoParserVal value;
  // isInt isFloat isBool isString isDict isArray isNull
  const char *flags;
  long long i;
  float f;
  bool b;
  std::string s;
  size_t bytes, members, elems;
  bool inA;
};

std::vector<KindRow> kindRows()
{
  KoParserVal dict, arr;
  dict.at("a").assign(1L);
  arr.assign(KoParserVal::Array{make(1), make(2)});
  return {
      {"null", KoParserVal(), "0000001", 0, 0.f, false, "", 0, 0, 0, false},
      {"int", make(7), "1000000", 7, 7.f, false, "7", 0, 0, 0, false},
      {"negative int", make(-12), "1000000", -12, -12.f, false, "-12", 0, 0, 0, false},
      {"real", makeF(2.5f), "0100000", 2, 2.5f, false, "2.5", 0, 0, 0, false},
      {"negative real", makeF(-2.5f), "0100000", -2, -2.5f, false, "-2.5", 0, 0, 0, false},
      {"real 0.1", makeF(0.1f), "0100000", 0, 0.1f, false, "0.1", 0, 0, 0, false},
      {"huge real", makeF(1e30f), "0100000", LLONG_MAX, 1e30f, false, "1e+30", 0, 0, 0, false},
      {"bool true", makeB(true), "0010000", 0, 0.f, true, "", 0, 0, 0, false},
      {"bool false", makeB(false), "0010000", 0, 0.f, false, "", 0, 0, 0, false},
      {"digits then letters", makeS("42abc"), "0001000", 42, 42.f, false, "42abc", 5, 0, 0, false},
      {"spaced signed", makeS("  -17.5x"), "0001000", -17, -17.5f, false, "  -17.5x", 8, 0, 0, false},
      {"letters", makeS("abc"), "0001000", 0, 0.f, false, "abc", 3, 0, 0, false},
      {"empty string", makeS(""), "0001000", 0, 0.f, false, "", 0, 0, 0, false},
      {"out of range text", makeS("99999999999999999999"), "0001000", LLONG_MAX, 1e20f, false, "99999999999999999999", 20, 0, 0,
       false},
      {"text with NUL",
       makeS(std::string("12\0"
                         "34",
                         5)),
       "0001000", 12, 12.f, false,
       std::string("12\0"
                   "34",
                   5),
       5, 0, 0, false},
      {"integer one is no bool", make(1), "1000000", 1, 1.f, false, "1", 0, 0, 0, false},
      {"dictionary", dict, "0000100", 0, 0.f, false, "", 0, 1, 0, true},
      {"array", arr, "0000010", 0, 0.f, false, "", 0, 0, 2, false},
  };
}
} // namespace

TEST(KoParserValKinds, AccessorTable)
{
  for (const KindRow &r : kindRows())
  {
    SCOPED_TRACE(r.name);
    const KoParserVal &v = r.value;
    std::string flags = {char('0' + v.isInt()),  char('0' + v.isFloat()), char('0' + v.isBool()), char('0' + v.isString()),
                         char('0' + v.isDict()), char('0' + v.isArray()), char('0' + v.isNull())};
    EXPECT_EQ(flags, r.flags);
    EXPECT_EQ(v.isObject(), v.isDict());
    EXPECT_EQ(v.isList(), v.isArray());
    EXPECT_EQ(v.i(), r.i);
    EXPECT_FLOAT_EQ(v.f(), r.f);
    EXPECT_EQ(v.b(), r.b);
    EXPECT_EQ(v.s(), r.s);
    EXPECT_EQ(v.t().size(), r.bytes);
    EXPECT_EQ(v.d().size(), r.members);
    EXPECT_EQ(&v.o(), &v.d());
    EXPECT_EQ(v.a().size(), r.elems);
    EXPECT_EQ(&v.l(), &v.a());
    EXPECT_EQ(v.in("a"), r.inA);
    EXPECT_EQ(v.in("zz"), false);
    EXPECT_EQ(v.at("a").isNull(), !r.inA);
    EXPECT_TRUE(v.at("zz").isNull());
  }
}

TEST(KoParserValKinds, WrongKindsShareOneEmptyAndOneNull)
{
  KoParserVal i = make(3), s = makeS("x");
  EXPECT_EQ(&i.t(), &KoParserVal::null.t());
  EXPECT_EQ(&i.d(), &s.d());
  EXPECT_EQ(&i.a(), &s.a());
  EXPECT_EQ(&std::as_const(i).at("k"), &std::as_const(s).at("q"));
  EXPECT_TRUE(KoParserVal::null.isNull());
  // A chain of lookups through missing members stays neutral.
  const KoParserVal &deep = std::as_const(s).at("a").at("b").at("c");
  EXPECT_EQ(deep.i(), 0);
  EXPECT_EQ(deep.s(), "");
}

TEST(KoParserValKinds, LookupsInsertOnlyThroughTheNonConstAt)
{
  KoParserVal d;
  d.at("present").assign(1L);
  EXPECT_TRUE(std::as_const(d).at("missing").isNull());
  EXPECT_FALSE(d.in("missing"));
  EXPECT_TRUE(d.at("missing").isNull());
  EXPECT_TRUE(d.in("missing"));
  EXPECT_EQ(koValueText(d), "{\"missing\":null,\"present\":i:1}");

  // Any other kind is dropped and becomes a dictionary.
  KoParserVal n = make(5);
  n.at("k");
  EXPECT_EQ(koValueText(n), "{\"k\":null}");
  KoParserVal s = makeS("text");
  s.at("x").assign("y");
  EXPECT_EQ(koValueText(s), "{\"x\":s:\"y\"}");
}

TEST(KoParserValKinds, KeysOrderByUnsignedBytes)
{
  KoParserVal d;
  for (const char *k : {"b", "\xC3\xA9", "a", "ab", "", "B"}) d.at(k).assign(1L);
  d.at(std::string("a\0", 2)).assign(2L);
  std::string order;
  for (const auto &m : d.d()) order += koBytesText(m.first.data(), m.first.size()) + " ";
  EXPECT_EQ(order, "\"\" \"B\" \"a\" \"a\\x00\" \"ab\" \"b\" \"\\xC3\\xA9\" ");
}

TEST(KoParserValAssign, ChangesKindOnlyWhenThePayloadDoesNotAccept)
{
  KoParserVal v = makeS("abc");
  v.assign(5);
  EXPECT_EQ(koValueText(v), "i:5");
  v.assign(true);
  EXPECT_EQ(koValueText(v), "b:1");

  // An integer does not accept a bool value: the kind follows the source.
  KoParserVal i = make(9);
  i.assign(makeB(false));
  EXPECT_EQ(koValueText(i), "b:0");
  i.assign(makeF(1.5f));
  EXPECT_EQ(koValueText(i), "f:1.5");
  i.assign(KoParserVal());
  EXPECT_TRUE(i.isNull());
  i.assign("text"); // a C string is text, not a bool
  EXPECT_EQ(koValueText(i), "s:\"text\"");
  i.assign(std::string("a\0b", 3));
  EXPECT_EQ(i.t().size(), 3u);
  i.clear();
  EXPECT_TRUE(i.isNull());
}

TEST(KoParserValSharing, TextAssignmentWritesThroughSharedHandles)
{
  KoParserVal a = makeS("first");
  KoParserVal b = a;
  EXPECT_EQ(&a.t(), &b.t());
  b.assign("second, longer than the first");
  EXPECT_EQ(a.s(), "second, longer than the first");
  a.assign(KoParserVal::Bytes{'x'});
  EXPECT_EQ(b.s(), "x");

  // Assigning a string value shares its container, it does not copy.
  KoParserVal c = makeS("other");
  c.assign(a);
  EXPECT_EQ(&c.t(), &a.t());
  c.assign("all three");
  EXPECT_EQ(b.s(), "all three");

  // A new kind detaches only the handle that changed.
  b.assign(4L);
  EXPECT_EQ(a.s(), "all three");
}

TEST(KoParserValSharing, ContainerAssignmentCopiesTheOuterLevel)
{
  KoParserVal first;
  first.at("keep").assign(1L);
  first.at("text").assign("shared");
  KoParserVal second = first;
  second.at("added").assign(2L);
  EXPECT_TRUE(first.in("added")) << "insertion goes into the shared map";

  KoParserVal::Map fresh;
  fresh["only"].assign(3L);
  second.assign(fresh);
  EXPECT_EQ(koValueText(first), "{\"added\":i:2,\"keep\":i:1,\"text\":s:\"shared\"}");
  EXPECT_EQ(koValueText(second), "{\"only\":i:3}");

  // The copy is node by node: members still share their own containers.
  KoParserVal third;
  third.assign(first.d());
  EXPECT_NE(&third.d(), &first.d());
  third.at("text").assign("through");
  EXPECT_EQ(std::as_const(first).at("text").s(), "through");
  third.at("new");
  EXPECT_FALSE(first.in("new"));

  KoParserVal arr;
  arr.assign(KoParserVal::Array{make(1)});
  KoParserVal arr2 = arr;
  EXPECT_EQ(&arr2.a(), &arr.a());
  arr2.assign(KoParserVal::Array{make(2), make(3)});
  EXPECT_EQ(koValueText(arr), "[i:1]");
  EXPECT_EQ(koValueText(arr2), "[i:2,i:3]");
}

TEST(KoParserValSharing, AssigningFromInsideItselfIsSafe)
{
  // The source lives in the container that the assignment drops.
  KoParserVal d;
  d.at("child").assign(7L);
  d.assign(std::as_const(d).at("child"));
  EXPECT_EQ(koValueText(d), "i:7");

  KoParserVal nested;
  nested.at("inner").at("x").assign("deep");
  nested.assign(std::as_const(nested).at("inner"));
  EXPECT_EQ(koValueText(nested), "{\"x\":s:\"deep\"}");

  KoParserVal arr;
  arr.assign(KoParserVal::Array{makeS("a")});
  arr.assign(arr.a()[0]);
  EXPECT_EQ(koValueText(arr), "s:\"a\"");

  KoParserVal s = makeS("abcdef");
  s.assign(s.t().data() + 2, 3);
  EXPECT_EQ(s.s(), "cde");
  s.assign(s.t());
  EXPECT_EQ(s.s(), "cde");
  s.assign(s);
  EXPECT_EQ(s.s(), "cde");

  KoParserVal m;
  m.at("a").assign(1L);
  m.assign(m.d());
  EXPECT_EQ(koValueText(m), "{\"a\":i:1}");
}

TEST(KoParserValSharing, MovesAndCopiesOfHandles)
{
  KoParserVal a = makeS("payload");
  KoParserVal b(std::move(a));
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(b.s(), "payload");
  KoParserVal c;
  c = std::move(b);
  EXPECT_EQ(c.s(), "payload");
  KoParserVal d;
  d = c; // operator= follows assign: shares
  EXPECT_EQ(&d.t(), &c.t());
  KoParserVal::Array v(3, c);
  c.assign("seen by all");
  for (const KoParserVal &e : v) EXPECT_EQ(e.s(), "seen by all");
}
