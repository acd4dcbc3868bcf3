// The style pass, saved property sets, notifications and event routing.
#include "guiTestEnv.h"

#include "cssEntry.h"

#include <testSupport/logRecorder.h>

#include <math.h>
#include <random>
#include <string>
#include <vector>

using namespace zagui;

namespace
{
// Parses "name:value" into the inline properties.
struct ColonParser final : ObjScene::IInlineStyleParser
{
  // The first ':' splits the text, so "color:123456" stores "123456" under the id of "color".
  // Input without a colon makes c npos: the name is then the whole text, and c + 1 wraps to 0, so
  // the value is the whole text too.
  void parseInlineStyle(Object *, const char *style, ObjDynProps &out) override
  {
    std::string s = style;
    size_t c = s.find(':');
    out.setAnyProp(get_prop_name_id(s.substr(0, c).c_str()), s.substr(c + 1).c_str());
  }
};

struct Msgs final : ObjScene::IErrorHandler
{
  // The message type goes in front as a number, so one string comparison checks both type and
  // text, as with "1:no props to pop: ".
  void onMessage(const char *text, ObjScene::MessageType t) override { list.push_back(std::to_string(t) + ":" + text); }
  std::vector<std::string> list;
};

// Records the events it receives and answers with `answer`.
struct EventBhv final : guitest::BhvStub
{
  // The log is filled before the answer is returned, so a test can both count deliveries and steer
  // the sender through the bits in `answer`.
  int receiveEvent(Object *o, int event, Object *from, void *, InitializerType) override
  {
    got.push_back({o, event, from});
    return answer;
  }
  int notifyEvent(Object *o, BhvNotifys, Object *from, InitializerType) override
  {
    // The notification kind is dropped and 0 stored in its place: tests can check who was told and
    // by whom, but not what.
    notified.push_back({o, 0, from});
    return notifyAnswer;
  }
  bool onCmd(Object *, int cmd, int, void *data) override
  {
    // Clearing the bool behind `data` is how the stub refuses a mark. The pointer is touched only
    // for command 19 and only with refuseMark set, since other commands may pass something else
    // there.
    if (cmd == 19 && refuseMark) *(bool *)data = false;
    return false;
  }
  struct Got
  {
    Object *obj;
    int event;
    Object *from;
  };
  std::vector<Got> got, notified;
  int answer = 0, notifyAnswer = 0;
  bool refuseMark = false;
};

// Keeps the id and the source object of each event that reaches the user handler, in order of
// arrival, so a test can see both whether the host was told and under which id.
struct Host final : ObjScene::IUserEventNotify
{
  bool onGuiEvent(int event_id, Object *obj, void *, InitializerType) override
  {
    events.push_back({event_id, obj});
    return true;
  }
  void cloneObjectEventHandlers(Object *, Object *) override {}
  void onUserDataDelete(Object *) override {}
  std::vector<std::pair<int, Object *>> events;
};

class StyleTest : public guitest::GuiTest
{
protected:
  // Adds a rule with a single condition. A negative id leaves that condition empty, which makes
  // the rule apply to whatever object is styled; value is not read then and may be null.
  CssEntry *rule(int id, const char *value, int prop, const char *text)
  {
    CssEntry *r = scene->createCssRule();
    CssEntry::Condition *c = r->addCondition();
    if (id >= 0) c->props.setProp(id, value);
    r->props.setAnyProp(prop, text);
    return r;
  }
  // The mark is set first because the pass goes by unmarked objects without restyling them. Force
  // counts for `o` itself, not for its children.
  void style(Object *o, bool force = false)
  {
    o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
    o->applyCss(true, force);
  }
};

// Both "btn" rules match, so the colour goes FF0000, then 00FF00, and the object's own "own" loses
// to them. The "other" rule is last in the sheet but has no say, as its condition fails.
TEST_F(StyleTest, LaterRulesWinAndInlineBeatsThem)
{
  ColonParser parser;
  scene->setInlineStyleParser(&parser);
  rule(PROPID_CLASS, "btn", PROPID_COLOR, "FF0000");
  rule(PROPID_CLASS, "btn", PROPID_COLOR, "00FF00");
  rule(PROPID_CLASS, "other", PROPID_COLOR, "0000FF");
  Object *o = add();
  o->props.setProp(PROPID_CLASS, "btn");
  o->props.setProp(PROPID_COLOR, "own");
  style(o);
  EXPECT_STREQ(o->finalProps.getProp(PROPID_COLOR), "00FF00");
  o->props.setProp(PROPID_STYLE, "color:123456");
  style(o);
  EXPECT_STREQ(o->finalProps.getProp(PROPID_COLOR), "123456");
  EXPECT_EQ(o->props.getProp(PROPID_STYLE), nullptr); // moved into the inline set
  // The scene belongs to the fixture and outlives this body, so it must let go of the parser on
  // the stack. Other tests here reset their handlers for the same reason.
  scene->setInlineStyleParser(nullptr);
}

// Without rules the final set is a copy of the own one, whether the copy
// fits the room the final set has from the last pass or needs more.
TEST_F(StyleTest, RestylingCopiesTheOwnPropertiesWhateverTheRoom)
{
  const int ids[] = {PROPID_COLOR,  PROPID_CLASS, PROPID_SIZE, PROPID_MARGIN, PROPID_PADDING, PROPID_WIDTH,
                     PROPID_HEIGHT, PROPID_POS,   PROPID_FLOW, PROPID_TEXT,   PROPID_FONT,    PROPID_VALUE};
  const char *const texts[] = {"a", "b", "10,20", "3"};
  Object *o = add();
  // A fixed seed repeats the same run each time, so the step number printed by a failure is enough
  // to reproduce it.
  std::mt19937 rng(7);
  for (int step = 0; step < 300; step++)
  {
    const int changes = 1 + (int)(rng() % 6);
    for (int k = 0; k < changes; k++)
    {
      const int id = ids[rng() % 12];
      // About one write in three passes null, which removes the property. The own set therefore
      // shrinks as well as grows between passes, and the copy meets both too much and too little
      // room. The moduli 12 and 4 must follow the lengths of the two arrays.
      o->props.setProp(id, rng() % 3 ? texts[rng() % 4] : (const char *)nullptr);
    }
    style(o);
    ASSERT_EQ(o->finalProps.count(), o->props.count()) << step;
    for (int i = 0; i < o->props.count(); i++)
    {
      // Entries are compared by position, so the copy has to keep the order of the own set and not
      // only its contents.
      ASSERT_EQ(o->finalProps.entry(i).id, o->props.entry(i).id) << step;
      ASSERT_EQ(o->finalProps.entry(i).text, o->props.entry(i).text) << step;
    }
  }
}

// A random sheet of plain conditions (own values only) among ones with
// states, parent retries and chains: each object takes the colour of the last rule one of
// whose conditions compare finds met.
TEST_F(StyleTest, RandomSheetsMatchAsTheConditionsCompare)
{
  const int ids[] = {PROPID_CLASS, PROPID_NAME, PROPID_TYPE};
  const char *const values[] = {"a", "b", "*"};
  std::mt19937 rng(11);
  for (int r = 0; r < 12; r++)
  {
    CssEntry *rule = scene->createCssRule();
    for (int n = 1 + (int)(rng() % 2); n > 0; n--)
    {
      CssEntry::Condition *c = rule->addCondition();
      // The same id can be drawn twice; the second value then replaces the first, and the
      // condition tests one property instead of two.
      for (int k = 1 + (int)(rng() % 2); k > 0; k--) c->props.setProp(ids[rng() % 3], values[rng() % 3]);
      if (rng() % 4 == 0) c->modif = rng() % 2 ? CssEntry::MODIF_HOVER : CssEntry::MODIF_NOT_CURRENT;
      if (rng() % 4 == 0) c->linkFlags = CssEntry::LINK_PARENT_EXT;
      if (rng() % 3 == 0) rule->addLinkedCondition(c)->props.setProp(ids[rng() % 3], values[rng() % 3]);
    }
    // The colour is the rule's own number, so a mismatch shows directly which rule won and which
    // should have.
    rule->props.setProp(PROPID_COLOR, std::to_string(r).c_str());
  }
  for (int pair = 0; pair < 400; pair++)
  {
    Object *p = add();
    Object *o = add(p);
    for (Object *x : {p, o})
      for (int id : ids) x->props.setProp(id, rng() % 3 ? values[rng() % 2] : (const char *)nullptr);
    style(p);
    const char *expected = nullptr;
    // This is the plain reference answer: walk the sheet in order and let each matching rule
    // overwrite the last. It runs after the style pass because compare reads final properties. A
    // rule with two met conditions just sets the same colour twice.
    for (int r = 0; r < scene->getCssRuleCount(); r++)
      for (const CssEntry::Condition *c : scene->getCssRule(r)->cond)
        if (c->compare(o, o->props.getBuiltinStr(BSID_ASTERISK))) expected = scene->getCssRule(r)->props.getProp(PROPID_COLOR);
    // The pointers themselves are compared. That works because equal texts share one pooled copy,
    // and it also covers the case where no rule matches and both sides are null.
    ASSERT_EQ(o->finalProps.getProp(PROPID_COLOR), expected) << pair;
  }
}

TEST_F(StyleTest, FrozenObjectsAreSkippedUnlessForced)
{
  Object *o = add();
  Object *c = add(o);
  rule(-1, nullptr, PROPID_COLOR, "AA");
  // The bit is set on parent and child alike, so the forced pass can show that force thaws only
  // the object it is called on.
  o->stProps.bits |= ObjStProps::BIT_FROZEN;
  c->stProps.bits |= ObjStProps::BIT_FROZEN;
  style(o);
  EXPECT_EQ(o->finalProps.getProp(PROPID_COLOR), nullptr);
  style(o, true);
  EXPECT_STREQ(o->finalProps.getProp(PROPID_COLOR), "AA");
  EXPECT_EQ(c->finalProps.getProp(PROPID_COLOR), nullptr); // children are passed force false
}

TEST_F(StyleTest, HideDropsReferencesOnce)
{
  Object *o = add();
  o->props.setProp(PROPID_DISPLAY, "hide");
  // Focus serves as the probe: dropping the references to an object also clears the focus if it
  // points there.
  scene->selectTrg(o, false, false);
  style(o);
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_HIDDEN));
  EXPECT_EQ(scene->getFocused(), nullptr);
  scene->selectTrg(o, false, false);
  style(o); // still hidden: no second drop
  EXPECT_EQ(scene->getFocused(), o);
  // Going from "hide" to "none" is a new change of state, so references are dropped again, unlike
  // in the repeated "hide" pass before it.
  o->props.setProp(PROPID_DISPLAY, "none");
  // Cleared after the property write and before the pass, so that isChanged below can only report
  // what the pass itself did.
  scene->clearChanged();
  style(o);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_HIDDEN));
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_NONE));
  EXPECT_TRUE(scene->isChanged());
  EXPECT_EQ(scene->getFocused(), nullptr);
}

