// zagui::ObjScene: the GUI scene. It owns one object tree and everything
// that drives it: the string pool shared by every property set of the tree,
// the style rules and constants, the size calculator, focus, hover, drag and
// modal state, behaviour timers and pending attachments, the effect-object
// list, the thread-safe input queue and the host's callback interfaces.
//
// Per frame the host calls act, beforeRender and render, in this order, on
// the main thread; input drivers only write records into the queue
// (onMouseEvent, onKbdEvent, onJoystickBtnEvent), which act drains.
//
// Sources: scene/objScene.cpp (construction, string pool, destruction, style
// index), scene/sceneFramePasses.cpp, scene/sceneInputQueue.cpp,
// scene/inputDispatch.cpp, scene/sceneTreeOps.cpp,
// scene/sceneBehAttach.cpp, scene/sceneEffects.cpp, scene/objFocus.cpp,
// core/mousePointer.cpp, core/shortcuts.cpp, core/joystickKeys.cpp,
// scene/keyRoutes.cpp, core/objectPool.cpp.
#pragma once

#include <generic/zar_genSlice.h>
#include <generic/zar_tab.h>
#include <math/point2.h>
#include <osApiWrappers/critSec.h>
#include <util/zarvoSafeArg.h>
#include <zaGUI/accessKey.h>
#include <zaGUI/objectPool.h>

#include <atomic>
#include <stdint.h>
#include <wchar.h>

class DataBlock;
class ThreadSafeMsgIo;
class ScriptedGuiScene;

namespace zagui
{
class Object;
class IBehaviour;
class CssEntry;
struct CssConst;
class Calculator;
class StringHashTable;
class ObjDynProps;
class EffectsMgr;
class ToolTip;
class MousePointer;
struct ObjBehaviourPair;
enum InitializerType : int;

// The kinds of input records and of the host's input callbacks.
enum InputEvent : int
{
  INPUT_MOUSE_MOVE = 0,
  INPUT_MOUSE_PRESS = 1,
  INPUT_MOUSE_RELEASE = 2,
  INPUT_MOUSE_WHEEL = 3,
  INPUT_KEY_PRESS = 4,
  INPUT_KEY_RELEASE = 5,
  INPUT_MOUSE_DBL_RELEASE = 6,
  INPUT_MOUSE_DBL_PRESS = 7,
  INPUT_JOY_RELEASE = 8,
  INPUT_JOY_PRESS = 9,
  INPUT_DEF_JOY_RELEASE = 10,
  INPUT_DEF_JOY_PRESS = 11,
};

class ObjScene
{
public:
  enum MessageType
  {
    MSG_NOTE = 0,
    MSG_WARNING = 1,
    MSG_ERROR = 2,
    MSG_FATAL = 3,
  };

  // --- host interfaces (no virtual destructors: the host owns them) ---
  class IUserEventNotify
  {
  public:
    virtual bool onGuiEvent(int event_id, Object *obj, void *data, InitializerType init) = 0;
    virtual void onAttachBehaviour(Object * /*obj*/, IBehaviour * /*bhv*/) {}
    virtual void cloneObjectEventHandlers(Object *clone, Object *source) = 0;
    virtual void onUserDataDelete(Object *obj) = 0;
    // The scene is gone, by whoever deleted it (zagui::shutdown deletes every scene).
    virtual void onSceneDestroyed(ObjScene * /*scene*/) {}

  protected:
    ~IUserEventNotify() = default;
  };
  class IFileNotify
  {
  public:
    virtual void onFileLoaded(const char *file_name) = 0;

  protected:
    ~IFileNotify() = default;
  };
  class IErrorHandler
  {
  public:
    virtual void onMessage(const char *text, MessageType type) = 0;

  protected:
    ~IErrorHandler() = default;
  };
  // Input that no object consumed, or that could not be queued.
  class IInputCallback
  {
  public:
    virtual void onMouseCallback(InputEvent event, int button, short x, short y, int button_state) = 0;
    virtual void onKbdCallback(InputEvent event, int key, int modifiers, wchar_t ch) = 0;
    virtual void onJoystickCallback(HumanInput::IGenJoystick *joy, int joy_n, int event, int button,
                                    const HumanInput::ButtonBits &buttons, bool default_joy) = 0;

  protected:
    ~IInputCallback() = default;
  };
  // Takes over the delayed deletions at the end of act.
  class ICustomObjectRemover
  {
  public:
    virtual void deleteObjectsFromScene(const Tab<Object *> &objects) = 0;

  protected:
    ~ICustomObjectRemover() = default;
  };

  using ObjBehaviourPair = zagui::ObjBehaviourPair;

  // Parses an object's own `style` text into its inline style properties.
  class IInlineStyleParser
  {
  public:
    virtual void parseInlineStyle(Object *obj, const char *style, ObjDynProps &out) = 0;

