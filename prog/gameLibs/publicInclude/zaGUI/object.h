// zagui::Object, the element of a GUI scene's tree. It is not polymorphic:
// what varies lives in its property sets, its behaviours and its render
// element. Objects belong to the GUI (main) thread; each carries a watermark
// and a process-unique id, and every id of a destroyed object stays in a
// registry so that a stale pointer is caught even after its memory is reused.
#pragma once

#include <generic/zar_genSlice.h>
#include <generic/zar_tab.h>
#include <math/point2.h>
#include <zaGUI/guiProps.h>

#include <stdint.h>

class DataBlock;

namespace zagui
{
class ObjScene;
class IBehaviour;
class IRenderElem;
class Object;
class CssEntry;
class IEventHandler;
enum InitializerType : int;
enum BhvNotifys : int;

// The weak handle that scripts hold: obj is null once the object is gone.
struct ProxyObject
{
  Object *obj = nullptr;
  int refCount = 0;

  // Release hook of a script value holding the handle.
  static int onRelease(void *ptr, long size);
};

// The registry of destroyed ids and the id counter.
class ZaguiExtendedChecker
{
public:
  ZaguiExtendedChecker();
  int issueId();
  int lastId() const;
  // Call under ObjScene::critSec.
  void markDeleted(int uid);
  bool isDeleted(int uid) const;
  // Raised by every markDeleted: an id found live stays live until it moves.
  // Inline: dispatch reads it for every object an event visits.
  int deletions() const { return __atomic_load_n(&deletionCount, __ATOMIC_ACQUIRE); }

private:
  // One bit per issued id (ids are dense from 1); an id not issued yet when
  // it is marked goes to the sorted list.
  Tab<uint32_t> deletedBits;
  Tab<int> deletedOther;
  volatile int counter = 0;
  volatile int deletionCount = 0;
};
ZaguiExtendedChecker &get_object_checker();

// A behaviour waiting for its onAttach, with the attempts that asked to be
// retried later (saturating at 255).
struct ObjBehaviourPair
{
  Object *obj;
  IBehaviour *bhv;
  uint8_t failures;
};

// Offers a command to the object's behaviours that take commands, from the
// last attached to the first, until one handles it: bhv_id -2 means any of
// them, -1 none, any other id only the behaviours of that id.
bool send_cmd_to_bhv(Object *obj, int cmd, int value_type, void *data, int bhv_id = -2);

enum
{
  BHVCMD_MARK_CHANGED = 19,  // value type 3: a bool; cleared to refuse the mark
  BHVCMD_MODAL_DISABLE = 20, // value type 1: an int, 1 disabled by a modal layer, 0 enabled again
};

class Object
{
public:
  static constexpr uint32_t WATERMARK = 'Z' | ('G' << 8) | ('U' << 16) | ((uint32_t)'I' << 24);
  static constexpr uint32_t DEAD_WATERMARK = 0xFFFFFFFFu;

  struct SpringLine
  {
    int endIdx;
    int16_t length, thickness;
  };

  Object(ObjScene &scene, Object *parent, int line, int col);
  ~Object();
  // Storage for one object, on a 64-byte line, from slabs shared by every
  // scene; any thread. An object made in it is destroyed, then freeMem'd.
  static void *allocMem();
  static void freeMem(void *p);
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  // Fatal for a destroyed object or one whose id was never issued.
  void validate() const;
  bool isValid() const { return debug_watermark == WATERMARK; }

  int childrenCount() const { return child.size(); }
  Object *getChild(int i) const;
  Object *findObject(const char *text, int prop_id, bool recursive) const;
  Object *findObjByUid(unsigned id) const;
  bool isObjExist(const Object *obj) const;
  void bringToTop();
  void swapObject(Object *other);

  void updateData();
  void updateBhvCommonMask();
  // Refreshes bhvSole from the behaviour list.
  void noteBhvList() { bhvSole = bhv.size() == 1 ? bhv[0] : nullptr; }
  void setUserData(void *data);
  // Marks the object (bit 0x400) and its scene changed unless a behaviour refuses.
  bool markChanged();
  bool regatherStrTable();

  void incModalDisable();
  void decModalDisable();
  void doModal();
  void delModal();