TEST_F(StyleTest, LeavingAbsoluteRestoresBothLineValues)
{
  Object *o = scene->createObject(scene->getRoot(), 3, 7);
  scene->addObject(scene->getRoot(), o, -1);
  o->props.setProp(PROPID_POSITION, "absolute");
  style(o);
  EXPECT_EQ(o->lineN, -2);
  EXPECT_EQ(o->colN, -2);
  EXPECT_EQ(o->stProps.getProp(PROPID_LASTLINEN, -1), 3);
  o->props.setProp(PROPID_POSITION, "static");
  style(o);
  EXPECT_EQ(o->lineN, 3);
  EXPECT_EQ(o->colN, 7);
  // The saved line is removed once it has been restored, so the lookup falls back to the default
  // -1. A value left behind could be mistaken for a saved line later.
  EXPECT_EQ(o->stProps.getProp(PROPID_LASTLINEN, -1), -1);
}

TEST_F(StyleTest, DerivedNumbersAndBits)
{
  Object *o = add();
  const std::pair<int, const char *> props[] = {
      {PROPID_POSITION, "fixed"},   {PROPID_FLOW, "v-flow"}, {PROPID_FLOW_ALIGN, "bottom"}, {PROPID_OVERFLOW_Y, "scroll"},
      {PROPID_EFFECT_TIME, "250"},  {PROPID_TAG, "table"},   {PROPID_ORDER_POPUP, "yes"},   {PROPID_TAB_STOP, "yes"},
      {PROPID_INPUT_TRANSP, "yes"}, {PROPID_ENABLE, "no"},   {PROPID_ROTATION, "450"},      {PROPID_RE_TYPE, "Transparent"},
  };
  for (auto [id, text] : props) o->props.setProp(id, text);
  style(o);
  EXPECT_EQ(o->stProps.getProp(PROPID_POSITION, -1), 4);
  EXPECT_EQ(o->stProps.getProp(PROPID_FLOW, -1), 32);
  EXPECT_EQ(o->stProps.getProp(PROPID_FLOW_ALIGN, -1), 2);
  EXPECT_EQ(o->stProps.getProp(PROPID_OVERFLOW_Y, -1), 2);
  // overflow-x was not set, so no number is derived for it and the caller's default comes back.
  EXPECT_EQ(o->stProps.getProp(PROPID_OVERFLOW_X, -1), -1);
  EXPECT_EQ(o->stProps.getProp(PROPID_TIMER_TIME, -1), 250);
  uint32_t want = ObjStProps::BIT_TABLE | ObjStProps::BIT_POPUP | ObjStProps::BIT_TAB_STOP | ObjStProps::BIT_INPUT_TRANSPARENT |
                  ObjStProps::BIT_DISABLED | ObjStProps::BIT_RE_PENDING;
  // Masking with `want` demands that all six bits are set while ignoring whatever other bits the
  // pass sets.
  EXPECT_EQ(o->stProps.bits & want, want);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_STATE_REFRESH));
  // 450 degrees is a full turn plus 90, so the angle is stored as pi / 2 and rotationCs is 0. The
  // later 360 reduces to no rotation, which is marked by rotationCs -2.
  EXPECT_EQ(o->rotationCs, 0);
  EXPECT_FLOAT_EQ(o->rotAngle, (float)(M_PI / 2));
  o->props.setProp(PROPID_ROTATION, "360");
  o->props.setProp(PROPID_EFFECT_TIME, (const char *)nullptr);
  style(o);
  EXPECT_EQ(o->rotationCs, -2);
  EXPECT_EQ(o->stProps.getProp(PROPID_EFFECT_TIME, -1), -1);
}

