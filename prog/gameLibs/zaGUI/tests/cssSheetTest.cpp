// Style sheets in a scene: matching of parsed selectors, constants and their
// substitution, the BLK form and both converters, inline styles, searches.
#include "guiTestEnv.h"

#include "cssEntry.h"
#include "cssParser.h"

#include <zaGUI/effectsMgr.h>

#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <string>
#include <vector>

using namespace zagui;

namespace
{
class CssSheetTest : public guitest::GuiTest
{
protected:
  // The base class runs first, since the scene used on the next line has to exist.
  void SetUp() override
  {
    GuiTest::SetUp();
    scene->setErrorHandler(&msgs);
    // Some tests load a missing file on purpose. With this global flag set such a load would be
    // fatal instead of returning false, so it is switched off and its old value kept for TearDown.
    savedFatal = DataBlock::fatalOnLoadFailed;
    DataBlock::fatalOnLoadFailed = false;
  }
  void TearDown() override
  {
    DataBlock::fatalOnLoadFailed = savedFatal;
    // The scene holds a pointer to the fixture's message log, so the log is detached while the
    // scene is still there, before the base class cleans up.
    scene->setErrorHandler(nullptr);
    GuiTest::TearDown();
  }
  // Writes the tag and class to both property sets, so an object looks the same whether a function
  // reads its own or its final properties.
  Object *node(Object *parent, const char *tag, const char *cls = nullptr)
  {
    Object *o = add(parent);
    for (ObjDynProps *p : {&o->props, &o->finalProps})
    {
      p->setProp(PROPID_TAG, tag);
      if (cls) p->setProp(PROPID_CLASS, cls);
    }
    return o;
  }
  // Parses the selector into a rule of its own that is not added to the scene. One matching
  // alternative is enough, as for "q, c"; an empty selector has no alternatives and matches
  // nothing.
  bool matches(const char *selector, Object *o)
  {
    CssEntry rule(scene->getStrTable());
    scene->parseCssCond(selector, rule);
    // Points at the pooled "*" text. The built-in id serves as an offset from the start of the
    // scene's string pool.
    const char *any = scene->getStrTable()->strPoolStart + BSID_ASTERISK;
    for (CssEntry::Condition *c : rule.cond)
      if (c->compare(o, any)) return true;
    return false;
  }
  guitest::MessageLog msgs;
  bool savedFatal = true;
};
} // namespace

TEST_F(CssSheetTest, SelectorsMatchTheTree)
{
  // a > (b > c, d); x > y > y > z
  Object *a = node(nullptr, "a"), *b = node(a, "b"), *c = node(b, "c", "x"), *d = node(a, "d");
  Object *x = node(nullptr, "x"), *y1 = node(x, "y"), *y2 = node(y1, "y"), *z = node(y2, "z");
  // The title is set in the final properties alone and still matches below, which shows that this
  // is the set selectors are compared with.
  c->finalProps.setProp(get_prop_name_id("title"), "One");
  // An ancestor step settles on the nearest fitting object. For "x > y z" that is y2, whose parent
  // is y1 and not x, so z does not match, while "y > y z" does. Attribute values are compared with
  // their case, and "^" before a modifier negates it.
  const struct
  {
    const char *selector;
    Object *obj;
    bool match;
  } cases[] = {
      {"c.x", c, true},          {".x.y", c, true},       {".y.x", c, false},      {"[title=One]", c, true},
      {"[title=one]", c, false}, {"[title]", c, true},    {"[title]", b, false},   {"a c", c, true},
      {"a > c", c, false},       {"b > c", c, true},      {"a > b > c", c, true},  {"d + b", b, true},
      {"c + b", b, false},       {"b + b", b, true},      {"x y z", z, true},      {"x > y z", z, false},
      {"y > y z", z, true},      {"", c, false},          {"q, c", c, true},       {"*", d, true},
      {"c:hover", c, false},     {"c:^current", c, true}, {"c:current", c, false},
  };
  for (const auto &t : cases) EXPECT_EQ(matches(t.selector, t.obj), t.match) << t.selector;

  // Setting this bit is what makes the hover modifier match, and the upper-case spelling shows
  // that modifier names are read without regard to case.
  c->stProps.pathBits |= 0x80000000u;
  EXPECT_TRUE(matches("c:HOVER", c));
  // Every modifier in a chain has to hold; hover alone is not enough until the focus bit is set
  // below.
  EXPECT_FALSE(matches("c:hover:focus", c));
  c->stProps.bits |= ObjStProps::BIT_FOCUSED;
  EXPECT_TRUE(matches("c:hover:focus", c));
  // An object disabled through its parent counts as disabled too, without carrying BIT_DISABLED
  // itself.
  b->stProps.bits |= ObjStProps::BIT_PARENT_DISABLED;
  EXPECT_TRUE(matches("b:disabled", b));

  EXPECT_TRUE(matches("c:bogus", c)); // an unknown modifier asks for nothing
  EXPECT_TRUE(msgs.has("2:[CSS] unsupported modifier: 'bogus'"));
}

