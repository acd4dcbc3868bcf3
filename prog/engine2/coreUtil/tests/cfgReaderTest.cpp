// The sectioned configuration reader: line grammar, section merging,
// INCLUDE numbering, typed getters, files and include cycles.
#include "locTestEnv.h"

#include <coreUtil/cfgReader.h>

#include <string>

namespace
{
// Feeds text and scratch files to a CfgReader and compares what it stored. The table test flattens
// the whole reader into one string through parse and dump, so one comparison covers spelling,
// merging and order together. The getter tests work on the reader's current section, which getdiv,
// getdiv_text or the constructor picks and which has to be chosen before values are read.
struct Cfg : CoreEnv
{
};

// "[id]name=value,..." for every section in order, variables in sorted order.
std::string dump(const CfgReader &r)
{
  std::string s;
  for (const CfgDiv &d : r.divs)
  {
    s += "[" + std::string(d.id) + "]";
    for (int i = 0; i < d.vars.size(); i++) s += (i ? "," : "") + std::string(d.vars[i].name) + "=" + d.vars[i].value;
  }
  return s;
}

// Works on a copy because readtext takes a writable pointer; comparing the copy with the input
// afterwards shows that any change made while reading was undone.
std::string parse(const std::string &text)
{
  CfgReader r;
  std::string buf = text;
  EXPECT_TRUE(r.readtext(buf.data(), true));
  EXPECT_EQ(buf, text); // the text is left as it was
  return dump(r);
}
} // namespace

TEST_F(Cfg, LineTable)
{
  // The line is 600 characters long, 4 of them before the value. The expected 507 v's mean that
  // 511 characters of the line are kept, and the next line must still be read on its own.
  const std::string long600 = "k = " + std::string(596, 'v');
  // Each pair is the input and the expected dump. A repeated section or name keeps its first
  // spelling, and a repeated name takes the last value, so Name=1 then NAME=2 gives Name=2. A bare
  // word stores nothing, while a word followed by a space stores an empty value. Upper-case
  // INCLUDE lines are numbered; the lower-case one is an ordinary variable.
  const std::pair<std::string, std::string> cases[] = {
      {"[ Main ]\nA=1\n[MAIN]\nb = 2\n", "[Main]A=1,b=2"},
      {"[open\nx=1\n", "[open]x=1"},
      {"[s] trailing\nName=1\nNAME=2\n", "[s]Name=2"},
      {"[s]\nq = 'quoted'   \nh=\"half\ncl=text'\n", "[s]cl=text',h=half,q=quoted"},
      {"[s]\nlonely\nblank \n", "[s]blank="},
      {"[s]\n#a=1\n'b=1\n/c=1\n;d=1\n  #e=1\nv=x;y # z\n", "[s]v=x;y # z"},
      {"before=1\n[\nlost=1\n[]\ne=1\n", "[]e=1"},
      {"[s]\nINCLUDE a.cfg\nINCLUDE=b.cfg\ninclude c.cfg\n", "[s]include=c.cfg,INCLUDE0=a.cfg,INCLUDE1=b.cfg"},
      {"[s]\nspaced value here\ntwo==eq\ntab\t=\tt\n", "[s]spaced=value here,tab=t,two=eq"},
      {"[s]\r\nw=1\r\rz=2\x1A\n", "[s]w=1,z=2"},
      {"[s]\n" + long600 + "\nnext=1\n", "[s]k=" + std::string(507, 'v') + ",next=1"},
      {"[b]\nz=1\ny=2\n[a]\nc=3\n", "[b]y=2,z=1[a]c=3"},
  };
  for (auto &[text, expected] : cases)
  {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse(text), expected);
  }
}

TEST_F(Cfg, IncludeNumberingContinuesUntilClear)
{
  CfgReader r;
  std::string a = "[s]\nINCLUDE one\n", b = "[t]\nINCLUDE two\n";
  r.readtext(a.data(), true);
  // With false the sections and the counter carry on, so the first INCLUDE of this text gets
  // number 1 although it stands in another section.
  r.readtext(b.data(), false);
  EXPECT_EQ(dump(r), "[s]INCLUDE0=one[t]INCLUDE1=two");
  r.readtext(a.data(), true);
  EXPECT_EQ(dump(r), "[s]INCLUDE0=one");
  // A null text fails, yet the clear flag still takes effect and empties the sections.
  EXPECT_FALSE(r.readtext(nullptr, true));
  EXPECT_TRUE(r.divs.empty());
}