TEST_F(StyleTest, InvisibleObjectsKeepTheirStateRefresh)
{
  Object *p = add();
  Object *c = add(p);
  p->props.setProp(PROPID_DISPLAY, "none");
  c->props.setProp(PROPID_TAB_STOP, "yes");
  style(p);
  // Below a parent with display "none" the bits are not derived, but the refresh mark stays set.
  // It is what lets the next pass, which marks only `p`, still pick up the child's tab-stop.
  EXPECT_TRUE(c->stProps.testBits(ObjStProps::BIT_STATE_REFRESH));
  EXPECT_FALSE(c->stProps.testBits(ObjStProps::BIT_TAB_STOP));
  p->props.setProp(PROPID_DISPLAY, (const char *)nullptr);
  style(p);
  EXPECT_TRUE(c->stProps.testBits(ObjStProps::BIT_TAB_STOP));
}

TEST_F(StyleTest, BehavioursAttachAndDetachWithTheirList)
{
  Object *o = add();
  o->props.setAnyProp(PROPID_BEHAVIOUR, "button");
  style(o);
  IBehaviour *button = get_std_behaviour("button");
  ASSERT_EQ(o->bhv.size(), 1);
  EXPECT_EQ(o->bhv[0], button);
  // With a single behaviour attached, the common mask is exactly that behaviour's event mask.
  EXPECT_EQ(o->bhvCommonMask, button->events);
  o->props.setProp(PROPID_BEHAVIOUR, (const char *)nullptr);
  // setAnyProp filled both the text and the parsed id list, and the pass attaches by the list.
  // Removing the text alone would leave the behaviour listed, so both are cleared.
  o->props.bhvIds.clear();
  style(o);
  EXPECT_EQ(o->bhv.size(), 0);
  EXPECT_EQ(o->bhvCommonMask, 0u);
}

