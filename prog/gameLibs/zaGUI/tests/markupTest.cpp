// The markup loader: elements from blocks, the layout steering blocks,
// content replacement, scene files with their style sources.
#include "guiTestEnv.h"

#include <zaGUI/htmlLoader.h>
#include <zaGUI/object.h>

#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <string>
#include <vector>

using namespace zagui;

namespace
{
// Collects the names the scene reports while loading, in the order they arrive, so a test can
// compare both which files were read and their sequence.
struct Files final : ObjScene::IFileNotify
{
  void onFileLoaded(const char *name) override { list.push_back(name); }
  std::vector<std::string> list;
};

// Base for the loader tests. It captures the scene's messages in msgs and keeps process-wide
// loader settings from leaking between tests.
class MarkupTest : public guitest::GuiTest
{
protected:
  // The base set-up runs first because the scene is used right after it. Both DataBlock flags are
  // process-wide, so their values are saved before being cleared. Several tests feed the loader
  // broken or missing input on purpose and expect an error message, not a fatal stop.
  void SetUp() override
  {
    GuiTest::SetUp();
    scene->setErrorHandler(&msgs);
    savedFatal = DataBlock::fatalOnLoadFailed;
    savedFatalMissing = DataBlock::fatalOnMissingFile;
    DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
  }
  // The handler is detached first, since msgs is a member of this fixture and goes away with it.
  // The static include pointers are cleared because a test may have pointed them at a local
  // string, which a later scene load would then read after its end.
  void TearDown() override
  {
    scene->setErrorHandler(nullptr);
    DataBlock::fatalOnLoadFailed = savedFatal;
    DataBlock::fatalOnMissingFile = savedFatalMissing;
    ObjScene::preIncludeCssFname = ObjScene::postIncludeCssFname = nullptr;
    ObjScene::preIncludeCssString = ObjScene::postIncludeCssString = nullptr;
    GuiTest::TearDown();
  }
  // Turns on allowSimpleString around the load so the test markup can use the short form id=a as
  // well as id:t="a". The block is filled through a reference because ASSERT_TRUE can only be used
  // in a function that returns void.
  static void parse(DataBlock &blk, const char *text)
  {
    bool saved = DataBlock::allowSimpleString;
    DataBlock::allowSimpleString = true;
    ASSERT_TRUE(blk.loadText(text, (int)strlen(text)));
    DataBlock::allowSimpleString = saved;
  }
  // Lists the ids of the direct children in child order, with "?" for a child that has none, so
  // one comparison checks the count, the order and the identity.
  static std::vector<std::string> ids(Object *o)
  {
    std::vector<std::string> out;
    for (Object *c : o->child) out.push_back(c->props.getProp(PROPID_ID) ? c->props.getProp(PROPID_ID) : "?");
    return out;
  }
  guitest::MessageLog msgs;
  bool savedFatal = true, savedFatalMissing = true;
};
} // namespace

