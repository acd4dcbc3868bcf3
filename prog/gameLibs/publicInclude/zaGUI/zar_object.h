// zagui::Object, the element of a GUI scene's tree. It is not polymorphic:
// what varies lives in its property sets, its behaviours and its render
// element. Objects belong to the GUI (main) thread; each carries a watermark
// and a process-unique id, and every id of a destroyed object stays in a
// registry so that a stale pointer is caught even after its memory is reused.
#pragma once

#include <generic/zar_tab.h>
#include <math/point2.h>
#include <zaGUI/guiProps.h>

#include <stdint.h>

namespace zagui
{
class ObjScene;
class IBehaviour;
class IRenderElem;
class Object;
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

private:
  Tab<int> deleted;
  volatile int counter = 0;
};
ZaguiExtendedChecker &get_object_checker();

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

  // The weak script handle with its count raised by one.
  ProxyObject *proxy();
  ProxyObject *getProxyHandle() const { return proxyHandle; }

  uint32_t bhvCommonMask = 0;
  ObjScene *scene;
  Object *parent;
  int16_t modalDisableCount = 0;
  int uid;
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
  ObjStProps stProps;
  uint32_t debug_watermark = WATERMARK;
  IRenderElem *re = nullptr;
  IRenderElem *re2 = nullptr;
  Tab<IBehaviour *> bhv;
  int16_t lineN, colN;
  int16_t nextLineOfs = -1, nextColOfs = -1;
  float rotCentreX = 0, rotCentreY = 0, rotAngle = 0;
  int rotationCs = -2;
  int viewTmIdx = -1;

private:
  // The chain of property sets saved by pushing styles (newest first). Kept
  // here rather than in numeric properties so no pointer travels as a number.
  struct SavedProps
  {
    SavedProps *next;
    ObjDynProps props, finalProps;
    ObjStProps stProps;
    explicit SavedProps(StringHashTable *t) : next(nullptr), props(t), finalProps(t) {}
  };
  SavedProps *savedProps = nullptr;

  void clearAllPropsPtr();
  void disableByModal(bool walk_children);
  void enableAfterModal();
  void detachBehaviours();
};
} // namespace zagui
