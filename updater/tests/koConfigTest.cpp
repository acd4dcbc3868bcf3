// Key/value settings: the text grammar and its preprocessor, includes, the
// getters and both command-line forms.
#include "koConfig.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
using Settings = KoConfig::Settings;

// The range constructor copies exactly s.size() characters and adds no terminating zero, so a case
// without a last line end gives the parser a buffer that stops right after its last character.
KoBytes bytes(const std::string &s)
{
  return KoBytes(s.begin(), s.end());
}

// Flattens the whole state through getKeys() and getStrSet(), so one comparison catches an extra
// or left-over key as well as a missing one.
Settings contents(const KoConfig &cfg)
{
  Settings out;
  for (const std::string &k : cfg.getKeys()) out[k] = cfg.getStrSet(k);
  return out;
}

class KoConfigFiles : public ::testing::Test
{
protected:
  // Returns the full path, ready for load() or for an #include line. The check is an EXPECT
  // because gtest's ASSERT macros only compile in functions returning void.
  std::string write(const std::string &name, const std::string &text)
  {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(KoFs::saveFile(KoPath(path), text));
    return path;
  }
  // Has to stay above dir: members are initialised in declaration order and dir copies tmp.path.
  kotest::TempFolder tmp{"kocfg"};
  const std::string dir = tmp.path;
};
} // namespace

TEST(KoConfigTest, Grammar)
{
  struct Case
  {
    const char *name;
    std::string text;
    bool ok;
    // Expected for failing texts too, because entries finished before the error stay: "x = 1\na.b
    // = 1\n" fails but leaves x. Values compare as sets in string order, so "10" stands before
    // "2".
    Settings settings;
    // The state number in a message tells how far the line got: 1 before a key, 2 inside it, 3
    // after the blank behind it. "a.b" stops in state 2, "a b" in state 3.
    std::string logLine; // expected among the log lines when not empty
  } cases[] = {
      {"empty text", "", true, {}, ""},
      {"blank lines", " \t\r\n\n", true, {}, ""},
      {"plain entries", "a = 1\nb=2\n  c   =   x y  \n", true, {{"a", {"1"}}, {"b", {"2"}}, {"c", {"x y  "}}}, ""},
      {"value kept raw", "a = b  # c\n", true, {{"a", {"b  # c"}}}, ""},
      {"CR LF", "a = 1\r\nb = 2\r\n", true, {{"a", {"1"}}, {"b", {"2"}}}, ""},
      {"CR alone ends a line", "a = 1\rb = 2", true, {{"a", {"1"}}, {"b", {"2"}}}, ""},
      {"empty value only at the end", "k =", true, {{"k", {""}}}, ""},
      {"search for a value skips line ends", "k =\nother = 1\n", true, {{"k", {"other = 1"}}}, ""},
      {"key, line end, then =", "k\n = v\n", true, {{"k", {"v"}}}, ""},
      {"values form a set", "a = 2\na = 10\na = 2\n", true, {{"a", {"10", "2"}}}, ""},
      {"last line without line end", "a = 1\nb = last", true, {{"a", {"1"}}, {"b", {"last"}}}, ""},
      {"comments", "; note\n# note = 1\na = 1\n#", true, {{"a", {"1"}}}, ""},
      {"dot in a key", "x = 1\na.b = 1\n", false, {{"x", {"1"}}}, "Unexpected character . in state 2"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a = 1\n",
       false,
       {},
       "Unexpected character \xEF in state 1"},
      {"junk after a key", "a b = 1\n", false, {}, "Unexpected character b in state 3"},
      {"end after a key", "a = 1\nb", false, {{"a", {"1"}}}, "Unexpected end of buffer in state 2"},
      {"end after a key and blank", "b  ", false, {}, "Unexpected end of buffer in state 3"},
  };
  for (const Case &c : cases)
  {
    // Capture and config are new for each case, so neither a message nor a setting of an earlier
    // case can satisfy the checks.
    KoLogCapture log;
    KoConfig cfg;
    EXPECT_EQ(cfg.parse(bytes(c.text), true), c.ok) << c.name;
    EXPECT_EQ(contents(cfg), c.settings) << c.name;
    if (!c.logLine.empty())
    {
      EXPECT_TRUE(log.has(c.logLine)) << c.name;
    }
  }
}

