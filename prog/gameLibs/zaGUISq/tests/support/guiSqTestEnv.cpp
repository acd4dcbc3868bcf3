/*
 * Builds the world in which GUI scripts are tested and runs script text in it. The constructor
 * prepares the engine's global state, opens the script machine, fills its root table with natives
 * and creates a scripted scene with an empty root. The natives reach that environment through one
 * file-wide pointer, so only one environment can be in use at a time. run compiles and calls a
 * text, while printed text gathers in a shared string that is handed back with the result. The
 * destructor takes things down in an order that lets script values be released before the machine
 * closes.
 */
#include "guiSqTestEnv.h"

#include <bindSquirrel/sqBindDataBlock.h>
#include <bindSquirrel/sqBindMath.h>
#include <bindSquirrel/sqScriptManagement.h>
#include <kernel/log.h>
#include <sqplus/sqPlus.h>
#include <sqplus/squirrelError.h>
#include <sqplus/squirrelVM.h>
#include <startup/globals.h>
#include <testSupport/fakeDrv3d.h>

#include <ioSys/virtualRomFs.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/sceneEventNames.h>

#include <new>

using namespace zagui;

namespace guisqtest
{
namespace
{
// Set at the end of the GuiSqEnv constructor and cleared in its destructor. Natives use it
// unchecked, so scripts may run only between the two.
GuiSqEnv *cur = nullptr;
// Shared by every run: run empties it first, and takeOutput moves the text out.
std::string printed;

// Stack slot 1 holds the script's this, so the first argument is slot 2, here and in the other
// natives. Null is written by hand as "null"; other values go through sq_tostring, which pushes a
// string. Its text must be copied before the pop, since the pointer belongs to that string.
SQInteger print_native(HSQUIRRELVM v)
{
  if (sq_gettype(v, 2) == OT_NULL)
  {
    printed += "null\n";
    return 0;
  }
  sq_tostring(v, 2);
  const SQChar *s = "";
  sq_getstring(v, -1, &s);
  printed += s;
  printed += "\n";
  sq_pop(v, 1);
  return 0;
}

SQInteger root_native(HSQUIRRELVM v)
{
  zaguisq::push_object(v, cur->root());
  return 1;
}

SQInteger add_native(HSQUIRRELVM v)
{
  Object *parent = zaguisq::get_object(v, 2);
  // Stays null when the script passes no string as id, and add then creates an object without one.
  const char *id = nullptr;
  sq_getstring(v, 3, &id);
  zaguisq::push_object(v, cur->add(parent, id));
  return 1;
}

SQInteger kill_native(HSQUIRRELVM v)
{
  Object *o = zaguisq::get_object(v, 2);
  o->scene->delObject(o->parent, o, true);
  return 0;
}

SQInteger sgs_native(HSQUIRRELVM v)
{
  zaguisq::push_scripted_scene(v, cur->sgs);
  return 1;
}

SQInteger act_native(HSQUIRRELVM v)
{
  // A script may have destroyed the scripted scene, in which case this does nothing.
  if (cur->sgs) cur->sgs->act(0.f);
  (void)v;
  return 0;
}

SQInteger set_frame_native(HSQUIRRELVM v)
{
  SQInteger n = 0;
  sq_getinteger(v, 2, &n);
  zarvo_frame_no = (unsigned)n;
  return 0;
}

SQInteger scene_changed_native(HSQUIRRELVM v)
{
  sq_pushbool(v, cur->scene()->isChanged());
  return 1;
}

// Walks the whole subtree, hidden objects included, because each object carries its own mark
// beside the scene's flag.
void clear_marks(Object *o)
{
  o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  for (Object *c : o->child) clear_marks(c);
}

SQInteger clear_changed_native(HSQUIRRELVM)
{
  cur->scene()->clearChanged();
  clear_marks(cur->root());
  return 0;
}

SQInteger obj_changed_native(HSQUIRRELVM v)
{
  sq_pushbool(v, zaguisq::get_object(v, 2)->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  return 1;
}

SQInteger handle_count_native(HSQUIRRELVM v)
{
  ProxyObject *h = zaguisq::get_object(v, 2)->getProxyHandle();
  sq_pushinteger(v, h ? h->refCount : 0);
  return 1;
}

SQInteger give_elem_native(HSQUIRRELVM v)
{
  Object *o = zaguisq::get_object(v, 2);
  SQInteger b[4] = {};
  for (int i = 0; i < 4; i++) sq_getinteger(v, 3 + i, &b[i]);
  // An element that is already there is kept and only its box is replaced. A new one gets the
  // reference that the object holds on it.
  if (!o->re)
  {
    o->re = new (uimem) IRenderElem;
    o->re->addRef();
  }
  o->re->pos = IPoint2{(int)b[0], (int)b[1]};
  o->re->size = IPoint2{(int)b[2], (int)b[3]};
  return 0;
}

// Lists the shown objects with elements as drawing would, parents first.
void list_drawn(ObjScene *sc, Object *o)
{
  // A hidden object takes its whole subtree off the list, even children that are not hidden
  // themselves.
  if (o->stProps.testBits(ObjStProps::BIT_HIDDEN)) return;
  if (o->re) sc->addRendObj(o);
  for (Object *c : o->child) list_drawn(sc, c);
}

// The scene's double-click clock: a second apart per frame, so no two clicks pair up.
int clock_ms = 0;
int test_clock()
{
  return clock_ms;
}

SQInteger frame_native(HSQUIRRELVM)
{
  // The clock advances before the act, so input handled in this frame sees the new time. It is not
  // reset between environments and keeps running forward.
  clock_ms += 1000;
  if (!cur->sgs) return 0;
  if (ObjScene *sc = cur->scene(); sc && sc->getRoot())
  {
    // The list is rebuilt from nothing, so objects deleted or hidden since the last frame drop out
    // before act runs.
    sc->clearRendObjs();
    list_drawn(sc, sc->getRoot());
  }
  cur->sgs->act(0.f);
  return 0;
}

SQInteger box_native(HSQUIRRELVM v)
{
  Object *o = zaguisq::get_object(v, 2);
  // Four ints of at most 11 characters, three separators and the final zero take 48 bytes, so 96
  // is enough. A box at 10,20 sized 30 by 40 gives "10,20 30x40".
  char buf[96] = "none";
  if (o->re) snprintf(buf, sizeof(buf), "%d,%d %dx%d", o->re->pos.x, o->re->pos.y, o->re->size.x, o->re->size.y);
  sq_pushstring(v, buf, -1);
  return 1;
}

SQInteger write_file_native(HSQUIRRELVM v)
{
  const char *name = nullptr, *text = nullptr;
  sq_getstring(v, 2, &name);
  sq_getstring(v, 3, &text);
  // The length comes from the script string and not from a terminator, so text with zero bytes is
  // written whole.
  const std::string path = cur->dir->put(name, std::string_view(text, (size_t)sq_getsize(v, 3)));
  sq_pushstring(v, path.c_str(), -1);
  return 1;
}

SQInteger mount_image_native(HSQUIRRELVM v)
{
  const char *name = nullptr, *text = nullptr;
  sq_getstring(v, 2, &name);
  sq_getstring(v, 3, &text);
  cur->mountImage(name, text);
  return 0;
}

SQInteger sounds_native(HSQUIRRELVM v)
{
  // sq_pushstring copies the text, so the log can be cleared right after it.
  sq_pushstring(v, cur->sounds.played.c_str(), -1);
  cur->sounds.played.clear();
  return 1;
}

SQInteger send_event_native(HSQUIRRELVM v)
{
  Object *o = zaguisq::get_object(v, 2);
  SQInteger ev = 0, cause = 0;
  sq_getinteger(v, 3, &ev);
  sq_getinteger(v, 4, &cause);
  const char *text = nullptr;
  // The count includes this, so send_event(obj, id, cause) gives 4 and leaves text null; a fourth
  // argument makes it 5.
  if (sq_gettop(v) >= 5) sq_getstring(v, 5, &text);
  cur->sgs->onGuiEvent((int)ev, o, (void *)text, (InitializerType)cause);
  return 0;
}

SQInteger set_disabled_native(HSQUIRRELVM v)
{
  Object *o = zaguisq::get_object(v, 2);
  SQBool on = SQFalse;
  sq_getbool(v, 3, &on);
  // Changes the bit alone and marks neither the object nor the scene as changed.
  if (on)
    o->stProps.bits |= ObjStProps::BIT_DISABLED;
  else
    o->stProps.bits &= ~ObjStProps::BIT_DISABLED;
  return 0;
}

SQInteger handler_count_native(HSQUIRRELVM v)
{
  SQInteger ev = 0;
  sq_getinteger(v, 2, &ev);
  const ScriptedGuiScene::EventHandlerGroup *g = cur->sgs->getHandlerGroup((int)ev);
  // A group without records gives 0, so -1 is kept for an event that has no group.
  sq_pushinteger(v, g ? g->size() : -1);
  return 1;
}

// --- the scripted scene's test class ---

SQInteger sgs_get_object_by_id(HSQUIRRELVM v)
{
  ScriptedGuiScene *s = zaguisq::get_scripted_scene(v, 1);
  const char *id = nullptr;
  sq_getstring(v, 2, &id);
  zaguisq::push_object(v, s->getObjectById(id));
  return 1;
}

SQInteger sgs_destroy(HSQUIRRELVM v)
{
  ScriptedGuiScene *s = zaguisq::get_scripted_scene(v, 1);
  // Cleared before the delete, so act and frame find no scene from here on and the environment's
  // destructor has nothing left to delete.
  if (s == cur->sgs) cur->sgs = nullptr;
  delete s;
  return 0;
}

// Expects the table or class that receives the function on top of the stack.
void reg(HSQUIRRELVM v, const char *name, SQFUNCTION f)
{
  zaguisq::new_native_slot(v, name, f);
}
} // namespace

namespace
{
// Left-button releases over its object are clicks, told to the scene's host.
struct Clicker final : IBehaviour
{
  Clicker() { events = BHV_EV_MOUSE_LBTN; }
  bool init() override { return setBehaviourId("test_clicker"); }
  int mouseLBtn(Object *o, short, short, bool release, int) override
  {
    // The press gets the same return value but sends nothing, so one press and release make a
    // single click.
    if (release && o->scene->getUserEventHandler())
      o->scene->getUserEventHandler()->onGuiEvent(EVENT_CLICK, o, nullptr, INITIALIZER_INPUT);
    return 0x2;
  }
};
Clicker clicker;
} // namespace

// Each name is closed by a semicolon, so "a" and then "b" read "a;b;".
void SoundLog::play(const char *name)
{
  played += name;
  played += ";";
}

// A failed load ends the function at the assertion, with nothing mounted or recorded. A mounted
// image is remembered so that the destructor can unmount and free it.
void GuiSqEnv::mountImage(const char *name, const char *text)
{
  testsupport::Bytes img = testsupport::VromfsWriter().add(name, text).image();
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int)img.size()), tmpmem);
  ASSERT_TRUE(fs);
  add_vromfs(fs);
  images.push_back(fs);
}

