// ScriptedGuiScene: a GUI scene that scripts own and drive. It owns at most
// one zagui::ObjScene at a time and is that scene's event sink, object
// remover and owner; it keeps the script handlers bound to the scene's
// objects and the script actions queued for later frames:
//   delayed actions    run at the next act, whatever else happens;
//   suspended actions  held until a flush is requested, then run at the next act;
//   one recalculation  an object marked changed at the next frame.
// Its owner calls act once per frame. Main thread only.
//
// Script values never point at the object itself but at its WeakRef, which
// outlives it: a call through a value of a destroyed scripted scene is the
// script error "attempt to use deleted gui scene!".
#pragma once

#include <generic/zar_tab.h>
#include <sqplus/squirrelFunction.h>
#include <sqplus/squirrelObject.h>
#include <util/str.h>

class DataBlock;
#include <zaGUI/objScene.h>

#include <stdint.h>

namespace zagui
{
struct ProxyObject;
}

class ScriptedGuiScene final : public zagui::ObjScene::IUserEventNotify, public zagui::ObjScene::ICustomObjectRemover
{
public:
  static constexpr int EVENT_COUNT = 27;
  static constexpr uint32_t MAGIC = 'Z' | ('S' << 8) | ('C' << 16) | ((uint32_t)'N' << 24);
  static constexpr uint32_t DEAD_MAGIC = 0x0DE1E7EDu;

  class ISoundPlayer
  {
  public:
    virtual void play(const char *name) = 0;

  protected:
    ~ISoundPlayer() = default;
  };

  // The property ids of one event's handlers: on_<event> (immediate) and
  // _on_<event> (deferred); -1 where no markup or style named the property.
  struct PropId
  {
    int immediate = -1, deferred = -1;
  };

  // One bound script handler of an object's event property.
  struct EventHandler
  {
    zagui::Object *obj = nullptr;
    SqPlus::SquirrelFunction<void> func;
    bool delayed = false;
    String funcName;
  };
  typedef Tab<EventHandler *> EventHandlerGroup;

  // What script values hold: the scene while it lives, null afterwards.
  struct WeakRef
  {
    ScriptedGuiScene *scene;
    int refCount;
    // Release hook of a script value holding the reference.
    static SQInteger onRelease(SQUserPointer p, SQInteger size);
    void addRef() { refCount++; }
    void delRef();
  };

  explicit ScriptedGuiScene(int str_table_size);
  ~ScriptedGuiScene();
  ScriptedGuiScene(const ScriptedGuiScene &) = delete;
  ScriptedGuiScene &operator=(const ScriptedGuiScene &) = delete;

  // Throws SquirrelError "attempt to use deleted gui scene!" unless alive.
  void checkAlive() const;
  bool isAlive() const { return sceneMagic == MAGIC; }
  WeakRef *getWeakRef() const { return weakRef; }

  void allocScene();
  void closeScene();
  void act(float dt);

  void setErrorHandler(zagui::ObjScene::IErrorHandler *h);
  void setInputCallback(zagui::ObjScene::IInputCallback *cb);
  void setSoundPlayer(ISoundPlayer *p) { soundPlayer = p; }
  ISoundPlayer *getSoundPlayer() const { return soundPlayer; }

  void setUpdatesEnabled(bool enable, bool apply_now);
  bool getUpdatesEnabled() const { return updatesEnabled; }
  void applyPendingChanges(bool force);

  // The object below the root whose "id" is `id` (any letter case); the
  // root for null or "". Throws SquirrelError when nothing has that id;
  // null without a scene.
  zagui::Object *getObjectById(const char *id);
  void playSound(const char *name);

  zagui::ObjScene *getScene() const { return scene; }
  int getStrTableSize() const { return strTableSize; }
  int getSoundPropId(int event_id) const { return event_id >= 0 && event_id < soundPropIds.size() ? soundPropIds[event_id] : -1; }

  // --- script actions ---
  // Throws SquirrelError unless self is set and func is a script closure.
  void performDelayed(SquirrelObject self, SquirrelObject func);
  void performSuspended(SquirrelObject self, SquirrelObject func);
  void clearDelayed();
  void flushSuspendedActions();
  void recalcOnNextFrame(zagui::Object *obj);
  int getDelayedCount() const { return delayedActions.size(); }
  int getSuspendedCount() const { return suspendedActions.size(); }
  bool isFlushRequested() const { return needFlushSuspended; }
  // The frame of the pending recalculation, -1 for none.
  int getRecalcFrameNo() const { return recalcFrameNo; }

  // Calls func on its environment with up to three arguments after `this`
  // (object, cause, text), as many as the function declares.
  void callHandlerFunc(SqPlus::SquirrelFunction<void> &func, zagui::Object *obj, zagui::InitializerType initiator,
                       const char *param, const char *func_name);