  protected:
    ~IInlineStyleParser() = default;
  };
  // Parses a selector into the conditions of a rule.
  class ISelectorParser
  {
  public:
    virtual void parseCssCond(const char *selector, CssEntry &rule) = 0;

  protected:
    ~ISelectorParser() = default;
  };

  // A behaviour with a timer; a null bhv is skipped.
  struct TimerEntry
  {
    Object *obj;
    IBehaviour *bhv;
    bool done;
  };
  // A 2D view transform: x' = m00 x + m01 y + m02, y' = m10 x + m11 y + m12.
  struct ViewTm
  {
    float m[2][3];
  };

  // The newest mouse move not yet queued.
  struct PendingMouseMove
  {
    bool pending = false;
    int16_t x = 0, y = 0;
    int32_t buttonState = 0;
    void flush(ThreadSafeMsgIo *msg_line);
  };

  // Key repeat with acceleration (created only when the settings enable it).
  struct KeyRepeater
  {
    enum
    {
      KIND_KBD = 1,
      KIND_JOY = 2
    };
    enum
    {
      F_REPEATING = 0x1,
      F_REPEAT_KBD = 0x2,
      F_REPEAT_JOY = 0x4
    };
    int kind;
    int code;
    int key;
    HumanInput::IGenJoystick *joy;
    uint8_t flags;
    uint8_t phase; // 0 initial delay, 1 repeating, 2 accelerating, 3 final rate
    float elapsed;
    float repeatInterval;
    float repeatDelay;
    bool sleeping;
    float accelDelay;
    float finalInterval;
    float buildUpTime;
    float accelElapsed;
    ObjScene *scene;

    void stop()
    {
      flags &= ~F_REPEATING;
      phase = 0;
    }
  };

  // Flag bits of the scene.
  enum
  {
    FLAG_CHANGED = 0x01,
    FLAG_UPDATES_ENABLED = 0x02,
    FLAG_RESEND_MOVE = 0x08,
    FLAG_ACTIVE = 0x10,
    FLAG_IN_ACT = 0x20,
  };

  // The input queue's ring size in bytes.
  static constexpr int MSG_LINE_SIZE = 16384;

  // Builds an empty scene (no root) from an optional settings block;
  // str_table_size is the byte size asked for the string pool.
  ObjScene(const DataBlock *settings, int str_table_size);
  ~ObjScene();
  ObjScene(const ObjScene &) = delete;
  ObjScene &operator=(const ObjScene &) = delete;

  // The library's lock: live scenes, property names, deleted ids, interning,
  // shortcut groups.
  static WinCritSec critSec;
  // Copied into each new scene's mouseClickCanChangeFocus.
  static bool defaultMouseClickCanChangeFocus;
  // The clock of double-click timing, milliseconds (get_time_msec); null
  // restores it. For tests and replays.
  static void setTimeSource(int (*msec)());

  // --- string pool ---
  StringHashTable *getStrTable() const { return strTable; }
  int getStrTableSize() const { return strTableSize; }
  int getMaxStrTableUsed() const { return maxStrTableUsed; }
  int getMaxUsefulStrTableUsed() const { return maxUsefulStrTableUsed; }
  // Text capacity of a pool block asked for with `size` bytes: the block is
  // (size + 15) rounded down to 8, less its 8-byte header.
  static int strPoolCapacity(int size) { return ((size + 15) & ~7) - 8; }
  // Rebuilds the pool from the texts in use, growing it when req_size is not 0.
  void regatherStrTable(int req_size);

  // --- objects and tree (scene/sceneTreeOps.cpp) ---
  Object *createObject(Object *parent, int line_n, int col_n);
  // A fresh root object tagged "root" with a base render element over the
  // root rectangle (the previous tree, tooltip and effects manager go).
  void createEmptyScene();
  void addNewLine(Object *obj, int line);
  Object *getRoot() const { return root; }
  IPoint2 getRootSize() const;
  IPoint2 getRootPos() const;

  void addObject(Object *parent, Object *obj, int pos);
  void insObject(Object *parent, Object *obj, Object *after);
  bool delObject(Object *parent, int index);
  bool delObject(Object *parent, Object *obj, bool immediately);
  bool delObjectChilds(Object *obj);
  bool delObjectDelayed(Object *obj);
  const Tab<Object *> &getDelayedDelObjs() const { return delayedDelObjs; }
  bool moveObjectTo(Object *obj, Object *new_parent, int pos);
  Object *cloneObject(Object *src, Object *parent, unsigned flags);
  int getObjInd(Object *parent, Object *obj) const;
  int getChildrenCount(Object *obj) const;
  Object *getChild(Object *obj, int index) const;
  Object *getClonedObject(Object *obj, int index) const;
  // A free-standing object owned by the scene's object pool.
  Object *createPooledObject();
  ObjectPool objectPool;

