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
  int getSoundPropId(int event_id) const { return soundPropIds[event_id]; }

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
  void freeEventHandlers(zagui::Object *obj);
  int getHandlerGroupCount() const { return handlerGroups.size(); }

  // --- IUserEventNotify, ICustomObjectRemover ---
  bool onGuiEvent(int event_id, zagui::Object *obj, void *data, zagui::InitializerType initiator) override;
  void cloneObjectEventHandlers(zagui::Object *clone, zagui::Object *source) override;
  void onUserDataDelete(zagui::Object *obj) override;
  void deleteObjectsFromScene(const Tab<zagui::Object *> &objs) override;

private:
  typedef Tab<SqPlus::SquirrelFunction<void>> ActionList;

  void updateStep();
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
  int32_t soundPropIds[EVENT_COUNT];
  int32_t recalcFrameNo = -1;
  int32_t strTableSize;
  bool updatesEnabled = true;
  // The object to recalculate, held weakly: its destruction cancels the request.
  zagui::ProxyObject *objToRecalc = nullptr;
  WeakRef *weakRef;
};
