// The script class ZaGuiObject: scripts hold GUI objects through their weak
// handle (zagui::ProxyObject) and reach the tree, the three property sets,
// values, layout results and states through these natives. Then the
// property-id constants and the zagui_propid table.
//
// Every native starts by reading its instance: anything but a ZaGuiObject
// instance with a handle is "GetInstance: Invalid argument type", a handle
// whose object is gone "trying to use deleted gui object". Both, and every
// other script mistake, are thrown as SquirrelError, which the machine turns
// into the script error of the call: nothing has changed by then.
//
// Contents: helpers; tree; static properties; events and values; dynamic
// properties (_get, _set); focus, layout and states; clone and user data;
// registration.
#include <zaGUISq/scriptedGuiScene.h>
#include <zaGUISq/guiSqBind.h>

#include <zaGUI/controlUtils.h>
#include <zaGUI/guiProps.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/zar_guiApi.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <sqplus/sqPlus.h>
#include <sqplus/squirrelError.h>
#include <sqplus/squirrelVM.h>

#include <stdio.h>
#include <string.h>

using zagui::Object;
using zagui::ProxyObject;

// Takes the memory from defaultmem, so it has to go back through the matching operator delete
// below and not through the C++ runtime's heap.
void *GuiUserData::operator new(size_t n)
{
  return defaultmem->alloc(n);
}

void GuiUserData::operator delete(void *p)
{
  memfree_anywhere(p);
}

// --- helpers ---------------------------------------------------------------------------

namespace zaguisq
{
// The same tag registers the class, creates its instances and checks them in get_handle(). If one
// of the three used another tag, live objects would be refused as invalid arguments.
SQUserPointer object_type_tag()
{
  return SqPlus::ClassType<ProxyObject>::type();
}

SQUserPointer scene_type_tag()
{
  return SqPlus::ClassType<ScriptedGuiScene::WeakRef>::type();
}

namespace
{
// Adapts ProxyObject::onRelease(), which takes a long, to the release hook signature that Squirrel
// calls when an instance dies.
SQInteger release_proxy(SQUserPointer p, SQInteger size)
{
  return ProxyObject::onRelease(p, (long)size);
}

// Returns the handle even when its object is gone. isValid needs exactly that; natives that touch
// the object go through get_object(), which adds the liveness check.
ProxyObject *get_handle(HSQUIRRELVM v, SQInteger idx)
{
  SQUserPointer up = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &up, object_type_tag())) || !up)
    throw SquirrelError("GetInstance: Invalid argument type");
  return (ProxyObject *)up;
}
} // namespace

// Expects the class or table that receives the slot on top of the stack. With name and closure
// pushed, that container is at -3; sq_newslot() pops both, so the stack ends as it began and calls
// can follow one another.
void new_native_slot(HSQUIRRELVM v, const char *name, SQFUNCTION fn)
{
  sq_pushstring(v, name, -1);
  sq_newclosure(v, fn, 0);
  sq_setnativeclosurename(v, -1, name);
  sq_newslot(v, -3, SQFalse);
}

// A null object becomes a script null, so callers can pass on a missing parent or child unchecked.
// For a live one, proxy() takes a count that the new instance gives back through release_proxy()
// when the script drops it.
void push_object(HSQUIRRELVM v, Object *obj)
{
  if (!obj)
  {
    sq_pushnull(v);
    return;
  }
  ProxyObject *h = obj->proxy();
  if (SqPlus::CreateNativeClassInstance(v, object_type_tag(), h, release_proxy)) return;
  // No script value holds the count just taken.
  ProxyObject::onRelease(h, 0);
  throw SquirrelError("Push(): could not create INSTANCE of ZaGuiObject");
}

// The result is a plain pointer that does not keep the object alive. Use it within the current
// call only; what outlives the call is the handle.
Object *get_object(HSQUIRRELVM v, SQInteger idx)
{
  ProxyObject *h = get_handle(v, idx);
  if (!h->obj) throw SquirrelError("trying to use deleted gui object");
  return h->obj;
}

void push_scripted_scene(HSQUIRRELVM v, ScriptedGuiScene *scene)
{
  if (!scene)
  {
    sq_pushnull(v);
    return;
  }
  ScriptedGuiScene::WeakRef *ref = scene->getWeakRef();
  // The instance's release hook gives back one reference, so one is taken before the instance
  // exists. If creation fails no hook will run, and the delRef() below undoes it.
  ref->addRef();
  if (SqPlus::CreateNativeClassInstance(v, "ScriptedGuiScene", ref, ScriptedGuiScene::WeakRef::onRelease)) return;
  ref->delRef();
  throw SquirrelError("Push(): could not create INSTANCE of ScriptedGuiScene");
}

