// The process-wide registries of behaviours, render-element types and
// transition effects. Each kind has a case-insensitive name table whose ids
// follow the order of first addition; names keep their ids for the life of
// the table, so a behaviour registered again after unregistering gets its old
// id back. Main thread only; no locks.
#pragma once

#include <generic/zar_tab.h>

#include <stdint.h>

namespace HumanInput
{
class IGenJoystick;
struct ButtonBits;
} // namespace HumanInput

namespace zagui
{
class Object;
class ObjStProps;
class ObjDynProps;
class IRenderElem;

// What caused a GUI event.
enum InitializerType : int
{
  INITIALIZER_UNKNOWN,
  INITIALIZER_INPUT,
  INITIALIZER_INTERNAL_EVENT,
  INITIALIZER_INIT,
};
// Notification codes between objects and behaviours; their values belong to the scene.
enum BhvNotifys : int;

// Event-mask bits that the registries, the object and the scene test.
enum
{
  BHV_EV_MOUSE_LBTN = 0x1,
  BHV_EV_WHEEL = 0x8,
  BHV_EV_JOYSTICK = 0x100,
  BHV_EV_TIMER = 0x8000,
  BHV_EV_AFTER_POS = 0x10000,
  BHV_EV_ACCESS_KEYS = 0x20000,
  BHV_EV_CHILD_LAYOUT = 0x40000,
  BHV_EV_CHILD_INSERT_REMOVE = 0x80000,
  BHV_EV_CMD = 0x100000,
  BHV_EV_FLOW_ALIGN = 0x200000,
  BHV_EV_RENDER = 0x800000,
  BHV_EV_BEFORE_POS = 0x1000000,
  BHV_EV_SHORTCUT = 0x20000000,
  BHV_EV_HIT_AREA = 0x40000000,
};

// Answers of the input handlers: bit sets.
enum
{
  BHV_RES_HANDLED = 0x2,
  BHV_RES_4 = 0x4,
  BHV_RES_STOP = 0x8,
  BHV_RES_SHORTCUT_STOP = 0x100,
};
// Answers of onAttach: 0 attached; with BHV_RES_HANDLED one of these.
enum
{
  BHV_ATTACH_NOT_YET = 0x0a, // stays where it is, uncounted
  BHV_ATTACH_RETRY = 0x22,   // retried in a later frame, counted
  BHV_ATTACH_RESTART = 0x82, // the object's pending pairs go, the batch runs again
};

// Every handler does nothing by default and answers "not handled" (0), so a
// behaviour overrides only the events it takes. Attaching needs no work by
// default, so it succeeds at once.
class IEventHandler
{
public:
  virtual int mouseLBtn(Object * /*obj*/, short /*x*/, short /*y*/, bool /*release*/, int /*state*/) { return 0; }
  virtual int mouseExtBtn(Object * /*obj*/, short /*x*/, short /*y*/, int /*btn_mask*/, bool /*release*/, int /*state*/)
  {
    return 0;
  }
  virtual int mouseWheel(Object * /*obj*/, short /*x*/, short /*y*/, bool /*up*/, int /*state*/) { return 0; }
  virtual int mouseMove(Object * /*obj*/, short /*x*/, short /*y*/, int /*state*/) { return 0; }
  virtual int mouseHover(Object * /*obj*/, bool /*hover*/) { return 0; }
  virtual int kbdEvent(Object * /*obj*/, int /*event*/, int /*key*/) { return 0; }
  virtual int joystickEvent(Object * /*obj*/, HumanInput::IGenJoystick * /*joy*/, int /*btn*/, bool /*release*/,
                            const HumanInput::ButtonBits & /*buttons*/)
  {
    return 0;
  }
  virtual int onAttach(Object * /*obj*/) { return 0; }
  virtual void onDetach(Object * /*obj*/) {}
  virtual bool timerEvent(Object * /*obj*/, float /*dt*/) { return false; }
  // 10: handled, stop offering it further up.
  virtual int notifyEvent(Object * /*obj*/, BhvNotifys /*what*/, Object * /*from*/, InitializerType /*init*/) { return 0; }
  // Bit 0x2 of the answer: consumed.
  virtual int receiveEvent(Object * /*obj*/, int /*event*/, Object * /*from*/, void * /*data*/, InitializerType /*init*/)
  {
    return 0;
  }
  virtual void afterRecalc(Object * /*obj*/, int /*reason*/) {}
  virtual int onAccessKey(Object * /*obj*/, bool /*down*/) { return 0; }
  virtual int processAccessKeys(Object * /*obj*/, int /*combo*/, bool /*pressed*/) { return 0; }
  virtual void clearHotKeys(Object * /*obj*/) {}
  virtual void regHotKeys(Object * /*obj*/) {}
  virtual int processShortcut(Object * /*obj*/, int /*combo*/, bool /*pressed*/) { return 0; }
  // 1: the behaviour made the change itself.
  virtual int onInsert(Object * /*obj*/, Object * /*child*/, int /*pos*/) { return 0; }
  virtual int onRemove(Object * /*obj*/, int /*index*/) { return 0; }
  virtual bool onCmd(Object * /*obj*/, int /*cmd*/, int /*value_type*/, void * /*data*/) { return false; }
  // true: the behaviour drew the object and its subtree.
  virtual bool render(Object * /*obj*/, int /*alpha*/, Tab<Object *> & /*popups*/) { return false; }
  // flags: 0x10000000 the focus arrives, 0x8000000 it leaves; 10 stops the notification.
  virtual int onFocus(Object * /*obj*/, Object * /*other*/, int /*flags*/) { return 0; }
  virtual void onCssApplied(Object * /*obj*/) {}

protected:
  ~IEventHandler() = default;
};

// A behaviour: a static singleton shared by every object that uses it.
class IBehaviour : public IEventHandler
{
public:
  // Whether the behaviour may be registered; sets its id and mask.
  virtual bool init() = 0;

