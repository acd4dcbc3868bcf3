// GUI events to script functions: the handlers a script names in "on_click"
// and "on_change", and the gamepad conventions of the launcher's markup.
#include "guiSceneFixture.h"
#include "guiViewer.h"

#include "../script/nativeDispatch.h"
#include "../script/scriptMachine.h"

#include <app.h>
#include <fileManager.h>
#include <launcherFolder.h>

#include <zaGUI/zar_guiApi.h>
#include <zaGUISq/guiSqBind.h>

#include <testSupport/logRecorder.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> &calls()
{
  static std::vector<std::string> c;
  return c;
}

const char SCRIPT[] = "function clicked(o) { note(\"clicked \" + (o == null ? \"null\" : \"element\")) }\n"
                      "function changed(o) { note(\"changed \" + (o == null ? \"null\" : \"element\")) }\n";

class GuiEvents : public guitest::GuiScene
{
protected:
  void SetUp() override
  {
    GuiScene::SetUp();
    calls().clear();
    folder.asset("script.nut", SCRIPT);
    files = std::make_unique<FileManager>("launcher.vromfs.bin");
    app::file_manager = files.get();
    script::after_register_natives = []
    {
      natives::bind(
          "note", +[](const char *s) { calls().push_back(s); });
    };
    ASSERT_TRUE(script::init());
    register_zagui_script_classes();
    navEvent = zagui::add_event_name_id("navEvent");
    navActivate = zagui::add_prop_name_id("navActivate");
    navLeft = zagui::add_prop_name_id("navLeft");
    load("button { id:t=\"ok\"; on_click:t=\"clicked\" }\n"
         "button { id:t=\"plain\" }\n"
         "list { id:t=\"list\"; on_change:t=\"changed\"; item { value:t=\"a\" } }\n"
         "selectHorizontal { id:t=\"mode\"; on_change:t=\"changed\" }\n"
         "editboxHolder { id:t=\"holder\"; editbox_id:t=\"EDIT\" }\n"
         "editbox { id:t=\"edit\"; holder_id:t=\"holder\" }\n"
         "editbox { id:t=\"lost\"; holder_id:t=\"nobody\" }\n"
         "input { id:t=\"EDIT_Visible\"; text:t=\"typed\" }\n"
         "label { name:t=\"visible_text\" }\n");
    scene->applyCss(true);
  }
  void TearDown() override
  {
    script::shutdown();
    script::after_register_natives = nullptr;
    app::file_manager = nullptr;
    GuiScene::TearDown();
  }
  bool send(int event, const char *id, void *data = nullptr, zagui::InitializerType cause = zagui::INITIALIZER_INPUT)
  {
    return host.onGuiEvent(event, gui::findElement(id), data, cause);
  }
  static void *action(int prop_id) { return (void *)(intptr_t)prop_id; }

  launchertest::LauncherFolder folder;
  std::unique_ptr<FileManager> files;
  gui::GuiViewer host{"gui.blk"};
  int navEvent = -1, navActivate = -1, navLeft = -1;
};

TEST_F(GuiEvents, ClickCallsTheNamedHandler)
{
  testsupport::LogRecorder log;
  zagui::Object *plain = gui::findElement("plain");
  plain->stProps.bits &= ~zagui::ObjStProps::BIT_OBJ_CHANGED;
  send(zagui::EVENT_CLICK, "plain");
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(plain->stProps.bits & zagui::ObjStProps::BIT_OBJ_CHANGED);
  EXPECT_EQ(log.withFmt("mouse: click on [%s][%s]").size(), 1u);

  send(zagui::EVENT_CLICK, "ok");
  EXPECT_EQ(calls(), std::vector<std::string>{"clicked element"});
}

TEST_F(GuiEvents, SelectionAndValueChangesCallOnChangeOnlyFromInput)
{
  zagui::Object *item = gui::findElement("list")->child[0];
  send(zagui::EVENT_SELECT, "list", item, zagui::INITIALIZER_INTERNAL_EVENT);
  send(zagui::EVENT_CHANGE_VALUE, "list", nullptr, zagui::INITIALIZER_INIT);
  EXPECT_TRUE(calls().empty());
  send(zagui::EVENT_SELECT, "list", item);
  send(zagui::EVENT_SELECT, "list", nullptr);
  send(zagui::EVENT_CHANGE_VALUE, "list");
  EXPECT_EQ(calls(), (std::vector<std::string>{"changed element", "changed null", "changed element"}));
}

TEST_F(GuiEvents, EditVisibleMirrorsItsTextInAnyCase)
{
  guitest::ValueBhv values;
  zagui::Object *label = scene->findObject("visible_text", nullptr, zagui::get_prop_name_id("name"));
  ASSERT_NE(label, nullptr);
  values.attach(label, "before");
  send(zagui::EVENT_CHANGE_VALUE, "edit_visible", nullptr, zagui::INITIALIZER_INTERNAL_EVENT);
  EXPECT_EQ(values.values[label], "typed");
  EXPECT_TRUE(scene->isChanged());
}

TEST_F(GuiEvents, SelectHorizontalReportsOneChangeAfterActivation)
{
  guitest::ValueBhv values;
  zagui::Object *mode = gui::findElement("mode");
  values.attach(mode, "low");
  struct Case
  {
    std::vector<const char *> picks;
    size_t changes;
  } cases[] = {{{"mid", "high"}, 1}, {{"mid", "high", "high"}, 1}, {{"mid", "high"}, 1}, {{"low"}, 0}, {{}, 0}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.picks.size());
    calls().clear();
    values.values[mode] = "low";
    send(navEvent, "mode", action(navActivate));
    EXPECT_STREQ(fin(mode, "is_active"), "yes");
    EXPECT_STREQ(fin(mode, "border-color"), "#FFD12C00");
    EXPECT_FALSE(mode->bhvTakesShortcuts(&values)) << "the activated element's last behaviour takes no shortcuts";
    for (const char *v : c.picks)
    {
      values.values[mode] = v;
      send(zagui::EVENT_SELECT, "mode", nullptr);
    }
    EXPECT_TRUE(calls().empty()) << "no change is reported while activated";
    send(zagui::EVENT_CANCEL_EDIT, "mode");
    EXPECT_EQ(calls().size(), c.changes);
    EXPECT_STREQ(own(mode, "is_active"), "no");
    EXPECT_STREQ(own(mode, "border-color"), "#FF777777");
    EXPECT_TRUE(mode->bhvTakesShortcuts(&values));
  }
  // Once deactivated, selections report again.
  calls().clear();
  send(zagui::EVENT_SELECT, "mode", nullptr);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(GuiEvents, HolderAndEditBoxPassTheFocus)
{
  send(navEvent, "holder", action(navLeft));
  EXPECT_EQ(scene->getFocused(), gui::findElement("edit"));
  send(zagui::EVENT_CANCEL_EDIT, "edit");
  EXPECT_EQ(scene->getFocused(), gui::findElement("holder"));
  EXPECT_EQ(own(gui::findElement("edit"), "is_active"), nullptr) << "an edit box is not deactivated";
  send(zagui::EVENT_CANCEL_EDIT, "lost");
  EXPECT_EQ(scene->getFocused(), nullptr) << "an unknown holder clears the focus";
}
} // namespace
