// The scripted scene: its owned scene and update policy, the guard against
// use after destruction, the script actions run by act, and the handler
// call that runs both actions and bound event handlers.
#include <zaGUISq/scriptedGuiScene.h>
#include <zaGUISq/guiSqBind.h>

#include <zaGUI/guiProps.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>

#include <bindSquirrel/squirrelDebugger.h>
#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <sqplus/squirrelError.h>
#include <sqplus/squirrelVM.h>
#include <sqstdaux.h>
#include <startup/globals.h>
#include <startup/settingsBlk.h>

#include <stdio.h>
#include <string.h>

using zagui::Object;
using zagui::ObjScene;

namespace
{
const char *obj_id_text(Object *obj)
{
  const char *id = obj && obj->isValid() ? obj->finalProps.getProp(zagui::PROPID_ID) : nullptr;
  return id ? id : "<null>";
}

// The sound property ids snd_<event> of the events from ids.size() to count - 1.
void add_sound_prop_ids(Tab<int32_t> &ids, int count)
{
  for (int i = ids.size(); i < count; i++)
  {
    const char *ev = zagui::get_event_name_by_id(i);
    char name[256];
    snprintf(name, sizeof(name), "snd_%s", ev ? ev : "");
    ids.push_back(zagui::add_prop_name_id(name));
  }
}

// The ids the event table has now: the 27 of the scripted scene, and the
// named ones beyond them.
int event_id_count()
{
  int n = ScriptedGuiScene::EVENT_COUNT;
  for (int i = zagui::EVENT_FIRST_RUNTIME; zagui::get_event_name_by_id(i); i++) n = i + 1;
  return n;
}

void mark_obj_changed(Object *obj)
{
  obj->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
  obj->scene->markChanged();
}
} // namespace

// --- weak reference --------------------------------------------------------------

SQInteger ScriptedGuiScene::WeakRef::onRelease(SQUserPointer p, SQInteger)
{
  ZAR_ASSERT_RETURN(p, 0);
  ((WeakRef *)p)->delRef();
  return 0;
}

void ScriptedGuiScene::WeakRef::delRef()
{
  if (--refCount > 0) return;
  memfree_anywhere(this);
}

void ScriptedGuiScene::checkAlive() const
{
  if (sceneMagic != MAGIC) throw SquirrelError("attempt to use deleted gui scene!");
}

// --- life ----------------------------------------------------------------------------

ScriptedGuiScene::ScriptedGuiScene(int str_table_size)
    : sceneMagic(MAGIC), handlerGroups(uimem), delayedActions(uimem), suspendedActions(uimem), soundPropIds(uimem),
      strTableSize(str_table_size)
{
  weakRef = new (uimem->alloc(sizeof(WeakRef))) WeakRef{this, 1};
  add_sound_prop_ids(soundPropIds, EVENT_COUNT);
}

ScriptedGuiScene::~ScriptedGuiScene()
{
  closeScene();
  // act is running these: release them here, once; act sees the reference cleared and stops.
  if (runningDelayedActions) runningDelayedActions->reset();
  sceneMagic = DEAD_MAGIC;
  weakRef->scene = nullptr;
  weakRef->delRef();
  weakRef = nullptr;
  suspendedActions.reset();
  delayedActions.reset();
  freeHandlerGroups();
  handlerGroups.reset();
  setRecalcHandle(nullptr);
}

void ScriptedGuiScene::allocScene()
{
  if (scene) return;
  DataBlock *params = zgs_get_game_params();
  const DataBlock *settings = params ? params->getBlockByName("guiSettings") : nullptr;
  scene = new ObjScene(settings, strTableSize);
  scene->owner = this;
  scene->setUserEventHandler(this);
  scene->setUpdatesEnabledFlag(updatesEnabled);
  // A fresh scene has no remover of its own.
  scene->setCustomObjectRemover(this);
  if (errorHandler) scene->setErrorHandler(errorHandler);
  if (inputCallback) scene->setInputCallback(inputCallback);
}

void ScriptedGuiScene::closeScene()
{
  checkAlive();
  delete scene;
  scene = nullptr;
  freeHandlerGroups();
  clearDelayed();
}

