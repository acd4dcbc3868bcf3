// The GUI host scene: scene building, input routing and the frame.
#include "guiViewer.h"

#include "guiHost.h"

#include <app.h>
#include <fileManager.h>
#include <guiState.h>
#include <localize.h>

#include <3d/ddsxTexPack.h>
#include <3d/drv3d.h>
#include <3d/picMgr.h>
#include <coreUtil/settings.h>
#include <gui/guiFonts.h>
#include <gui/guiShader.h>
#include <gui/stdGuiRender.h>
#include <ioSys/memIo.h>
#include <shaders/shaderBlock.h>
#include <kernel/log.h>
#include <workCycle/workCycle.h>
#include <zaGUI/accessKey.h>
#include <zaGUI/objectPool.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdBehaviours.h>
#include <zaGUI/stdEffects.h>
#include <zaGUI/stdRelemCreator.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace gui
{
// Each axis is handled alone, and only a size above zero is looked at, so an unset rootW or rootH
// stays unset. Only the size changes, never the position. On a screen 1024 wide, rootX 100 with
// rootW 1200 becomes 924. With rootX 1100 the difference is -76, and the lower limit of 1 keeps
// the width positive.
void fit_root_to_screen(DataBlock &gui_settings, int width, int height)
{
  // A screen of no size (no driver yet) cuts nothing.
  if (width <= 0 || height <= 0) return;
  const int x = gui_settings.getInt("rootX", 0), y = gui_settings.getInt("rootY", 0);
  const int w = gui_settings.getInt("rootW", 0), h = gui_settings.getInt("rootH", 0);
  if (w > 0 && x + w > width)
  {
    debug("The GUI's root of width %d at %d is cut to the screen's width %d", w, x, width);
    gui_settings.setInt("rootW", std::max(1, width - x));
  }
  if (h > 0 && y + h > height)
  {
    debug("The GUI's root of height %d at %d is cut to the screen's height %d", h, y, height);
    gui_settings.setInt("rootH", std::max(1, height - y));
  }
}

namespace
{
constexpr int STR_TABLE_SIZE = 2097152;
constexpr int KEY_TAB = 15, KEY_LSHIFT = 42, KEY_RSHIFT = 54;
constexpr int JOY_LEFT_SHOULDER = 8, JOY_RIGHT_SHOULDER = 9;

// Marks the run as failed through the program's return code and nothing more. The scene object
// made before the failure stays in gui::scene, so later frames still act and draw it.
void scene_failed()
{
  app::return_code = 1;
}
} // namespace

GuiViewer::GuiViewer(const char *scene_file) : sceneFile(scene_file ? scene_file : "") {}

// The scene goes first, while sceneSettings, which it was built from, still exists: members are
// destroyed only after this body. Clearing the default clients keeps the drivers from calling a
// viewer that is gone.
GuiViewer::~GuiViewer()
{
  delete gui::scene;
  gui::scene = nullptr;
  if (global_cls_drv_mouse) global_cls_drv_mouse->useDefClient(nullptr);
  if (global_cls_drv_kbd) global_cls_drv_kbd->useDefClient(nullptr);
  if (global_cls_drv_joy) global_cls_drv_joy->useDefClient(nullptr);
}

// Runs when the scene is selected and again from actScene after a change of joysticks, where the
// device list must be cleared first.
void GuiViewer::registerDevices()
{
  zagui::register_device_keyboard();
  zagui::register_device_mouse();
  zagui::register_device_joystick(true, nullptr);
}

void GuiViewer::sceneSelected(ZarvoGameScene *)
{
  registerDevices();
  zagui::init_prop_names();
  zagui::init_scene_events();
  zagui::add_std_rendelem_creator_factory();
  zagui::register_all_std_behaviours();
  zagui::register_all_std_effects();
  const DataBlock &fx = effects_settings();
  const char *sceneBlk = fx.getStr("sceneBlk", ""), *frameBlk = fx.getStr("frameBlk", "");
  // An empty block name gives -1 instead of a lookup. Mind the order of the arguments below: the
  // frame block comes before the scene block.
  const int sceneBlkId = *sceneBlk ? ShaderGlobal::getBlockId(sceneBlk, 1) : -1;
  const int frameBlkId = *frameBlk ? ShaderGlobal::getBlockId(frameBlk, 0) : -1;
  zagui::register_std_behaviour_effects(frameBlkId, sceneBlkId);

  // The scene measures its texts while it loads: in the mode its frames
  // draw them in, or texts beyond ASCII are laid out as if empty.
  if (utf8Fonts) StdGuiRender::enable_font_utf8_mode(true);
  delete gui::scene;
  gui::scene = nullptr;
  DataBlock *settings = zgs_get_settings();
  const DataBlock *guiSettings = settings ? settings->getBlockByName("gui-settings") : nullptr;
  if (guiSettings)
  {
    // The root is fitted in a copy, so the program's own settings keep the size that was asked for
    // and a later selection starts from it again. Without "gui-settings" the scene gets a null
    // pointer.
    sceneSettings.setFrom(guiSettings);
    const Point2 screen = StdGuiRender::screen_size();
    fit_root_to_screen(sceneSettings, int(screen.x), int(screen.y));
    guiSettings = &sceneSettings;
  }
  gui::scene = new zagui::ObjScene(guiSettings, STR_TABLE_SIZE);
  gui::scene->mouseClickCanChangeFocus = false;
  gui::scene->setErrorHandler(this);
  // Emptied before the loads below, which get this object as their file listener and fill the list
  // again through onFileLoaded.
  loadedFiles.clear();

  // A missing file manager ends in the same error as a missing file, so the later use of
  // app::file_manager for the style file needs no check of its own.
  MemGeneralLoadCB *file = app::file_manager ? app::file_manager->getFileHandle(sceneFile.c_str()) : nullptr;
  if (!file)
  {
    debug("Error: GUI skin file not found: %s", sceneFile.c_str());
    return scene_failed();
  }
  // Owns the localized copy until the function returns. The markup pointer refers either to this
  // copy or to the file itself, so it must not be used beyond this function.
  std::unique_ptr<InPlaceMemLoadCB> localized;
  MemGeneralLoadCB *markup = file;
  if (app::properties && app::properties->localizationLoaded)
  {
    localized.reset(localize_mem(file));
    markup = localized.get();
  }

  MemGeneralLoadCB *css = app::file_manager->getFileHandle("css.css");
  std::string cssText;
  // The text is copied with its explicit size because the file's bytes need not end with a zero,
  // which c_str() then supplies.
  if (css && css->data()) cssText.assign((const char *)css->data(), css->size());
  if (!css || !gui::scene->loadCssText(cssText.c_str(), this))
  {
    debug("Error: failed to load CSS");
    return scene_failed();
  }

  DataBlock blk;
  // The stream is read from its current position, so it is put back to the start before parsing.
  markup->seekto(0);
  if (!blk.loadFromStream(*markup, sceneFile.c_str()))
  {
    debug("Error: failed to create datablock from GUI skin file");
    return scene_failed();
  }
  if (!gui::scene->loadScene(blk, this, nullptr))
  {
    debug("Error: failed to create datablock from GUI skin file");
    return scene_failed();
  }
  gui::scene->cssLoaded();
  // The event and input handlers are set only after both loads have succeeded; a scene that failed
  // above never gets them. Styles are then applied before recalc, which lays the scene out from
  // them.
  gui::scene->setUserEventHandler(this);
  gui::scene->setInputCallback(this);
  gui::scene->applyCss(true);
  gui::scene->recalc();
}

void GuiViewer::actScene()
{
  PictureManager::discard_unused_picture();
  // This comes before the scene check, so devices are refreshed even without a scene. The old
  // devices are cleared before registering again, or they would be registered twice, and the
  // hotkeys are reset once the new set is in place.
  if (global_cls_drv_joy && global_cls_drv_joy->isDeviceConfigChanged())
  {
    zagui::clear_devices();
    global_cls_drv_joy->refreshDeviceList();
    global_cls_drv_joy->enable(global_cls_drv_joy->getDeviceCount() > 0);
    registerDevices();
    zagui::reset_hotkeys();
  }
  if (!gui::scene) return;
  gui::scene->act(zarvo_game_act_time);

  const HumanInput::KeyboardRawState &kbd = HumanInput::raw_state_kbd;
  // The raw state says that the key is down, not that it was just pressed, so tabPressed remembers
  // the last frame. Tab held for 30 frames moves the focus once, in the first of them. With Shift
  // the call gets the same flag as the left shoulder button below.
  if (kbd.isKeyDown(KEY_TAB))
  {
    if (!tabPressed && gui::scene) gui::scene->selectNextTrg(kbd.isKeyDown(KEY_LSHIFT) || kbd.isKeyDown(KEY_RSHIFT));
    tabPressed = true;
  }
  else
    tabPressed = false;

  const HumanInput::ButtonBits &joy = HumanInput::raw_state_joy.buttons;
  if (joy.get(JOY_RIGHT_SHOULDER))
  {
    if (!rShoulderPressed && gui::scene) gui::scene->selectNextTrg(false);
    rShoulderPressed = true;
  }
  else
    rShoulderPressed = false;
  if (joy.get(JOY_LEFT_SHOULDER))
  {
    if (!lShoulderPressed && gui::scene) gui::scene->selectNextTrg(true);
    lShoulderPressed = true;
  }
  else
    lShoulderPressed = false;
}

void GuiViewer::beforeDrawScene(int, float)
{
  if (gui::scene) gui::scene->beforeRender();
}

// Shared by hasChangesToDraw and renderTrans, so the check for changes and the drawing use the
// same rule for the cursor. When it returns false, pos is left as it was.
bool GuiViewer::cursorToDraw(IPoint2 &pos) const
{
  HumanInput::IGenMouse *mouse = global_cls_drv_mouse ? global_cls_drv_mouse->getDevice(0) : nullptr;
  if (!mouse || !mouse->isPointerOverWindow()) return false;
  const HumanInput::MouseRawState &st = mouse->getRawState();
  pos = IPoint2{int(st.x), int(st.y)};
  return true;
}

bool GuiViewer::hasChangesToDraw()
{
  // Without a scene there is nobody to report changes, and the frame rate display needs steady
  // redrawing, so both count as a change.
  if (!gui::scene || zgs_draw_fps) return true;
  IPoint2 cursor;
  return gui::scene->hasChangesToDraw(cursorToDraw(cursor) ? &cursor : nullptr);
}

void GuiViewer::drawScene()
{
  // A pass that loaded textures may have left more for the next frame.
  if (ddsx::tex_pack2_perform_delayed_data_loading(0)) zagui::note_draw_change();
  d3d::clearview(7, BACKGROUND_COLOR, 1.f, 0);
  // Empty in this class; whatever a derived class draws here lands beneath the GUI pass that
  // follows.
  render();
  renderTrans();
}

void GuiViewer::renderTrans()
{
  StdGuiRender::reset_per_frame_dynamic_buffer_pos();
  // The pass may run inside a render that the caller has already started. Only the one that starts
  // it ends it, so the caller's render stays open.
  const bool started = !StdGuiRender::is_render_started();
  if (started) StdGuiRender::start_render();
  if (utf8Fonts) StdGuiRender::enable_font_utf8_mode(true);
  if (gui::scene)
  {
    // What was queued earlier is flushed so that it lands beneath the scene, and the scene's own
    // data is flushed before the cursor is drawn over it.
    StdGuiRender::flush_data();
    gui::scene->render();
    StdGuiRender::flush_data();
  }
  IPoint2 cursor;
  if (gui::scene && cursorToDraw(cursor)) gui::scene->renderCursor(cursor);
  StdGuiRender::set_font(0, 0);
  StdGuiRender::set_color(E3DCOLOR{0xFF000000});
  StdGuiRender::set_alpha_blend(StdGuiRender::PREMULTIPLIED);
  StdGuiRender::flush_data();
  if (started) StdGuiRender::end_render();

  DataBlock *settings = zgs_get_settings();
  // Read anew each frame, so a changed setting takes effect at once. The sleep blocks the calling
  // thread: a value of 20 adds at least 20 ms to each frame.
  const int sleepMs = settings ? settings->getInt("perFrameSleep", 0) : 0;
  if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
}

// A true result also means that gui::scene is not null; the mouse and key handlers rely on this
// when they use the pointer unchecked.
bool GuiViewer::inputAllowed() const
{
  return gui::scene && !is_modal_window_active;
}

void GuiViewer::forwardMouse(HumanInput::IGenMouse *mouse, zagui::InputEvent event, int button)
{
  if (!inputAllowed() || !mouse) return;
  const HumanInput::MouseRawState &st = mouse->getRawState();
  gui::scene->onMouseEvent(event, button, short(int(st.x)), short(int(st.y)), int(st.buttons));
}

void GuiViewer::attached(HumanInput::IGenMouse *mouse)
{
  if (mouse) mouse->hideMouseCursor(false);
}

void GuiViewer::gmcMouseMove(HumanInput::IGenMouse *mouse, float, float)
{
  if (!inputAllowed()) return;
  if (mouse) mouse->hideMouseCursor(false);
  forwardMouse(mouse, zagui::INPUT_MOUSE_MOVE, 0);
}

void GuiViewer::gmcMouseButtonDown(HumanInput::IGenMouse *mouse, int btn)
{
  forwardMouse(mouse, zagui::INPUT_MOUSE_PRESS, btn);
}

void GuiViewer::gmcMouseButtonUp(HumanInput::IGenMouse *mouse, int btn)
{
  forwardMouse(mouse, zagui::INPUT_MOUSE_RELEASE, btn);
}

// The scroll amount travels in the event's button argument.
void GuiViewer::gmcMouseWheel(HumanInput::IGenMouse *mouse, int scroll)
{
  forwardMouse(mouse, zagui::INPUT_MOUSE_WHEEL, scroll);
}

// The repeat flag is not passed on, so a held key reaches the scene as a row of ordinary presses.
// Without a keyboard object the shift state is sent as 0.
void GuiViewer::gkcButtonDown(HumanInput::IGenKeyboard *kbd, int key, bool, wchar_t wc)
{
  if (!inputAllowed()) return;
  gui::scene->onKbdEvent(zagui::INPUT_KEY_PRESS, key, kbd ? int(kbd->getRawState().shifts) : 0, wc);
}

void GuiViewer::gkcButtonUp(HumanInput::IGenKeyboard *kbd, int key)
{
  if (!inputAllowed()) return;
  gui::scene->onKbdEvent(zagui::INPUT_KEY_RELEASE, key, kbd ? int(kbd->getRawState().shifts) : 0, 0);
}

void GuiViewer::stateChanged(HumanInput::IGenJoystick *joy, int)
{
  if (!gui::scene || !joy) return;
  // The joystick that last changed becomes the default one before the scene hears of the change.
  if (global_cls_drv_joy && global_cls_drv_joy->getDefaultJoystick() != joy) global_cls_drv_joy->setDefaultJoystick(joy);
  gui::scene->onJoystickStateChanged(joy);
}

// A null name is stored as an empty string, so the list still holds one entry for each call.
void GuiViewer::onFileLoaded(const char *file_name)
{
  loadedFiles.emplace_back(file_name ? file_name : "");
}

// Other message types are dropped without a log line. A fatal message is only logged as an error
// and does not stop the program here.
void GuiViewer::onMessage(const char *text, zagui::ObjScene::MessageType type)
{
  if (type == zagui::ObjScene::MSG_WARNING)
    logwarn("[GUI/W] %s", text);
  else if (type == zagui::ObjScene::MSG_ERROR)
    logerr("[GUI/E] %s", text);
  else if (type == zagui::ObjScene::MSG_FATAL)
    logerr("[GUI/F] %s", text);
}

void GuiViewer::onJoystickCallback(HumanInput::IGenJoystick *, int joy_n, int event, int button,
                                   const HumanInput::ButtonBits &buttons, bool default_joy)
{
  // Only the first word of the button bits is printed.
  debug("[CALLBACK]: joystick: [%d] ev=%d | btn=%08X | btns=%08X %s", joy_n, event, button, buttons.word[0],
        default_joy ? "[default]" : "");
}
} // namespace gui