TEST_F(MarkupTest, ElementsAndLayoutBlocks)
{
  DataBlock blk;
  parse(blk, "text=first\ntext=second\nbehaviour=button\nbehavior=drag\n"
             "_newline { size:t=\"12\" }\n_newline { size:t=\"12\" }\n_newcolumn { size:t=\"1+1\" }\n"
             "div {\n  id=a\n  b { id:t=\"inner\" }\n  _newline {}\n}\n"
             "_nbsp { size:t=\"3\" }\n_nbsp { size:t=\"4\" }\n_nbsp { size:t=\"(\" }\n"
             "table {\n  id=t\n  style=\"width: 10; height: 20;\"\n}\n"
             "span {\n  id=s\n  n:i=4\n}\n"
             "_newcolumn { size:t=\"2\" }\n");
  Object *o = scene->createObject(nullptr, -1, -1);
  scene->addLoadingObj(o);
  o->loadBlk(blk, "box");
  EXPECT_STREQ(o->props.getProp(PROPID_TAG), "box");
  // A repeated parameter overwrites the earlier one, so the later text stays. Behaviours add up
  // instead: the two spellings are both accepted and give two entries in bhvIds.
  EXPECT_STREQ(o->props.getProp(PROPID_TEXT), "second");
  EXPECT_EQ(o->props.bhvIds.size(), 2);
  ASSERT_EQ(o->child.size(), 3);
  Object *div = o->child[0], *table = o->child[1], *span = o->child[2];
  EXPECT_STREQ(div->props.getProp(PROPID_TAG), "div");
  EXPECT_EQ(div->lineN, 17);
  // The size of a steering block is an expression: "1+1" is evaluated to 2.
  EXPECT_EQ(div->colN, 2);
  // The _newline here has no size, which counts as 5. It has no following sibling to steer, so it
  // is kept on the parent div.
  EXPECT_EQ(div->nextLineOfs, 5); // a _newline after the last child
  EXPECT_EQ(div->child[0]->lineN, -1);
  // Consecutive _nbsp blocks add up, 3 + 4 = 7, and the malformed "(" contributes nothing. The sum
  // goes to the next element alone, which is why the span further down has no interval.
  EXPECT_STREQ(table->props.getProp(PROPID_INTERVAL), "7");
  EXPECT_TRUE(table->stProps.testBits(ObjStProps::BIT_TABLE));
  EXPECT_EQ(table->lineN, -1);
  // The style text is split into separate inline properties and then removed from props, so only
  // the parsed form remains.
  EXPECT_STREQ(table->inlineStyleProps.getProp(PROPID_WIDTH), "10");
  EXPECT_EQ(table->props.getProp(PROPID_STYLE), nullptr);
  EXPECT_EQ(span->props.getProp(PROPID_INTERVAL), nullptr);
  // Only string parameters become properties. The integer n:i=4 is reported to the error handler
  // and dropped, while the rest of the span still loads.
  EXPECT_EQ(span->props.getProp(get_prop_name_id("n")), nullptr);
  EXPECT_TRUE(msgs.has("2:not supported parametr type ('n')"));
  // The last _newcolumn has no element after it, so its offset stays on the object being loaded.
  // No _newline is pending at that level, hence -1 for the line.
  EXPECT_EQ(o->nextColOfs, 2);
  EXPECT_EQ(o->nextLineOfs, -1);
  scene->removeLoadingObj(o);
  // The object came from createObject, not from new, so it is destroyed in two steps: an explicit
  // destructor call, then freeMem for its memory.
  o->~Object();
  Object::freeMem(o);
}

// A pool small enough that loading a few dozen elements rebuilds it several
// times: pooled texts the loader keeps between elements must survive that.
class MarkupSmallPoolTest : public MarkupTest
{
protected:
  int poolSize() const override { return 512; }
};

// Changes class texts only, "c1" into "Xc1". The returned pointer leads into buf, which the next
// class text overwrites, so the loader has to store the text before it asks for another one.
struct PrefixClasses final : IPropStringPreprocessor
{
  const char *processPropString(int id, const char *text) override
  {
    if (id != PROPID_CLASS) return text;
    buf = "X" + std::string(text);
    return buf.c_str();
  }
  std::string buf;
};

