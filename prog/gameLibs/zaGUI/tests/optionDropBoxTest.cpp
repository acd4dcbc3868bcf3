// The option drop box on markup scenes: attach, the open list and its
// modal state, accepting and cancelling, the commands, options added and
// removed, and detaching while open.
#include "stdBhvEnv.h"

#include <zaGUI/controlUtils.h>

#include "optionDropBoxBhv.h"

using namespace zagui;

namespace
{
// Each option covers a different case. o0 and o2 are both marked, so attach has to pick one; o0
// has no value, so its text must serve; o1 and o2 share the value v1, so a search by string has
// two matches. The box "other" stands apart and shows whether the rest of the scene is disabled
// and enabled again.
const char *const BOX = "box { id=d; behaviour=\"dropright-select\"; size=\"120,20\"; position=absolute; pos=\"10,10\"; "
                        "text=\"Pick\"; padding=\"2\";\n"
                        "  option { id=o0; text=\"zero\"; size=\"100,20\"; selected=\"yes\" }\n"
                        "  option { id=o1; text=\"one\"; value=\"v1\"; size=\"100,20\" }\n"
                        "  option { id=o2; text=\"two\"; value=\"v1\"; size=\"100,20\"; selected=\"yes\" }\n"
                        "}\n"
                        "box { id=other; size=\"50,20\"; position=absolute; pos=\"300,300\" }";

// Each test calls open() first, which fills d; the helpers below that read d rely on it.
class DropBox : public bhvtest::BhvTest
{
protected:
  void SetUp() override
  {
    BhvTest::SetUp();
    // The expected records then name the object passed with an event: "3 d o1" ends in the chosen
    // option's id, and "null" stands for no object.
    host.dataIsObject = true;
    // The launcher's sheets size the billet and the buttons.
    ASSERT_TRUE(scene->loadCssText("button { behaviour: button; }\nfadePlane { width: 600; height: 400; }\n"
                                   "#cancel, #accept { width: 40; height: 20; }",
                                   nullptr));
  }
  // Loads the markup and checks that the behaviour really attached, with the arrow as proof. It
  // returns void because a failed ASSERT_TRUE leaves the function with a plain return.
  void open(const char *markup = BOX)
  {
    load(markup);
    d = byId("d");
    ASSERT_TRUE(d && d->re);
    ASSERT_TRUE(bhv.arrow(d));
  }
  // Gives an empty string for a null object or a missing text, so that EXPECT_STREQ reports a
  // difference in words.
  static const char *text(Object *o)
  {
    const char *t = o ? o->finalProps.getProp(PROPID_TEXT) : nullptr;
    return t ? t : "";
  }
  // The fallback -1 also stands for "no option selected", so a missing property and an empty
  // selection read the same here.
  int itemSel() const { return (int)d->stProps.getProp(PROPID_ITEM_SEL, -1); }
  // Every modal count of the scene, the root's first.
  std::vector<int> modalCounts() const
  {
    // The scene's modalDepth goes in ahead of the per-object counts; the detach test reads it with
    // front(). The walk takes the last child first, so two results compare equal only if the tree
    // has the same shape as well as the same counts.
    std::vector<int> r{scene->modalDepth};
    std::vector<Object *> todo{scene->getRoot()};
    while (!todo.empty())
    {
      Object *o = todo.back();
      todo.pop_back();
      r.push_back(o->modalDisableCount);
      for (Object *c : o->child) todo.push_back(c);
    }
    return r;
  }
  // Aims 3 pixels inside the top left corner. The object must have a render element, so anything
  // just made visible needs a frame() first.
  void clickOn(Object *o) { click(o->re->pos.x + 3, o->re->pos.y + 3); }
  // Searches depth first, the starting object included, and returns the first match in child
  // order. The tag is compared with its case.
  Object *findIn(Object *from, const char *tag)
  {
    if (!from) return nullptr;
    const char *t = from->props.getProp(PROPID_TAG);
    if (t && !strcmp(t, tag)) return from;
    for (Object *c : from->child)
      if (Object *f = findIn(c, tag)) return f;
    return nullptr;
  }
  // One behaviour object serves every test, so its methods take the box they should work on.
  OptionDropBoxBhv &bhv = optionDropBoxBhv_obj;
  Object *d = nullptr;
};
} // namespace