TEST_F(StyleTest, ATypeChangeKeepsAnElementSharedWithTheBlend)
{
  Object *o = add();
  o->props.setProp(PROPID_RE_TYPE, "Transparent");
  style(o);
  o->renderCreate();
  ASSERT_NE(o->re, nullptr);
  o->re2 = o->re; // a transition blends over the same element
  o->props.setProp(PROPID_RE_TYPE, "table");
  style(o);
  // The pass lets go of `re` without deleting the element, because re2 still points to it.
  // Deleting it here would make the render call below use freed memory.
  EXPECT_EQ(o->re, nullptr);
  ASSERT_NE(o->re2, nullptr);
  o->re2->render(0); // still alive
  o->renderCreate();
  EXPECT_NE(o->re, o->re2);
}

TEST_F(StyleTest, PushTwicePopThreeTimes)
{
  Msgs msgs;
  scene->setErrorHandler(&msgs);
  Object *o = add();
  o->props.setProp(PROPID_TEXT, "first");
  o->stProps.setProp(PROPID_VALUE, 1);
  o->lineN = 4;
  o->pushProps();
  o->props.setProp(PROPID_TEXT, "second");
  o->stProps.setProp(PROPID_VALUE, 2);
  o->pushProps();
  o->props.setProp(PROPID_TEXT, "third");
  o->lineN = 9;
  EXPECT_EQ(o->savedPropsDepth(), 2);
  o->popProps();
  EXPECT_STREQ(o->props.getProp(PROPID_TEXT), "second");
  o->popProps();
  EXPECT_STREQ(o->props.getProp(PROPID_TEXT), "first");
  EXPECT_EQ(o->stProps.getProp(PROPID_VALUE, 0), 1);
  EXPECT_EQ(o->lineN, 4);
  msgs.list.clear();
  // Popping an empty stack reports one message of type 1 and leaves the current properties as they
  // are.
  o->popProps();
  ASSERT_EQ(msgs.list.size(), 1u);
  EXPECT_EQ(msgs.list[0].rfind("1:no props to pop: ", 0), 0u);
  EXPECT_STREQ(o->props.getProp(PROPID_TEXT), "first");
  o->pushProps(); // freed with the object
  scene->setErrorHandler(nullptr);
}

TEST_F(StyleTest, NearestAncestorBySelector)
{
  // Selectors of the form ".name": one condition on `class`.
  struct ClassSelectors final : ObjScene::ISelectorParser
  {
    void parseCssCond(const char *selector, CssEntry &rule) override
    {
      // The + 1 skips the leading dot, so ".panel" becomes a test for class "panel". The parser
      // expects at least that one character.
      rule.addCondition()->props.setProp(PROPID_CLASS, selector + 1);
    }
  } parser;
  Object *far = add(), *near = add(far), *o = add(near);
  far->props.setProp(PROPID_CLASS, "panel");
  near->props.setProp(PROPID_CLASS, "panel");
  // The object carries the class it searches for, to show that the search starts at its parent and
  // cannot return the object itself.
  o->props.setProp(PROPID_CLASS, "panel");
  // The one call on the topmost object has to cover its descendants as well, since `near` is
  // matched through its final properties too.
  far->copyPropsToFinal(); // conditions test the final properties
  scene->setSelectorParser(&parser);
  EXPECT_EQ(o->searchNearestParentCss(".panel"), near);
  EXPECT_EQ(near->searchNearestParentCss(".panel"), far);
  EXPECT_EQ(o->searchNearestParentCss(".list"), nullptr);
  scene->setSelectorParser(nullptr);
}