TEST(KoConfigTest, Conditions)
{
  struct Case
  {
    const char *name;
    // defines is parsed first as ordinary settings. A condition then asks whether its key exists
    // among the settings so far, whatever put it there.
    std::string defines, text;
    bool ok;
    // The state after both parses, so keys from defines appear here as well unless the text
    // removes them with #undef.
    Settings settings;
    std::string logLine;
  } cases[] = {
      {"ifdef taken", "X = 1\n", "#ifdef X\na = 1\n#else\na = 2\n#endif\n", true, {{"X", {"1"}}, {"a", {"1"}}}, ""},
      {"ifdef not taken", "", "#ifdef X\na = 1\n#else\na = 2\n#endif\n", true, {{"a", {"2"}}}, ""},
      {"ifndef", "", "#ifndef X\na = 1\n#endif\n", true, {{"a", {"1"}}}, ""},
      {"elif after a taken branch is skipped",
       "X = 1\nY = 1\n",
       "#ifdef X\na = 1\n#elif Y\na = 2\n#else\na = 3\n#endif\n",
       true,
       {{"X", {"1"}}, {"Y", {"1"}}, {"a", {"1"}}},
       ""},
      {"elif taken",
       "Y = 1\n",
       "#ifdef X\na = 1\n#elif Y\na = 2\n#else\na = 3\n#endif\n",
       true,
       {{"Y", {"1"}}, {"a", {"2"}}},
       ""},
      {"define from an earlier line", "", "D = on\n#ifdef D\na = 1\n#endif\n", true, {{"D", {"on"}}, {"a", {"1"}}}, ""},
      {"two spaces test the empty key", "X = 1\n", "#ifdef  X\na = 1\n#endif\n", true, {{"X", {"1"}}}, ""},
      {"directive without argument is a comment", "", "#ifdef\na = 1\n", true, {{"a", {"1"}}}, ""},
      {"undef", "X = 1\n", "#undef X\n#ifdef X\na = 1\n#endif\n", true, {}, ""},
      {"undef in a skipped branch", "X = 1\n", "#ifndef X\n#undef X\n#endif\n", true, {{"X", {"1"}}}, ""},
      {"CR LF directives", "", "#ifdef X\r\na = 1\r\n#else\r\na = 2\r\n#endif\r\n", true, {{"a", {"2"}}}, ""},
      {"nested ifdef", "", "#ifdef X\n#ifdef Y\n#endif\n#endif\n", false, {}, "Unexpected #ifdef before closing #endif"},
      {"nested ifndef", "", "#ifdef X\n#ifndef Y\n", false, {}, "Unexpected #ifndef before closing #endif"},
      {"stray elif", "", "#elif X\n", false, {}, "Unexpected #elif"},
      {"stray else", "", "a = 1\n#else\nb = 1\n", false, {{"a", {"1"}}}, "Unexpected #else"},
      {"stray endif", "", "#endif\n", false, {}, "Unexpected #endif"},
      {"end inside a block", "", "#ifdef X\na = 1\n", false, {}, "Closing #endif lost"},
      {"end inside a skipped value", "", "#ifdef X\na = 1", false, {}, "Closing #endif lost"},
      {"syntax error in a skipped branch", "", "#ifdef X\na.b = 1\n#endif\n", false, {}, "Unexpected character . in state 2"},
  };
  for (const Case &c : cases)
  {
    KoLogCapture log;
    KoConfig cfg;
    // Must succeed before the text means anything. An empty defines string passes, since empty
    // text parses as true.
    ASSERT_TRUE(cfg.parse(bytes(c.defines), true)) << c.name;
    // The false keeps the settings of the first parse. With them cleared, "#ifdef X" would never
    // see the X = 1 from defines.
    EXPECT_EQ(cfg.parse(bytes(c.text), false), c.ok) << c.name;
    EXPECT_EQ(contents(cfg), c.settings) << c.name;
    if (!c.logLine.empty())
    {
      EXPECT_TRUE(log.has(c.logLine)) << c.name;
    }
  }
}