ScriptedGuiScene *get_scripted_scene(HSQUIRRELVM v, SQInteger idx)
{
  SQUserPointer up = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &up, scene_type_tag())) || !up)
    throw SquirrelError("GetInstance: Invalid argument type");
  ScriptedGuiScene *s = ((ScriptedGuiScene::WeakRef *)up)->scene;
  // Two states count as deleted: the weak reference has lost its scene, or the scene still exists
  // but no longer reports itself alive.
  if (!s || !s->isAlive()) throw SquirrelError("attempt to use deleted gui scene!");
  return s;
}
} // namespace zaguisq

namespace
{
using zaguisq::get_object;
using zaguisq::new_native_slot;
using zaguisq::push_object;

[[noreturn]] void bad_arg()
{
  throw SquirrelError("Incorrect function argument");
}

// Stack slot 1 is the instance the method was called on, so the first script argument is slot 2. A
// top of 3 therefore means two arguments.
bool has_arg(HSQUIRRELVM v, SQInteger i)
{
  return sq_gettop(v) >= i;
}

SQInteger arg_int(HSQUIRRELVM v, SQInteger i)
{
  SQInteger x = 0;
  if (!has_arg(v, i) || SQ_FAILED(sq_getinteger(v, i, &x))) bad_arg();
  return x;
}

SQFloat arg_float(HSQUIRRELVM v, SQInteger i)
{
  SQFloat f = 0;
  if (!has_arg(v, i) || SQ_FAILED(sq_getfloat(v, i, &f))) bad_arg();
  return f;
}

// The text belongs to the script string and is not copied. It stays valid while that string sits
// in its stack slot, so don't keep the pointer past the call.
const char *arg_str(HSQUIRRELVM v, SQInteger i)
{
  const char *s = nullptr;
  if (!has_arg(v, i) || SQ_FAILED(sq_getstring(v, i, &s))) bad_arg();
  return s;
}

// Any value is a truth value; an absent one takes the default.
bool arg_truth(HSQUIRRELVM v, SQInteger i, bool def)
{
  if (!has_arg(v, i)) return def;
  SQBool b = SQFalse;
  sq_tobool(v, i, &b);
  return b != SQFalse;
}

// Leaves one new array [a, b] on top of the stack. After each push the array is at -2, and
// sq_arrayappend() pops the value again.
void push_pair(HSQUIRRELVM v, SQInteger a, SQInteger b)
{
  sq_newarray(v, 0);
  sq_pushinteger(v, a);
  sq_arrayappend(v, -2);
  sq_pushinteger(v, b);
  sq_arrayappend(v, -2);
}

// Sets both the object's own changed bit and the scene's mark. markObjChanged and markSceneChanged
// give scripts each half on its own.
void mark_obj_and_scene(Object *obj)
{
  obj->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
  obj->scene->markChanged();
}

[[noreturn]] void throw_named(const char *fmt, const char *name)
{
  char msg[512];
  // snprintf() cuts a long name so that the message fits in 511 characters plus the terminator.
  snprintf(msg, sizeof(msg), fmt, name);
  throw SquirrelError(msg);
}

// --- tree ----------------------------------------------------------------------------------

SQInteger obj_children_count(HSQUIRRELVM v)
{
  sq_pushinteger(v, get_object(v, 1)->child.size());
  return 1;
}

SQInteger obj_get_child(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  // Without an index this reads child 0. An index that is present but is not a number raises
  // instead of falling back to 0.
  int i = has_arg(v, 2) ? (int)arg_int(v, 2) : 0;
  push_object(v, obj->getChild(i));
  return 1;
}

SQInteger obj_delete_children(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  ScriptedGuiScene *sgs = obj->scene->owner;
  // Without a scripted owner there are no handler records to free; the
  // children go all the same.
  if (!sgs)
    ZAR_ASSERT_FAIL("sgs");
  else
    for (Object *c : obj->child) sgs->freeEventHandlers(c);
  // Comes after the handler records are freed, since freeEventHandlers() is given the child
  // pointers and they must still be alive then.
  obj->scene->delObjectChilds(obj);
  sq_pushinteger(v, 0);
  return 1;
}

SQInteger obj_get_parent(HSQUIRRELVM v)
{
  push_object(v, get_object(v, 1)->parent);
  return 1;
}

SQInteger obj_get_scene(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  ScriptedGuiScene *sgs = obj->scene->owner;
  if (!sgs) ZAR_ASSERT_FAIL("sgs");
  // With no scripted owner the null goes through push_scripted_scene(), and the script receives
  // null.
  zaguisq::push_scripted_scene(v, sgs);
  return 1;
}

SQInteger obj_get_modal_counter(HSQUIRRELVM v)
{
  sq_pushinteger(v, get_object(v, 1)->modalDisableCount);
  return 1;
}

SQInteger obj_is_valid(HSQUIRRELVM v)
{
  // Reads the handle directly, so a deleted object gives false here where every get_object()
  // native would raise.
  sq_pushbool(v, zaguisq::get_handle(v, 1)->obj != nullptr);
  return 1;
}

// Also registered as _div, so a script can write obj / "name" for a lookup by id property. A miss
// reads as null.
SQInteger obj_find_object(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  push_object(v, obj->findObject(arg_str(v, 2), zagui::PROPID_ID, true));
  return 1;
}

// --- static properties -----------------------------------------------------------------------

SQInteger obj_get_int_prop(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int id = (int)arg_int(v, 2);
  // With a default argument the script always gets a number. Without one, null tells an unset
  // property apart from a stored 0.
  if (has_arg(v, 3))
  {
    sq_pushinteger(v, (SQInteger)obj->stProps.getProp(id, (long)arg_int(v, 3)));
    return 1;
  }
  int val;
  if (obj->stProps.getPropEx(id, val))
    sq_pushinteger(v, val);
  else
    sq_pushnull(v);
  return 1;
}

SQInteger obj_get_float_prop(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int id = (int)arg_int(v, 2);
  if (has_arg(v, 3))
  {
    sq_pushfloat(v, obj->stProps.getPropFloat(id, arg_float(v, 3)));
    return 1;
  }
  float f;
  if (obj->stProps.getPropFloatEx(id, f))
    sq_pushfloat(v, f);
  else
    sq_pushnull(v);
  return 1;
}

SQInteger obj_get_int_2x16_prop(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int id = (int)arg_int(v, 2);
  int hi, lo;
  // The pair is [hi, lo], the same order in which setIntProp2x16 takes its arguments.
  if (obj->stProps.getProp2x16(id, hi, lo))
    push_pair(v, hi, lo);
  else
    sq_pushnull(v);
  return 1;
}

SQInteger obj_set_int_prop(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int id = (int)arg_int(v, 2);
  obj->stProps.setProp(id, (long)arg_int(v, 3));
  return 0;
}

SQInteger obj_set_float_prop(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int id = (int)arg_int(v, 2);
  float f = (float)arg_float(v, 3);
  uint32_t bits;
  // Stores the bit pattern and not the rounded number: 1.0 becomes 0x3F800000, that is 1065353216.
  // memcpy() reads the bits without breaking the aliasing rules.
  memcpy(&bits, &f, sizeof(bits));
  // Widening through an unsigned type keeps a set sign bit from spreading where long has 64 bits:
  // -1.0 stays 0xBF800000.
  obj->stProps.setProp(id, (long)(uint64_t)bits);
  return 0;
}

SQInteger obj_set_int_2x16_prop(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int id = (int)arg_int(v, 2);
  int16_t hi = (int16_t)arg_int(v, 3);
  uint16_t lo = (uint16_t)arg_int(v, 4);
  // The high half passes through uint16_t first, so a negative one neither spills into other bits
  // nor is shifted while negative. For example 2 and 3 give 131075, and -1 and 5 give 0xFFFF0005,
  // that is -65531.
  int32_t packed = (int32_t)(((uint32_t)(uint16_t)hi << 16) | lo);
  obj->stProps.setProp(id, (long)packed);
  return 0;
}

// --- events and values -------------------------------------------------------------------------

// An event name must be in the scene-event table: id -1 is never sent.
int arg_event(HSQUIRRELVM v, SQInteger i)
{
  if (has_arg(v, i) && sq_gettype(v, i) == OT_STRING)
  {
    const char *name = arg_str(v, i);
    int id = zagui::get_event_name_id(name);
    if (id < 0) throw_named("Unknown event name '%s'", name);
    return id;
  }
  return (int)arg_int(v, i);
}

// Sends through the object's own autoSendEvent(), whereas sendSceneEvent below skips the object
// and calls the scene's user handler directly.
SQInteger obj_send_notify(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int ev = arg_event(v, 2);
  obj->autoSendEvent(ev, zagui::INITIALIZER_INPUT, nullptr, nullptr, nullptr, 7, -1);
  return 0;
}

SQInteger obj_send_scene_event(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int ev = arg_event(v, 2);
  // A scene without a user handler makes this a silent no-op. The handler's result is dropped, so
  // a script can't tell whether the event was consumed.
  if (zagui::ObjScene::IUserEventNotify *n = obj->scene->getUserEventHandler())
    n->onGuiEvent(ev, obj, nullptr, zagui::INITIALIZER_INPUT);
  return 0;
}

SQInteger obj_get_value(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  int i;
  bool b;
  const char *s = nullptr;
  // The first reader that answers decides the script type: integer, then bool, then text. An
  // object that has both an integer and a text value is reported as an integer; getValueStr asks
  // for the text alone.
  if (zagui::get_value_int(obj, i))
    sq_pushinteger(v, i);
  else if (zagui::get_value_bool(obj, b))
    sq_pushbool(v, b);
  else if (zagui::get_value_str(obj, s))
    sq_pushstring(v, s, -1);
  else
    sq_pushnull(v);
  return 1;
}

SQInteger obj_get_value_str(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  const char *s = nullptr;
  if (zagui::get_value_str(obj, s))
    sq_pushstring(v, s, -1);
  else
    sq_pushnull(v);
  return 1;
}

SQInteger obj_set_value(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  if (!has_arg(v, 2)) bad_arg();
  // The script type picks the setter and nothing is parsed: 5 goes to set_value_int(), "5" to
  // set_value_str(). Types without a case, null among them, are ignored without an error.
  switch (sq_gettype(v, 2))
  {
    case OT_INTEGER:
    case OT_INT64:
    {
      SQInt64 x = 0;
      sq_getint64(v, 2, &x);
      // Keeps the low 32 bits, so 4294967295 arrives as -1.
      zagui::set_value_int(obj, (int)(uint32_t)(uint64_t)x);
      break;
    }
    case OT_FLOAT:
      // The cast drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
      zagui::set_value_int(obj, (int)arg_float(v, 2));
      break;
    case OT_STRING:
    {
      const char *text = arg_str(v, 2);
      const char *cur = nullptr;
      // A text equal to the current one is not set again, so repeated calls with the same text do
      // not reach set_value_str().
      if (zagui::get_value_str(obj, cur) && cur && strcmp(cur, text) == 0) break;
      zagui::set_value_str(obj, text);
      break;
    }
    case OT_BOOL:
      zagui::set_value_bool(obj, arg_truth(v, 2, false));
      break;
    default:
      break;
  }
  return 0;
}

SQInteger obj_add_value(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  zagui::add_value_str(obj, arg_str(v, 2));
  return 0;
}

// --- dynamic properties ----------------------------------------------------------------------

enum KeyRead
{
  KEY_ID,
  KEY_UNKNOWN, // a name without an id
  KEY_BAD,     // neither integer nor string (logged)
};

// Takes the key from slot 2. The name is non-null for string keys only, which prop_get() relies
// on. After KEY_BAD the id has not been written, so callers must not use it.
KeyRead read_key(HSQUIRRELVM v, int &id, const char *&name)
{
  name = nullptr;
  SQObjectType t = has_arg(v, 2) ? sq_gettype(v, 2) : OT_NULL;
  if (t == OT_INTEGER)
  {
    SQInteger x = 0;
    sq_getinteger(v, 2, &x);
    id = (int)x;
    return KEY_ID;
  }
  if (t == OT_STRING)
  {
    sq_getstring(v, 2, &name);
    id = zagui::get_prop_name_id(name);
    return id < 0 ? KEY_UNKNOWN : KEY_ID;
  }
  logerr("bad propName_type=%X", (unsigned)t);
  return KEY_BAD;
}

// Writes both dynamic sets; whether either changed. Throws for a value that
// is neither integer, string nor null, before anything is written.
bool write_prop(HSQUIRRELVM v, Object *obj, int id)
{
  if (!has_arg(v, 3)) bad_arg();
  SQObjectType t = sq_gettype(v, 3);
  if (t == OT_INTEGER)
  {
    SQInteger x = 0;
    sq_getinteger(v, 3, &x);
    // Both setters run before the results are combined. Written as one || expression, a change in
    // props would skip the write to finalProps and the two sets would drift apart.
    bool a = obj->props.setPropInt(id, (int)x);
    bool b = obj->finalProps.setPropInt(id, (int)x);
    return a || b;
  }
  if (t == OT_STRING || t == OT_NULL)
  {
    const char *s = nullptr;
    // For a null value s stays null, and both sets receive a null text instead of an empty string.
    if (t == OT_STRING) sq_getstring(v, 3, &s);
    bool a = obj->props.setProp(id, s);
    bool b = obj->finalProps.setProp(id, s);
    return a || b;
  }
  const char *pname = zagui::get_prop_name_by_id(id);
  char msg[512];
  // An integer key may have no name, and a null pointer for %s is undefined behaviour, hence the
  // empty string.
  snprintf(msg, sizeof(msg), "Invalid value type %X for property '%s'", (unsigned)t, pname ? pname : "");
  throw SquirrelError(msg);
}

// Shared by _set, which marks the object and scene, and set_prop_latent, which does not. Even with
// marking on, writing the value already held marks nothing, so scripts may set properties
// repeatedly at little cost.
SQInteger prop_set(HSQUIRRELVM v, bool mark)
{
  Object *obj = get_object(v, 1);
  int id;
  const char *name;
  switch (read_key(v, id, name))
  {
    case KEY_BAD:
      // read_key() has already logged the key's type. The assignment is dropped and the script
      // runs on, unlike with an unknown name, which raises.
      return 0;
    case KEY_UNKNOWN:
      throw_named("Invalid property %s", name);
    case KEY_ID:
      break;
  }
  if (write_prop(v, obj, id) && mark) mark_obj_and_scene(obj);
  return 0;
}

SQInteger obj_set(HSQUIRRELVM v)
{
  return prop_set(v, true);
}

SQInteger obj_set_latent(HSQUIRRELVM v)
{
  return prop_set(v, false);
}

// The instance built-ins that a _get answering every name would hide.
bool push_builtin(HSQUIRRELVM v, const char *name)
{
  static const char *const names[] = {"getclass", "rawin", "weakref", "tostring"};
  for (const char *n : names)
    if (name[0] == n[0] && strcmp(name, n) == 0)
    {
      sq_getdefaultdelegate(v, OT_INSTANCE);
      sq_pushstring(v, name, -1);
      // sq_rawget() replaces the key with the value it finds, or removes the key on failure. The
      // null fills that gap, so exactly one result lies above the delegate in both cases.
      if (SQ_FAILED(sq_rawget(v, -2))) sq_pushnull(v);
      // Drops the delegate from under the result, leaving the single value that the native
      // returns.
      sq_remove(v, -2);
      return true;
    }
  return false;
}

SQInteger prop_get(HSQUIRRELVM v, bool final_set)
{
  Object *obj = get_object(v, 1);
  int id;
  const char *name;
  KeyRead k = read_key(v, id, name);
  // Built-ins win over properties for string keys in dynamic reads, so a property called "weakref"
  // is reachable only through getFinalProp. The name test is needed because integer keys leave it
  // null.
  if (!final_set && name && push_builtin(v, name)) return 1;
  // Reading is lenient where writing is not: an unknown name, a bad key and an unset property all
  // come back as null.
  const char *text = k == KEY_ID ? (final_set ? obj->finalProps : obj->props).getProp(id) : nullptr;
  if (text)
    sq_pushstring(v, text, -1);
  else
    sq_pushnull(v);
  return 1;
}

// Answers both _get and _in, so the two give the same text or null for a key.
SQInteger obj_get(HSQUIRRELVM v)
{
  return prop_get(v, false);
}

SQInteger obj_final_prop(HSQUIRRELVM v)
{
  return prop_get(v, true);
}

// --- focus, layout and states -------------------------------------------------------------------

SQInteger obj_select(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  obj->scene->selectTrg(obj, false, true);
  return 0;
}

SQInteger obj_do_modal(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  obj->scene->doModal(obj, nullptr);
  return 0;
}

SQInteger obj_point_in_obj(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  short x = (short)arg_int(v, 2), y = (short)arg_int(v, 3);
  sq_pushbool(v, obj->pointInObj(x, y, arg_truth(v, 4, false)));
  return 1;
}

SQInteger obj_get_pos(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  // An object has a position only while it has a render element. [-1, -1] is the answer without
  // one, and getPosRC and getSize follow the same rule.
  if (obj->re)
    push_pair(v, obj->re->pos.x, obj->re->pos.y);
  else
    push_pair(v, -1, -1);
  return 1;
}

SQInteger obj_get_pos_rc(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  if (obj->re)
  {
    // Subtracting the root position makes the result independent of where the GUI sits on screen:
    // an element at (110, 70) under a root at (10, 20) gives [100, 50].
    IPoint2 root = obj->scene->getRootPos();
    push_pair(v, obj->re->pos.x - root.x, obj->re->pos.y - root.y);
  }
  else
    push_pair(v, -1, -1);
  return 1;
}

SQInteger obj_get_size(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  if (obj->re)
    push_pair(v, obj->re->size.x, obj->re->size.y);
  else
    push_pair(v, -1, -1);
  return 1;
}

// Never raises: anything that is not a live object reads as null.
Object *peek_object(HSQUIRRELVM v, SQInteger idx)
{
  SQUserPointer up = nullptr;
  if (!has_arg(v, idx) || SQ_FAILED(sq_getinstanceup(v, idx, &up, zaguisq::object_type_tag())) || !up) return nullptr;
  return ((ProxyObject *)up)->obj;
}

SQInteger obj_is_equal(HSQUIRRELVM v)
{
  // Compares the objects behind the handles, so two script instances of one object are equal.
  // Arguments that are not live objects all read as null and therefore equal each other.
  sq_pushbool(v, peek_object(v, 1) == peek_object(v, 2));
  return 1;
}

SQInteger obj_show(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  const char *display = nullptr;
  // show(true) passes a null text for the display property, show(false) writes "hide" and
  // show(false, true) writes "none".
  if (!arg_truth(v, 2, true)) display = arg_truth(v, 3, false) ? "none" : "hide";
  bool a = obj->props.setProp(zagui::PROPID_DISPLAY, display);
  bool b = obj->finalProps.setProp(zagui::PROPID_DISPLAY, display);
  if (a || b) mark_obj_and_scene(obj);
  return 0;
}

SQInteger obj_enable(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  // The flag is mandatory: without this check a bare enable() would quietly take the default below
  // and enable the object.
  if (!has_arg(v, 2)) bad_arg();
  zagui::set_enable(obj, arg_truth(v, 2, true));
  return 0;
}

SQInteger obj_scroll_to_view(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  zagui::scroll_to_view(obj, arg_truth(v, 2, false), arg_truth(v, 3, true));
  return 0;
}

SQInteger obj_is_focused(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  sq_pushbool(v, obj->scene->getFocused() == obj);
  return 1;
}

SQInteger obj_is_visible(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  sq_pushbool(v, zagui::get_visible(obj, arg_truth(v, 2, true)));
  return 1;
}

SQInteger obj_is_hovered(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  sq_pushbool(v, obj->scene->isObjHovered(obj));
  return 1;
}

SQInteger obj_is_enabled(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  // Tests the object's own bit and the one for a disabled parent, so an object that was never
  // disabled itself still reads as disabled under such a parent.
  sq_pushbool(v, !obj->stProps.testBits(zagui::ObjStProps::BIT_DISABLED | zagui::ObjStProps::BIT_PARENT_DISABLED));
  return 1;
}

SQInteger obj_mark_scene_changed(HSQUIRRELVM v)
{
  get_object(v, 1)->scene->markChanged();
  return 0;
}

SQInteger obj_mark_obj_changed(HSQUIRRELVM v)
{
  get_object(v, 1)->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
  return 0;
}

SQInteger obj_update_rend_elem(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  // With a render element the style is applied at once. Without one there is nothing to update
  // yet, so the scene is marked instead.
  if (obj->re)
    obj->re->applyedCss(obj, true);
  else
    obj->scene->markChanged();
  return 0;
}

// Absolute objects are laid out at once; the rest wait for the next pass.
bool is_absolute(Object *obj)
{
  // The render element is tested first, so callers that get true may rely on it being there.
  return obj->re && obj->stProps.getProp(zagui::PROPID_POSITION, 0) == 2;
}

SQInteger obj_recalc_size(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  if (is_absolute(obj))
    obj->recalcSize(false);
  else
    obj->scene->markChanged();
  return 0;
}

SQInteger obj_recalc_pos(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  if (!is_absolute(obj))
  {
    obj->scene->markChanged();
    return 0;
  }
  IPoint2 origin{0, 0};
  // The origin is the parent's position. Without a parent, or with one that has no render element,
  // it stays (0, 0).
  if (obj->parent && obj->parent->re) origin = obj->parent->re->pos;
  obj->recalcPos(origin, 0, 0, false);
  return 0;
}

// --- clone and user data ---------------------------------------------------------------------------

SQInteger obj_get_clone(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  // A second argument has to be a live object: null raises here and does not select the current
  // parent. A script that wants to pass handlers in the third slot must therefore name the parent
  // too.
  Object *parent = has_arg(v, 2) ? get_object(v, 2) : obj->parent;
  // Reached for an object without a parent when none was given: there is nowhere to put a copy, so
  // the script gets null.
  if (!parent)
  {
    sq_pushnull(v);
    return 1;
  }
  Object *copy = obj->scene->cloneObject(obj, parent, zagui::ObjScene::CLONE_PROPS | zagui::ObjScene::CLONE_CHILDREN);
  if (!copy)
  {
    sq_pushnull(v);
    return 1;
  }
  // cloneObject() returns a copy that is not in the tree yet. It is inserted before its handlers
  // are collected and before the script sees it.
  parent->scene->addObject(parent, copy, -1);
  if (ScriptedGuiScene *owner = obj->scene->owner; owner && has_arg(v, 3) && sq_gettype(v, 3) != OT_NULL)
  {
    SquirrelObject handlers;
    handlers.AttachToStackObject(3);
    // A copy is script-made content: root-table handler names are not bound.
    owner->collectEventHandlers(copy, handlers, false);
  }
  push_object(v, copy);
  return 1;
}

SQInteger obj_set_user_data(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  if (!has_arg(v, 2)) bad_arg();
  // Null is stored as no record at all, which getUserData reads back as null.
  if (sq_gettype(v, 2) == OT_NULL)
  {
    obj->setUserData(nullptr);
    return 0;
  }
  GuiUserData *ud = new GuiUserData;
  HSQOBJECT o;
  // sq_getstackobj() only copies the handle and adds no reference, and the argument leaves the
  // stack when the call ends. The value has to be held by the record from here on.
  sq_getstackobj(v, 2, &o);
  ud->value = o;
  obj->setUserData(ud);
  return 0;
}

SQInteger obj_get_user_data(HSQUIRRELVM v)
{
  Object *obj = get_object(v, 1);
  if (obj->userData)
    sq_pushobject(v, ((GuiUserData *)obj->userData)->value.GetObjectHandle());
  else
    sq_pushnull(v);
  return 1;
}

// --- registration ----------------------------------------------------------------------------------

struct Method
{
  const char *name;
  SQFUNCTION fn;
};

// Names with a leading underscore are called by the machine for operators and slot access, the
// others by scripts. Several names may share one native, as findObject and _div do.
const Method methods[] = {
    {"childrenCount", obj_children_count},
    {"getChild", obj_get_child},
    {"deleteChildren", obj_delete_children},
    {"getParent", obj_get_parent},
    {"getScene", obj_get_scene},
    {"getModalCounter", obj_get_modal_counter},
    {"isValid", obj_is_valid},
    {"getFinalProp", obj_final_prop},
    {"getIntProp", obj_get_int_prop},
    {"getFloatProp", obj_get_float_prop},
    {"getIntProp2x16", obj_get_int_2x16_prop},
    {"setIntProp", obj_set_int_prop},
    {"setFloatProp", obj_set_float_prop},
    {"setIntProp2x16", obj_set_int_2x16_prop},
    {"sendNotify", obj_send_notify},
    {"sendSceneEvent", obj_send_scene_event},
    {"getValue", obj_get_value},
    {"getValueStr", obj_get_value_str},
    {"setValue", obj_set_value},
    {"addValue", obj_add_value},
    {"_set", obj_set},
    {"_get", obj_get},
    {"_in", obj_get},
    {"set_prop_latent", obj_set_latent},
    {"select", obj_select},
    {"doModal", obj_do_modal},
    {"findObject", obj_find_object},
    {"_div", obj_find_object},
    {"pointInObj", obj_point_in_obj},
    {"getPos", obj_get_pos},
    {"getPosRC", obj_get_pos_rc},
    {"getSize", obj_get_size},
    {"isEqual", obj_is_equal},
    {"show", obj_show},
    {"enable", obj_enable},
    {"scrollToView", obj_scroll_to_view},
    {"setUserData", obj_set_user_data},
    {"getUserData", obj_get_user_data},
    {"isFocused", obj_is_focused},
    {"isVisible", obj_is_visible},
    {"isHovered", obj_is_hovered},
    {"isEnabled", obj_is_enabled},
    {"getClone", obj_get_clone},
    {"markSceneChanged", obj_mark_scene_changed},
    {"markObjChanged", obj_mark_obj_changed},
    {"updateRendElem", obj_update_rend_elem},
    {"recalcSize", obj_recalc_size},
    {"recalcPos", obj_recalc_pos},
};
// Catches a row lost or added by accident; change the number together with the table.
static_assert(sizeof(methods) / sizeof(methods[0]) == 48);

// Registers the name and returns its id, while get_name_id only looks one up and returns a
// negative number for an unknown name. Both report a wrong argument through sq_throwerror() and
// not by throwing.
SQInteger propid_add_name_id(HSQUIRRELVM v)
{
  if (!has_arg(v, 2) || sq_gettype(v, 2) != OT_STRING) return sq_throwerror(v, "Incorrect function argument");
  sq_pushinteger(v, zagui::add_prop_name_id(arg_str(v, 2)));
  return 1;
}

SQInteger propid_get_name_id(HSQUIRRELVM v)
{
  if (!has_arg(v, 2) || sq_gettype(v, 2) != OT_STRING) return sq_throwerror(v, "Incorrect function argument");
  sq_pushinteger(v, zagui::get_prop_name_id(arg_str(v, 2)));
  return 1;
}

void register_propid_constants(HSQUIRRELVM v)
{
  int n = 0;
  const zagui::PropNameDesc *d = zagui::get_builtin_prop_names(n);
  // One constant per id, in id order; a second name of an id adds nothing.
  bool seen[zagui::PROPID_BUILTIN_COUNT] = {};
  // The outer loop runs over ids so that the order of the name table does not matter. Only rows
  // flagged for scripts count, and the first such row of an id gives the constant its name.
  for (int id = 0; id < zagui::PROPID_BUILTIN_COUNT; id++)
    for (int i = 0; i < n; i++)
      if (d[i].id == id && d[i].scriptConst && !seen[id])
      {
        seen[id] = true;
        char name[96];
        snprintf(name, sizeof(name), "ZAGUI_%s", d[i].constName);
        sq_pushconsttable(v);
        sq_pushstring(v, name, -1);
        sq_pushinteger(v, id);
        // Pops name and value but leaves the constant table, which the next line removes, so the
        // stack does not grow over the loop.
        sq_newslot(v, -3, SQFalse);
        sq_poptop(v);
      }
}
} // namespace