  void clearDevices();
  void resetHotkeys();

  // Drawing: stage 0 draws the tree and collects popups, which the scene
  // draws in later stages; objects with BIT_LAST_STAGE_ONLY draw in stage 2 only.
  enum PopupRenderStage
  {
    POPUP_STAGE_NORMAL = 0,
    POPUP_STAGE_POPUPS = 1,
    POPUP_STAGE_LAST = 2,
  };
  // Creates the render element of the final `re-type`.
  void renderCreate();
  void render(Tab<Object *> &popups, int stage);
  // Draws the subtree moved by (dx, dy): no rotation, hooks or popups.
  void renderObjOffset(int level, int dx, int dy, bool flag);
  // Whether the point, taken back through the transform of the last draw, is inside.
  bool hitTest(int x, int y);
  bool touchIncHitTest(int x, int y);
  bool pointInObj(short x, short y, bool skip_hit_test);
  // The deepest descendant under the point, later children first; not this object.
  Object *getObjUnderPos(short x, short y);
  IPoint2 getScreenPos() const;

  // Own behaviours, then the ancestor that the numeric `notify` names.
  void sendNotify(BhvNotifys what, InitializerType init);
  // Every behaviour of target gets the event from this object; whether any took it.
  bool sendEvent(Object *target, int event, InitializerType init, void *data);
  // Routes an event to an ancestor's behaviours (options 0x1), the scene's
  // host (0x2) and first the own behaviours (0x4); options 0 reads the route
  // from `notify`. 1 when an ancestor consumed it.
  int autoSendEvent(int event, InitializerType init, void *data, Object *target, Object *source, int options, int host_event);

  // Styles: rules of the scene, then the inline style, merged into finalProps.
  void applyCss(bool copy_props, bool force);
  void applyCss(GenSlice<CssEntry *> rules, Tab<ObjBehaviourPair> &pending, bool copy_props, bool parent_invisible, bool force);
  void copyPropsToFinal();
  void loadCssStyle();
  void pushProps();
  void popProps();
  int savedPropsDepth() const;
  bool testCssCaseSensitivity();
  // The nearest ancestor, from the parent up, that the selector matches.
  Object *searchNearestParentCss(const char *selector);

  // Markup (markup/objMarkup.cpp): this object's properties and children
  // from a markup block; special_ids are the block-name ids of "_newline",
  // "_newcolumn", "_nbsp" and "table" in the block's name table.
  void loadBlk(const DataBlock &blk, const char *tag);
  void loadBlk(const DataBlock &blk, const char *tag, const int special_ids[4]);
  // Rebuilds or extends the content from a block (null tag: the own tag).
  void setContentEx2(const DataBlock &blk, const char *tag, bool replace_props, bool remove_old, bool prepend);
  // The same from markup text (is_blk) or HTML; text that does not convert
  // leaves the object as it was.
  void setContentFromStringEx2(const char *text, const char *tag, bool replace_props, bool remove_old, bool prepend, bool is_blk);
  void loadHtmlText(const char *text, const char *tag);
  // Inline style text into the markup properties.
  void setParams(const char *text);
  // count pairs of (int property id, const char *text) into the markup properties.
  void setParamsByArgs(int count, ...);

  // Layout: the size pass bottom-up, then the position pass top-down; both
  // give the box size, (0, 0) for popups, frozen and element-less objects.
  IPoint2 recalcSize(bool force);
  IPoint2 recalcPos(const IPoint2 &origin, int extra_x, int extra_y, bool force);
  IPoint2 recalcChildSizeRelative();
  void recalcChildSizeAbsolute();
  void recalcChildPos(const IPoint2 &origin);
  void recalcChildFlowAlign(bool vertical, IEventHandler *filter);
  void offsetFlowPos(const IPoint2 &delta);
  IPoint2 calcSpringObjH(int used_height);
  IPoint2 calcSpringObjV(int used_width);
  int calcIntervalsSize();
  IPoint2 calcObjSize();
  IPoint2 calcObjPos(bool force, const IPoint2 *origin);
  void markFullChanged();
  void markHiddenObjChanged();