TEST_F(CssSheetTest, ConstantsChainAtDefinition)
{
  // A reference is resolved when the constant is defined. b takes "1" from a and keeps it after a
  // becomes "2", and d gets "1" through b. A reference to an unknown name stays as written.
  scene->loadCssText("@const a: 1;\n@const b: @a;\n@const c: @nothing;\n@const a: 2;\n@const d: @b;", nullptr);
  EXPECT_STREQ(scene->getConstantValue("a"), "2");
  EXPECT_STREQ(scene->getConstantValue("b"), "1");
  EXPECT_STREQ(scene->getConstantValue("c"), "@nothing");
  EXPECT_STREQ(scene->getConstantValue("d"), "1");
  // Five definitions give five entries: the second a is added beside the first one and does not
  // replace it, yet the lookup by name returns the newer value.
  ASSERT_EQ(scene->getConstantCount(), 5);
  EXPECT_STREQ(scene->getConstant(0)->name(), "a");

  // A name stored as a reference to itself would be followed for ever.
  scene->loadCssText("@const q: @q;\n@const q: @q;", nullptr);
  // The value remains the unresolved text, and the message names the constant and the reference
  // that leads back to it.
  EXPECT_STREQ(scene->getConstantValue("q"), "@q");
  EXPECT_TRUE(msgs.has("2:[CSS] constant 'q' refers to itself through '@q'"));
}

TEST_F(CssSheetTest, ReplacingConstantsInProperties)
{
  Object *o = add();
  int id = get_prop_name_id("color");
  scene->addConstant("a", "1");
  scene->addConstant("b", "@a");
  o->props.setProp(id, "@b");
  o->props.setProp(PROPID_TEXT, "@missing");
  // "@b" leads to "1" because a was known before b was added. A reference without a matching
  // constant is left as it is.
  scene->replConstInProps(o->props);
  EXPECT_STREQ(o->props.getProp(id), "1");
  EXPECT_STREQ(o->props.getProp(PROPID_TEXT), "@missing");

  // Defined the other way round, the scan runs past "a" before it meets "b".
  delete scene;
  // The new scene goes into the fixture's member, as TearDown works on that pointer. Objects of
  // the deleted scene are gone with it, so o has to be created again.
  scene = guitest::host_select_scene(nullptr);
  scene->createEmptyScene();
  o = add();
  scene->addConstant("b", "@a");
  scene->addConstant("a", "1");
  o->props.setProp(id, "@b");
  scene->replConstInObj(scene->getRoot());
  EXPECT_STREQ(o->props.getProp(id), "@a");
}

// Without constants the walk is skipped; with one it reaches all three sets
// of an object below the root's children.
TEST_F(CssSheetTest, ConstantsReachEverySetOfTheSubtree)
{
  // The inner call makes a child of the root and the outer one a child of that, so the walk must
  // go down two levels.
  Object *deep = add(add());
  int id = get_prop_name_id("color");
  ObjDynProps *sets[] = {&deep->props, &deep->finalProps, &deep->inlineStyleProps};
  for (ObjDynProps *p : sets) p->setProp(id, "@k");
  // The first walk proves something only if no constant is defined, so that condition is asserted
  // first.
  ASSERT_EQ(scene->getConstantCount(), 0);
  scene->replConstInObj(scene->getRoot());
  for (ObjDynProps *p : sets) EXPECT_STREQ(p->getProp(id), "@k");
  scene->addConstant("k", "7");
  scene->replConstInObj(scene->getRoot());
  for (ObjDynProps *p : sets) EXPECT_STREQ(p->getProp(id), "7");
}

