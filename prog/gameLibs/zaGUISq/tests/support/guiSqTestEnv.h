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
// ScriptedGuiScene instances offer performDelayed, performSuspended,
// clearDelayed, flushSuspendedActions, recalcOnNextFrame, getObjectById,
// closeScene and destroy (which deletes the scripted scene).
#pragma once

#include <zaGUISq/scriptedGuiScene.h>
#include <zaGUISq/guiSqBind.h>

#include <zaGUI/zar_guiApi.h>

#include <gtest/gtest.h>
#include <squirrel.h>

#include <string>

namespace guisqtest
{
struct ScriptResult
{
  bool compiled = false, ok = false;
  std::string output, error;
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