TEST_F(StyleTest, CaseDependenceIsReported)
{
  rule(PROPID_CLASS, "Btn", PROPID_COLOR, "FF");
  Object *o = add();
  Object *c = add(o);
  c->props.setProp(PROPID_CLASS, "btn");
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  // Called on the parent while the differing class sits on the child, so the test has to walk
  // down. "btn" against "Btn" differs only in case: that gives false and one logged error. An
  // exact match gives true.
  EXPECT_FALSE(o->testCssCaseSensitivity());
  ASSERT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR)[0], "CSS case-sensitivity dependence: prop=<class> objval=<btn> cssval=<Btn>");
  c->props.setProp(PROPID_CLASS, "Btn");
  EXPECT_TRUE(o->testCssCaseSensitivity());
}

// The walk is skipped when no rule can answer; once indexed, the answers come
// from the index slices, tagged and generic.
TEST_F(StyleTest, CaseTestFollowsTheRuleIndex)
{
  Object *o = add(), *c = add(add(o));
  c->props.setProp(PROPID_TAG, "btn");
  c->props.setProp(PROPID_CLASS, "btn");
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  // The sheet has no rules at this point, so nothing can depend on case.
  EXPECT_TRUE(o->testCssCaseSensitivity());

  CssEntry *tagged = rule(PROPID_CLASS, "Btn", PROPID_COLOR, "FF");
  // With the tag added, the rule moves out of the generic ones and is found only through the slice
  // for "btn".
  tagged->cond[0]->props.setProp(PROPID_TAG, "btn");
  scene->buildCssByTag();
  EXPECT_FALSE(o->testCssCaseSensitivity());
  c->props.setProp(PROPID_TAG, "box"); // no slice of its own: only the generic rules
  EXPECT_TRUE(o->testCssCaseSensitivity());
  rule(PROPID_CLASS, "BTN", PROPID_COLOR, "FF");
  // Adding a rule drops the index, so it is built again to make the next answer come from the
  // generic slice and not from the full list.
  scene->buildCssByTag();
  EXPECT_FALSE(o->testCssCaseSensitivity());
  // One error for each of the two false answers; the calls that returned true logged nothing.
  EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 2u);
}

TEST_F(StyleTest, NotificationsClimbAsFarAsNotifySays)
{
  Msgs msgs;
  scene->setErrorHandler(&msgs);
  EventBhv top, mid, own;
  Object *a = add();
  Object *b = add(a);
  Object *o = add(b);
  guitest::attach(a, &top);
  guitest::attach(b, &mid);
  guitest::attach(o, &own);
  // Without a notify value the notification reaches the object's own behaviour and its parent's,
  // and stops there. The count of 1 for `top` after the next send confirms that this first one did
  // not get that far.
  o->sendNotify((BhvNotifys)3, INITIALIZER_INPUT);
  ASSERT_EQ(own.notified.size(), 1u);
  EXPECT_EQ(mid.notified.size(), 1u);
  EXPECT_EQ(mid.notified[0].from, o);
  o->stProps.setProp(PROPID_NOTIFY, 1);
  o->sendNotify((BhvNotifys)3, INITIALIZER_INPUT);
  EXPECT_EQ(top.notified.size(), 1u);
  // Five steps are more than the tree has above `o`. The failed climb is reported in one message,
  // and `top` is not told on the way.
  o->stProps.setProp(PROPID_NOTIFY, 5);
  msgs.list.clear();
  o->sendNotify((BhvNotifys)3, INITIALIZER_INPUT);
  ASSERT_EQ(msgs.list.size(), 1u);
  EXPECT_NE(msgs.list[0].find(".sendNotify to "), std::string::npos);
  EXPECT_EQ(top.notified.size(), 1u);
  scene->setErrorHandler(nullptr);
}