TEST_F(CssSheetTest, LoadedSheetStylesObjects)
{
  // The selector "button.big, *:hover" makes one rule with two alternatives, so the sheet gives
  // two rules and not three. The colour refers to a constant that is defined twice, and the later
  // "#0f0" is the one expected.
  scene->loadCssText("@const main: #f00;\n@const main: #0f0;\n"
                     "button.big, *:hover { color: @main; width: 5; }\n"
                     "panel button { height: 7; }\n",
                     nullptr);
  ASSERT_EQ(scene->getCssRuleCount(), 2);
  EXPECT_STREQ(scene->getCssRule(0)->getName(), "button.big, *:hover");
  // This step puts the constants into the rules' properties and provides the effects manager. It
  // may be called again, and a manager has to be there afterwards as well.
  scene->cssLoaded();
  int color = get_prop_name_id("color");
  EXPECT_STREQ(scene->getCssRule(0)->props.getProp(color), "#0f0");
  EffectsMgr *first = scene->getEffectsMgr();
  EXPECT_NE(first, nullptr);
  scene->cssLoaded();
  EXPECT_NE(scene->getEffectsMgr(), nullptr);

  Object *panel = node(nullptr, "panel");
  // The big button satisfies both rules, by its class and by its panel. The plain one has the same
  // tag but neither the class nor a panel above it, so it must stay without both properties.
  Object *big = node(panel, "button", "big"), *plain = node(nullptr, "button");
  scene->applyCss(true);
  EXPECT_STREQ(big->finalProps.getProp(color), "#0f0");
  EXPECT_STREQ(big->finalProps.getProp(PROPID_HEIGHT), "7");
  EXPECT_EQ(plain->finalProps.getProp(color), nullptr);
  EXPECT_EQ(plain->finalProps.getProp(PROPID_HEIGHT), nullptr);
  // The tooltip's own text-area element is made like any other: nothing is reported.
  for (const std::string &m : msgs.list) EXPECT_EQ(m.find("2:"), std::string::npos) << m;
}

TEST_F(CssSheetTest, InlineStyleParsesOnce)
{
  Object *o = add();
  o->props.setProp(PROPID_STYLE, "width: 10; height: 20;");
  // Moves the declarations into the inline set and removes the style property. The second walk
  // below therefore has nothing left to parse, and the count stays at 2.
  scene->loadCssStyle(scene->getRoot());
  EXPECT_STREQ(o->inlineStyleProps.getProp(PROPID_WIDTH), "10");
  EXPECT_STREQ(o->inlineStyleProps.getProp(PROPID_HEIGHT), "20");
  EXPECT_EQ(o->props.getProp(PROPID_STYLE), nullptr);
  scene->loadCssStyle(scene->getRoot());
  EXPECT_EQ(o->inlineStyleProps.count(), 2);
}

TEST_F(CssSheetTest, BlkFormAndConverters)
{
  testsupport::TempDir dir;
  // The sample combines repeated names, a css block without a condition, a constant that is not a
  // string and an unknown block, each with its own expected treatment below.
  std::string file = dir.put("style.blk", "css {\n  color:t=\"first\"\n  color:t=\"second\"\n"
                                          "  condition {\n    tag:t=\"btn\"\n    class:t=\"big\"\n    type:t=\"check\"\n  }\n}\n"
                                          "css {\n  width=5\n}\n"
                                          "constant {\n  k:t=\"one\"\n  k:t=\"two\"\n  n:i=3\n}\n"
                                          "other {}\n");
  EXPECT_TRUE(scene->loadCss(file.c_str(), nullptr));
  ASSERT_EQ(scene->getCssRuleCount(), 2);
  CssEntry *r = scene->getCssRule(0);
  // In the BLK form the first of two equal names wins, for constants too. In sheet text it is the
  // last.
  EXPECT_STREQ(r->props.getProp(get_prop_name_id("color")), "first");
  ASSERT_EQ(r->cond.size(), 1);
  EXPECT_STREQ(r->cond[0]->props.getProp(PROPID_TAG), "btn");
  // A block without a condition is kept as a rule with no alternatives, so matching against it
  // never succeeds.
  EXPECT_EQ(scene->getCssRule(1)->cond.size(), 0);
  EXPECT_STREQ(scene->getConstantValue("k"), "one");
  EXPECT_TRUE(msgs.has("2:not supported block name in CSS file"));
  EXPECT_TRUE(msgs.has("2:not supported parametr type ('n')"));
  EXPECT_FALSE(scene->loadCss(dir.file("none.css").c_str(), nullptr));

  std::string css = dir.file("out.css");
  // The converter is stricter than the loader: the unknown block that loadCss merely reported
  // makes the whole conversion fail.
  EXPECT_FALSE(scene->cvtDataBlockToCss(file.c_str(), css.c_str()));
  EXPECT_TRUE(msgs.has("2:invalid CSS DataBlock!"));
  std::string blk = testsupport::read_file(file);
  // Cuts the text just before the unknown block; the remaining blocks are all of known kinds, so
  // the conversion succeeds.
  blk.resize(blk.find("other"));
  EXPECT_TRUE(scene->cvtDataBlockToCss(dir.put("known.blk", blk).c_str(), css.c_str()));
  // Equal names are written in reverse. The last one wins in sheet text, so "first" and "one" must
  // come last to keep the result that the BLK form gives. Tag and class become the short selector
  // forms, and other conditions become attributes in brackets.
  EXPECT_EQ(testsupport::read_file(css),
            "btn.big[type=\"check\"] {\n  color:second;\n  color:first;\n}\n\n@const k:two;\n@const k:one;\n\n");
  EXPECT_TRUE(msgs.has("1:css block without conditions skipped"));
}