  // Table layout (objects tagged "table").
  void recalcTableSize(Tab<IPoint2> &cols, Tab<IPoint2> &rows);
  int recalcTableSzTd(int cell_spacing, Tab<IPoint2> &cols, const char *cellpadding, bool row_hidden);
  void setTableSize(int width, GenSlice<IPoint2> cols, GenSlice<IPoint2> rows);
  void setTableSzTd(int height, GenSlice<IPoint2> cols);
  int recalcTableSpringTr(GenSlice<IPoint2> rows, GenSlice<Object *> col_spring, int &fixed_width);
  bool calcSpringTableTr(GenSlice<int> spring_rows, int fixed_height, GenSlice<IPoint2> rows);
  bool calcSpringTableTd(Tab<int> &spring_cols, GenSlice<IPoint2> cols, int free_width);
  void recalcTablePos(const IPoint2 &origin);
  void recalcTablePosTd(const IPoint2 &row_pos, int lead, int grow, int fixed_cols);

  // The weak script handle with its count raised by one.
  ProxyObject *proxy();
  ProxyObject *getProxyHandle() const { return proxyHandle; }

  // What the input walk reads of every listed object comes first, in the
  // line the object starts on (the scene allocates objects on a line
  // boundary): validity, masks, state words, element, parent, behaviours.
  // The alignment holes there take two small private fields.
  uint32_t debug_watermark = WATERMARK;
  uint32_t bhvCommonMask = 0;
  int16_t modalDisableCount = 0;

private:
  // colN as it was when the object left the flow ("absolute", "root").
  int16_t savedColN = NO_SAVED_COL;

public:
  int viewTmIdx = -1;
  int uid;

private:
  // The id and the registry's deletion count of the last validate that found
  // the object live: until another object is destroyed, the answer stands.
  mutable int liveUid = 0;

public:
  IRenderElem *re = nullptr;
  Object *parent;
  // The behaviour list's entry while it has exactly one, else null, so that
  // a miss's hover walk need not follow the list to its buffer. Kept by
  // updateBhvCommonMask and the attach run (noteBhvList) and read only while
  // bhv.size() is 1: a list grown or emptied behind them is read in full.
  // Whoever swaps the one entry for another calls updateBhvCommonMask.
  IBehaviour *bhvSole = nullptr;
  // Its three state words first: they end the object's first line.
  ObjStProps stProps;
  Tab<IBehaviour *> bhv;
  ObjScene *scene;
  Tab<Object *> child;
  Tab<Object *> springObj;
  Tab<SpringLine> springLines;
  ObjDynProps inlineStyleProps;
  void *userData = nullptr;

private:
  friend struct ProxyObject;
  ProxyObject *proxyHandle = nullptr;

public:
  ObjDynProps props;
  ObjDynProps finalProps;
  // The behaviours' shortcut switches: while a behaviour's is off, the scene
  // sends it no shortcuts for this object (the program drives it itself).
  void setBhvShortcuts(IBehaviour *b, bool on);
  bool bhvTakesShortcuts(const IBehaviour *b) const;
  // Read by the layout and draw walks of every object: they share the line
  // of the final set's mask, and the memo starts on the next line.
  int16_t lineN, colN;
  int rotationCs = -2;
  IRenderElem *re2 = nullptr;