void ScriptedGuiScene::freeHandlerGroups()
{
  for (EventHandlerGroup &g : handlerGroups)
  {
    for (EventHandler *h : g) delete h;
    g.reset();
  }
  handlerGroups.clear();
}

void ScriptedGuiScene::setErrorHandler(ObjScene::IErrorHandler *h)
{
  errorHandler = h;
  if (scene) scene->setErrorHandler(h);
}

void ScriptedGuiScene::setInputCallback(ObjScene::IInputCallback *cb)
{
  inputCallback = cb;
  if (scene) scene->setInputCallback(cb);
}

// --- update policy ---------------------------------------------------------------

void ScriptedGuiScene::updateStep(ObjScene *s)
{
  for (int pass = 0; pass < 2; pass++)
  {
    if (pass && !(s->getFlags() & ObjScene::FLAG_UPDATES_ENABLED)) return;
    s->clearChanged();
    if (Object *root = s->getRoot()) root->applyCss(true, true);
    s->recalc();
    if (!s->isChanged()) return;
  }
}

void ScriptedGuiScene::setUpdatesEnabled(bool enable, bool apply_now)
{
  checkAlive();
  updatesEnabled = enable;
  if (!scene) return;
  bool was_changed = scene->isChanged();
  scene->setUpdatesEnabledFlag(enable);
  if (enable && apply_now && was_changed) updateStep(scene);
}

void ScriptedGuiScene::applyPendingChanges(bool force)
{
  checkAlive();
  if (!scene) return;
  if (!scene->isChanged() && !force) return;
  if (scene->getFlags() & ObjScene::FLAG_UPDATES_ENABLED)
    updateStep(scene);
  else
    scene->markChanged();
}

// --- lookups and sounds --------------------------------------------------------------

Object *ScriptedGuiScene::getObjectById(const char *id)
{
  if (!scene)
  {
    ZAR_ASSERT_FAIL("scene");
    return nullptr;
  }
  if (!id || !*id) return scene->getRoot();
  Object *o = scene->getRoot() ? scene->findObject(id, scene->getRoot(), zagui::PROPID_ID) : nullptr;
  if (!o)
  {
    char msg[320];
    snprintf(msg, sizeof(msg), "Object with id = '%s' not found", id);
    throw SquirrelError(msg);
  }
  return o;
}

void ScriptedGuiScene::playSound(const char *name)
{
  if (soundPlayer && name && *name) soundPlayer->play(name);
}

// --- script actions ------------------------------------------------------------------

void ScriptedGuiScene::performDelayed(SquirrelObject self, SquirrelObject func)
{
  checkAlive();
  if (self.IsNull()) ZAR_ASSERT_FAIL("!self.IsNull()");
  if (func.IsNull()) ZAR_ASSERT_FAIL("!func.IsNull()");
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (self.IsNull() || func.IsNull() || func.GetType() != OT_CLOSURE)
  {
    if (v) sqstd_printcallstack(v);
    char msg[160];
    snprintf(msg, sizeof(msg), "%s: invalid obj (type = %d) or func (type = %d)", "performDelayed", (int)self.GetType(),
             (int)func.GetType());
    throw SquirrelError(msg);
  }
  delayedActions.push_back(SqPlus::SquirrelFunction<void>(v, self, func));
}

void ScriptedGuiScene::performSuspended(SquirrelObject self, SquirrelObject func)
{
  checkAlive();
  if (self.IsNull()) ZAR_ASSERT_FAIL("!self.IsNull()");
  if (func.IsNull()) ZAR_ASSERT_FAIL("!func.IsNull()");
  suspendedActions.push_back(SqPlus::SquirrelFunction<void>(SquirrelVM::GetVMPtr(), self, func));
  // A flush asked for before this action does not take it along.
  needFlushSuspended = false;
}

void ScriptedGuiScene::clearDelayed()
{
  checkAlive();
  delayedActions.clear();
}

void ScriptedGuiScene::flushSuspendedActions()
{
  checkAlive();
  needFlushSuspended = true;
}

void ScriptedGuiScene::setRecalcHandle(zagui::ProxyObject *h)
{
  if (objToRecalc) zagui::ProxyObject::onRelease(objToRecalc, 0);
  objToRecalc = h;
}