  enum
  {
    CLONE_PROPS = 0x01,
    CLONE_ST_PROPS = 0x02,
    CLONE_EFFECT = 0x04,
    CLONE_CHILDREN = 0x08,
    CLONE_EVENT_HANDLERS = 0x10,
  };

  // References that the scene drops for an object that leaves.
  void removeObjDependences(Object *obj, bool remove_from_effects);
  void childPrepareForDel(Object *obj, bool remove_from_effects);

  // --- behaviour attachment (scene/sceneBehAttach.cpp) ---
  // The union of all onAttach results; `attached` is set when one attached.
  int runBehAttach(Tab<ObjBehaviourPair> &list, bool &attached);
  void reportBehaviourAttachError(Tab<ObjBehaviourPair> &list, int index);
  void clrAttachBehObj(Object *obj);
  void resetBehaviours(Object *obj);
  void removeObjBehaviourDependences(Object *obj, IBehaviour *bhv);
  void removeBehaviourDependences(IBehaviour *bhv);
  const Tab<ObjBehaviourPair> &getBehAttachQueue() const { return behAttachQueue; }

  // --- timers and drawn objects ---
  void addTimer(Object *obj, IBehaviour *bhv);
  const Tab<TimerEntry> &getTimers() const { return timerList; }
  // False when no entry for obj was added since the list was last emptied,
  // so a pass need not search the list for it.
  bool mayListTimerOf(const Object *obj) const;
  void addRendObj(Object *obj);
  void removeRendObj(Object *obj);
  void clearRendObjs() { inputObjs.clear(); }
  const Tab<Object *> &getRendObjs() const { return inputObjs; }
  const Tab<Object *> &getPopups() const { return popups; }

  // The size and position expressions of this scene.
  Calculator *getCalculator() const { return calculator; }

  // Behaviours drop their key states, or register their hot keys again
  // (core/objectPool.cpp).
  void clearDevices();
  void resetHotkeys();

  // --- focus, tab order, enable and modal (scene/objFocus.cpp) ---
  // Disabled by itself (BIT_DISABLED) or through a parent (BIT_PARENT_DISABLED);
  // a disabled object gets the cancel event and loses focus and hover bits.
  void setEnable(Object *obj, bool enable, bool through_parent);
  void setEnableChild(Object *obj, bool enable);
  Object *getFocused() const { return focusedObj; }
  // send_event: the host hears set_focus; false marks a focus set by a click.
  // Objects under a modal (modalDisableCount > 0) never take the focus.
  void selectTrg(Object *obj, bool send_event, bool with_effect);
  // Tells obj's behaviours it loses the focus and clears its bit; the focus stays.
  bool unselectTrg(Object *obj);
  void notifyBhvOnFocus(Object *obj, bool leaves);
  // The next object in tab order from obj, or null.
  Object *findNextElem(bool backward, Object *obj, bool skip_children);
  // To the next tab stop, at most 1000 steps.
  void selectNextTrg(bool backward);
  int selectNextTrgWithShortcut(bool backward);
  bool isObjHovered(Object *obj) const;
  // Windows (BIT_APP_WINDOW) from obj up go to the top of their parents.
  void bringWindow(Object *obj);
  // The modal's parent and its siblings' subtrees take no input until
  // delModal, which gives the focus back to what had it before.
  void doModal(Object *modal, Object *focus);
  void delModal(Object *modal);
  // Builds a modal from the markup block `name` under insert_in and opens it
  // without moving the focus; null when the block did not load.
  Object *loadModal(const DataBlock &blk, const char *name, Object *insert_in);
  void setDragElem(Object *obj);
  void updateTooltipForObj(Object *obj);
  // Event 30 to obj and its ancestors; a consuming answer stops it unless to_all.
  void hidePopupForObj(Object *obj, InitializerType init, bool to_all);

  // --- hover, capture, pointer ---
  Object *getCapture() const { return inputTarget; }
  void setCapture(Object *obj) { inputTarget = obj; }
  Object *getCaptureRequest() const { return captureRequest; }
  void setCaptureRequest(Object *obj) { captureRequest = obj; }
  // Behaviours asked for a capture while handling: it takes effect now.
  void commitCaptureRequest() { inputTarget = captureRequest; }
  Object *getHovered() const { return hoverObj; }
  // The hover object through the hover chain bits of it and its ancestors.
  void setHoverObject(Object *obj);