TEST_F(DropBox, AttachKeepsTheLastMarkedOptionAndItsCopy)
{
  open();
  EXPECT_EQ(itemSel(), 2) << "the last marked option wins";
  EXPECT_FALSE(d->child[0]->props.getProp(PROPID_SELECTED)) << "earlier marks go";
  EXPECT_STREQ(d->child[0]->props.getProp(PROPID_VALUE), "zero") << "the text stands for a missing value";
  for (Object *c : d->child) EXPECT_STREQ(c->props.getProp(PROPID_DISPLAY), "none");
  Object *copy = bhv.selectedCopy(d);
  ASSERT_TRUE(copy);
  EXPECT_STREQ(text(copy), "two");
  // The copy has the box as its parent but is no entry of d->child: each entry there was just seen
  // with display "none", and the copy has no display set.
  EXPECT_EQ(copy->parent, d);
  EXPECT_FALSE(copy->props.getProp(PROPID_DISPLAY));
  EXPECT_FALSE(bhv.arrow(d)->stProps.testBits(ObjStProps::BIT_DISABLED));
  // Starts at a value no option can have, so a call that returns true without writing is caught.
  int v = -5;
  EXPECT_TRUE(get_value_int(d, v));
  EXPECT_EQ(v, 2);
  const char *s = nullptr;
  EXPECT_TRUE(get_value_str(d, s));
  EXPECT_STREQ(s, "v1");
  EXPECT_EQ(errors(), std::vector<std::string>{});
  EXPECT_TRUE(msgs.has("0:attached ComboBox"));
}

