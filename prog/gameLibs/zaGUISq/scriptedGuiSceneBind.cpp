// The script class ScriptedGuiScene: the cause constants, the class with
// its constructor and release hook, its methods, and the root functions of
// style sources, cursor positions, templates and screen size.
//
// An instance made by the script constructor owns its scripted scene; every
// instance holds the scene's WeakRef, so a value that outlives its scene
// fails the guard instead of reading freed memory. Arguments are checked by
// kind before the call: a wrong kind is "Incorrect function argument" and
// nothing happens. Other mistakes are thrown as SquirrelError, which the
// machine turns into the script error of the call.
//
// Contents: argument helpers; methods 1-22; methods 23-46; root functions;
// registration.
#include <zaGUISq/guiSqBind.h>
#include <zaGUISq/scriptedGuiScene.h>

#include <zaGUI/calcString.h>
#include <zaGUI/guiProps.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/propNames.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>

#include <3d/drv3d.h>
#include <gui/stdGuiRender.h>
#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <sqplus/sqPlus.h>
#include <sqplus/squirrelError.h>
#include <sqplus/squirrelVM.h>

#include <new>
#include <stdio.h>
#include <string.h>

using zagui::Object;
using zagui::ObjScene;

namespace
{
// Binds native functions to a Squirrel class and to the root table, so that scripts can drive a
// GUI scene. A bound method finds its scene in stack slot 1, reads its arguments from slot 2
// upward through the checking helpers, forwards to ScriptedGuiScene or to the ObjScene inside it,
// and returns how many values it pushed, 0 or 1. Work on the ObjScene is preceded by a getScene()
// test, so before a scene is loaded such calls do nothing or answer a neutral value. The
// constructor and the release hook are a pair: one takes the WeakRef reference that the other
// gives back.
typedef ScriptedGuiScene SGS;

// --- argument helpers ------------------------------------------------------------------------

[[noreturn]] void bad_arg()
{
  throw SquirrelError("Incorrect function argument");
}

// Here n is a stack index and not an argument count: slot 1 holds the object the call is made on,
// so a method with two script arguments asks for 3. The test has to come before the slot is read,
// since an index above the top names no value.
void need_args(HSQUIRRELVM v, SQInteger n)
{
  if (sq_gettop(v) < n) bad_arg();
}

SGS *self(HSQUIRRELVM v)
{
  return zaguisq::get_scripted_scene(v, 1);
}

// The pointer belongs to the Squirrel string in slot i. It stays good while that value is on the
// stack, so a callee that keeps the text needs its own copy.
const char *a_str(HSQUIRRELVM v, SQInteger i)
{
  need_args(v, i);
  if (sq_gettype(v, i) != OT_STRING) bad_arg();
  const char *s = nullptr;
  if (SQ_FAILED(sq_getstring(v, i, &s))) throw SquirrelError("sq_get*() failed (type error)");
  return s;
}

bool is_number(HSQUIRRELVM v, SQInteger i)
{
  SQObjectType t = sq_gettype(v, i);
  return t == OT_INTEGER || t == OT_FLOAT;
}

// Floats are accepted and lose their fraction, so 2.9 arrives as 2. A bool is refused, because
// is_number admits only the two numeric types.
int a_int(HSQUIRRELVM v, SQInteger i)
{
  need_args(v, i);
  if (!is_number(v, i)) bad_arg();
  SQInteger x = 0;
  if (SQ_FAILED(sq_getinteger(v, i, &x))) throw SquirrelError("sq_get*() failed (type error)");
  return (int)x;
}

float a_float(HSQUIRRELVM v, SQInteger i)
{
  need_args(v, i);
  if (!is_number(v, i)) bad_arg();
  SQFloat f = 0;
  if (SQ_FAILED(sq_getfloat(v, i, &f))) throw SquirrelError("sq_get*() failed (type error)");
  return (float)f;
}

// Zero, 0.0, null and false give false, and other numbers give true, so 0.5 is true. Strings,
// tables and instances are refused rather than judged by their truth. An explicit null is allowed,
// but a left-out argument is an error.
bool a_bool(HSQUIRRELVM v, SQInteger i)
{
  need_args(v, i);
  SQObjectType t = sq_gettype(v, i);
  if (t != OT_NULL && t != OT_INTEGER && t != OT_FLOAT && t != OT_BOOL) bad_arg();
  SQBool b = SQFalse;
  sq_tobool(v, i, &b);
  return b != SQFalse;
}

// Null is a null object; a ZaGuiObject of a gone object is an error.
Object *a_obj(HSQUIRRELVM v, SQInteger i)
{
  need_args(v, i);
  // A null passes the check on purpose, so the operation behind the method has to cope with a null
  // object itself.
  if (sq_gettype(v, i) == OT_NULL) return nullptr;
  SQUserPointer up = nullptr;
  // The type tag keeps an instance of some other class from being cast to an object handle, and an
  // instance that carries no pointer is refused in the same way.
  if (SQ_FAILED(sq_getinstanceup(v, i, &up, zaguisq::object_type_tag())) || !up) bad_arg();
  return zaguisq::get_object(v, i);
}

// Any value; an absent one is null.
SquirrelObject a_any(HSQUIRRELVM v, SQInteger i)
{
  SquirrelObject o;
  // The SquirrelObject takes its own reference, so the value stays alive after the call's stack is
  // gone. An absent slot is not an error here; a method that insists on the argument calls
  // need_args first.
  if (sq_gettop(v) >= i) o.AttachToStackObject(i);
  return o;
}

// An absent argument and one of another class end in the same error. The block still belongs to
// the script instance, so the pointer is good only while that argument is held.
const DataBlock *a_blk(HSQUIRRELVM v, SQInteger i)
{
  const DataBlock *b =
      sq_gettop(v) >= i ? (const DataBlock *)SqPlus::InstanceUp(v, i, SqPlus::ClassType<DataBlock>::type()) : nullptr;
  if (!b) throw SquirrelError("GetInstance: Invalid argument type");
  return b;
}

// An object id (resolved as getObjectById does) or a ZaGuiObject.
Object *a_id_or_obj(HSQUIRRELVM v, SGS *s, SQInteger i)
{
  // Unlike a_obj, this refuses null: it is neither a string nor an instance, so it falls through
  // to the throw. For an id, whatever getObjectById answers goes to the caller unchecked.
  if (sq_gettop(v) >= i)
  {
    if (sq_gettype(v, i) == OT_STRING) return s->getObjectById(a_str(v, i));
    SQUserPointer up = nullptr;
    if (SQ_SUCCEEDED(sq_getinstanceup(v, i, &up, zaguisq::object_type_tag())) && up) return zaguisq::get_object(v, i);
  }
  throw SquirrelError("can't get gui object");
}

// Returns the count of pushed values, so a method can end with it directly. A null object reaches
// the script as null.
SQInteger push_obj(HSQUIRRELVM v, Object *o)
{
  zaguisq::push_object(v, o);
  return 1;
}

// --- methods 1-22 ------------------------------------------------------------------------------

SQInteger m_set_updates_enabled(HSQUIRRELVM v)
{
  SGS *s = self(v);
  s->setUpdatesEnabled(a_bool(v, 2), a_bool(v, 3));
  return 0;
}

SQInteger m_apply_pending_changes(HSQUIRRELVM v)
{
  SGS *s = self(v);
  s->applyPendingChanges(a_bool(v, 2));
  return 0;
}

SQInteger m_load_scene(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const char *fn = a_str(v, 2);
  // The handler argument must be present, though it may be null. Without this line a_any would
  // quietly turn a forgotten argument into null.
  need_args(v, 3);
  s->loadScene(fn, a_any(v, 3));
  return 0;
}

SQInteger m_load_scene_from_text(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const char *text = a_str(v, 2);
  int size = a_int(v, 3);
  need_args(v, 4);
  // The size never reaches past the script string.
  const SQInteger len = sq_getsize(v, 2);
  // With a 6-character text, a size of 100 becomes 6 and a size of 4 stays 4, which loads only the
  // first part of the text.
  if (size > len) size = (int)len;
  s->loadSceneFromText(text, size, a_any(v, 4));
  return 0;
}

SQInteger m_load_scene_from_data_block(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const DataBlock *blk = a_blk(v, 2);
  // The handler table is optional here: there is no need_args for slot 3, so a call without it
  // passes a null object.
  s->loadSceneFromDataBlock(*blk, a_any(v, 3), false);
  return 0;
}

SQInteger m_close_scene(HSQUIRRELVM v)
{
  self(v)->closeScene();
  return 0;
}

SQInteger m_init_cursor(HSQUIRRELVM v)
{
  SGS *s = self(v);
  // Both names are checked before the scene is looked at, so a wrong kind is a script error even
  // when no scene is loaded. A missing scene is only logged.
  const char *file = a_str(v, 2), *cursor = a_str(v, 3);
  ObjScene *sc = s->getScene();
  if (!sc)
  {
    logerr("initCursor(%s, %s) called with no loaded gui scene", file, cursor);
    return 0;
  }
  // The block is a local in temporary memory and lives until the return, which covers both calls
  // below. The cursor data goes in before a cursor is chosen by name.
  DataBlock blk(tmpmem);
  blk.load(file);
  sc->loadCursorData(&blk);
  sc->setCursor(cursor, false);
  return 0;
}

SQInteger m_set_cursor_size_mul(HSQUIRRELVM v)
{
  SGS *s = self(v);
  float mul = a_float(v, 2);
  if (s->getScene()) s->getScene()->setCursorSizeMul(mul);
  return 0;
}

SQInteger m_show_cursor(HSQUIRRELVM v)
{
  SGS *s = self(v);
  bool show = a_bool(v, 2);
  if (s->getScene()) s->getScene()->showCursor(show);
  return 0;
}

// The multiplier is set through a static function, so it is not kept per scene. The loaded scene
// serves only as the condition for the call.
SQInteger m_set_pattern_size_mul(HSQUIRRELVM v)
{
  SGS *s = self(v);
  float mul = a_float(v, 2);
  if (s->getScene()) ObjScene::setPatternSizeMul(mul);
  return 0;
}

SQInteger m_sleep_key_repeat(HSQUIRRELVM v)
{
  SGS *s = self(v);
  bool sleep = a_bool(v, 2);
  if (s->getScene()) s->getScene()->sleepKeyRepeat(sleep);
  return 0;
}

// Shared body of the three simulate methods; a click is a press followed by a release at the same
// point. The arguments are read before the scene test, so they are checked even with no scene
// loaded.
void mouse_half(HSQUIRRELVM v, bool down, bool up)
{
  SGS *s = self(v);
  const int x = a_int(v, 2), y = a_int(v, 3), button = a_int(v, 4);
  ObjScene *sc = s->getScene();
  if (!sc) return;
  // The last argument is the mask of held buttons: button 0 gives 1 and button 2 gives 4. Masking
  // with 31 keeps the shift inside the width of the type, so button 33 sets bit 1. The release
  // below passes 0, with no button held.
  if (down) sc->onMouseEvent(zagui::INPUT_MOUSE_PRESS, button, (short)x, (short)y, int(1u << (unsigned(button) & 31u)));
  if (up) sc->onMouseEvent(zagui::INPUT_MOUSE_RELEASE, button, (short)x, (short)y, 0);
}

SQInteger m_simulate_mouse_click(HSQUIRRELVM v)
{
  mouse_half(v, true, true);
  return 0;
}

SQInteger m_simulate_mouse_btn_down(HSQUIRRELVM v)
{
  mouse_half(v, true, false);
  return 0;
}

SQInteger m_simulate_mouse_btn_up(HSQUIRRELVM v)
{
  mouse_half(v, false, true);
  return 0;
}

SQInteger m_mark_object_attached(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *o = a_obj(v, 2);
  if (s->getScene()) s->getScene()->markObjectDetached(o, false);
  // Attaching uses the same scene call as detaching; the flag false takes the detached mark away.
  return 0;
}

SQInteger m_mark_object_detached(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *o = a_obj(v, 2);
  if (s->getScene()) s->getScene()->markObjectDetached(o, true);
  return 0;
}

SQInteger m_load_scene_detached(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *o = a_obj(v, 2);
  const DataBlock *blk = a_blk(v, 3);
  const bool async = a_bool(v, 4);
  // The answer is a job number for isAsyncJobDone, or -1 when no scene is loaded. The object and
  // the block are checked first either way.
  sq_pushinteger(v, s->getScene() ? s->getScene()->loadSceneDetached(o, *blk, async) : -1);
  return 1;
}

SQInteger m_apply_pending_changes_for_detached(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *o = a_obj(v, 2);
  const bool async = a_bool(v, 3);
  sq_pushinteger(v, s->getScene() ? s->getScene()->applyPendingChangesForDetached(o, async) : -1);
  return 1;
}

SQInteger m_is_async_job_done(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const int job = a_int(v, 2);
  // Jobs are judged by the order of their numbers: when the last done job is 7, jobs 5 and 7 count
  // as done and 8 does not. With no scene loaded the answer is false.
  sq_pushbool(v, s->getScene() && job <= s->getScene()->getLastDoneAsyncJob());
  return 1;
}

SQInteger m_block_scene_input(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const char *cursor = a_str(v, 2);
  if (s->getScene()) s->getScene()->blockSceneInput(cursor);
  return 0;
}

SQInteger m_unblock_scene_input(HSQUIRRELVM v)
{
  SGS *s = self(v);
  if (s->getScene()) s->getScene()->unblockSceneInput();
  return 0;
}

SQInteger m_update_tooltip(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *o = a_obj(v, 2);
  if (s->getScene()) s->getScene()->updateTooltipForObj(o);
  return 0;
}

// --- methods 23-46 -------------------------------------------------------------------------------

SQInteger m_replace_content_from_text(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *o = a_id_or_obj(v, s, 2);
  need_args(v, 3);
  const char *text = nullptr;
  // The thrown texts of this method quote the failed condition, and scripts see them as the error
  // of the call.
  if (SQ_FAILED(sq_getstring(v, 3, &text))) throw SquirrelError("SQ_SUCCEEDED(sq_getstring(v, 3, &markupFn))");
  SQInteger size = 0;
  if (sq_gettop(v) < 4 || SQ_FAILED(sq_getinteger(v, 4, &size))) throw SquirrelError("SQ_SUCCEEDED(sq_getinteger(v, 4, &size))");
  // The cut is made in SQInteger, before the cast to int below, so a size far above the string
  // length cannot wrap on the way down.
  if (size > sq_getsize(v, 3)) size = sq_getsize(v, 3);
  s->replaceContent(o, text, (int)size, a_any(v, 5));
  return 0;
}

SQInteger m_replace_content_from_data_block(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *o = a_id_or_obj(v, s, 2);
  const DataBlock *blk = a_blk(v, 3);
  s->replaceContent(o, *blk, a_any(v, 4), false);
  return 0;
}

SQInteger m_replace_content(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *o = a_id_or_obj(v, s, 2);
  const char *fn = nullptr;
  if (sq_gettop(v) < 3 || SQ_FAILED(sq_getstring(v, 3, &fn))) throw SquirrelError("SQ_SUCCEEDED(sq_getstring(v, 3, &markupFn))");
  s->replaceContent(o, fn, a_any(v, 4));
  return 0;
}

// Common body of appendWithBlk and prependWithBlk, which differ only in the prepend flag.
SQInteger add_content(HSQUIRRELVM v, bool prepend)
{
  SGS *s = self(v);
  Object *o = a_id_or_obj(v, s, 2);
  const char *text = nullptr;
  if (sq_gettop(v) < 3 || SQ_FAILED(sq_getstring(v, 3, &text))) throw SquirrelError("SQ_SUCCEEDED(sq_getstring(v, 3, &blkText))");
  SquirrelObject handlers = a_any(v, 4);
  // The pointer is null only when the argument was left out. An explicit null passes a pointer to
  // a null object, so the callee can tell the two cases apart.
  s->addContentFromText(o, text, prepend, sq_gettop(v) >= 4 ? &handlers : nullptr);
  return 0;
}

SQInteger m_append_with_blk(HSQUIRRELVM v)
{
  return add_content(v, false);
}

SQInteger m_prepend_with_blk(HSQUIRRELVM v)
{
  return add_content(v, true);
}

SQInteger m_is_equal(HSQUIRRELVM v)
{
  need_args(v, 2);
  // Compares the native scenes, so two script instances that refer to one scene are equal. Both
  // sides pass through the same lookup as any other call.
  SGS *a = self(v), *b = zaguisq::get_scripted_scene(v, 2);
  sq_pushbool(v, a == b);
  return 1;
}

SQInteger m_create_element_by_object(HSQUIRRELVM v)
{
  // The parent may be null and is handed on as it is; only an argument of a wrong kind stops the
  // call here.
  SGS *s = self(v);
  Object *parent = a_obj(v, 2);
  const char *fn = a_str(v, 3), *tag = a_str(v, 4);
  need_args(v, 5);
  return push_obj(v, s->createElementByObject(parent, fn, tag, a_any(v, 5)));
}

SQInteger m_create_element(HSQUIRRELVM v)
{
  SGS *s = self(v);
  Object *parent = a_obj(v, 2);
  const char *tag = a_str(v, 3);
  need_args(v, 4);
  return push_obj(v, s->createElement(parent, tag, a_any(v, 4)));
}

SQInteger m_load_modal(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const char *in = a_str(v, 2), *fn = a_str(v, 3), *tag = a_str(v, 4);
  need_args(v, 5);
  return push_obj(v, s->loadModal(in, fn, tag, a_any(v, 5)));
}

SQInteger m_destroy_element(HSQUIRRELVM v)
{
  SGS *s = self(v);
  s->destroyElement(a_obj(v, 2));
  return 0;
}

SQInteger m_perform_delayed(HSQUIRRELVM v)
{
  SGS *s = self(v);
  // Both values have to be given. The check stands before a_any, which would replace a forgotten
  // one with null.
  need_args(v, 3);
  s->performDelayed(a_any(v, 2), a_any(v, 3));
  return 0;
}

SQInteger m_clear_delayed(HSQUIRRELVM v)
{
  self(v)->clearDelayed();
  return 0;
}

SQInteger m_perform_suspended(HSQUIRRELVM v)
{
  SGS *s = self(v);
  need_args(v, 3);
  s->performSuspended(a_any(v, 2), a_any(v, 3));
  return 0;
}

SQInteger m_flush_suspended_actions(HSQUIRRELVM v)
{
  self(v)->flushSuspendedActions();
  return 0;
}

SQInteger m_recalc_on_next_frame(HSQUIRRELVM v)
{
  SGS *s = self(v);
  s->recalcOnNextFrame(a_obj(v, 2));
  return 0;
}

SQInteger m_calc_string(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const char *expr = a_str(v, 2);
  Object *o = a_obj(v, 3);
  ObjScene *sc = s->getScene();
  // The result is 0 when no scene is loaded, which a script cannot tell from an expression that
  // comes to 0. The object may be null.
  sq_pushinteger(v, sc ? zagui::calc_string_rounded(*sc, expr, o) : 0);
  return 1;
}

SQInteger m_get_constant_value(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const char *name = a_str(v, 2);
  // An unknown name and an unloaded scene give the same answer, null. A found value is copied into
  // a script string, so it does not depend on the scene afterwards.
  const char *val = s->getScene() ? s->getScene()->getConstantValue(name) : nullptr;
  if (val)
    sq_pushstring(v, val, -1);
  else
    sq_pushnull(v);
  return 1;
}

SQInteger m_get_selected_object(HSQUIRRELVM v)
{
  SGS *s = self(v);
  // Selected means focused: the answer is the scene's focused object, or null when there is no
  // scene.
  return push_obj(v, s->getScene() ? s->getScene()->getFocused() : nullptr);
}

SQInteger m_has_modal_object(HSQUIRRELVM v)
{
  SGS *s = self(v);
  sq_pushbool(v, s->getScene() && s->getScene()->modalDepth != 0);
  return 1;
}

// Indexing a scene (and dividing it) by an object id finds that object; the
// instance built-ins stay reachable.
SQInteger m_get(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const char *key = nullptr;
  if (sq_gettop(v) < 2 || SQ_FAILED(sq_getstring(v, 2, &key))) throw SquirrelError("SQ_SUCCEEDED(sq_getstring(v, 2, &objId))");
  // Once _get answers, even with null, Squirrel does not go on to the default delegate, so these
  // names have to be served by hand. They are tested before the id search, so an object whose id
  // is "tostring" cannot be found through this method.
  static const char *const builtins[] = {"getclass", "rawin", "weakref", "tostring"};
  for (const char *b : builtins)
    if (!strcmp(key, b))
    {
      // The stack grows as key, delegate, copy of the key, and sq_rawget replaces that copy with
      // the found function. Only the top value is returned, so the key and the delegate may stay
      // below it.
      sq_pushstring(v, b, -1);
      sq_getdefaultdelegate(v, OT_INSTANCE);
      sq_push(v, -2);
      if (SQ_FAILED(sq_rawget(v, -2))) sq_pushnull(v);
      return 1;
    }
  ObjScene *sc = s->getScene();
  // The search starts at the root and matches the id property. With no scene or no root the answer
  // is null and no error is raised.
  Object *o = sc && sc->getRoot() ? sc->findObject(key, sc->getRoot(), zagui::PROPID_ID) : nullptr;
  return push_obj(v, o);
}

SQInteger m_get_root(HSQUIRRELVM v)
{
  SGS *s = self(v);
  return push_obj(v, s->getScene() ? s->getScene()->getRoot() : nullptr);
}

SQInteger m_add_css_from_file(HSQUIRRELVM v)
{
  SGS *s = self(v);
  const char *fn = a_str(v, 2);
  ObjScene *sc = s->getScene();
  bool ok = false;
  // Styles are applied again only after a successful load. The assignment inside the condition is
  // intended: ok stays false without a scene and otherwise holds the result of the load, which the
  // script receives.
  if (sc && (ok = sc->loadCss(fn, nullptr))) sc->applyCssChanges();
  sq_pushbool(v, ok);
  return 1;
}

SQInteger m_play_sound(HSQUIRRELVM v)
{
  SGS *s = self(v);
  s->playSound(a_str(v, 2));
  return 0;
}

// --- root functions ------------------------------------------------------------------------------

// Does nothing when handed its own copy; an empty text clears.
void set_css_source(const char *&slot, const char *text)
{
  // Without this test the text would be freed first and then copied from the freed memory.
  if (text == slot) return;
  // The slot owns its text, so it may hold only null or a heap copy such as str_dup makes. A
  // string literal put there would be freed here.
  if (slot) memfree_anywhere((void *)slot);
  slot = text && *text ? str_dup(text, strmem) : nullptr;
}

SQInteger f_set_pre_css_str(HSQUIRRELVM v)
{
  // The slot is a static of ObjScene, shared by the scenes and not tied to one. Setting it stores
  // the text and does not restyle what is already loaded. The text is in slot 2, because slot 1
  // holds the call's environment object even for a root function.
  set_css_source(ObjScene::preIncludeCssString, a_str(v, 2));
  return 0;
}

SQInteger f_set_post_css_str(HSQUIRRELVM v)
{
  set_css_source(ObjScene::postIncludeCssString, a_str(v, 2));
  return 0;
}

SQInteger f_get_pre_css_str(HSQUIRRELVM v)
{
  // An empty text is stored as null, so null is given back as "" and a script always gets a
  // string.
  sq_pushstring(v, ObjScene::preIncludeCssString ? ObjScene::preIncludeCssString : "", -1);
  return 1;
}

SQInteger f_get_post_css_str(HSQUIRRELVM v)
{
  sq_pushstring(v, ObjScene::postIncludeCssString ? ObjScene::postIncludeCssString : "", -1);
  return 1;
}

SQInteger f_set_pre_css(HSQUIRRELVM v)
{
  set_css_source(ObjScene::preIncludeCssFname, a_str(v, 2));
  return 0;
}

SQInteger f_set_post_css(HSQUIRRELVM v)
{
  set_css_source(ObjScene::postIncludeCssFname, a_str(v, 2));
  return 0;
}

// Builds a two-element array, so the point (3, 4) becomes [3, 4]. Each append pops the number just
// pushed and finds the array at -2 beneath it.
SQInteger push_point(HSQUIRRELVM v, IPoint2 p)
{
  sq_newarray(v, 0);
  sq_pushinteger(v, p.x);
  sq_arrayappend(v, -2);
  sq_pushinteger(v, p.y);
  sq_arrayappend(v, -2);
  return 1;
}

SQInteger f_mouse_cursor_pos(HSQUIRRELVM v)
{
  return push_point(v, ObjScene::getLastCursorPos());
}

SQInteger f_mouse_cursor_pos_rc(HSQUIRRELVM v)
{
  return push_point(v, ObjScene::getLastCursorPosRC());
}

SQInteger f_load_scene_template(HSQUIRRELVM v)
{
  const char *name = a_str(v, 2);
  Tab<char> text(tmpmem);
  String err;
  // The error text filled in by the reader becomes the script error.
  if (!SGS::readSceneTemplate(name, text, err)) throw SquirrelError(err.str());
  // The length is passed explicitly, so the text is not measured up to a zero byte. An empty
  // result is pushed as "" so that no null pointer goes in.
  sq_pushstring(v, text.size() ? text.data() : "", text.size());
  return 1;
}

SQInteger f_screen_height(HSQUIRRELVM v)
{
  sq_pushfloat(v, StdGuiRender::screen_height());
  return 1;
}

SQInteger f_screen_width(HSQUIRRELVM v)
{
  sq_pushfloat(v, StdGuiRender::screen_width());
  return 1;
}

SQInteger f_display_scale(HSQUIRRELVM v)
{
  // The driver is asked once; the scale does not change while the launcher runs.
  static const float scale = d3d::get_display_scale();
  sq_pushfloat(v, scale);
  return 1;
}

// --- registration --------------------------------------------------------------------------------

SQInteger release_owned(SQUserPointer p, SQInteger size)
{
  SGS::WeakRef *ref = (SGS::WeakRef *)p;
  if (ref && ref->scene)
  {
    delete ref->scene;
  }
  // This has to come last, because the WeakRef may be gone once its reference is returned and
  // ref->scene could no longer be read.
  return SGS::WeakRef::onRelease(p, size);
}

SQInteger construct(HSQUIRRELVM v)
{
  SQUserPointer tag = nullptr, old = nullptr;
  // A constructor can be called with any value as this, so the tag is compared before a pointer is
  // stored in the instance.
  if (sq_gettype(v, 1) != OT_INSTANCE || SQ_FAILED(sq_gettypetag(v, 1, &tag)) || tag != zaguisq::scene_type_tag())
    throw SquirrelError("GetInstance: Invalid argument type");
  sq_getinstanceup(v, 1, &old, nullptr);
  // A second constructor call on the same instance keeps the first scene. Storing a new pointer
  // would lose the old scene and its reference.
  if (old) return 0;
  SGS *s = new SGS(16384);
  // This reference is taken for the script instance. It keeps the WeakRef alive while
  // release_owned deletes the scene, and onRelease gives it back afterwards.
  s->getWeakRef()->addRef();
  // The scene's own reference goes with it; the instance keeps its reference.
  sq_setinstanceup(v, 1, s->getWeakRef());
  sq_setreleasehook(v, 1, release_owned);
  return 0;
}

// One row of a registration table: the name scripts use and the native function behind it. The
// tables below are walked in full, so a new binding needs only a new row.
struct Fn
{
  const char *name;
  SQFUNCTION fn;
};

// Indexing calls _get only for names the class does not define, so an object with the id "getRoot"
// is reached as scene / "getRoot" and not by indexing. This is why _div shares the function.
const Fn methods[] = {
    {"setUpdatesEnabled", m_set_updates_enabled},
    {"applyPendingChanges", m_apply_pending_changes},
    {"loadScene", m_load_scene},
    {"loadSceneFromText", m_load_scene_from_text},
    {"loadSceneFromDataBlock", m_load_scene_from_data_block},
    {"closeScene", m_close_scene},
    {"initCursor", m_init_cursor},
    {"setCursorSizeMul", m_set_cursor_size_mul},
    {"showCursor", m_show_cursor},
    {"setPatternSizeMul", m_set_pattern_size_mul},
    {"sleepKeyRepeat", m_sleep_key_repeat},
    {"simulateMouseClick", m_simulate_mouse_click},
    {"simulateMouseBtnDown", m_simulate_mouse_btn_down},
    {"simulateMouseBtnUp", m_simulate_mouse_btn_up},
    {"markObjectAttached", m_mark_object_attached},
    {"markObjectDetached", m_mark_object_detached},
    {"loadSceneDetached", m_load_scene_detached},
    {"applyPendingChangesForDetached", m_apply_pending_changes_for_detached},
    {"isAsyncJobDone", m_is_async_job_done},
    {"blockSceneInput", m_block_scene_input},
    {"unblockSceneInput", m_unblock_scene_input},
    {"updateTooltip", m_update_tooltip},
    {"replaceContentFromText", m_replace_content_from_text},
    {"replaceContentFromDataBlock", m_replace_content_from_data_block},
    {"replaceContent", m_replace_content},
    {"appendWithBlk", m_append_with_blk},
    {"prependWithBlk", m_prepend_with_blk},
    {"isEqual", m_is_equal},
    {"createElementByObject", m_create_element_by_object},
    {"createElement", m_create_element},
    {"loadModal", m_load_modal},
    {"destroyElement", m_destroy_element},
    {"performDelayed", m_perform_delayed},
    {"clearDelayed", m_clear_delayed},
    {"performSuspended", m_perform_suspended},
    {"flushSuspendedActions", m_flush_suspended_actions},
    {"recalcOnNextFrame", m_recalc_on_next_frame},
    {"calcString", m_calc_string},
    {"getConstantValue", m_get_constant_value},
    {"getSelectedObject", m_get_selected_object},
    {"hasModalObject", m_has_modal_object},
    {"_get", m_get},
    {"_div", m_get},
    {"getRoot", m_get_root},
    {"addCssFromFile", m_add_css_from_file},
    {"playSound", m_play_sound},
};

// These go into the root table and work without an instance of the class, so they touch only
// statics and global queries.
const Fn root_functions[] = {
    {"set_zagui_pre_include_css_str", f_set_pre_css_str},
    {"set_zagui_post_include_css_str", f_set_post_css_str},
    {"get_zagui_pre_include_css_str", f_get_pre_css_str},
    {"get_zagui_post_include_css_str", f_get_post_css_str},
    {"set_zagui_pre_include_css", f_set_pre_css},
    {"set_zagui_post_include_css", f_set_post_css},
    {"get_zagui_mouse_cursor_pos", f_mouse_cursor_pos},
    {"get_zagui_mouse_cursor_pos_RC", f_mouse_cursor_pos_rc},
    {"load_scene_template", f_load_scene_template},
    {"screen_height", f_screen_height},
    {"screen_width", f_screen_width},
    {"display_scale", f_display_scale},
};

} // namespace