TEST_F(KoConfigFiles, LoadAndInclude)
{
  KoLogCapture log;
  // X is not defined and #endif is missing, so this file sets from_inner, skips the next entry and
  // then ends in an error.
  const std::string inner = write("inner.cfg", "from_inner = 1\n#ifdef X\nskipped = 1\n");
  const std::string missing = dir + "/missing.cfg";
  // Covers a name in double quotes, one in single quotes and an empty one. The #ifdef after them
  // tests a key that only the included file sets, so it holds only if includes are worked through
  // in place, before the following lines.
  const std::string outer = write("outer.cfg", "#include \"" + inner + "\"\n#include '" + missing +
                                                   "'\n#include \"\"\n#ifdef from_inner\nseen = yes\n#endif\n");
  KoConfig cfg;
  EXPECT_TRUE(cfg.load(KoPath(outer)));
  // The included file's own error does not fail the including text.
  EXPECT_EQ(contents(cfg), (Settings{{"from_inner", {"1"}}, {"seen", {"yes"}}}));
  // A missing include leaves just this log line; the load above still returned true.
  EXPECT_TRUE(log.has("Couldn't load config file " + missing));
  EXPECT_TRUE(log.has("Closing #endif lost"));

  // An include in a skipped branch is not read.
  const std::string guarded = write("guarded.cfg", "#ifdef NONE\n#include " + inner + "\n#endif\nz = 1\n");
  // The same object is loaded again, and from_inner and seen must be gone afterwards: a successful
  // load replaces the settings and does not add to them.
  EXPECT_TRUE(cfg.load(KoPath(guarded)));
  EXPECT_EQ(contents(cfg), (Settings{{"z", {"1"}}}));

  // Defines are set before the text; a missing file keeps only them.
  const std::string withDefine = write("def.cfg", "#ifdef WIN\nos = win\n#else\nos = other\n#endif\n");
  // A define given by name alone gets the value "1", which is enough for #ifdef.
  EXPECT_TRUE(cfg.load(KoPath(withDefine), {"WIN"}));
  EXPECT_EQ(contents(cfg), (Settings{{"WIN", {"1"}}, {"os", {"win"}}}));
  // Returns false, yet the old WIN and os are dropped and A is set, unlike the load without
  // defines below.
  EXPECT_FALSE(cfg.load(KoPath(missing), {"A"}));
  EXPECT_EQ(contents(cfg), (Settings{{"A", {"1"}}}));
  // A plain load of a missing file changes nothing.
  EXPECT_FALSE(cfg.load(KoPath(missing)));
  EXPECT_EQ(contents(cfg), (Settings{{"A", {"1"}}}));
  // An empty file is a success and clears A, where the missing file just before left it in place.
  EXPECT_TRUE(cfg.load(KoPath(write("empty.cfg", ""))));
  EXPECT_TRUE(cfg.getKeys().empty());
}

TEST_F(KoConfigFiles, IncludeCycleEnds)
{
  KoLogCapture log;
  // a includes b, b includes a by another spelling and itself; a diamond
  // (c twice, one after the other) is no cycle.
  write("c.cfg", "c = 1\n");
  write("b.cfg", "b = 1\n#include " + dir + "/./a.cfg\n#include " + dir + "/b.cfg\n");
  const std::string a =
      write("a.cfg", "a = 1\n#include " + dir + "/b.cfg\n#include " + dir + "/c.cfg\n#include " + dir + "/c.cfg\n");
  KoConfig cfg;
  // Meeting a file that is still being read skips that include and does not fail the load. The
  // second c = 1 falls together with the first in the value set.
  EXPECT_TRUE(cfg.load(KoPath(a)));
  EXPECT_EQ(contents(cfg), (Settings{{"a", {"1"}}, {"b", {"1"}}, {"c", {"1"}}}));
  EXPECT_TRUE(log.hasPart("includes itself"));

  // The same from text in memory.
  KoConfig mem;
  // Text in memory has no path of its own, so a.cfg is first entered as an include here, and the
  // cycle shows when b.cfg leads back to it.
  EXPECT_TRUE(mem.parse(bytes("#include " + a + "\n"), true));
  EXPECT_EQ(contents(mem), (Settings{{"a", {"1"}}, {"b", {"1"}}, {"c", {"1"}}}));
}

