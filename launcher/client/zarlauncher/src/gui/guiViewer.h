// GuiViewer: the launcher's work-cycle scene. It owns the GUI scene built
// from "gui.blk" and "css.css" of the launcher's images, queues keyboard,
// mouse and joystick input into it, acts and draws it every frame, logs its
// messages and hands its events to script functions. Main thread only.
#pragma once

#include <ioSys/dataBlock.h>
#include <startup/inpDevDrv.h>
#include <workCycle/gameScene.h>
#include <zaGUI/objScene.h>

#include <string>
#include <vector>

namespace gui
{
// A root of "gui-settings" (rootX, rootY, rootW, rootH) that reaches past a
// screen of width x height is cut to it: a window that got less than it
// asked for, on a small screen, lays its scene out for the size it has.
void fit_root_to_screen(DataBlock &gui_settings, int width, int height);

class GuiViewer : public ZarvoGameScene,
                  public HumanInput::IGenKeyboardClient,
                  public HumanInput::IGenMouseClient,
                  public HumanInput::IGenJoystickClient,
                  public zagui::ObjScene::IFileNotify,
                  public zagui::ObjScene::IUserEventNotify,
                  public zagui::ObjScene::IErrorHandler,
                  public zagui::ObjScene::IInputCallback
{
public:
  explicit GuiViewer(const char *scene_file);
  ~GuiViewer() override;
  GuiViewer(const GuiViewer &) = delete;
  GuiViewer &operator=(const GuiViewer &) = delete;

  void actScene() override;
  void drawScene() override;
  void beforeDrawScene(int realtime_elapsed_usec, float gametime_elapsed_sec) override;
  // The scene's report, with the cursor where the next frame would draw it.
  bool hasChangesToDraw() override;
  void sceneSelected(ZarvoGameScene *prev_scene) override;
  void sceneDeselected(ZarvoGameScene *) override {}

  virtual void render() {}
  // The GUI pass (the frame's transparent pass).
  virtual void renderTrans();

  // keyboard
  void attached(HumanInput::IGenKeyboard *) override {}
  void detached(HumanInput::IGenKeyboard *) override {}
  void gkcButtonDown(HumanInput::IGenKeyboard *kbd, int key, bool repeat, wchar_t wc) override;
  void gkcButtonUp(HumanInput::IGenKeyboard *kbd, int key) override;
  void gkcMagicCtrlAltEnd() override {}
  void gkcMagicCtrlAltF() override {}
  // mouse
  void attached(HumanInput::IGenMouse *mouse) override;
  void detached(HumanInput::IGenMouse *) override {}
  void gmcMouseMove(HumanInput::IGenMouse *mouse, float dx, float dy) override;
  void gmcMouseButtonDown(HumanInput::IGenMouse *mouse, int btn) override;
  void gmcMouseButtonUp(HumanInput::IGenMouse *mouse, int btn) override;
  void gmcMouseWheel(HumanInput::IGenMouse *mouse, int scroll) override;
  // joystick
  void attached(HumanInput::IGenJoystick *) override {}
  void detached(HumanInput::IGenJoystick *) override {}
  void stateChanged(HumanInput::IGenJoystick *joy, int ordinal) override;

  void onFileLoaded(const char *file_name) override;
  bool onGuiEvent(int event_id, zagui::Object *obj, void *data, zagui::InitializerType init) override;
  void cloneObjectEventHandlers(zagui::Object *, zagui::Object *) override {}
  void onUserDataDelete(zagui::Object *) override {}
  void onMessage(const char *text, zagui::ObjScene::MessageType type) override;
  void onMouseCallback(zagui::InputEvent, int, short, short, int) override {}
  void onKbdCallback(zagui::InputEvent, int, int, wchar_t) override {}
  void onJoystickCallback(HumanInput::IGenJoystick *joy, int joy_n, int event, int button, const HumanInput::ButtonBits &buttons,
                          bool default_joy) override;

  // Names of the markup and style files the scene loaded, in load order.
  const std::vector<std::string> &getLoadedFiles() const { return loadedFiles; }

private:
  bool inputAllowed() const;
  // Where the frame draws the cursor; false when it draws none.
  bool cursorToDraw(IPoint2 &pos) const;
  void forwardMouse(HumanInput::IGenMouse *mouse, zagui::InputEvent event, int button);
  void registerDevices();

  std::vector<std::string> loadedFiles;
  std::string sceneFile;
  DataBlock sceneSettings; // "gui-settings" with the root fitted to the screen
  bool utf8Fonts = true;
  bool tabPressed = false, rShoulderPressed = false, lShoulderPressed = false;
};
} // namespace gui