TEST_F(CssSheetTest, RulesToBlkKeepQuotes)
{
  // After the C++ escapes the sheet holds a backslash before each inner quote, and these
  // backslashes remain part of the stored value.
  scene->loadCssText("a:hover { text: \"say \\\"hi\\\" ~ ok\"; }", nullptr);
  ASSERT_EQ(scene->getCssRuleCount(), 1);
  const char *value = scene->getCssRule(0)->props.getProp(PROPID_TEXT);
  ASSERT_STREQ(value, "say \\\"hi\\\" ~ ok");
  testsupport::TempDir dir;
  std::string out = dir.file("rules.blk");
  ASSERT_TRUE(scene->cvtCssToDataBlock(out.c_str()));
  // The written file is loaded again as a DataBlock, so the check covers the quoting as a reader
  // sees it and not just the raw text.
  DataBlock back;
  ASSERT_TRUE(back.load(out.c_str())) << testsupport::read_file(out);
  const DataBlock *css = back.getBlockByName("css");
  ASSERT_NE(css, nullptr);
  EXPECT_STREQ(css->getStr("text", ""), value) << testsupport::read_file(out);
  const DataBlock *cond = css->getBlockByName("condition");
  ASSERT_NE(cond, nullptr);
  EXPECT_STREQ(cond->getStr("tag", ""), "a");
  EXPECT_EQ(cond->paramCount(), 1); // the modifier is not written
}

TEST_F(CssSheetTest, Searches)
{
  Object *root = scene->getRoot();
  // The tag "root" is given to a child of the real root, so the searches below can tell the
  // starting object from a match beneath it.
  Object *a = node(nullptr, "root", "x"), *b = node(a, "b", "x"), *c = node(nullptr, "c");
  EXPECT_EQ(scene->findObjByUid(root->uid, nullptr), root);
  EXPECT_EQ(scene->findObjByUid(b->uid, nullptr), b);
  EXPECT_EQ(scene->findObjByUid(0xFFFFFFFFu, nullptr), nullptr);
  // The start is never the answer, even when it carries the text.
  EXPECT_EQ(scene->findObject("ROOT", nullptr, PROPID_TAG), a);
  EXPECT_EQ(scene->findObject("root", a, PROPID_TAG), nullptr);
  EXPECT_EQ(scene->findObject("B", a, PROPID_TAG), b);
  // Unlike findObject, this check counts the starting object itself as present.
  EXPECT_TRUE(scene->isObjExist(root, nullptr));
  EXPECT_TRUE(scene->isObjExist(b, a));
  EXPECT_FALSE(scene->isObjExist(c, a));

  Tab<Object *> list(tmpmem);
  scene->searchObjectsCss(".x", list, root);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0], b); // descendants before their ancestor
  EXPECT_EQ(list[1], a);
  // The list is emptied between searches so that the size checked next belongs to that search
  // alone.
  list.clear();
  // The search by selector includes the object it starts from: b has no children here and is still
  // found.
  scene->searchObjectsCss(".x", list, b);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0], b);
  list.clear();
  scene->searchObjects("class", list, nullptr);
  EXPECT_EQ(list.size(), 2);
  // An unknown property name adds nothing, and the two earlier results stay in the list.
  scene->searchObjects("no-such-property-name", list, nullptr);
  EXPECT_EQ(list.size(), 2);
}

TEST_F(CssSheetTest, RuleDump)
{
  scene->loadCssText("a > b.c:hover, d { color: #fff; behaviour: button; }", nullptr);
  ASSERT_EQ(scene->getCssRuleCount(), 1);
  const int zgui = zar_log_tag("ZGUI");
  // The rule's own lines go to the ZGUI tag and the conditions to the debug level, so both are
  // recorded and then read back separately.
  testsupport::LogRecorder log({zgui, LOGLEVEL_DEBUG});
  zaguidump::cssEntry(scene->getCssRule(0));
  std::vector<std::string> rules = log.texts(zgui), conds = log.texts(LOGLEVEL_DEBUG);
  // An assertion that ends the test, since the three lines are accessed by index right after it.
  ASSERT_GE(rules.size(), 3u);
  EXPECT_NE(rules[0].find(": <a > b.c:hover, d>, 2 conditions"), std::string::npos) << rules[0];
  EXPECT_EQ(rules[1], "  CSS apply props");
  EXPECT_NE(rules[2].find("    bhv[0]="), std::string::npos) << rules[2];
  // The condition lines are joined into one text, so the checks do not depend on their order or
  // number.
  std::string all;
  for (const std::string &l : conds) all += l + "\n";
  EXPECT_NE(all.find("modif=<:hover>"), std::string::npos) << all;
  EXPECT_NE(all.find("| [class] = 'c'"), std::string::npos) << all;
  EXPECT_NE(all.find("linkedCssCond="), std::string::npos) << all;
}