TEST(KoConfigTest, Getters)
{
  KoConfig cfg;
  // "e =" has to stay last. Only at the end of the text can a value be empty; with a line after
  // it, the search for a value would run on and take that line.
  ASSERT_TRUE(cfg.parse(bytes("s = 10\ns = 2\nn = 12abc\nw = abc\nneg =  -7\nbig = 99999999999\n"
                              "t1 = 1\nt2 = TRUE\nt3 = Yes\nt4 = on\nf1 = 0\nf2 = false\nf3 = 2\ne ="),
                        true));
  EXPECT_EQ(cfg.getStr("s"), "10");
  EXPECT_EQ(cfg.getStr("absent"), "");
  const std::string def = "dflt";
  // Compares addresses: the getter returns a reference to the caller's own default, not a copy.
  // The default must therefore outlive the use of the result, which is why def is a named
  // variable.
  EXPECT_EQ(&cfg.getStr("absent", def), &def);
  EXPECT_EQ(cfg.getStrSet("s"), (KoConfig::Values{"10", "2"}));
  EXPECT_TRUE(cfg.getStrSet("absent").empty());

  // Leading digits count and the rest is ignored, so "12abc" gives 12. A value without digits
  // gives 0, not the default.
  EXPECT_EQ(cfg.getInt("n"), 12);
  EXPECT_EQ(cfg.getInt("w"), 0);
  EXPECT_EQ(cfg.getInt("neg"), -7);
  EXPECT_EQ(cfg.getInt("absent", 5), 5);
  // A key that is present but empty counts as absent for the default, unlike "abc" above.
  EXPECT_EQ(cfg.getInt("e", 5), 5);
  // 99999999999 does not fit an int and is clamped to the largest one.
  EXPECT_EQ(cfg.getInt("big"), INT_MAX);

  for (const char *k : {"t1", "t2", "t3", "t4"}) EXPECT_TRUE(cfg.getBool(k)) << k;
  // The default is true here, so a false can only come from the stored value. "2" is false: this
  // is no test for non-zero.
  for (const char *k : {"f1", "f2", "f3"}) EXPECT_FALSE(cfg.getBool(k, true)) << k;
  EXPECT_TRUE(cfg.getBool("absent", true));
  EXPECT_FALSE(cfg.getBool("absent"));
  EXPECT_TRUE(cfg.getBool("e", true));

  KoLogCapture log;
  KoConfig small;
  ASSERT_TRUE(small.parse(bytes("a = 2\na = 1\nb = x\n"), true));
  small.dumpDebug();
  // One line for each value, not for each key, in sorted order although the text had a = 2 first.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"a = 1", "a = 2", "b = x"}));
}

TEST(KoConfigTest, CommandLine)
{
  struct Case
  {
    std::vector<const char *> args;
    bool ok;
    // An argument starting with "-" is never taken as a value, so "-k -5" yields two keys, k and
    // 5, each with "1". One dash is removed, so "--k" sets the key "-k".
    Settings settings;
  } cases[] = {
      {{"-a", "-b", "x"}, true, {{"a", {"1"}}, {"b", {"x"}}}},
      {{"--k", "v"}, true, {{"-k", {"v"}}}},
      {{"-k", "-5"}, true, {{"k", {"1"}}, {"5", {"1"}}}},
      {{"-k", "v1", "-k", "v2", "-k"}, true, {{"k", {"1", "v1", "v2"}}}},
      {{}, true, {}},
      // A stray value is skipped; what follows still counts.
      {{"x", "-a"}, false, {{"a", {"1"}}}},
      {{"-a", "1", "stray", "-b", "2"}, false, {{"a", {"1"}}, {"b", {"2"}}}},
  };
  for (const Case &c : cases)
  {
    KoConfig cfg;
    std::vector<const char *> argv = {"program"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The last argument is the index to start from: 1 steps over "program", while the call further
    // down passes 0 because its array has no program name.
    EXPECT_EQ(cfg.parseCommandLine(argv.data(), int(argv.size()), 1), c.ok);
    // The args vector may be empty, and indexing it then would be undefined.
    EXPECT_EQ(contents(cfg), c.settings) << (c.args.empty() ? "" : c.args[0]);
  }

  // The log shows a stray argument only up to its "=".
  KoLogCapture log;
  KoConfig cfg;
  const char *argv[] = {"/viewer_id=7", "/onetime_token=s3cr3t", "-nocheck"};
  EXPECT_FALSE(cfg.parseCommandLine(argv, 3, 0));
  EXPECT_EQ(contents(cfg), (Settings{{"nocheck", {"1"}}}));
  EXPECT_TRUE(log.has("Unexpected parameter /onetime_token"));
  EXPECT_TRUE(log.has("Unexpected parameter /viewer_id"));
  // Looks through all lines, so the value may not appear in another message either.
  for (const std::string &line : log.lines()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

TEST(KoConfigTest, CommandLineWithColon)
{
  KoLogCapture log;
  KoConfig cfg;
  // The split is at the first colon, so "url:a:b" gives url the value "a:b". It comes before the
  // dash is looked at, which is why "-x:y" keeps its dash in the key. "-q" is followed by an
  // argument with a dash and gets "1".
  const char *argv[] = {"prog", "k:v", "url:a:b", "-p", "stray", "-q", "-x:y", "word", "/t=secret", "-last"};
  // Skipped parameters do not make this form fail, unlike parseCommandLine().
  EXPECT_TRUE(cfg.parseCommandLineWithColon(argv, 10, 1));
  EXPECT_EQ(contents(cfg),
            (Settings{{"k", {"v"}}, {"url", {"a:b"}}, {"p", {"stray"}}, {"q", {"1"}}, {"-x", {"y"}}, {"last", {"1"}}}));
  EXPECT_TRUE(log.has("KoConfig: Skipping unexpected parameter 'word'"));
  EXPECT_TRUE(log.has("KoConfig: Skipping unexpected parameter '/t'"));
}
