// The GUI module: set-up and shutdown of the host, element lookup and the
// element changes of the launcher's services and natives, on the main thread.
#include "guiHost.h"
#include "guiViewer.h"

#include "../script/nativeDispatch.h"

#include <guiState.h>

#include <commonFx/registerAllFx.h>
#include <coreUtil/settings.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/gameResources.h>
#include <gameRes/textureGameRes.h>
#include <libFx/effectsInterface.h>
#include <osApiWrappers/directory.h>
#include <shaders/shaderBlock.h>
#include <gui/guiBaseRestart.h>
#include <gui/guiCursor.h>
#include <gui/stdGuiRender.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <util/restartProc.h>
#include <workCycle/workCycle.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUISq/guiSqBind.h>

#include <sqplus/sqPlus.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

namespace gui
{
// Sets up and shuts down the GUI host and carries out element changes by id. init reads the
// settings, starts rendering, fonts and, if configured, effects, binds the script functions, and
// then creates the viewer, which becomes input client and current scene. The element functions go
// through findElement, which returns null while there is no scene, so they change nothing then.
// Single property changes go through set_both, which keeps an element's own and final sets in step
// and marks the scene for redrawing.
GuiViewer *viewer = nullptr;
zagui::ObjScene *scene = nullptr;

namespace
{
// Owns the characters that ObjScene::preIncludeCssFname points to, so it must not change while
// that pointer is in use.
std::string preIncludeCss;
// Whether init started the effects renderer, which shutdown then stops.
bool effectsStarted = false;

void mark_scene_changed(zagui::ObjScene *s)
{
  if (s && !s->isChanged())
  {
    s->onFirstMarkChanged();
    s->markChanged();
  }
}

// Gives ProxyObject::onRelease the signature of a Squirrel release hook, so the VM can release the
// proxy along with its script instance.
SQInteger release_proxy(SQUserPointer p, SQInteger size)
{
  return zagui::ProxyObject::onRelease(p, size);
}

SQInteger find_element_native(HSQUIRRELVM v)
{
  const SQInteger top = sq_gettop(v);
  // Stack slot 1 holds the call's "this", so the first argument is in slot 2. Returning 1 means
  // one value was pushed: the instance, or null for an unknown id.
  if (top < 2 || !SqPlus::Arg<const char *>::match(v, 2)) return sq_throwerror(v, "Incorrect function argument");
  const char *id = SqPlus::Arg<const char *>::get(v, 2);
  zagui::Object *obj = findElement(id);
  if (!obj)
  {
    sq_pushnull(v);
    return 1;
  }
  zagui::ProxyObject *proxy = obj->proxy();
  if (!SqPlus::CreateNativeClassInstance(v, "ZaGuiObject", proxy, release_proxy))
  {
    // No script instance took the proxy over, so it has to be released here before the throw.
    zagui::ProxyObject::onRelease(proxy, 0);
    throw SquirrelError("Push(): could not create INSTANCE of ZaGuiObject");
  }
  return 1;
}

// Both settings in the own and the final set, then the changed bit.
void set_both(zagui::Object *o, int id, const char *value)
{
  o->props.setProp(id, value);
  o->finalProps.setProp(id, value);
  o->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
  // Or the frame that should show it may never be drawn.
  mark_scene_changed(o->scene);
}
// The number j of an id that reads "news_item_%d" in any letter case, else -1.
int news_item_number(const char *id)
{
  if (!id || strncasecmp(id, "news_item_", 10) != 0) return -1;
  char *end = nullptr;
  const long j = strtol(id + 10, &end, 10);
  // Refuses trailing text and numbers outside 1 to 1000000, which also keeps the cast to int
  // within range.
  if (*end || j < 1 || j > 1000000) return -1;
  char again[32];
  // Printing the number back refuses spellings "%d" would not give: "news_item_07" reads as 7, but
  // "7" differs from "07", so the result is -1.
  snprintf(again, sizeof(again), "%ld", j);
  return strcmp(again, id + 10) == 0 ? int(j) : -1;
}

// In the order of zagui::Object::findObject: a node's children, then each
// child's subtree; the first element of each number wins.
void collect_news_items(zagui::Object *o, std::vector<zagui::Object *> &items)
{
  for (zagui::Object *c : o->child)
  {
    const int j = news_item_number(c->finalProps.getProp(zagui::PROPID_ID));
    // Numbers beyond the table are ignored, and a filled slot is kept, so a duplicate id does not
    // displace the first element.
    if (j > 0 && j < (int)items.size() && !items[j]) items[j] = c;
  }
  // A second loop, so that all direct children are seen before any subtree. Merging the two would
  // change which of two duplicates wins.
  for (zagui::Object *c : o->child) collect_news_items(c, items);
}
} // namespace

static DataBlock effectsBlk;
DataBlock &effects_settings()
{
  return effectsBlk;
}

void init()
{
  // A second call does nothing while the host exists.
  if (viewer) return;
  DataBlock *settings = zgs_get_settings();
  // Stands in for missing settings, so the reads below get their defaults.
  static DataBlock none;
  const DataBlock &blk = settings ? *settings : none;

  const int quads = blk.getInt("guiBufQuads", 8192);
  debug("GUI buffers: %d quads", quads);
  StdGuiRender::init_dynamic_buffers(quads, 1024);
  startup_gui_base("dorovi/fonts.blk");
  startup_game(0x3fffffff);
  gui_cursor = create_gui_cursor_lite();
  zgs_draw_fps = false;

  // Cleared first, or a second init without an "effects" block would keep the values of the one
  // before.
  effectsBlk.clearData();
  if (const DataBlock *fx = blk.getBlockByName("effects")) effectsBlk.setFrom(fx);
  set_gameres_sys_ver(2);
  // Effects are started only when "res" names a pack list. The factories are registered before the
  // list is loaded, so that its textures and effects have something to create them. Failures are
  // logged and the GUI starts without effects.
  if (const char *res = effectsBlk.getStr("res", nullptr))
  {
    ShaderGlobal::enableAutoBlockChange(true);
    register_texture_gameres_factory();
    register_effect_gameres_factory();
    register_all_common_fx_factories();
    effectsStarted = EffectsInterface::startup();
    if (!effectsStarted)
      logerr("effects: the effects renderer did not start, GUI effects stay inert");
    else if (!zd_file_exist(res))
      logerr("effects: cannot open the resource pack list \"%s\", GUI effects stay inert", res);
    else
      load_res_packs_from_list(res, true, true, nullptr);
  }

  register_zagui_script_classes();
  // The script functions are bound only if the VM already exists, so it has to be started before
  // init for scripts to have them.
  if (SquirrelVM::GetVMPtr())
  {
    zagui::Object *(*find)(const char *) = &findElement;
    natives::bind_raw("find_element", find_element_native, (const void *)&find, sizeof(find));
    natives::bind("set_focus_to", &setFocusTo);
  }
  zgs_limit_fps = true;

  const char *pre = blk.getStr("preincludeCss", nullptr);
  preIncludeCss = pre ? pre : "";
  // An empty setting becomes a null pointer rather than an empty file name.
  zagui::ObjScene::preIncludeCssFname = preIncludeCss.empty() ? nullptr : preIncludeCss.c_str();

  viewer = new GuiViewer("gui.blk");
  if (global_cls_drv_mouse)
  {
    global_cls_drv_mouse->useDefClient(viewer);
    if (HumanInput::IGenMouse *mouse = global_cls_drv_mouse->getDevice(0))
    {
      const Point2 size = StdGuiRender::screen_size();
      mouse->setClipRect(0, 0, int(size.x), int(size.y));
    }
  }
  // The keyboard works without a mouse too.
  if (global_cls_drv_kbd) global_cls_drv_kbd->useDefClient(viewer);
  if (global_cls_drv_joy)
  {
    global_cls_drv_joy->useDefClient(viewer);
    global_cls_drv_joy->enableAutoDefaultJoystick(true);
  }
  // Installed once the viewer exists, so that posted property changes have a host to reach.
  element_property_hook = &setElementProperty;
  zarvo_select_game_scene(viewer, false);
}

void shutdown()
{
  debug("Gui shutdown started");
  // The hook goes first, so no property change arrives while the host is taken apart. The scene is
  // deselected before the delete, or the work cycle would be left with a dangling pointer.
  element_property_hook = nullptr;
  zarvo_select_game_scene(nullptr, false);
  delete viewer;
  viewer = nullptr;
  // The renderer's materials keep the textures they drew last, which keeps
  // the effects' texture resources loaded: they go now, before the exit
  // shuts the shaders and the driver down.
  if (effectsStarted) EffectsInterface::shutdown();
  effectsStarted = false;
  delete gui_cursor;
  gui_cursor = nullptr;
  zagui::ObjScene::preIncludeCssFname = nullptr;
  debug("Gui shutdown finished");
}

ZarvoGameScene *current_scene()
{
  return viewer;
}

zagui::Object *findElement(const char *id)
{
  if (!scene || !id || !scene->getRoot()) return nullptr;
  return scene->findObject(id, nullptr, zagui::PROPID_ID);
}

void setFocusTo(const char *id)
{
  if (zagui::Object *o = findElement(id)) o->scene->selectTrg(o, true, true);
}

void setElementContent(const char *id, const char *markup, int mode)
{
  zagui::Object *o = findElement(id);
  if (!o || !markup) return;
  debug("Setting element %s content: %s", id, markup);
  // The switch is shared by all of DataBlock, so its old value is put back after the markup is
  // parsed.
  const bool simple = DataBlock::allowSimpleString;
  DataBlock::allowSimpleString = true;
  // The mode becomes two flags: 2 replaces the old children, 0 puts the new ones in front, and any
  // other value sets neither flag and appends.
  o->setContentFromStringEx2(markup, id, false, mode == 2, mode == 0, true);
  DataBlock::allowSimpleString = simple;
}

void setElementContentTree(const char *id, std::shared_ptr<const DataBlock> tree, int mode)
{
  zagui::Object *o = findElement(id);
  // The shared pointer is held by value, so the tree stays alive for the whole call.
  if (o && tree) o->setContentEx2(*tree, id, false, mode == 2, mode == 0);
}

void removeElementChildren(const char *id, const char *property)
{
  zagui::Object *o = findElement(id);
  const int prop = property ? zagui::get_prop_name_id(property) : -1;
  if (!o || prop < 0) return;
  // Runs backwards, because deleting child i moves the later ones down; counting up would skip the
  // next child. The test reads the child's own set, not the final one.
  for (int i = o->childrenCount() - 1; i >= 0; i--)
    if (o->child[i]->props.getProp(prop)) o->scene->delObject(o, i);
}

void setElementProperty(const char *id, const char *property, const char *value)
{
  // An empty value is accepted, only null is refused, so a text property can be set to "".
  if (!id || !*id || !property || !*property || !value)
  {
    debug("Gui: Warning: setElementProperty() empty params");
    return;
  }
  zagui::Object *o = findElement(id);
  // An element that is not in the scene is passed over without a message; only an unknown property
  // name is logged.
  if (!o) return;
  const int prop = zagui::get_prop_name_id(property);
  if (prop < 0)
  {
    debug("Gui: Warning: element '%s' has no property named '%s'", id, property);
    return;
  }
  set_both(o, prop, value);
}

void assignNewsItemIds(const char *container_id)
{
  zagui::Object *box = findElement(container_id);
  if (!box)
  {
    debug("Warning: cannot find news container by id \"%s\"", container_id ? container_id : "");
    return;
  }
  const int link = zagui::get_prop_name_id("link");
  const int count = box->childrenCount();
  // Item numbers run from 1 to count - 1: with 4 children, "news_item_1" to "news_item_3" are
  // looked for, and with fewer than 2 there are none.
  if (count < 2) return;
  // The element each "news_item_%d" names, found in one walk of the scene as
  // findElement would find it; the new link ids name no item.
  std::vector<zagui::Object *> items(count, nullptr);
  // Starts at the root, so an item is found wherever it stands in the scene. The root exists,
  // since findElement has just found the container under it.
  collect_news_items(scene->getRoot(), items);
  char id[32];
  for (int j = 1; j < count; j++)
  {
    zagui::Object *item = items[j];
    if (!item) continue;
    snprintf(id, sizeof(id), "news_link_%d", j);
    // Looks at direct children only. Several links in one item all get the same id, of which
    // findElement returns one.
    for (zagui::Object *c : item->child)
      if (link >= 0 && c->finalProps.getProp(link))
      {
        set_both(c, zagui::PROPID_ID, id);
        mark_scene_changed(c->scene);
      }
  }
}
} // namespace gui