void ScriptedGuiScene::register_script_class()
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  ZAR_ASSERT_RETURN(v);
  // The height is kept so that each stage can put the stack back, whatever it left behind.
  const SQInteger top = sq_gettop(v);

  static const struct
  {
    const char *name;
    int value;
  } causes[] = {{"INITIALIZER_UNKNOWN", zagui::INITIALIZER_UNKNOWN},
                {"INITIALIZER_INPUT", zagui::INITIALIZER_INPUT},
                {"INITIALIZER_INTERNAL_EVENT", zagui::INITIALIZER_INTERNAL_EVENT},
                {"INITIALIZER_INIT", zagui::INITIALIZER_INIT}};
  sq_pushconsttable(v);
  for (const auto &c : causes)
  {
    sq_pushstring(v, c.name, -1);
    sq_pushinteger(v, c.value);
    // The constant table lies at -3, under the name and the value, and sq_newslot pops those two,
    // so the next round finds the table in the same place.
    sq_newslot(v, -3, SQFalse);
  }
  sq_settop(v, top);

  SquirrelObject cls;
  if (!SqPlus::CreateClass(v, cls, zaguisq::scene_type_tag(), "ScriptedGuiScene"))
  {
    logerr("cannot create script class %s", "ScriptedGuiScene");
    // Leaving here also skips the root functions below, while the constants above are already in
    // place.
    return;
  }
  // Script instances carry a WeakRef pointer and not the scene itself, so it is this type that
  // gets the script class name.
  SqPlus::ClassType<WeakRef>::name() = "ScriptedGuiScene";
  // The class has to be on top of the stack while the slots are added, as the root table is for
  // the functions further down.
  sq_pushobject(v, cls.GetObjectHandle());
  zaguisq::new_native_slot(v, "constructor", construct);
  for (const Fn &m : methods) zaguisq::new_native_slot(v, m.name, m.fn);
  sq_settop(v, top);

  sq_pushroottable(v);
  for (const Fn &f : root_functions) zaguisq::new_native_slot(v, f.name, f.fn);
  sq_settop(v, top);
}