  // --- cursor (core/mousePointer.cpp); without a pointer these do nothing ---
  // Creates the pointer on first use; the number of cursor names.
  int loadCursorData(const DataBlock *blk);
  void setCursorSizeMul(float mul);
  // A null name chooses "normal"; whether the cursor changed.
  bool setCursor(const char *name, bool force);
  bool setCursor(int index, bool force);
  void showCursor(bool show);
  bool isShowCursor() const;
  // The tooltip, then the pointer; only while active. Records the
  // process-wide last positions.
  void renderCursor(const IPoint2 &pos);
  void renderCursor(int x, int y) { renderCursor(IPoint2{x, y}); }
  static IPoint2 getLastCursorPos();
  // The last position less the origin of the root of the scene that drew it.
  static IPoint2 getLastCursorPosRC();
  // The scale of picture tiles, nine-part borders and frame lines, in (0.1, 10).
  static void setPatternSizeMul(float mul);
  MousePointer *mousePointer = nullptr;
  void hideTooltipForObj(Object *obj);
  // Null until the style sheets are loaded.
  ToolTip *getTooltip() const { return tooltip; }
  int16_t getDragStartLen() const { return dragStartLen; }

  // --- state ---
  void markChanged();
  bool isChanged() const { return flags & FLAG_CHANGED; }
  void clearChanged() { flags &= ~FLAG_CHANGED; }
  void onFirstMarkChanged() {}
  uint8_t getFlags() const { return flags; }
  // The owner's update policy (a scripted scene); the scene itself only keeps the bit.
  void setUpdatesEnabledFlag(bool on) { flags = on ? (flags | FLAG_UPDATES_ENABLED) : (flags & ~FLAG_UPDATES_ENABLED); }
  void requestMoveResend() { flags |= FLAG_RESEND_MOVE; }
  bool isActive() const { return flags & FLAG_ACTIVE; }
  // Stops taking input and rendering; a running key repeat stops.
  void hide();
  const KeyRepeater *getKeyRepeater() const { return keyRepeater; }
  uint16_t getDoubleClickTime() const { return doubleClickTime; }
  bool isInputBlocked() const { return inputBlockCount != 0; }

  // --- detached content and input blocking (scene/objDetached.cpp) ---
  // Sets or clears the detached state bit of an object of this scene (other
  // objects are ignored); the frame passes leave a detached subtree alone.
  void markObjectDetached(Object *obj, bool detached);
  // Loads markup into obj, or applies styles and layout to it, as a job of
  // the scene's "zagui_async" job manager (async) or at once. The job id (from
  // 1), or -1 when run at once or when the manager refused the job.
  int loadSceneDetached(Object *obj, const DataBlock &blk, bool async);
  int applyPendingChangesForDetached(Object *obj, bool async);
  // The largest id of a finished job; its effects are visible once it is read.
  int getLastDoneAsyncJob() const { return lastDoneAsyncJob.load(std::memory_order_acquire); }
  // Counted: input stays blocked until every block is undone; the cursor
  // shown while blocked is the given one (null keeps the current one).
  void blockSceneInput(const char *cursor);
  void unblockSceneInput();
  // Waits, serving the jobs' pool rebuilds, until no job of this scene works
  // on obj's subtree or on a subtree that holds obj (null: until none runs).
  // Nothing from the job's own thread.
  void waitDetachedJobs(Object *obj);

  // The lock that detached jobs hold while they run. The frame passes and
  // the changes of rules and constants take it too: jobs share the string
  // pool, the rules, the calculator and the counters with them. The main
  // thread serves the jobs' pool rebuilds while it waits for it.
  class DetachedJobLock
  {
  public:
    DetachedJobLock();
    ~DetachedJobLock();
    DetachedJobLock(const DetachedJobLock &) = delete;
    DetachedJobLock &operator=(const DetachedJobLock &) = delete;
  };

  // --- frame passes (scene/sceneFramePasses.cpp) ---
  void act(float dt);
  // The act time summed since the scene was made: the one running clock
  // that synchronised animations share.
  double getAnimClock() const { return animClock; }
  // Style passes while the scene is marked changed (at most four), then layout.
  void beforeRender();
  void recalc();
  // Whether a layout pass may reuse what the last one left for subtrees that
  // nothing changed since (on by default; off, every pass lays out the whole tree).
  void setLayoutReuse(bool on) { layoutReuse = on; }
  bool getLayoutReuse() const { return layoutReuse; }
  // Inside recalc(), and whether this pass may reuse stored results.
  bool inLayoutPass() const { return layoutPassDepth > 0; }
  bool layoutMayReuse() const { return layoutPassReuse; }
  // How many object passes handed back stored results, since the scene was made.
  uint32_t getLayoutReuseCount() const { return layoutReuseCount; }
  void countLayoutReuse() { layoutReuseCount++; }
  // Objects whose layout inputs changed since the last pass (layout/objLayout.cpp).
  void noteLayoutChange(Object *obj, bool main_thread);
  void forgetLayoutChange(Object *obj);
  void render();
  // Whether render() now could draw other than it drew last: a change was
  // marked, the scene was shown or hidden, a drawing change was noted
  // (note_draw_change), or the cursor the host draws (null: none) or the
  // tooltip moved. The host may keep its last frame while this is false.
  bool hasChangesToDraw(const IPoint2 *cursor) const;
  // Saves the renderer's current transform; returns its index (curViewTm).
  int pushViewTm();
  int getCurViewTmIdx() const { return curViewTm; }
  void setCurViewTmIdx(int idx) { curViewTm = idx; }
  // A screen point in the coordinates of saved transform idx.
  bool convertToLocal(int idx, int &x, int &y);