TEST_F(MarkupSmallPoolTest, PropertiesAsIfSetOneByOneAcrossPoolRebuilds)
{
  static const char *const TAGS[] = {"div", "span", "p"};
  std::string text;
  const int N = 60;
  // The different remainders mix repeated texts with new ones. Element 7, for example, is a span
  // with id e7, class c3 and text "t 0", which is then overwritten by "second2".
  for (int i = 0; i < N; i++)
    text += std::string(TAGS[i % 3]) + " {\nid=e" + std::to_string(i) + "\nclass=c" + std::to_string(i % 4) + "\ntext=\"t " +
            std::to_string(i % 7) + "\"\nbehaviour=button\ntext=second" + std::to_string(i % 5) + "\n}\n";
  DataBlock blk;
  parse(blk, text.c_str());
  StringHashTable *t = scene->getStrTable();
  PrefixClasses hook;
  for (bool hooked : {false, true})
  {
    SCOPED_TRACE(hooked ? "with a text preprocessor" : "plain");
    // The hook is a process-wide setting that refers to a local object, so it is installed just
    // around the load and removed before the checks.
    set_prop_string_preprocessor(hooked ? &hook : nullptr);
    Object *o = scene->createObject(nullptr, -1, -1);
    scene->addLoadingObj(o);
    o->loadBlk(blk, "box");
    set_prop_string_preprocessor(nullptr);
    ASSERT_EQ(o->child.size(), N);
    // Declared inside the loop because each pass must start without remembered pointers: the
    // hooked pass stores different class texts.
    const char *seen_class[4] = {}, *seen_tag[3] = {};
    for (int i = 0; i < N; i++)
    {
      const ObjDynProps &p = o->child[i]->props;
      const std::string cls = (hooked ? "Xc" : "c") + std::to_string(i % 4);
      // The four entries are tag, id, class and text. The second text replaces the first rather
      // than adding an entry, and the behaviour goes to bhvIds.
      ASSERT_EQ(p.count(), 4) << i;
      EXPECT_STREQ(p.getProp(PROPID_TAG), TAGS[i % 3]);
      EXPECT_STREQ(p.getProp(PROPID_ID), ("e" + std::to_string(i)).c_str());
      EXPECT_STREQ(p.getProp(PROPID_CLASS), cls.c_str());
      EXPECT_STREQ(p.getProp(PROPID_TEXT), ("second" + std::to_string(i % 5)).c_str());
      EXPECT_EQ(p.bhvIds.size(), 1);
      // Comparing contents is not enough here, as memory left by a pool rebuild may still hold the
      // right characters. Each stored pointer has to belong to the table itself.
      for (int k = 0; k < p.count(); k++) EXPECT_TRUE(t->isInternedPtr(p.entry(k).text)) << i << " " << k;
      // Equal texts are one pooled text.
      if (!seen_class[i % 4]) seen_class[i % 4] = p.getProp(PROPID_CLASS);
      if (!seen_tag[i % 3]) seen_tag[i % 3] = p.getProp(PROPID_TAG);
      EXPECT_EQ(p.getProp(PROPID_CLASS), seen_class[i % 4]);
      EXPECT_EQ(p.getProp(PROPID_TAG), seen_tag[i % 3]);
    }
    scene->removeLoadingObj(o);
    scene->delObjectChilds(o);
    o->~Object();
    Object::freeMem(o);
  }
  // Proves that the pool outgrew its starting size. Without this the test could pass with no
  // rebuild having happened.
  EXPECT_GT(t->poolSize(), 512u);

  // Without a tag the element has none, as after setProp(PROPID_TAG, nullptr).
  DataBlock one;
  parse(one, "id=solo\n");
  Object *o = scene->createObject(nullptr, -1, -1);
  scene->addLoadingObj(o);
  // The old tag is set beforehand so that the null tag passed to loadBlk has something to clear.
  o->props.setProp(PROPID_TAG, "old");
  o->loadBlk(one, nullptr);
  EXPECT_EQ(o->props.getProp(PROPID_TAG), nullptr);
  EXPECT_STREQ(o->props.getProp(PROPID_ID), "solo");
  scene->removeLoadingObj(o);
  o->~Object();
  Object::freeMem(o);
}

