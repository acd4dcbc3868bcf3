// The typed formatter: conversions against argument kinds, markers, the
// engine's own forms, bounded output, and count_len agreeing with print_fmt.
#include <util/zarvoSafeArg.h>
#include <math/mathTypes.h>
#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <random>
#include <string>
#include <vector>

using testsupport::AssertRecorder;

namespace
{
// Formats into a buffer and returns the text. The reported length must equal strlen, so the output
// has to be terminated and the terminator not counted.
std::string fmt_args(const char *fmt, const std::vector<ZarvoSafeArg> &args, int size = 512)
{
  std::vector<char> buf((size_t)size + 1, '#');
  int n = ZarvoSafeArg::print_fmt(buf.data(), size, fmt, args.data(), (int)args.size());
  EXPECT_EQ((size_t)n, strlen(buf.data())) << fmt;
  return std::string(buf.data(), (size_t)n);
}

// Runs the same format through the file path and reads the result back. `ret` receives the length
// that fprint_fmt claims, for comparing with what was really written.
std::string fprint_args(const char *fmt, const std::vector<ZarvoSafeArg> &args, int *ret = nullptr)
{
  FILE *f = tmpfile();
  int n = ZarvoSafeArg::fprint_fmt(f, fmt, args.data(), (int)args.size());
  if (ret) *ret = n;
  // Flushed so that the position read next gives the full size. The rewind is needed as well,
  // since C requires repositioning a stream between writing and reading.
  fflush(f);
  std::string out((size_t)ftell(f), 0);
  rewind(f);
  size_t got = fread(out.data(), 1, out.size(), f);
  fclose(f);
  out.resize(got);
  return out;
}

const Point2 p2{1.f, 2.5f};
const Point3 p3{1.f, -2.f, 0.5f};
const Point4 p4{1.f, 2.f, 3.f, 4.f};
const IPoint2 ip2{3, -4};
const IPoint3 ip3{1, 2, 3};
const IPoint4 ip4{1, 2, 3, 4};
const Color3 c3{0.5f, 0.25f, 1.f};
// 0.125 is exact in binary and lies midway between 0.12 and 0.13 at two decimals; the table
// expects 0.12.
const Color4 c4{0.5f, 0.25f, 1.f, 0.125f};
const E3DCOLOR e3d = E3DCOLOR::make(255, 0, 16, 128);

// Fills the twelve floats in memory order with 0, 0.5, .., 5.5, so the printed text shows both the
// order of the elements and their grouping in threes.
TMatrix make_tm()
{
  TMatrix m;
  float *f = &m.m[0][0];
  for (int i = 0; i < 12; i++) f[i] = float(i) * 0.5f;
  return m;
}
const TMatrix tmx = make_tm();
// The box prints as lim[0], a dash and lim[1], so the two corners get values that cannot be
// mistaken for each other.
BBox2 make_bb2()
{
  BBox2 b;
  b.lim[0] = Point2{0.f, 1.f};
  b.lim[1] = Point2{2.f, 3.f};
  return b;
}
const BBox2 bb2 = make_bb2();
BBox3 make_bb3()
{
  BBox3 b;
  b.lim[0] = Point3{0.f, 1.f, 2.f};
  b.lim[1] = Point3{3.f, 4.f, 5.f};
  return b;
}
const BBox3 bb3 = make_bb3();
IBBox2 make_ibb2()
{
  IBBox2 b;
  b.lim[0] = IPoint2{-1, -2};
  b.lim[1] = IPoint2{3, 4};
  return b;
}
const IBBox2 ibb2 = make_ibb2();
IBBox3 make_ibb3()
{
  IBBox3 b;
  b.lim[0] = IPoint3{1, 2, 3};
  b.lim[1] = IPoint3{4, 5, 6};
  return b;
}
const IBBox3 ibb3 = make_ibb3();
// Passed as a const void * in the table, where %s must still print the text it points to.
const char text_in_buffer[] = "via pointer";

// One row is used for print_fmt, count_len and fprint_fmt alike, so `expect` has to hold for all
// three.
struct FmtCase
{
  const char *fmt;
  std::vector<ZarvoSafeArg> args;
  const char *expect;
};

// The rows also fix which arguments are used up. In "%5%|%d" with 1 and 2 the marker takes the 1,
// so %d prints 2. An engine form of the wrong kind takes its argument too, but the unknown "%~xy"
// takes none and the following %d gets the 7. Integers are cut to the length asked for:
// 0x100000005 prints as 5 with %d and in full with %ld. A double under %d is cut toward zero, and
// 1e300 stops at 2147483647.
const std::vector<FmtCase> &cases()
{
  // Built on the first call, which comes from a running test, so the constants above are already
  // initialised when they are copied into the rows.
  static const std::vector<FmtCase> c = {
      // no arguments: the format is not interpreted
      {"%d%%", {}, "%d%%"},
      {"%d%%", {5}, "5%"},
      // markers and dropped '%'
      {"%d %d", {1}, "1 ~(%d)~"},
      {"%5.2", {1}, "5.2"},
      {"100%", {1}, "100"},
      {"% d", {1}, "~(% )~d"},
      {"50% off %d", {1, 2}, "50~(% )~off 2"},
      {"%5%|%d", {1, 2}, "~(%5%)~|2"},
      {"%nd|%d", {1, 2}, "~(%nd)~|2"},
      {"%2$d|%d", {1, 2}, "~(%2$d)~|2"},
      {"%d %@", {1}, "1 %@"},
      {"%0123456789012345678901234567890d", {1}, "0123456789012345678901234567890d"},
      // conversions against kinds
      {"%s", {42}, "42"},
      {"%s", {-7ll}, "-7"},
      {"%s", {2.5}, "2.5"},
      {"%d", {"ab"}, "ab"},
      {"%d", {3.9}, "3"},
      {"%d", {-3.9}, "-3"},
      {"%d", {1e300}, "2147483647"},
      {"%.1f", {2}, "2.0"},
      {"%.1f", {"x"}, "x"},
      {"%x|%s|%f|%p", {e3d, e3d, e3d, e3d}, "|||"},
      {"%s", {(const void *)text_in_buffer}, "via pointer"},
      {"%ls", {"bytes"}, "bytes"},
      {"%p", {1.5}, "1.5"},
      // integer widths and lengths
      {"%d", {0x100000005ll}, "5"},
      {"%ld", {0x100000005ll}, "4294967301"},
      {"%lld", {-9000000000ll}, "-9000000000"},
      {"%u", {-1}, "4294967295"},
      {"%lu", {18446744073709551615ull}, "18446744073709551615"},
      {"%hhd", {257}, "1"},
      {"%hd", {65537}, "1"},
      {"%x %X %o", {255, 255, 8}, "ff FF 10"},
      {"%lx", {-1ll}, "ffffffffffffffff"},
      {"%05d|%-5d|%5d", {-42, 7, 7}, "-0042|7    |    7"},
      {"%+d|%#x|%.3d|%-+4d|", {5, 255, 5, 3}, "+5|0xff|005|+3  |"},
      {"%c%c", {'o', 'k'}, "ok"},
      {"%Ld", {12345678901ll}, "12345678901"},
      {"%-6s|%6s|%.2s", {"ab", "ab", "abc"}, "ab    |    ab|ab"},
      {"%*d", {5, 42}, "   42"},
      {"%-*.*f", {8, 2, 3.14159}, "3.14    "},
      {"%*d", {"x", 42}, "42"},
      {"%08.3f|%e|%g", {3.14159, 1000.0, 0.0001}, "0003.142|1.000000e+03|0.0001"},
      {"%Lf", {1.5}, "1.500000"},
      {"%d", {true}, "1"},
      // the engine's own forms
      {"%@", {e3d}, "(255,0,16,128)"},
      {"%@", {p2}, "(1.000,2.500)"},
      {"%@|%@|%@", {p3, p4, ip2}, "(1.000,-2.000,0.500)|(1.000,2.000,3.000,4.000)|(3,-4)"},
      {"%@|%@", {ip3, ip4}, "(1,2,3)|(1,2,3,4)"},
      {"%@|%@", {c3, c4}, "(0.50,0.25,1.00)|(0.50,0.25,1.00,0.12)"},
      {"%@", {tmx}, "{(0.000,0.500,1.000) (1.500,2.000,2.500) (3.000,3.500,4.000) (4.500,5.000,5.500)}"},
      {"%@|%@", {bb2, bb3}, "(0.000,1.000)-(2.000,3.000)|(0.000,1.000,2.000)-(3.000,4.000,5.000)"},
      {"%@|%@", {ibb2, ibb3}, "(-1,-2)-(3,4)|(1,2,3)-(4,5,6)"},
      {"%@|%@|%@", {"s", -12, 0.25}, "s|-12|0.25"},
      {"%~p2|%~p2", {p2, ip2}, "(1.000,2.500)|(3,-4)"},
      {"%~p3|%~p4|%~tm",
       {ip3, p4, tmx},
       "(1,2,3)|(1.000,2.000,3.000,4.000)|{(0.000,0.500,1.000) (1.500,2.000,2.500) (3.000,3.500,4.000) (4.500,5.000,5.500)}"},
      {"%~bb2|%~bb3|%~c4|%~c4|%~c3",
       {ibb2, bb3, e3d, c4, c3},
       "(-1,-2)-(3,4)|(0.000,1.000,2.000)-(3.000,4.000,5.000)|(255,0,16,128)|(0.50,0.25,1.00,0.12)|(0.50,0.25,1.00)"},
      {"%~p2x", {p2}, "(1.000,2.500)x"},
      {"%~p2 %d", {p3, 7}, "%~p2 7"},
      {"%~xy%d", {7}, "%~xy7"},
      {"%d%~p2", {1}, "1%~p2"},
  };
  return c;
}
} // namespace