  // --- input queue (scene/sceneInputQueue.cpp) ---
  void onMouseEvent(InputEvent event, int button, short x, short y, int button_state);
  void onKbdEvent(InputEvent event, int key, int modifiers, wchar_t ch);
  void onJoystickBtnEvent(HumanInput::IGenJoystick *joy, InputEvent event, int button, int joy_n,
                          const HumanInput::ButtonBits &buttons);
  void clearMsgLine();

  // --- input dispatch (scene/inputDispatch.cpp); true: consumed ---
  bool mouseEventStart(short x, short y, int kind, int button, int state, bool release);
  bool mouseWheelStart(short x, short y, int state, bool up);
  bool kbdEventStart(int event, int key);
  bool joystickEventStart(HumanInput::IGenJoystick *joy, int joy_n, int button, bool release,
                          const HumanInput::ButtonBits &buttons);
  // One object's wheel offer (the second is for behaviours forwarding a
  // wheel); 0 when hidden, disabled, modal-covered or not taking wheels.
  int mouseWheelEvent(Object *obj, short x, short y, bool up, int state);
  int mouseWheelEventSendTo(Object *obj, short x, short y, bool up, int state);
  // The joystick route: obj and its ancestors.
  int joystickEvent(HumanInput::IGenJoystick *joy, int button, bool release, const HumanInput::ButtonBits &buttons, Object *obj);
  // A mouse event into a subtree (children first), one object, the input
  // list topmost first, and the behaviours of an object and its ancestors.
  // `flags` travels with the event through the objects it meets.
  int eventMouse(short x, short y, int kind, int btn_mask, int state, bool release, Object *obj, char &flags);
  int eventMouseObj(short x, short y, int kind, int btn_mask, int state, bool release, Object *obj, char &flags);
  int eventMouseEx(short x, short y, int kind, int btn_mask, int state, bool release, char &flags);
  int eventMouseEx(short x, short y, int kind, int btn_mask, int state, bool release, Object *except);
  int findInputBehObj(Object *obj, int kind, bool hit, int btn_mask, int state, bool release, char &flags, short x, short y);
  bool isObjInputTransparent(Object *obj);
  bool isObjEventTransparent(Object *obj);
  // Whether the point lies in obj (the root when null) or a shown descendant.
  bool pointInScene(short x, short y, Object *obj);
  Object *getObjUnderPos(int x, int y);
  void processTooltip(short x, short y, int kind, Object *obj);
  void removeTooltip();
  // Key repeat settings; false without a key repeater.
  bool setKeyRepeatFreq(short f);
  bool setKeyRepeatDelay(short ms);
  bool setKeyAcceleratorRepeatDelay(short ms);
  bool setKeyAcceleratorBuildUpTime(short ms);
  bool setKeyAcceleratorRepeatFinalFreq(short f);
  bool sleepKeyRepeat(bool sleep);

  // --- key model: shortcut texts (core/shortcuts.cpp), joystick state
  // (core/joystickKeys.cpp), key routes (scene/keyRoutes.cpp) ---
  // A shortcut or access-key text filed as a group of this scene's
  // combinations; the group id, -1 when no combination was good.
  int regShortcut(const char *text);
  int regAccesskey(const char *text);
  static bool isShortcutInGroup(int group_id, int index);
  static bool isAccesskeyInGroup(int group_id, int index);
  static int getOneShortcutInGroup(int group_id);
  static int getOneAccesskeyInGroup(int group_id);
  const Tab<AccessKey> &getShortcutCombos() const { return shortcutCombos; }
  const Tab<AccessKey> &getAccessKeyCombos() const { return accessKeyCombos; }
  // Queues the buttons that changed since the last call, lowest first; false
  // for a joystick that is not registered.
  bool onJoystickStateChanged(HumanInput::IGenJoystick *joy);
  // The OR of the behaviours' answers, 0 when nothing took the key.
  int kbdEvent(int kind, int key, Object *obj, bool flag);
  bool sendShortcutToBhv(Object *obj, int index, bool pressed, int *out);
  bool sendAccessKeyToBhvDown(Object *obj, int index, bool pressed, int *out);
  bool sendAccessKeyToBhvUp(Object *obj, int index, bool pressed, int *out);
  // Up from obj (when not null), then into the subtree of root_obj.
  bool sendAccessKeyToBhv(Object *obj, Object *root_obj, int index, bool pressed, int *out);