TEST_F(StyleTest, EventRoutes)
{
  Host host;
  scene->setUserEventHandler(&host);
  EventBhv parent_bhv, own_bhv;
  Object *p = add();
  Object *o = add(p);
  guitest::attach(p, &parent_bhv);
  guitest::attach(o, &own_bhv);

  // Route 0 means that the final `notify` value picks the receivers; with none set, these are the
  // ancestor and then the host. The last argument is the id given to the host, and -1 keeps the
  // event's own id, here 5.
  EXPECT_EQ(o->autoSendEvent(5, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0, -1), 0);
  ASSERT_EQ(parent_bhv.got.size(), 1u);
  EXPECT_EQ(parent_bhv.got[0].from, o);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0], (std::pair<int, Object *>{5, o}));

  // Written straight into the final set because no style pass runs in this test to carry it over
  // from the own properties.
  o->finalProps.setProp(PROPID_NOTIFY, BSID_TILDA); // "~": nobody is told
  EXPECT_EQ(o->autoSendEvent(5, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0, 7), 0);
  EXPECT_EQ(parent_bhv.got.size(), 1u);
  EXPECT_EQ(host.events.size(), 1u);

  o->finalProps.setProp(PROPID_NOTIFY, BSID_NOTSHARP); // "!#": the ancestor only
  o->autoSendEvent(6, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0, -1);
  EXPECT_EQ(parent_bhv.got.size(), 2u);
  EXPECT_EQ(host.events.size(), 1u);

  parent_bhv.answer = 0x2; // consumed: 1 and the host is not told
  o->finalProps.setProp(PROPID_NOTIFY, (const char *)nullptr);
  EXPECT_EQ(o->autoSendEvent(6, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0, -1), 1);
  EXPECT_EQ(host.events.size(), 1u);

  Object *orphan = scene->createPooledObject();
  EXPECT_EQ(orphan->autoSendEvent(8, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0, -1), 0);
  EXPECT_EQ(host.events.size(), 1u); // no parent, route from `notify`: the host is not told
  // Route 0x2 names the host directly, so the missing parent no longer matters. The host id 7
  // replaces the event id 8.
  orphan->autoSendEvent(8, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0x2, 7);
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[1], (std::pair<int, Object *>{7, orphan}));

  o->autoSendEvent(9, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0x4, -1);
  ASSERT_EQ(own_bhv.got.size(), 1u);
  EXPECT_EQ(own_bhv.got[0].event, 9);
  // Still three: the events 5 and 6 and the consumed second 6. The suppressed send added none.
  EXPECT_EQ(parent_bhv.got.size(), 3u); // 0x4 alone: no ancestor step

  own_bhv.answer = 1;
  // The receiver's answer of 1 becomes the result, and the caller `p`, not the receiver, is
  // recorded as the source.
  EXPECT_TRUE(p->sendEvent(o, 11, INITIALIZER_INIT, nullptr));
  EXPECT_EQ(own_bhv.got.back().from, p);
  scene->setUserEventHandler(nullptr);
}

// The walk passes by objects with nothing to do, leaves and objects whose
// children are all such leaves: a mark at any depth below an unmarked
// parent still gets its object restyled or refreshed, and nothing else.
TEST_F(StyleTest, AMarkIsFoundAtAnyDepthUnderIdleObjects)
{
  Object *top = add();
  Object *rows[3], *cells[3][2];
  for (int r = 0; r < 3; r++)
  {
    rows[r] = add(top);
    for (int c = 0; c < 2; c++) cells[r][c] = add(rows[r]);
  }
  Object *leaf = add(top), *deep = add(add(cells[2][1]));
  std::vector<Object *> all = {top, leaf, deep, deep->parent};
  for (int r = 0; r < 3; r++) all.insert(all.end(), {rows[r], cells[r][0], cells[r][1]});
  // New objects still carry marks, so this pass uses them up before the rule exists. From here on
  // a colour can only come from a pass that restyled the object.
  scene->getRoot()->applyCss(true, false);
  rule(-1, nullptr, PROPID_COLOR, "AA");
  struct Case
  {
    Object *marked;
    bool refresh;
  } cases[] = {{cells[1][0], false}, {cells[1][1], true}, {rows[0], false}, {leaf, false}, {deep, false}, {deep, true}};
  for (const Case &k : cases)
  {
    for (Object *o : all)
    {
      o->finalProps.setProp(PROPID_COLOR, (const char *)nullptr);
      // The value is put in the final set alone. A refresh reads it and sets the tab-stop bit,
      // while a restyle rebuilds the final set from the own properties and loses it. This tells
      // the two kinds of work apart in the checks below.
      o->finalProps.setProp(PROPID_TAB_STOP, "yes");
      o->stProps.bits &= ~(ObjStProps::BIT_OBJ_CHANGED | ObjStProps::BIT_STATE_REFRESH | ObjStProps::BIT_TAB_STOP);
    }
    k.marked->stProps.bits |= k.refresh ? ObjStProps::BIT_STATE_REFRESH : ObjStProps::BIT_OBJ_CHANGED;
    // The walk starts at the root, which is not marked itself, so it has to find the mark through
    // idle levels. For `deep` that is five objects down from `top`, counting `top`'s row and cell.
    scene->getRoot()->applyCss(true, false);
    for (Object *o : all)
    {
      const bool restyled = o == k.marked && !k.refresh, refreshed = o == k.marked && k.refresh;
      EXPECT_EQ(o->finalProps.getProp(PROPID_COLOR) != nullptr, restyled) << (int)(&k - cases);
      EXPECT_EQ(o->stProps.testBits(ObjStProps::BIT_TAB_STOP), refreshed) << (int)(&k - cases);
      EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED | ObjStProps::BIT_STATE_REFRESH));
    }
  }
}