// More distinct names, tags and values than the loader's caches hold at
// first: growing them, with the pool rebuilt meanwhile, keeps every text.
TEST_F(MarkupSmallPoolTest, ManyDistinctNamesTagsAndValues)
{
  // Gives 90 tags, 80 parameter names, 5 classes and 300 different values. Element 170, for
  // example, has tag t80, parameter q10 with value v170, and class c0.
  const int N = 300;
  std::string text;
  for (int i = 0; i < N; i++)
    text += "t" + std::to_string(i % 90) + " {\nq" + std::to_string(i % 80) + "=v" + std::to_string(i) + "\nclass=c" +
            std::to_string(i % 5) + "\n}\n";
  DataBlock blk;
  parse(blk, text.c_str());
  Object *o = scene->createObject(nullptr, -1, -1);
  scene->addLoadingObj(o);
  o->loadBlk(blk, "box");
  ASSERT_EQ(o->child.size(), N);
  const char *cls[5] = {};
  for (int i = 0; i < N; i++)
  {
    const ObjDynProps &p = o->child[i]->props;
    ASSERT_EQ(p.count(), 3) << i;
    EXPECT_STREQ(p.getProp(PROPID_TAG), ("t" + std::to_string(i % 90)).c_str()) << i;
    EXPECT_STREQ(p.getProp(get_prop_name_id(("q" + std::to_string(i % 80)).c_str())), ("v" + std::to_string(i)).c_str()) << i;
    const char *c = p.getProp(PROPID_CLASS);
    EXPECT_STREQ(c, ("c" + std::to_string(i % 5)).c_str()) << i;
    if (i >= 5)
    {
      // Compares pointers, not characters. Each element is checked against the one five places
      // before it, which has the same class, so the chain shows that all equal classes share one
      // pooled text.
      EXPECT_EQ(c, cls[i % 5]) << i;
    }
    cls[i % 5] = c;
  }
  scene->removeLoadingObj(o);
  scene->delObjectChilds(o);
  o->~Object();
  Object::freeMem(o);
}