TEST_F(DropBox, OpenAcceptAndCancelLeaveCountsAndOptionsAsTheyWere)
{
  open();
  // Taken while closed; the same vector must come back after accepting and after cancelling, which
  // shows that each count raised by opening was lowered again.
  const std::vector<int> counts = modalCounts();
  frame();
  clickOn(d);
  Object *bil = bhv.billet(d);
  ASSERT_TRUE(bil) << "a release over the box opens it";
  EXPECT_STREQ(bil->props.getProp(PROPID_TAG), "fadePlane");
  Object *lst = bhv.list(d);
  ASSERT_TRUE(lst);
  EXPECT_EQ(lst->child.size(), 3);
  // While open, the options stay in d->child and only their parent changes to the list, so the
  // test can go on reaching them by index through d.
  EXPECT_EQ(d->child[1]->parent, lst) << "the list shows the box's own options";
  EXPECT_FALSE(d->child[1]->props.getProp(PROPID_DISPLAY));
  EXPECT_STREQ(d->child[2]->props.getProp(PROPID_SELECTED), "yes");
  EXPECT_EQ(scene->modalDepth, 1);
  EXPECT_GT(byId("other")->modalDisableCount, 0);
  // take() also empties the record, so each later expectation covers just the events since the
  // previous one.
  EXPECT_EQ(host.take(), std::vector<std::string>{"0 d null"}) << "opening reports a click";

  // Opening again changes nothing; the opening shortcut's press answers 0, its release 10.
  bool yes = true;
  EXPECT_TRUE(set_value_raw(d, CMDTYPE_BOOL, &yes));
  EXPECT_EQ(bhv.billet(d), bil);
  // The property holds a group of shortcuts, while processShortcut takes a single one, so one is
  // picked from the group first.
  const int enter = ObjScene::getOneShortcutInGroup((int)d->stProps.getProp(bhv.shortcutActivateId, -1));
  ASSERT_GE(enter, 0);
  EXPECT_EQ(bhv.processShortcut(d, enter, true), 0);
  EXPECT_EQ(bhv.processShortcut(d, enter, false), 10);

  // A click on an option of the list accepts it.
  frame();
  // The frame above is needed: options are hidden while the box is closed and must be laid out in
  // the list before they can be clicked.
  Object *o1 = d->child[1];
  ASSERT_TRUE(o1->re);
  clickOn(o1);
  EXPECT_FALSE(bhv.billet(d));
  EXPECT_EQ(itemSel(), 1);
  EXPECT_STREQ(text(bhv.selectedCopy(d)), "one");
  EXPECT_EQ(host.take(), (std::vector<std::string>{"18 d null", "3 d o1"})) << "the focus, then the choice";
  EXPECT_EQ(modalCounts(), counts);
  for (Object *c : d->child)
  {
    EXPECT_EQ(c->parent, d);
    // After one opening and closing the options carry "hide", no longer the "none" they got at
    // attach.
    EXPECT_STREQ(c->props.getProp(PROPID_DISPLAY), "hide");
  }
  EXPECT_EQ(scene->getFocused(), d);

  // Opened by the arrow button and cancelled by the cancel button.
  frame();
  clickOn(bhv.arrow(d));
  ASSERT_TRUE(bhv.billet(d));
  host.take();
  frame();
  // The first button in tree order is the cancel button, although it stands to the right of
  // accept; the id check below confirms which one was found.
  Object *cancel = findIn(bhv.billet(d), "button");
  ASSERT_TRUE(cancel && cancel->re);
  const IRenderElem *area = bhv.billet(d)->child[0]->re;
  EXPECT_GT(area->pos.x, d->re->pos.x + d->re->size.x / 2) << "the panel lies right of the box";
  // The 40 is the width of the accept button, set by the sheet loaded in SetUp.
  EXPECT_EQ(cancel->re->pos.x, area->pos.x + 40 + 50) << "right of the accept button";
  // The 20 is the button's height from the same sheet, so this compares the bottom edges of the
  // button and the panel.
  EXPECT_EQ(cancel->re->pos.y + 20, area->pos.y + area->size.y) << "at the bottom";
  EXPECT_STREQ(cancel->props.getProp(PROPID_ID), "cancel");
  clickOn(cancel);
  EXPECT_FALSE(bhv.billet(d));
  // Cancelling sends the same focus event 18 as accepting does, then 10 in place of 3, and the
  // selection stays at 1.
  EXPECT_EQ(host.take(), (std::vector<std::string>{"18 d null", "10 d null"}));
  EXPECT_EQ(itemSel(), 1);
  EXPECT_EQ(modalCounts(), counts);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(DropBox, ChoicesThatCannotBeTakenSendRightClick)
{
  open();
  ASSERT_TRUE(bhv.showListBox(d));
  frame();
  host.take();
  Object *lst = bhv.list(d);
  // Clears the list's own selection, so the double click that follows has no option to accept.
  int none = -1;
  ASSERT_TRUE(send_cmd_to_bhv(lst, BHVCMD_SET_VALUE, CMDTYPE_INT, &none));
  lst->autoSendEvent(EVENT_DBL_CLICK, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0x1, -1);
  EXPECT_TRUE(bhv.billet(d)) << "stays open";
  EXPECT_EQ(host.take(), std::vector<std::string>{"14 d null"});

  // Option 0 exists but is disabled: choosing it is refused just like choosing nothing, and the
  // list stays open.
  set_enable(d->child[0], false);
  int first = 0;
  ASSERT_TRUE(send_cmd_to_bhv(lst, BHVCMD_SET_VALUE, CMDTYPE_INT, &first));
  lst->autoSendEvent(EVENT_CHANGE_VALUE, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0x1, -1);
  EXPECT_TRUE(bhv.billet(d));
  EXPECT_EQ(host.take(), std::vector<std::string>{"14 d null"});

  // The same option as before closes and still reports, keeping its copy.
  Object *copy = bhv.selectedCopy(d);
  // Index 2 is already selected, so the box must close and report without making a new copy; the
  // pointer comparison below checks that.
  int two = 2;
  ASSERT_TRUE(send_cmd_to_bhv(lst, BHVCMD_SET_VALUE, CMDTYPE_INT, &two));
  lst->autoSendEvent(EVENT_CHANGE_VALUE, INITIALIZER_INPUT, nullptr, nullptr, nullptr, 0x1, -1);
  EXPECT_FALSE(bhv.billet(d));
  EXPECT_EQ(bhv.selectedCopy(d), copy);
  EXPECT_EQ(host.take(), (std::vector<std::string>{"18 d null", "3 d o2"}));
}

TEST_F(DropBox, Commands)
{
  open();
  // The markup has "v1" in lower case, so the match ignores case.
  set_value_str(d, "V1");
  EXPECT_EQ(itemSel(), 2) << "the last of equal values";
  host.take();
  set_value_int(d, 0);
  EXPECT_EQ(itemSel(), 0);
  EXPECT_STREQ(d->child[0]->props.getProp(PROPID_SELECTED), "yes");
  EXPECT_FALSE(d->child[2]->props.getProp(PROPID_SELECTED));
  // A choice made by command is marked "internal", unlike the same event 3 after a click.
  EXPECT_EQ(host.take(), std::vector<std::string>{"3 d o0 internal"});
  set_value_str(d, "nothing");
  EXPECT_EQ(itemSel(), 0);
  msgs.list.clear();
  // With three options the valid indices are 0 to 2, so 3 is the first one past the end; it is
  // reported and the selection is kept.
  set_value_int(d, 3);
  EXPECT_EQ(itemSel(), 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"1:behaviour: 'dropright-select' error in index of children"});

  // Open and close by command; closing reports the cancel.
  bool flag = true;
  ASSERT_TRUE(set_value_raw(d, CMDTYPE_BOOL, &flag));
  EXPECT_TRUE(bhv.billet(d));
  host.take();
  flag = false;
  ASSERT_TRUE(set_value_raw(d, CMDTYPE_BOOL, &flag));
  EXPECT_FALSE(bhv.billet(d));
  EXPECT_EQ(host.take(), (std::vector<std::string>{"18 d null", "10 d null internal"}));

  Object *cloned = nullptr;
  EXPECT_TRUE(send_cmd_to_bhv(d, BHVCMD_GET_CLONED, CMDTYPE_ANY, &cloned));
  EXPECT_EQ(cloned, bhv.selectedCopy(d));
  // The flag works both ways: the behaviour writes false into it to refuse the mark, so it has to
  // start as true.
  bool mark = true;
  EXPECT_TRUE(send_cmd_to_bhv(d, BHVCMD_MARK_CHANGED, CMDTYPE_BOOL, &mark));
  EXPECT_FALSE(mark) << "a closed box is not marked itself";

  checkModalCommand(d, {bhv.arrow(d), bhv.selectedCopy(d)});
  int on = 0;
  EXPECT_FALSE(send_cmd_to_bhv(d, 77, CMDTYPE_INT, &on));
  EXPECT_EQ(errors(), std::vector<std::string>{"1:behaviour: 'dropright-select' unsupported cmd: 77, type: 1"});
}