  // --- effects (scene/sceneEffects.cpp) ---
  EffectsMgr *getEffectsMgr() const { return effectsMgr; }
  // Takes ownership (style loading creates it).
  void setEffectsMgr(EffectsMgr *mgr);
  bool regEffectObj(Object *obj, bool reset);
  void delEffectObj(int index);
  void removeEffectDependences(Object *obj, bool remove);
  void resetEffect(Object *obj, int mode);
  void stopEffect(Object *obj);
  void pauseEffect(Object *obj, bool pause);
  const Tab<Object *> &getEffectObjs() const { return effectObjs; }

  // --- style constants and rules ---
  void addConstant(const char *name, const char *value);
  const char *getConstantValue(const char *name) const;

  // The rule index by tag: a flat list of rule pointers that starts with
  // the rules that may match any tag (their count cssGenericCount), then one
  // slice per tag, in rule order, slices of equal contents shared. Tag keys
  // are pool offsets of the tag texts; the table is sorted by key.
  struct CssByTag
  {
    int tag;
    // 32-bit, unlike 16: a sheet of a few hundred rules and tags overflows 16 bits.
    int start, count;
  };
  // The element type id of a `re-type` text (null: "root"), as
  // get_gui_rendelem_type gives it; names found are remembered per text.
  int getReTypeId(const char *re_type);
  void buildCssByTag();
  int getCssTagCount() const { return cssByTag.size(); }
  const CssByTag &getCssTag(int i) const { return cssByTag[i]; }
  GenSlice<CssEntry *> getCss(int tag_bsid) const;
  // False proves every getCss answer empty (the index slices lie in its flat list).
  bool mayHaveCss() const { return cssByTag.size() ? cssByTagRules.size() > 0 : cssRules.size() > 0; }
  void setInlineStyleParser(IInlineStyleParser *p) { inlineStyleParser = p; }
  IInlineStyleParser *getInlineStyleParser() const { return inlineStyleParser; }
  void setSelectorParser(ISelectorParser *p) { selectorParser = p; }
  bool parseCssCond(const char *selector, CssEntry &rule);
  CssEntry *createCssRule();
  int getCssRuleCount() const { return cssRules.size(); }
  CssEntry *getCssRule(int i) const { return cssRules[i]; }

  // --- style sheets, constants and searches (style/objSceneCss.cpp) ---
  // A ".css" file as style text, any other as a BLK style tree; false when
  // the file cannot be read.
  bool loadCss(const char *file_name, IFileNotify *notify);
  bool loadCssText(const char *text, IFileNotify *notify);
  // The parameters of a BLK `constant` block, the first of a name winning.
  void loadConstants(const DataBlock &blk);
  // After rules were added to a running scene: index, inline styles, constants.
  void applyCssChanges();
  // The rules in BLK text form, and a BLK style tree as style text; false
  // when nothing could be written.
  bool cvtCssToDataBlock(const char *file_name);
  bool cvtDataBlockToCss(const DataBlock &blk, const char *file_name);
  bool cvtDataBlockToCss(const char *in_file, const char *out_file);
  int getConstantCount() const { return constants.size(); }
  const CssConst *getConstant(int i) const { return constants[i]; }
  void loadCssStyle(Object *obj);
  // "@name" texts replaced by the constants' values.
  void replConstInProps(ObjDynProps &props);
  void replConstInObj(Object *obj);
  // Finishes a style load: constants into the rules, the index, pending
  // attachments reported, a fresh effects manager.
  void cssLoaded();
  void applyCss(bool copy_props);
  // Searches append in post-order (descendants before the object); a null
  // start is the root.
  void searchObjects(const char *prop_name, Tab<Object *> &list, Object *start);
  void searchObjectsCss(const char *selector, Tab<Object *> &list, Object *start);
  void nowSrchObj(Object *obj, int prop_id, Tab<Object *> &list);
  void nowSrchObjCss(Object *obj, CssEntry *rule, Tab<Object *> &list);
  Object *findObject(const char *text, Object *start, int prop_id);
  bool isObjExist(Object *obj, Object *start);
  Object *findObjByUid(unsigned uid, Object *start);

  // --- markup (markup/objMarkup.cpp) ---
  // Replaces the content by the scene of a markup block (base_folder: the
  // scene file's folder, or null); styles loaded before stay.
  bool loadScene(const DataBlock &blk, IFileNotify *notify, const char *base_folder);
  // False when the file does not load; the content is then unchanged.
  bool loadScene(const char *file_name, IFileNotify *notify);
  // Style sources of every scene load, set by the host: file names
  // separated by ";", and style text.
  static const char *preIncludeCssFname, *postIncludeCssFname;
  static const char *preIncludeCssString, *postIncludeCssString;

  // Objects being built outside the tree; the pool rebuild visits them.
  void addLoadingObj(Object *obj) { loadingObjs.push_back(obj); }
  void removeLoadingObj(Object *obj)
  {
    for (int i = loadingObjs.size() - 1; i >= 0; i--)
      if (loadingObjs[i] == obj) loadingObjs.erase(i);
  }

