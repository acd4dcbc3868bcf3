// The tooltip: delay and carrier, "$tag" objects, clearing when an involved
// object is disabled or deleted, placement inside the screen area, and one
// tooltip per style load.
#include "guiTestEnv.h"

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/toolTip.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zagui::Object;
using zagui::ObjScene;
using zagui::ToolTip;

namespace
{
struct Host final : ObjScene::IUserEventNotify
{
  bool onGuiEvent(int event_id, Object *, void *, zagui::InitializerType) override
  {
    events.push_back(event_id);
    return false;
  }
  void cloneObjectEventHandlers(Object *, Object *) override {}
  void onUserDataDelete(Object *) override {}
  std::vector<int> events;
};

struct Tooltip : guitest::GuiTest
{
  void SetUp() override
  {
    guitest::GuiTest::SetUp();
    scene->setErrorHandler(&msgs);
    scene->setUserEventHandler(&host);
    scene->cssLoaded();
    tt = scene->getTooltip();
    ASSERT_NE(tt, nullptr);
  }
  Object *carrier(const char *text, Object *parent = nullptr)
  {
    Object *o = add(parent, "c");
    o->finalProps.setProp(zagui::PROPID_TOOLTIP, text);
    return o;
  }
  static bool shown(ToolTip *t) { return !(t->getFlags() & (ToolTip::F_IDLE | ToolTip::F_PENDING)); }
  guitest::MessageLog msgs;
  Host host;
  ToolTip *tt = nullptr;
};
} // namespace

TEST_F(Tooltip, DelayRunsOnceForTheCarrierAndItsChildren)
{
  Object *save = carrier("Save");
  save->finalProps.setProp(zagui::PROPID_TOOLTIP_TIMEOUT, "500");
  Object *icon = add(save, "icon");
  Object *bare = add(nullptr, "bare");

  EXPECT_FALSE(tt->hoverOnObj(bare, 0, 0));
  EXPECT_TRUE(tt->hoverOnObj(save, 0, 0));
  EXPECT_FLOAT_EQ(tt->getShowDelay(), 0.5f);
  tt->timer(0.3f);
  EXPECT_FALSE(shown(tt));
  EXPECT_TRUE(tt->hoverOnObj(icon, 0, 0)); // same carrier: the delay keeps running
  tt->timer(0.25f);
  EXPECT_TRUE(shown(tt));
  EXPECT_STREQ(tt->getText(), "Save");

  // Disabling the hovered object clears it at once.
  scene->setEnable(icon, false, false);
  EXPECT_EQ(tt->getText(), nullptr);
  EXPECT_TRUE(tt->getFlags() & ToolTip::F_IDLE);

  // An empty text clears; the default delay is the own object's 150 ms.
  Object *empty = carrier("");
  EXPECT_TRUE(tt->hoverOnObj(empty, 0, 0));
  EXPECT_EQ(tt->getText(), nullptr);
  Object *other = carrier("Open");
  tt->hoverOnObj(other, 0, 0);
  EXPECT_FLOAT_EQ(tt->getShowDelay(), 0.15f);
}

TEST_F(Tooltip, TagTextsShowAChildOrReportItMissing)
{
  Object *b = carrier("$hint");
  Object *hint = add(b, "h");
  hint->props.setProp(zagui::PROPID_TAG, "Hint");
  EXPECT_TRUE(tt->hoverOnObj(b, 0, 0));
  EXPECT_EQ(tt->getMultiObj(), hint);
  tt->timer(1.f);
  EXPECT_EQ(host.events, (std::vector<int>{19})); // tooltip_open

  // The shown object is deleted: dropped, never touched again.
  scene->delObject(b, hint, true);
  EXPECT_EQ(tt->getMultiObj(), nullptr);
  tt->render(IPoint2{5, 5});

  Object *lost = carrier("$nothere");
  EXPECT_TRUE(tt->hoverOnObj(lost, 0, 0));
  EXPECT_TRUE(msgs.has("2:[ToolTip]: can't find tooltip object 'nothere'"));
  EXPECT_STREQ(tt->getText(), "<can't find tooltip object 'nothere'>");
  EXPECT_EQ(tt->getMultiObj(), nullptr);
}