void ScriptedGuiScene::recalcOnNextFrame(Object *obj)
{
  checkAlive();
  if (!obj) return;
  setRecalcHandle(obj->proxy());
  recalcFrameNo = (int32_t)(zarvo_frame_no + 1);
  // The frame count moves only when frames are drawn: one must be.
  zagui::note_draw_change();
}

namespace
{
// Keeps act's view of the list being run until act leaves, even by an exception.
struct RunningList
{
  RunningList(Tab<SqPlus::SquirrelFunction<void>> *&slot, Tab<SqPlus::SquirrelFunction<void>> *list, ScriptedGuiScene::WeakRef *r)
      : at(slot), ref(r)
  {
    at = list;
    ref->addRef();
  }
  ~RunningList()
  {
    if (ref->scene) at = nullptr;
    ref->delRef();
  }
  bool alive() const { return ref->scene != nullptr; }
  Tab<SqPlus::SquirrelFunction<void>> *&at;
  ScriptedGuiScene::WeakRef *ref;
};
} // namespace

void ScriptedGuiScene::act(float dt)
{
  if (scene) scene->act(dt);

  if (delayedActions.size())
  {
    // Actions queued while these run go to the emptied member and run next time.
    ActionList local(static_cast<ActionList &&>(delayedActions));
    RunningList running(runningDelayedActions, &local, weakRef);
    for (int i = 0; i < local.size(); i++)
    {
      callHandlerFunc(local[i], nullptr, zagui::INITIALIZER_UNKNOWN, "", "<unknown delayed>");
      // Destroyed by its own action: the destructor released the list.
      if (!running.alive()) return;
    }
  }

  if (needFlushSuspended)
  {
    RunningList running(runningDelayedActions, nullptr, weakRef);
    // The count is read again each time: actions queued by the flush run in it too.
    for (int i = 0; i < suspendedActions.size(); i++)
    {
      SqPlus::SquirrelFunction<void> f = suspendedActions[i]; // the list may grow during the call
      callHandlerFunc(f, nullptr, zagui::INITIALIZER_UNKNOWN, "", "<unknown suspended>");
      if (!running.alive()) return;
    }
    suspendedActions.clear();
    needFlushSuspended = false;
  }

  if (recalcFrameNo >= 0 && (uint32_t)recalcFrameNo <= zarvo_frame_no)
  {
    recalcFrameNo = -1;
    // A request whose object went is cancelled.
    if (Object *o = objToRecalc ? objToRecalc->obj : nullptr) mark_obj_changed(o);
  }
}

// Touches neither the scripted scene nor func once the call is made: the
// call may destroy both.
void ScriptedGuiScene::callHandlerFunc(SqPlus::SquirrelFunction<void> &func, Object *obj, zagui::InitializerType initiator,
                                       const char *param, const char *func_name)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v)
  {
    logerr("SquirrelVM::GetVMPtr()=NULL in callHandlerFunc(%s, %s)", func_name, param);
    return;
  }
  const SQInteger top = sq_gettop(v);
  sq_pushobject(v, func.func.GetObjectHandle());
  sq_pushobject(v, func.object.GetObjectHandle());
  SQUnsignedInteger nparams = 0, nfreevars = 0;
  if (SQ_FAILED(sq_getclosureinfo(v, -2, &nparams, &nfreevars)))
  {
    debug("incorrect type of call handler func %s, object = %p, id = %s", func_name, (void *)obj, obj_id_text(obj));
    if (SQ_FAILED(sq_getclosureinfo(v, -2, &nparams, &nfreevars)))
    {
      ZAR_ASSERT_FAIL("SQ_SUCCEEDED(sq_getclosureinfo(v, -2, &nparams, &nfreevars))");
      sq_settop(v, top);
      return;
    }
  }
  if (nparams < 1 || nparams > 4)
  {
    ZAR_ASSERT_FAIL("nparams>=1 && nparams<=4");
    sq_settop(v, top);
    return;
  }
  try
  {
    if (nparams >= 2) zaguisq::push_object(v, obj);
    if (nparams >= 3) sq_pushinteger(v, (SQInteger)initiator);
    if (nparams >= 4) sq_pushstring(v, param ? param : "", -1);
  }
  catch (const SquirrelError &e)
  {
    logerr("%s in callHandlerFunc(%s)", e.desc(), func_name);
    sq_settop(v, top);
    return;
  }
  if (zar_sq_debugger.isEnabled() && zar_sq_debugger.pauseOnGuiCall) zar_sq_debugger.pause();
  // The handler may delete its object: it is named afterwards only through a weak handle.
  zagui::ProxyObject *alive = obj ? obj->proxy() : nullptr;
  if (SQ_FAILED(sq_call(v, (SQInteger)nparams, SQFalse, SQTrue)))
    debug("failed to call handler func %s, object = %p, id = %s", func_name, (void *)obj,
          obj_id_text(alive ? alive->obj : nullptr));
  if (alive) zagui::ProxyObject::onRelease(alive, 0);
  sq_pop(v, 1);
  if (sq_gettop(v) != top)
  {
    ZAR_ASSERT_FAIL("sq_gettop(v) == prevTop");
    sq_settop(v, top);
  }
}