TEST_F(DropBox, AccessKeyPressesTheArrowAndOpensOnRelease)
{
  open();
  Object *btn = bhv.arrow(d);
  // The second argument is false for the press and true for the release. The press only sets
  // PRESSED on the arrow; the release clears it and opens the list.
  EXPECT_EQ(bhv.onAccessKey(d, false), 10);
  EXPECT_TRUE(btn->stProps.pathBits & OptionDropBoxBhv::PRESSED);
  EXPECT_FALSE(bhv.billet(d));
  EXPECT_EQ(bhv.onAccessKey(d, true), 10);
  EXPECT_FALSE(btn->stProps.pathBits & OptionDropBoxBhv::PRESSED);
  EXPECT_TRUE(bhv.billet(d));
  EXPECT_EQ(bhv.onAccessKey(d, true), 10) << "open already";
  bhv.hide(d);
  EXPECT_FALSE(bhv.billet(d));
  bhv.hide(d); // closed: nothing
}

TEST_F(DropBox, OptionsAddedAndRemoved)
{
  open("box { id=d; behaviour=\"dropright-select\"; size=\"120,20\";\n"
       "  option { id=o0; text=\"zero\"; size=\"100,20\" } }");
  EXPECT_TRUE(bhv.arrow(d)->stProps.testBits(ObjStProps::BIT_DISABLED)) << "one option";
  EXPECT_FALSE(bhv.showListBox(d));
  clickOn(d);
  EXPECT_FALSE(bhv.billet(d)) << "one option never opens";
  EXPECT_EQ(itemSel(), -1);

  // Builds an option by hand, outside any markup. The mark goes into finalProps alone, so the
  // selection that follows addObject must have been read from there.
  auto option = [&](const char *id, bool selected)
  {
    Object *c = scene->createObject(d, -1, -1);
    c->props.setProp(PROPID_ID, id);
    c->finalProps.setProp(PROPID_ID, id);
    c->props.setProp(PROPID_TEXT, id);
    c->finalProps.setProp(PROPID_TEXT, id);
    if (selected) c->finalProps.setProp(PROPID_SELECTED, "yes");
    return c;
  };
  scene->addObject(d, option("o1", true), -1);
  EXPECT_FALSE(bhv.arrow(d)->stProps.testBits(ObjStProps::BIT_DISABLED)) << "a second option enables the arrow";
  EXPECT_EQ(itemSel(), 1);
  EXPECT_STREQ(text(bhv.selectedCopy(d)), "o1");
  EXPECT_STREQ(d->child[1]->props.getProp(PROPID_VALUE), "o1");
  // Inserting at index 0 moves o1 from 1 to 2, and the stored index must follow it. Deleting index
  // 0 afterwards brings it back to 1.
  scene->addObject(d, option("before", false), 0);
  EXPECT_EQ(itemSel(), 2) << "the selection stays on its option";
  EXPECT_EQ(id(d->child[2]), "o1");
  scene->delObject(d, 0);
  EXPECT_EQ(itemSel(), 1);
  scene->delObject(d, 1);
  EXPECT_EQ(itemSel(), -1) << "removing the selection leaves none";
  EXPECT_FALSE(bhv.selectedCopy(d));
  EXPECT_TRUE(bhv.arrow(d)->stProps.testBits(ObjStProps::BIT_DISABLED));
  msgs.list.clear();
  // Only one option is left, so index 5 does not exist: the call still returns true, but an error
  // is reported and nothing is removed.
  EXPECT_TRUE(scene->delObject(d, 5));
  EXPECT_EQ(errors(), std::vector<std::string>{"1:behaviour: 'dropright-select' error in removing children index"});
  EXPECT_EQ(d->child.size(), 1);
}

