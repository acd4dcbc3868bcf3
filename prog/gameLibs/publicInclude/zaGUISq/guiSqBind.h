// The GUI's script binding: the script class ZaGuiObject over the weak
// object handle, the ZAGUI_PROPID_* constants and the zagui_propid table,
// and the helpers through which hosts and natives hand objects and scripted
// scenes to scripts. Main thread only, on the binding kit's current machine.
//
// Script mistakes (a dead handle, a property name without an id, a value of
// a wrong kind) are script errors: the call changes nothing and the caller's
// script sees the error with its call stack.
#pragma once

#include <sqplus/squirrelObject.h>
#include <squirrel.h>

namespace zagui
{
class Object;
struct ProxyObject;
} // namespace zagui
class ScriptedGuiScene;

// Registers ZaGuiObject, then the constants and zagui_propid, into the
// current machine; once, before any object reaches a script.
void register_zagui_script_classes();

// The script value an object carries as its user data; it is destroyed
// (releasing the value) when replaced or when the object goes.
struct GuiUserData
{
  GuiUserData() = default;
  virtual ~GuiUserData() = default;
  static void *operator new(size_t n);
  static void operator delete(void *p);

  SquirrelObject value;
};

namespace zaguisq
{
// The type tag of ZaGuiObject instances (their user pointer is a zagui::ProxyObject).
SQUserPointer object_type_tag();
// The type tag that scripted-scene instances carry (their user pointer is a
// ScriptedGuiScene::WeakRef); the class itself is registered with the
// scripted scene's script class.
SQUserPointer scene_type_tag();

// A native function as a new slot `name` of the table or class at the stack top.
void new_native_slot(HSQUIRRELVM v, const char *name, SQFUNCTION fn);
// Pushes a new ZaGuiObject instance of obj (null for null). Throws
// SquirrelError when no instance can be made.
void push_object(HSQUIRRELVM v, zagui::Object *obj);
// The live object of the ZaGuiObject instance at idx; throws SquirrelError
// for any other value and for an object that is gone.
zagui::Object *get_object(HSQUIRRELVM v, SQInteger idx);
// Pushes an instance of "ScriptedGuiScene" that refers to the scene weakly
// (null for null). Throws SquirrelError when no instance can be made.
void push_scripted_scene(HSQUIRRELVM v, ScriptedGuiScene *scene);
// The live scripted scene of the instance at idx; throws SquirrelError for
// any other value and for a scene that is gone.
ScriptedGuiScene *get_scripted_scene(HSQUIRRELVM v, SQInteger idx);
} // namespace zaguisq