GuiSqEnv::GuiSqEnv()
{
  dir = new testsupport::TempDir;
  ScriptedGuiScene::setTemplateFolder(dir->path.c_str());
  init_main_thread_id();
  // Objects draw through the renderer; here it sits on the recording fake driver.
  fake_d3d::reset();
  init_prop_names();
  init_scene_events();
  add_std_rendelem_creator_factory();
  ObjScene::setTimeSource(test_clock);
  // The static local makes this registration happen once per process, however many environments
  // are built.
  static bool clicker_registered = register_gui_behaviour(&clicker);
  (void)clicker_registered;
  zarvo_frame_no = 0;
  bindsquirrel::init_vm();
  vm = bindsquirrel::get_vm();
  bindsquirrel::register_math_classes();
  bindsquirrel::register_data_block();
  register_zagui_script_classes();

  sq_pushroottable(vm);
  reg(vm, "print", print_native);
  reg(vm, "root", root_native);
  reg(vm, "add", add_native);
  reg(vm, "kill", kill_native);
  reg(vm, "sgs", sgs_native);
  reg(vm, "act", act_native);
  reg(vm, "set_frame", set_frame_native);
  reg(vm, "scene_changed", scene_changed_native);
  reg(vm, "clear_changed", clear_changed_native);
  reg(vm, "obj_changed", obj_changed_native);
  reg(vm, "handle_count", handle_count_native);
  reg(vm, "give_elem", give_elem_native);
  reg(vm, "frame", frame_native);
  reg(vm, "box", box_native);
  reg(vm, "write_file", write_file_native);
  reg(vm, "mount_image", mount_image_native);
  reg(vm, "sounds", sounds_native);
  reg(vm, "send_event", send_event_native);
  reg(vm, "set_disabled", set_disabled_native);
  reg(vm, "handler_count", handler_count_native);
  sq_poptop(vm);

  ScriptedGuiScene::register_script_class();
  // Two test conveniences beside the class's own methods.
  sq_pushroottable(vm);
  // Looks up the class just registered. sq_get replaces the name with the class, which lies on top
  // for reg; the final pop removes the class and the root table.
  sq_pushstring(vm, "ScriptedGuiScene", -1);
  sq_get(vm, -2);
  reg(vm, "getObjectById", sgs_get_object_by_id);
  reg(vm, "destroy", sgs_destroy);
  sq_pop(vm, 2);

  sgs = new ScriptedGuiScene(16384);
  sgs->setSoundPlayer(&sounds);
  // allocScene makes the scene and createEmptyScene gives it a root, which root() and add rely on.
  sgs->allocScene();
  scene()->createEmptyScene();
  cur = this;
  printed.clear();
}

