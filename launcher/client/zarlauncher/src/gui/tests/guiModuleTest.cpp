// The module's element helpers on a headless scene, and the hand-over of
// changes recorded on other threads.
#include "guiSceneFixture.h"

#include <guiState.h>

#include <testSupport/logRecorder.h>
#include <memory/memAlloc.h>
#include <util/delayedActions.h>

#include <new>

#include <memory>
#include <thread>

namespace
{
using guitest::GuiScene;

class GuiModule : public GuiScene
{
protected:
  void SetUp() override
  {
    GuiScene::SetUp();
    perform_delayed_actions(); // nothing left over from earlier tests
    load("box { id:t=\"box\"; old { id:t=\"old\" } }\n"
         "pauseButton { id:t=\"pauseButton\"; display:t=\"yes\" }\n");
  }
};

TEST_F(GuiModule, FindsElementsByIdInAnyCase)
{
  EXPECT_EQ(gui::findElement("pauseButton"), gui::findElement("PAUSEBUTTON"));
  EXPECT_NE(gui::findElement("pauseButton"), nullptr);
  EXPECT_EQ(gui::findElement("nothing"), nullptr);
  EXPECT_EQ(gui::findElement(nullptr), nullptr);
}

TEST_F(GuiModule, ContentByMode)
{
  struct Case
  {
    int mode;
    const char *after;
  } cases[] = {{0, "second,first,old"}, {2, "second"}, {1, "old,first,second"}, {7, "old,first,second"}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.mode);
    gui::setElementContent("box", "a { id:t=\"old\" }", 2);
    gui::setElementContent("box", "a { id:t=\"first\" }", c.mode);
    gui::setElementContent("box", "a { id:t=\"second\" }", c.mode);
    EXPECT_EQ(childIds(gui::findElement("box")), c.after);
  }
  testsupport::LogRecorder log;
  gui::setElementContent("missing", "a { id:t=\"x\" }", 0);
  EXPECT_TRUE(log.withFmt("Setting element %s content: %s").empty()) << "a missing element is ignored silently";
}

TEST_F(GuiModule, PropertyValuesAndWarnings)
{
  testsupport::LogRecorder log;
  zagui::Object *button = gui::findElement("pauseButton");
  button->stProps.bits &= ~zagui::ObjStProps::BIT_OBJ_CHANGED;
  gui::setElementProperty("pauseButton", "display", "");
  EXPECT_STREQ(own(button, "display"), "");
  EXPECT_STREQ(fin(button, "display"), "");
  EXPECT_TRUE(button->stProps.bits & zagui::ObjStProps::BIT_OBJ_CHANGED);
  EXPECT_TRUE(log.empty());

  gui::setElementProperty("pauseButton", "display", nullptr);
  gui::setElementProperty("", "display", "yes");
  gui::setElementProperty("pauseButton", nullptr, "yes");
  EXPECT_EQ(log.withFmt("Gui: Warning: setElementProperty() empty params").size(), 3u);
  EXPECT_STREQ(own(button, "display"), "");

  gui::setElementProperty("pauseButton", "noSuchPropertyAnywhere", "1");
  EXPECT_TRUE(log.hasText("Gui: Warning: element 'pauseButton' has no property named 'noSuchPropertyAnywhere'"));
  log.clear();
  gui::setElementProperty("nobody", "display", "yes");
  EXPECT_TRUE(log.empty()) << "a missing element is ignored silently";
}

TEST_F(GuiModule, NewsLinkIdsSkipTheLastChild)
{
  std::string page = "news { id:t=\"news\"; c1 {} c2 {} c3 {} }\n";
  for (int n = 1; n <= 3; n++)
    page += "news_item_" + std::to_string(n) + " { id:t=\"" + (n == 2 ? "NEWS_ITEM_" : "news_item_") + std::to_string(n) +
            "\"; a { link:t=\"https://example.org\" } b { id:t=\"keep\" } }\n";
  // Not "news_item_1" in another spelling of the number.
  page += "other { id:t=\"news_item_01\"; a { link:t=\"https://example.org\" } }\n";
  load(page.c_str());
  scene->clearChanged();
  gui::assignNewsItemIds("news");
  for (int n = 1; n <= 3; n++)
  {
    zagui::Object *item = gui::findElement(("news_item_" + std::to_string(n)).c_str());
    const std::string want = n < 3 ? "news_link_" + std::to_string(n) : "";
    const char *got = item->child[0]->props.getProp(zagui::PROPID_ID);
    EXPECT_EQ(got ? got : "", want) << n;
    EXPECT_STREQ(item->child[1]->props.getProp(zagui::PROPID_ID), "keep");
  }
  EXPECT_EQ(gui::findElement("news_item_01")->child[0]->props.getProp(zagui::PROPID_ID), nullptr);
  EXPECT_TRUE(scene->isChanged());

  testsupport::LogRecorder log;
  gui::assignNewsItemIds("noNews");
  EXPECT_TRUE(log.hasText("Warning: cannot find news container by id \"noNews\""));
}

TEST_F(GuiModule, ContentFromATreeAndRemovalByMark)
{
  auto tree = std::make_shared<DataBlock>();
  tree->addNewBlock("item")->setStr("id", "fromTree");
  tree->addNewBlock("item")->setStr("id", "marked");
  tree->getBlock(1)->setStr("newsReply", "yes");
  gui::setElementContentTree("box", tree, 0);
  EXPECT_EQ(childIds(gui::findElement("box")), "fromTree,marked,old");
  gui::removeElementChildren("box", "newsReply");
  EXPECT_EQ(childIds(gui::findElement("box")), "fromTree,old");
  gui::setElementContentTree("missing", tree, 0);
  gui::setElementContentTree("box", nullptr, 0);
  EXPECT_EQ(childIds(gui::findElement("box")), "fromTree,old");
}

// Other threads never touch the scene: what they hand over waits in the
// delayed-action queue until the main thread performs it.
TEST_F(GuiModule, ChangesFromOtherThreadsReachTheSceneOnlyOnTheMainThread)
{
  gui::element_property_hook = &gui::setElementProperty;
  struct Content final : DelayedAction
  {
    void perform() override { gui::setElementContent("box", "a { id:t=\"fromWorker\" }", 0); }
  };
  std::thread worker(
      []
      {
        gui::postElementProperty("pauseButton", "display", "hide");
        add_delayed_action(new (defaultmem->alloc(sizeof(Content))) Content);
      });
  worker.join();
  EXPECT_STREQ(own(gui::findElement("pauseButton"), "display"), "yes");
  EXPECT_EQ(childIds(gui::findElement("box")), "old");

  perform_delayed_actions();
  EXPECT_STREQ(own(gui::findElement("pauseButton"), "display"), "hide");
  EXPECT_EQ(childIds(gui::findElement("box")), "fromWorker,old");
  gui::element_property_hook = nullptr;
}
} // namespace