// Needs a running script machine and does nothing without one. Both halves return the stack to its
// starting height. If the class can't be created, the constants and the zagui_propid table are not
// registered either.
void register_zagui_script_classes()
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  ZAR_ASSERT_RETURN(v);
  SQInteger top = sq_gettop(v);
  SquirrelObject cls;
  if (!SqPlus::CreateClass(v, cls, zaguisq::object_type_tag(), "ZaGuiObject"))
  {
    logerr("cannot create script class %s", "ZaGuiObject");
    return;
  }
  SqPlus::ClassType<ProxyObject>::name() = "ZaGuiObject";
  // The class stays on top for the whole loop, since new_native_slot() adds each method to
  // whatever is there.
  sq_pushobject(v, cls.GetObjectHandle());
  for (const Method &m : methods) new_native_slot(v, m.name, m.fn);
  sq_settop(v, top);

  register_propid_constants(v);

  sq_pushroottable(v);
  // The name goes below the new table, so once the table is filled the closing sq_newslot() finds
  // name and table in order and the root table at -3.
  sq_pushstring(v, "zagui_propid", -1);
  sq_newtable(v);
  new_native_slot(v, "add_name_id", propid_add_name_id);
  new_native_slot(v, "get_name_id", propid_get_name_id);
  sq_newslot(v, -3, SQFalse);
  sq_settop(v, top);
}