// An option deleted at once, while the list shows it, leaves the list too;
// the selection follows as for a deletion by index.
TEST_F(DropBox, AnOptionDeletedAtOnceLeavesTheOpenList)
{
  open();
  ASSERT_TRUE(bhv.showListBox(d));
  frame();
  Object *lst = bhv.list(d);
  ASSERT_TRUE(lst);
  ASSERT_EQ(lst->child.size(), 3);
  ASSERT_EQ(itemSel(), 2);
  Object *o1 = d->child[1];
  ASSERT_TRUE(scene->delObject(d, o1, true));
  EXPECT_EQ(d->child.size(), 2);
  ASSERT_EQ(lst->child.size(), 2);
  // o1 is already destroyed here; its pointer may be compared but not followed.
  for (Object *c : lst->child) EXPECT_NE(c, o1);
  // o2 was selected at index 2 and moves to 1 once o1 is gone.
  EXPECT_EQ(itemSel(), 1) << "the selection stays on its option";
  // Frames run both before and after hiding, so that the open list and then the closed box are
  // each processed without the deleted option.
  frame();
  bhv.hide(d);
  frame();
  EXPECT_EQ(scene->modalDepth, 0);
  EXPECT_EQ(id(d->child[1]), "o2");
}

TEST_F(DropBox, DetachWhileOpenEndsTheModalState)
{
  for (bool root_modal : {false, true})
  {
    std::string markup = BOX;
    // The first "padding" in the markup belongs to the box d, so the attribute lands there and not
    // on an option.
    if (root_modal) markup.insert(markup.find("padding"), "root-modal=\"yes\"; ");
    open(markup.c_str());
    ASSERT_TRUE(bhv.showListBox(d));
    frame();
    // With root-modal the root is counted once more than without it, and the deletion below has to
    // undo both.
    EXPECT_EQ(scene->getRoot()->modalDisableCount, root_modal ? 2 : 1) << "the root takes no input while the box is modal";
    ASSERT_TRUE(scene->delObject(scene->getRoot(), d, true));
    frame();
    EXPECT_EQ(modalCounts().front(), 0) << root_modal;
    Object *other = byId("other");
    EXPECT_EQ(other->modalDisableCount, 0) << root_modal;
    EXPECT_EQ(scene->getRoot()->modalDisableCount, 0) << root_modal;
    EXPECT_EQ(errors(), std::vector<std::string>{}) << root_modal;
  }
}