TEST_F(Cfg, Getters)
{
  std::string text = "[q]\r\n"
                     "s=hello\nyes=YeS\noff=Off\nhexzero=0x0\ntwo=2\nword=maybe\nhex=0x1f\noct=010\nreal=2.5e1\n"
                     "p2=1,2\np3short=1,2\np4=1,2,3,4\nwords=a,b,c\nempty=\n"
                     "ip3= 7 , -8 ,9x\nc4=0.5,0.25,1,0\ncol=300,-5,0x10\ncol4=1,2,3,4\ncol2=1,2\n";
  CfgReader r;
  ASSERT_TRUE(r.getdiv_text(text.data(), "Q"));
  EXPECT_STREQ(r.getstr("S", "d"), "hello");
  EXPECT_STREQ(r.getstr("none", "d"), "d");
  EXPECT_EQ(r.getbool("yes", 0), 1);
  EXPECT_EQ(r.getbool("off", 1), 0);
  EXPECT_EQ(r.getbool("hexzero", 1), 0);
  EXPECT_EQ(r.getbool("two", 0), 1);
  // A word that is no known truth value reads as 0 and does not fall back to the default, which is
  // used for missing names.
  EXPECT_EQ(r.getbool("word", 1), 0);
  EXPECT_EQ(r.getbool("none", 7), 7);
  EXPECT_EQ(r.getint("hex", 0), 31);
  EXPECT_EQ(r.getint("oct", 0), 8);
  EXPECT_EQ(r.getint("none", -3), -3);
  EXPECT_FLOAT_EQ(r.getreal("real", 0), 25.f);

  Point2 p2 = r.getpoint2("p2", Point2{9, 9});
  EXPECT_EQ(p2.x, 1.f);
  EXPECT_EQ(p2.y, 2.f);
  // Two numbers are too few for three components, so the whole default is returned, not a mix.
  // Surplus numbers, as in p4 below, are dropped.
  EXPECT_EQ(r.getpoint3("p3short", Point3{9, 9, 9}).x, 9.f);
  Point3 first3 = r.getpoint3("p4", Point3{9, 9, 9});
  EXPECT_EQ(first3.z, 3.f);
  // Three fields are present, so the default is not used, and each word reads as 0.
  Point3 zeros = r.getpoint3("words", Point3{9, 9, 9});
  EXPECT_EQ(zeros.x + zeros.y + zeros.z, 0.f);
  EXPECT_EQ(r.getpoint2("empty", Point2{5, 5}).x, 5.f);
  Point4 p4 = r.getpoint4("p4", Point4{});
  EXPECT_EQ(p4.w, 4.f);
  IPoint3 ip3 = r.getipoint3("ip3", IPoint3{});
  EXPECT_EQ(ip3.x, 7);
  EXPECT_EQ(ip3.y, -8);
  EXPECT_EQ(ip3.z, 9);
  EXPECT_EQ(r.getipoint2("p2", IPoint2{}).y, 2);
  Color4 c4 = r.getcolor4("c4", Color4{});
  EXPECT_EQ(c4.g, 0.25f);
  EXPECT_EQ(c4.a, 0.f);
  EXPECT_EQ(r.getcolor3("c4", Color3{}).b, 1.f);

  // 300 is clamped to 255, -5 to 0, and 0x10 stays 16; without a fourth number alpha is 255,
  // giving FF FF 00 10.
  EXPECT_EQ(r.gete3dcolor("col", E3DCOLOR{1}).u, 0xFFFF0010u);
  // The fourth number is alpha and goes into the top byte, so 1,2,3,4 becomes 04 01 02 03.
  EXPECT_EQ(r.gete3dcolor("col4", E3DCOLOR{1}).u, 0x04010203u);
  EXPECT_EQ(r.gete3dcolor("col2", E3DCOLOR{1}).u, 1u);
  EXPECT_EQ(r.gete3dcolor("empty", E3DCOLOR{1}).u, 1u);

  // Without a current section every getter gives its default.
  EXPECT_FALSE(r.getdiv("none"));
  EXPECT_STREQ(r.getstr("s", "d"), "d");
  EXPECT_EQ(r.getint("hex", 4), 4);
  EXPECT_FALSE(r.getdiv(nullptr));
}

TEST_F(Cfg, FilesAndIncludes)
{
  std::string a = tmp.put("a.cfg", "[main]\nx=1\nINCLUDE " + dir + "/b.cfg\nINCLUDE " + dir + "/none.cfg\n");
  tmp.put("b.cfg", "[main]\ny=2\n[extra]\nINCLUDE " + dir + "/c.cfg\n");
  // c includes a again: the cycle a, b, c, a, ... must end.
  tmp.put("c.cfg", "[Extra]\nz=3\nINCLUDE " + dir + "/a.cfg\nINCLUDE " + dir + "/b.cfg\n");

  CfgReader r(a.c_str(), "main");
  EXPECT_EQ(r.getint("x", 0), 1);
  // Reading a file stores its INCLUDE lines without following them, so y from b.cfg is absent
  // until resolve_includes runs.
  EXPECT_EQ(r.getint("y", 0), 0);
  r.resolve_includes();
  ASSERT_TRUE(r.getdiv("main"));
  EXPECT_EQ(r.getint("y", 0), 2);
  ASSERT_TRUE(r.getdiv("extra"));
  EXPECT_EQ(r.getint("z", 0), 3);
  // Two lines in a, one in b and two in c make 5; a file reached a second time adds no more.
  EXPECT_EQ(r.includeCount, 5);

  // The same file again, in any letter case: nothing is read, no section stays current.
  CfgReader s;
  std::string upper = a;
  // The cast matters because toupper is undefined for negative values, which a plain char can
  // hold.
  for (char &c : upper) c = (char)toupper((unsigned char)c);
  ASSERT_TRUE(s.readfile(a.c_str(), true));
  ASSERT_TRUE(s.getdiv("main"));
  EXPECT_TRUE(s.readfile(upper.c_str(), true));
  EXPECT_EQ(s.curDiv, -1);
  EXPECT_EQ(s.divs.size(), 1);

  EXPECT_FALSE(s.getdiv((dir + "/none.cfg").c_str(), "main"));
  EXPECT_EQ(s.curDiv, -1);
}
