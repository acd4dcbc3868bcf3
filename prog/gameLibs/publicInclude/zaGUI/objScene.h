// zagui::ObjScene: the GUI scene that owns an object tree and its string
// table. This holds what the object model, its property sets and registries
// use: the string pool and its rebuild, the GUI critical section, style
// constants, the root rectangle, saved view transforms, the host handlers,
// the focus, capture, timer and drawn-object references that objects drop
// when they go, and object creation and linking.
#pragma once

#include <generic/zar_genSlice.h>
#include <generic/zar_tab.h>
#include <math/point2.h>
#include <osApiWrappers/critSec.h>
#include <util/zarvoSafeArg.h>

#include <stdint.h>

class DataBlock;

namespace zagui
{
class Object;
class IBehaviour;
class CssEntry;
class Calculator;
class StringHashTable;
class ObjDynProps;
struct ObjBehaviourPair;
enum InitializerType : int;

class ObjScene
{
public:
  enum MessageType
  {
    MSG_TRACE = 0,
    MSG_INFO = 1,
    MSG_WARNING = 2,
    MSG_ERROR = 3,
  };

  class IUserEventNotify
  {
  public:
    virtual bool onGuiEvent(int event_id, Object *obj, void *data, InitializerType init) = 0;
    virtual void onUserDataDelete(Object *obj) = 0;

  protected:
    ~IUserEventNotify() = default;
  };
  class IErrorHandler
  {
  public:
    virtual void onMessage(MessageType type, const char *text) = 0;

  protected:
    ~IErrorHandler() = default;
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

  struct TimerEntry
  {
    Object *obj;
    IBehaviour *bhv;
    bool done;
  };
  // A 2D view transform: screen = (m00 x + m01 y + m02, m10 x + m11 y + m12).
  struct ViewTm
  {
    float m[2][3];
  };

  // Reads rootX, rootY, rootW and rootH from the settings block; the pool
  // holds pool_size bytes of text.
  ObjScene(const DataBlock *settings, int pool_size);
  virtual ~ObjScene();
  ObjScene(const ObjScene &) = delete;
  ObjScene &operator=(const ObjScene &) = delete;

  // The process-wide GUI lock: property names, deleted ids, interning,
  // shortcut groups, scene creation and destruction.
  static WinCritSec critSec;

  StringHashTable *getStrTable() const { return strTable; }
  int getStrPoolSize() const { return strPoolSize; }
  int getMaxUsedStrPool() const { return maxUsedStrPool; }
  // Rebuilds the pool from the texts in use, growing it when req_size is not 0.
  void regatherStrTable(int req_size);

  // Objects: allocated on uimem, not linked. addObject links at index (-1 appends).
  Object *createObject(Object *parent, int line_n, int col_n);
  void addObject(Object *parent, Object *obj, int index);
  void delObject(Object *obj);
  void delObjectChilds(Object *obj);
  // A free-standing object kept (and rebuilt with the pool) by the scene.
  Object *createPooledObject();
  Object *getRoot() const { return root; }
  // A fresh root object tagged "root" (the previous tree is deleted).
  void createEmptyScene();

  // References that the scene drops for an object that goes away.
  void removeObjDependences(Object *obj, bool deleting);
  void childPrepareForDel(Object *obj, bool swapping);
  void removeBehaviourDependences(IBehaviour *bhv);
  void addTimer(Object *obj, IBehaviour *bhv);
  const Tab<TimerEntry> &getTimers() const { return timers; }
  void addRendObj(Object *obj);
  // Drops every entry of obj from the drawn list.
  void removeRendObj(Object *obj);
  void clearRendObjs() { rendObjs.clear(); }
  const Tab<Object *> &getRendObjs() const { return rendObjs; }

  // The size and position expressions of this scene.
  Calculator *getCalculator() const { return calc; }

  // Enabled state (BIT_DISABLED) of an object, and of its subtree.
  void setEnable(Object *obj, bool enable, bool);
  void setEnableChild(Object *obj, bool enable);

  // Focus and pointer state.
  Object *getFocused() const { return focused; }
  void selectTrg(Object *obj, bool, bool);
  Object *getCapture() const { return mouseCapture; }
  void setCapture(Object *obj) { mouseCapture = obj; }
  Object *getHovered() const { return hovered; }
  void setHovered(Object *obj) { hovered = obj; }
  IPoint2 getLastCursorPos() const { return lastCursorPos; }
  void setLastCursorPos(const IPoint2 &p) { lastCursorPos = p; }
  Object *getTooltipOwner() const { return tooltipOwner; }
  void setTooltipOwner(Object *obj) { tooltipOwner = obj; }
  void hideTooltipForObj(Object *obj);

