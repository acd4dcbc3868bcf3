// Typed reading and writing: every stored type against every getter family
// under the default and the launcher's switches, repeated names, type
// changes and the complaints.
#include "blkTestEnv.h"

#include <functional>
#include <string.h>

using BlkTyped = BlkEnv;

namespace
{
// One stem seen through byte images of its values, so that one table covers
// all twelve.
struct Stem
{
  // Used in the trace message, so that a failure tells which pair of types was being tried.
  const char *name;
  int type;
  std::function<int(DataBlock &, const char *)> add;                  // adds the sample value
  std::function<std::string(const DataBlock &, int)> byIdx;           // getter by index
  std::function<std::string(const DataBlock &, int)> byId;            // by name id, with the default
  std::function<std::string(const DataBlock &, const char *)> byName; // by name, with the default
  std::function<std::string(const DataBlock &, const char *)> req;    // required
  // Byte images of the added value, of the default handed to the getters, and of what comes back
  // on failure by index and from the required getter. The last two are separate because they
  // differ for matrices: identity by index, zero when required.
  std::string sample, def, failIdx, failReq;
};

// Compares exact bytes, so the size counts too: an int 5 and an int64 5 have different images.
template<typename T> std::string img(const T &v)
{
  return std::string((const char *)&v, sizeof(T));
}
// Strings need their own overload, or the images would hold pointers and equal texts at different
// addresses would differ. The prefix keeps a null pointer apart from any text, including an empty
// one.
std::string img(const char *s)
{
  return s ? std::string("s:") + s : std::string("<null>");
}

// Builds one row by pasting the stem into the method names: Int gives addInt, getInt and
// getIntByNameId. Values with commas, such as Point2{1, 2}, must come in parentheses, because the
// preprocessor would split them into separate arguments. The cast to T turns a bare nullptr into a
// const char *, so that the string overload of img is picked.
#define STEM(T, Stem_, TYPE, SAMPLE, DEF, FIDX, FREQ)                                                                            \
  Stem                                                                                                                           \
  {                                                                                                                              \
#Stem_, DataBlock::TYPE, [](DataBlock & b, const char *n) { return b.add##Stem_(n, SAMPLE); }, [](const DataBlock &b, int i) \
    { return img(b.get##Stem_(i)); }, [](const DataBlock &b, int id)                                                             \
    { return img(b.get##Stem_##ByNameId(id, DEF)); }, [](const DataBlock &b, const char *n)                                      \
    { return img(b.get##Stem_(n, DEF)); }, [](const DataBlock &b, const char *n)                                                 \
    { return img(b.get##Stem_(n)); }, img((T)(SAMPLE)), img((T)(DEF)), img((T)(FIDX)), img((T)(FREQ))                            \
  }

// Identity with a last column of 1, 2, 3, so it equals neither the identity nor the zero matrix,
// the two failure values.
TMatrix sample_tm()
{
  TMatrix t = TMatrix::IDENT;
  t.m[3][0] = 1, t.m[3][1] = 2, t.m[3][2] = 3;
  return t;
}
// One nonzero cell keeps the default apart from the zero matrix that the required getter returns
// on failure.
TMatrix def_tm()
{
  TMatrix t = TMatrix::ZERO;
  t.m[0][0] = 9;
  return t;
}

const std::vector<Stem> &stems()
{
  // In each row the sample differs from the default, and the default from the failure values, so a
  // result shows which path was taken. Bool is the exception: its default and its failure values
  // are all false.
  static const std::vector<Stem> s = {
      STEM(const char *, Str, TYPE_STRING, "text", "dflt", nullptr, nullptr),
      STEM(int, Int, TYPE_INT, 5, 7, 0, 0),
      STEM(float, Real, TYPE_REAL, 1.5f, 7.25f, 0.f, 0.f),
      STEM(Point2, Point2, TYPE_POINT2, (Point2{1, 2}), (Point2{7, 7}), (Point2{0, 0}), (Point2{0, 0})),
      STEM(Point3, Point3, TYPE_POINT3, (Point3{1, 2, 3}), (Point3{7, 7, 7}), (Point3{0, 0, 0}), (Point3{0, 0, 0})),
      STEM(Point4, Point4, TYPE_POINT4, (Point4{1, 2, 3, 4}), (Point4{7, 7, 7, 7}), (Point4{0, 0, 0, 0}), (Point4{0, 0, 0, 0})),
      STEM(IPoint2, IPoint2, TYPE_IPOINT2, (IPoint2{1, 2}), (IPoint2{7, 7}), (IPoint2{0, 0}), (IPoint2{0, 0})),
      STEM(IPoint3, IPoint3, TYPE_IPOINT3, (IPoint3{1, 2, 3}), (IPoint3{7, 7, 7}), (IPoint3{0, 0, 0}), (IPoint3{0, 0, 0})),
      STEM(bool, Bool, TYPE_BOOL, true, false, false, false),
      STEM(E3DCOLOR, E3dcolor, TYPE_E3DCOLOR, (E3DCOLOR{0x80402010}), (E3DCOLOR{7}), (E3DCOLOR{0}), (E3DCOLOR{0})),
      STEM(TMatrix, Tm, TYPE_MATRIX, sample_tm(), def_tm(), TMatrix::IDENT, TMatrix::ZERO),
      STEM(int64_t, Int64, TYPE_INT64, (int64_t)5, (int64_t)-7, (int64_t)0, (int64_t)0),
  };
  return s;
}
} // namespace

// Stored type x getter stem x family x switches. The int sample and the int64
// sample are both 5, so the int/int64 conversions give the same image.
TEST_F(BlkTyped, EveryStoredTypeAgainstEveryGetterFamily)
{
  // Twelve stored types times twelve getters under four settings make 576 rounds. The launcher
  // pass has to be the outer and later one, because its switches are set here and not taken back
  // between rounds.
  for (int launcher = 0; launcher < 2; launcher++)
    for (int silent = 0; silent < 2; silent++)
    {
      if (launcher) launcherSwitches();
      for (const Stem &stored : stems())
        for (const Stem &get : stems())
        {
          SCOPED_TRACE(std::string(stored.name) + " read as " + get.name + (launcher ? " (launcher)" : "") +
                       (silent ? " (silent)" : ""));
          DataBlock b;
          b.setSilent(silent);
          ASSERT_EQ(stored.add(b, "x"), 0);
          bool same = stored.type == get.type;
          // Int and int64 are the one pair that converts, in both directions; every other mismatch
          // counts as a failure.
          bool conv = (stored.type == DataBlock::TYPE_INT && get.type == DataBlock::TYPE_INT64) ||
                      (stored.type == DataBlock::TYPE_INT64 && get.type == DataBlock::TYPE_INT);
          // The same 5 in the getter's width: four bytes for int, eight for int64. It is built for
          // every pair but matters just when conv is true.
          std::string converted = get.type == DataBlock::TYPE_INT ? img(5) : img((int64_t)5);
          std::string value = same ? get.sample : converted;

          clearRecords();
          EXPECT_EQ(get.byIdx(b, 0), same || conv ? value : get.failIdx);
          // Index 1 equals the count and -1 lies below the range. Getters by index answer both,
          // and a wrong type, with the failure value and without any message, silent or not.
          EXPECT_EQ(get.byIdx(b, 1), get.failIdx);
          EXPECT_EQ(get.byIdx(b, -1), get.failIdx);
          EXPECT_TRUE(quiet());

          for (int by_id = 0; by_id < 2; by_id++)
          {
            clearRecords();
            std::string r = by_id ? get.byId(b, b.getNameId("x")) : get.byName(b, "x");
            // With a default given, a wrong type yields that default and one error line. This is
            // never fatal, whichever switches are set, and a silent block drops the line as well.
            EXPECT_EQ(r, same || conv ? value : get.def);
            if (same || conv || silent)
              EXPECT_TRUE(quiet());
            else
            {
              EXPECT_TRUE(fatals().empty());
              ASSERT_EQ(errors().size(), 1u);
              EXPECT_EQ(errors()[0], std::string("BLK param wrong type: block='(null)', param='x' ") +
                                         DataBlock::typeName(get.type) + " expected (type " + std::to_string(get.type) +
                                         "!=" + std::to_string(stored.type) + ") in file<unknown>");
            }
          }

          clearRecords();
          // The required getter is stricter than the others: it does not convert, so an int read
          // as int64 gives the failure value and a complaint.
          EXPECT_EQ(get.req(b, "x"), same ? get.sample : get.failReq);
          if (same || silent)
            EXPECT_TRUE(quiet());
          else
          {
            std::string msg = std::string("BLK type error: block='(null)', param='x' (") + DataBlock::typeName(get.type) +
                              " expected) in file <unknown>";
            // The same message is fatal under the default switches and an error line under the
            // launcher's; the next check makes sure it does not appear in both.
            EXPECT_EQ(launcher ? errors() : fatals(), std::vector<std::string>{msg});
            EXPECT_TRUE((launcher ? fatals() : errors()).empty());
          }

          // Missing: defaults and failure values, the required getter complains.
          clearRecords();
          EXPECT_EQ(get.byName(b, "absent"), get.def);
          // Id -1 is what getNameId gives for an unknown name, so it has to behave like the absent
          // name: the default, and no message.
          EXPECT_EQ(get.byId(b, -1), get.def);
          EXPECT_TRUE(quiet());
          EXPECT_EQ(get.req(b, "absent"), get.failReq);
          if (silent)
            EXPECT_TRUE(quiet());
          else
          {
            std::string msg = "BLK param missing: block='(null)', param='absent' in file <unknown>";
            EXPECT_EQ(launcher ? errors() : fatals(), std::vector<std::string>{msg});
          }
        }
    }
}

TEST_F(BlkTyped, RepeatedNamesAnswerWithTheFirst)
{
  DataBlock b;
  b.addInt("x", 1);
  b.addInt("x", 2);
  EXPECT_EQ(b.getInt("x"), 1);
  EXPECT_EQ(b.getInt("x", 0), 1);
  EXPECT_EQ(b.getIntByNameId(b.getNameId("x"), 0), 1);
  // Set writes to the first of the two, so index 0 changes to 5 and the second stays 2.
  EXPECT_EQ(b.setInt("x", 5), 0);
  EXPECT_EQ(b.getInt(0), 5);
  EXPECT_EQ(b.getInt(1), 2);

  DataBlock m;
  m.addReal("x", 1.5f);
  m.addInt("x", 2);
  // The first x is a real, which does not convert to int. The search stops there, so the default
  // comes back with one error although a fitting int follows.
  EXPECT_EQ(m.getInt("x", 7), 7); // the second is never consulted
  EXPECT_EQ(errors().size(), 1u);
}

TEST_F(BlkTyped, Int64TooWideForInt)
{
  DataBlock b;
  // 4294967296 is 2^32, one bit too wide, and cutting it to 32 bits would give 0. The named getter
  // falls back to its default 3, the one by index to 0, and each words its error differently.
  b.addInt64("x", 4294967296LL);
  EXPECT_EQ(b.getInt("x", 3), 3);
  EXPECT_EQ(b.getInt(0), 0);
  EXPECT_EQ(errors(), (std::vector<std::string>{"getInt() for 0x100000000", "getInt() for int64=0x100000000"}));
  EXPECT_TRUE(fatals().empty());
  clearRecords();
  // Makes the named getter's complaint fatal and leaves the one by index an error line. The
  // returned values stay the same.
  DataBlock::strongTypeChecking = true;
  EXPECT_EQ(b.getInt("x", 3), 3);
  EXPECT_EQ(b.getInt(0), 0); // never fatal by index
  EXPECT_EQ(fatals(), std::vector<std::string>{"getInt() for 0x100000000"});
  EXPECT_EQ(errors(), std::vector<std::string>{"getInt() for int64=0x100000000"});

  DataBlock n;
  // Widening must carry the sign: -1 stays -1 and does not become 4294967295.
  n.addInt("y", -1);
  EXPECT_EQ(n.getInt64("y", 0), -1);
}

TEST_F(BlkTyped, MissingParameterWarningFollowsItsSwitchAlone)
{
  DataBlock b;
  // Silence holds back the usual complaints but not this warning, which has a switch of its own.
  b.setSilent(true);
  b.addInt("known", 1);
  DataBlock::logMissingParameters = true;
  EXPECT_EQ(b.getInt("other", 4), 4);
  EXPECT_EQ(b.getInt("other"), 0);
  EXPECT_EQ(b.getIntByNameId(12345, 4), 4);
  // Three reads miss, yet two lines are expected, and both show '(null)' where the parameter's
  // name would be.
  EXPECT_EQ(errors(2), (std::vector<std::string>{"BLK param missing: datablock='(null)', param='(null)'",
                                                 "BLK param missing: datablock='(null)', param='(null)'"}));
  EXPECT_TRUE(errors(1).empty());
  EXPECT_TRUE(fatals().empty());
}

TEST_F(BlkTyped, StringValuesAndPointers)
{
  DataBlock b;
  b.addStr("s", "original text");
  b.addInt("i", 1);
  // Index 1 is an int. By index, a wrong type gives a null pointer and not an empty string.
  EXPECT_EQ(b.getStr(1), nullptr);
  const char *p = b.getStr("s");
  // The source is the slot itself, so clearing or overwriting it before the copy would lose the
  // text.
  EXPECT_EQ(b.setStr("s", p), 0); // the very pointer: nothing happens
  EXPECT_STREQ(b.getStr("s"), "original text");
  b.setStr("s", "short");
  EXPECT_EQ(b.getStr("s"), p); // overwritten in place
  b.setStr("s", "a text that is longer than the old slot");
  // The new text gets a slot of its own and the old one is left alone. A pointer taken earlier
  // thus stays readable but shows the old value.
  EXPECT_STREQ(p, "short");
  EXPECT_NE(b.getStr("s"), p);
  EXPECT_TRUE(b.setStr(0, nullptr));
  EXPECT_STREQ(b.getStr(0), "");
  // Null was stored as an empty string, so the parameter exists and the default is not used.
  EXPECT_STREQ(b.getStr("s", "dflt"), "");
}

TEST_F(BlkTyped, SetAndAddOnRepeatsAndTypeChanges)
{
  // add twice gives two, set twice gives one.
  DataBlock b;
  EXPECT_EQ(b.setInt("x", 1), 0);
  EXPECT_EQ(b.setInt("x", 2), 0);
  EXPECT_EQ(b.paramCount(), 1);
  EXPECT_EQ(b.addInt("y", 1), 1);
  EXPECT_EQ(b.addInt("y", 2), 2);
  EXPECT_EQ(b.getInt("y"), 1);

  // Type change on, inline stem: the place of the first is kept.
  DataBlock::allowVarTypeChange = true;
  DataBlock c;
  c.addInt("a", 1), c.addStr("x", "s1"), c.addInt("b", 2), c.addStr("x", "s2");
  // An int fits in the parameter entry itself, so the first x is changed where it stands, at index
  // 1, and the second x is dropped: four entries become three.
  EXPECT_EQ(c.setInt("x", 7), 1);
  ASSERT_EQ(c.paramCount(), 3);
  EXPECT_STREQ(c.getParamName(0), "a");
  EXPECT_EQ(c.getInt(1), 7);
  EXPECT_STREQ(c.getParamName(2), "b");

  // Wide stem: moved to the end.
  DataBlock d;
  d.addInt("x", 1), d.addInt("a", 2);
  // The old entry is removed and a new one appended, so a moves up to index 0 and x returns as 1.
  // Indices held from before such a call are no longer valid.
  EXPECT_EQ(d.setPoint2("x", Point2{1, 2}), 1);
  EXPECT_STREQ(d.getParamName(0), "a");
  EXPECT_EQ(d.getPoint2("x"), (Point2{1, 2}));

  // Type change off: int64 then string named x, set as int replaces both.
  DataBlock::allowVarTypeChange = false;
  DataBlock e;
  // The add by name id skips the type check, which is how two types can share one name here.
  e.addInt64("x", 9), e.addNewStrByNameId(e.getNameId("x"), "str");
  EXPECT_EQ(e.setInt("x", 5), 0);
  ASSERT_EQ(e.paramCount(), 1);
  EXPECT_EQ(e.getParamType(0), DataBlock::TYPE_INT);
  EXPECT_EQ(e.getInt("x"), 5);
  EXPECT_TRUE(quiet());

  DataBlock f;
  f.addInt64("x", 9);
  // Int and int64 may replace each other even with type changes off, but a string may not replace
  // an int64.
  EXPECT_EQ(f.setStr("x", "no"), -1);
  EXPECT_EQ(fatals(), std::vector<std::string>{"BLK param 'x' already exists with type: TYPE_INT64 in file <unknown>"});

  // setInt64 by name moves an int to the end; by index converts in place.
  DataBlock g;
  g.addInt("x", 1), g.addInt("y", 2);
  // Removing x moves y to index 0, so the calls by index below work on y and not on x.
  EXPECT_EQ(g.setInt64("x", 10), 1);
  EXPECT_STREQ(g.getParamName(1), "x");
  EXPECT_TRUE(g.setInt64(0, 20));
  EXPECT_EQ(g.getParamType(0), DataBlock::TYPE_INT64);
  EXPECT_EQ(g.getInt64("y"), 20);
  EXPECT_TRUE(g.setInt(0, 3));
  EXPECT_EQ(g.getParamType(0), DataBlock::TYPE_INT);
}

TEST_F(BlkTyped, RefusedWritesReportAndChangeNothing)
{
  DataBlock b;
  b.addStr("x", "s");
  clearRecords();
  // Two kinds of refusal follow: an index out of range just returns false, while a type conflict
  // at a valid index is reported.
  EXPECT_FALSE(b.setInt(1, 1)); // index == count: nothing, also in the log
  EXPECT_TRUE(quiet());
  EXPECT_FALSE(b.setInt(0, 1));
  EXPECT_EQ(fatals(),
            std::vector<std::string>{"BLK param #0 (x) conflicting type 1 (TYPE_STRING) != 2 (TYPE_INT) in file <unknown>"});
  clearRecords();
  EXPECT_EQ(b.addInt("x", 1), -1);
  EXPECT_EQ(fatals(), std::vector<std::string>{"BLK param 'x' already exists with type: TYPE_STRING in file <unknown>"});

  // Under the launcher's switches the same are error lines.
  launcherSwitches();
  clearRecords();
  EXPECT_FALSE(b.setReal(0, 1));
  EXPECT_EQ(b.addReal("x", 1), -1);
  EXPECT_EQ(errors().size(), 2u);
  EXPECT_TRUE(fatals().empty());

  // A silent block refuses without a word.
  b.setSilent(true);
  clearRecords();
  EXPECT_EQ(b.addInt("x", 1), -1);
  EXPECT_FALSE(b.setInt(0, 1));
  EXPECT_TRUE(quiet());
  EXPECT_EQ(b.paramCount(), 1);
  EXPECT_STREQ(b.getStr("x"), "s");

  // The add by name id takes anything; the set by id refuses the id -1.
  EXPECT_EQ(b.addNewIntByNameId(b.getNameId("x"), 4), 1);
  EXPECT_EQ(b.setIntByNameId(-1, 4), 2);
  EXPECT_EQ(asserts(), std::vector<std::string>{"-1 != paramNameId"});
}

TEST_F(BlkTyped, ReplacingAfterAnOutOfOrderConversionKeepsEveryValue)
{
  DataBlock b;
  b.addInt("a", 1);
  b.addPoint3("p", Point3{1, 2, 3});
  b.addTm("m", sample_tm());
  b.addIPoint2("q", IPoint2{4, 5});
  // Changes the type in place, so a stays parameter 0 while its two words go to the end of the
  // table. The words now lie in the order p, m, q, a, which no longer matches the order of the
  // parameters.
  EXPECT_TRUE(b.setInt64(0, 77)); // a's words now behind all others
  DataBlock::allowVarTypeChange = true;
  // Drops p's four words from the front of the table. Adjusting just the parameters that come
  // after p would miss a, which stands before p but has its words behind it.
  EXPECT_GE(b.setPoint4("p", Point4{9, 8, 7, 6}), 0);
  EXPECT_EQ(b.getInt64("a"), 77);
  EXPECT_EQ(b.getTm("m"), sample_tm());
  EXPECT_EQ(b.getIPoint2("q"), (IPoint2{4, 5}));
  // A string needs no words in the table, so this removes the matrix's words with the other values
  // still stored behind them; each must be found again afterwards.
  EXPECT_GE(b.setStr("m", "now text"), 0);
  EXPECT_EQ(b.getInt64("a"), 77);
  EXPECT_EQ(b.getIPoint2("q"), (IPoint2{4, 5}));
  EXPECT_EQ(b.getPoint4("p"), (Point4{9, 8, 7, 6}));
  EXPECT_STREQ(b.getStr("m"), "now text");
  EXPECT_TRUE(quiet());
}
