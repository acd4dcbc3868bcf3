// The binding's test set-up: the engine's script machine with the GUI classes
// registered, a scripted scene that owns a scene with a root, and natives
// through which scripts build objects and drive the scripted scene.
//
// Root-table natives for scripts:
//   print(v)              appends v's string form and a newline to the output
//   root()                the scene's root object
//   add(parent, id)       a new child of parent (an object) with that id
//   kill(obj)             deletes obj from its parent at once
//   sgs()                 the scripted scene, as a ScriptedGuiScene instance
//   act()                 one act of the scripted scene
//   set_frame(n)          sets the work cycle's frame counter
//   scene_changed()       whether the scene's changed flag is set
//   clear_changed()       clears the scene's and every object's changed marks
//   obj_changed(obj)      whether the object's changed mark is set
//   handle_count(obj)     the count of obj's weak handle (0 without one)
//   give_elem(obj, x, y, w, h)   a bare render element with that box
//   frame()               lists the shown objects as drawing would, then one act
//   box(obj)              "x,y wxh" of obj's element, "none" without one
//   write_file(name, text)   a file in the test's folder (also the template folder); its path
//   mount_image(name, text)  a file in a mounted image of the launcher's kind
//   sounds()              the sounds played since the last call, "a;b;"
//   send_event(obj, id, cause[, text])   an event from the scene to its host
//   set_disabled(obj, on) the object's disabled state bit
//   handler_count(id)     the records bound for an event, -1 without a group
// The behaviour "test_clicker" tells the host of a click on every left-button
// release over its object. ScriptedGuiScene is the real class, with two test
// methods more: getObjectById and destroy (which deletes the scripted scene).
#pragma once

#include <zaGUISq/scriptedGuiScene.h>
#include <zaGUISq/guiSqBind.h>

#include <zaGUI/zar_guiApi.h>

#include <gtest/gtest.h>
#include <squirrel.h>

#include <string>
#include <vector>

struct VirtualRomFsData;
namespace testsupport
{
class TempDir;
}

namespace guisqtest
{
struct ScriptResult
{
  bool compiled = false, ok = false;
  std::string output, error;
};

struct SoundLog final : ScriptedGuiScene::ISoundPlayer
{
  void play(const char *name) override;
  std::string played;
};

class GuiSqEnv
{
public:
  GuiSqEnv();
  ~GuiSqEnv();

  // Compiles and runs the text with the root table as this.
  ScriptResult run(const std::string &src, const char *name = "test.nut");
  std::string takeOutput();

  HSQUIRRELVM vm = nullptr;
  ScriptedGuiScene *sgs = nullptr;
  zagui::ObjScene *scene() const { return sgs ? sgs->getScene() : nullptr; }
  zagui::Object *root() const { return scene()->getRoot(); }
  // A child of parent (the root when null) with that id.
  zagui::Object *add(zagui::Object *parent, const char *id);
  void mountImage(const char *name, const char *text);

  testsupport::TempDir *dir = nullptr;
  SoundLog sounds;
  std::vector<VirtualRomFsData *> images;
};

// A fixture holding one environment per test.
class GuiSqTest : public ::testing::Test
{
protected:
  void SetUp() override { env = new GuiSqEnv; }
  void TearDown() override { delete env; }
  // The script's printed output; fails the test when the script did not run through.
  std::string out(const std::string &src)
  {
    ScriptResult r = env->run(src);
    EXPECT_TRUE(r.ok) << src << "\nerror: " << r.error;
    return r.output;
  }
  // The error that ended the script; fails the test when it ran through.
  std::string err(const std::string &src)
  {
    ScriptResult r = env->run(src);
    EXPECT_FALSE(r.ok) << src;
    return r.error;
  }
  GuiSqEnv *env = nullptr;
};
} // namespace guisqtest
