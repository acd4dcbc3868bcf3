// The system, math and string libraries and the standard error handlers:
// format against a table of conversions, the strippers and split, the math
// functions with 64-bit abs, dates, environment and files, and what the
// handlers print.
#include "support/sqRunSupport.h"

#include <sqstdaux.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace
{
// The print function is a plain function pointer without a test object, so the captured text has
// to live in a global. It grows from call to call until a test clears it.
std::string printed;
void capture_print(HSQUIRRELVM, const SQChar *fmt, ...)
{
  // The text of a single call is cut at 1023 characters.
  char buf[1024];
  va_list vl;
  va_start(vl, fmt);
  vsnprintf(buf, sizeof(buf), fmt, vl);
  va_end(vl);
  printed += buf;
}
} // namespace

class SqStdLibsTest : public SqRunTest
{
protected:
  void SetUp() override
  {
    SqRunTest::SetUp();
    // The register functions fill the table on top of the stack, so the root table is pushed first
    // and popped afterwards.
    sq_pushroottable(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_poptop(v);
    printed.clear();
  }
  // The value of an expression as a string, or "error: <text>".
  std::string eval(const std::string &expr)
  {
    SqRun r = run("local r = " + expr + "; return r == null ? \"null\" : r;");
    // A compile error comes back without the "error: " prefix, which sets it apart from an error
    // raised at run time.
    if (!r.compiled) return r.error;
    return r.ok ? r.result : "error: " + r.error;
  }
  void expectAll(const std::vector<std::pair<std::string, std::string>> &cases)
  {
    for (const auto &c : cases) EXPECT_EQ(eval(c.first), c.second) << c.first;
  }
};

TEST_F(SqStdLibsTest, Format)
{
  // The d and i conversions keep 64 bits, while x and u take the low 32: 4294967297 is 2^32 + 1,
  // so %u gives 1. The length of 139 is 39 digits, the point and 99 decimals. Width and precision
  // may have two digits but not three. Sixteen flags pass and twenty are too long. A lone % fails
  // on the missing argument before its format is looked at, and surplus arguments are ignored.
  expectAll({
      {"format(\"%5.2f|%-4d|%s\", 3.14159, 7, \"x\")", " 3.14|7   |x"},
      {"format(\"100%%\")", "100%"},
      {"format(\"%\")", "error: not enough paramters for the given format string"},
      {"format(\"%\", 1)", "error: invalid format"},
      {"format(\"%d\", 4294967297)", "4294967297"},
      {"format(\"%i\", -5000000000)", "-5000000000"},
      {"format(\"%x\", -1)", "ffffffff"},
      {"format(\"%X|%o|%u\", 255, 8, 4294967297)", "FF|10|1"},
      {"format(\"%c%c\", 65, 66)", "AB"},
      {"format(\"%d\", 2.9)", "2"},
      {"format(\"%5.1f\", 2)", "  2.0"},
      {"format(\"%e\", 1.5)", "1.500000e+00"},
      {"format(\"%.3s|%5s\", \"abcdef\", \"ab\")", "abc|   ab"},
      {"format(\"%s\", \"a\\0b\")", "a"},
      {"format(\"%99.99f\", 3.0e38).len()", "139"},
      {"format(\"%123d\", 1)", "error: width format too long"},
      {"format(\"%1.234f\", 1.0)", "error: precision format too long"},
      {"format(\"%-+ #0-+ #0-+ #0-+ #0d\", 1)", "error: format too long"},
      {"format(\"%-+ #0-+ #0-+ #0-9d\", 1)", "+1       "},
      {"format(\"%ld\", 1)", "error: invalid format"},
      {"format(\"%d\", \"1\")", "error: integer expected for the specified format"},
      {"format(\"%f\", null)", "error: float expected for the specified format"},
      {"format(\"%d %d\", 1)", "error: not enough paramters for the given format string"},
      {"format(\"%d\", 1, 2)", "1"},
  });
  // Type and count failures tell the print function which format failed.
  sq_setprintfunc(v, capture_print);
  EXPECT_EQ(eval("format(\"%s\", 5)"), "error: string expected for the specified format");
  // The %s is the format under test, quoted in the message, not a placeholder left unfilled.
  EXPECT_EQ(printed, "format check failed for %s");
  printed.clear();
  EXPECT_EQ(eval("format(\"%123d\", 1)"), "error: width format too long");
  EXPECT_EQ(printed, "") << "length errors print nothing";
  sq_setprintfunc(v, nullptr);
}

TEST_F(SqStdLibsTest, StripAndSplit)
{
  // The strings of blanks alone check that stripping stops at the end of the text. In split each
  // character of the second argument is a separator and empty pieces are dropped: "a,,b," gives
  // two pieces, and ";a b;;c " split at blank and semicolon gives a, b and c.
  expectAll({
      {"strip(\"  a b \\t\\n\")", "a b"},
      {"strip(\"   \").len()", "0"},
      {"rstrip(\"   \").len()", "0"},
      {"lstrip(\"   \").len()", "0"},
      {"lstrip(\"  a \")", "a "},
      {"rstrip(\" a  \\r\\v\\f\")", " a"},
      {"split(\"a,,b,\", \",\").len()", "2"},
      {"(function() { local p = split(\";a b;;c \", \" ;\"); return p[0] + p[1] + p[2] + p.len() })()", "abc3"},
      {"split(\"\", \",\").len()", "0"},
      {"split(\"abc\", \"\")", "error: empty separators string"},
  });
}

TEST_F(SqStdLibsTest, MathFunctions)
{
  // 4294967301 is 2^32 + 5, so an abs that worked in 32 bits would give 5. The smallest 64-bit
  // integer comes back unchanged, since its positive counterpart does not fit. Floats have 32
  // bits, so 1.0e38 * 10 overflows to inf.
  expectAll({
      {"sqrt(16)", "4"},
      {"typeof sqrt(2)", "float"},
      {"sin(0) + cos(0)", "1"},
      {"floor(-2.5) + \" \" + ceil(-2.5)", "-3 -2"},
      {"pow(2, 10)", "1024"},
      {"atan2(1, 0) == PI / 2", "true"},
      {"exp(0) + log(1) + log10(100)", "3"},
      {"fabs(-2.5)", "2.5"},
      {"abs(-5)", "5"},
      {"abs(2.9)", "2"},
      {"abs(4294967301)", "4294967301"},
      {"abs(-4294967301)", "4294967301"},
      {"abs(-9223372036854775807 - 1)", "-9223372036854775808"},
      {"abs64(-5L) + \" \" + typeof abs64(-5L)", "5 int64"},
      {"abs64(0x8000000000000000L)", "-9223372036854775808"},
      {"sqrt(1L)", "error: parameter 1 has an invalid type 'int64' ; expected: 'integer|float'"},
      {"abs64(1)", "error: parameter 1 has an invalid type 'integer' ; expected: ''"},
      {"RAND_MAX", "2147483647"},
      {"(function() { srand(5); local a = rand(); srand(5); return a == rand() && a >= 0 && a <= RAND_MAX })()", "true"},
      {"sqrt(1.0e38 * 10)", "inf"},
  });
  SqRun r = run("return PI");
  HSQOBJECT o;
  sq_pushroottable(v);
  sq_pushstring(v, "PI", -1);
  // The key on top is replaced by its value, with the table below it at -2.
  ASSERT_EQ(SQ_OK, sq_get(v, -2));
  sq_getstackobj(v, -1, &o);
  uint32_t bits;
  memcpy(&bits, &o._unVal.fFloat, 4);
  // The exact bits of the 32-bit float nearest to pi; printed text could hide a difference in the
  // last digits.
  EXPECT_EQ(bits, 0x40490FDBu);
  sq_settop(v, 0);
}

TEST_F(SqStdLibsTest, DatesEnvironmentAndFiles)
{
  // The 'u' asks for UTC, so the time zone of the host does not matter. Months and days of the
  // year count from 0, and weekday 4 is a Thursday.
  EXPECT_EQ(eval("(function() { local d = date(0, 'u'); return d.sec + \" \" + d.min + \" \" + d.hour + \" \" + d.day + "
                 "\" \" + d.month + \" \" + d.year + \" \" + d.wday + \" \" + d.yday })()"),
            "0 0 0 1 0 1970 4 0");
  // The year of such a time does not fit the C library's date structure, so the conversion fails.
  EXPECT_EQ(eval("date(0x7FFFFFFFFFFFFFFF)"), "error: crt api failure");
  // No argument and the current time give the same second (read the clock
  // again when it ticked in between).
  std::string same;
  // A "ticked" result says nothing about the dates, so it is tried again, at most three times in
  // all.
  for (int tries = 0; tries < 3 && same != "true"; tries++)
    same = eval("(function() { local t = time(), d = date(); if (t != time()) return \"ticked\";"
                "local e = date(t); return d.sec == e.sec && d.min == e.min && d.hour == e.hour && d.yday == e.yday })()");
  EXPECT_EQ(same, "true");
  EXPECT_EQ(eval("typeof clock()"), "float");

  // Cleared first, in case the environment of the test run already has it.
  unsetenv("SQ_STD_TEST_UNSET");
  setenv("SQ_STD_TEST_SET", "value", 1);
  EXPECT_EQ(eval("getenv(\"SQ_STD_TEST_UNSET\")"), "null");
  EXPECT_EQ(eval("getenv(\"SQ_STD_TEST_SET\")"), "value");
  EXPECT_EQ(eval("system(\"exit 0\")"), "0");

  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char dir[] = "/tmp/sqstd-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string a = std::string(dir) + "/a", b = std::string(dir) + "/b";
  std::ofstream(a) << "x";
  EXPECT_EQ(eval("rename(\"" + a + "\", \"" + b + "\")"), "null");
  EXPECT_NE(access(b.c_str(), F_OK), -1);
  // The first rename took the source away, so the same call now fails.
  EXPECT_EQ(eval("rename(\"" + a + "\", \"" + b + "\")"), "error: rename() failed");
  EXPECT_EQ(eval("remove(\"" + b + "\")"), "null");
  EXPECT_EQ(eval("remove(\"" + b + "\")"), "error: remove() failed");
  // This works on an empty directory, which it is once b has been removed.
  rmdir(dir);
}

TEST_F(SqStdLibsTest, ErrorHandlersPrintTheErrorTheStackAndTheLocals)
{
  sqstd_seterrorhandlers(v);
  // Nothing is printed, nor raised, without a print function.
  SqRun r = run("local x = 1; throw \"quiet\"", true);
  EXPECT_EQ(r.error, "quiet");
  EXPECT_EQ(printed, "");

  sq_setprintfunc(v, capture_print);
  r = run("function inner(n) { local s = \"str\", f = 1.5, b = true, z = null, l = 7L, t = {}\n"
          "  throw \"boom\" }\n"
          "function outer() { inner(3) }\n"
          "outer()",
          true);
  EXPECT_EQ(r.error, "boom");
  const std::string out = printed;
  EXPECT_EQ(out.find("\nAN ERROR HAS OCCURED [boom]\n\nCALLSTACK\n*FUNCTION [inner()]\n\ttest.nut(2)\n"
                     "*FUNCTION [outer()]\n\ttest.nut(3)\n*FUNCTION [main()]\n\ttest.nut(4)\n\nLOCALS\n"),
            0u)
      << out;
  // Each local is searched for by itself, so their order is left open. The table's line is matched
  // up to 0x because the address varies.
  for (const char *line : {"[n] 3\n", "[s] \"str\"\n", "[f] 1.5\n", "[b] true\n", "[z] NULL\n", "[l] 7\n", "[t] TABLE 0x"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

  printed.clear();
  // A thrown table has no text to show, so the handler prints "unknown".
  run("throw {}", true);
  EXPECT_EQ(printed.find("\nAN ERROR HAS OCCURED [unknown]\n"), 0u);

  printed.clear();
  const char *bad = "local a = 1\nlocal b =\n  ;";
  sq_compilebuffer(v, bad, SQInteger(strlen(bad)), "a.nut", SQTrue);
  EXPECT_EQ(printed, "a.nut line = (3) column = (4) : error expression expected\n");
  sq_setprintfunc(v, nullptr);
}