  // --- host pointers ---
  void setUserEventHandler(IUserEventNotify *h) { userEventNotify = h; }
  IUserEventNotify *getUserEventHandler() const { return userEventNotify; }
  void setErrorHandler(IErrorHandler *h) { errorHandler = h; }
  IErrorHandler *getErrorHandler() const { return errorHandler; }
  void setInputCallback(IInputCallback *cb) { inputCallback = cb; }
  void setCustomObjectRemover(ICustomObjectRemover *r) { customObjectRemover = r; }

  // --- messages (scene/sceneEffects.cpp) ---
  // Formats into 256 bytes (at most 255 characters) for the error handler;
  // without a handler nothing is formatted.
  void errorMessageV(MessageType type, const char *fmt, const ZarvoSafeArg *args, int count);
  template<typename... A> void errorMessage(MessageType type, const char *fmt, const A &...a)
  {
    if constexpr (sizeof...(A) == 0)
      errorMessageV(type, fmt, nullptr, 0);
    else
    {
      const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
      errorMessageV(type, fmt, args, int(sizeof...(A)));
    }
  }

  int16_t touchMargin = 0;
  bool inputTransparentDefault = false;
  bool mouseClickCanChangeFocus = false;
  bool focusSetByClick = false;
  ScriptedGuiScene *owner = nullptr;

  // Live scenes, in creation order, under critSec.
  static int getSceneCount();
  static ObjScene *getScene(int i);

private:
  bool regatherHolders();
  int regHotKeyText(const char *text, bool access_key);
  void keyRepeatStep(float dt);
  void runTimers(float dt);
  void runDelayedDeletion();
  void readInputBatch();
  void dispatchPendingButton();
  // The *EventStart bodies past their checks for an empty scene.
  bool mouseEventOffer(short x, short y, int kind, int button, int state, bool release);
  bool mouseWheelOffer(short x, short y, int state, bool up);
  bool kbdEventOffer(int event, int key);
  void deleteTree();
  // Offers the removal to the parent's behaviours; true when one performed it.
  bool offerRemove(Object *parent, int index);
  void destroyMousePointer();
  bool offerTooltip(Object *obj, short x, short y, int kind);
  struct ListWalk;
  int mouseListWalk(short x, short y, int kind, int mask, int state, bool release, Object *except, char &flags,
                    bool update_flags);
  void walkStep(ListWalk &w, int i);
  void finishWalkStep(ListWalk &w, int i);
  void updateWalkFlags(Object *o, uint32_t res, char &flags);
  // findInputBehObj for a miss: mouseHover(false) up from obj.
  int hoverOffWalk(Object *obj, int kind, char &flags);
  int ownButtonDispatch(Object *obj, short x, short y, int kind, int mask, int state, bool release, bool &gone);
  int wheelOffer(Object *obj, short x, short y, bool up, int state);
  bool offerAccessKeys(Object *focus, int ev_dev, int code, bool release, int joy_n);
  // A record into the queue; false when it did not fit or a write is open.
  template<typename F> bool writeRecord(int tag, int payload, F write_payload);