// --- handlers and host slots -----------------------------------------------------------

void ScriptedGuiScene::freeEventHandlers(Object *obj)
{
  if (!obj) return;
  for (EventHandlerGroup &g : handlerGroups)
    for (int i = g.size() - 1; i >= 0; i--)
      if (g[i]->obj == obj)
      {
        delete g[i];
        g.erase(i);
      }
  for (Object *c : obj->child)
    if (c->isValid()) freeEventHandlers(c);
}

void ScriptedGuiScene::ensureEventGroups()
{
  const int n = event_id_count();
  add_sound_prop_ids(soundPropIds, n);
  while (handlerGroups.size() < n) handlerGroups.push_back(EventHandlerGroup(uimem));
}

void ScriptedGuiScene::collectEventHandlers(Object *obj, SquirrelObject &handlers, bool allow_root)
{
  if (!obj || handlers.IsNull()) return;
  ensureEventGroups();
  Tab<PropId> ids(tmpmem);
  ids.resize(handlerGroups.size());
  for (int i = 0; i < ids.size(); i++)
  {
    // The table's storage is not value-initialised.
    ids[i].immediate = ids[i].deferred = -1;
    const char *ev = zagui::get_event_name_by_id(i);
    if (!ev) continue;
    char name[256];
    snprintf(name, sizeof(name), "_on_%s", ev);
    ids[i].deferred = zagui::get_prop_name_id(name);
    ids[i].immediate = zagui::get_prop_name_id(name + 1);
  }
  // Resolved in full first: a name that fails binds nothing of the call.
  Tab<EventHandler *> found(tmpmem);
  Tab<int> events(tmpmem);
  try
  {
    collectEventHandlersImpl(obj, handlers, ids, allow_root, found, events);
  }
  catch (...)
  {
    for (EventHandler *h : found) delete h;
    throw;
  }
  for (int i = 0; i < found.size(); i++) handlerGroups[events[i]].push_back(found[i]);
}

namespace
{
[[noreturn]] void throw_fmt(const char *fmt, const char *arg)
{
  char msg[512];
  snprintf(msg, sizeof(msg), fmt, arg);
  throw SquirrelError(msg);
}
} // namespace