GuiSqEnv::~GuiSqEnv()
{
  // Script values the scripted scene holds go back to the machine before it closes.
  delete sgs;
  sgs = nullptr;
  bindsquirrel::close_vm();
  cur = nullptr;
  ObjScene::setTimeSource(nullptr);
  ScriptedGuiScene::setTemplateFolder(nullptr);
  for (VirtualRomFsData *fs : images)
  {
    // Taken out of the mounted list before its memory is freed.
    remove_vromfs(fs);
    memfree_anywhere(fs);
  }
  delete dir;
}

Object *GuiSqEnv::add(Object *parent, const char *id)
{
  // A given parent decides the scene, so the new object lands in the same scene as its parent.
  ObjScene *s = parent ? parent->scene : scene();
  if (!parent) parent = root();
  Object *o = s->createObject(parent, -1, -1);
  s->addObject(parent, o, -1);
  if (id)
  {
    // The id goes into both property sets, so it can be found in either one.
    o->props.setProp(PROPID_ID, id);
    o->finalProps.setProp(PROPID_ID, id);
  }
  return o;
}

std::string GuiSqEnv::takeOutput()
{
  std::string s;
  s.swap(printed);
  return s;
}

ScriptResult GuiSqEnv::run(const std::string &src, const char *name)
{
  ScriptResult r;
  printed.clear();
  const SQInteger top = sq_gettop(vm);
  // A text that does not compile returns at once with compiled and ok false, no output and a
  // prefixed error.
  if (SQ_FAILED(sq_compilebuffer(vm, src.data(), SQInteger(src.size()), name, SQFalse)))
  {
    sq_getlasterror(vm);
    const SQChar *e = "";
    sq_tostring(vm, -1);
    sq_getstring(vm, -1, &e);
    r.error = std::string("compile error: ") + e;
    sq_settop(vm, top);
    return r;
  }
  r.compiled = true;
  // Pushed as the call's single argument, which makes the root table the script's this.
  sq_pushroottable(vm);
  if (SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQFalse)))
    r.ok = true;
  else
  {
    sq_getlasterror(vm);
    // A script can throw any value, so it is turned into a string before it is read.
    sq_tostring(vm, -1);
    const SQChar *s = "";
    sq_getstring(vm, -1, &s);
    r.error = s;
  }
  // Drops the closure and any error value, so each run leaves the stack as it found it. Output
  // printed before a failure is still returned.
  sq_settop(vm, top);
  sq_reseterror(vm);
  r.output = takeOutput();
  return r;
}
} // namespace guisqtest