  ICustomObjectRemover *customObjectRemover = nullptr;
  // The parent whose behaviours are removing a child: their own deletions
  // under it are not offered back to them.
  Object *removeHookParent = nullptr;
  KeyRepeater *keyRepeater = nullptr;
  EffectsMgr *effectsMgr = nullptr;
  Tab<ObjBehaviourPair> behAttachQueue;
  Tab<TimerEntry> timerList;
  // Counts the emptyings of timerList; an object holds the count of its last addTimer.
  uint32_t timerListEpoch = 1;
  bool layoutReuse = true, layoutPassReuse = false;
  int layoutPassDepth = 0;
  uint32_t layoutReuseCount = 0;
  // Listed by the main thread, and by detached jobs (under critSec).
  Tab<Object *> layoutChanged, layoutChangedByJobs;
  uint32_t layoutChangeBatch = 0;
  void applyLayoutChanges();
  // The calculator's cache generation seen by the last layout pass.
  uint32_t layoutCalcGeneration = 0;
  double animClock = 0;
  // What the last render drew from, for hasChangesToDraw.
  struct DrawnFrom
  {
    bool drawn = false, active = false, cursor = false;
    IPoint2 cursorPos{0, 0};
    uint32_t drawChanges = 0;
    // The pointer's look: its cursor, hidden flag and size.
    int pointer = -1;
    bool pointerHidden = false;
    IPoint2 pointerSize{0, 0};
  } drawnFrom;
  Tab<Object *> effectObjs;
  Tab<CssEntry *> cssRules;
  Tab<CssConst *> constants;
  Tab<CssEntry *> cssByTagRules;
  Tab<CssByTag> cssByTag;
  int cssGenericCount = 0;
  Tab<Object *> popups;
  Tab<Object *> inputObjs;
  Tab<Object *> delayedDelObjs;
  // The uid of each queued object: liveness is checked by id, never in the object.
  Tab<int> delayedDelUids;
  Object *root = nullptr;
  ToolTip *tooltip = nullptr;
  IUserEventNotify *userEventNotify = nullptr;
  IErrorHandler *errorHandler = nullptr;
  IInputCallback *inputCallback = nullptr;
  Calculator *calculator = nullptr;

public:
  // Drag state: the element and its uid (-1 none); an object and a point
  // kept by the drag behaviours.
  Object *dragObj = nullptr;
  int32_t dragObjUid = -1;
  Object *dragSrcObj = nullptr;
  int16_t dragX = 0, dragY = 0;

private:
  int16_t dragStartLen = 5;
  Object *focusedObj = nullptr;
  Object *hoverObj = nullptr;
  ThreadSafeMsgIo *msgLine = nullptr;
  // Entry points may run on an input thread: the pending move and the
  // double-click state are taken under this, also by act's flush. It is
  // held for a few stores at a time, once per event, so it is a spin lock.
  std::atomic<bool> inputBusy{false};
  PendingMouseMove pendingMove;
  void inputNotQueued(); // the overflow message of an event that was not queued
  // The entry points past their quick path (scene/sceneInputQueue.cpp).
  void queueMouseEvent(InputEvent event, int button, short x, short y, int button_state);
  void queueMousePress(int button, short x, short y, int button_state); // a press's quick path: it asks the clock
  void queueKbdEvent(InputEvent event, int key, int modifiers, wchar_t ch);
  int16_t lastX = 0, lastY = 0;
  Tab<AccessKey> accessKeyCombos;
  Tab<AccessKey> shortcutCombos;
  ComboIndex accessKeyIndex, shortcutIndex;
  Object *inputTarget = nullptr;
  Object *captureRequest = nullptr;
  uint8_t flags = 0;

public:
  int32_t asyncJobMgr = -1;
  // The largest id of a finished job, stored by the job with release.
  std::atomic<int32_t> lastDoneAsyncJob{0};
  int32_t nextAsyncJob = 1;

private:
  friend struct DetachedJob;
  static WinCritSec detachedJobCritSec;
  // Jobs queued or running, and jobs not yet released by the manager.
  std::atomic<int32_t> detachedRunning{0}, detachedAlive{0};
  // The targets of the queued and running jobs, under critSec.
  Tab<Object *> detachedTargets;
  bool hasDetachedJobOn(Object *obj);
  // Before destruction: every job finished and released, the manager gone.
  void finishDetachedJobs();

private:
  int32_t inputBlockCount = 0;
  int32_t lastPressTime = 0;
  int32_t lastPressBtn = -1;
  bool dblClickArmed = false;

public:
  int8_t modalDepth = 0;
  Tab<int32_t> modalSelSaver;

private:
  uint16_t doubleClickTime = 250;
  // Objects being built for a modal before they join the tree.
  Tab<Object *> loadingObjs;
  StringHashTable *strTable = nullptr;
  int32_t strTableSize = 0;
  int32_t maxStrTableUsed = 0, maxUsefulStrTableUsed = 0;
  Tab<ViewTm> viewTms;
  Tab<ViewTm> invViewTms;
  Tab<uint8_t> invViewTmValid;
  int32_t curViewTm = -1;
  int32_t rootX = 0, rootY = 0, rootW = 0, rootH = 0;

  IInlineStyleParser *inlineStyleParser = nullptr;
  ISelectorParser *selectorParser = nullptr;
  // Texts are pooled, so a text's address stands for it until the pool is
  // rebuilt (which empties this) or the type names change (the stamp).
  struct ReTypeSlot
  {
    const char *text;
    int type;
    bool used;
  };
  ReTypeSlot reTypes[16] = {};
  int reTypesStamp = -1;
};

// Drops every reference to a behaviour from the objects of all live scenes.
void remove_behaviour_dependences(IBehaviour *bhv);
// Destroys every live scene, last first, and the library's global state.
void shutdown();
// The frame time summed by act, handed over by beforeRender.
extern float zagui_render_game_time;
// Drawing changed with no change marked on a scene: a picture arrived, an
// animated frame or a running effect was drawn, a cursor blinked. Every
// scene then draws its next frame. Any thread.
void note_draw_change();
uint32_t draw_change_count();

// The scene passes' slots of perf_counters (guiProps.h): layout passes run
// and the microseconds spent in each pass.
enum
{
  PERF_LAYOUT_PASSES = 7,
  PERF_CSS_USEC = 8,
  PERF_LAYOUT_USEC = 9,
  PERF_ACT_USEC = 10,
  PERF_BEFORE_RENDER_USEC = 11,
  PERF_RENDER_USEC = 12,
};
} // namespace zagui