TEST_F(DropBox, DetachGivesTheOptionsAndTheBoxTheirPropertiesBack)
{
  open();
  frame();
  const std::vector<int> counts = modalCounts();
  ASSERT_TRUE(bhv.showListBox(d));
  frame();
  // The style pass would detach a behaviour whose name left the box; the same calls here.
  d->bhv.clear();
  // The mask is gathered from the behaviour list, so it must be refreshed whenever that list
  // changes.
  d->updateBhvCommonMask();
  bhv.clearHotKeys(d);
  bhv.onDetach(d);
  // The arrow and the copy disappear as well, but they are not in d->child, so the walk gives a
  // vector of the same length as before.
  EXPECT_EQ(modalCounts(), counts) << "the modal state and its focus saver end with the list";
  EXPECT_FALSE(bhv.billet(d));
  EXPECT_FALSE(bhv.arrow(d));
  EXPECT_FALSE(bhv.selectedCopy(d));
  // The fallback is -7 and not -1, because a stored -1 would mean "nothing selected"; only a
  // removed property gives -7.
  EXPECT_EQ(d->stProps.getProp(PROPID_ITEM_SEL, -7), -7);
  EXPECT_FALSE(d->stProps.pathBits & (OptionDropBoxBhv::OPEN | OptionDropBoxBhv::ATTACHED));
  EXPECT_FALSE(d->props.getProp(PROPID_FLOW));
  for (Object *c : d->child)
  {
    EXPECT_EQ(c->parent, d);
    EXPECT_FALSE(c->props.getProp(PROPID_DISPLAY)) << id(c);
    // Depth 0 means that each saved set of properties has been popped again, with none left over
    // from attaching or opening.
    EXPECT_EQ(c->savedPropsDepth(), 0) << id(c);
  }
  EXPECT_FALSE(d->child[0]->props.getProp(PROPID_VALUE)) << "the value given at attach goes";
  EXPECT_STREQ(d->child[0]->props.getProp(PROPID_SELECTED), "yes") << "the markup's marks are back";
  EXPECT_EQ(d->savedPropsDepth(), 0);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Nothing else in the scene changes: the frame after opening, and after the
// open box moves, lays the list out as it stays once laid out again.
TEST_F(DropBox, OpenListIsLaidOutInTheFirstFrameOfAnIdleScene)
{
  open();
  for (int i = 0; i < 3; i++) frame();
  // Proves that the scene is idle, so the layout checked next can only come from opening the box.
  ASSERT_FALSE(scene->isChanged());
  bool yes = true;
  ASSERT_TRUE(set_value_raw(d, CMDTYPE_BOOL, &yes));
  frame();
  Object *lst = bhv.list(d);
  ASSERT_TRUE(lst && lst->re);
  const Object *area = bhv.billet(d)->child[0];
  ASSERT_TRUE(area->re);
  // The panel, the list and each of its rows: positions and sizes.
  auto geometry = [&]
  {
    // Four numbers per object: the panel at 0 to 3, the list at 4 to 7, then row i from 8 + 4 * i.
    // For row 1, the y is at 8 + 4 + 1 = 13 and the width at 14.
    std::vector<int> g;
    for (const Object *o : {area, (const Object *)lst})
      g.insert(g.end(), {o->re->pos.x, o->re->pos.y, o->re->size.x, o->re->size.y});
    for (const Object *c : lst->child)
    {
      EXPECT_TRUE(c->re) << id((Object *)c);
      if (c->re) g.insert(g.end(), {c->re->pos.x, c->re->pos.y, c->re->size.x, c->re->size.y});
    }
    return g;
  };
  // Forces a new layout and gives it three frames to come to rest; a result that differs from the
  // first frame's means that frame was not final.
  auto settled = [&]
  {
    scene->markChanged();
    for (int i = 0; i < 3; i++) frame();
    return geometry();
  };
  const std::vector<int> first = geometry();
  // 600 is the fadePlane width from SetUp's sheet.
  EXPECT_EQ(area->re->size.x, 600 - d->re->size.x) << "the panel fills the billet right of the box";
  ASSERT_EQ(first.size(), 4u * 5);
  for (int i = 0; i < 3; i++) EXPECT_EQ(first[8 + 4 * i + 2], 100) << "row " << i;
  EXPECT_EQ(first[8 + 4 + 1], first[8 + 1] + 20) << "rows stacked down";
  EXPECT_EQ(settled(), first);

  // Both property sets are written so that the new position is already in finalProps for the next
  // frame.
  d->props.setProp(PROPID_POS, "40,10");
  d->finalProps.setProp(PROPID_POS, "40,10");
  d->markChanged();
  frame();
  ASSERT_EQ(d->re->pos.x, 50);
  const std::vector<int> moved = geometry();
  // The box's pos went from 10 to 40, so the panel must shift by the same 30 within that one
  // frame.
  EXPECT_EQ(moved[0], first[0] + 30);
  EXPECT_EQ(settled(), moved) << "moved with the box in one frame";
  EXPECT_EQ(errors(), std::vector<std::string>{});
}