TEST_F(StyleTest, RefusedMarkStopsItsBranchOnly)
{
  Object *p = add();
  Object *a = add(p), *b = add(p);
  Object *under_a = add(a), *under_b = add(b);
  EventBhv refuse;
  // The mark question arrives as a command, so the stub has to list command events in order to be
  // asked.
  refuse.events = BHV_EV_CMD;
  refuse.refuseMark = true;
  refuse.id = 999; // listed, so the style pass keeps it attached
  a->props.bhvIds.push_back(999);
  guitest::attach(a, &refuse);
  // New objects start out marked; without clearing, the checks below could not tell an old mark
  // from one set by markFullChanged.
  for (Object *o : {p, a, b, under_a, under_b}) o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  p->markFullChanged();
  EXPECT_TRUE(p->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_FALSE(a->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_FALSE(under_a->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_TRUE(b->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_TRUE(under_b->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  // css-hier-invalidate "all" on an object that refuses marks no child.
  a->props.setProp(PROPID_CSS_HIER_INVALIDATE, BSID_all);
  // Set by hand, which goes around the refusal, so that the pass really processes `a` and reaches
  // its css-hier-invalidate value.
  a->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  Tab<ObjBehaviourPair> pending(tmpmem);
  // Key 0 is the pool offset of the empty text, which fits here because `a` has no tag.
  a->applyCss(scene->getCss(0), pending, true, false, false);
  EXPECT_FALSE(under_a->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
}
} // namespace

// --- rules by tag ----------------------------------------------------------------------

class TagIndexTest : public StyleTest
{
protected:
  // A rule with one alternative per tag (null: no tag) that sets `color`.
  CssEntry *tagged(std::initializer_list<const char *> tags, const char *color)
  {
    CssEntry *r = scene->createCssRule();
    for (const char *t : tags)
    {
      CssEntry::Condition *c = r->addCondition();
      // A null entry leaves its condition empty, so the rule counts as generic and belongs in the
      // slice of every tag.
      if (t) c->props.setProp(PROPID_TAG, t);
    }
    r->props.setProp(PROPID_COLOR, color);
    return r;
  }
  // A tag's key is the offset of its text in the string pool; the text is interned if it is new. A
  // pool rebuild can change offsets, so a key must be fetched again after one.
  int key(const char *tag) { return (int)(scene->getStrTable()->internStr(tag) - scene->getStrTable()->strPoolStart); }
  std::vector<CssEntry *> slice(const char *tag)
  {
    GenSlice<CssEntry *> s = scene->getCss(key(tag));
    return std::vector<CssEntry *>(s.data(), s.data() + s.size());
  }
};

TEST_F(TagIndexTest, EachTagGetsItsRulesAndTheGenericOnesInSheetOrder)
{
  CssEntry *any = tagged({nullptr}, "1");
  CssEntry *td = tagged({"td"}, "2");
  CssEntry *tr = tagged({"tr"}, "3");
  // The "*" alternative makes the whole rule generic, so it shows up under "td" and "div" too.
  // Under "th" both alternatives apply, yet the rule is listed once.
  CssEntry *star = tagged({"th", "*"}, "4");
  CssEntry *td2 = tagged({"td"}, "5");
  CssEntry *ab = tagged({"a", "b"}, "6");
  // Styles with every rule, then through the index: the same results.
  std::vector<Object *> objs;
  for (const char *t : {"td", "tr", "th", "a", "b", "div"})
  {
    objs.push_back(add());
    objs.back()->props.setProp(PROPID_TAG, t);
  }
  objs.push_back(add()); // no tag at all
  std::vector<std::string> unindexed;
  for (Object *o : objs)
  {
    style(o);
    unindexed.push_back(o->finalProps.getProp(PROPID_COLOR) ? o->finalProps.getProp(PROPID_COLOR) : "-");
  }
  EXPECT_EQ(scene->getCss(key("td")).size(), 6); // no index yet: all rules

  scene->buildCssByTag();
  // The "*" is not counted as a tag, and "div" is missing because only tags named by rules are
  // indexed. An unknown tag gets the generic slice.
  EXPECT_EQ(scene->getCssTagCount(), 5); // a, b, td, th, tr
  EXPECT_EQ(slice("td"), (std::vector<CssEntry *>{any, td, star, td2}));
  EXPECT_EQ(slice("tr"), (std::vector<CssEntry *>{any, tr, star}));
  EXPECT_EQ(slice("th"), (std::vector<CssEntry *>{any, star}));
  EXPECT_EQ(slice("div"), (std::vector<CssEntry *>{any, star}));
  EXPECT_EQ(slice("a"), (std::vector<CssEntry *>{any, star, ab}));
  // Equal slices are one stretch of the flat list.
  EXPECT_EQ(scene->getCss(key("a")).data(), scene->getCss(key("b")).data());
  for (size_t i = 0; i < objs.size(); i++)
  {
    style(objs[i]);
    const char *c = objs[i]->finalProps.getProp(PROPID_COLOR);
    EXPECT_EQ(c ? c : "-", unindexed[i]) << i;
  }

  // A rule added later is not left out: the index is dropped until rebuilt.
  CssEntry *late = tagged({"td"}, "7");
  // All seven rules come back, matching or not. That is slower but gives the same styling, since
  // each rule's conditions are still tested.
  EXPECT_EQ(scene->getCss(key("td")).size(), 7);
  scene->buildCssByTag();
  EXPECT_EQ(slice("td").back(), late);
}

// Hundreds of rules and tags fill a flat list past 16-bit starts.
TEST_F(TagIndexTest, LargeSheetsKeepTheirSlices)
{
  std::vector<CssEntry *> generic;
  for (int i = 0; i < 200; i++) generic.push_back(tagged({nullptr}, "g"));
  std::vector<CssEntry *> own;
  for (int i = 0; i < 200; i++) own.push_back(tagged({("tag" + std::to_string(i)).c_str()}, "t"));
  scene->buildCssByTag();
  for (int i : {0, 150, 199})
  {
    std::vector<CssEntry *> s = slice(("tag" + std::to_string(i)).c_str());
    // The 200 generic rules plus the tag's own one. Sheet order puts the generic rules first,
    // because they were all added before the tagged ones.
    ASSERT_EQ(s.size(), 201u) << i;
    EXPECT_EQ(s.front(), generic.front());
    EXPECT_EQ(s.back(), own[i]);
  }
}

// A pool rebuild moves every text: the index follows its tags.
TEST_F(TagIndexTest, TagsFollowAPoolRebuild)
{
  // Texts that die before the tags make the rebuilt pool move the tags.
  Object *o = add();
  // Each write replaces the previous text, so 49 dead texts end up in the pool ahead of the tags.
  // The rebuild drops them and the tags move to lower offsets.
  for (int i = 0; i < 50; i++) o->props.setProp(PROPID_TEXT, ("dead text " + std::to_string(i)).c_str());
  tagged({nullptr}, "1");
  CssEntry *cell = tagged({"cell"}, "2");
  for (int i = 0; i < 8; i++) tagged({("t" + std::to_string(i)).c_str()}, "3");
  scene->buildCssByTag();
  int before = key("cell");
  scene->regatherStrTable(0);
  // Guards the test itself: if the offset had stayed the same, an index still holding old keys
  // would pass the checks below.
  ASSERT_NE(key("cell"), before);
  EXPECT_EQ(slice("cell").back(), cell);
  for (int i = 0; i < 8; i++) EXPECT_EQ(slice(("t" + std::to_string(i)).c_str()).size(), 2u) << i;
}

// Type names registered anew (in another order) give the objects the new ids.
TEST_F(StyleTest, ElementTypesFollowTheRegisteredNames)
{
  struct FirstNames final : IRenderElemFactory
  {
    // Registered ahead of the standard names, "zeta" takes an id first and shifts those that
    // follow.
    void init() override { addReNameId("zeta"); }
    IRenderElem *createElem(int) override { return nullptr; }
  } first;
  scene->getRoot()->props.setProp(PROPID_RE_TYPE, "Transparent");
  Object *o = add();
  o->props.setProp(PROPID_RE_TYPE, "Transparent");
  scene->markChanged();
  scene->beforeRender();
  ASSERT_TRUE(o->re);
  // The number is copied out because the element it comes from is replaced further down.
  int old_type = o->re->type;
  EXPECT_EQ(old_type, IRenderElemFactory::getReNameId("Transparent"));

  shutdown_gui_rendelem_factories();
  add_rendelem_creator_factory(&first);
  add_std_rendelem_creator_factory();
  int new_type = IRenderElemFactory::getReNameId("Transparent");
  ASSERT_NE(new_type, old_type);
  // The property text is unchanged, so only the new lookup of the name can give the element a
  // different type.
  o->markChanged();
  scene->beforeRender();
  ASSERT_TRUE(o->re);
  EXPECT_EQ(o->re->type, new_type);

  // The factory `first` lives on the stack and must be unregistered before it goes. Later tests in
  // the same process also need the standard ids, which depend on the order of registration.
  shutdown_gui_rendelem_factories(); // back to the standard names alone
  add_std_rendelem_creator_factory();
  EXPECT_EQ(IRenderElemFactory::getReNameId("Transparent"), old_type);
}