  // What the last layout pass computed for this object, reused by a pass
  // that finds the subtree unchanged and its outside inputs the same.
  struct LayoutMemo
  {
    // What a size pass that reuses the results reads fills the first line,
    // what a position pass reads besides the second.
    IRenderElem *re = nullptr;
    IPoint2 sizeResult = {0, 0};
    // The parent's element when the object was sized, then when placed.
    IPoint2 sizeParentSize = {0, 0};
    int16_t sizeParentPad[4] = {0, 0, 0, 0};
    // The layout pass whose size pass last handed back the stored results.
    uint32_t sizeHitPass = 0;
    // Which of the texts the parent's pass evaluates for their effects alone
    // were found to have none (TEXTS_*), under calculator generation
    // textsGen; any invalidation clears them.
    uint32_t textsGen = 0;
    uint8_t inertTexts = 0;
    // Sized and placed since the subtree last changed.
    bool sizeValid = false, posValid = false;
    // Whether the subtree has nothing a pass must run again (hooks, timers,
    // effects): 1 yes, 0 no, -1 not worked out since the object was placed.
    int8_t subtreeReusable = -1;
    // Whether the union below holds an idle answer, a measure key.
    bool idleValid = false, measureValid = false;
    // The index in the scene's list of changed objects (-2 - index in the list
    // of other threads), -1 when not listed.
    int changedIdx = -1;
    // The scene's count of change batches when this object was last cleared by one.
    uint32_t clearedInBatch = 0;
    IPoint2 rootPos = {0, 0};
    IPoint2 posResult = {0, 0};
    IPoint2 origin = {0, 0};
    int extraX = 0, extraY = 0;
    IPoint2 posParentSize = {0, 0}, posParentPos = {0, 0};
    int16_t posParentPad[4] = {0, 0, 0, 0};
    enum
    {
      TEXTS_SIZE = 0x1,
      TEXTS_POS = 0x2,
    };
    // The last idle answer of behaviours whose answers change only through
    // writes that invalidate (IBehaviour::layoutIdleTracked): the helpers
    // named, and what the answer was given for (the behaviours, their layout
    // bits, the element and its box). Any invalidation drops it.
    struct IdleAnswer
    {
      static constexpr int MAX_BHV = 2, MAX_HELPERS = 2;
      IBehaviour *bhv[MAX_BHV];
      uint32_t bhvBits[MAX_BHV];
      Object *helper[MAX_HELPERS];
      IPoint2 helperOrigin[MAX_HELPERS];
      IRenderElem *re;
      IPoint2 pos;
      int16_t pad[4];
      uint32_t reFlags;
      int8_t bhvCount, helperCount;
    };
    // What a check box sized from its pictures and caption measured, for
    // reuse while that stands (a picture may arrive later, behind the
    // marks): each picture's ids and drawn size, for a managed picture its
    // texture size and units too, and the caption font's glyphs. Only objects with
    // no behaviour hooks keep one, so it shares the idle answer's room.
    struct MeasureKey
    {
      struct Pic
      {
        int texId, picId;
        float size[2], tex[2], uv[2];
      } pic[2];
      const void *font;
    };
    // On a line of its own: construction leaves it unset, so a new
    // object's stores skip that line.
    union alignas(64)
    {
      IdleAnswer idle;
      MeasureKey measure;
    };
  } layoutMemo;
  int16_t nextLineOfs = -1, nextColOfs = -1;
  float rotCentreX = 0, rotCentreY = 0, rotAngle = 0;
  // The scene's timerListEpoch when a timer entry was last added for this object.
  uint32_t timerListEpoch = 0;

private:
  mutable int liveAtDeletions = -1;

public:
  // A layout or style input of this object changed: it and its ancestors are laid out again.
  void invalidateLayout();

private:
  // The chain of property sets saved by pushing styles (newest first). Kept
  // here rather than in numeric properties so no pointer travels as a number.
  struct SavedProps
  {
    SavedProps *next;
    ObjDynProps props, finalProps;
    ObjStProps stProps;
    int16_t lineN = -1, colN = -1, savedColN = -32768;
    explicit SavedProps(StringHashTable *t) : next(nullptr), props(t), finalProps(t) {}
  };
  SavedProps *savedProps = nullptr;
  // savedColN of an object in the flow.
  static constexpr int16_t NO_SAVED_COL = -32768;
  // The behaviours whose shortcut switch is off.
  Tab<IBehaviour *> bhvNoShortcuts;

  IPoint2 recalcTableSizePass();
  IPoint2 recalcSizeBody();
  IPoint2 recalcPosBody(const IPoint2 &origin, int extra_x, int extra_y);
  void applyStyleDerived(Tab<ObjBehaviourPair> &pending, bool parent_invisible, bool &invisible);
  // The recursive style pass; null rules: the slice of the own tag, looked up only when restyled.
  void applyCssWalk(const GenSlice<CssEntry *> *rules, Tab<ObjBehaviourPair> &pending, bool copy_props, bool parent_invisible,
                    bool force);

  void clearAllPropsPtr();
  void disableByModal(bool walk_children);
  void enableAfterModal();
  void detachBehaviours();
};
} // namespace zagui