  // Takes the name's id unless a registered behaviour already holds it.
  bool setBehaviourId(const char *name);
  static int addBhvNameId(const char *name);
  static int getBhvNameId(const char *name);
  const char *getBhvNameSlow() const;

  // ORs this behaviour's mask into the object's bhvCommonMask.
  void setEvents(Object *obj);
  // Adds bits to this behaviour's mask (a first timer bit puts the pair on the
  // scene's timer list) and ORs the mask into the object's.
  void setEvents(Object *obj, uint32_t bits);
  // Clears bits in this behaviour's mask and recomputes the object's.
  void delEvents(Object *obj, uint32_t bits);

  uint32_t events = 0;
  int id = -1;
  // Set by a class whose mask never changes and whose code writes what the
  // layout reads only through the tracked paths: while its mask holds no
  // timer, command or layout hook bits, its objects' stored layout results
  // may be reused.
  bool layoutReuseSafe = false;
  // Set by a class whose layoutHooksIdle answer, helpers and origins
  // included, changes only through writes that invalidate the object's
  // layout or with the object's element and its box: the pass may keep an
  // idle answer until then instead of asking each time.
  bool layoutIdleTracked = false;

  // An object the layout may lay out again from a behaviour's hooks besides
  // its children, and the origin the hook places it at.
  struct LayoutHelper
  {
    Object *obj;
    int originX, originY;
  };
  // For a class with layout hooks, commands or a timer, called only in the
  // layout pass: -1 unless the hooks, for obj as it stands, would do no more
  // than lay out again the helpers they put in `out` (at most max; the
  // count is the answer), the command answers the pass reads stay what they
  // were while no write clears the marks, and the class writes what the
  // layout reads only through the tracked paths. Such an object may then be
  // reused as one of inert behaviours, its helpers checked like its
  // children; its timer is queued all the same.
  virtual int layoutHooksIdle(Object * /*obj*/, LayoutHelper * /*out*/, int /*max*/) const { return -1; }

protected:
  ~IBehaviour() = default;
};

bool register_gui_behaviour(IBehaviour *bhv);
bool unregister_gui_behaviour(IBehaviour *bhv);
IBehaviour *get_gui_behaviour(int id);
// The id of a registered name; logs "can't find bhv: <%s>" and gives -1 otherwise.
int get_gui_behaviour_id(const char *name);
int get_gui_behaviour_count();
void shutdown_gui_behaviours();

class IRenderElemFactory
{
public:
  virtual void init() = 0;
  virtual IRenderElem *createElem(int type_id) = 0;

  static int addReNameId(const char *name);
  static int getReNameId(const char *name);
  static const char *getReNameSlow(int type_id);

protected:
  ~IRenderElemFactory() = default;
};

void add_rendelem_creator_factory(IRenderElemFactory *factory);
// The type id of a name (null: "root"); an unknown name is fatal, then "root".
int get_gui_rendelem_type(const char *name);
IRenderElem *create_gui_rendelem(int type_id);
void shutdown_gui_rendelem_factories();
// Changes whenever a type name is added or the names are dropped: a type id
// found for a name stays right while the stamp stays.
int get_gui_rendelem_names_stamp();

// A transition effect: a stateless singleton whose per-object state lives in
// the object's numeric properties. `start` answers EFFECT_START_*, `act` 0 to
// go on or an EFFECT_STOP_* reason to end, `saveTo` whether a copy of the
// object can continue the effect.
class IEffectEventHandler
{
public:
  enum
  {
    EFFECT_START_OK = 0,
    EFFECT_START_AGAIN = 1,
    EFFECT_START_DROP = 2,
  };
  enum
  {
    EFFECT_STOP_RESET = 1,
    EFFECT_STOP_INTERRUPT = 2,
    EFFECT_STOP_FINISH = 3,
  };

  virtual int start(Object *obj, bool again) = 0;
  virtual int act(Object *obj, int full_time, int delta_time) = 0;
  virtual void stop(Object *obj, int reason) = 0;
  virtual bool init() = 0;
  virtual bool saveTo(Object *src, ObjStProps &st, ObjDynProps &dyn) = 0;

protected:
  ~IEffectEventHandler() = default;
};

class IEffect : public IEffectEventHandler
{
public:
  // Adds the name and takes its id; false when the name is already known.
  bool setEffectId(const char *name);
  static int addEffectNameId(const char *name);
  static int getEffectNameId(const char *name);
  const char *getEffectNameSlow() const;

  int id = -1;
  // The effect holds resources beyond the object's properties: an object
  // that leaves the scene while it runs is interrupted first.
  bool stopOnRemove = false;

protected:
  ~IEffect() = default;
};

bool register_gui_effect(IEffect *effect);
IEffect *get_gui_effect(int id);
// The id of a name; -1 for an unknown one (logged unless it is "none").
int get_gui_effect_id(const char *name);
int get_gui_effect_count();
void shutdown_gui_effects();
} // namespace zagui