// The loader tells the layout of an element's texts once, after storing them
// all: the element ends laid out again exactly as after setting each text with
// setProp, and its set's stamp moves as far.
TEST_F(MarkupTest, LoadedTextsInvalidateLayoutAsSetPropDoes)
{
  // One input for both ways of filling an object: the markup, the tag passed along with it, and
  // whether the markup contains a nested element.
  struct Case
  {
    const char *text, *tag;
    bool child;
  };
  const Case cases[] = {
      {"id=a\ntext=b\nclass=c\n", "box", false},
      {"", "box", false},
      {"", nullptr, false},       // nothing stored: nothing to lay out again
      {"id=a\n", nullptr, false}, // no tag, one text
      {"id=a\nbehaviour=button\ntext=t\n", "box", false},
      {"id=a\nn:i=4\ntext=t\n", "box", false}, // an error inside the run
      {"id=a\ndiv {\nid=b\ntext=c\n}\n", "box", true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    DataBlock blk;
    parse(blk, c.text);
    // The first object is filled by loadBlk and the second by single property calls. The second is
    // the reference for everything compared below.
    Object *loaded = scene->createObject(nullptr, -1, -1), *set = scene->createObject(nullptr, -1, -1);
    uint64_t start[2];
    for (Object *o : {loaded, set})
    {
      scene->addLoadingObj(o);
      // As if laid out and found idle: a write must clear all of it.
      o->layoutMemo.sizeValid = o->layoutMemo.posValid = o->layoutMemo.idleValid = true;
      o->layoutMemo.inertTexts = Object::LayoutMemo::TEXTS_SIZE | Object::LayoutMemo::TEXTS_POS;
      // The comparison serves as an index: start[0] belongs to loaded, start[1] to set. Only the
      // distance from these values is compared later, so the two stamps need not start equal.
      start[o == set] = o->props.stamp;
    }
    loaded->loadBlk(blk, c.tag);
    set->props.setProp(PROPID_TAG, c.tag);
    // Repeats the loader's parameter order by hand and passes over non-string parameters, matching
    // the loader, which rejects n:i=4 without storing it.
    for (int i = 0; i < blk.paramCount(); i++)
      if (blk.getParamType(i) == DataBlock::TYPE_STRING)
        set->props.setAnyProp(get_prop_name_id(blk.getParamName(i)), blk.getStr(i));
    const Object::LayoutMemo &l = loaded->layoutMemo, &s = set->layoutMemo;
    // The two objects may hold different indices, so the test only compares whether each has one
    // at all.
    EXPECT_EQ(l.changedIdx != -1, s.changedIdx != -1);
    EXPECT_EQ(l.sizeValid, s.sizeValid);
    EXPECT_EQ(l.posValid, s.posValid);
    EXPECT_EQ(l.idleValid, s.idleValid);
    EXPECT_EQ(l.inertTexts, s.inertTexts);
    EXPECT_EQ(loaded->props.stamp - start[0], set->props.stamp - start[1]);
    ASSERT_EQ(loaded->child.size(), c.child ? 1 : 0);
    for (Object *k : loaded->child)
    {
      // The nested element never had its memo preset as valid, so it must come out of the load
      // registered as changed and without a valid size.
      EXPECT_NE(k->layoutMemo.changedIdx, -1);
      EXPECT_FALSE(k->layoutMemo.sizeValid);
    }
    for (Object *o : {loaded, set})
    {
      scene->removeLoadingObj(o);
      scene->delObjectChilds(o);
      o->~Object();
      Object::freeMem(o);
    }
  }
}

// The scene's inline-style pass runs only when some style text was stored
// during the load: here a text hook gives an element built earlier a style.
struct LateStyle final : IPropStringPreprocessor
{
  const char *processPropString(int id, const char *text) override
  {
    // Runs while the text of b is being stored. At that point a is complete and already the root's
    // first child, so it receives a style after its own loading is over.
    if (id == PROPID_TEXT && strcmp(text, "late") == 0) target->getRoot()->child[0]->props.setProp(PROPID_STYLE, "width: 10;");
    return text;
  }
  ObjScene *target = nullptr;
};

TEST_F(MarkupTest, SceneStylePassSeesStylesGivenDuringTheLoad)
{
  DataBlock blk;
  // Element c has a style of its own in both passes, while a gets one only from the hook. The
  // plain pass shows that a is otherwise left alone.
  parse(blk, "a {\nid=a\n}\nb {\nid=b\ntext=late\n}\nc {\nid=c\nstyle=\"height: 4;\"\n}\n");
  for (bool hooked : {false, true})
  {
    SCOPED_TRACE(hooked ? "style given by a hook" : "plain");
    LateStyle hook;
    hook.target = scene;
    set_prop_string_preprocessor(hooked ? &hook : nullptr);
    ASSERT_TRUE(scene->loadScene(blk, nullptr, nullptr));
    set_prop_string_preprocessor(nullptr);
    // Still three on the second pass: loading a scene replaces the previous content instead of
    // adding to it.
    ASSERT_EQ(scene->getRoot()->child.size(), 3);
    Object *a = scene->getRoot()->child[0], *c = scene->getRoot()->child[2];
    EXPECT_EQ(a->props.getProp(PROPID_STYLE), nullptr);
    if (hooked)
      EXPECT_STREQ(a->inlineStyleProps.getProp(PROPID_WIDTH), "10");
    else
      EXPECT_EQ(a->inlineStyleProps.getProp(PROPID_WIDTH), nullptr);
    EXPECT_STREQ(c->inlineStyleProps.getProp(PROPID_HEIGHT), "4");
    EXPECT_EQ(c->props.getProp(PROPID_STYLE), nullptr);
  }
}

TEST_F(MarkupTest, ContentReplacedAppendedPrepended)
{
  Object *box = add(nullptr, "box");
  box->props.setProp(PROPID_TAG, "box");
  DataBlock first, more;
  parse(first, "text=old\nitem { id:t=\"A\" }\nitem { id:t=\"B\" }\n");
  parse(more, "color=red\nitem { id:t=\"C\" }\nitem { id:t=\"D\" }\n");
  // With all three flags false, parameters are merged and children are appended. The last flag
  // puts the new children in front, and the first two, set together further down, drop the old
  // attributes and children.
  box->setContentEx2(first, nullptr, false, false, false);
  EXPECT_EQ(ids(box), (std::vector<std::string>{"A", "B"}));
  box->setContentEx2(more, nullptr, false, false, true);
  // The new children go in front as a group and keep their own order. Parameters are merged: color
  // is added and the old text stays, since this content does not mention it.
  EXPECT_EQ(ids(box), (std::vector<std::string>{"C", "D", "A", "B"}));
  EXPECT_STREQ(box->props.getProp(PROPID_TEXT), "old");
  EXPECT_STREQ(box->props.getProp(get_prop_name_id("color")), "red");
  for (Object *c : box->child) EXPECT_EQ(c->parent, box);
  // A trailing offset of the content joins the object's own.
  DataBlock tail;
  parse(tail, "_newline { size:t=\"3\" }\n");
  box->setContentEx2(tail, nullptr, false, false, false);
  box->setContentEx2(tail, nullptr, false, false, false);
  // Each call adds its 3 to what the object already holds, giving 6, and the unset -1 does not
  // count. Content without elements leaves the four children in place.
  EXPECT_EQ(box->nextLineOfs, 6);
  EXPECT_EQ(box->child.size(), 4);

  box->setContentEx2(first, nullptr, true, true, false);
  EXPECT_EQ(ids(box), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(box->props.getProp(get_prop_name_id("color")), nullptr);
  box->setContentEx2(more, nullptr, false, false, false);
  EXPECT_EQ(ids(box), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(MarkupTest, ContentFromText)
{
  Object *box = add(nullptr, "box");
  box->props.setProp(PROPID_TAG, "box");
  // Switched off so that the unquoted id=Y below also shows that loading from text puts the
  // caller's setting back, even when the parse fails.
  DataBlock::allowSimpleString = false;
  box->setContentFromStringEx2("item { id:t=\"X\" }", nullptr, false, false, false, true);
  EXPECT_EQ(ids(box), (std::vector<std::string>{"X"}));
  // The closing brace is missing, so the text does not parse. The box must keep its earlier child
  // instead of being emptied or half filled.
  box->setContentFromStringEx2("item { id=Y", nullptr, false, false, false, true);
  EXPECT_EQ(ids(box), (std::vector<std::string>{"X"}));
  EXPECT_TRUE(msgs.has("3:can't load blk from text!"));
  EXPECT_FALSE(DataBlock::allowSimpleString);

  msgs.list.clear();
  box->setContentFromStringEx2("<p>x</p>", nullptr, false, false, false, false);
  box->loadHtmlText("<p>x</p>", "p");
  // The upper-case extension still selects the HTML path. All three HTML entry points fail with
  // the same message and leave the box unchanged.
  EXPECT_FALSE(scene->loadScene("page.HTML", nullptr));
  ASSERT_EQ(msgs.list.size(), 3u);
  for (const std::string &m : msgs.list) EXPECT_EQ(m, "3:can't load scene. use zagui::set_supporting_html() before!\n\n");
  EXPECT_EQ(ids(box), (std::vector<std::string>{"X"}));

  box->setParams("width: 5; text: 'a b';");
  EXPECT_STREQ(box->props.getProp(PROPID_WIDTH), "5");
  EXPECT_STREQ(box->props.getProp(PROPID_TEXT), "a b");
  // The leading 2 counts id and value pairs, not single arguments.
  box->setParamsByArgs(2, (int)PROPID_WIDTH, "6", (int)PROPID_HEIGHT, "7");
  EXPECT_STREQ(box->props.getProp(PROPID_WIDTH), "6");
  EXPECT_STREQ(box->props.getProp(PROPID_HEIGHT), "7");
}

TEST_F(MarkupTest, SceneFileWithItsStyles)
{
  testsupport::TempDir dir;
  dir.put("ui/main.css", "@const fg: #fff;\nlabel { color: @fg; }\n");
  dir.put("pre.css", "label { width: 1; height: 1; }");
  // css names are resolved relative to the scene file's folder, so main.css is found in ui. The
  // text "@fg" shows that a constant from a stylesheet is also replaced in element texts.
  std::string file = dir.put("ui/scene.blk", "css=main.css\ncss=nowhere.css\ncssText=\"box { height: 9; }\"\n"
                                             "box {\n  id=b\n  label {\n    id=l\n    text=\"@fg\"\n  }\n}\n");
  // Kept in a named string because the static setting holds only a pointer, which must stay valid
  // until loadScene has read it.
  std::string pre = dir.file("pre.css");
  ObjScene::preIncludeCssFname = pre.c_str();
  ObjScene::postIncludeCssString = "label { width: 2; }";
  Files files;
  ASSERT_TRUE(scene->loadScene(file.c_str(), &files));
  Object *root = scene->getRoot();
  EXPECT_STREQ(root->props.getProp(PROPID_TAG), "root");
  ASSERT_EQ(root->child.size(), 1);
  Object *label = root->child[0]->child[0];
  EXPECT_STREQ(label->props.getProp(PROPID_TEXT), "#fff");
  // One rule each from pre.css, main.css, cssText and the post-include string; nowhere.css adds
  // none.
  EXPECT_EQ(scene->getCssRuleCount(), 4);
  scene->applyCss(true);
  EXPECT_STREQ(label->finalProps.getProp(get_prop_name_id("color")), "#fff");
  // The post-include rule comes last and overrides width 1 with 2. It says nothing about height,
  // so the 1 from pre.css remains.
  EXPECT_STREQ(label->finalProps.getProp(PROPID_WIDTH), "2");
  EXPECT_STREQ(label->finalProps.getProp(PROPID_HEIGHT), "1");
  EXPECT_STREQ(root->child[0]->finalProps.getProp(PROPID_HEIGHT), "9");
  EXPECT_NE(scene->getEffectsMgr(), nullptr);
  // The pre-include comes before the scene's own stylesheet, and the missing nowhere.css is not
  // reported as loaded.
  EXPECT_EQ(files.list, (std::vector<std::string>{file, pre, dir.file("ui/main.css")}));
  EXPECT_TRUE(msgs.has("0:scene load done\n\n"));
  for (const std::string &m : msgs.list) EXPECT_EQ(m.find("2:"), std::string::npos) << m;

  // A file that does not load leaves the scene as it was.
  EXPECT_FALSE(scene->loadScene(dir.file("none.blk").c_str(), nullptr));
  EXPECT_EQ(scene->getRoot(), root);
  EXPECT_FALSE(scene->loadScene("", nullptr));
}

// A missing or unreadable scene file is an error line and a false result,
// also while the process makes missing data-block files fatal.
TEST_F(MarkupTest, AMissingSceneFileIsAnErrorNeverFatal)
{
  testsupport::TempDir dir;
  dir.put("broken.blk", "box { id=b\n");
  const std::string files[] = {dir.file("none.blk"), dir.file("broken.blk"), dir.file("")};
  for (const std::string &file : files)
  {
    // Set again for each file, undoing what the fixture cleared. The loader has to suppress both
    // flags itself during the load and then restore them, which the last check confirms.
    DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = true;
    testsupport::FatalRecorder fatal;
    testsupport::LogRecorder log({LOGLEVEL_ERR});
    msgs.list.clear();
    Object *root = scene->getRoot();
    EXPECT_FALSE(scene->loadScene(file.c_str(), nullptr)) << file;
    EXPECT_TRUE(fatal.empty()) << file << ": " << (fatal.empty() ? "" : fatal.messages()[0]);
    EXPECT_FALSE(log.texts(LOGLEVEL_ERR).empty()) << file;
    EXPECT_TRUE(msgs.has("2:can't load scene from '" + file + "'")) << file;
    EXPECT_EQ(scene->getRoot(), root) << file;
    EXPECT_TRUE(DataBlock::fatalOnLoadFailed && DataBlock::fatalOnMissingFile) << "the flags go back";
  }
}