TEST(SafeArg, FormatTable)
{
  // Odd formats are ordinary input here: none of the rows may raise an assertion, which is checked
  // after the loop.
  AssertRecorder rec;
  for (const FmtCase &c : cases())
  {
    EXPECT_EQ(fmt_args(c.fmt, c.args), c.expect) << "format: " << c.fmt;
    EXPECT_EQ(ZarvoSafeArg::count_len(c.fmt, c.args.data(), (int)c.args.size()), (int)strlen(c.expect)) << c.fmt;
    int ret = 0;
    EXPECT_EQ(fprint_args(c.fmt, c.args, &ret), c.expect) << c.fmt;
    EXPECT_EQ(ret, (int)strlen(c.expect)) << c.fmt;
  }
  EXPECT_TRUE(rec.entries().empty());
}

TEST(SafeArg, BoundedOutput)
{
  char buf[16];
  const ZarvoSafeArg one[] = {1};
  // The size includes the terminator, so 8 leaves room for seven characters. The same limit holds
  // below without arguments, where the format is copied as it stands.
  EXPECT_EQ(ZarvoSafeArg::print_fmt(buf, 8, "abcdefghij", one, 1), 7);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(ZarvoSafeArg::print_fmt(buf, 8, "abcdefghij", nullptr, 0), 7);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(ZarvoSafeArg::print_fmt(buf, 1, "abc", one, 1), 0);
  EXPECT_STREQ(buf, "");
  // A size of 0 leaves no room even for a terminator, so this byte must stay untouched.
  buf[0] = 'x';
  EXPECT_EQ(ZarvoSafeArg::print_fmt(buf, 0, "abc", one, 1), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(ZarvoSafeArg::print_fmt(buf, 8, "", one, 1), 0);
  EXPECT_STREQ(buf, "");

  // A marker is stored whole or not at all, and one that does not fit ends the output.
  const struct
  {
    int size;
    const char *expect;
  } marker_cases[] = {{10, "ab1~(%d)~"}, {9, "ab1"}, {4, "ab1"}, {3, "ab"}};
  for (auto &mc : marker_cases)
  {
    // "ab1" and the six characters of the marker make nine, so size 10 is the smallest that holds
    // them with the terminator. With 9 the marker is dropped, and "zz" is not written either,
    // although it would fit. With 3 there is room for "ab" only.
    int n = ZarvoSafeArg::print_fmt(buf, mc.size, "ab%d%dzz", one, 1);
    EXPECT_STREQ(buf, mc.expect) << mc.size;
    EXPECT_EQ(n, (int)strlen(mc.expect));
  }
  // A converted value is cut at the room that is left.
  const ZarvoSafeArg num[] = {123456789};
  // Five characters fit: "x" and the first four digits. The "y" is lost, and the result is the
  // stored length, not the full one.
  EXPECT_EQ(ZarvoSafeArg::print_fmt(buf, 6, "x%dy", num, 1), 5);
  EXPECT_STREQ(buf, "x1234");
  const ZarvoSafeArg pt[] = {p2};
  EXPECT_EQ(ZarvoSafeArg::print_fmt(buf, 5, "%@", pt, 1), 4);
  EXPECT_STREQ(buf, "(1.0");
}

TEST(SafeArg, AssertionsOnBadInput)
{
  AssertRecorder rec;
  ZarvoSafeArg bad;
  // A kind that the formatter does not handle. It prints nothing but still uses up its place, so
  // %d gets the 5.
  bad.kind = 77;
  const ZarvoSafeArg args[] = {bad, 5};
  EXPECT_EQ(fmt_args("[%@|%d]", {bad, 5}), "[|5]");
  EXPECT_EQ(ZarvoSafeArg::count_len("[%@|%d]", args, 2), 4);
  // One report comes from print_fmt and one from count_len, in the order of the calls.
  ASSERT_EQ(rec.entries().size(), 2u);
  EXPECT_EQ(rec.entries()[0].cond, "0");
  EXPECT_EQ(rec.entries()[0].file, "prog/engine2/baseUtil/safeArg");
  EXPECT_EQ(rec.entries()[0].func, "print_fmt");
  EXPECT_EQ(rec.entries()[1].func, "count_len");

  rec.clear();
  int x = 0;
  // How a pointer is printed depends on the platform, so only the presence of some output and the
  // reported condition are checked.
  std::string s = fmt_args("%*p", {4, (const void *)&x});
  EXPECT_FALSE(s.empty());
  ASSERT_EQ(rec.conds(), std::vector<std::string>{"cwp[0] == 0"});
}

// Hands a variable argument list to the mixed form. The count of -1 says that the pointer leads to
// a va_list and not to an array of arguments.
static int mixed(char *buf, int size, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  va_list cp;
  // A copy made with va_copy needs its own va_end, apart from the one for `ap`.
  va_copy(cp, ap);
  int n = ZarvoSafeArg::mixed_print_fmt(buf, size, fmt, (const ZarvoSafeArg *)(void *)&cp, -1);
  // The list is copied inside, so it can be formatted again.
  int n2 = ZarvoSafeArg::mixed_print_fmt(buf, size, fmt, (const ZarvoSafeArg *)(void *)&cp, -1);
  va_end(cp);
  va_end(ap);
  // If the first call had used up the list, the second would read other arguments, and the lengths
  // would be likely to differ.
  EXPECT_EQ(n, n2);
  return n;
}

TEST(SafeArg, MixedFormsTakeAVaList)
{
  char buf[16];
  EXPECT_EQ(mixed(buf, sizeof(buf), "%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(buf, "12-ab");
  EXPECT_EQ(mixed(buf, 4, "%d-%s", 12, "ab"), 3);
  EXPECT_STREQ(buf, "12-");
  EXPECT_EQ(mixed(buf, 0, "%d", 1), 0);
  const ZarvoSafeArg a[] = {7};
  // With a count that is not negative the pointer is taken as a plain argument array.
  EXPECT_EQ(ZarvoSafeArg::mixed_print_fmt(buf, sizeof(buf), "<%d>", a, 1), 3);
  EXPECT_STREQ(buf, "<7>");
}

// count_len must predict exactly what print_fmt stores, for any mix of
// literal text, conversions, markers and argument kinds.
TEST(SafeArg, CountLenMatchesPrintFmt)
{
  AssertRecorder rec;
  // Some pieces are incomplete on purpose, because joining them makes new conversions: "100%"
  // followed by "%d" reads as an escaped percent sign and a plain "d".
  static const char *const pieces[] = {"abc",  "%d",  "%s",   "%5.1f", "%@",   "%~p2", "%~c4", "%%",   "%x",   "% ",   "%*d",
                                       "%-8s", "%lu", "%05d", "%g",    "%~tm", "100%", "%c",   "%hhx", "%.3e", "%~zz", "%"};
  const std::vector<ZarvoSafeArg> pool = {
      1, -5, 0x100000005ll, 3.25, -0.0001, "text", "", p2, ip2, e3d, c4, tmx, bb2, ibb3, (const void *)text_in_buffer, 'A'};
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 3000; iter++)
  {
    std::string fmt;
    // One to six pieces meet zero to four arguments, so there are rounds with too few arguments
    // and rounds with some left over.
    int np = 1 + int(rng() % 6);
    for (int i = 0; i < np; i++) fmt += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
    std::vector<ZarvoSafeArg> args;
    int na = int(rng() % 5);
    for (int i = 0; i < na; i++) args.push_back(pool[rng() % pool.size()]);

    int len = ZarvoSafeArg::count_len(fmt.c_str(), args.data(), (int)args.size());
    std::vector<char> buf((size_t)len + 8, '#');
    // The room is exactly the predicted length and the terminator. If count_len gives too much,
    // `n` comes out smaller than `len`.
    int n = ZarvoSafeArg::print_fmt(buf.data(), len + 1, fmt.c_str(), args.data(), (int)args.size());
    ASSERT_EQ(n, len) << fmt;
    ASSERT_EQ(buf[(size_t)len], 0) << fmt;
    // The file has no size limit, so this catches a prediction that is too small: print_fmt would
    // be cut to `len` and still agree with it, but the file would hold the longer text.
    ASSERT_EQ(fprint_args(fmt.c_str(), args), std::string(buf.data(), (size_t)len)) << fmt;
  }
}
