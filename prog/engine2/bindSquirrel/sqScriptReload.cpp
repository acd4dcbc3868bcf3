// Hot reload. A registered function or class is remembered by its key path
// from the root table (found by a depth-first search that skips keys beginning
// with "__" and containers it has already entered); after a reload each path
// is followed again and the host's handles and instances are moved to what it
// leads to. A path that no longer leads to a value of the right kind, or a
// class whose member layout changed, is logged and leaves its record as it was.
#include <bindSquirrel/sqScriptReload.h>
#include <bindSquirrel/sqScriptManagement.h>
#include "fileTimeChecker.h"

#include <sqplus/squirrelObject.h>
#include <sqplus/squirrelVM.h>

#include <generic/zar_tab.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <util/str.h>

#include <string.h>

namespace bindsquirrel
{
float reload_elapsed = 0;
} // namespace bindsquirrel

namespace
{
typedef Tab<SquirrelObject> KeyPath;

struct ReloadableFunctionInfo
{
  KeyPath path{midmem};
  SquirrelObject func;
  Tab<SquirrelObject *> handles{midmem};
};

struct ReloadableClassInfo
{
  KeyPath path{midmem};
  SquirrelObject cls;
  Tab<tagSQObject *> insts{midmem};
};

Tab<ReloadableFunctionInfo> reloadable_functions(midmem);
Tab<ReloadableClassInfo> reloadable_classes(midmem);

bool same_object(const HSQOBJECT &a, const HSQOBJECT &b)
{
  return a._type == b._type && a._unVal.raw == b._unVal.raw;
}

bool is_container(SQObjectType t)
{
  return t == OT_TABLE || t == OT_ARRAY || t == OT_CLASS;
}

// Searches the container on top of the stack; on success appends the keys
// innermost first. The stack is as before.
bool find_in(HSQUIRRELVM v, const HSQOBJECT &target, KeyPath &path, Tab<uint64_t> &visited)
{
  HSQOBJECT self;
  sq_getstackobj(v, -1, &self);
  for (uint64_t p : visited)
    if (p == self._unVal.raw) return false;
  visited.push_back(self._unVal.raw);

  const SQInteger top = sq_gettop(v);
  sq_reservestack(v, 8);
  sq_pushnull(v);
  while (SQ_SUCCEEDED(sq_next(v, top)))
  {
    HSQOBJECT val;
    sq_getstackobj(v, -1, &val);
    if (same_object(val, target))
    {
      path.emplace_back().AttachToStackObject(-2);
      sq_settop(v, top);
      return true;
    }
    sq_pop(v, 2);
  }
  sq_settop(v, top);

  sq_pushnull(v);
  while (SQ_SUCCEEDED(sq_next(v, top)))
  {
    const char *key = nullptr;
    bool descend = is_container(sq_gettype(v, -1)) && SQ_SUCCEEDED(sq_getstring(v, -2, &key)) && strncmp(key, "__", 2) != 0;
    if (descend && find_in(v, target, path, visited))
    {
      path.emplace_back().AttachToStackObject(-2);
      sq_settop(v, top);
      return true;
    }
    sq_pop(v, 2);
  }
  sq_settop(v, top);
  return false;
}

// The key path of the value from the root table, outermost first.
bool find_recursive(const SquirrelObject &what, KeyPath &path)
{
  ZAR_ASSERT_RETURN(!what.IsNull(), false);
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  KeyPath inner(tmpmem);
  Tab<uint64_t> visited(tmpmem);
  const SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  bool found = find_in(v, what.GetObjectHandle(), inner, visited);
  sq_settop(v, top);
  path.clear();
  for (int i = inner.size() - 1; i >= 0; i--) path.push_back(inner[i]);
  return found;
}

// Follows the path from the root table.
bool resolve(const KeyPath &path, SquirrelObject &out)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  const SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  for (const SquirrelObject &k : path)
  {
    sq_pushobject(v, k.GetObjectHandle());
    if (SQ_FAILED(sq_get(v, -2)))
    {
      sq_settop(v, top);
      return false;
    }
    sq_remove(v, -2);
  }
  out.AttachToStackObject(-1);
  sq_settop(v, top);
  return true;
}

void log_path(const char *what, const KeyPath &path)
{
  String text;
  for (const SquirrelObject &k : path)
  {
    if (!text.empty()) text += ".";
    if (const char *s = k.ToString())
      text += s;
    else
      text.aprintf(0, "[%d]", int(k.ToInteger()));
  }
  logerr("[SQ] reload: %s at '%s' is gone", what, text.str());
}

void update_changed_functions()
{
  for (ReloadableFunctionInfo &r : reloadable_functions)
  {
    SquirrelObject f;
    if (!resolve(r.path, f) || f.GetType() != OT_CLOSURE)
    {
      log_path("function", r.path);
      continue;
    }
    for (SquirrelObject *h : r.handles) *h = f;
    r.func = f;
  }
}