void ScriptedGuiScene::collectEventHandlersImpl(Object *obj, SquirrelObject &handlers, const Tab<PropId> &ids, bool allow_root,
                                                Tab<EventHandler *> &out, Tab<int> &out_events)
{
  for (int ev = 0; ev < ids.size(); ev++)
  {
    const PropId &id = ids[ev];
    if (id.immediate < 0 && id.deferred < 0) continue;
    const char *text = id.immediate >= 0 ? obj->finalProps.getProp(id.immediate) : nullptr;
    bool delayed = false;
    if (!text && id.deferred >= 0)
    {
      text = obj->finalProps.getProp(id.deferred);
      delayed = text != nullptr;
    }
    if (!text) continue;

    SquirrelObject container = handlers, fn;
    if (text[0] == ':' && text[1] == ':')
    {
      // Root functions are for the launcher's own markup, never for text a script composed.
      if (!allow_root) throw_fmt("Handler '%s' of the root table is refused in markup from text", text);
      const char *name = text + 2;
      container = SquirrelVM::GetRootTable();
      if (const char *dot = strchr(name, '.'))
      {
        String table(name, int(dot - name));
        container = container.GetValue(table.str());
        name = dot + 1;
      }
      if (container.GetType() == OT_TABLE || container.GetType() == OT_INSTANCE || container.GetType() == OT_CLASS)
        fn = container.GetValue(name);
    }
    else
      fn = container.GetValue(text);
    if (fn.IsNull()) throw_fmt("Missing function '%s'", text);

    EventHandler *h = new EventHandler;
    h->obj = obj;
    h->func = SqPlus::SquirrelFunction<void>(SquirrelVM::GetVMPtr(), container, fn);
    h->delayed = delayed;
    h->funcName = text;
    out.push_back(h);
    out_events.push_back(ev);
  }
  for (Object *c : obj->child) collectEventHandlersImpl(c, handlers, ids, allow_root, out, out_events);
  if (scene)
    if (Object *clone = scene->getClonedObject(obj, 0))
      collectEventHandlersImpl(clone, handlers, ids, allow_root, out, out_events);
}

bool ScriptedGuiScene::onGuiEvent(int event_id, Object *obj, void *data, zagui::InitializerType initiator)
{
  // Events the groups do not cover (ids named after the last binding, or none) call nothing.
  if (event_id < 0 || event_id >= handlerGroups.size()) return false;

  if (soundPlayer && initiator == zagui::INITIALIZER_INPUT && obj)
  {
    const int snd = getSoundPropId(event_id);
    const char *name = snd >= 0 ? obj->finalProps.getProp(snd) : nullptr;
    if (name && *name) soundPlayer->play(name);
  }

  const char *param = "";
  if (event_id == zagui::EVENT_LINK_CLICK || event_id == zagui::EVENT_LINK_RCLICK)
    param = data ? (const char *)data : "";
  else
  {
    if (event_id == zagui::EVENT_DBL_CLICK && obj && obj->stProps.testBits(zagui::ObjStProps::BIT_DISABLED)) return false;
    if (event_id == zagui::EVENT_R_CLICK && data && !*(const char *)data) return false;
  }

  EventHandlerGroup &g = handlerGroups[event_id];
  for (int i = 0; i < g.size(); i++)
  {
    EventHandler *h = g[i];
    if (h->obj != obj) continue;
    if (h->delayed)
      delayedActions.push_back(h->func);
    else
    {
      // The call may unbind the record: its function is on the stack before
      // the call and only the name is read after it, so the name is copied.
      char name[256];
      strncpy(name, h->funcName.str(), sizeof(name) - 1);
      name[sizeof(name) - 1] = 0;
      callHandlerFunc(h->func, obj, initiator, param, name);
    }
    break;
  }
  return false;
}

void ScriptedGuiScene::cloneObjectEventHandlers(Object *clone, Object *source)
{
  for (EventHandlerGroup &g : handlerGroups)
    for (int i = g.size() - 1; i >= 0; i--)
      if (g[i]->obj == source)
      {
        EventHandler *h = new EventHandler(*g[i]);
        h->obj = clone;
        g.push_back(h);
      }
}

void ScriptedGuiScene::onUserDataDelete(Object *obj)
{
  if (obj && obj->userData) delete (GuiUserData *)obj->userData;
}

// Our own closeScene, or someone else (zagui::shutdown) deleting the scene:
// either way it is not deleted again, and no handler keeps its objects.
void ScriptedGuiScene::onSceneDestroyed(ObjScene *s)
{
  if (s != scene) return;
  scene = nullptr;
  freeHandlerGroups();
}

void ScriptedGuiScene::deleteObjectsFromScene(const Tab<Object *> &objs)
{
  if (!scene) return;
  // Deleting changes the scene's lists, the one given among them.
  Tab<Object *> list(objs);
  for (int i = list.size() - 1; i >= 0; i--)
  {
    Object *o = list[i];
    if (!scene->isObjExist(o, scene->getRoot()) || !o->isValid() || !o->parent || !o->parent->isValid()) continue;
    freeEventHandlers(o);
    scene->markChanged();
    scene->delObject(o->parent, o, false);
  }
}