TEST_F(Tooltip, PlacedInsideTheScreenArea)
{
  // The test root is 1280 x 720 at (10, 20).
  Object *b = carrier("Tip");
  b->finalProps.setProp(zagui::PROPID_TOOLTIP_SCREEN_OFFSET, "10, 20");
  tt->updateScreenOffset(b);
  EXPECT_EQ(tt->areaMin, (IPoint2{20, 40}));
  EXPECT_EQ(tt->areaMax, (IPoint2{1280, 720}));

  guitest::give_elem(tt->getOwnObj(), 0, 0, 200, 50);
  tt->cursorOffset = IPoint2{16, 16};
  tt->areaMin = IPoint2{10, 20};
  tt->areaMax = IPoint2{1910, 1060};
  EXPECT_EQ(tt->calculateTooltipPos(IPoint2{1800, 100}), (IPoint2{1710, 116}));
  EXPECT_EQ(tt->calculateTooltipPos(IPoint2{1800, 1040}), (IPoint2{1584, 1010}));
  EXPECT_EQ(tt->calculateTooltipPos(IPoint2{100, 100}), (IPoint2{116, 116}));

  // Floating right of the carrier, or pushed against the edge without room.
  guitest::give_elem(b, 100, 100, 50, 20);
  b->finalProps.setProp(zagui::PROPID_TOOLTIP_FLOAT, "Right");
  tt->hoverOnObj(b, 0, 0);
  tt->cursorOffset = IPoint2{16, 16};
  tt->areaMin = IPoint2{10, 20};
  tt->areaMax = IPoint2{1910, 1060};
  EXPECT_EQ(tt->calculateTooltipPos(IPoint2{120, 105}).x, 150);
  guitest::give_elem(b, 1800, 100, 50, 20);
  tt->bearerPos = IPoint2{1800, 100};
  EXPECT_EQ(tt->calculateTooltipPos(IPoint2{1810, 105}).x, 1910 - 200);
}

TEST_F(Tooltip, OnePerStyleLoadWithTheScreenWidthAsLimit)
{
  EXPECT_STREQ(tt->getOwnObj()->finalProps.getProp(zagui::PROPID_MAX_WIDTH), "sw");
  EXPECT_STREQ(tt->getOwnObj()->props.getProp(zagui::PROPID_TAG), "tooltip");
  scene->cssLoaded();
  ASSERT_NE(scene->getTooltip(), nullptr); // the first went with its own object (ASan sees leaks)
  EXPECT_STREQ(scene->getTooltip()->getOwnObj()->props.getProp(zagui::PROPID_TAG), "tooltip");
}

// A pointer event over a scene that registered no input objects drops the
// tooltip, whether the event is settled at once (nothing focused) or goes
// through the general dispatch (a focused object).
TEST_F(Tooltip, PointerOverAnEmptyInputListClearsIt)
{
  Object *save = carrier("Save");
  ASSERT_EQ(scene->getRendObjs().size(), 0);
  struct
  {
    int kind;
    bool focused;
  } cases[] = {{4, false}, {1, false}, {2, false}, {4, true}, {1, true}};
  for (auto &c : cases)
  {
    if (c.focused) scene->selectTrg(save, false, false);
    ASSERT_EQ(scene->getFocused() != nullptr, c.focused);
    ASSERT_TRUE(tt->hoverOnObj(save, 0, 0)) << c.kind;
    ASSERT_STREQ(tt->getText(), "Save") << c.kind;
    EXPECT_FALSE(scene->mouseEventStart(5, 5, c.kind, c.kind == 4 ? -1 : 0, 0, c.kind == 2)) << c.kind;
    EXPECT_EQ(tt->getText(), nullptr) << c.kind << " " << c.focused;
  }
}