void update_changed_class_members()
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  for (ReloadableClassInfo &r : reloadable_classes)
  {
    SquirrelObject c;
    if (!resolve(r.path, c) || c.GetType() != OT_CLASS)
    {
      log_path("class", r.path);
      continue;
    }
    bool all = true;
    for (tagSQObject *inst : r.insts)
    {
      if (inst->_type != OT_INSTANCE)
      {
        all = false;
        continue;
      }
      sq_pushobject(v, *inst);
      sq_pushobject(v, c.GetObjectHandle());
      if (SQ_FAILED(sq_setinstanceclass(v, -2)))
      {
        all = false;
        sq_poptop(v); // the class
      }
      sq_poptop(v);
    }
    if (!all) log_path("class instance layout", r.path);
    r.cls = c;
  }
}

int find_class_record(const HSQOBJECT &cls)
{
  for (int i = reloadable_classes.size() - 1; i >= 0; i--)
    if (same_object(reloadable_classes[i].cls.GetObjectHandle(), cls)) return i;
  return -1;
}
} // namespace

int bindsquirrel::reloadable_registration_count()
{
  return reloadable_functions.size() + reloadable_classes.size();
}

void bindsquirrel::register_reloadable_function(SquirrelObject *func)
{
  ZAR_ASSERT_RETURN(func && !func->IsNull());
  for (ReloadableFunctionInfo &r : reloadable_functions)
    if (same_object(r.func.GetObjectHandle(), func->GetObjectHandle()))
    {
      r.handles.push_back(func);
      return;
    }
  KeyPath path(midmem);
  if (!find_recursive(*func, path))
  {
    debug("[SQ] script function not found for reloading");
    return;
  }
  ReloadableFunctionInfo &r = reloadable_functions.emplace_back();
  r.path = path;
  r.func = *func;
  r.handles.push_back(func);
}

void bindsquirrel::unregister_reloadable_function(SquirrelObject *func)
{
  if (!func || func->IsNull()) return;
  for (int i = reloadable_functions.size() - 1; i >= 0; i--)
  {
    ReloadableFunctionInfo &r = reloadable_functions[i];
    if (!same_object(r.func.GetObjectHandle(), func->GetObjectHandle())) continue;
    for (int j = r.handles.size() - 1; j >= 0; j--)
      if (r.handles[j] == func)
      {
        r.handles.erase(j);
        break;
      }
    if (!r.handles.size()) reloadable_functions.erase(i);
    return;
  }
}

void bindsquirrel::register_reloadable_class_instance(tagSQObject *inst)
{
  ZAR_ASSERT_RETURN(inst && inst->_type != OT_NULL);
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  const SQInteger top = sq_gettop(v);
  sq_pushobject(v, *inst);
  if (SQ_FAILED(sq_getclass(v, -1)))
  {
    sq_settop(v, top);
    ZAR_ASSERT_FAIL("inst->_type == OT_INSTANCE");
    return;
  }
  SquirrelObject cls;
  cls.AttachToStackObject(-1);
  sq_settop(v, top);
  int idx = find_class_record(cls.GetObjectHandle());
  if (idx >= 0)
  {
    reloadable_classes[idx].insts.push_back(inst);
    return;
  }
  KeyPath path(midmem);
  if (!find_recursive(cls, path))
  {
    ZAR_ASSERT_FAIL("find_recursive(root, cls, path)");
    debug("[SQ] script class not found for reloading");
    return;
  }
  ReloadableClassInfo &r = reloadable_classes.emplace_back();
  r.path = path;
  r.cls = cls;
  r.insts.push_back(inst);
}

void bindsquirrel::unregister_reloadable_class_instance(tagSQObject *inst)
{
  if (!inst) return;
  // Found by the registered address: an instance whose class could not be
  // switched no longer has its record's class.
  for (int i = reloadable_classes.size() - 1; i >= 0; i--)
  {
    ReloadableClassInfo &r = reloadable_classes[i];
    for (int j = r.insts.size() - 1; j >= 0; j--)
      if (r.insts[j] == inst)
      {
        r.insts.erase(j);
        if (!r.insts.size()) reloadable_classes.erase(i);
        return;
      }
  }
}

void bindsquirrel::clear_reloadable_registrations()
{
  reloadable_functions.clear();
  reloadable_classes.clear();
}

bool bindsquirrel::check_changed_script_files(float dt)
{
  reload_elapsed += dt;
  if (reload_elapsed < 1.3f) return false;
  reload_elapsed = 0;

  // A file whose size or modification time moved since it ran is marked
  // changed; it is taken as run in that state before it runs again.
  for (FileTimeChecker &f : file_time_checker)
  {
    ScriptFileStamp t = script_file_stamp(f.name);
    if (f.runStamp.known() && t.known() && !(t == f.runStamp))
    {
      f.changeStamp = t.sec > 0 ? t.sec : 1;
      f.runStamp = t;
    }
  }
  int count = 0;
  // Running may add files to the list: walk the entries that were there.
  for (int i = 0, n = file_time_checker.size(); i < n; i++)
  {
    if (!file_time_checker[i].changeStamp) continue;
    String name(file_time_checker[i].name);
    run_script(name.str());
    count++;
  }
  if (count) debug("--- %d script(s) reloaded", count);
  for (FileTimeChecker &f : file_time_checker) f.changeStamp = 0;
  if (count)
  {
    update_changed_functions();
    update_changed_class_members();
  }
  return count != 0;
}