  // --- handlers ---
  // Binds the on_<event> and _on_<event> properties of obj's subtree (and of
  // the objects its behaviours clone) to functions of the table `handlers`;
  // null binds nothing. "::f" and "::t.f" name functions of the root table
  // and its member tables, and are accepted only with allow_root (markup read
  // from the launcher's images); otherwise they are a script error. Nothing is bound when a
  // name cannot be resolved: SquirrelError "Missing function '%s'".
  void collectEventHandlers(zagui::Object *obj, SquirrelObject &handlers, bool allow_root = false);
  void freeEventHandlers(zagui::Object *obj);
  int getHandlerGroupCount() const { return handlerGroups.size(); }
  // The bound records of one event, in binding order.
  const EventHandlerGroup *getHandlerGroup(int event_id) const
  {
    return event_id >= 0 && event_id < handlerGroups.size() ? &handlerGroups[event_id] : nullptr;
  }

  // --- content ---
  // Each of these brings the changed scene up to date as applyPendingChanges(true)
  // does, then binds the new objects' handlers. Unreadable markup and bad
  // arguments are SquirrelError, thrown before anything changed.
  bool loadSceneFromDataBlock(const DataBlock &blk, SquirrelObject handlers, bool allow_root = false);
  void loadScene(const char *markup_fn, SquirrelObject handlers);
  void loadSceneFromText(const char *text, int size, SquirrelObject handlers);
  void replaceContent(zagui::Object *obj, const DataBlock &blk, SquirrelObject handlers, bool allow_root = false);
  void replaceContent(zagui::Object *obj, const char *text, int size, SquirrelObject handlers);
  void replaceContent(zagui::Object *obj, const char *markup_fn, SquirrelObject handlers);
  // Adds the children of markup text after (prepend: before) obj's own; with
  // handlers set, only the new children are bound.
  void addContentFromText(zagui::Object *obj, const char *text, bool prepend, SquirrelObject *handlers);
  zagui::Object *createElement(zagui::Object *parent, const char *tag, SquirrelObject handlers);
  zagui::Object *createElementByObject(zagui::Object *parent, const char *markup_fn, const char *tag, SquirrelObject handlers);
  zagui::Object *loadModal(const char *insert_in_id, const char *markup_fn, const char *tag, SquirrelObject handlers);
  void destroyElement(zagui::Object *obj);

  // The folder of scene templates ("" the current one); templates are
  // looked up only inside it.
  static void setTemplateFolder(const char *folder);
  static const char *getTemplateFolder();
  // The whole content (zero bytes kept) of the template file <name>.tpl under the template
  // folder. Names that are absolute or hold "..", ":" or "\\" are refused;
  // false for those and for a file that cannot be read (err says why).
  static bool readSceneTemplate(const char *name, Tab<char> &out, String &err);

  // Registers the constants, the class "ScriptedGuiScene" and the scene's
  // root functions into the current machine; after register_zagui_script_classes.
  static void register_script_class();

  // --- IUserEventNotify, ICustomObjectRemover ---
  bool onGuiEvent(int event_id, zagui::Object *obj, void *data, zagui::InitializerType initiator) override;
  void cloneObjectEventHandlers(zagui::Object *clone, zagui::Object *source) override;
  void onUserDataDelete(zagui::Object *obj) override;
  void onSceneDestroyed(zagui::ObjScene *s) override;
  void deleteObjectsFromScene(const Tab<zagui::Object *> &objs) override;

private:
  typedef Tab<SqPlus::SquirrelFunction<void>> ActionList;

  // Styles and layout of s, a second pass when they changed it and its updates stay enabled.
  static void updateStep(zagui::ObjScene *s);
  // Handler and sound groups for every event id the event table has now (at least 27).
  void ensureEventGroups();
  void collectEventHandlersImpl(zagui::Object *obj, SquirrelObject &handlers, const Tab<PropId> &ids, bool allow_root,
                                Tab<EventHandler *> &out, Tab<int> &out_events);
  void bindNew(zagui::Object *obj, SquirrelObject *handlers, bool allow_root);
  void afterContentChange(zagui::ObjScene *s);
  void runActions(ActionList &list, bool reread_count, const char *name);
  void freeHandlerGroups();
  void setRecalcHandle(zagui::ProxyObject *h);

  uint32_t sceneMagic;
  bool needFlushSuspended = false;
  Tab<EventHandlerGroup> handlerGroups;
  ActionList delayedActions;
  ActionList *runningDelayedActions = nullptr;
  ActionList suspendedActions;
  zagui::ObjScene *scene = nullptr;
  zagui::ObjScene::IErrorHandler *errorHandler = nullptr;
  zagui::ObjScene::IInputCallback *inputCallback = nullptr;
  ISoundPlayer *soundPlayer = nullptr;
  Tab<int32_t> soundPropIds;
  int32_t recalcFrameNo = -1;
  int32_t strTableSize;
  bool updatesEnabled = true;
  // The object to recalculate, held weakly: its destruction cancels the request.
  zagui::ProxyObject *objToRecalc = nullptr;
  WeakRef *weakRef;
};
