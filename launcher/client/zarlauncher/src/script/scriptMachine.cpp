// The launcher's side of the script machine: its set-up from "script.nut",
// the host's calls into global script functions, and its close.
//
// Every call leaves the machine's stack as it found it, whatever the script
// or the binding did: GUI handlers may fail on every click for the whole run.
#include "scriptMachine.h"

#include "natives.h"

#include <app.h>
#include <fileManager.h>

#include <bindSquirrel/sqAux.h>
#include <bindSquirrel/sqBindDataBlock.h>
#include <bindSquirrel/sqScriptManagement.h>
#include <ioSys/memIo.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <sqplus/sqPlus.h>
#include <sqplus/squirrelVM.h>
#include <sqstdaux.h>
#include <zaGUI/object.h>

#include <string.h>

namespace
{
// The script text with the terminating zero that image files lack, in a
// tmpmem buffer given back on every way out of init.
struct ScriptText
{
  explicit ScriptText(const MemGeneralLoadCB &src) : size(src.size())
  {
    buf = (char *)tmpmem->alloc(size_t(size) + 1);
    if (size) memcpy(buf, src.data(), size_t(size));
    buf[size] = 0;
  }
  ~ScriptText() { tmpmem->free(buf); }
  ScriptText(const ScriptText &) = delete;
  ScriptText &operator=(const ScriptText &) = delete;

  char *buf;
  int size;
};

void report(HSQUIRRELVM v, const SquirrelError &e)
{
  debug("Squirrel error %s", e.desc());
  if (v) sqstd_printcallstack(v);
}

bool init_failed()
{
  app::return_code = 1;
  return false;
}

// The proxy's own hook has a narrower result type than the machine's.
SQInteger release_proxy(SQUserPointer p, SQInteger size)
{
  return zagui::ProxyObject::onRelease(p, size);
}

void push_object(HSQUIRRELVM v, zagui::Object *obj)
{
  zagui::ProxyObject *proxy = obj->proxy();
  if (SqPlus::CreateNativeClassInstance(v, "ZaGuiObject", proxy, release_proxy)) return;
  // No script value holds the reference just taken.
  zagui::ProxyObject::onRelease(proxy, 0);
  throw SquirrelError("Push(): could not create INSTANCE of ZaGuiObject");
}

void push_block(DataBlock *blk)
{
  if (!bindsquirrel::push_data_block(blk)) throw SquirrelError("Push(): could not create INSTANCE of DataBlock");
}

enum class ArgKind
{
  None,
  Object,
  Block,
};

bool call(const char *name, bool *result, ArgKind kind, void *arg)
{
  if (!name || !*name) return false;
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v)
  {
    debug("Warning: tried to call script function '%s', but VM is not initialized", name);
    return false;
  }

  const SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  if (SQ_FAILED(sq_rawget(v, -2)) || sq_gettype(v, -1) == OT_NULL)
  {
    sq_settop(v, top);
    debug("Squirrel function \"%s\" not found", name);
    return false;
  }
  sq_remove(v, -2);
  if (kind != ArgKind::None && !arg) debug("Warning: script::run_function() object parameter is null");

  try
  {
    sq_pushroottable(v);
    if (kind != ArgKind::None && !arg)
      sq_pushnull(v);
    else if (kind == ArgKind::Object)
      push_object(v, (zagui::Object *)arg);
    else if (kind == ArgKind::Block)
      push_block((DataBlock *)arg);
    if (SQ_FAILED(sq_call(v, kind == ArgKind::None ? 1 : 2, SQTrue, SQTrue)))
    {
      sq_pushnull(v);
      if (!zar_sq_is_errhandler_overriden(v)) throw SquirrelError("SquirrelFunction<> call failed");
    }
    if (result)
    {
      SQBool b = 0;
      sq_tobool(v, -1, &b);
      *result = b != 0;
    }
  }
  catch (const SquirrelError &e)
  {
    sq_settop(v, top);
    report(v, e);
    return false;
  }
  sq_settop(v, top);
  return true;
}
} // namespace

bool script::init()
{
  debug("Initializing script machine");
  ZAR_ASSERT(app::file_manager);
  MemGeneralLoadCB *src = app::file_manager ? app::file_manager->getFileHandle("script.nut") : nullptr;
  if (!src)
  {
    debug("Init Script: script source file not found");
    return init_failed();
  }
  ScriptText text(*src);

  try
  {
    bindsquirrel::init_vm();
    natives::registerNatives();
    SquirrelObject main;
    if (!SquirrelVM::CompileBuffer(text.buf, text.size, "", main))
    {
      debug("Could not compile script source");
      return init_failed();
    }
    // An error in the top level goes to the machine's handler; what ran stays.
    SquirrelVM::RunScript(main);
  }
  catch (const SquirrelError &e)
  {
    report(SquirrelVM::GetVMPtr(), e);
    return init_failed();
  }
  debug("Done initializing script machine");
  return true;
}

void script::shutdown()
{
  debug("Shutting down script machine");
  if (HSQUIRRELVM v = SquirrelVM::GetVMPtr())
  {
    sq_pushnull(v);
    sq_setroottable(v);
    SquirrelVM::Shutdown();
  }
  debug("Done shutting down script machine");
}

bool script::run_function(const char *name)
{
  return call(name, nullptr, ArgKind::None, nullptr);
}

bool script::run_function(const char *name, bool *result)
{
  return call(name, result, ArgKind::None, nullptr);
}

bool script::run_function(const char *name, bool *result, DataBlock *blk)
{
  return call(name, result, ArgKind::Block, blk);
}

bool script::run_function(const char *name, zagui::Object *obj)
{
  return call(name, nullptr, ArgKind::Object, obj);
}