  // The changed mark: a style and layout pass is due.
  void markChanged();
  bool isChanged() const { return changed; }
  void clearChanged() { changed = false; }
  virtual void onFirstMarkChanged() {}

  // Root rectangle.
  IPoint2 getRootPos() const { return rootPos; }
  IPoint2 getRootSize() const { return rootSize; }

  // Saved view transforms: pushViewTm returns the new current index.
  int pushViewTm(const ViewTm &tm);
  int getCurViewTmIdx() const { return curViewTmIdx; }
  void setCurViewTmIdx(int idx) { curViewTmIdx = idx; }
  void resetViewTms();
  bool convertToLocal(int idx, int &x, int &y) const;

  // Style constants: the latest definition of a name wins.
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

  // Builds the index from the rules (a rule added later drops it until the next build).
  void buildCssByTag();
  int getCssTagCount() const { return cssByTag.size(); }
  // The rules for objects of a tag (a pool offset): all rules without an
  // index, the tag's slice, or the rules for any tag when it has none.
  GenSlice<CssEntry *> getCss(int tag_bsid) const;
  // Runs onAttach for the behaviours the style pass queued.
  void runBehAttach(Tab<ObjBehaviourPair> &pending, bool &restart);
  void setInlineStyleParser(IInlineStyleParser *p) { inlineStyleParser = p; }
  IInlineStyleParser *getInlineStyleParser() const { return inlineStyleParser; }
  void setSelectorParser(ISelectorParser *p) { selectorParser = p; }
  // Fills the rule's conditions from a selector; false without a parser.
  bool parseCssCond(const char *selector, CssEntry &rule);

  // Effect hooks of the style pass; the effects manager answers them.
  bool regEffectObj(Object *obj, bool flag);
  void resetEffect(Object *obj, int reason);
  void removeEffectDependences(Object *obj, bool flag);

  // Layout of the whole tree: the root gets the root rectangle when it has
  // no size of its own, then the size and position passes run.
  void recalc();
  // Style passes while the scene is marked changed (at most four), then layout.
  void beforeRender();

  // Style rules: a new empty rule on the scene's string table, appended and owned by the scene.
  CssEntry *createCssRule();
  int getCssRuleCount() const { return cssRules.size(); }
  CssEntry *getCssRule(int i) const { return cssRules[i]; }

  void setUserEventHandler(IUserEventNotify *h) { userEventHandler = h; }
  IUserEventNotify *getUserEventHandler() const { return userEventHandler; }
  void setErrorHandler(IErrorHandler *h) { errorHandler = h; }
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

  // Live scenes, under critSec.
  static int getSceneCount();
  static ObjScene *getScene(int i);

private:
  bool regatherHolders();

  StringHashTable *strTable = nullptr;
  Calculator *calc = nullptr;
  int strPoolSize = 0;
  int maxUsedStrPool = 0;

  Object *root = nullptr;
  Object *tooltip = nullptr;
  Tab<Object *> pooledObjs;
  Tab<Object *> modalObjs;
  Tab<CssEntry *> cssRules;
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
  Tab<CssEntry *> cssByTagRules;
  Tab<CssByTag> cssByTag;
  int cssGenericCount = 0;
  Tab<char> constants;
  Tab<TimerEntry> timers;
  Tab<Object *> rendObjs;
  Tab<ViewTm> viewTms;
  int curViewTmIdx = -1;

  IUserEventNotify *userEventHandler = nullptr;
  IErrorHandler *errorHandler = nullptr;
  IInlineStyleParser *inlineStyleParser = nullptr;
  ISelectorParser *selectorParser = nullptr;
  Object *focused = nullptr, *mouseCapture = nullptr, *hovered = nullptr, *tooltipOwner = nullptr;
  IPoint2 lastCursorPos = {0, 0};
  IPoint2 rootPos = {0, 0}, rootSize = {0, 0};
  bool changed = false;
};

// Drops every reference to a behaviour from the objects of all live scenes.
void remove_behaviour_dependences(IBehaviour *bhv);
} // namespace zagui
